// GIF decoding: block parser and LZW decompressor of the engine's own.
//
// Only the last image of a file is the result (frames are not composed; the
// image's left and top are ignored). Bounds: the logical screen and the image
// must be at most 8000 x 8000 (or the side cap of graphics/imagecap.h when
// one is installed); the descriptor, the colour tables and every
// sub-block are read only within the data; the index buffer is zeroed, so
// pixels that a short stream does not reach show index 0.
//
// Transparency: a graphic control extension with its flags bit 0 names the
// transparent index. A frame without one takes its top-left pixel's index
// as transparent when the top-left key is on (the configurator's rule; the
// viewer turns it off, so such frames are wholly opaque). The setting is
// process-wide and may be changed from any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CQVDibDC;
class CDIBDC32;

enum : int { GIF_MAX_SIDE = 8000, GIF_MAX_CODE_BITS = 12 };

// One decoded frame: index buffer of height rows of stride bytes and its
// palette (R | G << 8 | B << 16).
class CGIFDecoder {
 public:
  CGIFDecoder() {}
  CGIFDecoder(const CGIFDecoder&) = delete;
  CGIFDecoder& operator=(const CGIFDecoder&) = delete;
  virtual ~CGIFDecoder();

  // Allocates the zeroed index buffer and a 256-entry palette (entries past
  // 2^bits stay 0). 0 when the size is outside 1..GIF_MAX_SIDE (or the side
  // cap) or memory is short.
  int Setup(int width, int height, int bits);
  // Decodes joined LZW data with minimum code size m (2..8; 1 is tolerated)
  // into the index buffer, rows in GIF89a interlace order when asked. 1 on
  // success (including data that ends early), 0 for a bad code size or a
  // stream that refers to a code that does not exist.
  int DecodeLZW(const uint8_t* data, size_t length, int m, bool interlaced);

  int m_width = 0;
  int m_height = 0;
  int m_bits = 0;
  uint8_t* m_pIndexes = nullptr;
  uint32_t* m_pPalette = nullptr;
  int m_stride = 0;
  int m_transparent = -1;
};

// A new CAlphaDIB (alpha true: transparent pixels 0, others opaque) or
// CQVDibDC (alpha false: palette colours with alpha byte 0) of the last
// image, its width rounded up to a multiple of 4; null when there is none.
CQVDibDC* DecodeGIF(const uint8_t* bytes, uint32_t size, bool alpha);
// DecodeGIF with alpha in a new graphic-store item (one reference, id 0), or
// null.
CDIBDC32* LoadGIFItem(const uint8_t* bytes, uint32_t size);
// The same with the top-left key given explicitly.
CQVDibDC* DecodeGIFKeyed(const uint8_t* bytes, uint32_t size, bool alpha, bool topLeftKey);
// The size of the frame the decoders would decode (the last image), without
// decoding it; false when there is none.
bool GIFGetSize(const uint8_t* bytes, uint32_t size, int* width, int* height);

// Whether DecodeGIF keys on the top-left index: the configurator's rule,
// off in the viewer (platform/programkind.h).
bool GetGIFTopLeftKey();
