// Helpers shared by the bitmap tests: a deterministic pixel pattern (the
// same formula is written out in the Python references) and pixel dumps.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "graphics/dibdc.h"

namespace dibtest {

// 32-bit hash of a position; the Python twin is kPatternPy.
inline uint32_t PatternPixel(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u + y * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

inline const char* kPatternPy =
    "def pat(x, y):\n"
    "    h = (x * 0x9E3779B1 + y * 0x85EBCA77) & 0xFFFFFFFF\n"
    "    h ^= h >> 15\n"
    "    h = (h * 0x2C1B3C6D) & 0xFFFFFFFF\n"
    "    h ^= h >> 12\n"
    "    return h\n";

// Fills every stored pixel (padding included) with the pattern.
inline void FillPattern(CQVDibDC& dib) {
  for (int y = 0; y < dib.GetRowCount(); y++)
    for (int x = 0; x < dib.GetRowLength(); x++) *dib.GetPixelAddress(x, y) = PatternPixel(x, y);
}

// The first `width` columns of every row, row by row.
inline std::vector<uint32_t> Pixels(const CQVDibDC& dib, int width, int rows) {
  std::vector<uint32_t> v;
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < width; x++) v.push_back(dib.GetPixel(x, y));
  return v;
}

inline std::vector<uint32_t> Pixels(const CQVDibDC& dib) {
  return Pixels(dib, dib.GetWidth(), dib.GetRowCount());
}

// A bitmap of the given size with every pixel set to `value`.
inline void Clear(CQVDibDC& dib, uint32_t value) {
  dib.FillAllPixels(value);
}

}  // namespace dibtest
