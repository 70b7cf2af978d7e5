// Audio decoders and encoders of the intercom and the local media server.
// Every one works on 16-bit signed mono samples in host byte order, normally
// at 16 kHz. One object belongs to one thread.
#pragma once

#include <stdint.h>

#include <vector>

class CAudioDecoder {
 public:
  // `bytes` of one payload into at most `maxSamples` samples; the number of
  // samples written (a negative libopus error is passed on).
  virtual int Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) { return 0; }
  virtual ~CAudioDecoder() {}
};

class CAudioEncoder {
 public:
  virtual ~CAudioEncoder() {}
  // One frame of `frameSize` samples into at most `maxBytes`; bytes written.
  virtual int Encode(const int16_t* samples, int frameSize, uint8_t* out, int maxBytes) {
    return 0;
  }
};

// G.711 at 8 kHz (doubled to 16 kHz by midpoints, the previous sample kept
// across payloads) or 16 kHz (one sample per code). The rate given is 16 or
// taken for 8.
class CG711Decoder : public CAudioDecoder {
 public:
  static constexpr int kWorkSamples = 8192;

  explicit CG711Decoder(int rate);
  // Writes n samples at 16 kHz and 2n at 8 kHz, never more than maxSamples
  // (a payload over that is cut).
  int Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) override;
  int GetRate() const { return m_rate; }

 protected:
  virtual int Expand(int16_t* out, const uint8_t* in, int n);

 private:
  int m_rate;
  std::vector<int16_t> m_work;
  int16_t m_previous;
};

class CALAWDecoder : public CG711Decoder {
 public:
  explicit CALAWDecoder(int rate) : CG711Decoder(rate) {}

 protected:
  int Expand(int16_t* out, const uint8_t* in, int n) override;
};

// Linear PCM as RTP carries it (L16, RFC 3551: network byte order), turned
// into host order; an odd last byte is dropped.
class CPCMDecoder : public CAudioDecoder {
 public:
  int Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) override;
};

struct OpusDecoder;
struct OpusEncoder;

class COpusDecoder : public CAudioDecoder {
 public:
  COpusDecoder();
  ~COpusDecoder() override;
  COpusDecoder(const COpusDecoder&) = delete;
  COpusDecoder& operator=(const COpusDecoder&) = delete;
  // 0 without decoder handle.
  int Decode(const uint8_t* bytes, int length, int16_t* out, int maxSamples) override;
  int HasHandle() const { return m_handle != nullptr; }
  // The statistics of the current second (restarted after 1000 ms).
  uint32_t GetStatSamples() const { return m_statSamples; }
  uint32_t GetStatBytes() const { return m_statBytes; }

 private:
  OpusDecoder* m_handle;
  uint32_t m_statStart;
  uint32_t m_statSamples;
  uint32_t m_statBytes;
};

class COpusEncoder : public CAudioEncoder {
 public:
  static constexpr int kRate = 16000;
  static constexpr int kComplexity = 4;

  COpusEncoder();
  ~COpusEncoder() override;
  COpusEncoder(const COpusEncoder&) = delete;
  COpusEncoder& operator=(const COpusEncoder&) = delete;
  // libopus's result (a negative error passed on); 0 without handle.
  int Encode(const int16_t* samples, int frameSize, uint8_t* out, int maxBytes) override;
  int HasHandle() const { return m_handle != nullptr; }

 private:
  OpusEncoder* m_handle;
};
