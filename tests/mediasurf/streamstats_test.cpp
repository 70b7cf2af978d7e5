// Bit rate, frame rate and the statistics ring on a hand-driven clock.
#include "mediasurf/streamstats.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamStats, ReportEveryPeriod) {
  CStreamStats s(1000);
  // 1250 bytes every 100 ms is 100 kbit/s.
  uint32_t now = 1000;
  int reports = 0;
  uint32_t firstReport = 0;
  for (int i = 0; i < 120; ++i) {
    now += 100;
    if (s.CountReceivedBytes(1250, now, false)) {
      if (!reports) firstReport = now;
      ++reports;
      EXPECT_NEAR(s.KbitPerSecond(), 100u, 2u);
    }
  }
  EXPECT_EQ(firstReport, 1000u + 5100u);  // 5001 ms and more
  EXPECT_EQ(reports, 2);
}

TEST(StreamStats, ClockWrapAndFrameRate) {
  CStreamStats s(0xFFFFF000);
  uint32_t now = 0xFFFFF000;
  for (int i = 0; i < 126; ++i) {
    now += 40;  // 25 frames a second, across the wrap of the stamps
    s.CountDisplayedFrame(now);
  }
  EXPECT_EQ(s.FrameRate100(), 2500u);
  EXPECT_FALSE(s.CountReceivedBytes(1, 0xFFFFF000 + 5000, false));
  EXPECT_TRUE(s.CountReceivedBytes(1, 0xFFFFF000 + 5001, false));
}

TEST(StreamStats, Ring) {
  CStreamStats s(0);
  double fps = 0, kbps = 0;
  // The first entries close at the same time as the untouched ones: no rate.
  EXPECT_FALSE(s.UpdateRing(0, &fps, &kbps));
  uint32_t now = 0;
  bool any = false;
  for (int i = 0; i < 200; ++i) {
    now += 50;  // 20 frames a second of 1000 bytes each
    s.CountReceivedBytes(1000, now, true);
    any = s.UpdateRing(now, &fps, &kbps);
  }
  ASSERT_TRUE(any);
  // The oldest entry closed 74 frames ago (3.7 s); the rates count all 75
  // entries over that time, as the statistics text always has.
  EXPECT_NEAR(fps, 75 / 3.7, 1e-9);
  EXPECT_NEAR(kbps, 75 * 1000 * 8 / 3.7 / 1000, 1e-9);
}

}  // namespace
