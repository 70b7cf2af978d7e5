#include "media/h264_decoder.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "media/avcodecs.h"
#include "media/h264_sps.h"
#include "media/rtspprofile.h"

namespace {

// The profile's parameter sets as Annex B units. An AVC configuration record
// (first byte 1) would make libavcodec expect length-prefixed units, while
// the depacketizer hands out start codes: its SPS and PPS are taken out.
std::vector<uint8_t> AnnexBExtraData(const CRTSPProfile* profile) {
  const uint32_t length = profile ? profile->GetExtraDataLength() : 0;
  if (!length) return {};
  const uint8_t* bytes = profile->GetExtraData();
  if (bytes[0] != 1) return std::vector<uint8_t>(bytes, bytes + length);
  CByteReader reader(bytes, length);
  std::unique_ptr<CH264_SPS> sps = CH264_SPS::FromConfig(reader);
  std::unique_ptr<CH264_PPS> pps = CH264_PPS::FromConfig(reader);
  std::vector<uint8_t> out;
  for (const CH264Unit* unit : {(const CH264Unit*)sps.get(), (const CH264Unit*)pps.get()})
    if (unit) out.insert(out.end(), unit->GetData(), unit->GetData() + unit->GetLength());
  return out;
}

}  // namespace

CH264Decoder::CH264Decoder(const CRTSPProfile* profile, int scaleDivisor)
    : m_av(AVCodecs()), m_divisor(scaleDivisor == 2 || scaleDivisor == 4 ? scaleDivisor : 1) {
  if (!m_av) return;
  const AVCodec* codec = m_av->avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return;
  AVCodecContext* c = m_av->avcodec_alloc_context3(codec);
  if (!c) return;
  // Whole access units: without "chunks" each packet ends its picture, so
  // a picture missing a slice still comes out (concealed) at once.
  c->flags2 |= AV_CODEC_FLAG2_FAST;
  c->thread_count = 1;
  m_log.Attach(c);
  const std::vector<uint8_t> extra = AnnexBExtraData(profile);
  if (!extra.empty()) {
    // The decoder's bit reader may look AV_INPUT_BUFFER_PADDING_SIZE bytes
    // past the end; those must be there and be zero.
    c->extradata = (uint8_t*)av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (c->extradata) {
      memcpy(c->extradata, extra.data(), extra.size());
      c->extradata_size = (int)extra.size();
    }
  }
  m_frame = av_frame_alloc();
  m_packet = m_av->av_packet_alloc();
  if (!m_frame || !m_packet || m_av->avcodec_open2(c, codec, nullptr) < 0) {
    m_log.DetachAll();
    m_av->avcodec_free_context(&c);  // frees the extradata too
    return;
  }
  m_context = c;
}

CH264Decoder::~CH264Decoder() {
  m_log.DetachAll();
  if (m_av) {
    m_av->avcodec_free_context(&m_context);
    m_av->av_packet_free(&m_packet);
  }
  av_frame_free(&m_frame);
}

namespace {

void Thin(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int d) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + (size_t)y * d * srcStride;
    uint8_t* o = dst + (size_t)y * dstStride;
    for (int x = 0; x < w; ++x) o[x] = s[x * d];
  }
}

}  // namespace

int CH264Decoder::Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
                         CRenderObjectOwner* owner, void* extra) {
  if (!m_context || !data || !length || !frame || length > INT32_MAX) return kDecodeNothing;
  // Not reference-counted: libavcodec copies the bytes into a padded buffer.
  m_packet->data = const_cast<uint8_t*>(data);
  m_packet->size = (int)length;
  const int sent = m_av->avcodec_send_packet(m_context, m_packet);
  m_av->av_packet_unref(m_packet);
  if (sent < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(sent, text, sizeof text);
    m_log.Note("Error: %s", text);
    return kDecodeNothing;
  }
  return Receive(frame);
}

int CH264Decoder::Drain(YUVFrameDesc* frame) {
  if (!m_context || !frame) return kDecodeNothing;
  m_av->avcodec_send_packet(m_context, nullptr);  // an error means: draining already
  const int result = Receive(frame);
  if (result == kDecodeNothing) m_av->avcodec_flush_buffers(m_context);
  return result;
}

int CH264Decoder::Receive(YUVFrameDesc* frame) {
  if (m_av->avcodec_receive_frame(m_context, m_frame) < 0) return kDecodeNothing;
  if (!m_picture.ToFrame(m_frame, frame)) return kDecodeNothing;
  if (m_divisor == 1) return kDecodeFrame;
  const int w = frame->width / m_divisor, h = frame->height / m_divisor;
  if (!m_thinned.SetSize((w + 1) & ~1, (h + 1) & ~1)) return kDecodeNothing;
  const YUVFrameDesc& t = m_thinned.m_desc;
  Thin(frame->planeY, frame->strideY, t.planeY, t.strideY, w, h, m_divisor);
  Thin(frame->planeU, frame->strideU, t.planeU, t.strideU, (w + 1) / 2, (h + 1) / 2, m_divisor);
  Thin(frame->planeV, frame->strideV, t.planeV, t.strideV, (w + 1) / 2, (h + 1) / 2, m_divisor);
  frame->planeY = t.planeY;
  frame->planeU = t.planeU;
  frame->planeV = t.planeV;
  frame->strideY = t.strideY;
  frame->strideU = t.strideU;
  frame->strideV = t.strideV;
  frame->width = w;
  frame->height = h;
  return kDecodeFrame;
}
