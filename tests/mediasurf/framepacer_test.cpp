// The frame-rate limit: pictures before their time are held (the newest
// wins) and handed over when due, without waiting on the decoding thread.
#include "mediasurf/framepacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 6 x 4 picture in padded planes, every sample `value`.
struct Picture {
  std::vector<uint8_t> y = std::vector<uint8_t>(16 * 4), u = std::vector<uint8_t>(8 * 2),
                       v = std::vector<uint8_t>(8 * 2);
  YUVFrameDesc f;
  explicit Picture(uint8_t value) {
    for (int r = 0; r < 4; ++r) std::fill(y.begin() + r * 16, y.begin() + r * 16 + 6, value);
    for (int r = 0; r < 2; ++r) {
      std::fill(u.begin() + r * 8, u.begin() + r * 8 + 3, value + 1);
      std::fill(v.begin() + r * 8, v.begin() + r * 8 + 3, value + 2);
    }
    f.planeY = y.data();
    f.planeU = u.data();
    f.planeV = v.data();
    f.strideY = 16;
    f.strideU = f.strideV = 8;
    f.width = 6;
    f.height = 4;
    f.left = 2;
  }
};

TEST(FramePacer, LimitTenHandsOverTheNewestEvery100ms) {
  CFramePacer p;
  p.SetLimit(10);
  uint32_t t = 0xFFFFFFF0;  // across the wrap of the stamps
  Picture a(10), b(20), c(30);
  EXPECT_TRUE(p.Offer(a.f, t));
  EXPECT_EQ(p.WaitMs(t), -1);
  EXPECT_FALSE(p.Offer(b.f, t + 5));
  EXPECT_FALSE(p.Offer(c.f, t + 20));  // replaces b
  EXPECT_EQ(p.TakeDue(t + 99), nullptr);
  EXPECT_EQ(p.WaitMs(t + 60), 40);
  // The source planes may change after the offer: the copy is what counts.
  std::fill(c.y.begin(), c.y.end(), 0);
  const YUVFrameDesc* due = p.TakeDue(t + 100);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->width, 6);
  EXPECT_EQ(due->left, 2);
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(due->planeY[r * due->strideY + x], 30);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(due->planeU[r * due->strideU + x], 31);
      EXPECT_EQ(due->planeV[r * due->strideV + x], 32);
    }
  EXPECT_EQ(p.TakeDue(t + 300), nullptr);  // handed over once
  // Shown at t + 100: the next picture waits until t + 200.
  EXPECT_FALSE(p.Offer(a.f, t + 150));
  EXPECT_TRUE(p.Offer(b.f, t + 200));  // due itself: the held one is dropped
  EXPECT_FALSE(p.Holding());
}

TEST(FramePacer, NoLimit) {
  CFramePacer p;
  Picture a(1);
  for (uint32_t t = 0; t < 5; ++t) EXPECT_TRUE(p.Offer(a.f, 0));
  p.SetLimit(1);
  EXPECT_FALSE(p.Offer(a.f, 999));
  p.SetLimit(0);  // lifting the limit drops what is held
  EXPECT_FALSE(p.Holding());
  EXPECT_EQ(p.TakeDue(5000), nullptr);
}

TEST(FramePacer, UnusableDescriptorIsNotHeld) {
  CFramePacer p;
  p.SetLimit(10);
  Picture a(1);
  EXPECT_TRUE(p.Offer(a.f, 0));
  YUVFrameDesc narrow = a.f;
  narrow.strideY = 5;  // rows overlap the next: not a picture
  EXPECT_FALSE(p.Offer(narrow, 10));
  EXPECT_FALSE(p.Holding());
}

}  // namespace
