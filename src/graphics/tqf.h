// TQF: the engine's compact palette image format.
//
// Layout (little-endian): u16 width (1..4096), u16 height (1..4096), u16
// version (1), u16 palette count n, n palette pixels of 32 bits (bytes R, G,
// B, A), then a stream of 4-bit codes read high nibble first. The palette
// must end by byte 65535 (n at most 16381). Codes:
//   0..4   run: count (4 or 8 bits), absolute index (4, 8 or 12 bits)
//   5..8   one or two literals (4 or 8 bits each)
//   9..11  literal group: count (4 or 8 bits), then count indexes (4 or 8 bits)
//   12..14 palette base = 0, an 8-bit or a 12-bit value (applies to literals)
//   15     end of image
// Rows run on into each other. Pixels the stream does not reach keep what
// the bitmap held.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum : int {
  TQF_MAX_SIDE = 4096,
  TQF_MAX_PALETTE = 16381,
  TQF_ENCODE_CLEAR_TRANSPARENT = 1  // encoder option: alpha 0 pixels become 0
};

// Width and height from the header. 0 when the block is shorter than the
// four bytes that hold them.
int TQFGetSize(const uint8_t* block, size_t length, int* width, int* height);

// Decodes into rows of `stride` pixels starting at `pixels`; the caller
// provides at least stride * (height - 1) + width pixels. 1 on success, 0 on
// failure (a bad header fails before any pixel is written; a bad stream may
// leave part of the image painted). Nothing is read outside the block.
int TQFDecode(uint32_t* pixels, int stride, const uint8_t* block, size_t length);

// Encodes width x height pixels (rows `stride` pixels apart) as version 1:
// runs of 2..255 equal pixels as run codes, single pixels as literals, the
// palette ordered by how many runs use each colour. Returns 0 when the size
// is outside 1..4096 or the image has more colours than the codes can reach
// (4351).
int TQFEncode(const uint32_t* pixels, int width, int height, int stride, int options,
              std::vector<uint8_t>& out);
