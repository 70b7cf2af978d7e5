// Arbitrary bytes as a JPEG image: every libjpeg error must come back as
// null, and a decoded image keeps to the side limits.
#include <cstddef>
#include <cstdint>

#include "graphics/graphstore.h"
#include "graphics/jpegload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  CDIBDC32* item = LoadJPEGImage(data, (uint32_t)size);
  if (!item) return 0;
  if (item->GetWidth() < 1 || item->GetWidth() > JPEG_MAX_SIDE || item->GetHeight() < 1 ||
      item->GetHeight() > JPEG_MAX_SIDE)
    __builtin_trap();
  item->Release();
  return 0;
}
