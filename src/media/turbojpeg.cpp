#include "media/turbojpeg.h"

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "gl/gl_es.h"
#include "util/qvdiag.h"
#include "util/qvrect.h"

namespace {

constexpr int kMaxSide = 8192;

struct JPEGError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JPEGError*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

void InstallErrors(jpeg_decompress_struct& c, JPEGError& err) {
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  err.mgr.output_message = OutputMessage;
}

// After the header: a size and colour space we decode.
bool Decodable(const jpeg_decompress_struct& c) {
  return c.image_width >= 1 && c.image_width <= kMaxSide && c.image_height >= 1 &&
         c.image_height <= kMaxSide &&
         ((c.num_components == 3 && c.jpeg_color_space == JCS_YCbCr) ||
          (c.num_components == 1 && c.jpeg_color_space == JCS_GRAYSCALE));
}

// The one layout whose raw data fits our 4:2:0 planes as they are.
bool Is420(const jpeg_decompress_struct& c) {
  return c.num_components == 3 && c.comp_info[0].h_samp_factor == 2 &&
         c.comp_info[0].v_samp_factor == 2 && c.comp_info[1].h_samp_factor == 1 &&
         c.comp_info[1].v_samp_factor == 1 && c.comp_info[2].h_samp_factor == 1 &&
         c.comp_info[2].v_samp_factor == 1;
}

// Raw 4:2:0 data, one iMCU row (16 lines) at a time, into the planes; rows
// past the planes go to the buffer's spare rows.
void ReadRaw(jpeg_decompress_struct& c, const YUVFrameDesc& d) {
  while (c.output_scanline < c.output_height) {
    const int top = (int)c.output_scanline;
    JSAMPROW y[16], u[8], v[8];
    for (int i = 0; i < 16; ++i) {
      const int row = top + i < d.height ? top + i : d.height;
      y[i] = d.planeY + (size_t)row * d.strideY;
    }
    for (int i = 0; i < 8; ++i) {
      const int row = top / 2 + i < d.height / 2 ? top / 2 + i : d.height / 2;
      u[i] = d.planeU + (size_t)row * d.strideU;
      v[i] = d.planeV + (size_t)row * d.strideV;
    }
    JSAMPARRAY planes[3] = {y, u, v};
    if (jpeg_read_raw_data(&c, planes, 16) == 0) break;  // a memory source never stalls
  }
}

// Full-size YCbCr (or grey) scanlines, two at a time, reduced to 4:2:0: each
// chroma sample is the mean of its 2 x 2 block.
void ReadScanlines(jpeg_decompress_struct& c, const YUVFrameDesc& d) {
  const int w = (int)c.output_width, n = c.output_components;
  JSAMPARRAY rows = (*c.mem->alloc_sarray)((j_common_ptr)&c, JPOOL_IMAGE, (JDIMENSION)(w * n), 2);
  while (c.output_scanline < c.output_height) {
    const int y = (int)c.output_scanline;
    // The library may hand out one line per call: ask for each.
    if (jpeg_read_scanlines(&c, rows, 1) == 0) break;
    int got = 1;
    if (c.output_scanline < c.output_height && jpeg_read_scanlines(&c, rows + 1, 1) == 1)
      got = 2;
    else
      memcpy(rows[1], rows[0], (size_t)w * n);
    for (int r = 0; r < got; ++r) {
      uint8_t* out = d.planeY + (size_t)(y + r) * d.strideY;
      for (int x = 0; x < w; ++x) out[x] = rows[r][x * n];
    }
    uint8_t* u = d.planeU + (size_t)(y / 2) * d.strideU;
    uint8_t* v = d.planeV + (size_t)(y / 2) * d.strideV;
    for (int x = 0; x < w; x += 2) {
      const int x1 = x + 1 < w ? x + 1 : x;
      if (n == 1) {
        u[x / 2] = v[x / 2] = 128;
        continue;
      }
      for (int k = 1; k <= 2; ++k) {
        const int sum =
            rows[0][x * n + k] + rows[0][x1 * n + k] + rows[1][x * n + k] + rows[1][x1 * n + k];
        (k == 1 ? u : v)[x / 2] = (uint8_t)((sum + 2) / 4);
      }
    }
  }
}

// In its own frame, so that the decode function's frame (the one the jump
// returns to) holds only trivially destructible locals.
CRGBBuf* AllocRGB(int width, int height, int bytesPerPixel) {
  CRGBBuf* b = new CRGBBuf(width, height, (unsigned)bytesPerPixel);
  if (b->IsEmpty()) {
    delete b;
    return nullptr;
  }
  memset(b->m_bits, 0xFF, (size_t)b->GetByteSize());
  return b;
}

// RGB (or grey for grey pictures unless forceRGB) at 1/denom scale, into a
// buffer of the output width (rounded up to 4 when roundWidth).
CRGBBuf* DecodeRGB(const uint8_t* data, uint32_t length, int maxWidth, int maxHeight, bool forceRGB,
                   bool roundWidth) {
  if (!data || length < 4) return nullptr;
  jpeg_decompress_struct c;
  JPEGError err;
  InstallErrors(c, err);
  CRGBBuf* volatile out = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    delete out;
    Trace("ERROR in JPEG Decoder: turbojpeg.cpp DecodePacket %d", 1);
    return nullptr;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, data, length);
  jpeg_read_header(&c, TRUE);
  if (!Decodable(c)) {
    jpeg_destroy_decompress(&c);
    return nullptr;
  }
  const int w = (int)c.image_width, h = (int)c.image_height;
  int denom = 1;
  if (maxWidth > 0 && maxHeight > 0) {
    const int fitted = CQVRect(0, 0, maxWidth, maxHeight).FitAspect(w, h).width;
    denom = fitted * 4 < w ? 4 : fitted * 2 < w ? 2 : 1;
  }
  c.scale_num = 1;
  c.scale_denom = (unsigned)denom;
  c.dct_method = JDCT_IFAST;
  const bool grey = c.num_components == 1 && !forceRGB;
  c.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(&c);
  const int ow = (int)c.output_width, oh = (int)c.output_height;
  out = AllocRGB(roundWidth ? (ow + 3) & ~3 : ow, oh, grey ? 1 : 3);
  if (!out) {
    jpeg_destroy_decompress(&c);
    return nullptr;
  }
  jpeg_start_decompress(&c);
  while (c.output_scanline < c.output_height) {
    const int y = (int)c.output_scanline;
    JSAMPROW rows[2] = {out->GetPixelPtr(0, y), out->GetPixelPtr(0, y + 1 < oh ? y + 1 : y)};
    if (jpeg_read_scanlines(&c, rows, y + 1 < oh ? 2 : 1) == 0) break;
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

// The picture into `buffer`'s planes; the descriptor as Decode describes it.
bool DecodeYUV(const uint8_t* data, uint32_t length, CYUVBuffer* buffer, YUVFrameDesc* frame) {
  if (!data || length < 4) return false;
  jpeg_decompress_struct c;
  JPEGError err;
  InstallErrors(c, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    Trace("ERROR in JPEG Decoder: turbojpeg.cpp DecodePacket %d", 0);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, data, length);
  jpeg_read_header(&c, TRUE);
  const int w = (int)c.image_width, h = (int)c.image_height;
  // Raw data come in whole 16 x 16 blocks: the planes are that wide and
  // high, and the picture's width and height say what is shown.
  if (!Decodable(c) || !buffer->SetSize((w + 15) & ~15, (h + 15) & ~15)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  const YUVFrameDesc& d = buffer->m_desc;
  const bool raw = Is420(c);
  c.out_color_space = c.num_components == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
  c.raw_data_out = raw ? TRUE : FALSE;
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);
  if (raw) {
    ReadRaw(c, d);
  } else {
    ReadScanlines(c, d);
    // Rows below the picture are black (they are margin, never shown).
    for (int y = h; y < d.height; ++y)
      memset(d.planeY + (size_t)y * d.strideY, 0, (size_t)d.strideY);
    for (int y = (h + 1) / 2; y < d.height / 2; ++y) {
      memset(d.planeU + (size_t)y * d.strideU, 128, (size_t)d.strideU);
      memset(d.planeV + (size_t)y * d.strideV, 128, (size_t)d.strideV);
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  frame->planeY = d.planeY;
  frame->planeU = d.planeU;
  frame->planeV = d.planeV;
  frame->strideY = d.strideY;
  frame->strideU = d.strideU;
  frame->strideV = d.strideV;
  frame->width = w;
  frame->height = d.height;
  frame->bottom = d.height - h;
  frame->range = YUVRange::kFull;
  frame->matrix = YUVMatrix::kBT601;
  return true;
}

}  // namespace

CTurboJPEGDecoder::CTurboJPEGDecoder(int outputMode) {
  m_decodesToYUV = outputMode != 0;
}

CTurboJPEGDecoder::~CTurboJPEGDecoder() = default;

int CTurboJPEGDecoder::Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
                              CRenderObjectOwner* owner, void* extra) {
  if (!frame) return kDecodeNothing;
  if (!m_buffer) m_buffer = std::make_unique<CYUVBuffer>();
  return DecodeYUV(data, length, m_buffer.get(), frame) ? kDecodeFrame : kDecodeNothing;
}

CRGBBuf* CTurboJPEGDecoder::DecodePacket(const uint8_t* data, uint32_t length, uint64_t maxSize) {
  return DecodeRGB(data, length, (int)(uint32_t)maxSize, (int)(uint32_t)(maxSize >> 32), false,
                   false);
}

CRGBBuf* CPlatformJPEGDecoder::DecodePacket(const uint8_t* data, uint32_t length,
                                            uint64_t maxSize) {
  return DecodeRGB(data, length, 0, 0, true, true);
}
