// PNG loaders over libpng. Every image is turned into 8-bit RGBA rows by
// libpng's own transforms (gray to RGB, low bit depths and palettes
// expanded, 16-bit samples cut to their high byte, a 0xFF filler where the
// rules make the image opaque) and read straight into the bitmap's rows, so
// interlaced images need no second buffer.
#include "graphics/pngload.h"

#include <setjmp.h>
#include <string.h>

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
CQVDibDC* ReadPNG(const uint8_t* bytes, uint32_t size, PNGTarget target, uint32_t flags) {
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
  if (setjmp(png_jmpbuf(png))) {
    delete dib;
    delete[] rows;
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

  if (target == PNGTarget::kAlpha || alphaChannel) {
    dib = new CAlphaDIB((int)width, (int)height);
  } else {
    dib = new CQVDibDC((int)width, (int)height, 0, 0, 0, 0);
  }
  uint32_t* bits = dib->GetBits();
  if (bits == nullptr) png_error(png, "memory");
  const bool leave = target == PNGTarget::kOpaque && alphaChannel && (flags & PNGLOAD_LEAVE_ALPHA);
  if (!leave) {
    rows = new (std::nothrow) png_bytep[height];
    if (rows == nullptr) png_error(png, "memory");
    for (png_uint_32 y = 0; y < height; y++)
      rows[y] = (png_bytep)(bits + (ptrdiff_t)y * dib->GetRowLength());
    png_read_image(png, rows);
  }
  if (target == PNGTarget::kAlpha && keepsAlpha && !(flags & PNGLOAD_STRAIGHT_ALPHA))
    static_cast<CAlphaDIB*>(dib)->Premultiply();

  CQVDibDC* result = dib;
  delete[] rows;
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace

CAlphaDIB* LoadPNG(const uint8_t* bytes, uint32_t size, uint32_t flags) {
  return static_cast<CAlphaDIB*>(ReadPNG(bytes, size, PNGTarget::kAlpha, flags));
}

CQVDibDC* LoadPNGOpaque(const uint8_t* bytes, uint32_t size, uint32_t flags) {
  return ReadPNG(bytes, size, PNGTarget::kOpaque, flags);
}

CDIBDC32* LoadPNGItem(const uint8_t* bytes, uint32_t size) {
  CAlphaDIB* dib = LoadPNG(bytes, size, 0);
  return dib ? new CDIBDC32(dib) : nullptr;
}
