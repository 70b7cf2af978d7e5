#include "graphics/colormap.h"

#include <gtest/gtest.h>
#include <math.h>

#include "graphics/dibdc.h"

namespace {

uint32_t Rgb(int r, int g, int b) {
  return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

TEST(ISqrt, RoundsDownAcrossTheRange) {
  const int64_t values[] = {0,
                            1,
                            2,
                            3,
                            4,
                            8,
                            9,
                            15,
                            16,
                            17,
                            8191,
                            8192,
                            65535,
                            65536,
                            (int64_t)46340 * 46340,
                            (int64_t)46340 * 46340 - 1,
                            0x7FFFFFFF,
                            0xFFFFFFFFLL,
                            (int64_t)1 << 40,
                            ((int64_t)1 << 40) - 1};
  for (int64_t v : values) {
    uint64_t r = ISqrt(v);
    EXPECT_LE(r * r, (uint64_t)v) << v;
    EXPECT_GT((r + 1) * (r + 1), (uint64_t)v) << v;
  }
  EXPECT_EQ(ISqrt(-5), 0u);
  EXPECT_EQ(ISqrt(8192), 90u);  // the corner distance of a radius-4 anti-aliased corner
}

// Weights at positions 0, 25, 50, 75, 100 of 100 for each curve kind.
TEST(ColorRamp, WeightTables) {
  struct Case {
    int kind;
    bool shaped;
    int t[5];
  } cases[] = {
      {0, false, {0, 63, 127, 191, 255}}, {1, false, {0, 168, 219, 244, 255}},
      {2, false, {0, 11, 36, 87, 255}},   {3, false, {0, 124, 168, 198, 219}},
      {3, true, {0, 151, 203, 235, 255}}, {4, true, {0, 20, 52, 104, 255}},
      {0, true, {0, 63, 127, 191, 255}},
  };
  for (const Case& c : cases) {
    CColorRamp ramp(0, 0xFFFFFF);
    ramp.SetKind(c.kind);
    for (int i = 0; i < 5; i++) {
      int t = c.shaped ? ramp.ShapedWeightAt(25 * i, 100) : ramp.WeightAt(25 * i, 100);
      EXPECT_EQ(t, c.t[i]) << "kind " << c.kind << " shaped " << c.shaped << " p " << 25 * i;
    }
  }
}

TEST(ColorRamp, ChannelsAndTopByte) {
  CColorRamp ramp(0, 0xFFFFFF);
  EXPECT_EQ(ramp.ColorAt(100, 100), 0xFFFEFEFEu);  // (255 * 255) >> 8 = 254
  EXPECT_EQ(ramp.ColorAt(0, 100), 0xFF000000u);
  EXPECT_EQ(ramp.ShapedColorAt(100, 100), 0x00FEFEFEu);
  CColorRamp rg(Rgb(200, 0, 10), Rgb(0, 100, 30));
  // t = 127: red (127 * 0 + 128 * 200) >> 8 = 100, green 49, blue 19.
  EXPECT_EQ(rg.ShapedColorAt(50, 100), Rgb(100, 49, 19));
  // Huge positions and counts stay defined and keep channels in their bytes.
  for (int kind = 0; kind <= 4; kind++) {
    CColorRamp big(0, 0xFFFFFF);
    big.SetKind(kind);
    EXPECT_EQ(big.ShapedColorAt(INT32_MAX, INT32_MAX) & 0xFF000000u, 0u);
    EXPECT_EQ(big.ColorAt(INT32_MIN, INT32_MAX) >> 24, 0xFFu);
  }
  // A ramp of no positions stays at the first colour instead of dividing by 0.
  EXPECT_EQ(rg.ShapedColorAt(5, 0), Rgb(199, 0, 9));
}

TEST(ColorMap, ThreePositionsFromOneColour) {
  C3PosColorMap map(30, Rgb(50, 100, 200));
  EXPECT_EQ(map.GetMiddle(), 20);
  EXPECT_EQ(map.GetColor3(), Rgb(110, 160, 255));
  EXPECT_EQ(map.GetColor(0), Rgb(50, 100, 200));
  EXPECT_EQ(map.GetColor(-7), Rgb(50, 100, 200));
  // From the middle on towards colour 3 (reached at the count): 5 of 10.
  EXPECT_EQ(map.GetColor(25), Rgb(80, 130, 227));
  EXPECT_EQ(map.GetColor(1000), map.GetColor(29));
  C3PosColorMap three(10, 5, Rgb(0, 0, 0), Rgb(100, 200, 50), Rgb(0, 0, 0));
  EXPECT_EQ(three.GetColor(2), Rgb(40, 80, 20));
}

TEST(ColorMap, NonLinearRunsFromSplitToEnds) {
  CNonLinearColorMap map(100, 40, 0, 0xFFFFFF);
  EXPECT_EQ(map.WeightAt(40), 256);
  EXPECT_EQ(map.WeightAt(100), 0);
  EXPECT_EQ(map.WeightAt(0), 0);
  int prev = 256;
  for (int i = 41; i <= 100; i++) {
    EXPECT_LE(map.WeightAt(i), prev);
    prev = map.WeightAt(i);
  }
  EXPECT_EQ(map.GetColor(40), 0xFFFFFFu);
  // Sides too short for an arc do not divide by zero.
  CNonLinearColorMap tiny(2, 1, 0, 0xFFFFFF);
  EXPECT_EQ(tiny.WeightAt(1), 256);
  EXPECT_EQ(tiny.WeightAt(0), 0);
}

TEST(DitherPattern, FieldsAlternateAroundTheValue) {
  struct Case {
    int v, r, g, b;
  } cases[] = {{100, 13, 24, 13}, {0, 0, 0, 0}, {255, 31, 63, 31}};
  for (const Case& c : cases) {
    CDitherPattern d;
    d.SetColor(c.v, c.v, c.v);
    uint32_t p = d.GetPattern();
    EXPECT_EQ((int)(p >> 11), c.r) << c.v;
    EXPECT_EQ((int)((p >> 5) & 63), c.g) << c.v;
    EXPECT_EQ((int)(p & 31), c.b) << c.v;
    EXPECT_EQ(d.GetLength(), 1);
  }
  CDitherPattern d;
  d.SetColor(1, 2, 3);
  EXPECT_FALSE(d.GetRepeat());
  d.SetColor(1, 2, 3);
  EXPECT_TRUE(d.GetRepeat());
  d.SetColor(1, 2, 3);
  EXPECT_FALSE(d.GetRepeat());
}

TEST(DitherPattern, AddToRowSaturatesAndKeepsAlpha) {
  CDitherPattern d;
  d.SetColor(40, 40, 40);
  uint32_t px[2] = {0x80FA0AE6u, 0x01020304u};  // bytes 230, 10, 250, 128
  d.AddToRow(px, 1, 0);
  EXPECT_EQ(px[0], 0x80FF32FFu);  // 255, 50, 255, 128
  EXPECT_EQ(px[1], 0x01020304u);
  CDitherPattern fresh;  // no colour yet: nothing is added
  fresh.AddToRow(px + 1, 1, 0);
  EXPECT_EQ(px[1], 0x01020304u);
  uint32_t run[3] = {0, 0, 0};
  d.FillRun(run, 3, 5);
  EXPECT_EQ(run[2], d.GetPattern());
}

TEST(Gradient2D, SolidKindsAndLinearLookup) {
  CGradient2D g;
  EXPECT_TRUE(g.IsSolid());
  g.SetColors2(Rgb(0, 0, 0), Rgb(255, 255, 255), 10);
  EXPECT_FALSE(g.IsSolid());
  EXPECT_EQ(g.GetSize(), 10);
  EXPECT_EQ(g.ColorAt(0), 0u);
  EXPECT_EQ(g.ColorAt(5), Rgb(127, 127, 127));  // t = 128: (255 * 128) >> 8
  EXPECT_EQ(g.ColorAt(99), Rgb(255, 255, 255));
  g.SetColors3(Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(1, 2, 3), 300);
  EXPECT_FALSE(g.IsSolid());
  EXPECT_EQ(g.GetKind(), 3);
  g.SetColors2(Rgb(9, 9, 9), Rgb(9, 9, 9), 4);
  EXPECT_TRUE(g.IsSolid());
  g.SetColors2(Rgb(9, 9, 9), Rgb(1, 9, 9), 0);
  EXPECT_EQ(g.GetSize(), 0);
  EXPECT_EQ(g.ColorAt(3), Rgb(9, 9, 9));
}

TEST(Gradient2D, BuildGivesEachPositionAPattern) {
  CGradient2D g;
  g.SetColors2(Rgb(0, 0, 0), Rgb(255, 255, 255), 64);
  for (int i = 0; i < 64; i++) {
    CColorRamp ramp(0, 0xFFFFFF);
    uint32_t c = ramp.ShapedColorAt(i, 64);
    CDitherPattern d;
    d.SetColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    EXPECT_EQ(g.GetPattern(i), d.GetPattern()) << i;
    EXPECT_EQ(g.GetPatternLength(i), 1u);
  }
}

TEST(Gradient2D, FillRowsBlendsByPercent) {
  CGradient2D g;
  g.SetColors2(Rgb(0, 0, 0), Rgb(200, 100, 0), 4);
  uint32_t px[2 * 3];
  for (uint32_t& p : px) p = Rgb(100, 100, 100);
  g.FillRows(px, 0, 2, 2, 5, 3, 100);  // rows 2 and 3 only (size 4)
  EXPECT_EQ(px[0], 0xFF000000u | Rgb(100, 50, 0));
  EXPECT_EQ(px[3], 0xFF000000u | Rgb(150, 75, 0));
  EXPECT_EQ(px[2], Rgb(100, 100, 100));  // outside the width: untouched
  uint32_t q = Rgb(100, 100, 100);
  g.FillRows(&q, 0, 0, 1, 1, 1, 50);  // a = 128, colour 0: halves
  EXPECT_EQ(q, 0xFF000000u | Rgb(50, 50, 50));
}

TEST(Gradient2D, CachedBitmap) {
  CGradient2D g;
  g.SetColors2(Rgb(0, 0, 0), Rgb(255, 0, 0), 8);
  CQVDibDC* dib = g.GetDIB();
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->GetWidth(), 256);
  EXPECT_EQ(dib->GetRowCount(), 8);
  EXPECT_EQ(dib->GetPixel(200, 4), 0xFF000000u | g.ColorAt(4));
  EXPECT_EQ(g.GetDIB(), dib);
}

}  // namespace
