// Alpha ramps, span operations, colour addition, gradient and column fills,
// and the band shading of pill-shaped faces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dibtest.h"
#include "graphics/dibdc.h"
#include "graphics/shadepoly.h"

namespace {

uint32_t Rgb(int r, int g, int b) {
  return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

TEST(DibAlphaRamp, DirectionsAndClippedSpread) {
  struct Case {
    int direction, amount;
    uint32_t want[4];
  } cases[] = {
      {0, 255, {0, 63, 127, 191}},
      {1, 255, {255, 192, 128, 64}},
      {2, 100, {0, 25, 50, 75}},
      {3, 100, {100, 75, 50, 25}},
      // Negative amounts truncate toward zero: -63, not -64.
      {0, -255, {0, (uint32_t)(-63 & 0xFF), (uint32_t)(-127 & 0xFF), (uint32_t)(-191 & 0xFF)}},
  };
  for (const Case& c : cases) {
    CQVDibDC dib(4, 4);
    dib.FillAllPixels(0x11111111);
    dib.AlphaRampRect(CQVRect(0, 0, 4, 4), 0xEE123456, c.amount, c.direction);
    for (int i = 0; i < 4; i++) {
      uint32_t p = c.direction < 2 ? dib.GetPixel(1, i) : dib.GetPixel(i, 1);
      EXPECT_EQ(p >> 24, c.want[i]) << "direction " << c.direction << " step " << i;
      EXPECT_EQ(p & 0xFFFFFF, 0x123456u);
    }
  }
  CQVDibDC dib(4, 8);
  dib.FillAllPixels(0);
  dib.PushClipRectXY(0, 4, 4, 4);
  dib.AlphaRampRect(CQVRect(0, 0, 4, 8), 0, 255, 0);
  EXPECT_EQ(dib.GetPixel(0, 3), 0u);
  EXPECT_EQ(dib.GetPixel(0, 5) >> 24, 63u);  // the ramp covers the visible half
  dib.AlphaRampRect(CQVRect(0, 0, 4, 8), 0x00FFFFFF, 255, 4);
  EXPECT_EQ(dib.GetPixel(0, 5) >> 24, 63u);
}

TEST(DibSpans, FillBlendAndShade) {
  CQVDibDC dib(12, 4);
  dib.FillAllPixels(0x80646464);  // 100 each, alpha 0x80
  dib.PushClipRectXY(4, 0, 6, 4);
  CEdgeList spans;
  spans.AddSpan(1, 0, 8);  // starts 3 left of the clip rectangle
  dib.FillSpans(0x01020304, 0, 0, &spans);
  for (int x = 0; x < 12; x++)
    EXPECT_EQ(dib.GetPixel(x, 0), (x >= 4 && x < 9) ? 0x01020304u : 0x80646464u) << x;
  CEdgeList row1;
  row1.AddSpan(0, 1, 12);
  dib.BlendSpans(0, 0, Rgb(200, 0, 50), 100, &row1);
  EXPECT_EQ(dib.GetPixel(5, 1), 0x80000000u | Rgb(200, 0, 50));
  dib.BlendSpans(0, 1, Rgb(200, 0, 50), 50, &row1);  // a = 16: the mean
  EXPECT_EQ(dib.GetPixel(5, 2), 0x80000000u | Rgb(150, 50, 75));
  dib.BlendSpans(0, 2, Rgb(200, 0, 50), 0, &row1);
  EXPECT_EQ(dib.GetPixel(5, 3), 0x80646464u);
  EXPECT_EQ(dib.GetPixel(2, 1), 0x80646464u);  // outside the clip

  CQVDibDC shade(6, 3);
  shade.FillAllPixels(0x7F05FA80);  // red 128, green 250, blue 5
  CEdgeList s;
  s.AddSpan(-2, 1, 4);
  s.AddSpan(4, 9, 3);  // row outside the bitmap: cut
  shade.ShadeSpans(10, 10, -20, &s);
  EXPECT_EQ(shade.GetPixel(1, 1), 0x7F00FF8Au);
  EXPECT_EQ(shade.GetPixel(2, 1), 0x7F05FA80u);
  CQVDibDC all(6, 3);
  all.FillAllPixels(0x7F05FA80);
  all.ShadeSpans(10, 10, -20, nullptr);
  EXPECT_EQ(all.GetPixel(5, 2), 0x7F00FF8Au);
}

TEST(DibAddColor, RectanglesAndRoundedRows) {
  CQVDibDC dib(4, 3);
  dib.FillAllPixels(0x33000AFA);  // red 250, green 10
  CQVRect r(-2, 1, 10, 10);
  dib.AddColorRect(10, -20, 0, r);
  EXPECT_EQ(r, CQVRect(0, 1, 4, 2));
  EXPECT_EQ(dib.GetPixel(3, 2), 0x330000FFu);
  EXPECT_EQ(dib.GetPixel(3, 0), 0x33000AFAu);

  CQVDibDC round(10, 8);
  round.FillAllPixels(0);
  round.AddColorRect16(1, 0, 0, CQVRect(0, 0, 10, 8), 3);
  const char* want[] = {"..######..", ".########.", "##########", "##########",
                        "##########", "##########", "##########", ".########."};
  for (int y = 0; y < 8; y++) {
    std::string row;
    for (int x = 0; x < 10; x++) row += round.GetPixel(x, y) == 1 ? '#' : '.';
    EXPECT_EQ(row, want[y]) << y;
  }
}

TEST(DibFill, GradientColumnAndWholeBuffer) {
  CQVDibDC dib(3, 2);
  CQVRect r(0, 0, 3, 2);
  dib.FillGradientRect(r, 0x000000, 0xFFFFFF, 1, nullptr, 255);
  EXPECT_EQ(dib.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(dib.GetPixel(2, 1), 0xFF7E7E7Eu);  // t = 127: (127 * 255) >> 8
  dib.FillGradientRect(r, 0xFFFFFF, 0x000000, 1, nullptr, 9);
  EXPECT_EQ(dib.GetPixel(1, 0), 0x09FEFEFEu);
  // Reaching past the bitmap: only the visible rows are written, on the
  // ramp of the whole rectangle.
  CQVRect tall(-1, -2, 10, 4);
  dib.FillGradientRect(tall, 0x000000, 0xFFFFFF, 1, nullptr, 255);
  EXPECT_EQ(dib.GetPixel(0, 0), 0xFF7E7E7Eu);  // row 2 of 4: t = 127

  CQVDibDC col(2, 5);
  col.FillAllPixels(0);
  col.FillColumn(7, 1, -5, 99);
  col.FillColumn(8, 9, 0, 4);
  col.FillColumn(8, -1, 0, 4);
  for (int y = 0; y < 5; y++) {
    EXPECT_EQ(col.GetPixel(1, y), 7u);
    EXPECT_EQ(col.GetPixel(0, y), 0u);
  }
  col.FillAllPixels(5);
  EXPECT_EQ(col.GetPixel(3, 4), 5u);  // padding columns too
  col.PrintParam(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(col.GetPixel(0, 0), 5u);
}

// Adds from a grey base of 0 so that each pixel shows the level it got.
CQVDibDC* Band(int w, int h) {
  CQVDibDC* d = new CQVDibDC(w, h);
  d->FillAllPixels(0xAA000000);
  return d;
}
int Level(CQVDibDC* d, int x, int y) {
  return (int)(d->GetPixel(x, y) & 0xFF);
}

TEST(DibBandShading, SideEdgesAndRing) {
  CQVDibDC* d = Band(10, 3);
  *d->GetPixelAddress(4, 1) = 0xAA0000C8;  // red 200 saturates
  d->ShadeSideEdges(0, 2, 100, 100, 0);
  for (int y = 0; y < 2; y++) {
    EXPECT_EQ(Level(d, 0, y), 50);
    EXPECT_EQ(Level(d, 9, y), 50);
    for (int x = 1; x < 9; x++)
      if (!(x == 4 && y == 1)) EXPECT_EQ(Level(d, x, y), 100) << x;
  }
  EXPECT_EQ(Level(d, 4, 1), 255);
  EXPECT_EQ(d->GetPixel(5, 0) >> 24, 0xAAu);  // alpha kept
  EXPECT_EQ(Level(d, 5, 2), 0);
  delete d;

  // One row (the last): level end * 75 / 100 = 150; the outline pixel gets
  // the partial weight ((16 - 8) * 150) >> 4 = 75.
  d = Band(10, 2);
  d->ShadeCornerRing(0, 5, 1, 2, 1, 0, 200);
  EXPECT_EQ(Level(d, 0, 5 - 5), 0);
  d->ShadeCornerRing(0, 0, 1, 0, 1, 0, 200);
  int want[10] = {0, 75, 150, 150, 150, 150, 150, 150, 75, 0};
  for (int x = 0; x < 10; x++) EXPECT_EQ(Level(d, x, 0), want[x]) << x;
  delete d;
}

TEST(DibBandShading, CornerArcLevelsRunDownTheEnd) {
  for (int bottom = 0; bottom <= 1; bottom++) {
    CQVDibDC* d = Band(10, 4);
    d->ShadeCornerArc(0, 4, 4, 0, 100, 2, bottom, 0, 0);
    for (int y = 0; y < 4; y++) EXPECT_EQ(Level(d, 5, y), 25 * y) << "bottom " << bottom;
    delete d;
  }
  // Smooth sides: each row is symmetric and brightest in its interior.
  CQVDibDC* d = Band(21, 8);
  d->ShadeCornerArc(0, 6, 6, 40, 200, 1, 0, 1, 1);
  for (int y = 0; y < 6; y++) {
    for (int x = 0; x < 21; x++) EXPECT_EQ(Level(d, x, y), Level(d, 20 - x, y)) << x << "," << y;
    EXPECT_GE(Level(d, 10, y), Level(d, 1, y));
  }
  EXPECT_EQ(Level(d, 10, 7), 0);
  delete d;
}

TEST(DibBandShading, PillAndClipping) {
  CQVDibDC* d = Band(12, 10);
  d->ShadePill(0, 10, 3, 3, 0, 0, 0, 0);
  d->ShadeCornerArc(0, 0, 3, 50, 50, 0, 0, 0, 0);
  d->ShadeSideEdges(0, 0, 50, 50, 0);
  d->ShadeCornerRing(0, 0, 0, 3, 0, 50, 50);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) EXPECT_EQ(Level(d, x, y), 0);
  d->ShadePill(0, 10, 3, 3, 20, 120, 0, 0xF);
  EXPECT_GT(Level(d, 6, 5), 0);
  EXPECT_GT(Level(d, 6, 9), Level(d, 6, 0));
  delete d;
  // Bands that reach past the bitmap and the clip rectangle write only inside.
  d = Band(12, 10);
  d->PushClipRectXY(2, 2, 8, 6);
  d->ShadePill(-5, 30, 8, 8, 100, 100, -3, 0xF);
  d->ShadeSideEdges(-4, 40, 80, 80, -6);
  d->ShadeCornerRing(-3, -2, -4, 9, 20, 90, 90);
  d->ShadeCornerArc(6, 20, 9, 90, 90, 30, 1, 0, 1);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++)
      if (!(x >= 2 && x < 10 && y >= 2 && y < 8)) EXPECT_EQ(Level(d, x, y), 0) << x << "," << y;
  // Extreme radii and row counts finish at once and stay defined.
  d->ShadeCornerArc(0, INT32_MAX, INT32_MAX, 10, 10, 0, 1, 1, 1);
  d->ShadeCornerRing(0, INT32_MIN, 0, INT32_MAX, INT32_MAX, 10, 10);
  d->ShadeSideEdges(INT32_MIN, INT32_MAX, 10, 10, 1);
  d->ShadePill(-5, INT32_MAX, INT32_MAX, INT32_MAX, 1, 255, 0, 0xF);
  delete d;
}

}  // namespace
