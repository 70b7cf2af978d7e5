// Loads arbitrary bytes as PNG through both loaders; every libpng error must
// come back as null, never an abort.
#include <cstddef>
#include <cstdint>

#include "graphics/alphadib.h"
#include "graphics/pngload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  CAlphaDIB* dib = LoadPNG(data, (uint32_t)size, 0);
  if (dib != nullptr && (dib->GetWidth() < 1 || dib->GetWidth() > 8000)) __builtin_trap();
  delete dib;
  CQVDibDC* opaque = LoadPNGOpaque(data, (uint32_t)size, size & 8);
  delete opaque;
  return 0;
}
