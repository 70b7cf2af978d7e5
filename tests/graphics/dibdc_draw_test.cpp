// Lines, fills, rounded rectangles, copies and anti-aliased lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dibtest.h"
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/shadepoly.h"

namespace {

using dibtest::FillPattern;
using dibtest::Pixels;
using Picture = std::vector<std::string>;

const uint32_t kInk = 0x00ABCDEF;

// '#' where the pixel holds `ink`, '.' elsewhere.
Picture Draw(const CQVDibDC& dib, uint32_t ink = kInk) {
  Picture p;
  for (int y = 0; y < dib.GetRowCount(); y++) {
    std::string row;
    for (int x = 0; x < dib.GetWidth(); x++) row += dib.GetPixel(x, y) == ink ? '#' : '.';
    p.push_back(row);
  }
  return p;
}

TEST(DibClip, ClipRectFromStackAndDeviceClip) {
  CQVDibDC dib(10, 8, 0, 0, 0, 0);
  EXPECT_EQ(dib.GetClipRect(), CQVRect(0, 0, 10, 8));
  dib.SetOrigin(1, 1);
  CQVRect r(2, 2, 4, 4);
  dib.PushClipRect(&r);
  EXPECT_EQ(dib.GetClipRect(), CQVRect(3, 3, 4, 4));
  dib.PopClipRect();
  CQVRect big(-100, -100, 1000, 1000);
  dib.PushClipRect(&big);
  EXPECT_EQ(dib.GetClipRect(), CQVRect(0, 0, 10, 8));
}

TEST(DibLines, HorizontalAndVerticalOnly) {
  struct Case {
    int x1, y1, x2, y2, width;
    Picture want;
  } cases[] = {
      {0,
       0,
       5,
       5,
       1,
       {"............", "............", "............", "............", "............",
        "............", "............"}},
      {2,
       3,
       2,
       3,
       1,
       {"............", "............", "............", "..#.........", "............",
        "............", "............"}},
      {10,
       4,
       2,
       4,
       3,
       {"............", "............", "............", "..#########.", "..#########.",
        "..#########.", "............"}},
      {10,
       4,
       2,
       4,
       2,
       {"............", "............", "............", "..#########.", "..#########.",
        "............", "............"}},
      {3,
       9,
       3,
       -5,
       1,
       {"...#........", "...#........", "...#........", "...#........", "...#........",
        "...#........", "...#........"}},
      {3,
       1,
       3,
       2,
       0,
       {"............", "............", "............", "............", "............",
        "............", "............"}},
      {20,
       1,
       -3,
       1,
       1,
       {"............", "############", "............", "............", "............",
        "............", "............"}},
  };
  for (const Case& c : cases) {
    CQVDibDC dib(12, 7, 0, 0, 0, 0);
    dib.FillAllPixels(0);
    dib.DrawLine(kInk, c.x1, c.y1, c.x2, c.y2, c.width);
    EXPECT_EQ(Draw(dib), c.want) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(DibCircle, OutlinesOfTheWorkedRadii) {
  struct Case {
    int r, merge;
    std::vector<std::pair<int, int>> points;
  } cases[] = {
      {3, 1, {{1, 3}, {2, 2}, {3, 1}, {3, 0}}},
      {5, 1, {{2, 5}, {3, 4}, {4, 3}, {5, 2}, {5, 1}, {5, 0}}},
      {0, 1, {{0, 0}}},
      {3, 0, {{0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 0}}},
  };
  for (const Case& c : cases) {
    CPointList list;
    CQVDibDC::BuildCircle(list, c.r, c.merge);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < list.GetCount(); i++) got.push_back({list.GetX(i), list.GetY(i)});
    EXPECT_EQ(got, c.points) << "r " << c.r << " merge " << c.merge;
  }
}

TEST(DibCircle, MergedOutlineHasOneWidestPointPerRow) {
  for (int r = 1; r <= 60; r++) {
    CPointList list;
    CQVDibDC::BuildCircle(list, r, 1);
    ASSERT_EQ(list.GetCount(), r + 1) << r;
    for (int i = 0; i <= r; i++) {
      int x = list.GetX(i), y = list.GetY(i);
      EXPECT_EQ(y, r - i);
      // Within one pixel of the true circle.
      EXPECT_LE(std::abs(x * x + y * y - r * r), 2 * r + 1) << r << " row " << y;
    }
    CPointList smooth;
    CQVDibDC::BuildCircle(smooth, r + 1, 1);
    CQVDibDC::ShrinkCircle(smooth);
    for (int i = 1; i < smooth.GetCount(); i++) {
      EXPECT_FALSE(smooth.GetX(i) == smooth.GetX(i - 1) && smooth.GetY(i) == smooth.GetY(i - 1));
      EXPECT_LE(smooth.GetX(i), r);
      EXPECT_LE(smooth.GetY(i), r);
    }
  }
}

TEST(DibCircle, CornerOutlineKinds) {
  CPointList a, b;
  CQVDibDC::BuildCornerOutline(a, 4, 1, 0);
  CQVDibDC::BuildCircle(b, 4, 1);
  ASSERT_EQ(a.GetCount(), b.GetCount());
  CPointList outside;
  CQVDibDC::BuildCornerOutline(outside, 6, 1, 0x20);
  ASSERT_GT(outside.GetCount(), 0);
  for (int i = 0; i < outside.GetCount(); i++) {
    int x = outside.GetX(i), y = outside.GetY(i);
    EXPECT_LE(x, 6);
    EXPECT_LE(y, 6);
    EXPECT_GE(x * x + y * y, 6 * 6 - 6);           // one pixel outside the circle of radius 6
    if (i > 0) EXPECT_LT(y, outside.GetY(i - 1));  // merged: one point per row
  }
  CPointList none;
  CQVDibDC::BuildCornerOutline(none, 6, 1, 0x03);
  EXPECT_EQ(none.GetCount(), 0);
}

TEST(DibRoundRect, FrameFillAndOutside) {
  CQVDibDC dib(10, 8, 0, 0, 0, 0);
  dib.FillAllPixels(0);
  dib.FrameRoundRect(kInk, 0, 0, 10, 8, 3);
  EXPECT_EQ(Draw(dib), (Picture{"..######..", ".#......#.", "#........#", "#........#",
                                "#........#", "#........#", ".#......#.", "..######.."}));
  dib.FillAllPixels(0);
  dib.FillRoundRectCorners(kInk, 0, 0, 10, 8, 3, 0, -1);
  EXPECT_EQ(Draw(dib), (Picture{"..######..", ".########.", "##########", "##########",
                                "##########", "##########", ".########.", "..######.."}));
  dib.FillAllPixels(0);
  dib.FillRoundRectCorners(kInk, 0, 0, 10, 8, 3, 0, 6);  // only the top corners
  EXPECT_EQ(Draw(dib), (Picture{"..######..", ".########.", "##########", "##########",
                                "##########", "##########", "##########", "##########"}));
  dib.FillAllPixels(0);
  dib.FillOutsideCorners(kInk, 0, 0, 10, 8, 3, 0);
  EXPECT_EQ(Draw(dib), (Picture{"###....###", "##......##", "#........#", "#........#",
                                "#........#", "#........#", "##......##", "###....###"}));
  // Radius 0 is a plain fill; a radius beyond half the size uses half.
  dib.FillAllPixels(0);
  dib.FillRoundRectCorners(kInk, 1, 1, 3, 3, 0, 0, -1);
  EXPECT_EQ(Draw(dib)[1], ".###......");
  CQVDibDC a(6, 6), b(6, 6);
  a.FillAllPixels(0);
  b.FillAllPixels(0);
  a.FillRoundRectCorners(kInk, 0, 0, 6, 6, 50, 0, -1);
  b.FillRoundRectCorners(kInk, 0, 0, 6, 6, 3, 0, -1);
  EXPECT_EQ(Draw(a), Draw(b));
  // Through a temporary bitmap: pixels outside the shape keep their colour.
  CQVDibDC bg(10, 8, 0, 0, 0, 0);
  bg.FillAllPixels(0x11223344);
  bg.FillRoundRect(kInk, 0, 0, 10, 8, 3, 0);
  EXPECT_EQ(bg.GetPixel(0, 0), 0x11223344u);
  EXPECT_EQ(bg.GetPixel(5, 5), kInk);
  bg.FillRoundRect(0, 0, 0, 0, 8, 3, 0);  // width 0 draws nothing
}

TEST(DibRoundRect, EveryWriteHonoursTheClip) {
  // Square ends, the outside-corner fill and the soft corners stay inside the
  // clip rectangle even when the shape reaches past it and past the bitmap.
  for (int variant = 0; variant < 3; variant++) {
    CQVDibDC dib(12, 10, 0, 0, 0, 0);
    dib.FillAllPixels(0);
    dib.PushClipRectXY(3, 2, 5, 5);
    if (variant == 0) dib.FillRoundRectCorners(kInk, -2, -2, 16, 14, 3, 0, 0);
    if (variant == 1) dib.FillOutsideCorners(kInk, 1, 0, 10, 10, 4, 0);
    if (variant == 2) dib.FillRoundRectAA(kInk, -3, -4, 20, 20, 6);
    for (int y = 0; y < 10; y++) {
      for (int x = 0; x < 12; x++) {
        bool inside = x >= 3 && x < 8 && y >= 2 && y < 7;
        if (!inside) EXPECT_EQ(dib.GetPixel(x, y), 0u) << variant << " at " << x << "," << y;
      }
    }
  }
  CQVDibDC tiny(3, 3);
  tiny.FillRoundRectAA(kInk, -10, -10, 40, 40, 12);  // corners far outside: no write
  // A corner of radius 2^28 costs only the pixels that can reach the bitmap.
  CQVDibDC huge(12, 12);
  huge.FillAllPixels(0);
  huge.FillRoundRectAA(kInk, 0, 0, 1 << 29, 1 << 29, 1 << 28);
  EXPECT_EQ(huge.GetPixel(0, 0), kInk);  // far outside the corner circle: alpha 0
  EXPECT_EQ(huge.GetPixel(11, 11), kInk);
  huge.FillRoundRectAA(kInk, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX);
  tiny.FrameRoundRect(kInk, -1, -1, 5, 5, 2);
}

TEST(DibRoundRect, AntiAliasedCornerAlphas) {
  CQVDibDC dib(12, 12);
  dib.FillAllPixels(0);
  dib.FillRoundRectAA(0x123456, 1, 1, 10, 10, 4);
  // Alpha of the top-left corner, rows 0..3, columns 0..4 of the rectangle.
  const uint32_t want[4][5] = {{0, 0, 143, 239, 255},
                               {0, 207, 255, 255, 255},
                               {143, 255, 255, 255, 255},
                               {239, 255, 255, 255, 255}};
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 5; j++) {
      EXPECT_EQ(dib.GetPixel(1 + j, 1 + i) >> 24, want[i][j]) << i << "," << j;
      EXPECT_EQ(dib.GetPixel(10 - j, 1 + i) >> 24, want[i][j]);  // top-right
      EXPECT_EQ(dib.GetPixel(1 + j, 10 - i) >> 24, want[i][j]);  // bottom-left
      EXPECT_EQ(dib.GetPixel(1 + j, 10 - i) & 0xFFFFFF, 0x123456u);
    }
  }
  EXPECT_EQ(dib.GetPixel(5, 5), 0xFF123456u);
  EXPECT_EQ(dib.GetPixel(0, 0), 0u);
}

TEST(DibBlend, BlendRectLevels) {
  CQVDibDC dib(4, 2);
  dib.FillAllPixels(0x77C8C8C8);  // 200, 200, 200, alpha 0x77
  CQVRect all(0, 0, 4, 2);
  dib.BlendRect(CQVRect(0, 0, 1, 1), 0xAA636363, 128);  // colour 99: a5 16, a6 32
  EXPECT_EQ(dib.GetPixel(0, 0), 0x00959595u);           // 149 each, alpha 0
  dib.BlendRect(CQVRect(1, 0, 1, 1), 0xAA646464, 128);  // colour 100
  EXPECT_EQ(dib.GetPixel(1, 0), 0x00969696u);
  dib.BlendRect(CQVRect(2, 0, 1, 1), 0xAA010203, 255);
  EXPECT_EQ(dib.GetPixel(2, 0), 0xAA010203u);
  dib.BlendRect(CQVRect(3, 0, 1, 1), 0x00FFFFFF, 0);
  EXPECT_EQ(dib.GetPixel(3, 0), 0x00C8C8C8u);
  dib.BlendRect(CQVRect(0, 1, 4, 1), 0, 255 * 31 / 32);  // black darkens
  EXPECT_LT(dib.GetPixel(0, 1) & 0xFF, 0x20u);
}

// Expected result of copying (sx, sy, w, h) of `src` to (x, y) of `dst`
// pixel by pixel, reading only the snapshot, honouring every bound.
std::vector<uint32_t> ReferenceBlit(const std::vector<uint32_t>& dst, int dw, int dh,
                                    const std::vector<uint32_t>& src, int sw, int sh, int x, int y,
                                    int sx, int sy, int w, int h, CQVRect clip) {
  std::vector<uint32_t> out = dst;
  for (int j = 0; j < h; j++) {
    for (int i = 0; i < w; i++) {
      int dx = x + i, dy = y + j, px = sx + i, py = sy + j;
      if (dx < 0 || dy < 0 || dx >= dw || dy >= dh || px < 0 || py < 0 || px >= sw || py >= sh)
        continue;
      if (!clip.Contains(dx, dy)) continue;
      out[dy * dw + dx] = src[py * sw + px];
    }
  }
  return out;
}

TEST(DibBlit, OverlapInEveryDirection) {
  for (int dy = -2; dy <= 2; dy++) {
    for (int dx = -3; dx <= 3; dx++) {
      CQVDibDC dib(16, 12);
      FillPattern(dib);
      std::vector<uint32_t> before = Pixels(dib);
      dib.BitBlt(4 + dx, 3 + dy, &dib, 4, 3, 9, 7, 0);
      EXPECT_EQ(Pixels(dib), ReferenceBlit(before, 16, 12, before, 16, 12, 4 + dx, 3 + dy, 4, 3, 9,
                                           7, CQVRect(0, 0, 16, 12)))
          << "shift " << dx << "," << dy;
    }
  }
  // One row lower, the whole bitmap: the content moves down without smearing.
  CQVDibDC dib(5, 4);
  FillPattern(dib);
  std::vector<uint32_t> before = Pixels(dib);
  dib.DrawDIB(&dib, 0, 1);
  for (int y = 1; y < 4; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(dib.GetPixel(x, y), before[(y - 1) * 5 + x]);
}

TEST(DibBlit, ClippedAtEveryEdge) {
  CQVDibDC src(7, 5);
  FillPattern(src);
  const std::vector<uint32_t> srcPx = Pixels(src);
  struct Case {
    int x, y, sx, sy, w, h;
    bool pushClip;
  } cases[] = {
      {-3, 2, 0, 0, 7, 5, false}, {8, 2, 0, 0, 7, 5, false},     {2, -4, 0, 0, 7, 5, false},
      {2, 7, 0, 0, 7, 5, false},  {-5, -5, 0, 0, 30, 30, false}, {1, 1, -2, -3, 7, 5, false},
      {1, 1, 3, 2, 9, 9, false},  {0, 0, 0, 0, 7, 5, true},      {-2, 6, 1, 0, 7, 5, true},
      {9, 1, 0, 0, 7, 5, true},   {3, 3, 0, 0, 0, 5, false},     {3, 3, 0, 0, 7, -1, false},
  };
  const CQVRect clipRect(2, 1, 6, 6);
  for (const Case& c : cases) {
    CQVDibDC dst(12, 9, 0, 0, 0, 0);
    dst.FillAllPixels(0x01010101);
    if (c.pushClip) dst.PushClipRect(&clipRect);
    std::vector<uint32_t> before = Pixels(dst);
    dst.BitBlt(c.x, c.y, &src, c.sx, c.sy, c.w, c.h, 0);
    CQVRect clip = c.pushClip ? clipRect : CQVRect(0, 0, 12, 9);
    EXPECT_EQ(Pixels(dst),
              ReferenceBlit(before, 12, 9, srcPx, 7, 5, c.x, c.y, c.sx, c.sy, c.w, c.h, clip))
        << c.x << "," << c.y << " from " << c.sx << "," << c.sy << " " << c.w << "x" << c.h;
  }
  // The origin moves the destination only.
  CQVDibDC dst(12, 9);
  dst.FillAllPixels(0);
  dst.SetOrigin(2, 1);
  dst.BitBlt(0, 0, &src, 1, 1, 2, 2, 0);
  EXPECT_EQ(dst.GetPixel(2, 1), src.GetPixel(1, 1));
  EXPECT_EQ(dst.GetPixel(3, 2), src.GetPixel(2, 2));
}

TEST(DibBlit, RectListAndDirtyRecording) {
  CQVDibDC src(8, 8);
  FillPattern(src);
  CQVDibDC dst(8, 8, 0, 0, 0, QVDC_RECORD_DIRTY);
  dst.FillAllPixels(0);
  CRectList list;
  list.Add(1, 1, 2, 2);
  list.Add(5, 0, 1, 3);
  dst.BltRectList(&src, 1, 2, &list);
  EXPECT_EQ(dst.GetPixel(2, 3), src.GetPixel(1, 1));
  EXPECT_EQ(dst.GetPixel(6, 4), src.GetPixel(5, 2));
  ASSERT_NE(dst.GetDirtyList(), nullptr);
  EXPECT_EQ(dst.GetDirtyList()->GetArea(), 4 + 3);
  dst.ClearDirtyList();
  EXPECT_EQ(dst.GetDirtyList()->GetCount(), 0);
}

TEST(DibBlit, SpansAreClippedAndRecorded) {
  CQVDibDC src(10, 6);
  FillPattern(src);
  CQVDibDC dst(10, 6, 0, 0, 0, QVDC_RECORD_DIRTY);
  dst.FillAllPixels(0);
  dst.PushClipRectXY(3, 0, 5, 6);
  CEdgeList spans;
  spans.AddSpan(1, 1, 6);   // starts left of the clip rectangle
  spans.AddSpan(-2, 2, 4);  // negative source start
  spans.AddSpan(0, 9, 3);   // source row outside the source
  spans.AddSpan(6, 3, 9);   // cut at the clip's right edge
  dst.BltSpans(&src, 0, 0, 0, 0, &spans);
  for (int x = 0; x < 10; x++) {
    EXPECT_EQ(dst.GetPixel(x, 1), (x >= 3 && x <= 6) ? src.GetPixel(x, 1) : 0u) << x;
    EXPECT_EQ(dst.GetPixel(x, 2), 0u) << x;  // the visible part lies left of the clip
    EXPECT_EQ(dst.GetPixel(x, 3), (x >= 6 && x <= 7) ? src.GetPixel(x, 3) : 0u) << x;
  }
  ASSERT_NE(dst.GetDirtyList(), nullptr);
  EXPECT_EQ(dst.GetDirtyList()->GetBounds(), spans.GetBounds());
  CQVDibDC plain(10, 6);
  plain.FillAllPixels(7);
  plain.DrawText(CQVString("text"), CQVRect(0, 0, 10, 6), 0);
  EXPECT_EQ(plain.GetPixel(4, 4), 7u);
}

TEST(DibFill, ColorMapFillsThroughTheGradient) {
  CGradient2D g;
  g.SetColors2(0x000000, 0x0000FF, 8);
  CQVDibDC dib(6, 6);
  dib.FillAllPixels(0);
  dib.PushClipRectXY(0, 1, 6, 5);
  dib.FillColorMap(&g, 2, -1, 0, 0, 3, 9, 100);
  EXPECT_EQ(dib.GetPixel(2, 0), 0u);                          // clipped
  EXPECT_EQ(dib.GetPixel(2, 1), 0xFF000000u | g.ColorAt(2));  // map moved by the clip
  EXPECT_EQ(dib.GetPixel(4, 5), 0xFF000000u | g.ColorAt(6));
  EXPECT_EQ(dib.GetPixel(5, 3), 0u);
  CGradient2D solid;
  solid.SetColors2(0x00AA00, 0x00AA00, 4);
  dib.FillColorMap(&solid, 0, 0, 0, 0, 1, 6, 100);
  EXPECT_EQ(dib.GetPixel(0, 3), 0x00AA00u);
}

TEST(DibAALine, WidthLineAndCoverage) {
  CQVDibDC dib(16, 10);
  dib.FillAllPixels(0);
  dib.DrawAALineWidth(0xFFFFFF, 2, 5, 12, 5, 0);
  for (int x = 0; x < 16; x++) {
    bool on = x >= 2 && x <= 12;
    EXPECT_EQ(dib.GetPixel(x, 5), on ? 0x00FFFFFFu : 0u) << x;
    EXPECT_EQ(dib.GetPixel(x, 4), on ? 0x00555555u : 0u) << x;  // distance 1000: 85
    EXPECT_EQ(dib.GetPixel(x, 6), on ? 0x00555555u : 0u) << x;
  }
  ASSERT_TRUE(dib.AllocCoverageMask());
  dib.DrawAALine(5, 0, 5, 9, 0);
  const uint8_t* mask = dib.GetCoverageMask();
  EXPECT_EQ(mask[3 * dib.GetRowLength() + 5], 255);
  EXPECT_EQ(mask[3 * dib.GetRowLength() + 6], 86);  // length 9: distance 999
  EXPECT_EQ(mask[3 * dib.GetRowLength() + 7], 0);
  uint32_t p = 0x00808080;
  dib.BlendPixel(0x00FF00FF, 0x0000FF00, &p, 0);
  EXPECT_EQ(p, 0x00FFFFFFu);
  p = 0x00808080;
  dib.BlendPixel(0x00FF00FF, 0x0000FF00, &p, 1500);
  EXPECT_EQ(p, 0x00808080u);
}

TEST(DibAALine, StaysInsideClipAndBitmap) {
  CQVDibDC dib(20, 12);
  dib.FillAllPixels(0);
  dib.PushClipRectXY(4, 3, 10, 6);
  dib.DrawAALineWidth(0xFFFFFF, -50, -40, 70, 60, 0);
  dib.DrawAALineWidth(0xFFFFFF, 100000, 2, 100000, 3, 0);  // beyond one side: dropped
  dib.DrawAALineWidth(0xFFFFFF, 2, -900000000, 9, 900000000, 0);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 20; x++)
      if (!(x >= 4 && x < 14 && y >= 3 && y < 9))
        EXPECT_EQ(dib.GetPixel(x, y), 0u) << x << "," << y;
  CQVDibDC narrow(2, 2);
  narrow.DrawAALineWidth(0xFFFFFF, 0, 0, 1, 1, 0);  // no room for the neighbours
  ASSERT_TRUE(narrow.AllocCoverageMask());
  narrow.DrawAALine(-5, -5, 40, 40, 0);
  EXPECT_EQ(CQVDibDC::PointOnLine(10, 0, 0, 20, 5), 2);
  EXPECT_EQ(CQVDibDC::PointOnLine(3, 0, 0, -10, 7), -2);  // truncates toward zero
}

}  // namespace

namespace {

TEST(DibAALine, SetCoverageKeepsTheLargerCoverage) {
  CQVDibDC dib(5, 3);
  dib.SetCoverage(1, 1, 0);  // no mask yet: nothing to write
  ASSERT_TRUE(dib.AllocCoverageMask());
  const uint8_t* mask = dib.GetCoverageMask();
  struct Case {
    int distance;
    uint8_t coverage;
  } cases[] = {{0, 255}, {6, 254}, {750, 128}, {-750, 128}, {1499, 1}, {1500, 0}, {-90000, 0}};
  for (const Case& c : cases) {
    std::fill(dib.GetCoverageMask(), dib.GetCoverageMask() + 8 * 3, 0);
    dib.SetCoverage(2, 1, c.distance);
    EXPECT_EQ(mask[1 * 8 + 2], c.coverage) << c.distance;
  }
  dib.SetCoverage(2, 1, 0);
  dib.SetCoverage(2, 1, 1000);  // less coverage than the pixel has: kept
  EXPECT_EQ(mask[1 * 8 + 2], 255);
  // Outside the bitmap nothing is written, not even in a neighbouring row.
  std::fill(dib.GetCoverageMask(), dib.GetCoverageMask() + 8 * 3, 0);
  for (auto [x, y] : {std::pair{8, 0}, {-1, 1}, {0, 3}, {0, -1}}) dib.SetCoverage(x, y, 0);
  for (int i = 0; i < 8 * 3; i++) EXPECT_EQ(mask[i], 0) << i;
}

}  // namespace
