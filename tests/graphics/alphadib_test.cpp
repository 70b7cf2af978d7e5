// Alpha bitmaps: premultiplication, copies and their flags, compositing,
// white band highlights, the edge gradient, and resampling checked against
// a Python reference of the 1/128 bilinear weights over all four bytes.
#include "graphics/alphadib.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/pyref.h"
#include "dibtest.h"

namespace {

using dibtest::FillPattern;
using dibtest::PatternPixel;
using dibtest::Pixels;

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

TEST(AlphaDib, ConstructionClearsAndPremultiplies) {
  for (int w : {5, 8}) {
    CAlphaDIB dib(w, 3);
    EXPECT_NE(dib.GetAlphaDIB(), nullptr);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < dib.GetRowLength(); x++) ASSERT_EQ(dib.GetPixel(x, y), 0u);
  }
  CAlphaDIB dib(5, 2);
  *dib.GetPixelAddress(0, 0) = Rgba(255, 128, 0, 255);
  *dib.GetPixelAddress(1, 0) = Rgba(200, 100, 50, 0);
  *dib.GetPixelAddress(2, 0) = Rgba(200, 100, 50, 128);
  *dib.GetPixelAddress(6, 1) = Rgba(200, 100, 50, 128);  // padding: not touched
  EXPECT_EQ(dib.Premultiply(), 1);
  EXPECT_EQ(dib.GetPixel(0, 0), Rgba(254, 127, 0, 255));
  EXPECT_EQ(dib.GetPixel(1, 0), 0u);
  EXPECT_EQ(dib.GetPixel(2, 0), Rgba(100, 50, 25, 128));
  EXPECT_EQ(dib.GetPixel(6, 1), Rgba(200, 100, 50, 128));
  EXPECT_EQ(dib.GetAlphaFlags(), (uint32_t)ALPHADIB_PREMULTIPLIED);
  dib.Premultiply();
  EXPECT_EQ(dib.GetPixel(0, 0), Rgba(254, 127, 0, 255));
}

TEST(AlphaDib, CopiesAndTheirFlags) {
  CAlphaDIB src(5, 3);
  FillPattern(src);
  src.Premultiply();
  std::vector<uint32_t> orig = Pixels(src);
  std::unique_ptr<CAlphaDIB> clone(src.Clone(0));
  EXPECT_EQ(Pixels(*clone), orig);
  EXPECT_EQ(clone->GetAlphaFlags(), (uint32_t)ALPHADIB_PREMULTIPLIED);
  EXPECT_EQ(clone->GetFlags(), 0u);
  for (int h = 0; h < 2; h++) {
    for (int v = 0; v < 2; v++) {
      if (!h && !v) continue;
      std::unique_ptr<CAlphaDIB> m(src.Mirror(h, v));
      EXPECT_EQ(m->GetAlphaFlags(), (uint32_t)ALPHADIB_PREMULTIPLIED);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
          ASSERT_EQ(m->GetPixel(h ? 4 - x : x, v ? 2 - y : y), src.GetPixel(x, y));
    }
  }
  std::unique_ptr<CAlphaDIB> down(src.Downsample(2));
  EXPECT_EQ(down->GetAlphaFlags(), 0u);
  EXPECT_EQ(down->GetWidth(), 2);
  uint32_t avg = 0;
  for (int c = 0; c < 4; c++) {
    uint32_t s = 0;
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) s += (src.GetPixel(x, y) >> (8 * c)) & 0xFF;
    avg |= (s / 4) << (8 * c);
  }
  EXPECT_EQ(down->GetPixel(0, 0), avg);
  std::unique_ptr<CAlphaDIB> same(src.Resize(5, 3, 0));
  EXPECT_EQ(same->GetAlphaFlags(), (uint32_t)ALPHADIB_PREMULTIPLIED);
  EXPECT_EQ(Pixels(*same), orig);
  std::unique_ptr<CAlphaDIB> zero(src.Resize(0, 3, 0));
  EXPECT_EQ(zero->GetWidth(), 1);
  EXPECT_EQ(zero->GetAlphaFlags(), 0u);
  CAlphaDIB row(4, 1);
  const uint32_t P = 1, Q = 2, R = 3, S = 4;
  uint32_t* p = row.GetPixelAddress(0, 0);
  p[0] = P, p[1] = Q, p[2] = R, p[3] = S;
  std::unique_ptr<CAlphaDIB> half(row.Resize(2, 1, 0)), twice(row.Resize(8, 1, 0));
  EXPECT_EQ(Pixels(*half), (std::vector<uint32_t>{P, R}));
  EXPECT_EQ(Pixels(*twice), (std::vector<uint32_t>{P, P, Q, Q, R, R, S, S}));
  EXPECT_NE(twice->GetAlphaDIB(), nullptr);
}

TEST(AlphaDib, ResizeSmoothMatchesPythonReference) {
  CAlphaDIB src(7, 5);
  FillPattern(src);
  src.SetAlphaFlags(ALPHADIB_PREMULTIPLIED);
  std::string script = std::string(dibtest::kPatternPy) + R"PY(
W, H = 7, 5
for nw, nh in ((10, 8), (5, 4), (7, 9), (13, 3)):
    out = []
    for y in range(nh):
        y0 = y * H // nh; y1 = y0 + 1 if y0 + 1 < H else y0; fy = y * H * 128 // nh - 128 * y0
        for x in range(nw):
            x0 = x * W // nw; x1 = x0 + 1 if x0 + 1 < W else x0; fx = x * W * 128 // nw - 128 * x0
            v = 0
            for c in range(4):
                b = lambda px, py: (pat(px, py) >> (8 * c)) & 255
                t = b(x1, y0) * fx + b(x0, y0) * (128 - fx)
                u = b(x1, y1) * fx + b(x0, y1) * (128 - fx)
                v |= ((u * fy + t * (128 - fy)) >> 14) << (8 * c)
            out.append('%x' % v)
    print(nw, nh, ' '.join(out))
)PY";
  std::istringstream in(testref::RunPython(script));
  int nw, nh, n = 0;
  while (in >> std::dec >> nw >> nh) {
    std::unique_ptr<CAlphaDIB> out(src.ResizeSmooth(nw, nh, 0));
    EXPECT_EQ(out->GetAlphaFlags(), (uint32_t)ALPHADIB_PREMULTIPLIED);
    for (int y = 0; y < nh; y++) {
      for (int x = 0; x < nw; x++) {
        uint32_t v;
        in >> std::hex >> v;
        ASSERT_EQ(out->GetPixel(x, y), v) << nw << "x" << nh << " at " << x << "," << y;
      }
    }
    n++;
  }
  EXPECT_EQ(n, 4);
  // Shrinking by 2 or more takes the area average of all four bytes.
  std::unique_ptr<CAlphaDIB> area(src.ResizeSmooth(3, 2, 0));
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_EQ(area->GetPixel(x, y), CQVDibDC::BoxAverage(&src, x, y, 3, 2));
}

TEST(AlphaDib, LargeResamplesDoNotOverflow) {
  // Positions times 128 (bilinear) and times 256 (area) pass 32 bits here; a
  // constant image must stay constant.
  const uint32_t c = Rgba(10, 20, 30, 200);
  CAlphaDIB wide(70000, 1);
  wide.FillAllPixels(c);
  std::unique_ptr<CAlphaDIB> b(wide.ResizeSmooth(60000, 1, 0));
  CAlphaDIB wider(300000, 2);
  wider.FillAllPixels(c);
  std::unique_ptr<CAlphaDIB> a(wider.ResizeSmooth(100000, 1, 0));
  for (int x : {0, 1, 29999, 59999}) EXPECT_EQ(b->GetPixel(x, 0), c) << x;
  for (int x : {0, 50000, 99999}) EXPECT_EQ(a->GetPixel(x, 0), c) << x;
}

TEST(AlphaDib, Compositing) {
  CAlphaDIB dib(4, 2);
  dib.FillAllPixels(Rgba(100, 100, 100, 100));
  dib.BlendRect(CQVRect(0, 0, 2, 1), 0x00C8C8C8, 255);
  EXPECT_EQ(dib.GetPixel(0, 0), 0x00C8C8C8u);  // the colour's top byte 0: transparent
  dib.BlendRect(CQVRect(0, 1, 4, 1), 0xFFC8C8C8, 0);
  EXPECT_EQ(dib.GetPixel(0, 1), Rgba(100, 100, 100, 100));
  dib.BlendRect(CQVRect(2, 1, 9, 9), Rgba(200, 200, 200, 200), 128);  // cut at the edge
  EXPECT_EQ(dib.GetPixel(3, 1), Rgba(150, 150, 150, 150));

  uint32_t px = Rgba(10, 20, 30, 255);
  const uint32_t colour = Rgba(200, 100, 50, 0);
  dib.BlendPixel(colour & 0xFF00FF, colour & 0xFF00, &px, 0);
  EXPECT_EQ(px, Rgba(200, 100, 50, 255));
  px = Rgba(10, 20, 30, 255);
  dib.BlendPixel(colour & 0xFF00FF, colour & 0xFF00, &px, 1500);
  EXPECT_EQ(px, Rgba(10, 20, 30, 254));
  px = 0;
  dib.BlendPixel(colour & 0xFF00FF, colour & 0xFF00, &px, 750);
  EXPECT_EQ(px, Rgba(200, 100, 50, 128));
  px = Rgba(10, 20, 30, 0);
  dib.BlendPixel(colour & 0xFF00FF, colour & 0xFF00, &px, 1500);
  EXPECT_EQ(px, 0u);
}

TEST(AlphaDib, WhiteHighlightsAndBrightening) {
  CAlphaDIB dib(10, 2);
  dib.ShadeSideEdges(0, 2, 100, 100, 0);
  EXPECT_EQ(dib.GetPixel(0, 0), 0x32FFFFFFu);
  EXPECT_EQ(dib.GetPixel(9, 1), 0x32FFFFFFu);
  for (int x = 1; x < 9; x++) EXPECT_EQ(dib.GetPixel(x, 0), 0x64FFFFFFu);
  // With the brighten flag the plain bitmap's addition applies.
  CAlphaDIB add(10, 1);
  add.FillAllPixels(Rgba(200, 10, 10, 77));
  add.SetFlags(QVDC_ALPHA_BRIGHTEN);
  add.ShadeSideEdges(0, 1, 100, 100, 0);
  EXPECT_EQ(add.GetPixel(0, 0), Rgba(250, 60, 60, 77));
  // Arc and ring writes stay inside the clip rectangle.
  CAlphaDIB arc(12, 6);
  arc.PushClipRectXY(0, 0, 12, 3);
  arc.ShadeCornerArc(0, 6, 6, 200, 200, 0, 0, 0, 0);
  arc.ShadeCornerRing(0, 0, 0, 8, 6, 100, 200);
  for (int y = 3; y < 6; y++)
    for (int x = 0; x < 12; x++) EXPECT_EQ(arc.GetPixel(x, y), 0u);
  EXPECT_EQ(arc.GetPixel(6, 2) & 0xFFFFFF, 0xFFFFFFu);

  CAlphaDIB swap(2, 1);
  *swap.GetPixelAddress(0, 0) = Rgba(1, 2, 3, 4);
  *swap.GetPixelAddress(1, 0) = Rgba(250, 2, 3, 4);
  swap.BrightenAll(0, 0, 0, nullptr);
  EXPECT_EQ(swap.GetPixel(0, 0), Rgba(3, 2, 1, 0));
  swap.BrightenAll(10, 0, 20, nullptr);  // red amount into the old blue byte
  EXPECT_EQ(swap.GetPixel(0, 0), Rgba(1 + 10, 2, 3 + 20, 0));
  EXPECT_EQ(swap.GetPixel(1, 0), Rgba(255, 2, 23, 0));
}

TEST(AlphaDib, EdgeGradient) {
  CAlphaDIB dib(12, 10);
  dib.DrawEdgeGradient(4, 0, 0x102030, 0x102030, 0, 200, 0, 0);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(dib.GetPixel(i, 5), Rgba(0x30, 0x20, 0x10, 50 * i)) << i;
    EXPECT_EQ(dib.GetPixel(6, 9 - i), Rgba(0x30, 0x20, 0x10, 50 * i)) << i;
  }
  EXPECT_EQ(dib.GetPixel(5, 5), 0u);  // inside the rings: untouched
  // Rounded top-left corner: m = n + R = 6; the outermost corner pixel is
  // beyond m (transparent), one on the radius is kept.
  CAlphaDIB round(12, 12);
  round.DrawEdgeGradient(2, 4, 0x0000FF, 0x00FF00, 2, 255, 0, 1);
  EXPECT_EQ(round.GetPixel(0, 0), 0u);
  EXPECT_EQ(round.GetPixel(5, 5), 0xFF00FF00u);          // d = 1 <= R: the fill stays
  EXPECT_EQ(round.GetPixel(11, 0), Rgba(0, 255, 0, 0));  // square corner: ring 0
  EXPECT_EQ(round.GetPixel(6, 1), Rgba(127, 128, 0, 127));
}

}  // namespace

namespace {

TEST(AlphaDib, ClearCornerAlphaMatchesPythonReference) {
  // Every pixel opaque; then the corners outside the fitted circles lose
  // their alpha (colour kept).
  std::string script = R"PY(
import math
for W, H, R in ((12, 9, 4), (9, 12, 3), (6, 6, 9), (5, 3, 1), (8, 8, 0)):
    r = min(R, W // 2, H // 2)
    clear = set()
    for i in range(r):
        for j in range(r):
            d = math.isqrt((16 * (r - j)) ** 2 + (16 * (r - i)) ** 2)
            if d <= 16 * r:
                break
            clear |= {(j, i), (W - 1 - j, i), (j, H - 1 - i), (W - 1 - j, H - 1 - i)}
    rows = [''.join('0' if (x, y) in clear else '1' for x in range(W)) for y in range(H)]
    print(W, H, R, ' '.join(rows))
)PY";
  std::istringstream in(testref::RunPython(script));
  int w, h, r, n = 0;
  while (in >> w >> h >> r) {
    CAlphaDIB dib(w, h);
    dib.FillAllPixels(0xFF102030);
    dib.ClearCornerAlpha(r);
    for (int y = 0; y < h; y++) {
      std::string row;
      in >> row;
      for (int x = 0; x < w; x++)
        ASSERT_EQ(dib.GetPixel(x, y), row[x] == '1' ? 0xFF102030u : 0x00102030u)
            << w << "x" << h << " r " << r << " at " << x << "," << y;
    }
    n++;
  }
  EXPECT_EQ(n, 5);
  // Radius 4: the rows nearest the top lose 4, 2, 1 and 1 pixels.
  CAlphaDIB dib(12, 9);
  dib.FillAllPixels(0xFF000000);
  dib.ClearCornerAlpha(4);
  const int cleared[4] = {4, 2, 1, 1};
  for (int i = 0; i < 4; i++) {
    for (int x = 0; x < 12; x++)
      EXPECT_EQ(dib.GetPixel(x, i) >> 24, (x < cleared[i] || x >= 12 - cleared[i]) ? 0u : 255u);
  }
}

TEST(AlphaDib, PrintParamsWritesTheValuesAndTheDevicePosition) {
  CAlphaDIB dib(4, 4);
  CQVDibDC placed(3, 3, 17, -4, 0, 0);
  testing::internal::CaptureStdout();
  dib.PrintParams(1, -2, 3, 40, 5, 600, &placed);
  dib.PrintParams(0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1,-2,3,40,5,600\n17,-4\n0,0,0,0,0,0\n");
}

}  // namespace
