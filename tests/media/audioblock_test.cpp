#include "media/audioblock.h"

#include <gtest/gtest.h>
#include <string.h>

#include "media/waveformat.h"

namespace {

TEST(AudioBlock, CapacityAndHeader) {
  CAudioBlock b(nullptr, 7);
  b.Alloc(100);
  EXPECT_EQ(b.GetCapacity(), 128u);  // 64 + 64
  b.Alloc(64);
  EXPECT_EQ(b.GetCapacity(), 128u);  // kept
  b.Alloc(129);
  EXPECT_EQ(b.GetCapacity(), 192u);
  EXPECT_EQ(b.GetHeader().length, 0);
}

TEST(AudioBlock, LevelsOfBothWidths) {
  CAudioBlock b(nullptr, 0);
  const int16_t s[3] = {100, -3270, 50};
  b.SetData(CWaveFormat::PCM(16000, 1, 16), reinterpret_cast<const uint8_t*>(s), 6);
  EXPECT_EQ(b.GetLevel(), 10);
  EXPECT_EQ(b.GetLength(), 6u);
  EXPECT_EQ(b.GetHeader().length, 6);
  EXPECT_EQ(0, memcmp(b.GetData(), s, 6));
  const uint8_t u8[4] = {128, 144, 112, 128};  // mean distance 8
  b.SetData(CWaveFormat::PCM(11025, 1, 8), u8, 4);
  EXPECT_EQ(b.GetLevel(), 25);
}

TEST(AudioBlock, StereoAndClampedGain) {
  CAudioBlock b(nullptr, 0);
  const int16_t mono[2] = {1, -20000};
  b.SetMonoAsStereo(reinterpret_cast<const uint8_t*>(mono), 2, 16);
  ASSERT_EQ(b.GetLength(), 8u);
  int16_t st[4];
  memcpy(st, b.GetData(), 8);
  EXPECT_EQ(st[0], 1);
  EXPECT_EQ(st[1], 1);
  EXPECT_EQ(st[3], -20000);
  b.ApplyGain(3);
  memcpy(st, b.GetData(), 8);
  EXPECT_EQ(st[0], 3);
  EXPECT_EQ(st[2], -32000);
}

}  // namespace
