#include "media/ffmpegdecoder.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include "gl/renderobject.h"
#include "media/avcodecs.h"

// Containers of local media files. Playlists (hls, concat, m3u), raw
// streams and device or network demuxers stay out.
const char* const CFFmpegDecoder::kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg,wav,mp3,aac,asf";

CFFmpegDecoder::CFFmpegDecoder(CRenderObjectOwner* owner) : m_owner(owner) {}

CFFmpegDecoder::~CFFmpegDecoder() {
  Close();
}

namespace {

// The stream's decoder opened, or null (then nothing is left allocated).
AVCodecContext* OpenStream(const CAVCodecs* av, AVStream* stream) {
  const AVCodec* codec = av->avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = av->avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  // One thread: pictures come out in the order packets went in, without the
  // extra delay of frame threads; "VideoDecode" is the decoding thread.
  c->thread_count = 1;
  c->pkt_timebase = stream->time_base;
  if (av->avcodec_parameters_to_context(c, stream->codecpar) < 0 ||
      av->avcodec_open2(c, codec, nullptr) < 0)
    av->avcodec_free_context(&c);
  return c;
}

}  // namespace

int CFFmpegDecoder::Open(const char* url) {
  Close();
  if (!url || !*url) return 0;
  if (!m_av) m_av = AVCodecs();
  if (!m_av) return 0;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
  const int opened = m_av->avformat_open_input(&m_format, url, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0 || m_av->avformat_find_stream_info(m_format, nullptr) < 0) {
    Close();
    return 0;
  }
  // The first stream of each type, as the file lists them.
  m_videoIndex = m_audioIndex = -1;
  for (unsigned i = 0; i < m_format->nb_streams; i++) {
    const AVMediaType type = m_format->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && m_videoIndex < 0) m_videoIndex = (int)i;
    if (type == AVMEDIA_TYPE_AUDIO && m_audioIndex < 0) m_audioIndex = (int)i;
  }
  if (m_videoIndex >= 0) {
    AVStream* s = m_format->streams[m_videoIndex];
    m_video = OpenStream(m_av, s);
    if (m_video) {
      const AVRational rate = m_av->av_guess_frame_rate(m_format, s, nullptr);
      m_frameRate = rate.den > 0 ? av_q2d(rate) : 0;
      m_videoTbNum = s->time_base.num;
      m_videoTbDen = s->time_base.den;
      m_width = m_video->width;
      m_height = m_video->height;
    } else {
      m_videoIndex = -1;
    }
  }
  if (m_audioIndex >= 0) {
    AVStream* s = m_format->streams[m_audioIndex];
    m_audio = OpenStream(m_av, s);
    if (m_audio) {
      m_audioTbNum = s->time_base.num;
      m_audioTbDen = s->time_base.den;
    } else {
      m_audioIndex = -1;
    }
  }
  m_videoFrame = av_frame_alloc();
  m_audioFrame = av_frame_alloc();
  m_packet = m_av->av_packet_alloc();
  m_videoPacket = m_av->av_packet_alloc();
  if ((!m_video && !m_audio) || !m_videoFrame || !m_audioFrame || !m_packet || !m_videoPacket) {
    Close();
    return 0;
  }
  m_open = 1;
  return 1;
}

void CFFmpegDecoder::Close() {
  // Without the libraries nothing of theirs was made.
  if (m_av) {
    m_av->avcodec_free_context(&m_video);
    m_av->avcodec_free_context(&m_audio);
    m_av->avformat_close_input(&m_format);
    m_av->av_packet_free(&m_packet);
    m_av->av_packet_free(&m_videoPacket);
  }
  av_frame_free(&m_videoFrame);
  av_frame_free(&m_audioFrame);
  m_videoIndex = m_audioIndex = -1;
  m_open = 0;
  m_frameRate = 0;
  m_videoTbNum = m_videoTbDen = m_audioTbNum = m_audioTbDen = 0;
  m_width = m_height = 0;
}

int CFFmpegDecoder::ReadFrame(CAVReceiver* receiver) {
  if (!m_open || m_videoIndex < 0 || !receiver) return 0;
  if (m_av->av_read_frame(m_format, m_packet) < 0) return 0;
  AVPacket* p = m_packet;
  if (p->stream_index == m_videoIndex && p->size > 0) {
    CMediaPacket record;
    record.pts = p->pts == AV_NOPTS_VALUE ? CMediaPacket::kNoStamp : p->pts;
    record.dts = p->dts == AV_NOPTS_VALUE ? CMediaPacket::kNoStamp : p->dts;
    record.flags = (p->flags & AV_PKT_FLAG_KEY) ? CMediaPacket::kKey : 0;
    record.size = (uint32_t)p->size;
    receiver->OnVideoPacket(record, p->data);
  } else if (p->stream_index == m_audioIndex && m_audio && p->pts != AV_NOPTS_VALUE) {
    if (m_av->avcodec_send_packet(m_audio, p) >= 0) {
      while (m_av->avcodec_receive_frame(m_audio, m_audioFrame) >= 0) {
        const int64_t pts = m_audioFrame->best_effort_timestamp;
        receiver->OnAudioFrame(m_audioFrame, pts == AV_NOPTS_VALUE ? CMediaPacket::kNoStamp : pts);
        av_frame_unref(m_audioFrame);
      }
    }
  }
  m_av->av_packet_unref(p);
  return 1;
}

int CFFmpegDecoder::SendVideo(const CMediaPacket& packet, const uint8_t* data) {
  if (!m_video) return 0;
  if (!data) return m_av->avcodec_send_packet(m_video, nullptr) >= 0;
  if (!packet.size || packet.size > INT32_MAX) return 0;
  // Not reference-counted: libavcodec copies the bytes into a padded buffer.
  AVPacket* p = m_videoPacket;
  p->data = const_cast<uint8_t*>(data);
  p->size = (int)packet.size;
  p->pts = packet.pts == CMediaPacket::kNoStamp ? AV_NOPTS_VALUE : packet.pts;
  p->dts = packet.dts == CMediaPacket::kNoStamp ? AV_NOPTS_VALUE : packet.dts;
  p->flags = (packet.flags & CMediaPacket::kKey) ? AV_PKT_FLAG_KEY : 0;
  const int sent = m_av->avcodec_send_packet(m_video, p);
  m_av->av_packet_unref(p);
  return sent >= 0;
}

int CFFmpegDecoder::ReceiveVideo(YUVFrameDesc* frame, int64_t* pts) {
  if (!m_video || !frame) return kDecodeNothing;
  if (m_av->avcodec_receive_frame(m_video, m_videoFrame) < 0) return kDecodeNothing;
  if (!m_picture.ToFrame(m_videoFrame, frame)) return kDecodeNothing;
  if (pts) {
    const int64_t t = m_videoFrame->best_effort_timestamp;
    *pts = t == AV_NOPTS_VALUE ? CMediaPacket::kNoStamp : t;
  }
  return kDecodeFrame;
}

int CFFmpegDecoder::DecodeVideo(const uint8_t* data, uint32_t size, YUVFrameDesc* frame) {
  CMediaPacket packet;
  packet.size = size;
  if (!data || !SendVideo(packet, data)) return kDecodeNothing;
  return ReceiveVideo(frame, nullptr);
}

void CFFmpegDecoder::OnVideoFrame(YUVFrameDesc* frame) {
  if (!m_owner || !frame) return;
  CRenderObject* object = m_owner->GetRenderObject();
  if (!object) object = m_owner->AllocRenderObjectYUV();
  if (!object) return;
  object->SetYUVFrame(*frame);
  m_newFrame = true;
}

int CFFmpegDecoder::Render(const CQVRect& rect, int mode, RenderContext* ctx, const float* matrix,
                           const RenderObjectParams* params) {
  CRenderObject* object = m_owner ? m_owner->GetRenderObject() : nullptr;
  if (!object) return 0;
  if (m_newFrame) {
    object->UpdateGL();
    m_newFrame = false;
  }
  return object->Render(rect, mode, ctx, matrix, params);
}

double CFFmpegDecoder::GetDuration() const {
  if (!m_format || m_format->duration == AV_NOPTS_VALUE || m_format->duration < 0) return 0;
  return (double)m_format->duration / AV_TIME_BASE;
}

namespace {

double ToSeconds(int64_t pts, int num, int den) {
  if (den < 1) return 0;
  return (double)pts * num / den;
}

}  // namespace

double CFFmpegDecoder::AudioPtsToSeconds(int64_t pts) const {
  return m_audioIndex < 0 ? 0 : ToSeconds(pts, m_audioTbNum, m_audioTbDen);
}

double CFFmpegDecoder::VideoPtsToSeconds(int64_t pts) const {
  return m_videoIndex < 0 ? 0 : ToSeconds(pts, m_videoTbNum, m_videoTbDen);
}

int64_t CFFmpegDecoder::AudioSecondsToPts(double seconds) const {
  if (m_audioIndex < 0 || m_audioTbNum < 1) return 0;
  return (int64_t)(seconds * m_audioTbDen / m_audioTbNum);
}

int64_t CFFmpegDecoder::VideoPtsToAudioPts(int64_t pts) const {
  return AudioSecondsToPts(VideoPtsToSeconds(pts));
}
