#include "graphics/textdib.h"

#include <gtest/gtest.h>

namespace {

TEST(TextDIB, ZeroedRowsWithoutPaddingAndBoundedSides) {
  CTextDIB dib(5, 3);
  ASSERT_NE(dib.GetBits(), nullptr);
  EXPECT_EQ(dib.GetWidth(), 5u);
  EXPECT_EQ(dib.GetHeight(), 3u);
  for (int i = 0; i < 15; i++) EXPECT_EQ(dib.GetBits()[i], 0) << i;
  // (x, y) is at y x width + x: no row is rounded up.
  EXPECT_EQ(dib.PixelAt(4, 2), dib.GetBits() + 14);
  EXPECT_EQ(dib.PixelAt(0, 1), dib.GetBits() + 5);
  EXPECT_EQ(dib.PixelAt(5, 0), nullptr);
  EXPECT_EQ(dib.PixelAt(0, 3), nullptr);
  EXPECT_EQ(dib.PixelAt(-1, 0), nullptr);
  // Sizes a caller could compute wrongly allocate nothing.
  const int bad[][2] = {{0, 3}, {3, 0}, {-2, 4}, {CTextDIB::kMaxSide + 1, 1}, {1, 1 << 30}};
  for (const auto& s : bad) {
    CTextDIB none(s[0], s[1]);
    EXPECT_EQ(none.GetBits(), nullptr) << s[0] << "x" << s[1];
    EXPECT_EQ(none.GetWidth(), 0u);
    EXPECT_EQ(none.PixelAt(0, 0), nullptr);
  }
}

}  // namespace
