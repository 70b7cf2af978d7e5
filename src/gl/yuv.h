// Decoded video on its way to the screen: the frame descriptor the decoders
// fill and the render objects copy from, the decoder-side buffer that owns
// three planes, and CYUVDIB, the render object that keeps a copy of the
// newest frame and draws it through the YUV shader. The decoders (media
// code) use the descriptor and the buffer without touching the render
// thread; CYUVDIB follows the render-object protocol (renderobject.h).
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "gl/renderobject.h"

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

// The render object of camera video: three one-channel textures (Y, U, V)
// converted to RGB by CShaderYUV422 while drawing.
//
// Threads: SetYUVFrame (decoder) copies the frame into the blocks under the
// hand-over lock; UpdateGL (render thread) uploads them under the same lock
// and keeps what it showed (size, margins, colour coding) for Render, which
// reads nothing the decoder writes.
class CYUVDIB : public CRenderObject {
 public:
  // Frames outside these sides, or with strides outside 1..kMaxStride, are
  // dropped and the previous frame stays.
  static constexpr int kMaxWidth = 3000, kMaxHeight = 2500, kMaxStride = 4096;

  // Layout 0: three planes (decoders). Layout 1: Y plus interleaved UV in
  // planeU (strideU bytes a row, U first; planeV unused), as cameras give
  // NV12.
  enum { kLayoutPlanar = 0, kLayoutInterleaved = 1 };
  explicit CYUVDIB(int layout = 0);

  const int m_layout;
  void SetYUVFrame(const YUVFrameDesc& frame) override;
  void UpdateGL() override;
  // The last accepted frame's size; 0 before the first.
  uint64_t GetSize() override;
  int Render(const CQVRect& rect, int orientation, const RenderContext* context,
             const float* matrix, const RenderObjectParams* params) override;
  int RenderWithBuffer(const RenderContext* context, const float* matrix, int alpha,
                       uint32_t buffer, int count) override;
  // Shown picture over the uploaded texture block.
  void GetPictureScale(float* u, float* v) override;
  // Drops the texture names (the vertex buffer stays); the next UpdateGL
  // makes new textures from the copy.
  void ForgetGL() override;

  // Bytes held for the Y plane and for each chroma plane (for tests).
  void GetCopySizes(size_t* y, size_t* chroma);

  // Render thread.
  Quad m_quad{};
  uint32_t m_texY = kNoName, m_texU = kNoName, m_texV = kNoName;
  int m_textureWidth = 1, m_textureHeight = 1;  // Y texture at the last upload
  uint32_t m_vertexBuffer = kNoName;
  CQVRect m_lastRect;
  int m_lastOrientation = 0;
  PictureMargins m_lastCropped;
  // The frame the textures hold.
  int m_shownWidth = 0, m_shownHeight = 0;
  PictureMargins m_shownMargins;
  YUVRange m_shownRange = YUVRange::kLimited;
  YUVMatrix m_shownMatrix = YUVMatrix::kBT601;

 protected:
  ~CYUVDIB() override;

 private:
  void DropTextures();
  int DrawPlanar(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
                 unsigned mode, int count);

  CQVCritical m_lock;
  // Guarded by m_lock: the newest accepted frame, laid out as the textures:
  // Y rows of m_blockWidth bytes (the Y stride, made even), m_blockHeight
  // rows (the height, made even, so each chroma row covers two luma rows);
  // chroma blocks of half both. Bytes past a source row are zero.
  std::vector<uint8_t> m_y, m_u, m_v;
  int m_frameWidth = 0, m_frameHeight = 0;
  int m_blockWidth = 0, m_blockHeight = 0;
  int m_strideY = 0, m_strideU = 0, m_strideV = 0;
  PictureMargins m_margins;
  YUVRange m_range = YUVRange::kLimited;
  YUVMatrix m_matrix = YUVMatrix::kBT601;
  bool m_fresh = false;  // copied and not uploaded yet
};

// The zero-copy external-image path does not exist here: clears the 40-byte
// descriptor and answers 0, so every video surface gets a CYUVDIB.
int KHRImageAvailable(void* descriptor);
