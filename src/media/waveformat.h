// The 20-byte wave format block that controller messages and sounds carry:
// u16 tag (1 = PCM), u16 channels, u32 sample rate, u32 bytes per second,
// u16 block align, u16 bits per sample, u32 last field (kept, unused).
#pragma once

#include <stdint.h>

class CQVMSG;

// Little-endian fields of RIFF images and wave format blocks.
inline uint16_t ReadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct CWaveFormat {
  static constexpr uint32_t kWireSize = 20;
  static constexpr uint16_t kTagPCM = 1;

  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  uint32_t last = 0;

  // 16-bit PCM of the given rate and channels (last field 20).
  static CWaveFormat PCM(uint32_t rate, uint16_t channels, uint16_t bits);

  // Reads the 20 bytes; 0 (and the message's error flag) when short.
  int Read(CQVMSG* msg);
  int Write(CQVMSG* msg) const;
  // The first 16 bytes (as a RIFF "fmt " chunk holds them), last field 0.
  static CWaveFormat FromBytes16(const uint8_t* p);
  // Bytes of one sample frame, 0 for a format that plays nothing.
  uint32_t FrameBytes() const { return static_cast<uint32_t>(channels) * (bits / 8); }
  // A format that some audio device could play: PCM-sized samples, a rate
  // and channels; anything else plays nothing.
  int IsPlayable() const;
  bool operator==(const CWaveFormat&) const = default;
};
