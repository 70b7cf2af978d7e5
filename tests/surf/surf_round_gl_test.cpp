// Rounded rectangles, rings and rounded stencil clips of the surface core,
// drawn by the round-rectangle shader. Every pixel of the shape's box is
// compared with a reference computed from the geometry and the fragment
// formulas (roundref.h).
#include <cmath>

#include "roundref.h"
#include "surfgltest.h"

namespace {

using roundref::Dims;
using roundref::EdgeFactor;
using roundref::RingFactor;
using roundref::Shape;

class SurfRoundTest : public SurfGLTest {
 protected:
  std::vector<uint8_t> Draw(const std::string& records) {
    Build(records);
    return SurfGLTest::Draw();
  }
  // Compares every pixel of the shape's box (grown by 2) with factor(length)
  // x alpha; returns how many pixels the shape covers at full strength.
  template <class Factor>
  int ExpectShape(const std::vector<uint8_t>& px, const Shape& s, uint32_t colour, double alpha,
                  bool additive, Factor factor) {
    return roundref::ExpectShape(*runner, px, plane, s, colour, alpha, kBack, additive, factor);
  }
  roundref::Unprojection plane{kScreenWidth, kScreenHeight};
};

TEST_F(SurfRoundTest, RadiusFortyOnSixtyByThirtyDrawsFourteen) {
  // min(60, 30) / 2 = 15 is not above 40: r = 14, a one-pixel soft edge
  // (border below 2 counts as 1) from 13 to 14 about the corner centres.
  std::vector<uint8_t> px =
      Draw("(0, Record(1, 1, (2, 17, 60, 30), payload=rect_payload(1, 0xFF, 0xFF, 40)))");
  Dims dims(14, 1, 1, 1);
  int solid = ExpectShape(px, Shape{2, 17, 60, 30, 14, 0}, 0xFF, 1.0, false,
                          [&](double l) { return EdgeFactor(dims, l); });
  EXPECT_GT(solid, 60 * 30 / 2);
  // The corner pixel lies outside the quarter circle, the edge's middle inside.
  EXPECT_EQ(runner->Pixel(px, 2, 17), 0xFF000000 | kBack);
  EXPECT_EQ(runner->Pixel(px, 4, 32), 0xFF0000FFu);
}

// Rings: kind 41 with the ring style, and kind 58 with its own record.
struct RingCase {
  const char* name;
  const char* record;  // at (12, 12), 40 x 40, colour red
  int radius, outset;  // of the geometry
  Dims dims;
  bool additive;
};

TEST_F(SurfRoundTest, RingsMatchTheirFormula) {
  // Radius 10 fits 40 x 40 (half 20): r = 10, border 4.
  const RingCase cases[] = {
      // Geometry r + b with outset b, record {r, 1, b, 1}: a band fading in
      // over the border's width from the rectangle's edge inward, with a
      // 1.25-pixel inner edge at r - b.
      {"style 0x80000",
       "Record(1, 41, (12, 12, 40, 40), style=0x80000, payload=rect_payload(41, 0xFF, 0xFF, 10, "
       "border=4))",
       14, 4, Dims(10, 1, 4, 1), false},
      {"style 0x80000, additive",
       "Record(1, 41, (12, 12, 40, 40), style=0xC0000, payload=rect_payload(41, 0xFF, 0xFF, 10, "
       "border=4))",
       14, 4, Dims(10, 1, 4, 1), true},
      // Kind 58: geometry r + b without outset, record {r + b, offset, b, b}.
      {"kind 58, offset code 2",
       "Record(1, 58, (12, 12, 40, 40), payload=rect_payload(58, 0xFF, 0xFF, 10, border=4, "
       "ring=2))",
       14, 0, Dims(14, 2, 4, 4), false},
      {"kind 58, offset 3",
       "Record(1, 58, (12, 12, 40, 40), payload=rect_payload(58, 0xFF, 0xFF, 10, border=4, "
       "ring=3))",
       14, 0, Dims(14, 3, 4, 4), false},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    std::vector<uint8_t> px = Draw(std::string("(0, ") + c.record + ")");
    ExpectShape(px, Shape{12, 12, 40, 40, c.radius, c.outset}, 0xFF, 1.0, c.additive,
                [&](double l) { return RingFactor(c.dims, l); });
    // The middle stays empty.
    EXPECT_EQ(runner->Pixel(px, 32, 32), 0xFF000000 | kBack);
  }
}

TEST_F(SurfRoundTest, AlphaStopsAndSurfaceAlphaScaleTheShape) {
  // Kind 69 with both stops at 128, drawn at surface alpha 200.
  std::vector<uint8_t> px = Draw(
      "(0, Record(1, 69, (8, 8, 48, 40), alpha=200, payload=rect_payload(69, 0xFF00, 0xFF00, 12, "
      "border=3, alpha0=128, alpha1=128)))");
  Dims dims(12, 1, 3, 1);
  ExpectShape(px, Shape{8, 8, 48, 40, 12, 0}, 0xFF00, 128.0 / 255.0 * (200.0 / 255.0), false,
              [&](double l) { return EdgeFactor(dims, l); });
}

TEST_F(SurfRoundTest, AlphaStopsOutsideTheByteDrawHeldToIt) {
  // Kind 69's stops are u32 on the wire; each is held to 0..255 (signed).
  Dims dims(12, 1, 3, 1);
  for (uint32_t v : surftest::kByteWords) {
    SCOPED_TRACE(v);
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    const std::string a = std::to_string(v);
    std::vector<uint8_t> px = Draw(
        "(0, Record(1, 69, (8, 8, 48, 40), payload=rect_payload(69, 0xFF00, 0xFF00, 12, "
        "border=3, alpha0=" +
        a + ", alpha1=" + a + ")))");
    ExpectShape(px, Shape{8, 8, 48, 40, 12, 0}, 0xFF00, surftest::HeldByte(v) / 255.0, false,
                [&](double l) { return EdgeFactor(dims, l); });
  }
}

TEST_F(SurfRoundTest, TinyRadiusFallsBackToTheSquare) {
  // Radius 3 on 4 x 4 gives r = 1: square corners.
  std::vector<uint8_t> px =
      Draw("(0, Record(1, 1, (30, 30, 4, 4), payload=rect_payload(1, 0xFF, 0xFF, 3)))");
  for (int y = 29; y <= 34; ++y)
    for (int x = 29; x <= 34; ++x) {
      bool inside = x >= 30 && x < 34 && y >= 30 && y < 34;
      EXPECT_EQ(runner->Pixel(px, x, y), inside ? 0xFF0000FFu : 0xFF000000 | kBack)
          << "at (" << x << ", " << y << ")";
    }
}

// A container that clips its children to a rounded stencil shape, as
// scroll containers and edit texts ask for one.
struct RoundClipper : CSurf {
  RoundClipper(CSurf* parent, uint32_t id, const CQVRect& r, int32_t radius)
      : CSurf(parent, id, r, r, 0), radius(radius) {
    parent->AddChild(this);
  }
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override {
    clipped = PushStencilClip(matrix, ctx, 2, radius);
  }
  void DrawChildren(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override {
    CSurf::DrawChildren(alpha, clip, matrix, ctx);
    if (clipped) PopStencilClip(ctx);
  }
  int32_t radius;
  int clipped = 0;
};

TEST_F(SurfRoundTest, RoundedStencilClip) {
  // The clip shape: 40 x 40 with radius 14 and an outset of 1, fragments
  // farther than 14 from the corner centres discarded.
  RoundClipper* c = new RoundClipper(runner->Root(), 1, CQVRect(12, 12, 40, 40), 14);
  std::vector<uint8_t> px =
      Draw("(1, Record(2, 1, (-12, -12, 64, 64), payload=rect_payload(1, 0xFF)))");
  EXPECT_EQ(c->clipped, 1);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  Shape s{12, 12, 40, 40, 14, 1};
  int wrong = 0, inside = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      double length = 0, lx, ly;
      plane.At(x, y, &lx, &ly);
      bool in = s.Vector(lx - 12, ly - 12, &length) && length <= 14.0;
      if (in && std::fabs(length - 14.0) < 0.01) continue;  // on the curve
      inside += in;
      uint32_t want = in ? 0xFF0000FFu : 0xFF000000 | kBack;
      wrong += runner->Pixel(px, x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(inside, 40 * 40 - 4 * 14 * 14 / 4);
  // Flag 2: the clip keeps to the container's rows.
  EXPECT_EQ(runner->Pixel(px, 32, 6), 0xFF000000 | kBack);
}

}  // namespace
