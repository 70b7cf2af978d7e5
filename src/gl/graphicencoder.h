// CGraphicEncoder: a small vector drawing that the controller sends inside an
// image surface's data: solid rectangles (type 1), vertical gradients in
// rectangles (2; 4 with a 1-pixel frame), polylines (3) and gradients scaled
// to the drawn size (5; 6 with an outline), in a design size.
//
// Reading builds every primitive's vertices in memory; nothing touches GL
// until the arrays are uploaded, once each, on the render thread (a scalable
// gradient rebuilds its arrays when the target size changes). So a message
// can be read and checked anywhere, and the upload and draws stay on the
// thread that owns the context.
//
// Wire (little-endian, CQVMSG): i16 design width, i16 design height, i32
// count, then per entry an i16 type and its data; colours are three bytes
// r, g, b, rectangles four i16 x, y, width, height:
//   1: colour, u32 alpha, u32 n, n rectangles
//   2: colour 1, colour 2, u32 n, n rectangles
//   4: colour 1, colour 2, colour 3, u32 n, n rectangles
//   3: colour, u8 (unused), u32 n, n points of i16 x, i16 y
//   5: colour 1, colour 2, u16 (unused), u32 n, n rectangles
//   6: colour 1, colour 2, outline colour, u16 (unused), u32 n, n rectangles
// Any other type is an entry without data. Counts come from the controller:
// reading stops at the first value that does not read, and a primitive whose
// count does not fit the bytes left ends the drawing before anything is
// allocated for it.
//
// Threads: one encoder is used by one thread at a time (the render thread).
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

class CQVMSG;
struct RenderContext;

// One vertex array and, once uploaded, its GL buffer. Vertices are (x, y, 0)
// floats (12 bytes), or (x, y, 0) floats then r, g, b, a bytes (16 bytes).
struct CGraphicVertices {
  static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;

  explicit CGraphicVertices(int stride) : stride(stride) {}
  ~CGraphicVertices();  // the buffer goes to the deletion queue
  CGraphicVertices(const CGraphicVertices&) = delete;
  CGraphicVertices& operator=(const CGraphicVertices&) = delete;

  void Add(float x, float y);
  void Add(float x, float y, uint32_t colour, uint8_t alpha);
  int Count() const { return stride ? (int)(bytes.size() / stride) : 0; }
  // The vertex's position, and (16-byte vertices) its colour as 0xAABBGGRR.
  float X(int i) const;
  float Y(int i) const;
  uint32_t Colour(int i) const;

  int stride;
  std::vector<uint8_t> bytes;
  uint32_t buffer = kNoBuffer;  // GL array buffer holding `bytes`, once uploaded
  size_t capacity = 0;          // bytes that buffer can hold
};

// The block each primitive is planned with.
struct CGraphicParams {
  uint32_t style = 0;  // bit 16: scale gradients of types 5 and 6 to the target
  int designWidth = 0, designHeight = 0;
  int targetWidth = 0, targetHeight = 0;
};

// One draw a primitive asks of the shaders this frame.
struct CGraphicDraw {
  enum Shader { FILL, COLOR, RGBA };
  enum : int { LINES = 1, LINE_STRIP = 3, TRIANGLES = 4 };  // GL primitive modes
  Shader shader = FILL;
  uint32_t colour = 0;  // FILL: 0x00BBGGRR
  int alpha = 255;      // 0..255
  int mode = TRIANGLES;
  int count = 0;        // vertices
  float lineWidth = 0;  // 0: leave the line width as it is
  CGraphicVertices* vertices = nullptr;
};

class CGraphicPrimitive {
 public:
  virtual ~CGraphicPrimitive() {}
  // Appends this frame's draws; may rebuild the vertex arrays first.
  virtual void Plan(int alpha, const CGraphicParams& params, std::vector<CGraphicDraw>* out) = 0;
};

// Type 1: solid rectangles, 6 vertices each (two triangles).
class CFillRectPrimitive : public CGraphicPrimitive {
 public:
  bool Read(CQVMSG* msg);
  void Plan(int alpha, const CGraphicParams& params, std::vector<CGraphicDraw>* out) override;

  uint32_t m_colour = 0;
  uint32_t m_alpha = 0;
  CGraphicVertices m_vertices{12};
};

// Types 2 and 4: vertical gradients, colour 1 at the top and colour 2 at the
// bottom; type 4 first fills the rectangle in colour 3 and insets the
// gradient by 1 pixel, leaving a frame.
class CGradientPrimitive : public CGraphicPrimitive {
 public:
  explicit CGradientPrimitive(int type) : m_type(type) {}
  bool Read(CQVMSG* msg);
  void Plan(int alpha, const CGraphicParams& params, std::vector<CGraphicDraw>* out) override;

  int m_type;
  // Multiplies the drawing's alpha (alpha x factor / 255); nothing in the
  // data sets it, so the alpha passes unchanged.
  uint32_t m_alphaFactor = 255;
  CGraphicVertices m_vertices{16};
};

// Type 3: a line strip 2 pixels wide through the points.
class CPLinePrimitive : public CGraphicPrimitive {
 public:
  bool Read(CQVMSG* msg);
  void Plan(int alpha, const CGraphicParams& params, std::vector<CGraphicDraw>* out) override;

  uint32_t m_colour = 0;
  CGraphicVertices m_vertices{12};
};

// Types 5 and 6: gradients whose arrays are built for the target size (and,
// with style bit 16, scaled from the design size to it); type 6 adds a
// 1-pixel outline of each rectangle.
class CGradientPrimitiveFixDY : public CGraphicPrimitive {
 public:
  struct Rect {
    int32_t x, y, width, height;
  };
  explicit CGradientPrimitiveFixDY(int type) : m_type(type) {}
  bool Read(CQVMSG* msg);
  void Plan(int alpha, const CGraphicParams& params, std::vector<CGraphicDraw>* out) override;

  int m_type;
  std::vector<Rect> m_rects;
  int m_builtWidth = 0, m_builtHeight = 0;  // target size the arrays were built for
  uint32_t m_outlineColour = 0, m_colour1 = 0, m_colour2 = 0;
  std::unique_ptr<CGraphicVertices> m_fill, m_outline;

 private:
  void Build(const CGraphicParams& params);
};

class CGraphicEncoder {
 public:
  CGraphicEncoder() {}
  virtual ~CGraphicEncoder() {}
  CGraphicEncoder(const CGraphicEncoder&) = delete;
  CGraphicEncoder& operator=(const CGraphicEncoder&) = delete;

  // Replaces the drawing with the one in the message (see the wire above).
  void Read(CQVMSG* msg);
  // This frame's draws in list order, with the parameter block made of the
  // style, the design size and the target size.
  void Plan(int alpha, uint32_t style, int targetWidth, int targetHeight,
            std::vector<CGraphicDraw>* out);

  // Render thread: nothing with an empty drawing. The model matrix moved
  // by the context's offset; each array is uploaded the first time it is
  // drawn; the draws go to the fill, colour and RGBA shaders of the set.
  void Render(int alpha, const float* matrix, const RenderContext* context, uint32_t style,
              int targetWidth, int targetHeight);

  const std::vector<std::unique_ptr<CGraphicPrimitive>>& Primitives() const { return m_list; }
  int DesignWidth() const { return m_designWidth; }
  int DesignHeight() const { return m_designHeight; }

 private:
  std::vector<std::unique_ptr<CGraphicPrimitive>> m_list;
  int m_designWidth = 0, m_designHeight = 0;
  float m_matrix[16] = {};
  std::vector<CGraphicDraw> m_draws;  // this frame's plan, kept to reuse its memory
};
