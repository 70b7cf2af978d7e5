// Shaded bitmaps: stretched rows, the grey layer copy, colouring with a ramp,
// opacity, light and strength, and the gloss; writes near and past the
// target's edges stay inside it.
#include "graphics/shadedib.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/alphadib.h"

namespace {

uint32_t Mask(uint32_t coverage, uint32_t light, uint32_t strength) {
  return coverage | light << 16 | strength << 24;
}

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

TEST(ShadeDib, VirtualHeightRepeatsTheMiddleRow) {
  struct Case {
    int stored, logical;
    std::vector<int> rows;  // stored row shown at each logical row
  } cases[] = {
      {5, 12, {0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4}},
      {4, 10, {0, 1, 2, 2, 2, 2, 2, 2, 2, 3}},
      {5, 5, {0, 1, 2, 3, 4}},
      {6, 3, {0, 1, 3}},
  };
  for (const Case& c : cases) {
    CShadeDIB dib(3, c.stored, 0);
    for (int y = 0; y < c.stored; y++) *dib.GetPixelAddress(0, y) = (uint32_t)y + 100;
    dib.SetVirtualHeight(c.logical);
    EXPECT_EQ(dib.GetRowCount(), c.logical);
    EXPECT_EQ(dib.GetStoredRows(), c.stored);
    for (int y = 0; y < c.logical; y++)
      EXPECT_EQ(*dib.GetPixelAddress(0, y), (uint32_t)c.rows[y] + 100) << c.stored << "->" << y;
    dib.SetVirtualHeight(0);
    EXPECT_EQ(dib.GetRowCount(), c.stored);
    // Inherited operations address the stored rows only.
    dib.SetVirtualHeight(c.logical * 3);
    dib.FillAllPixels(7);
    EXPECT_EQ(*dib.GetPixelAddress(2, c.logical * 3 - 1), 7u);
  }
}

TEST(ShadeDib, CopyLayerAsGrey) {
  CShadeDIB layer(3, 2, 0);
  *layer.GetPixelAddress(0, 0) = 0x80400000;  // byte 2 = 0x40, byte 3 = 0x80
  *layer.GetPixelAddress(1, 0) = 0x00330000;
  CAlphaDIB target(4, 4);
  target.FillAllPixels(0x11111111);
  layer.CopyLayer(&target, 1, 1, 0, 0, 3, 2);
  EXPECT_EQ(target.GetPixel(1, 1), Rgba(0x40, 0xC0, 0xC0, 0x80));
  EXPECT_EQ(target.GetPixel(2, 1), Rgba(0x33, 0x33, 0x33, 0));
  EXPECT_EQ(target.GetPixel(0, 0), 0x11111111u);
  // Negative positions move both sides; the target edge cuts the block.
  CAlphaDIB small(2, 2);
  layer.CopyLayer(&small, -1, 1, 0, 0, 3, 2);
  EXPECT_EQ(small.GetPixel(0, 1), Rgba(0x33, 0x33, 0x33, 0));
  EXPECT_EQ(small.GetPixel(0, 0), 0u);
}

TEST(ShadeDib, ColorizeRules) {
  // One row; the target row colour is (100, 100, 100): a flat ramp of 101
  // rounds down by one.
  const uint32_t grey = 0x656565;
  struct Case {
    const char* name;
    uint32_t mask;
    int alpha;
    uint32_t flags;
    uint32_t before, after;
  } cases[] = {
      {"outside the shape", Mask(0, 200, 128), 255, 0, 0x12345678, 0x12345678},
      {"plain full", Mask(16, 0, 0), 255, 0, 0, Rgba(100, 100, 100, 255)},
      {"plain partial takes the full colour", Mask(3, 0, 0), 255, 0, 0, Rgba(100, 100, 100, 255)},
      {"lit", Mask(16, 200, 128), 255, 0, 0, Rgba(200, 200, 200, 255)},
      {"shaded", Mask(16, 0, 64), 255, 0, 0, Rgba(49, 49, 49, 255)},
      {"shaded partial", Mask(8, 0, 64), 255, 0, 0, Rgba(49, 49, 49, 127)},
      {"opacity 128", Mask(16, 0, 0), 128, 0, 0, Rgba(50, 50, 50, 128)},
      {"lit saturates", Mask(20, 255, 255), 255, 0, 0, Rgba(255, 255, 255, 255)},
      {"edge blended", Mask(8, 0, 64), 255, SHADEDIB_BLEND_EDGES, Rgba(200, 0, 100, 0),
       Rgba((200 * 128 + 49 * 127) >> 8, (49 * 127) >> 8, (100 * 128 + 49 * 127) >> 8,
            (255 * 127) >> 8)},
  };
  for (const Case& c : cases) {
    CShadeDIB mask(1, 1, 0);
    *mask.GetPixelAddress(0, 0) = c.mask;
    CAlphaDIB target(1, 1);
    *target.GetPixelAddress(0, 0) = c.before;
    mask.Colorize(&target, 0, 0, 0, grey, grey, c.flags, c.alpha);
    EXPECT_EQ(target.GetPixel(0, 0), c.after) << c.name;
  }
}

TEST(ShadeDib, RampRunsOverTheTarget) {
  CShadeDIB mask(2, 2, 0);
  mask.FillAllPixels(Mask(16, 0, 0));
  CAlphaDIB target(4, 256);
  mask.Colorize(&target, 1, 0, 0, 0x000000, 0xFFFFFF, 0, 255);
  mask.Colorize(&target, 1, 254, 0, 0x000000, 0xFFFFFF, 0, 255);
  EXPECT_EQ(target.GetPixel(1, 0), Rgba(0, 0, 0, 255));
  EXPECT_EQ(target.GetPixel(2, 255), Rgba(253, 253, 253, 255));
  EXPECT_EQ(target.GetPixel(0, 0), 0u);
  EXPECT_EQ(target.GetPixel(3, 255), 0u);
  // ColorizeSolid with colour 0: opaque black at the opacity.
  CAlphaDIB solid(2, 2);
  mask.ColorizeSolid(&solid, 0, 0, 0, 0, 0, 255);
  EXPECT_EQ(solid.GetPixel(1, 1), Rgba(0, 0, 0, 255));
  // A block hanging over every edge writes only inside the target.
  CShadeDIB big(40, 40, 0);
  big.FillAllPixels(Mask(16, 9, 9));
  big.SetVirtualHeight(90);
  CAlphaDIB tiny(3, 3);
  big.Colorize(&tiny, -5, -7, 0, 1, 2, SHADEDIB_BLEND_EDGES, 77);
  big.AddGloss(&tiny, -5, -7, 10, 20, 30, 4);
  big.CopyLayer(&tiny, 2, 2, 0, 0, 40, 90);
  EXPECT_NE(tiny.GetPixel(2, 2), 0u);
}

TEST(ShadeDib, GlossAndList) {
  // Mask covered only in its lower half: the top half gets no gloss, the
  // lower half of the target the bottom ramp.
  CShadeDIB mask(4, 8, 0);
  for (int y = 4; y < 8; y++)
    for (int x = 0; x < 4; x++) *mask.GetPixelAddress(x, y) = Mask(16, 0, 0);
  CAlphaDIB target(4, 8);
  target.FillAllPixels(Rgba(10, 10, 10, 255));
  mask.AddGloss(&target, 0, 0, 100, 100, 80, 2);
  for (int y = 0; y < 4; y++) EXPECT_EQ(target.GetPixel(1, y), Rgba(10, 10, 10, 255)) << y;
  for (int i = 0; i < 4; i++) {
    const uint32_t v = 10 + i * 80 / 4;
    EXPECT_EQ(target.GetPixel(1, 4 + i), Rgba(v, v, v, 255)) << i;
  }
  // Fully covered mask, edgeRows 0: the whole top half follows the linear
  // ramp from start to end; a half-transparent target pixel takes the
  // amount scaled by its alpha.
  CShadeDIB full(2, 8, 0);
  full.FillAllPixels(Mask(16, 0, 0));
  CAlphaDIB t2(2, 8);
  t2.FillAllPixels(Rgba(0, 0, 0, 255));
  *t2.GetPixelAddress(1, 0) = Rgba(0, 0, 0, 128);
  full.AddGloss(&t2, 0, 0, 40, 80, 0, 0);
  for (int r = 0; r < 4; r++) {
    const uint32_t a = 40 + r * 40 / 4;
    EXPECT_EQ(t2.GetPixel(0, r), Rgba(a, a, a, 255)) << r;
  }
  EXPECT_EQ(t2.GetPixel(1, 0), Rgba(20, 20, 20, 128));
  EXPECT_EQ(t2.GetPixel(0, 4), Rgba(0, 0, 0, 255));
  // Over a target of alpha 200 the body takes the amount scaled by the
  // alpha; the rounded edge rows stop at the alpha.
  CShadeDIB round(12, 16, 0);
  round.FillAllPixels(Mask(16, 0, 0));
  CAlphaDIB t3(12, 16);
  t3.FillAllPixels(Rgba(0, 0, 0, 200));
  round.AddGloss(&t3, 0, 0, 255, 255, 0, 8);
  EXPECT_EQ(t3.GetPixel(5, 0), Rgba(199, 199, 199, 200));
  // Last edge row: a quarter circle of radius 8 insets the run by 67/16
  // pixels on each side, at half the amount.
  EXPECT_EQ(t3.GetPixel(3, 7), Rgba(0, 0, 0, 200));
  EXPECT_EQ(t3.GetPixel(6, 7), Rgba(99, 99, 99, 200));
  EXPECT_EQ(t3.GetPixel(10, 7), Rgba(0, 0, 0, 200));
  EXPECT_EQ(t3.GetPixel(5, 8), Rgba(0, 0, 0, 200));

  // List mode: only the list rectangles are coloured.
  CShadeDIB listed(6, 4, SHADEDIB_LIST_MODE);
  listed.FillAllPixels(Mask(16, 0, 0));
  listed.GetEdgeList().Add(0, 0, 2, 2);
  listed.GetSolidList().Add(4, 2, 2, 2);
  CAlphaDIB t4(6, 4);
  listed.Colorize(&t4, 0, 0, 0, 0x0000FF, 0x0000FF, 0, 255);
  EXPECT_EQ(t4.GetPixel(1, 1), Rgba(254, 0, 0, 255));
  EXPECT_EQ(t4.GetPixel(3, 1), 0u);
  EXPECT_EQ(t4.GetPixel(5, 3) & 0xFFFFFF00, 0xFF000000u);  // gradient fill, opaque red
  EXPECT_GT(t4.GetPixel(5, 3) & 0xFF, 250u);
}

}  // namespace
