#include "graphics/jpegload.h"

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "graphics/dibdc.h"
#include "graphics/graphstore.h"
#include "util/qvdiag.h"

namespace {

struct JPEGError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JPEGError*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

// The bitmap is made here, in a frame of its own, so that the decode
// function's frame (the one the jump returns to) holds only trivially
// destructible locals; the bitmap is owned there through a volatile pointer
// that both paths free.
CQVDibDC* AllocDIB(int width, int height) {
  CQVDibDC* dib = new CQVDibDC(width, height);
  if (!dib->GetBits()) {
    delete dib;
    return nullptr;
  }
  return dib;
}

}  // namespace

CQVDibDC* DecodeJPEGToDIB(const uint8_t* data, uint32_t length) {
  if (!data || length < 4) return nullptr;
  jpeg_decompress_struct cinfo;
  JPEGError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  err.mgr.output_message = OutputMessage;
  CQVDibDC* volatile dib = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete dib;
    Trace("ERROR in JPEG Decoder: rtsp_jpeg.cpp");
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, length);
  jpeg_read_header(&cinfo, TRUE);
  const int width = (int)cinfo.image_width, height = (int)cinfo.image_height;
  if (width < 1 || width > JPEG_MAX_SIDE || height < 1 || height > JPEG_MAX_SIDE ||
      cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  dib = AllocDIB(width, height);
  if (!dib) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[2];
    const int y = (int)cinfo.output_scanline;
    rows[0] = (JSAMPROW)dib->GetPixelAddress(0, y);
    rows[1] = y + 1 < height ? (JSAMPROW)dib->GetPixelAddress(0, y + 1) : rows[0];
    if (jpeg_read_scanlines(&cinfo, rows, y + 1 < height ? 2 : 1) == 0)
      break;  // cannot happen with a memory source; guards an endless loop
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return dib;
}

CDIBDC32* LoadJPEGImage(const uint8_t* data, uint32_t length) {
  CQVDibDC* dib = DecodeJPEGToDIB(data, length);
  return dib ? new CDIBDC32(dib) : nullptr;
}
