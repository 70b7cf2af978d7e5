// Every drawing operation of a bitmap that takes local coordinates, as a
// table of calls with arguments drawn from CArgs: the clip and view sweeps
// run the same table.
#pragma once

#include <stdint.h>

#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "dibtest.h"
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/shadepoly.h"

namespace dibtest {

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

using SweepOp = std::function<void(CQVDibDC&, CArgs&)>;

// What the operations read; it must outlive the table.
struct SweepInputs {
  SweepInputs() : src(9, 7) {
    FillPattern(src);
    gradient.SetColors2(0x102030, 0xF0E0D0, 40);
  }
  CQVDibDC src;
  CGradient2D gradient;
  uint8_t mask[64 * 64] = {7};
};

inline std::vector<std::pair<const char*, SweepOp>> SweepOps(SweepInputs& in) {
  CQVDibDC& src = in.src;
  CGradient2D& gradient = in.gradient;
  const uint8_t(&mask)[64 * 64] = in.mask;
  return {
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
}

}  // namespace dibtest
