// CVBO: the vertex buffer behind every textured rectangle: a GL array buffer
// of vertices x, y, z (0), u, v (5 floats, 20 bytes), built from a rectangle
// and the part of a texture it shows, and rebuilt only when those inputs
// change. Besides the plain quad it builds the horizontal three-slice (fixed
// end caps, stretched middle) and the nine-slice (fixed corners).
// CScrollBarVBO adds a three-slice along either axis for scroll-bar thumbs.
//
// Owners draw a buffer by passing m_bufferID, m_vertexCount and m_mode to a
// shader draw. Builds and destruction run on the render thread; a buffer
// name is never deleted here but queued (CGLDeleteQueues::DeleteBuffer) and
// deleted by the render pass after the frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CGLDIB;

class CVBO {
 public:
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
  static constexpr int kFloatsPerVertex = 5;

  CVBO() = default;
  // One vertex (x[i], y[i], 0, u[i], v[i]) per index, uploaded at once; a
  // triangle strip of `count` vertices.
  CVBO(const float* u, const float* v, const float* x, const float* y, int count);
  CVBO(const CVBO&) = delete;
  CVBO& operator=(const CVBO&) = delete;
  virtual ~CVBO();

  // Quad over (x, y, width, height) showing the texture's image (the whole
  // texture without one), turned by the orientation: 0 upright, 1 a quarter
  // turn, 2 mirrored about the diagonal, 3 a half turn. Other values build
  // as 0. Unchanged inputs upload nothing.
  void SetQuad(int x, int y, int width, int height, const CGLDIB* texture, int orientation);
  // Quad (0, 0)-(width, height) showing uv = {U0, V0, U1, V1}.
  void SetQuadUV(int width, int height, const float* uv);
  // Quad (0, 0)-(width, height) showing (0, 0)-(u, v); always rebuilds.
  void SetQuadSize(int width, int height, float u, float v);
  // Quad showing the source pixels one to one: u from sourceX / textureWidth
  // to (sourceX + width - 1) / textureWidth, v likewise.
  void SetQuadSource(int x, int y, int width, int height, int sourceX, int sourceY,
                     int textureWidth, int textureHeight);
  // Horizontal three-slice: caps drawn one to one from the image's edges,
  // the middle stretched. Caps are held to what the width and the image
  // hold (HeldCaps); a negative width or height draws nothing. A new buffer
  // at every build (the old name queued).
  void SetHStretch(int x, int y, int width, int height, const CGLDIB* texture, int startCap,
                   int endCap);
  // Nine-slice with border b: 54 vertices, triangles, corners one to one.
  // The border is kept up to the smallest side of the rectangle and of the
  // image and held there past it (HeldBorder); a negative width or height
  // draws nothing. A new buffer at every build. Needs a texture; without one
  // nothing happens.
  void SetNinePatch(int x, int y, int width, int height, const CGLDIB* texture, int border);

  uint32_t m_bufferID = kNoBuffer;
  int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  int m_startCap = 0, m_endCap = 0;
  float m_texRect[4] = {0, 0, 0, 0};  // U0, V0, du, dv of the last quad
  int m_vertexCount = 0;
  int m_floatsPerVertex = kFloatsPerVertex;
  int m_orientation = 0;
  int m_sourceX = 0, m_sourceY = 0, m_sourceTexWidth = 1, m_sourceTexHeight = 1;
  int m_imageWidth = 0;
  uint32_t m_mode = 5;  // GL_TRIANGLE_STRIP, or GL_TRIANGLES (4) for a nine-slice

 protected:
  // What the last build made: a build is skipped only when the same kind
  // of build already made the buffer from equal inputs (a quad built after
  // a nine-slice with the same rectangle must still be built).
  enum Kind {
    kNone,
    kArrays,
    kQuad,
    kQuadUV,
    kQuadSize,
    kQuadSource,
    kHStretch,
    kNinePatch,
    kScrollBar
  };
  bool Unchanged(Kind kind) const;
  // The inputs of a three- or nine-slice (which always rebuild).
  void StoreSlice(int x, int y, int width, int height, float du, float dv, int startCap, int endCap,
                  int imageWidth, Kind kind);
  Kind m_kind = kNone;

  // Writes `count` vertices into the buffer (in place when it is big enough).
  void Upload(const float* vertices, int count);
  // Queues the old buffer and uploads into a new one.
  void UploadNew(const float* vertices, int count);
  // The four corners in strip order with their texture coordinates.
  void UploadQuad(float x0, float y0, float x1, float y1, const float uv[4][2]);

 private:
  size_t m_capacity = 0;  // bytes the GL buffer holds
};

class CScrollBarVBO : public CVBO {
 public:
  CScrollBarVBO() = default;
  ~CScrollBarVBO() override = default;

  // Three-slice of (0, 0, width, height) along x (horizontal non-zero) or y,
  // with caps taken one to one from the texture's image, each held to the
  // thumb's length and the image's. Nothing without a texture; nothing
  // rebuilt when size and caps are unchanged.
  void Update(int width, int height, const CGLDIB* texture, int horizontal, int startCap,
              int endCap);

  int m_barStartCap = 0;
  int m_barEndCap = 0;
};
