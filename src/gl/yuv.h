// Decoded video on its way to the screen: the frame descriptor the decoders
// fill and the render objects copy from, and the decoder-side buffer that
// owns three planes. No GL here: the decoders (media code) use both without
// touching the render thread.
#pragma once

#include <stdint.h>

#include <memory>

// Colour coding of the samples. Cameras send limited-range BT.601 (H.264) or
// full-range BT.601 (JPEG); what a decoder does not know is limited BT.601.
enum class YUVRange : int32_t { kLimited = 0, kFull = 1 };
enum class YUVMatrix : int32_t { kBT601 = 0, kBT709 = 1 };

// One 4:2:0 picture: chroma planes are half the luma width and height. The
// margins are pixels at each edge that are not part of the picture (decoder
// cropping). Cleared by the caller before each decode.
struct YUVFrameDesc {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  uint8_t* planeY = nullptr;
  uint8_t* planeU = nullptr;
  uint8_t* planeV = nullptr;
  YUVRange range = YUVRange::kLimited;
  YUVMatrix matrix = YUVMatrix::kBT601;
  int32_t reserved = 0;
  int32_t strideY = 0, strideU = 0, strideV = 0;  // bytes per row
  int32_t width = 0, height = 0;                  // luma size before cropping
  int32_t tag = 0;                                // -1 in a CYUVBuffer's descriptor
};

// Planes a decoder writes into; used by one decoder thread.
class CYUVBuffer {
 public:
  CYUVBuffer();
  virtual ~CYUVBuffer();
  CYUVBuffer(const CYUVBuffer&) = delete;
  CYUVBuffer& operator=(const CYUVBuffer&) = delete;

  // Allocates planes for a w x h picture (32 spare rows for decoders that
  // write past the picture) and fills the descriptor: strides w, w/2, w/2.
  // The same size again allocates nothing. A side outside 1..8192 frees the
  // planes and leaves an empty descriptor; returns whether planes exist.
  bool SetSize(int w, int h);

  YUVFrameDesc m_desc;
  std::unique_ptr<uint8_t[]> m_y, m_u, m_v;
  size_t m_sizeY = 0, m_sizeChroma = 0;  // bytes of each block
};
