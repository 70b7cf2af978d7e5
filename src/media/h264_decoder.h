// H.264 through libavcodec: one access unit (a picture's units, Annex B)
// in, at most one picture out, as 8-bit 4:2:0 planes in a frame descriptor.
// Each call ends its picture: one whose slices did not all come is shown
// with the missing parts concealed, not held back for more. Parameter sets
// may also come alone, as units of their own.
//
// libavcodec's messages about the stream (concealed pictures among them)
// reach the program's log once per decoder and are counted (Log()).
//
// yuv420p and yuvj420p pictures go out as the decoder's own planes; other
// layouts (4:2:2, 4:4:4, 4:0:0, more than 8 bits) are converted with
// libswscale into a buffer of ours. A scale divisor of 2 or 4 gives every
// second or fourth sample of every second or fourth row, copied into our
// buffer: the decoder's pictures are references for later frames and are
// never written. One decoding thread: frame threads would add a frame of
// delay per thread. Used by one thread at a time.
#pragma once

#include <stdint.h>

#include "media/avlog.h"
#include "media/avpicture.h"
#include "media/videodecoder.h"

struct AVCodecContext;
struct CAVCodecs;
struct AVFrame;
struct AVPacket;
class CRTSPProfile;

class CH264Decoder : public CVideoDecoder {
 public:
  // The profile's extradata (parameter sets, Annex B or an AVC configuration
  // record) opens the decoder when present. Divisor 0 counts as 1; only 1, 2
  // and 4 are used.
  CH264Decoder(const CRTSPProfile* profile, int scaleDivisor);
  ~CH264Decoder() override;

  bool IsOpen() const { return m_context != nullptr; }

  // kDecodeFrame with the picture in `frame` (valid until the next call), or
  // kDecodeNothing.
  int Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
             CRenderObjectOwner* owner, void* extra) override;
  // At the end of a stream: the next picture still held back for reordering
  // (kDecodeFrame), or kDecodeNothing when none is left. Afterwards the
  // decoder starts afresh.
  int Drain(YUVFrameDesc* frame);

  const CAVLogStream& Log() const { return m_log; }

 private:
  // The next picture the decoder hands out, scaled and converted.
  int Receive(YUVFrameDesc* frame);

  const CAVCodecs* m_av;  // null without the libraries: nothing decodes
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int m_divisor;
  CAVPicture m_picture;  // other layouts as 4:2:0
  CYUVBuffer m_thinned;  // the picture at 1/2 or 1/4 size
  CAVLogStream m_log{"H.264 decoder"};
};
