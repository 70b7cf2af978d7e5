// Vertex buffers whose vertices carry colours and corner vectors:
// - CGradientVBO: a rectangle with one colour per corner.
// - CRoundRectVBO: a rounded rectangle with a vertical two-colour gradient,
//   cut into up to nine patches whose corner vectors let the rounded-
//   rectangle shader shape and smooth the corners.
// - CRoundDIBVBO: the same patches for an image with rounded corners.
// - CTextureColorVBO: a textured quad with a premultiplied colour per corner.
// Colours are 0xAABBGGRR. Each class keeps one buffer name from its first
// build to its destruction and overwrites it in place; unchanged inputs
// upload nothing. Builds and destruction run on the render thread; the name
// is queued (CGLDeleteQueues::DeleteBuffer) on destruction.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "util/qvrect.h"

class CGLDIB;

class CGradientVBO {
 public:
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
  static constexpr int kVertexBytes = 16;  // x, y, z floats; R, G, B, A bytes

  CGradientVBO() = default;
  CGradientVBO(const CGradientVBO&) = delete;
  CGradientVBO& operator=(const CGradientVBO&) = delete;
  virtual ~CGradientVBO();

  // Colours 1 to 4 at (x, y), (x + width, y), (x, y + height) and
  // (x + width, y + height); their alpha bytes with useAlpha, else 255.
  // The flag alone does not cause a rebuild.
  void Update(const CQVRect& rect, uint32_t colour1, uint32_t colour2, uint32_t colour3,
              uint32_t colour4, int useAlpha);

  uint32_t m_bufferID = kNoBuffer;
  CQVRect m_rect;
  uint32_t m_colours[4] = {0, 0, 0, 0};

 private:
  size_t m_capacity = 0;
};

class CRoundRectVBO {
 public:
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
  static constexpr int kMaxVertices = 54;
  static constexpr int kFloatsPerVertex = 9;  // x, y, z, corner vector, R, G, B, A

  CRoundRectVBO() = default;
  CRoundRectVBO(const CRoundRectVBO&) = delete;
  CRoundRectVBO& operator=(const CRoundRectVBO&) = delete;
  virtual ~CRoundRectVBO();

  // Corner mask: 1 bottom-left, 2 top-left, 4 top-right, 8 bottom-right.
  // The border patches come first (m_edgeCount vertices), then the centre
  // when fill is set (m_totalCount in all). The shape is built from the
  // held sizes below, so it never reaches beyond width x height grown by
  // the held outset; the members keep the sizes as given.
  void Update(int width, int height, int radius, uint32_t topColour, uint32_t bottomColour,
              int outset, int fill, int cornerMask);

  // The outset the shape is built with: 0 to the larger side of width x
  // height (negative sizes count as 0), and small enough that the grown
  // shape's sides fit an int.
  static int32_t HeldOutset(int64_t outset, int64_t width, int64_t height);
  // The radius the shape is built with over a width x height rectangle
  // grown by the held outset: 0 to half its smaller side, so the corners
  // never overlap or reach past it.
  static int32_t HeldRadius(int64_t radius, int64_t width, int64_t height, int64_t outset = 0);

  // Channel by channel (c1 x (n - t) + c2 x t) / n, truncated; c1 when n < 1.
  static uint32_t LerpColor(uint32_t c1, uint32_t c2, int t, int n);

  int m_width = 0, m_height = 0, m_radius = 0;
  uint32_t m_topColour = 0, m_bottomColour = 0;
  int m_outset = 0;
  int m_fill = 1;
  int m_cornerMask = -1;
  uint32_t m_bufferID = kNoBuffer;
  int m_totalCount = 54;
  int m_edgeCount = 54;

 private:
  size_t m_capacity = 0;
};

class CRoundDIBVBO {
 public:
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
  static constexpr int kMaxVertices = 54;
  static constexpr int kFloatsPerVertex = 7;  // x, y, z, u, v, corner vector in radii

  CRoundDIBVBO() = default;
  CRoundDIBVBO(const CRoundDIBVBO&) = delete;
  CRoundDIBVBO& operator=(const CRoundDIBVBO&) = delete;
  virtual ~CRoundDIBVBO();

  void Update(int width, int height, int radius, int cornerMask);

  int m_width = 0, m_height = 0, m_radius = 0;
  int m_cornerMask = -1;
  uint32_t m_bufferID = kNoBuffer;
  int m_vertexCount = 54;

 private:
  size_t m_capacity = 0;
};

class CTextureColorVBO {
 public:
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
  static constexpr int kFloatsPerVertex = 9;  // x, y, z, u, v, R, G, B, A

  CTextureColorVBO() = default;
  CTextureColorVBO(const CTextureColorVBO&) = delete;
  CTextureColorVBO& operator=(const CTextureColorVBO&) = delete;
  virtual ~CTextureColorVBO();

  // Colours (top-left, bottom-left, top-right, bottom-right) premultiplied
  // by alpha / 255 (their own alpha bytes are not used); the quad ends one
  // pixel short of the far edges. `source` (texture pixels) picks part of
  // the texture; null shows the image. Nothing without a texture. The
  // source rectangle alone does not cause a rebuild.
  void Update(const CQVRect& rect, const uint32_t* colours, int alpha, const CGLDIB* texture,
              const CQVRect* source);

  int m_alpha = 0;
  uint32_t m_bufferID = kNoBuffer;
  CQVRect m_rect;
  uint32_t m_colours[4] = {0, 0, 0, 0};
  float m_uScale = 1.0f, m_vScale = 1.0f;

 private:
  size_t m_capacity = 0;
};
