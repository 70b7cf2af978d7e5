// The graphic encoder's reading and planning, without GL: messages are byte
// strings written out here, and the expected vertices are computed here from
// the rectangles and points the bytes carry.
#include "gl/graphicencoder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/rendercontext.h"
#include "gl/shadertest.h"

namespace {

// A message frame built byte by byte, little-endian.
class Bytes {
 public:
  Bytes& I16(int v) { return Put((uint32_t)v, 2); }
  Bytes& U16(uint32_t v) { return Put(v, 2); }
  Bytes& I32(int32_t v) { return Put((uint32_t)v, 4); }
  Bytes& U32(uint32_t v) { return Put(v, 4); }
  Bytes& U8(uint32_t v) { return Put(v, 1); }
  Bytes& RGB(uint8_t r, uint8_t g, uint8_t b) { return U8(r).U8(g).U8(b); }
  Bytes& Rect(int x, int y, int w, int h) { return I16(x).I16(y).I16(w).I16(h); }
  // The frame: handle 0, an id, the payload length, the payload.
  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> f(8, 0);
    f[2] = 0x10, f[3] = 0x27;
    uint32_t n = (uint32_t)m_payload.size();
    memcpy(f.data() + 4, &n, 4);
    f.insert(f.end(), m_payload.begin(), m_payload.end());
    return f;
  }

 private:
  Bytes& Put(uint32_t v, int n) {
    for (int i = 0; i < n; i++) m_payload.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> m_payload;
};

void ReadInto(CGraphicEncoder& enc, const Bytes& b) {
  std::vector<uint8_t> frame = b.Frame();
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  enc.Read(&msg);
}

struct P {
  float x, y;
};

// The six corners of a rectangle's two triangles, in the drawing order.
std::vector<P> Tri(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}};
}

void ExpectPositions(const CGraphicVertices& v, const std::vector<P>& want) {
  ASSERT_EQ(v.Count(), (int)want.size());
  for (int i = 0; i < v.Count(); i++) {
    EXPECT_EQ(v.X(i), want[i].x) << "vertex " << i;
    EXPECT_EQ(v.Y(i), want[i].y) << "vertex " << i;
  }
}

// Colours of a gradient rectangle's six vertices (0xAABBGGRR): top, top,
// bottom, bottom, top, bottom.
std::vector<uint32_t> Shade(uint32_t top, uint32_t bottom) {
  return {top, top, bottom, bottom, top, bottom};
}

void ExpectColours(const CGraphicVertices& v, int from, const std::vector<uint32_t>& want) {
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_EQ(v.Colour(from + (int)i), want[i]) << "vertex " << from + i;
}

template <typename T>
T* As(const CGraphicEncoder& enc, size_t i) {
  EXPECT_LT(i, enc.Primitives().size());
  return i < enc.Primitives().size() ? dynamic_cast<T*>(enc.Primitives()[i].get()) : nullptr;
}

TEST(GraphicEncoderRead, EveryTypeGivesTheVerticesOfItsData) {
  Bytes b;
  b.I16(100).I16(50).I32(8);
  b.I16(1).RGB(10, 20, 30).U32(128).U32(2).Rect(1, 2, 3, 4).Rect(-5, 6, 7, 8);
  b.I16(2).RGB(255, 0, 0).RGB(0, 0, 255).U32(1).Rect(10, 10, 20, 5);
  b.I16(7);  // no data: the next type follows at once
  b.I16(3).RGB(1, 2, 3).U8(99).U32(3).I16(0).I16(0).I16(10).I16(-4).I16(20).I16(30);
  b.I16(4).RGB(1, 1, 1).RGB(2, 2, 2).RGB(9, 9, 9).U32(1).Rect(0, 0, 10, 10);
  b.I16(0);
  b.I16(5).RGB(4, 5, 6).RGB(7, 8, 9).U16(0xBEEF).U32(1).Rect(3, 4, 5, 6);
  b.I16(6).RGB(4, 5, 6).RGB(7, 8, 9).RGB(40, 50, 60).U16(0).U32(1).Rect(1, 1, 2, 2);
  CGraphicEncoder enc;
  ReadInto(enc, b);
  EXPECT_EQ(enc.DesignWidth(), 100);
  EXPECT_EQ(enc.DesignHeight(), 50);
  ASSERT_EQ(enc.Primitives().size(), 6u);

  auto* fill = As<CFillRectPrimitive>(enc, 0);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->m_colour, 0x1E140Au);
  EXPECT_EQ(fill->m_alpha, 128u);
  std::vector<P> want = Tri(1, 2, 4, 6), second = Tri(-5, 6, 2, 14);
  want.insert(want.end(), second.begin(), second.end());
  ExpectPositions(fill->m_vertices, want);

  auto* grad = As<CGradientPrimitive>(enc, 1);
  ASSERT_NE(grad, nullptr);
  ExpectPositions(grad->m_vertices, Tri(10, 10, 30, 15));
  ExpectColours(grad->m_vertices, 0, Shade(0xFF0000FF, 0xFFFF0000));

  auto* line = As<CPLinePrimitive>(enc, 2);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->m_colour, 0x030201u);
  ExpectPositions(line->m_vertices, {{0, 0}, {10, -4}, {20, 30}});

  auto* framed = As<CGradientPrimitive>(enc, 3);
  ASSERT_NE(framed, nullptr);
  want = Tri(0, 0, 10, 10);
  second = Tri(1, 1, 9, 9);
  want.insert(want.end(), second.begin(), second.end());
  ExpectPositions(framed->m_vertices, want);
  ExpectColours(framed->m_vertices, 0, Shade(0xFF090909, 0xFF090909));
  ExpectColours(framed->m_vertices, 6, Shade(0xFF010101, 0xFF020202));

  auto* fix5 = As<CGradientPrimitiveFixDY>(enc, 4);
  ASSERT_NE(fix5, nullptr);
  ASSERT_EQ(fix5->m_rects.size(), 1u);
  EXPECT_EQ(fix5->m_rects[0].x, 3);
  EXPECT_EQ(fix5->m_rects[0].height, 6);
  auto* fix6 = As<CGradientPrimitiveFixDY>(enc, 5);
  ASSERT_NE(fix6, nullptr);
  EXPECT_EQ(fix6->m_outlineColour, 0x3C3228u);

  // The draws of a frame, in list order.
  std::vector<CGraphicDraw> draws;
  enc.Plan(200, 0, 100, 50, &draws);
  struct Want {
    CGraphicDraw::Shader shader;
    uint32_t colour;
    int alpha, mode, count;
    float lineWidth;
  };
  const Want table[] = {
      {CGraphicDraw::FILL, 0x1E140A, 200 * 128 / 255, CGraphicDraw::TRIANGLES, 12, 0},
      {CGraphicDraw::COLOR, 0, 200, CGraphicDraw::TRIANGLES, 6, 0},
      {CGraphicDraw::FILL, 0x030201, 200, CGraphicDraw::LINE_STRIP, 3, 2.0f},
      {CGraphicDraw::COLOR, 0, 200, CGraphicDraw::TRIANGLES, 12, 0},
      {CGraphicDraw::RGBA, 0, 200, CGraphicDraw::TRIANGLES, 6, 0},
      {CGraphicDraw::RGBA, 0, 200, CGraphicDraw::TRIANGLES, 6, 0},
      {CGraphicDraw::FILL, 0x3C3228, 200, CGraphicDraw::LINES, 8, 1.0f},
  };
  ASSERT_EQ(draws.size(), std::size(table));
  for (size_t i = 0; i < draws.size(); i++) {
    SCOPED_TRACE("draw " + std::to_string(i));
    EXPECT_EQ(draws[i].shader, table[i].shader);
    if (table[i].shader == CGraphicDraw::FILL) EXPECT_EQ(draws[i].colour, table[i].colour);
    EXPECT_EQ(draws[i].alpha, table[i].alpha);
    EXPECT_EQ(draws[i].mode, table[i].mode);
    EXPECT_EQ(draws[i].count, table[i].count);
    EXPECT_EQ(draws[i].lineWidth, table[i].lineWidth);
    ASSERT_NE(draws[i].vertices, nullptr);
    EXPECT_EQ(draws[i].vertices->Count(), table[i].count);
    EXPECT_EQ(draws[i].vertices->stride, draws[i].shader == CGraphicDraw::FILL ? 12 : 16);
  }
  // The outline: the four edges of (1, 1)-(3, 3) as line pairs.
  ExpectPositions(*draws[6].vertices,
                  {{1, 1}, {3, 1}, {3, 1}, {3, 3}, {3, 3}, {1, 3}, {1, 3}, {1, 1}});
  ExpectColours(*draws[5].vertices, 0, Shade(0xFF060504, 0xFF090807));
}

// Counts come from the controller: each case must end at once, keep what
// read whole before the fault, and allocate nothing for a count the bytes
// cannot hold.
TEST(GraphicEncoderRead, HostileAndEmptyMessages) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t primitives;
  };
  auto good = [] { return Bytes().I16(10).I16(10); };
  std::vector<Case> cases;
  cases.push_back({"count 0", good().I32(0).I16(1).RGB(1, 1, 1).U32(255).U32(0), 0});
  cases.push_back({"negative count", good().I32(-3).I16(3), 0});
  cases.push_back({"no count", good(), 0});
  cases.push_back({"empty payload", Bytes(), 0});
  cases.push_back({"count 2^31-1, two entries",
                   good()
                       .I32(0x7FFFFFFF)
                       .I16(3)
                       .RGB(0, 0, 0)
                       .U8(0)
                       .U32(1)
                       .I16(1)
                       .I16(2)
                       .I16(2)
                       .RGB(0, 0, 0)
                       .RGB(0, 0, 0)
                       .U32(0),
                   2});
  cases.push_back({"types 7 forever", good().I32(0x7FFFFFFF).I16(7).I16(7).I16(-1).I16(99), 0});
  cases.push_back({"rectangle count 2^31",
                   good()
                       .I32(2)
                       .I16(1)
                       .RGB(1, 2, 3)
                       .U32(9)
                       .U32(1)
                       .Rect(0, 0, 1, 1)
                       .I16(1)
                       .RGB(1, 2, 3)
                       .U32(9)
                       .U32(0x80000000)
                       .Rect(0, 0, 1, 1),
                   1});
  cases.push_back({"point count past the bytes",
                   good().I32(1).I16(3).RGB(1, 2, 3).U8(0).U32(3).I16(0).I16(0).I16(1).I16(1), 0});
  cases.push_back(
      {"rectangle cut short",
       good().I32(1).I16(5).RGB(1, 2, 3).RGB(1, 2, 3).U16(0).U32(1).I16(1).I16(2).I16(3), 0});
  cases.push_back({"colour cut short", good().I32(1).I16(6).RGB(1, 2, 3).RGB(1, 2, 3).U8(7), 0});
  cases.push_back({"count 0xFFFFFFFF of type 4",
                   good().I32(1).I16(4).RGB(1, 2, 3).RGB(1, 2, 3).RGB(1, 2, 3).U32(0xFFFFFFFF), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphicEncoder enc;
    ReadInto(enc, c.bytes);
    EXPECT_EQ(enc.Primitives().size(), c.primitives);
    std::vector<CGraphicDraw> draws;
    enc.Plan(255, 0x10000, 10, 10, &draws);
    if (c.primitives == 0) EXPECT_TRUE(draws.empty());
  }
  // A new message replaces the old drawing.
  CGraphicEncoder enc;
  ReadInto(enc, cases[4].bytes);
  ASSERT_EQ(enc.Primitives().size(), 2u);
  ReadInto(enc, cases[0].bytes);
  EXPECT_TRUE(enc.Primitives().empty());
}

Bytes ScalableMessage(int type, int designW, int designH, std::vector<std::vector<int>> rects) {
  Bytes b;
  b.I16(designW).I16(designH).I32(1).I16(type).RGB(1, 2, 3).RGB(4, 5, 6);
  if (type == 6) b.RGB(7, 8, 9);
  b.U16(0).U32((uint32_t)rects.size());
  for (auto& r : rects) b.Rect(r[0], r[1], r[2], r[3]);
  return b;
}

TEST(GraphicEncoderRead, ScalableGradientsFollowTheTargetSize) {
  // Design 100 x 100 drawn at 50 x 200 with style bit 16: x and width halve,
  // y and height double (integer division); a 1-pixel width that scales to
  // 0 stays 1, a width of 0 stays 0.
  CGraphicEncoder enc;
  ReadInto(enc, ScalableMessage(6, 100, 100, {{10, 20, 1, 30}, {33, 7, 0, 3}, {99, 99, 3, 1}}));
  std::vector<CGraphicDraw> draws;
  enc.Plan(255, 0x10000, 50, 200, &draws);
  ASSERT_EQ(draws.size(), 2u);
  std::vector<P> want = Tri(5, 40, 6, 100), b = Tri(16, 14, 16, 20), c = Tri(49, 198, 50, 200);
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), c.begin(), c.end());
  ExpectPositions(*draws[0].vertices, want);
  CGraphicVertices* built = draws[0].vertices;

  // The same target again: the arrays stay.
  enc.Plan(255, 0x10000, 50, 200, &draws);
  EXPECT_EQ(draws[0].vertices, built);
  // Another target rebuilds them; without bit 16 the rectangles stand as sent.
  enc.Plan(255, 0, 51, 200, &draws);
  want = Tri(10, 20, 11, 50);
  b = Tri(33, 7, 33, 10);
  c = Tri(99, 99, 102, 100);
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), c.begin(), c.end());
  ExpectPositions(*draws[0].vertices, want);
  // Nothing is drawn at a target width or height of 0.
  enc.Plan(255, 0x10000, 0, 200, &draws);
  EXPECT_TRUE(draws.empty());
  enc.Plan(255, 0x10000, 50, 0, &draws);
  EXPECT_TRUE(draws.empty());

  // A design size of 0 leaves the rectangles unscaled even with bit 16.
  CGraphicEncoder zero;
  ReadInto(zero, ScalableMessage(5, 0, 100, {{10, 20, 1, 30}}));
  zero.Plan(255, 0x10000, 50, 200, &draws);
  ASSERT_EQ(draws.size(), 1u);
  ExpectPositions(*draws[0].vertices, Tri(10, 20, 11, 50));
  // No rectangles: nothing to draw at any size.
  CGraphicEncoder none;
  ReadInto(none, ScalableMessage(5, 10, 10, {}));
  ASSERT_EQ(none.Primitives().size(), 1u);
  none.Plan(255, 0x10000, 50, 200, &draws);
  EXPECT_TRUE(draws.empty());
}

// --- Drawing, on headless GL ----------------------------------------------------

using namespace shadertest;

class GraphicEncoderDraw : public ShaderTest {
 protected:
  // Reads the drawing, renders it at alpha 255 over the background and
  // compares the whole screen with expect(x, y) (the background where it
  // returns 0).
  void RenderAndCompare(const Bytes& b, uint32_t style, int targetW, int targetH,
                        const std::function<uint32_t(int, int)>& expect, int tolerance,
                        const RenderContext* context = nullptr) {
    CGraphicEncoder enc;
    ReadInto(enc, b);
    s_gl->Clear(kBackground);
    enc.Render(255, m_pixels, context, style, targetW, targetH);
    ExpectScreen(
        [&](int x, int y) {
          const uint32_t c = expect(x, y);
          return c ? c : kBackground;
        },
        tolerance);
    // The same frame again uploads nothing.
    const Uploads second;
    enc.Render(255, m_pixels, context, style, targetW, targetH);
    EXPECT_EQ(second.Buffers(), 0u);
  }
  static bool In(int x, int y, int x0, int y0, int x1, int y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
  // Colour c1 at y0 to c2 at y1, at the centre of row y, opaque.
  static uint32_t Ramp(uint32_t c1, uint32_t c2, double y0, double y1, int y) {
    const double t = (y + 0.5 - y0) / (y1 - y0);
    const RGBA a = ToRGBA(c1 | 0xFF000000u), b = ToRGBA(c2 | 0xFF000000u);
    return FromRGBA({a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1});
  }
};

TEST_F(GraphicEncoderDraw, FillRectanglesBlendTheirAlphaTimesTheDrawingsAndMoveByTheOffset) {
  Bytes b;
  b.I16(64)
      .I16(64)
      .I32(1)
      .I16(1)
      .RGB(200, 100, 50)
      .U32(128)
      .U32(2)
      .Rect(2, 3, 10, 6)
      .Rect(30, 40, 5, 20);
  RenderContext context;
  context.offsetX = 4;
  context.offsetY = -1;
  const uint32_t want = FromRGBA(Blend({200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0},
                                       ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
  RenderAndCompare(
      b, 0, 64, 64,
      [&](int x, int y) { return In(x, y, 6, 2, 16, 8) || In(x, y, 34, 39, 39, 59) ? want : 0u; },
      glharness::kShaderBlend, &context);
}

TEST_F(GraphicEncoderDraw, GradientsAndFramedGradientsShadeFromTopToBottom) {
  const uint32_t c1 = 0x00102030, c2 = 0x00F0C080, c3 = 0x000000FF;
  Bytes b;
  b.I16(64).I16(64).I32(2);
  b.I16(2).RGB(0x30, 0x20, 0x10).RGB(0x80, 0xC0, 0xF0).U32(1).Rect(0, 0, 8, 16);
  b.I16(4).RGB(0x30, 0x20, 0x10).RGB(0x80, 0xC0, 0xF0).RGB(0xFF, 0, 0).U32(1).Rect(20, 0, 10, 10);
  RenderAndCompare(
      b, 0, 64, 64,
      [&](int x, int y) -> uint32_t {
        if (In(x, y, 0, 0, 8, 16)) return Ramp(c1, c2, 0, 16, y);
        if (In(x, y, 21, 1, 29, 9)) return Ramp(c1, c2, 1, 9, y);
        if (In(x, y, 20, 0, 30, 10)) return c3 | 0xFF000000u;  // the frame
        return 0;
      },
      glharness::kShaderBlend);
}

TEST_F(GraphicEncoderDraw, PolylinesAreTwoPixelsWide) {
  Bytes b;
  b.I16(64).I16(64).I32(1).I16(3).RGB(0, 255, 0).U8(0).U32(3);
  b.I16(4).I16(20).I16(40).I16(20).I16(40).I16(50);
  CGraphicEncoder enc;
  ReadInto(enc, b);
  s_gl->Clear(kBackground);
  enc.Render(255, m_pixels, nullptr, 0, 64, 64);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 2.0f);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  auto at = [&](int x, int y) { return glharness::CHeadlessGL::PixelAt(px, W, x, y); };
  for (int x = 6; x < 38; x++) {
    EXPECT_EQ(at(x, 19), 0xFF00FF00u) << x;  // rows 19 and 20 around y = 20
    EXPECT_EQ(at(x, 20), 0xFF00FF00u) << x;
    EXPECT_EQ(at(x, 17), kBackground) << x;
    EXPECT_EQ(at(x, 22), kBackground) << x;
  }
  for (int y = 22; y < 48; y++) {
    EXPECT_EQ(at(39, y), 0xFF00FF00u) << y;
    EXPECT_EQ(at(40, y), 0xFF00FF00u) << y;
    EXPECT_EQ(at(37, y), kBackground) << y;
  }
}

TEST_F(GraphicEncoderDraw, ScalableGradientsDrawAtTheTargetSizeWithTheirOutline) {
  const uint32_t c1 = 0x000000FF, c2 = 0x00FF0000, outline = 0x00FFFFFF;
  Bytes b;
  b.I16(100).I16(100).I32(1).I16(6).RGB(0xFF, 0, 0).RGB(0, 0, 0xFF).RGB(0xFF, 0xFF, 0xFF);
  b.U16(0).U32(1).Rect(10, 60, 40, 20);
  // Scaled to 50 x 50: (5, 30, 20, 10); the outline runs along its edges.
  CGraphicEncoder enc;
  ReadInto(enc, b);
  s_gl->Clear(kBackground);
  enc.Render(255, m_pixels, nullptr, 0x10000, 50, 50);
  auto edge = [](int x, int y) {
    return In(x, y, 4, 29, 26, 41) && !In(x, y, 6, 31, 24, 39);  // the outline's rows and columns
  };
  ExpectScreen(
      [&](int x, int y) { return In(x, y, 5, 30, 25, 40) ? Ramp(c1, c2, 30, 40, y) : kBackground; },
      glharness::kShaderBlend, edge);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  for (int x = 7; x < 23; x++)
    EXPECT_EQ(glharness::CHeadlessGL::PixelAt(px, W, x, 30), outline | 0xFF000000u) << x;
  const Uploads second;
  enc.Render(255, m_pixels, nullptr, 0x10000, 50, 50);
  EXPECT_EQ(second.Buffers(), 0u) << "an unchanged target size rebuilds nothing";
  // A target of width 0 draws nothing.
  s_gl->Clear(kBackground);
  enc.Render(255, m_pixels, nullptr, 0x10000, 0, 50);
  ExpectPixels(0, 0, nullptr, 0);
}

TEST_F(GraphicEncoderDraw, AnEmptyDrawingDrawsNothing) {
  Bytes b;
  b.I16(64).I16(64).I32(0);
  RenderAndCompare(
      b, 0, 64, 64, [](int, int) { return 0u; }, 0);
}

}  // namespace
