// A decoded libavcodec picture as 8-bit 4:2:0 planes in a frame descriptor:
// yuv420p and yuvj420p pictures as the decoder's own planes, every other
// layout (4:2:2, 4:4:4, 4:0:0, more than 8 bits) converted with libswscale
// into a buffer of ours. Used by one thread at a time.
#pragma once

#include "gl/yuv.h"

struct AVFrame;
struct SwsContext;

class CAVPicture {
 public:
  CAVPicture() = default;
  ~CAVPicture();
  CAVPicture(const CAVPicture&) = delete;
  CAVPicture& operator=(const CAVPicture&) = delete;

  // Fills `out` (size, planes, range and matrix) from the picture; the planes
  // stay valid until the next call or until the decoder reuses the picture.
  bool ToFrame(const AVFrame* picture, YUVFrameDesc* out);

 private:
  SwsContext* m_sws = nullptr;
  CYUVBuffer m_converted;
};
