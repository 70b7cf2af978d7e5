// Decodes arbitrary bytes as GIF, with and without alpha; a result is at most
// 8000 x 8000 and its width a multiple of 4.
#include <cstddef>
#include <cstdint>

#include "graphics/dibdc.h"
#include "graphics/gifdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  for (int alpha = 0; alpha < 2; alpha++) {
    CQVDibDC* dib = DecodeGIFKeyed(data, (uint32_t)size, alpha, size & 1);
    if (dib != nullptr) {
      if (dib->GetWidth() % 4 != 0 || dib->GetWidth() > 8000 || dib->GetHeight() > 8000)
        __builtin_trap();
      delete dib;
    }
  }
  return 0;
}
