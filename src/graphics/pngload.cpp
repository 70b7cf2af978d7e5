// PNG loaders over libpng. Every image is turned into 8-bit RGBA rows by
// libpng's own transforms (gray to RGB, low bit depths and palettes
// expanded, 16-bit samples cut to their high byte, a 0xFF filler where the
// rules make the image opaque) and read straight into the bitmap's rows, so
// interlaced images need no second buffer.
#include "graphics/pngload.h"

#include <setjmp.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "graphics/alphadib.h"
#include "graphics/graphstore.h"
#include "graphics/imagecap.h"

void PNGReadMemory(png_structp png, png_bytep buffer, png_size_t n) {
  PNGMemory* src = (PNGMemory*)png_get_io_ptr(png);
  if (src == nullptr || n > (png_size_t)(src->size - src->position)) {
    png_error(png, "read past the end of the data");
    return;
  }
  memcpy(buffer, src->data + src->position, n);
  src->position += (uint32_t)n;
}

void PNGWriteMemory(png_structp png, png_bytep buffer, png_size_t n) {
  PNGMemory* dst = (PNGMemory*)png_get_io_ptr(png);
  if (dst == nullptr) return;
  png_size_t room = dst->size - dst->position;
  if (n > room) n = room;
  memcpy(dst->data + dst->position, buffer, n);
  dst->position += (uint32_t)n;
}

namespace {

void ErrorToJump(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

enum class PNGTarget { kAlpha, kOpaque };

// Everything that must be released on the error path lives in volatile
// locals assigned after setjmp.
// Premultiplies one row the way CAlphaDIB::Premultiply does.
void PremultiplyRow(uint32_t* p, png_uint_32 n) {
  for (png_uint_32 x = 0; x < n; x++) {
    const uint32_t v = p[x], a = v >> 24;
    const uint32_t rb = (((v & 0xFF00FF) * a) >> 8) & 0xFF00FF;
    const uint32_t g = (((v & 0xFF00) * a) >> 8) & 0xFF00;
    p[x] = (v & 0xFF000000) | rb | g;
  }
}

// Reads the image rows one at a time and writes every block of k x k source
// pixels as its mean into the bitmap (ow x oh; the last width % k columns and
// height % k rows are left out). `line` holds one source row, `sums` ow x 4
// channel sums. Premultiplied images are averaged after the
// premultiply, so that transparent pixels add no colour.
void ReadShrunk(png_structp png, png_uint_32 width, png_uint_32 height, uint32_t k,
                bool premultiply, uint32_t* line, uint32_t* sums, CQVDibDC* dib) {
  const png_uint_32 ow = width / k, oh = height / k;
  const uint32_t area = k * k;
  for (png_uint_32 oy = 0; oy < oh; oy++) {
    memset(sums, 0, (size_t)ow * 4 * sizeof(uint32_t));
    for (uint32_t dy = 0; dy < k; dy++) {
      png_read_row(png, (png_bytep)line, nullptr);
      if (premultiply) PremultiplyRow(line, width);
      const uint8_t* b = (const uint8_t*)line;
      for (png_uint_32 ox = 0; ox < ow; ox++) {
        uint32_t* s = sums + (size_t)ox * 4;
        for (uint32_t dx = 0; dx < k; dx++, b += 4) {
          s[0] += b[0];
          s[1] += b[1];
          s[2] += b[2];
          s[3] += b[3];
        }
      }
    }
    uint8_t* out = (uint8_t*)(dib->GetBits() + (ptrdiff_t)oy * dib->GetRowLength());
    for (png_uint_32 i = 0; i < ow * 4; i++) out[i] = (uint8_t)((sums[i] + area / 2) / area);
  }
  // The rows below the last whole block are still read, so that libpng sees
  // the image data to its end.
  for (png_uint_32 y = oh * k; y < height; y++) png_read_row(png, (png_bytep)line, nullptr);
}

CQVDibDC* ReadPNG(const uint8_t* bytes, uint32_t size, PNGTarget target, uint32_t flags,
                  uint32_t maxWidth = 0, uint32_t maxHeight = 0) {
  if (bytes == nullptr || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return nullptr;
  PNGMemory src{const_cast<uint8_t*>(bytes), size, 8};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, IgnoreWarning);
  if (png == nullptr) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  CQVDibDC* volatile dib = nullptr;
  png_bytep* volatile rows = nullptr;
  uint32_t* volatile line = nullptr;
  uint32_t* volatile sums = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    delete dib;
    delete[] rows;
    delete[] line;
    delete[] sums;
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  png_set_read_fn(png, &src, PNGReadMemory);
  png_set_sig_bytes(png, 8);
  if (flags & PNGLOAD_IGNORE_CHECKSUMS) {
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  }
  // libpng refuses larger headers itself, before it allocates rows.
  const png_uint_32 maxSide = (png_uint_32)CapImageSide(PNG_MAX_SIDE);
  png_set_user_limits(png, maxSide, maxSide);
  // Only IHDR, PLTE, tRNS, IDAT and IEND matter here. Every other chunk is
  // skipped as it streams past: libpng would otherwise buffer a text or
  // profile chunk whole, allocating and zeroing whatever length the chunk
  // header claims (up to 2 GB) before it finds the data is not there.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_gray_to_rgb(png);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (width < 1 || width > maxSide || height < 1 || height > maxSide) png_error(png, "size");

  const bool alphaChannel = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
  bool keepsAlpha = alphaChannel;
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_tRNS_to_alpha(png);
      keepsAlpha = true;
    }
  }
  if (depth == 16) png_set_strip_16(png);
  if (!keepsAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != (png_size_t)width * 4) png_error(png, "row layout");

  // The largest whole factor that keeps the image at least as large as the
  // box asked for in both directions; interlaced images are read whole.
  uint32_t k = 1;
  if (maxWidth > 0 && maxHeight > 0 && interlace == PNG_INTERLACE_NONE)
    k = std::max<uint32_t>(1, std::min(width / maxWidth, height / maxHeight));
  // The sums of a block must fit in 32 bits.
  k = std::min<uint32_t>(k, 1024);
  const png_uint_32 outWidth = width / k, outHeight = height / k;
  if (target == PNGTarget::kAlpha || alphaChannel) {
    dib = new CAlphaDIB((int)outWidth, (int)outHeight);
  } else {
    dib = new CQVDibDC((int)outWidth, (int)outHeight, 0, 0, 0, 0);
  }
  uint32_t* bits = dib->GetBits();
  if (bits == nullptr) png_error(png, "memory");
  const bool leave = target == PNGTarget::kOpaque && alphaChannel && (flags & PNGLOAD_LEAVE_ALPHA);
  const bool premultiply =
      target == PNGTarget::kAlpha && keepsAlpha && !(flags & PNGLOAD_STRAIGHT_ALPHA);
  if (k > 1 && !leave) {
    line = new (std::nothrow) uint32_t[width];
    sums = new (std::nothrow) uint32_t[(size_t)outWidth * 4];
    if (line == nullptr || sums == nullptr) png_error(png, "memory");
    ReadShrunk(png, width, height, k, premultiply, line, sums, dib);
    if (premultiply)
      static_cast<CAlphaDIB*>(dib)->SetAlphaFlags(static_cast<CAlphaDIB*>(dib)->GetAlphaFlags() |
                                                  ALPHADIB_PREMULTIPLIED);
  } else if (!leave) {
    rows = new (std::nothrow) png_bytep[height];
    if (rows == nullptr) png_error(png, "memory");
    for (png_uint_32 y = 0; y < height; y++)
      rows[y] = (png_bytep)(bits + (ptrdiff_t)y * dib->GetRowLength());
    png_read_image(png, rows);
  }
  if (premultiply && k == 1) static_cast<CAlphaDIB*>(dib)->Premultiply();

  CQVDibDC* result = dib;
  delete[] rows;
  delete[] line;
  delete[] sums;
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace

CAlphaDIB* LoadPNG(const uint8_t* bytes, uint32_t size, uint32_t flags) {
  return static_cast<CAlphaDIB*>(ReadPNG(bytes, size, PNGTarget::kAlpha, flags));
}

CAlphaDIB* LoadPNGToFit(const uint8_t* bytes, uint32_t size, uint32_t flags, uint32_t width,
                        uint32_t height) {
  return static_cast<CAlphaDIB*>(ReadPNG(bytes, size, PNGTarget::kAlpha, flags, width, height));
}

CQVDibDC* LoadPNGOpaque(const uint8_t* bytes, uint32_t size, uint32_t flags) {
  return ReadPNG(bytes, size, PNGTarget::kOpaque, flags);
}

CDIBDC32* LoadPNGItem(const uint8_t* bytes, uint32_t size) {
  CAlphaDIB* dib = LoadPNG(bytes, size, 0);
  return dib ? new CDIBDC32(dib) : nullptr;
}
