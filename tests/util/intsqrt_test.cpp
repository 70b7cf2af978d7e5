// The integer square root against the bit-by-bit method at squares, their
// neighbours and the ends of the 64-bit range, where a floating-point
// guess is off by one.
#include "util/intsqrt.h"

#include <gtest/gtest.h>

namespace {

uint32_t BitByBit(uint64_t value) {
  uint64_t root = 0, bit = 1ull << 62;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return (uint32_t)root;
}

TEST(IntSqrt, SquaresNeighboursAndRangeEnds) {
  for (uint64_t v = 0; v < 70000; v++) ASSERT_EQ(QVIntSqrt(v), BitByBit(v)) << v;
  for (uint64_t r : {3037000499ull, 3037000500ull, 4294967295ull, 1ull << 26, 94906265ull}) {
    for (int64_t d = -2; d <= 2; d++) {
      const uint64_t v = r * r + (uint64_t)d;
      EXPECT_EQ(QVIntSqrt(v), BitByBit(v)) << v;
    }
  }
  EXPECT_EQ(QVIntSqrt(~0ull), 4294967295u);
  EXPECT_EQ(QVIntSqrt(1ull << 63), BitByBit(1ull << 63));
}

}  // namespace
