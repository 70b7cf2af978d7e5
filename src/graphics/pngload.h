// PNG loading through libpng's read API from bytes in memory.
//
// Every libpng error (bad signature, bad chunk, short data) ends the load
// with null through libpng's jump buffer and releases everything; nothing is
// printed and nothing aborts. Width and height must be 1..8000 (or up to the
// side cap of graphics/imagecap.h when one is installed).
//
// The loaders keep no state between calls and may run on any thread.
#pragma once

#include <png.h>
#include <stdint.h>

class CQVDibDC;
class CAlphaDIB;
class CDIBDC32;

enum : uint32_t {
  PNG_MAX_SIDE = 8000,
  PNGLOAD_STRAIGHT_ALPHA = 1,  // LoadPNG: do not premultiply
  PNGLOAD_LEAVE_ALPHA = 8,     // LoadPNGOpaque: an alpha bitmap's pixels stay as made
  // Both loaders: chunk checksums (CRC and the zlib Adler-32) are not
  // verified. Only for fuzzing, whose mutations would otherwise rarely get
  // past the first chunk; no caller of the loaders passes it.
  PNGLOAD_IGNORE_CHECKSUMS = 0x100
};

// The libpng I/O pointer of a memory source or sink.
struct PNGMemory {
  uint8_t* data;
  uint32_t size;
  uint32_t position;
};

// A new CAlphaDIB, or null. Images with an alpha channel (gray with alpha,
// RGBA) and palette images with a transparency chunk keep their alpha and
// are premultiplied unless PNGLOAD_STRAIGHT_ALPHA is given; all others are
// opaque (alpha 255). 16-bit samples keep their high byte; gray becomes RGB.
CAlphaDIB* LoadPNG(const uint8_t* bytes, uint32_t size, uint32_t flags);

// LoadPNG read at a smaller size: each k x k block of pixels becomes one, k
// the largest whole number that keeps the result at least width x height
// (1 when the image is no larger, or interlaced). The full-size image is
// never held: memory is the result plus two rows.
CAlphaDIB* LoadPNGToFit(const uint8_t* bytes, uint32_t size, uint32_t flags, uint32_t width,
                        uint32_t height);

// LoadPNG (flags 0) in a new graphic-store item (one reference, id 0), or
// null.
CDIBDC32* LoadPNGItem(const uint8_t* bytes, uint32_t size);

// A new CQVDibDC for images without an alpha channel, a new CAlphaDIB for
// images with one (straight alpha), or null.
CQVDibDC* LoadPNGOpaque(const uint8_t* bytes, uint32_t size, uint32_t flags);

// libpng read callback over a PNGMemory: copies n bytes and advances; asking
// for more than is left is a read error (png_error).
void PNGReadMemory(png_structp png, png_bytep buffer, png_size_t n);
// The matching write callback: copies at most the room left and advances.
void PNGWriteMemory(png_structp png, png_bytep buffer, png_size_t n);
