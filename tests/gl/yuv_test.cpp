#include "gl/yuv.h"

#include <gtest/gtest.h>

TEST(YUVBuffer, SizesStridesAndReuse) {
  CYUVBuffer buffer;
  EXPECT_EQ(buffer.m_desc.tag, -1);
  EXPECT_EQ(buffer.m_desc.planeY, nullptr);

  ASSERT_TRUE(buffer.SetSize(640, 480));
  EXPECT_EQ(buffer.m_sizeY, 327680u);  // 32 spare rows
  EXPECT_EQ(buffer.m_sizeChroma, 81920u);
  EXPECT_EQ(buffer.m_desc.strideY, 640);
  EXPECT_EQ(buffer.m_desc.strideU, 320);
  EXPECT_EQ(buffer.m_desc.strideV, 320);
  EXPECT_EQ(buffer.m_desc.width, 640);
  EXPECT_EQ(buffer.m_desc.height, 480);
  EXPECT_EQ(buffer.m_desc.left + buffer.m_desc.right + buffer.m_desc.top + buffer.m_desc.bottom, 0);
  uint8_t* y = buffer.m_desc.planeY;
  // Every byte of each block is writable (ASan checks the bounds).
  y[buffer.m_sizeY - 1] = 1;
  buffer.m_desc.planeU[buffer.m_sizeChroma - 1] = 2;
  buffer.m_desc.planeV[buffer.m_sizeChroma - 1] = 3;

  ASSERT_TRUE(buffer.SetSize(640, 480));
  EXPECT_EQ(buffer.m_desc.planeY, y) << "the same size allocates nothing";

  ASSERT_TRUE(buffer.SetSize(1366, 7));
  EXPECT_EQ(buffer.m_sizeY, 39 * 1366u);
  EXPECT_EQ(buffer.m_sizeChroma, 39 * 683u / 2);
  EXPECT_EQ(buffer.m_desc.strideU, 683);
}

TEST(YUVBuffer, SidesOutsideTheLimitLeaveNoPlanes) {
  for (auto [w, h] : {std::pair{0, 480}, {640, 0}, {-2, 10}, {8193, 10}, {10, 8193}}) {
    CYUVBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(64, 64));
    EXPECT_FALSE(buffer.SetSize(w, h)) << w << "x" << h;
    EXPECT_EQ(buffer.m_desc.planeY, nullptr);
    EXPECT_EQ(buffer.m_desc.width, 0);
    EXPECT_EQ(buffer.m_desc.strideY, 0);
  }
}
