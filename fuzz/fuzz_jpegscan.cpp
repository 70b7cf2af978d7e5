// The JPEG size scanner on arbitrary bytes: it stops at the end, and a size
// it reports lies in 1..8192.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/jpegscanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b(data, data + size);
  uint32_t w = 0, h = 0;
  if (ScanJPEGSize(b.data(), (uint32_t)b.size(), &w, &h) &&
      (w < 1 || w > 8192 || h < 1 || h > 8192))
    __builtin_trap();
  return 0;
}
