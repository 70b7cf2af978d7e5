// Views: a bitmap that is a window onto a rectangle of its parent. Every
// operation a view passes on reads and writes the parent's pixels under the
// window, and nothing a view draws lands outside it.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dibtest.h"
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "sweepops.h"

namespace {

using dibtest::CArgs;
using dibtest::FillPattern;
using dibtest::Pixels;

// One character per stored pixel of every row: '.' for 0, 'a' for 1, 'b'
// for 2, '?' for anything else.
std::vector<std::string> Picture(const CQVDibDC& dib) {
  std::vector<std::string> rows;
  for (int y = 0; y < dib.GetRowCount(); y++) {
    std::string row;
    for (int x = 0; x < dib.GetRowLength(); x++) {
      uint32_t v = dib.GetPixel(x, y);
      row += v == 0 ? '.' : (v == 1 ? 'a' : (v == 2 ? 'b' : '?'));
    }
    rows.push_back(row);
  }
  return rows;
}

// A bitmap of w x h pixels, every one `value`.
std::unique_ptr<CQVDibDC> Solid(int w, int h, uint32_t value) {
  auto dib = std::make_unique<CQVDibDC>(w, h);
  dib->FillAllPixels(value);
  return dib;
}

TEST(DibView, ConstructionCutsTheRectangleToTheParent) {
  struct Case {
    CQVRect asked;
    CQVRect got;
    int dx, dy;
  };
  // Parent 10 x 6: row length 12, so a view may reach into the padding.
  const Case cases[] = {
      {{2, 1, 4, 3}, {2, 1, 4, 3}, 0, 0},   {{9, 4, 8, 8}, {9, 4, 3, 2}, 0, 0},
      {{-3, -2, 5, 4}, {0, 0, 2, 2}, 3, 2}, {{20, 20, 3, 3}, {12, 6, 0, 0}, -8, -14},
      {{3, 2, -4, 2}, {3, 2, 0, 2}, 0, 0},  {{0, 0, 12, 6}, {0, 0, 12, 6}, 0, 0},
      {{-9, 1, 3, 2}, {0, 1, 0, 2}, 9, 0},
  };
  CQVDibDC parent(10, 6);
  for (const Case& c : cases) {
    CQVRect r = c.asked;
    int dx = -1, dy = -1;
    CQVDibDC view(&parent, r, &dx, &dy);
    EXPECT_EQ(r, c.got) << c.asked.x << "," << c.asked.y;
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
    int ox, oy;
    view.GetOrigin(ox, oy);
    EXPECT_EQ(ox, c.got.x);
    EXPECT_EQ(oy, c.got.y);
    EXPECT_EQ(view.GetWidth(), c.got.width);
    EXPECT_EQ(view.GetRowLength(), c.got.width);
    EXPECT_EQ(view.GetRowCount(), c.got.height);
    EXPECT_TRUE(view.IsView());
    EXPECT_EQ(view.GetDeviceClip(), nullptr);
    CQVDibDC same(&parent, c.asked.x, c.asked.y, c.asked.width, c.asked.height, nullptr, nullptr);
    EXPECT_EQ(same.GetRowLength(), c.got.width);
  }
}

TEST(DibView, AddressesAreTheParentsPixels) {
  CQVDibDC parent(10, 6);
  FillPattern(parent);
  CQVDibDC view(&parent, 3, 2, 5, 3, nullptr, nullptr);
  CQVDibDC inner(&view, 1, 1, 9, 9, nullptr, nullptr);  // cut to (1, 1, 4, 2)
  EXPECT_EQ(view.GetStride(), 12);
  EXPECT_EQ(inner.GetStride(), 12);
  EXPECT_EQ(inner.GetByteStride(), 48);
  EXPECT_EQ(view.GetBits(), parent.GetPixelAddress(3, 2));
  EXPECT_EQ(inner.GetBits(), parent.GetPixelAddress(4, 3));
  for (int y = 0; y < view.GetRowCount(); y++)
    for (int x = 0; x < view.GetRowLength(); x++) {
      EXPECT_EQ(view.GetPixelAddress(x, y), parent.GetPixelAddress(x + 3, y + 2));
      EXPECT_EQ(view.GetPixel(x, y), parent.GetPixel(x + 3, y + 2));
    }
  for (int y = 0; y < inner.GetRowCount(); y++)
    for (int x = 0; x < inner.GetRowLength(); x++)
      EXPECT_EQ(inner.GetPixelAddress(x, y), parent.GetPixelAddress(x + 4, y + 3));
  // Outside the window a view reads nothing, even where the parent has pixels.
  EXPECT_EQ(view.GetPixel(5, 0), 0u);
  EXPECT_EQ(view.GetPixel(-1, 0), 0u);
  EXPECT_NE(parent.GetPixel(8, 2), 0u);
}

TEST(DibView, ColoursAndTextGoToTheParent) {
  // A parent that records the text calls it receives.
  class CRecording : public CQVDibDC {
   public:
    using CQVDibDC::CQVDibDC;
    void DrawText(const CQVString& text, const CQVRect& r, int value) override {
      calls.push_back({r, value});
    }
    std::vector<std::pair<CQVRect, int>> calls;
  };
  CRecording parent(16, 16);
  parent.SetOrigin(5, 5);  // the parent's own origin does not move its views
  CQVDibDC view(&parent, 3, 2, 8, 8, nullptr, nullptr);
  CQVDibDC inner(&view, 1, 4, 3, 3, nullptr, nullptr);
  view.SetColor(0x123456);
  view.SetBkColor(0x654321);
  EXPECT_EQ(parent.GetColor(), 0x123456u);
  EXPECT_EQ(parent.GetBkColor(), 0x654321u);
  inner.SetColor(7);
  EXPECT_EQ(parent.GetColor(), 7u);
  view.DrawText(CQVString("x"), CQVRect(1, 2, 30, 40), 9);
  inner.DrawText(CQVString("y"), CQVRect(0, 0, 5, 6), 4);
  ASSERT_EQ(parent.calls.size(), 2u);
  // In the parent's local coordinates: its pixel (4, 4) is local (-1, -1).
  EXPECT_EQ(parent.calls[0].first, CQVRect(4 - 5, 4 - 5, 30, 40));
  EXPECT_EQ(parent.calls[0].second, 9);
  EXPECT_EQ(parent.calls[1].first, CQVRect(4 - 5, 6 - 5, 5, 6));
  EXPECT_EQ(parent.calls[1].second, 4);
}

// Operation, view rectangle over an 8 x 5 parent of zeros (row length 8),
// and the parent's pixels afterwards.
struct WriteCase {
  const char* name;
  CQVRect view;
  std::function<void(CQVDibDC&)> op;
  std::vector<std::string> expected;
};

TEST(DibView, WritesLandInTheParentUnderTheWindow) {
  auto b3 = Solid(3, 3, 2), b5 = Solid(5, 5, 2);
  CGradient2D solid;
  solid.SetColors2(1, 1, 0);
  const std::vector<WriteCase> cases = {
      {"FillRectXY cut at the top-left",
       {2, 1, 4, 3},
       [](CQVDibDC& v) { v.FillRectXY(1, -1, -1, 3, 2); },
       {"........", "..aa....", "........", "........", "........"}},
      {"FillRect cut at the bottom-right",
       {2, 1, 4, 3},
       [](CQVDibDC& v) { v.FillRect(1, CQVRect(1, 1, 10, 10)); },
       {"........", "........", "...aaa..", "...aaa..", "........"}},
      {"FillRectXY on a view cut by the parent",
       {5, 3, 6, 6},
       [](CQVDibDC& v) { v.FillRectXY(1, -5, -5, 50, 50); },
       {"........", "........", "........", ".....aaa", ".....aaa"}},
      {"FillRectXY inside the view's clip rectangle",
       {2, 1, 4, 3},
       [](CQVDibDC& v) {
         v.PushClipRectXY(1, 0, 2, 2);
         v.FillRectXY(1, 0, 0, 10, 10);
       },
       {"........", "...aa...", "...aa...", "........", "........"}},
      {"FillRectList",
       {2, 1, 4, 3},
       [](CQVDibDC& v) {
         CRectList list;
         CQVRect a(0, 0, 1, 1), b(3, 2, 4, 4);
         list.AddRect(&a);
         list.AddRect(&b);
         v.FillRectList(1, &list);
       },
       {"........", "..a.....", "........", ".....a..", "........"}},
      {"FillColorMap of one colour",
       {2, 1, 4, 3},
       [&solid](CQVDibDC& v) { v.FillColorMap(&solid, 2, -1, 0, 0, 9, 2, 100); },
       {"........", "....aa..", "........", "........", "........"}},
      {"BitBlt",
       {2, 1, 4, 3},
       [&b3](CQVDibDC& v) { v.BitBlt(1, 1, b3.get(), 0, 0, 2, 2, 0); },
       {"........", "........", "...bb...", "...bb...", "........"}},
      {"BitBlt from left of the view",
       {2, 1, 4, 3},
       [&b3](CQVDibDC& v) { v.BitBlt(-1, -1, b3.get(), 0, 0, 3, 3, 0); },
       {"........", "..bb....", "..bb....", "........", "........"}},
      {"DrawDIB",
       {2, 1, 4, 3},
       [&b5](CQVDibDC& v) { v.DrawDIB(b5.get(), 2, 0); },
       {"........", "....bb..", "....bb..", "....bb..", "........"}},
      {"BlendDIB at 100 percent",
       {2, 1, 4, 3},
       [&b5](CQVDibDC& v) { v.BlendDIB(b5.get(), 0, 0, 9, 9, 1, 1, 100); },
       {"........", "........", "...bbb..", "...bbb..", "........"}},
      {"BlendDIB at 0 percent",
       {2, 1, 4, 3},
       [&b5](CQVDibDC& v) { v.BlendDIB(b5.get(), 0, 0, 9, 9, 0, 0, 0); },
       {"........", "........", "........", "........", "........"}},
      {"FillColumn over every row",
       {2, 1, 4, 3},
       [](CQVDibDC& v) { v.FillColumn(1, 3, -5, 99); },
       {"........", ".....a..", ".....a..", ".....a..", "........"}},
      {"FillColumn past the view's row length",
       {2, 1, 4, 3},
       [](CQVDibDC& v) { v.FillColumn(1, 4, 0, 2); },
       {"........", "........", "........", "........", "........"}},
      {"A view of a view",
       {2, 1, 4, 3},
       [](CQVDibDC& v) {
         CQVDibDC inner(&v, 1, 1, 9, 9, nullptr, nullptr);
         inner.FillRectXY(1, -3, -3, 20, 20);
       },
       {"........", "........", "...aaa..", "...aaa..", "........"}},
      {"DrawLine is not passed on",
       {2, 1, 4, 3},
       [](CQVDibDC& v) { v.DrawLine(1, 0, 0, 3, 0, 1); },
       {"........", "........", "........", "........", "........"}},
      {"BlendRect is not passed on",
       {2, 1, 4, 3},
       [](CQVDibDC& v) { v.BlendRect(CQVRect(0, 0, 4, 3), 1, 255); },
       {"........", "........", "........", "........", "........"}},
  };
  for (const WriteCase& c : cases) {
    CQVDibDC parent(8, 5);
    parent.FillAllPixels(0);
    CQVRect r = c.view;
    CQVDibDC view(&parent, r, nullptr, nullptr);
    c.op(view);
    EXPECT_EQ(Picture(parent), c.expected) << c.name;
  }
}

TEST(DibView, TheParentsOriginAndClipStillApply) {
  CQVDibDC parent(8, 5);
  parent.FillAllPixels(0);
  parent.SetOrigin(3, 3);
  CQVDibDC view(&parent, 2, 1, 4, 3, nullptr, nullptr);
  view.FillRectXY(1, 0, 0, 1, 1);
  EXPECT_EQ(parent.GetPixel(2, 1), 1u);
  parent.PushClipRectXY(-3, -3, 4, 8);  // pixel columns 0..3 of the parent
  view.FillRectXY(2, 0, 2, 4, 1);
  EXPECT_EQ(Picture(parent),
            (std::vector<std::string>{"........", "..a.....", "........", "..bb....", "........"}));
}

TEST(DibView, AnOriginSetLaterDoesNotMoveTheWindow) {
  CQVDibDC parent(8, 5);
  parent.FillAllPixels(0);
  CQVDibDC view(&parent, 5, 3, 3, 2, nullptr, nullptr);
  view.SetOrigin(100, -100);
  view.OffsetOrigin(7, 7);
  view.FillColumn(1, 2, 0, 9);
  view.FillRectXY(1, 0, 0, 1, 1);
  CQVRect r(0, 1, 2, 1);
  view.FillGradientRect(r, 2, 2, 1, nullptr, 0);  // (255 * 2) >> 8 = 1
  EXPECT_EQ(r, CQVRect(5, 4, 2, 1));
  EXPECT_EQ(view.GetBits(), parent.GetPixelAddress(5, 3));
  std::unique_ptr<CQVDibDC> copy(view.Clone(0));
  EXPECT_EQ(Pixels(*copy), (std::vector<uint32_t>{1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(Picture(parent),
            (std::vector<std::string>{"........", "........", "........", ".....a.a", ".....aaa"}));
}

TEST(DibView, FillGradientRectWritesThroughTheView) {
  CQVDibDC parent(8, 5);
  parent.FillAllPixels(0);
  CQVDibDC view(&parent, 2, 1, 4, 3, nullptr, nullptr);
  CQVRect r(0, 0, 4, 2);
  view.FillGradientRect(r, 0x000000, 0xFFFFFF, 1, nullptr, 0x80);
  // The caller's rectangle comes back in the parent's coordinates.
  EXPECT_EQ(r, CQVRect(2, 1, 4, 2));
  for (int x = 0; x < 8; x++) {
    const bool in = x >= 2 && x <= 5;
    EXPECT_EQ(parent.GetPixel(x, 1), in ? 0x80000000u : 0u) << x;
    EXPECT_EQ(parent.GetPixel(x, 2), in ? 0x807E7E7Eu : 0u) << x;  // t = 127
    EXPECT_EQ(parent.GetPixel(x, 3), 0u) << x;
  }
  // A rectangle reaching past the view: the ramp runs over all four asked
  // rows (t = 0, 63, 127, 191), only the view's rows and columns are written.
  parent.FillAllPixels(0);
  CQVRect big(-1, -1, 10, 4);
  view.FillGradientRect(big, 0x000000, 0xFFFFFF, 1, nullptr, 0xFF);
  EXPECT_EQ(big, CQVRect(1, 0, 10, 4));
  const uint32_t rows[5] = {0, 0xFF3E3E3Eu, 0xFF7E7E7Eu, 0xFFBEBEBEu, 0};
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(parent.GetPixel(x, y), (x >= 2 && x <= 5) ? rows[y] : 0u) << x << "," << y;
}

TEST(DibView, ReadsComeFromTheParentUnderTheWindow) {
  CQVDibDC parent(10, 7);
  FillPattern(parent);
  CQVRect r(3, 2, 5, 4);
  CQVDibDC view(&parent, r, nullptr, nullptr);
  // The same pixels as a bitmap of their own.
  CQVDibDC region(5, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++)
      *region.GetPixelAddress(x, y) = x < 5 ? parent.GetPixel(x + 3, y + 2) : 0;
  auto same = [](CQVDibDC* a, CQVDibDC* b, const char* what) {
    std::unique_ptr<CQVDibDC> x(a), y(b);
    EXPECT_EQ(x->GetWidth(), y->GetWidth()) << what;
    EXPECT_EQ(x->GetRowCount(), y->GetRowCount()) << what;
    EXPECT_EQ(Pixels(*x), Pixels(*y)) << what;
  };
  same(view.Clone(0), region.Clone(0), "Clone");
  same(view.Mirror(1, 0), region.Mirror(1, 0), "Mirror");
  same(view.Mirror(1, 1), region.Mirror(1, 1), "Mirror both");
  same(view.Resize(10, 2, 0), region.Resize(10, 2, 0), "Resize");
  same(view.ResizeSmooth(7, 6, 0), region.ResizeSmooth(7, 6, 0), "ResizeSmooth");
  same(view.ResizeSmooth(2, 1, 0), region.ResizeSmooth(2, 1, 0), "ResizeSmooth box");
  same(view.Downsample(2), region.Downsample(2), "Downsample");

  // As a copy source the view is cut to its window: what lies past it in the
  // parent is not read.
  CQVDibDC dst(8, 6);
  dst.FillAllPixels(0);
  dst.BitBlt(1, 1, &view, 2, 1, 9, 9, 0);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) {
      const bool in = x >= 1 && x < 4 && y >= 1 && y < 4;
      EXPECT_EQ(dst.GetPixel(x, y), in ? region.GetPixel(x + 1, y) : 0u) << x << "," << y;
    }
  CQVDibDC blended(5, 4);
  blended.FillAllPixels(0);
  blended.BlendDIB(&view, 0, 0, 5, 4, 0, 0, 50);
  CQVDibDC expect(5, 4);
  expect.FillAllPixels(0);
  expect.BlendDIB(&region, 0, 0, 5, 4, 0, 0, 50);
  EXPECT_EQ(Pixels(blended), Pixels(expect));
}

TEST(DibView, CopiesBetweenAViewAndItsParentOverlapSafely) {
  // Moving a window one row down inside its own parent reads every source
  // row before it is overwritten.
  CQVDibDC parent(6, 6);
  FillPattern(parent);
  CQVDibDC reference(6, 6);
  FillPattern(reference);
  CQVDibDC view(&parent, 1, 1, 4, 4, nullptr, nullptr);
  view.BitBlt(0, 1, &view, 0, 0, 4, 3, 0);
  reference.BitBlt(1, 2, &reference, 1, 1, 4, 3, 0);
  EXPECT_EQ(Pixels(parent), Pixels(reference));
}

// The operations a view passes on give, on the parent, what the same call
// gives on the parent itself with the view's area as its clip rectangle and
// the coordinates moved by the view's position.
TEST(DibView, PassedOnOperationsEqualTheParentsOwn) {
  CArgs a(4711);
  dibtest::SweepInputs in;
  CGradient2D ramp;
  ramp.SetColors2(0x102030, 0xF0E0D0, 40);
  // Positions stay small so that moving them cannot overflow; sizes and
  // source positions take any value.
  auto P = [&a] { return a.Small(-40, 60); };
  using ViewOp = std::function<void(CQVDibDC&, int dx, int dy, CQVDibDC* source)>;
  struct Op {
    const char* name;
    ViewOp op;
  };
  const std::vector<Op> ops = {
      {"FillRectXY",
       [&](CQVDibDC& d, int dx, int dy, CQVDibDC*) {
         d.FillRectXY(a.Colour(), P() + dx, P() + dy, a.Any(), a.Any());
       }},
      {"BitBlt from a view",
       [&](CQVDibDC& d, int dx, int dy, CQVDibDC* s) {
         d.BitBlt(P() + dx, P() + dy, s, a.Any(), a.Any(), a.Any(), a.Any(), 0);
       }},
      {"BitBlt",
       [&](CQVDibDC& d, int dx, int dy, CQVDibDC*) {
         d.BitBlt(P() + dx, P() + dy, &in.src, a.Any(), a.Any(), a.Any(), a.Any(), 0);
       }},
      {"FillColorMap",
       [&](CQVDibDC& d, int dx, int dy, CQVDibDC*) {
         d.FillColorMap(&ramp, a.Small(-8, 20) + dx, a.Small(-8, 20) + dy, a.Small(-5, 30),
                        a.Small(-5, 30), a.Small(-2, 30), a.Small(-2, 30), a.Small(-10, 120));
       }},
      {"BlendDIB",
       [&](CQVDibDC& d, int dx, int dy, CQVDibDC* s) {
         d.BlendDIB(a.Small(0, 1) ? s : &in.src, a.Any(), a.Any(), a.Any(), a.Any(), P() + dx,
                    P() + dy, a.Small(-10, 120));
       }},
  };
  for (int round = 0; round < 150; round++) {
    for (const Op& op : ops) {
      CQVDibDC viaView(23, 17), direct(23, 17);
      FillPattern(viaView);
      FillPattern(direct);
      const CQVRect asked(a.Small(-4, 20), a.Small(-4, 15), a.Small(0, 14), a.Small(0, 12));
      CQVRect r = asked;
      CQVDibDC view(&viaView, r, nullptr, nullptr);
      CQVRect r2 = asked;
      CQVDibDC directSource(&direct, r2, nullptr, nullptr);
      const CQVRect clip(a.Small(-3, 10), a.Small(-3, 10), a.Small(0, 12), a.Small(0, 12));
      view.PushClipRect(&clip);
      // The view's clip in the parent's pixel coordinates, cut to the view.
      CQVRect area = CQVRect(clip.x + r.x, clip.y + r.y, clip.width, clip.height).Intersection(r);
      direct.PushClipRect(&area);
      CArgs saved = a;
      op.op(view, 0, 0, &view);
      a = saved;
      op.op(direct, r.x, r.y, &directSource);
      ASSERT_EQ(Pixels(viaView, 24, 17), Pixels(direct, 24, 17)) << op.name << " round " << round;
    }
  }
}

// Every drawing operation on a view, with random and extreme arguments:
// nothing outside the view's area (cut by its clip rectangle and by the
// parent's) changes in the parent.
TEST(DibView, NothingIsDrawnOutsideTheView) {
  CArgs a(1217);
  dibtest::SweepInputs inputs;
  const auto ops = dibtest::SweepOps(inputs);
  for (int round = 0; round < 40; round++) {
    for (const auto& [name, op] : ops) {
      CQVDibDC parent(23, 17, 0, 0, 0, 0);
      FillPattern(parent);
      parent.SetOrigin(a.Small(-3, 3), a.Small(-3, 3));
      const CQVRect pclip(a.Small(-3, 15), a.Small(-3, 12), a.Small(0, 20), a.Small(0, 16));
      parent.PushClipRect(&pclip);
      const CQVRect parentArea = parent.GetClipRect();
      CQVRect r(a.Small(-4, 20), a.Small(-4, 15), a.Small(0, 14), a.Small(0, 12));
      CQVDibDC view(&parent, r, nullptr, nullptr);
      const CQVRect vclip(a.Small(-3, 10), a.Small(-3, 10), a.Small(0, 12), a.Small(0, 12));
      view.PushClipRect(&vclip);
      const CQVRect k = CQVRect(vclip.x + r.x, vclip.y + r.y, vclip.width, vclip.height)
                            .Intersection(r)
                            .Intersection(parentArea);
      const std::vector<uint32_t> before = Pixels(parent, 24, 17);
      op(view, a);
      const std::vector<uint32_t> after = Pixels(parent, 24, 17);
      for (int y = 0; y < 17; y++)
        for (int x = 0; x < 24; x++)
          if (!k.Contains(x, y))
            ASSERT_EQ(after[(size_t)y * 24 + x], before[(size_t)y * 24 + x])
                << name << " round " << round << " at " << x << "," << y;
    }
  }
}

}  // namespace
