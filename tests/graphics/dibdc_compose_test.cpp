// Operations that combine bitmaps, tone edits, stretched copies and the
// framing helpers of the drawing-context base.
#include <gtest/gtest.h>

#include <vector>

#include "dibtest.h"
#include "graphics/dibdc.h"
#include "graphics/shadepoly.h"

namespace {

using dibtest::FillPattern;
using dibtest::Pixels;

uint32_t Rgb(int r, int g, int b) {
  return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}
uint32_t Byte(uint32_t p, int k) {
  return (p >> (8 * k)) & 0xFF;
}
// Applies f to each byte pair of two words.
template <typename F>
uint32_t PerByte(uint32_t a, uint32_t b, F f, int bytes = 4) {
  uint32_t v = bytes == 3 ? (a & 0xFF000000) : 0;
  for (int k = 0; k < bytes; k++) v |= (f(Byte(a, k), Byte(b, k)) & 0xFF) << (8 * k);
  return v;
}

TEST(DibCompose, BlendDIBMixesEveryByteAndHandlesOverlap) {
  CQVDibDC src(6, 5), dst(8, 6);
  FillPattern(src);
  dst.FillAllPixels(0x10203040);
  dst.BlendDIB(&src, 1, 1, 4, 3, 3, 2, 50);  // a = 16
  for (int y = 0; y < 6; y++) {
    for (int x = 0; x < 8; x++) {
      bool in = x >= 3 && x < 7 && y >= 2 && y < 5;
      uint32_t want = in ? PerByte(0x10203040, src.GetPixel(x - 2, y - 1),
                                   [](uint32_t d, uint32_t s) { return (d * 16 + s * 16) / 32; })
                         : 0x10203040u;
      EXPECT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
    }
  }
  // Onto itself, shifted by one pixel each way: every pixel reads the original.
  CQVDibDC self(7, 7);
  FillPattern(self);
  std::vector<uint32_t> before = Pixels(self);
  self.BlendDIB(&self, 0, 0, 6, 6, 1, 1, 75);  // a = 24
  for (int y = 1; y < 7; y++)
    for (int x = 1; x < 7; x++)
      EXPECT_EQ(self.GetPixel(x, y),
                PerByte(before[y * 7 + x], before[(y - 1) * 7 + x - 1],
                        [](uint32_t d, uint32_t s) { return (d * 8 + s * 24) / 32; }));
  CQVDibDC copy(6, 5);
  copy.FillAllPixels(0);
  copy.BlendDIBAll(&src, 0, 0, 100);
  EXPECT_EQ(Pixels(copy), Pixels(src));
  copy.BlendDIBAll(&self, 0, 0, 0);
  EXPECT_EQ(Pixels(copy), Pixels(src));
}

TEST(DibCompose, CrossFadeAndWeightedAdd) {
  CQVDibDC a(4, 4), b(4, 4), out(4, 4, 0, 0, 0, QVDC_RECORD_DIRTY);
  a.FillAllPixels(0x80C86432);  // 50, 100, 200, 128
  b.FillAllPixels(0x00000000);
  out.CrossFadeDIB(&a, 0, 0, &b, 0, 0, 4, 4, 0, 0, 25);
  EXPECT_EQ(out.GetPixel(2, 2), 0x2032190Cu);  // each byte * 25 / 100
  ASSERT_NE(out.GetDirtyList(), nullptr);
  EXPECT_EQ(out.GetDirtyList()->GetBounds(), CQVRect(0, 0, 4, 4));
  out.CrossFadeDIB(&a, 0, 0, &b, 0, 0, 4, 4, 0, 0, 0);
  EXPECT_EQ(out.GetPixel(1, 1), 0u);
  out.CrossFadeDIB(&a, 0, 0, &b, 0, 0, 4, 4, 0, 0, 100);
  EXPECT_EQ(out.GetPixel(1, 1), 0x80C86432u);
  // The second source is offset and cut: only its overlap is written.
  out.FillAllPixels(7);
  out.CrossFadeDIB(&a, 0, 0, &b, 2, 0, 4, 4, 0, 0, 50);
  EXPECT_EQ(out.GetPixel(1, 0), 0x40643219u);
  EXPECT_EQ(out.GetPixel(2, 0), 7u);

  CQVDibDC sum(4, 4);
  sum.FillAllPixels(0x11F00A0A);
  sum.AddWeightedDIB(&a, 0, 0, &b, 0, 0, 2, 2, 1, 1, 50);  // half of a
  EXPECT_EQ(sum.GetPixel(1, 1), 0x11FF3C23u);              // 10 + 25, 10 + 50, 240 + 100
  EXPECT_EQ(sum.GetPixel(0, 0), 0x11F00A0Au);
  // Weighted add of a bitmap onto itself reads its original pixels.
  CQVDibDC self(5, 5);
  FillPattern(self);
  std::vector<uint32_t> before = Pixels(self);
  self.AddWeightedDIB(&self, 0, 0, &self, 1, 1, 4, 4, 1, 0, 100);
  EXPECT_EQ(self.GetPixel(2, 1),
            PerByte(
                before[1 * 5 + 2], before[1 * 5 + 1],
                [](uint32_t d, uint32_t s) { return d + s > 255 ? 255 : d + s; }, 3));
}

TEST(DibCompose, AddDIBSaturatesAndScales) {
  CQVDibDC src(3, 3), dst(3, 3);
  src.FillAllPixels(Rgb(100, 200, 10) | 0x55000000);
  dst.FillAllPixels(Rgb(100, 100, 100) | 0x22000000);
  dst.AddDIB(&src, 0, 0, 1, 1, 0, 0, 50);
  EXPECT_EQ(dst.GetPixel(0, 0), 0x22000000u | Rgb(150, 200, 105));
  dst.AddDIB(&src);
  EXPECT_EQ(dst.GetPixel(2, 2), 0x22000000u | Rgb(200, 255, 110));
  EXPECT_EQ(dst.GetPixel(0, 0), 0x22000000u | Rgb(250, 255, 115));
}

TEST(DibCompose, GradientBlends) {
  CQVDibDC dib(5, 3);
  dib.FillAllPixels(0x99000000);
  dib.BlendGradientRect(CQVRect(0, 0, 5, 3), 0xFFFFFF, 0, 255);
  const uint32_t cols[] = {0, 63, 127, 191, 255};
  for (int x = 0; x < 5; x++) EXPECT_EQ(dib.GetPixel(x, 1), 0x99000000u | cols[x] * 0x010101u);
  CQVDibDC rows(2, 4);
  rows.FillAllPixels(0);
  CEdgeList spans;
  for (int y = 0; y < 4; y++) spans.AddSpan(0, y, 2);
  rows.BlendGradientSpans(&spans, 0, 0, Rgb(255, 0, 0), 0, 200);
  const uint32_t reds[] = {0, 50, 100, 150};
  for (int y = 0; y < 4; y++) EXPECT_EQ(rows.GetPixel(1, y), reds[y]);
  // Rows from a source: level 0 at the first row, 255 at the last; pixels
  // equal to the source are left alone.
  CQVDibDC src(2, 3), dst(2, 3);
  src.FillAllPixels(0xFFFFFFFF);
  dst.FillAllPixels(0);
  *dst.GetPixelAddress(0, 1) = 0xFFFFFFFF;
  dst.BlendSourceRows(&src, 0, 0, 2, 3, 0, 0, 0, 255);
  EXPECT_EQ(dst.GetPixel(1, 0), 0u);
  EXPECT_EQ(dst.GetPixel(1, 1), 0x7F7F7F7Fu);
  EXPECT_EQ(dst.GetPixel(0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(dst.GetPixel(1, 2), 0xFFFFFFFFu);
  CQVDibDC g(1, 2);
  CQVRect r(0, 0, 1, 2);
  g.GradientByDirection(r, 0x000000, 0xFFFFFF, 0);  // swapped: white at the top
  EXPECT_EQ(g.GetPixel(0, 0), 0xFFFEFEFEu);
  g.GradientByDirection(r, 0x000000, 0xFFFFFF, 1);
  EXPECT_EQ(g.GetPixel(0, 0), 0xFF000000u);
}

TEST(DibCompose, ToneEdits) {
  CQVDibDC dib(3, 1);
  *dib.GetPixelAddress(0, 0) = 0x40000000 | Rgb(10, 20, 60);
  *dib.GetPixelAddress(1, 0) = Rgb(0, 255, 1);
  *dib.GetPixelAddress(2, 0) = Rgb(255, 255, 255);
  CQVDibDC tint(3, 1);
  tint.DrawDIB(&dib, 0, 0);
  dib.MakeGrey();
  EXPECT_EQ(dib.GetPixel(0, 0), 0x40000000u | Rgb(30, 30, 30));
  EXPECT_EQ(dib.GetPixel(1, 0), Rgb(85, 85, 85));
  dib.SubtractColor();
  EXPECT_EQ(dib.GetPixel(1, 0), Rgb(84, 84, 84));
  tint.TintGrey(Rgb(255, 0, 51));
  EXPECT_EQ(tint.GetPixel(0, 0), 0x40000000u | Rgb(30, 0, 6));
  CQVDibDC sub(1, 1);
  sub.FillAllPixels(Rgb(0, 1, 2));
  sub.SubtractColor();
  EXPECT_EQ(sub.GetPixel(0, 0), Rgb(0, 0, 1));
  CQVRect all(0, 0, 9, 9);
  sub.AddColorRectPacked(Rgb(3, 2, 255), all);
  EXPECT_EQ(sub.GetPixel(0, 0), Rgb(3, 2, 255));
  EXPECT_EQ(all, CQVRect(0, 0, 1, 1));
}

TEST(DibCompose, SpanHelpers) {
  CQVDibDC dib(8, 3);
  dib.FillAllPixels(0);
  dib.PushClipRectXY(0, 0, 2, 2);
  CEdgeList spans;
  spans.AddSpan(-3, 1, 20);
  dib.FillSpansPacked(5, 0, 1, &spans);  // the clip stack is not used here
  for (int x = 0; x < 8; x++) EXPECT_EQ(dib.GetPixel(x, 2), 5u);
  *dib.GetPixelAddress(3, 2) = 0;
  CEdgeList runs;
  dib.SpansOfOtherColor(&runs, CQVRect(0, 1, 100, 100), 0);
  ASSERT_EQ(runs.GetCount(), 2);
  EXPECT_EQ(runs.GetX(0), 0);
  EXPECT_EQ(runs.GetLength(0), 3);
  EXPECT_EQ(runs.GetX(1), 4);
  EXPECT_EQ(runs.GetLength(1), 4);
  const uint8_t mask[2 * 3] = {1, 2, 3, 250, 0, 9};
  dib.FillAllPixels(0x7F0A0A0A);
  dib.AddGreyMask(mask, 3, -1, 0, 3, 2);  // column -1 is clipped away
  EXPECT_EQ(dib.GetPixel(0, 0), 0x7F0C0C0Cu);
  EXPECT_EQ(dib.GetPixel(0, 1), 0x7F0A0A0Au);
  EXPECT_EQ(dib.GetPixel(1, 1), 0x7F131313u);
  EXPECT_EQ(dib.GetPixel(2, 0), 0x7F0A0A0Au);  // outside the clip rectangle
  struct Case {
    int start, length, lo, hi, wantStart, wantLength;
  } cases[] = {{5, 10, 0, 9, 5, 5},  {-3, 5, 0, 9, 0, 2},  {5, -3, 0, 9, 3, 3},
               {20, 4, 0, 9, 20, 0}, {2, -10, 0, 9, 0, 3}, {0, 0, 0, 9, 0, 0}};
  for (const Case& c : cases) {
    int s = c.start, n = c.length;
    EXPECT_EQ(CQVDibDC::ClampSpan(s, n, c.lo, c.hi), c.wantLength) << c.start << "," << c.length;
    if (c.wantLength > 0) EXPECT_EQ(s, c.wantStart);
  }
}

TEST(DibCompose, StretchAndResample) {
  CQVDibDC src(3, 2);
  FillPattern(src);
  CQVDibDC dst(8, 6);
  dst.FillAllPixels(0);
  dst.StretchBlt(CQVRect(1, 1, 6, 4), &src, CQVRect(0, 0, 3, 2));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) {
      bool in = x >= 1 && x < 7 && y >= 1 && y < 5;
      EXPECT_EQ(dst.GetPixel(x, y), in ? src.GetPixel((x - 1) / 2, (y - 1) / 2) : 0u);
    }
  // A source rectangle reaching past the source reads only what exists.
  dst.FillAllPixels(0);
  dst.StretchBlt(CQVRect(0, 0, 4, 4), &src, CQVRect(1, 0, 4, 4));
  EXPECT_EQ(dst.GetPixel(0, 0), src.GetPixel(1, 0));
  EXPECT_EQ(dst.GetPixel(2, 0), 0u);
  EXPECT_EQ(dst.GetPixel(1, 2), 0u);
  // Onto itself: the original pixels are read.
  CQVDibDC self(4, 4);
  FillPattern(self);
  std::vector<uint32_t> before = Pixels(self);
  self.StretchBlt(CQVRect(0, 0, 4, 4), &self, CQVRect(0, 0, 2, 2));
  EXPECT_EQ(self.GetPixel(3, 3), before[1 * 4 + 1]);
  CQVDibDC dark(2, 2);
  dark.StretchBlend(CQVRect(0, 0, 2, 2), &src, CQVRect(0, 0, 1, 1), 0, 255);
  EXPECT_EQ(dark.GetPixel(1, 1), src.GetPixel(0, 0) & 0xFF000000u);
  // Resampled rectangles are the box filter's pixels.
  CQVDibDC big(40, 30);
  FillPattern(big);
  CQVDibDC* boxed = big.BoxFilterResize(7, 5, 0);
  CQVDibDC target(10, 10);
  target.FillAllPixels(0);
  CQVDibDC::ResampleRect(&target, CQVRect(2, 3, 7, 5), &big);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) EXPECT_EQ(target.GetPixel(x + 2, y + 3), boxed->GetPixel(x, y));
  delete boxed;
}

TEST(DibCompose, RectanglePairsAndEdits) {
  CQVDibDC src(10, 10), dst(20, 20);
  CQVRect s(-5, 0, 10, 10), d(0, 0, 20, 20);
  ASSERT_TRUE(dst.ClampRectPair(s, &src, d));
  EXPECT_EQ(s, CQVRect(0, 0, 5, 10));
  EXPECT_EQ(d, CQVRect(10, 0, 10, 20));
  CQVRect s2(0, 0, 10, 10), d2(15, 0, 10, 10);
  ASSERT_TRUE(dst.ClampRectPair(s2, &src, d2));
  EXPECT_EQ(s2, CQVRect(0, 0, 5, 10));
  EXPECT_EQ(d2, CQVRect(15, 0, 5, 10));
  EXPECT_TRUE(dst.IsRectOnBitmap(19, 19, 5, 5));
  EXPECT_FALSE(dst.IsRectOnBitmap(20, 0, 5, 5));
  EXPECT_FALSE(dst.IsRectOnBitmap(CQVRect(3, 3, 0, 4)));
  int x = -2, y = 1, w = 30, h = 4, sx = 0, sy = 0;
  dst.PushClipRectXY(0, 2, 20, 20);
  ASSERT_TRUE(dst.ClipBlitRects(x, y, w, h, sx, sy, &src));
  EXPECT_EQ(CQVRect(x, y, w, h), CQVRect(0, 2, 8, 3));
  EXPECT_EQ(sx, 2);
  EXPECT_EQ(sy, 1);

  CQVDibDC dib(4, 4);
  FillPattern(dib);
  std::vector<uint32_t> before = Pixels(dib);
  dib.FlipRectVertical(CQVRect(1, 0, 2, 4));
  for (int y2 = 0; y2 < 4; y2++) {
    EXPECT_EQ(dib.GetPixel(1, y2), before[(3 - y2) * 4 + 1]);
    EXPECT_EQ(dib.GetPixel(0, y2), before[y2 * 4]);
  }
  dib.FillAllPixels(1);
  *dib.GetPixelAddress(2, 2) = 2;
  dib.ReplaceColorRect(CQVRect(0, 0, 2, 2), 1, 3);
  EXPECT_EQ(dib.GetPixel(1, 1), 3u);
  EXPECT_EQ(dib.GetPixel(3, 3), 1u);
  dib.ReplaceColor(1, 4);
  EXPECT_EQ(dib.GetPixel(3, 3), 4u);
  EXPECT_EQ(dib.GetPixel(2, 2), 2u);
  CQVDibDC padded(5, 1);
  padded.FillAllPixels(1);
  padded.ReplaceColor(1, 4);
  EXPECT_EQ(padded.GetPixel(7, 0), 4u);  // the padding columns too
}

TEST(DrawingContextExtras, FramesBevelsAndCopies) {
  const uint32_t c = Rgb(100, 100, 100);
  const uint32_t light = Rgb(120, 120, 120), dark = Rgb(50, 50, 50);
  CQVDibDC dib(4, 3);
  dib.FillAllPixels(0);
  dib.Draw3DFrame(CQVRect(0, 0, 4, 3), 1, c, 1);
  EXPECT_EQ(dib.GetPixel(0, 0), light);
  EXPECT_EQ(dib.GetPixel(0, 1), light);
  EXPECT_EQ(dib.GetPixel(3, 0), dark);
  EXPECT_EQ(dib.GetPixel(0, 2), dark);
  EXPECT_EQ(dib.GetPixel(1, 1), 0u);
  dib.FillBevelRect(7, 0, 0, 0, 0, 3, 2, 1);  // black bevel: mid-grey light edge, sunken
  EXPECT_EQ(dib.GetPixel(1, 1), 7u);
  EXPECT_EQ(dib.GetPixel(0, 0), 0u);         // sunken: dark (black) at the top
  EXPECT_EQ(dib.GetPixel(3, 2), 0x808080u);  // light at the bottom right
  CQVRect r(-2, 1, 5, 5);
  ASSERT_TRUE(CQVDC::ClipSourceRect(r, &dib));
  EXPECT_EQ(r, CQVRect(0, 1, 3, 2));
  CQVRect r2(0, 0, 4, 3);
  ASSERT_TRUE(CQVDC::ClipSourceRect(r2, 2, 1, &dib));
  EXPECT_EQ(r2, CQVRect(0, 0, 2, 2));
  CQVDibDC target(2, 2);
  target.FillAllPixels(0);
  dib.CopyTo(&target, 0, 0, 1, 1, 2, 2);
  EXPECT_EQ(target.GetPixel(0, 0), 7u);
  EXPECT_EQ(target.GetPixel(1, 1), 0x808080u);
}

}  // namespace

namespace {

std::vector<std::string> Mask(const CQVDibDC& dib, uint32_t background) {
  std::vector<std::string> rows;
  for (int y = 0; y < dib.GetRowCount(); y++) {
    std::string row;
    for (int x = 0; x < dib.GetWidth(); x++) row += dib.GetPixel(x, y) != background ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(DibRoundShapes, RoundRectSpansAndGradients) {
  CEdgeList spans;
  CQVDibDC::RoundRectSpans(spans, 10, 8, 3);
  CQVDibDC dib(10, 8);
  dib.FillAllPixels(0);
  dib.FillSpans(1, 0, 0, &spans);
  const std::vector<std::string> round = {"..######..", ".########.", "##########", "##########",
                                          "##########", "##########", ".########.", "..######.."};
  EXPECT_EQ(Mask(dib, 0), round);

  dib.FillAllPixels(0x00FFFFFF);
  dib.BlendGradientRoundRect(CQVRect(0, 0, 10, 8), 0, 0, 255, 3, 0);  // colour 0 darkens
  EXPECT_EQ(dib.GetPixel(5, 0), 0x00FFFFFFu);                         // level 0 at the top
  EXPECT_EQ(dib.GetPixel(5, 7), 0u);                                  // level 255 at the bottom
  EXPECT_EQ(dib.GetPixel(0, 0), 0x00FFFFFFu);                         // rounded top corner
  EXPECT_EQ(dib.GetPixel(0, 7), 0u);                                  // square bottom corner
  EXPECT_EQ(dib.GetPixel(4, 3), 0x00929292u);                         // 255 - 3 * 255 / 7

  dib.FillAllPixels(0x00FF0000);
  dib.GradientRoundRect(CQVRect(0, 0, 10, 8), 0x0000FF, 0x0000FF, 0, 0, 100, 3);
  EXPECT_EQ(dib.GetPixel(0, 0), 0x00FF0000u);
  EXPECT_EQ(dib.GetPixel(5, 4), 0xFF0000FEu);  // the gradient's (255 * 255) >> 8
  dib.FillAllPixels(0);
  dib.GradientRoundRect(CQVRect(0, 0, 10, 8), 0xFFFFFF, 0xFFFFFF, 0, 100, 50, 3);
  // Middle colour black: the lower half starts dark; blended at 50 percent.
  EXPECT_EQ(dib.GetPixel(5, 4) & 0xFF, 0u);
  EXPECT_EQ(dib.GetPixel(5, 0) & 0xFF, 127u);
}

TEST(DibRoundShapes, GreySpansStretchCopyAndMirror) {
  CQVDibDC src(4, 4), dst(4, 4);
  src.FillAllPixels(0x00C80000);  // blue 200
  dst.FillAllPixels(0x33640000);  // blue 100
  CEdgeList columns(1);
  columns.AddSpan(1, 0, 3);  // a vertical run: column 1, rows 0..2
  dst.BltSpansGrey(&src, 0, 0, 0, 0, &columns, 25);
  EXPECT_EQ(dst.GetPixel(1, 2), 0x337D7D7Du);  // (200 * 25 + 100 * 75) / 100 = 125
  EXPECT_EQ(dst.GetPixel(1, 3), 0x33640000u);
  EXPECT_EQ(dst.GetPixel(2, 0), 0x33640000u);

  CQVDibDC pat(2, 2);
  FillPattern(pat);
  CQVDibDC big(4, 4);
  big.StretchCopy(&pat, CQVRect(0, 0, 2, 2), CQVRect(0, 0, 4, 4));
  EXPECT_EQ(big.GetPixel(3, 2), pat.GetPixel(1, 1));

  CEdgeList spans;
  spans.AddSpan(1, 0, 2);
  spans.AddSpan(0, 2, 1);
  spans.Mirror(5, 4, 1, 1);
  EXPECT_EQ(spans.GetX(0), 4);
  EXPECT_EQ(spans.GetY(0), 1);
  EXPECT_EQ(spans.GetX(1), 2);
  EXPECT_EQ(spans.GetY(1), 3);
  EXPECT_EQ(spans.GetLength(1), 2);
}

}  // namespace

namespace {

TEST(DibCompose, DarkenAndCoverage) {
  CQVDibDC dib(3, 2);
  dib.FillAllPixels(0xFF8040FF);
  dib.DarkenRect16(CQVRect(1, 0, 5, 1), 2);
  EXPECT_EQ(dib.GetPixel(1, 0), 0xFF20103Fu);
  EXPECT_EQ(dib.GetPixel(0, 0), 0xFF8040FFu);
  EXPECT_EQ(dib.GetPixel(1, 1), 0xFF8040FFu);
  dib.ApplyCoverage16(0xFFFFFF, 255);  // no mask yet: nothing
  EXPECT_EQ(dib.GetPixel(0, 1), 0xFF8040FFu);
  ASSERT_TRUE(dib.AllocCoverageMask());
  dib.GetCoverageMask()[1 * dib.GetRowLength() + 2] = 255;
  dib.GetCoverageMask()[0] = 51;
  dib.ApplyCoverage16(0x00644020, 255);  // full coverage adds the whole colour
  EXPECT_EQ(dib.GetPixel(2, 1), 0xFFE480FFu);
  EXPECT_EQ(dib.GetPixel(0, 0), 0xFF944CFFu);  // 51 / 255 of it: 6, 12, 20
}

TEST(TextBuffer, FitTextEllipsisInPlace) {
  wchar_t buf[16] = L"abcdefgh";
  CQVDC::FitTextEllipsis(12, buf, 16, 10);  // no font server: unchanged
  EXPECT_EQ(std::wstring(buf), L"abcdefgh");
  wchar_t tiny[4] = {L'a', L'b', L'c', L'd'};  // not terminated: cut to fit
  CQVDC::FitTextEllipsis(12, tiny, 4, 10);
  EXPECT_EQ(std::wstring(tiny), L"abc");
}

}  // namespace
