#include "media/jpegscanner.h"

namespace {
constexpr uint32_t kMaxSide = 8192;
uint32_t Word(const uint8_t* p) {
  return (uint32_t)p[0] << 8 | p[1];
}
}  // namespace

int ScanJPEGSize(const uint8_t* data, uint32_t length, uint32_t* width, uint32_t* height) {
  if (!data) return 0;
  uint64_t i = 0;  // 64 bits: a segment length near the end cannot wrap
  while (i + 1 < length) {
    if (data[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t marker = data[i + 1];
    if (marker == 0xD8) {
      i += 2;
    } else if (marker == 0xC0 || marker == 0xC1) {
      if (i + 9 > length) return 0;
      const uint32_t h = Word(data + i + 5), w = Word(data + i + 7);
      if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return 0;
      *width = w;
      *height = h;
      return 1;
    } else {
      if (i + 4 > length) return 0;
      i += 2 + Word(data + i + 2);
    }
  }
  return 0;
}
