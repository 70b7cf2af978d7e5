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
// past the target's rows go to a scratch line.
void ReadRaw(jpeg_decompress_struct& c, const YUVFrameDesc& d, int rows) {
  // Raw rows are whole 16-pixel blocks wide.
  const size_t scratchBytes = ((size_t)c.output_width + 15) & ~(size_t)15;
  JSAMPROW scratch = (JSAMPROW)(*c.mem->alloc_small)((j_common_ptr)&c, JPOOL_IMAGE, scratchBytes);
  while (c.output_scanline < c.output_height) {
    const int top = (int)c.output_scanline;
    JSAMPROW y[16], u[8], v[8];
    for (int i = 0; i < 16; ++i)
      y[i] = top + i < rows ? d.planeY + (size_t)(top + i) * d.strideY : scratch;
    for (int i = 0; i < 8; ++i) {
      const int row = top / 2 + i;
      u[i] = row < rows / 2 ? d.planeU + (size_t)row * d.strideU : scratch;
      v[i] = row < rows / 2 ? d.planeV + (size_t)row * d.strideV : scratch;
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

}  // namespace

// Where Decode writes the planes of a picture of a given size: the
// render object's own buffer when it lends one, else the decoder's buffer.
class CTurboJPEGDecoder::Target {
 public:
  Target(CTurboJPEGDecoder* decoder, CRenderObjectOwner* owner)
      : m_decoder(decoder), m_owner(owner) {}

  // Planes for `width` x `rows` (rows a multiple of 16) in `out`, whose
  // height says how many rows may be written; false when there are none.
  bool Planes(int width, int rows, YUVFrameDesc* out) {
    if (m_owner) {
      m_object = m_owner->GetRenderObject();
      if (!m_object || !m_object->MatchesSize(width, rows, 0))
        m_object = m_owner->AllocRenderObjectYUV();
      if (!m_object) return false;
      YUVFrameDesc lent;
      if (m_object->PrepareFrame(&lent) && Holds(lent, width, rows)) {
        *out = lent;
        m_direct = true;
        return true;
      }
    }
    std::unique_ptr<CYUVBuffer>& buffer = m_decoder->m_buffer;
    if (!buffer) buffer = std::make_unique<CYUVBuffer>();
    // Raw rows are whole 16-pixel blocks wide.
    if (!buffer->SetSize((width + 15) & ~15, rows)) return false;
    *out = buffer->m_desc;
    return true;
  }

  CRenderObject* m_object = nullptr;  // the owner's object the picture is for
  bool m_direct = false;              // decoded into the object's own buffer

 private:
  // A lent buffer is used only when every row the decoder writes fits it.
  static bool Holds(const YUVFrameDesc& d, int width, int rows) {
    const int wide = (width + 15) & ~15;
    return d.planeY && d.planeU && d.planeV && d.strideY >= wide && d.strideU >= wide / 2 &&
           d.strideV >= wide / 2 && d.height >= rows;
  }

  CTurboJPEGDecoder* m_decoder;
  CRenderObjectOwner* m_owner;
};

namespace {

// The picture into the target's planes; the descriptor as Decode describes it.
bool DecodeYUV(const uint8_t* data, uint32_t length, CTurboJPEGDecoder::Target& target,
               YUVFrameDesc* frame) {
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
  // Raw data come in whole 16 x 16 blocks: the planes are that high, and
  // the picture's height says what is shown.
  const int rows = (h + 15) & ~15;
  YUVFrameDesc d;
  if (!Decodable(c) || !target.Planes(w, rows, &d)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  const bool raw = Is420(c);
  c.out_color_space = c.num_components == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
  c.raw_data_out = raw ? TRUE : FALSE;
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);
  if (raw) {
    ReadRaw(c, d, rows);
  } else {
    ReadScanlines(c, d);
    // Rows below the picture are black (they are margin, never shown).
    for (int y = h; y < rows; ++y) memset(d.planeY + (size_t)y * d.strideY, 0, (size_t)w);
    for (int y = (h + 1) / 2; y < rows / 2; ++y) {
      memset(d.planeU + (size_t)y * d.strideU, 128, (size_t)(w + 1) / 2);
      memset(d.planeV + (size_t)y * d.strideV, 128, (size_t)(w + 1) / 2);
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
  frame->height = rows;
  frame->bottom = rows - h;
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
  Target target(this, owner);
  if (!DecodeYUV(data, length, target, frame)) return kDecodeNothing;
  if (!owner) return kDecodeFrame;
  if (target.m_direct) {
    // The object's buffer holds the picture: ours is not needed any more.
    m_buffer.reset();
    target.m_object->NextBuffer();
  } else {
    target.m_object->SetYUVFrame(*frame);
  }
  return kDecodeInOwner;
}

CRGBBuf* CTurboJPEGDecoder::DecodePacket(const uint8_t* data, uint32_t length, uint64_t maxSize) {
  return DecodeRGB(data, length, (int)(uint32_t)maxSize, (int)(uint32_t)(maxSize >> 32), false,
                   false);
}

CRGBBuf* CPlatformJPEGDecoder::DecodePacket(const uint8_t* data, uint32_t length,
                                            uint64_t maxSize) {
  return DecodeRGB(data, length, 0, 0, true, true);
}
