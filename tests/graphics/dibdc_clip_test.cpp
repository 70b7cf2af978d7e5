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
#include "sweepops.h"

namespace {

using dibtest::CArgs;
using dibtest::FillPattern;
using dibtest::Pixels;

TEST(DibClipSweep, NoWriteOutsideTheClipRectangle) {
  CArgs a(20261217);
  dibtest::SweepInputs inputs;
  const auto ops = dibtest::SweepOps(inputs);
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
