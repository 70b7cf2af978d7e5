// Per-pixel arithmetic shared by the bitmap operations (internal to the
// graphics library). Pixels are 0xAABBGGRR words, colours 0x00BBGGRR.
#pragma once

#include <stdint.h>

namespace pixelops {

// A 64-bit coordinate held to the int range. Coordinates past the range lie
// outside every bitmap, so holding them there changes no pixel.
inline int SatInt(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int)v);
}

inline int ClampByte(int64_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : (int)v);
}

inline uint32_t Channel(uint32_t p, int c) {
  return (p >> (8 * c)) & 0xFF;
}

// Saturating addition of signed amounts to the colour bytes; alpha is kept.
inline uint32_t AddClamped(uint32_t p, int64_t r, int64_t g, int64_t b) {
  return (p & 0xFF000000) | (uint32_t)ClampByte(Channel(p, 0) + r) |
         (uint32_t)ClampByte(Channel(p, 1) + g) << 8 | (uint32_t)ClampByte(Channel(p, 2) + b) << 16;
}

// (p * (255 - level) + c * level) / 255 per colour byte, level held to
// 0..255; the alpha byte of p is kept.
inline uint32_t MixLevel(uint32_t p, uint32_t c, int level) {
  const uint32_t l = (uint32_t)ClampByte(level);
  uint32_t out = p & 0xFF000000;
  for (int k = 0; k < 3; k++)
    out |= ((Channel(p, k) * (255 - l) + Channel(c, k) * l) / 255) << (8 * k);
  return out;
}

}  // namespace pixelops
