// H.264 parameter sets kept as Annex B units, and the picture size an SPS
// declares (ITU-T H.264 7.3.2.1.1, up to the cropping fields). They come
// from an AVC decoder configuration record (MP4-style extradata) or from a
// stream; every byte is outside input, so reads never pass the bytes present.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

// Walks a byte buffer; reading past the end gives 0.
class CByteReader {
 public:
  CByteReader(const uint8_t* data, uint32_t length) : m_data(data), m_length(data ? length : 0) {}
  uint8_t ReadByte();
  // Big-endian; a missing byte reads as 0.
  uint16_t ReadWord();
  // Up to n bytes from the current position (fewer at the end); advances
  // past them and returns where they start.
  const uint8_t* Take(uint32_t n, uint32_t* taken);
  uint32_t Remaining() const { return m_length - m_position; }

 private:
  const uint8_t* m_data;
  uint32_t m_position = 0;
  uint32_t m_length;
};

// A parameter-set unit behind a start code of 3 or 4 bytes.
class CH264Unit {
 public:
  // A leading start code (00 00 00 01 or 00 00 01) of the input is removed;
  // an input with nothing behind it stores nothing.
  CH264Unit(const uint8_t* bytes, uint32_t length, uint32_t prefixLength);
  virtual ~CH264Unit() = default;
  // The unit without its start code equals these bytes without theirs.
  bool Matches(const uint8_t* bytes, uint32_t length) const;
  const uint8_t* GetData() const { return m_bytes.data(); }
  uint32_t GetLength() const { return (uint32_t)m_bytes.size(); }
  uint32_t GetPrefixLength() const { return m_prefix; }

 protected:
  std::vector<uint8_t> m_bytes;  // start code + unit
  uint32_t m_prefix;
};

class CH264_SPS : public CH264Unit {
 public:
  // Longest parameter set taken from a configuration record.
  static constexpr uint32_t kMaxConfigUnit = 256;

  CH264_SPS(const uint8_t* bytes, uint32_t length, uint32_t prefixLength);
  // From a reader at the start of an AVC decoder configuration record; the
  // reader is left at the PPS count. Null when there is no SPS.
  static std::unique_ptr<CH264_SPS> FromConfig(CByteReader& reader);

  // Coded size (whole macroblocks) and the crop at each side, luma pixels.
  uint32_t m_width = 0, m_height = 0;
  uint32_t m_cropLeft = 0, m_cropRight = 0, m_cropTop = 0, m_cropBottom = 0;
  uint32_t m_profile = 0, m_chromaFormat = 1;

 private:
  void Parse();
};

class CH264_PPS : public CH264Unit {
 public:
  CH264_PPS(const uint8_t* bytes, uint32_t length, uint32_t prefixLength)
      : CH264Unit(bytes, length, prefixLength) {}
  // From a reader left by CH264_SPS::FromConfig. Null when there is no PPS.
  static std::unique_ptr<CH264_PPS> FromConfig(CByteReader& reader);
};

// The payload with emulation-prevention bytes (the 03 of 00 00 03) removed.
std::vector<uint8_t> H264UnitToRBSP(const uint8_t* unit, uint32_t length);

// MSB-first bit reader over an RBSP with Exp-Golomb codes; past the end it
// reads 0 bits.
class CH264BitReader {
 public:
  CH264BitReader(const uint8_t* data, uint32_t length) : m_data(data), m_length(length) {}
  uint32_t Bit();
  uint32_t Bits(unsigned n);  // n <= 32
  // ue(v); a code with more than 31 leading zeros (never valid) reads as
  // 0xFFFFFFFF.
  uint32_t UE();
  int32_t SE();
  uint64_t Position() const { return m_bit; }

 private:
  const uint8_t* m_data;
  uint32_t m_length;
  uint64_t m_bit = 0;
};
