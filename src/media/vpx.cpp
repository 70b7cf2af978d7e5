#include "media/vpx.h"

#include <string.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

CVPXFrame::CVPXFrame() : m_data(new uint8_t[kBufferSize]) {}

CVPXFrame::~CVPXFrame() = default;

CVPXFrame* CVPXFrame::AddData(uint32_t frameId, const uint8_t* data, uint32_t offset,
                              uint32_t length, int last) {
  if (frameId != m_id) {
    m_size = m_received = 0;
    m_id = frameId;
  }
  // 64 bits: an offset near 2^32 must not wrap past the bound.
  const uint64_t end = (uint64_t)offset + length;
  if (end < kBufferSize && (length == 0 || data)) {
    if (length) memcpy(m_data.get() + offset, data, length);
    m_received += length;
    if (last) m_size = (uint32_t)end;
  }
  return IsComplete() ? this : nullptr;
}

CVPXBuffer::CVPXBuffer() : m_first(new CVPXFrame), m_second(new CVPXFrame) {}

CVPXBuffer::~CVPXBuffer() = default;

CVPXFrame* CVPXBuffer::AddFragment(const uint8_t h[kVPXFragmentHeader], const uint8_t* data,
                                   uint32_t available) {
  if (!h) return nullptr;
  const uint32_t id = (uint32_t)h[0] | (uint32_t)h[1] << 8;
  const uint32_t length = (uint32_t)h[2] | (uint32_t)h[3] << 8;
  const uint32_t offset =
      (uint32_t)h[4] | (uint32_t)h[5] << 8 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 24;
  if (length > available) return nullptr;
  // A new frame takes the slot of the older one. Ids are 16-bit counters
  // and wrap; of two slots with the same id (at the start) the one that
  // holds nothing is taken, so the first frame's fragments are not thrown
  // away by the second frame's.
  CVPXFrame* slot = m_first.get();
  const int16_t secondAge = (int16_t)(uint16_t)(m_second->GetId() - m_first->GetId());
  if (m_first->GetId() != id && (m_second->GetId() == id || secondAge < 0 ||
                                 (secondAge == 0 && m_second->GetReceived() == 0)))
    slot = m_second.get();
  return slot->AddData(id, data, offset, length, h[8] & 1);
}

CVP8Decoder::CVP8Decoder() : m_codec(new vpx_codec_ctx_t()) {
  m_open = vpx_codec_dec_init_ver(m_codec.get(), vpx_codec_vp8_dx(), nullptr, 0,
                                  VPX_DECODER_ABI_VERSION) == VPX_CODEC_OK;
}

CVP8Decoder::~CVP8Decoder() {
  if (m_open) vpx_codec_destroy(m_codec.get());
}

int CVP8Decoder::Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
                        CRenderObjectOwner* owner, void* extra) {
  if (!m_open || !data || !length || !frame) return kDecodeNothing;
  if (vpx_codec_decode(m_codec.get(), data, length, nullptr, 0) != VPX_CODEC_OK)
    return kDecodeNothing;
  vpx_codec_iter_t iter = nullptr;
  const vpx_image_t* img = nullptr;
  // VP8 gives at most one picture per frame; the last one is the newest.
  while (const vpx_image_t* next = vpx_codec_get_frame(m_codec.get(), &iter)) img = next;
  if (!img || img->fmt != VPX_IMG_FMT_I420) return kDecodeNothing;
  frame->planeY = img->planes[VPX_PLANE_Y];
  frame->planeU = img->planes[VPX_PLANE_U];
  frame->planeV = img->planes[VPX_PLANE_V];
  frame->strideY = img->stride[VPX_PLANE_Y];
  frame->strideU = img->stride[VPX_PLANE_U];
  frame->strideV = img->stride[VPX_PLANE_V];
  frame->width = (int32_t)img->d_w;
  frame->height = (int32_t)img->d_h;
  frame->range = img->range == VPX_CR_FULL_RANGE ? YUVRange::kFull : YUVRange::kLimited;
  frame->matrix = img->cs == VPX_CS_BT_709 ? YUVMatrix::kBT709 : YUVMatrix::kBT601;
  return kDecodeFrame;
}
