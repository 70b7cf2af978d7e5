// `CFFmpegDecoder`: a media file opened with libavformat, its first video and
// first audio stream decoded with libavcodec. Packets are read in file
// (decode) order: video packets go to the receiver as our own packet records
// (`CMediaPacket`), audio packets are decoded at once and their frames handed
// on. Video packets come back through SendVideo/ReceiveVideo on the caller's
// video thread; pictures reach the YUV render object of the owner (the
// surface, `CRenderObjectOwner`) through OnVideoFrame.
//
// Only local files in known media containers are opened: libavformat gets
// the protocol whitelist "file" and a whitelist of container formats, so a
// name or playlist from the controller cannot make it open network
// connections, pipes, concatenations or nested playlists.
//
// Threads: Open, Close and ReadFrame on one thread; SendVideo, ReceiveVideo
// on one (possibly another) thread while that one reads; OnVideoFrame and
// Render under the caller's render-object lock.
#pragma once

#include <stdint.h>

#include "gl/rendercontext.h"
#include "media/avpicture.h"
#include "media/videodecoder.h"
#include "util/qvrect.h"

struct AVCodecContext;
struct CAVCodecs;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct RenderObjectParams;

// A demultiplexed packet as the players keep it: stamps in the stream's time
// base (kNoStamp when the file gives none), flags, and where its bytes lie in
// the holder's buffer.
struct CMediaPacket {
  static constexpr int64_t kNoStamp = INT64_MIN;
  static constexpr uint32_t kKey = 1;
  int64_t pts = kNoStamp;
  int64_t dts = kNoStamp;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// What ReadFrame hands on.
class CAVReceiver {
 public:
  virtual ~CAVReceiver() = default;
  // A video packet; `data` holds packet.size bytes, valid during the call.
  virtual void OnVideoPacket(const CMediaPacket& packet, const uint8_t* data) = 0;
  // A decoded audio frame with its presentation stamp (audio time base).
  virtual void OnAudioFrame(const AVFrame* frame, int64_t pts) = 0;
};

class CFFmpegDecoder : public CVideoDecoderSink {
 public:
  // Container formats that are opened (libavformat's names).
  static const char* const kFormatWhitelist;

  // `owner` lends the render object pictures go to; null: pictures are
  // decoded and dropped (benchmarks, probes).
  explicit CFFmpegDecoder(CRenderObjectOwner* owner = nullptr);
  ~CFFmpegDecoder() override;
  CFFmpegDecoder(const CFFmpegDecoder&) = delete;
  CFFmpegDecoder& operator=(const CFFmpegDecoder&) = delete;

  // Hands a picture to the owner's render object (made on first use).
  void OnVideoFrame(YUVFrameDesc* frame) override;
  // 1 when at least one of the streams opened.
  virtual int Open(const char* url);
  virtual void Close();

  // One packet of the file; 0 at the end of the media, on a read error, or
  // without a video stream.
  int ReadFrame(CAVReceiver* receiver);
  // SendVideo and ReceiveVideo together: 2 (kDecodeFrame) when a picture is
  // in `frame`, else 0.
  int DecodeVideo(const uint8_t* data, uint32_t size, YUVFrameDesc* frame);
  // One packet into the video decoder; null data starts draining. 0 when the
  // decoder refused it.
  int SendVideo(const CMediaPacket& packet, const uint8_t* data);
  // The next picture out of the video decoder with its presentation stamp
  // (video time base, kNoStamp when unknown): 2, or 0 when none is ready.
  int ReceiveVideo(YUVFrameDesc* frame, int64_t* pts);

  // Render thread: uploads a new picture, then draws it. 0 when there is no
  // picture yet.
  int Render(const CQVRect& rect, int mode, RenderContext* ctx, const float* matrix,
             const RenderObjectParams* params);

  int IsOpen() const { return m_open; }
  int HasAudio() const { return m_audioIndex >= 0; }
  int HasVideo() const { return m_videoIndex >= 0; }
  // Seconds; 0 when the file does not say.
  double GetDuration() const;
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  double GetFrameRate() const { return m_frameRate; }
  // The audio stream's time base (0/1 without audio).
  int GetAudioTimeBaseNum() const { return m_audioTbNum; }
  int GetAudioTimeBaseDen() const { return m_audioTbDen; }

  // Stamp x time base in floating point; 0 when the stream is missing or its
  // denominator is below 1.
  double AudioPtsToSeconds(int64_t pts) const;
  double VideoPtsToSeconds(int64_t pts) const;
  int64_t AudioSecondsToPts(double seconds) const;
  int64_t VideoPtsToAudioPts(int64_t pts) const;

 private:
  // The libraries, once Open found them (they are opened on first use).
  const CAVCodecs* m_av = nullptr;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_video = nullptr;
  AVCodecContext* m_audio = nullptr;
  int m_videoIndex = -1;
  int m_audioIndex = -1;
  int m_open = 0;
  double m_frameRate = 0;
  int m_videoTbNum = 0, m_videoTbDen = 0;
  int m_audioTbNum = 0, m_audioTbDen = 0;
  int m_width = 0, m_height = 0;
  AVFrame* m_videoFrame = nullptr;
  AVFrame* m_audioFrame = nullptr;
  AVPacket* m_packet = nullptr;       // ReadFrame's
  AVPacket* m_videoPacket = nullptr;  // SendVideo's
  CAVPicture m_picture;
  CRenderObjectOwner* m_owner;
  bool m_newFrame = false;
};
