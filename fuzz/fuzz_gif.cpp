// Decodes arbitrary bytes as GIF, with and without alpha; a result is at most
// 8000 x 8000, its width a multiple of 4, and the size query names it.
// Frames of more than 2^16 pixels are not decoded here: their blocks and
// limits are the same as a small frame's, and filling megabytes per input
// would cut the fuzzer to a few inputs a second.
#include <cstddef>
#include <cstdint>

#include "graphics/dibdc.h"
#include "graphics/gifdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  int w = 0, h = 0;
  const bool sized = GIFGetSize(data, (uint32_t)size, &w, &h);
  if (sized && (int64_t)w * h > (1 << 16)) return 0;
  for (int alpha = 0; alpha < 2; alpha++) {
    CQVDibDC* dib = DecodeGIFKeyed(data, (uint32_t)size, alpha, size & 1);
    if (dib != nullptr) {
      if (dib->GetWidth() % 4 != 0 || dib->GetWidth() > 8000 || dib->GetHeight() > 8000 || !sized ||
          dib->GetWidth() != (w + 3) / 4 * 4 || dib->GetHeight() != h)
        __builtin_trap();
      delete dib;
    }
  }
  return 0;
}
