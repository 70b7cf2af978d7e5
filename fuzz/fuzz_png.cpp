// Loads arbitrary bytes as PNG through both loaders and the shrinking read; every libpng error must
// come back as null, never an abort. Chunk checksums are ignored so that
// mutated inputs reach the chunk parsers and the image data instead of
// stopping at the first damaged checksum. Two bits of the size choose the
// loaders' modes (straight or premultiplied alpha; an alpha bitmap's pixels
// left as made).
#include <cstddef>
#include <cstdint>

#include "graphics/alphadib.h"
#include "graphics/pngload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Headers of a large image are still parsed, but decoding its rows would
  // take seconds per input: above a million pixels only the refusals of
  // over-wide images are run (libpng checks the user limits before rows).
  if (size >= 24) {
    const uint64_t w = (uint64_t)data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19];
    const uint64_t h = (uint64_t)data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23];
    if (w <= PNG_MAX_SIDE && h <= PNG_MAX_SIDE && w * h > (1u << 20)) return 0;
  }
  const uint32_t straight = (size & 1) ? PNGLOAD_STRAIGHT_ALPHA : 0;
  CAlphaDIB* dib = LoadPNG(data, (uint32_t)size, straight | PNGLOAD_IGNORE_CHECKSUMS);
  if (dib != nullptr) {
    if (dib->GetWidth() < 1 || dib->GetWidth() > (int)PNG_MAX_SIDE ||
        dib->GetHeight() > (int)PNG_MAX_SIDE)
      __builtin_trap();
    // Straight alpha is never marked premultiplied.
    if (straight && (dib->GetAlphaFlags() & ALPHADIB_PREMULTIPLIED)) __builtin_trap();
    delete dib;
  }
  // The shrinking read, to a box that a bit of the size picks.
  const uint32_t box = (size & 4) ? 3 : 1;
  CAlphaDIB* fit =
      LoadPNGToFit(data, (uint32_t)size, straight | PNGLOAD_IGNORE_CHECKSUMS, box, box);
  if (fit != nullptr) {
    if (fit->GetWidth() < 1 || fit->GetHeight() < 1) __builtin_trap();
    if (straight && (fit->GetAlphaFlags() & ALPHADIB_PREMULTIPLIED)) __builtin_trap();
    delete fit;
  }
  const uint32_t leave = (size & 8) ? PNGLOAD_LEAVE_ALPHA : 0;
  CQVDibDC* opaque = LoadPNGOpaque(data, (uint32_t)size, leave | PNGLOAD_IGNORE_CHECKSUMS);
  delete opaque;
  return 0;
}
