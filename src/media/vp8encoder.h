// The local camera's VP8 encoder (libvpx): camera frames in, packets out in
// the video packet format the transmit sessions send (12-byte RTP-like
// header with payload type 110, then the 12-byte fragment header of vpx.h
// and at most 1288 bytes of the encoded frame). The sequence number is left
// 0: the server writes each session's own at byte 2.
//
// Threads: every call runs under the server's video lock, SetBitrate too.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>

#include "media/cameraframe.h"

struct vpx_codec_ctx;
struct vpx_codec_enc_cfg;
struct vpx_image;

// Where the encoder's packets go (the local media server).
class CVideoPacketSink {
 public:
  virtual ~CVideoPacketSink() {}
  // `sequenceOffset`: where the packet's 16-bit sequence number goes.
  virtual void SendVideo(uint8_t* packet, uint32_t length, uint32_t timestamp,
                         int sequenceOffset) = 0;
};

class CVideoEncoder {
 public:
  CVideoEncoder() {}
  virtual ~CVideoEncoder() {}
  // 1 when the frame was encoded and its packets handed on.
  virtual int Encode(const CCameraFrame& frame) { return 0; }
  virtual void SetBitrate(uint32_t kbps) = 0;

  uint16_t GetFrameCounter() const { return m_frameCounter; }
  uint32_t GetAppliedBitrate() const { return m_appliedBitrate; }
  uint32_t GetRequestedBitrate() const { return m_requestedBitrate; }

 protected:
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint16_t m_frameCounter = 0;  // the picture number
  uint32_t m_configTime = 0;
  uint32_t m_appliedBitrate = 500;
  uint32_t m_requestedBitrate = 500;
};

class CVideoEncoderVPX : public CVideoEncoder {
 public:
  static constexpr uint32_t kFragment = 1288;
  static constexpr uint32_t kHeader = 24;  // packet header + fragment header
  static constexpr uint8_t kPayloadType = 110;
  static constexpr uint32_t kWideFrame = 640;  // from here: 2000 kbit/s, key frames every 1000
  static constexpr uint32_t kMaxSide = 4096;

  // `clock`: milliseconds (GetTickCount when empty); tests inject one.
  CVideoEncoderVPX(uint32_t kbps, CVideoPacketSink* sink,
                   std::function<uint32_t()> clock = std::function<uint32_t()>());
  ~CVideoEncoderVPX() override;
  CVideoEncoderVPX(const CVideoEncoderVPX&) = delete;
  CVideoEncoderVPX& operator=(const CVideoEncoderVPX&) = delete;

  int Encode(const CCameraFrame& frame) override;
  // Takes effect at the next frame of the configured size.
  void SetBitrate(uint32_t kbps) override;

  // Cuts one encoded frame into packets for the sink; advances the picture
  // number (also for an empty frame).
  void Packetize(const uint8_t* data, uint32_t size, uint32_t rotation, uint32_t timestamp);

  // For tests: what libvpx was configured with, the image the last frame was
  // copied into (null until configured), and the picture number to start at.
  int IsConfigured() const { return m_configured; }
  const vpx_codec_enc_cfg* GetConfig() const { return m_config.get(); }
  const vpx_image* GetImage() const { return m_configured ? m_image.get() : nullptr; }
  void SetFrameCounter(uint16_t n) { m_frameCounter = n; }

 private:
  int Configure(uint32_t width, uint32_t height);
  void Release();
  void CopyPlanes(const CCameraFrame& frame);
  uint32_t Now() const;

  CVideoPacketSink* m_sink;
  std::function<uint32_t()> m_clock;
  int m_configured = 0;
  std::unique_ptr<vpx_codec_ctx> m_codec;
  std::unique_ptr<vpx_codec_enc_cfg> m_config;
  std::unique_ptr<vpx_image> m_image;
  uint8_t m_packet[kHeader + kFragment];
};
