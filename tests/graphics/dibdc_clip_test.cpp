// Every drawing operation that takes local coordinates, driven with random
// and extreme arguments: no sanitizer report, and no pixel outside the clip
// rectangle changes.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <random>
#include <vector>

#include "dibtest.h"
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/shadepoly.h"

namespace {

using dibtest::FillPattern;
using dibtest::Pixels;

class CArgs {
 public:
  explicit CArgs(uint32_t seed) : m_rng(seed) {}
  // Mostly values around a small bitmap, sometimes the ends of the range.
  int Any() {
    static const int extremes[] = {
        INT32_MIN, INT32_MIN / 2, -100000, 100000, INT32_MAX / 2, INT32_MAX, 0, 1, -1};
    if (m_rng() % 6 == 0) return extremes[m_rng() % 9];
    return (int)(m_rng() % 80) - 30;
  }
  int Small(int lo, int hi) { return lo + (int)(m_rng() % (uint32_t)(hi - lo + 1)); }
  uint32_t Colour() { return (uint32_t)m_rng(); }

 private:
  std::mt19937 m_rng;
};

TEST(DibClipSweep, NoWriteOutsideTheClipRectangle) {
  CArgs a(20261217);
  CQVDibDC src(9, 7);
  FillPattern(src);
  CGradient2D gradient;
  gradient.SetColors2(0x102030, 0xF0E0D0, 40);
  const uint8_t mask[64 * 64] = {7};
  using Op = std::function<void(CQVDibDC&, CArgs&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"FillRectXY",
       [](CQVDibDC& d, CArgs& g) { d.FillRectXY(1, g.Any(), g.Any(), g.Any(), g.Any()); }},
      {"DrawLine",
       [](CQVDibDC& d, CArgs& g) {
         int x = g.Any(), y = g.Any();
         d.DrawLine(2, x, y, g.Small(0, 1) ? x : g.Any(), g.Small(0, 1) ? y : g.Any(),
                    g.Small(-2, 5));
       }},
      {"FillRoundRect",
       [](CQVDibDC& d, CArgs& g) {
         d.FillRoundRect(3, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Small(0, 1));
       }},
      {"FillRoundRectCorners",
       [](CQVDibDC& d, CArgs& g) {
         d.FillRoundRectCorners(4, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Small(0, 1),
                                g.Small(-1, 15));
       }},
      {"FillRoundRectAA",
       [](CQVDibDC& d, CArgs& g) {
         d.FillRoundRectAA(5, g.Any(), g.Any(), g.Any(), g.Any(), g.Any());
       }},
      {"FrameRoundRect",
       [](CQVDibDC& d, CArgs& g) {
         d.FrameRoundRect(6, g.Any(), g.Any(), g.Any(), g.Any(), g.Any());
       }},
      {"FillOutsideCorners",
       [](CQVDibDC& d, CArgs& g) {
         static const int styles[] = {0, 1, 2, 0x20, 3};
         d.FillOutsideCorners(7, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(),
                              styles[g.Small(0, 4)]);
       }},
      {"BlendRect",
       [](CQVDibDC& d, CArgs& g) {
         d.BlendRect(CQVRect(g.Any(), g.Any(), g.Any(), g.Any()), g.Colour(), g.Small(-5, 300));
       }},
      {"AlphaRampRect",
       [](CQVDibDC& d, CArgs& g) {
         d.AlphaRampRect(CQVRect(g.Any(), g.Any(), g.Any(), g.Any()), 8, g.Any(), g.Small(0, 4));
       }},
      {"Spans",
       [](CQVDibDC& d, CArgs& g) {
         CEdgeList s;
         for (int i = 0; i < 4; i++) s.AddSpan(g.Any(), g.Any(), g.Any());
         d.FillSpans(9, g.Any(), g.Any(), &s);
         d.BlendSpans(g.Any(), g.Any(), g.Colour(), g.Small(-10, 150), &s);
         d.BlendGradientSpans(&s, g.Any(), g.Any(), g.Colour(), g.Any(), g.Any());
       }},
      {"AddColorRect16",
       [](CQVDibDC& d, CArgs& g) {
         d.AddColorRect16(g.Any(), g.Any(), g.Any(), CQVRect(g.Any(), g.Any(), g.Any(), g.Any()),
                          g.Any());
       }},
      {"BitBlt",
       [&src](CQVDibDC& d, CArgs& g) {
         d.BitBlt(g.Any(), g.Any(), g.Small(0, 1) ? &src : &d, g.Any(), g.Any(), g.Any(), g.Any(),
                  0);
       }},
      {"BltSpans",
       [&src](CQVDibDC& d, CArgs& g) {
         CEdgeList s(g.Small(0, 1));
         for (int i = 0; i < 4; i++) s.AddSpan(g.Any(), g.Any(), g.Any());
         d.BltSpans(&src, g.Any(), g.Any(), g.Any(), g.Any(), &s);
         d.BltSpansGrey(&src, g.Any(), g.Any(), g.Any(), g.Any(), &s, g.Any());
       }},
      {"FillColorMap",
       [&gradient](CQVDibDC& d, CArgs& g) {
         d.FillColorMap(&gradient, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(),
                        g.Small(-10, 120));
       }},
      {"DrawAALineWidth",
       [](CQVDibDC& d, CArgs& g) {
         d.DrawAALineWidth(g.Colour(), g.Any(), g.Any(), g.Any(), g.Any(), 0);
       }},
      {"Blends",
       [&src](CQVDibDC& d, CArgs& g) {
         CQVDibDC* s = g.Small(0, 1) ? &src : &d;
         d.BlendDIB(s, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Small(-10, 120));
         d.CrossFadeDIB(s, g.Any(), g.Any(), &src, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(),
                        g.Any(), g.Small(-10, 120));
         d.AddDIB(s, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any());
         d.AddWeightedDIB(&src, g.Any(), g.Any(), s, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(),
                          g.Any(), g.Any());
         d.BlendSourceRows(s, g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(),
                           g.Any());
       }},
      {"Stretch",
       [&src](CQVDibDC& d, CArgs& g) {
         CQVDibDC* s = g.Small(0, 1) ? &src : &d;
         CQVRect to(g.Any(), g.Any(), g.Small(-2, 30), g.Small(-2, 30));
         CQVRect from(g.Any(), g.Any(), g.Small(-2, 30), g.Small(-2, 30));
         d.StretchBlt(to, s, from);
         d.StretchBlend(to, s, from, g.Colour(), g.Any());
         CQVDibDC::ResampleRect(&d, CQVRect(g.Any(), g.Any(), g.Small(-2, 30), g.Small(-2, 30)), s);
       }},
      {"Gradients",
       [](CQVDibDC& d, CArgs& g) {
         CQVRect r(g.Any(), g.Any(), g.Any(), g.Any());
         d.BlendGradientRect(r, g.Colour(), g.Any(), g.Any());
         d.BlendGradientRoundRect(r, g.Colour(), g.Any(), g.Any(), g.Any(), g.Any());
         d.GradientRoundRect(r, g.Colour(), g.Colour(), g.Colour(), g.Small(-5, 100),
                             g.Small(-5, 120), g.Any());
       }},
      {"Edits",
       [&mask](CQVDibDC& d, CArgs& g) {
         CQVRect r(g.Any(), g.Any(), g.Any(), g.Any());
         d.ReplaceColorRect(r, d.GetPixel(3, 3), 0x12345678);
         d.FlipRectVertical(r);
         d.DarkenRect16(r, g.Small(-1, 9));
         d.AddGreyMask(mask, 64, g.Small(-40, 40), g.Small(-40, 40), g.Small(-5, 64),
                       g.Small(-5, 64));
         d.MakeGrey();
         d.TintGrey(g.Colour());
         d.SubtractColor();
       }},
      {"Frames",
       [](CQVDibDC& d, CArgs& g) {
         d.FrameRectXY(1, g.Any(), g.Any(), g.Any(), g.Any());
         d.Draw3DFrame(CQVRect(g.Any(), g.Any(), g.Any(), g.Any()), g.Any(), g.Colour(),
                       g.Small(0, 1));
         d.FillBevelRect(g.Colour(), g.Colour(), g.Small(0, 1), g.Any(), g.Any(), g.Any(), g.Any(),
                         g.Any());
       }},
      {"BandShading",
       [](CQVDibDC& d, CArgs& g) {
         d.ShadeCornerArc(g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Small(0, 1),
                          g.Small(0, 1), g.Small(0, 1));
         d.ShadeCornerRing(g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any());
         d.ShadeSideEdges(g.Any(), g.Any(), g.Any(), g.Any(), g.Any());
         d.ShadePill(g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Any(), g.Small(0, 15));
       }},
  };
  for (int round = 0; round < 60; round++) {
    for (const auto& [name, op] : ops) {
      CQVDibDC dib(23, 17, 0, 0, 0, 0);
      FillPattern(dib);
      const int ox = a.Small(-4, 4), oy = a.Small(-4, 4);
      dib.SetOrigin(ox, oy);
      const CQVRect clip(a.Small(-3, 15), a.Small(-3, 12), a.Small(0, 14), a.Small(0, 12));
      dib.PushClipRect(&clip);
      CQVRect k = dib.GetClipRect();
      std::vector<uint32_t> before = Pixels(dib, dib.GetRowLength(), dib.GetRowCount());
      op(dib, a);
      std::vector<uint32_t> after = Pixels(dib, dib.GetRowLength(), dib.GetRowCount());
      for (int y = 0; y < dib.GetRowCount(); y++)
        for (int x = 0; x < dib.GetRowLength(); x++)
          if (!k.Contains(x, y)) {
            size_t i = (size_t)y * dib.GetRowLength() + x;
            ASSERT_EQ(after[i], before[i]) << name << " round " << round << " at " << x << "," << y;
          }
    }
  }
}

// The operations that clip to the bitmap only (or make new bitmaps), with
// random and extreme arguments: every read and write stays inside the buffers
// (the sanitizers watch) and every call returns promptly.
TEST(DibClipSweep, BoundsOnlyOperationsStayInTheBuffer) {
  CArgs a(77);
  for (int round = 0; round < 200; round++) {
    CQVDibDC dib(a.Small(0, 9), a.Small(0, 7), 0, 0, 0, a.Small(0, 1) ? QVDC_GUARD_BORDER : 0);
    FillPattern(dib);
    dib.SetOrigin(a.Small(-3, 3), a.Small(-3, 3));
    CEdgeList spans;
    for (int i = 0; i < 3; i++) spans.AddSpan(a.Any(), a.Any(), a.Any());
    dib.ShadeSpans(a.Any(), a.Any(), a.Any(), a.Small(0, 1) ? &spans : nullptr);
    CQVRect r(a.Any(), a.Any(), a.Any(), a.Any());
    dib.AddColorRect(a.Any(), a.Any(), a.Any(), r);
    CQVRect g(a.Any(), a.Any(), a.Any(), a.Any());
    dib.FillGradientRect(g, a.Colour(), a.Colour(), 1, nullptr, a.Any());
    dib.HLine(1, a.Any(), a.Any(), a.Any());
    dib.FillColumn(2, a.Any(), a.Any(), a.Any());
    dib.FillSpansPacked(3, a.Any(), a.Any(), &spans);
    CEdgeList runs;
    dib.SpansOfOtherColor(&runs, CQVRect(a.Any(), a.Any(), a.Any(), a.Any()), 3);
    if (dib.AllocCoverageMask()) dib.DrawAALine(a.Any(), a.Any(), a.Any(), a.Any(), 0);
    dib.ApplyCoverage16(a.Colour(), a.Any());
    CQVDibDC* out[5] = {dib.Resize(a.Small(-2, 30), a.Small(-2, 30), 0),
                        dib.ResizeSmooth(a.Small(-2, 30), a.Small(-2, 30), 0),
                        dib.Downsample(a.Small(-2, 12)), dib.Mirror(a.Small(0, 1), a.Small(0, 1)),
                        dib.Clone(a.Small(0, 1) ? 0xFFFFFFFF : 0)};
    for (CQVDibDC* o : out) {
      EXPECT_GE(o->GetRowCount(), 1);
      delete o;
    }
    for (int k = 0; k < 4; k++) {
      uint32_t v = CQVDibDC::BoxAverage(&dib, a.Any(), a.Any(), a.Small(-1, 40), a.Small(-1, 40));
      (void)v;
    }
  }
}

}  // namespace
