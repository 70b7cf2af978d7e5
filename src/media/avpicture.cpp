#include "media/avpicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// The same layout without the "full range" variant, which libswscale would
// otherwise convert to limited range.
AVPixelFormat WithoutJ(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      return (AVPixelFormat)format;
  }
}

}  // namespace

CAVPicture::~CAVPicture() {
  sws_freeContext(m_sws);
}

bool CAVPicture::ToFrame(const AVFrame* f, YUVFrameDesc* out) {
  const int w = f->width, h = f->height;
  if (w < 1 || h < 1) return false;
  const bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
                    f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
  out->range = full ? YUVRange::kFull : YUVRange::kLimited;
  out->matrix = f->colorspace == AVCOL_SPC_BT709 ? YUVMatrix::kBT709 : YUVMatrix::kBT601;
  if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
    out->planeY = f->data[0];
    out->planeU = f->data[1];
    out->planeV = f->data[2];
    out->strideY = f->linesize[0];
    out->strideU = f->linesize[1];
    out->strideV = f->linesize[2];
  } else {
    // Even sizes keep the rounded-up chroma rows libswscale writes inside
    // the buffer.
    if (!m_converted.SetSize((w + 1) & ~1, (h + 1) & ~1)) return false;
    m_sws = sws_getCachedContext(m_sws, w, h, WithoutJ(f->format), w, h, AV_PIX_FMT_YUV420P,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    const YUVFrameDesc& c = m_converted.m_desc;
    uint8_t* const dst[4] = {c.planeY, c.planeU, c.planeV, nullptr};
    const int strides[4] = {c.strideY, c.strideU, c.strideV, 0};
    if (sws_scale(m_sws, f->data, f->linesize, 0, h, dst, strides) <= 0) return false;
    out->planeY = c.planeY;
    out->planeU = c.planeU;
    out->planeV = c.planeV;
    out->strideY = c.strideY;
    out->strideU = c.strideU;
    out->strideV = c.strideV;
  }
  out->width = w;
  out->height = h;
  return true;
}
