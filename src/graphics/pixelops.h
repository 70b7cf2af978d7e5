// Per-pixel arithmetic shared by the bitmap operations (internal to the
// graphics library). Pixels are 0xAABBGGRR words, colours 0x00BBGGRR.
#pragma once

#include <stdint.h>

// Row loops that run over whole bitmaps are also compiled for AVX2 and
// picked at load time where the processor has it (the rest of the build
// targets the x86-64 baseline); the results are the same either way. Not
// under ThreadSanitizer: its runtime is not ready when the loader picks.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVRA_NO_ROW_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OVRA_NO_ROW_CLONES 1
#endif
#if defined(__x86_64__) && defined(__linux__) && !defined(OVRA_NO_ROW_CLONES)
#define OVRA_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define OVRA_ROW_KERNEL
#endif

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

// v / 10000 for 0 <= v <= 2550000 (a bilinear mix in hundredths of two
// mixes in hundredths of bytes): in single precision v + 0.5 is exact, and
// the product lies at least 5e-5 from the next integer while its rounding
// error stays below 3.1e-5, so truncating gives the integer quotient. Unlike
// an integer division by a constant, this vectorises.
inline int Div10000(int v) {
  return (int)(((float)v + 0.5f) * 1e-4f);
}

}  // namespace pixelops
