// Integer square root rounded down, one result bit per step: the distance
// rules of the coverage tables and drawn shapes are written in it.
#pragma once

#include <stdint.h>

inline uint32_t QVIntSqrt(uint64_t value) {
  uint64_t root = 0;
  uint64_t bit = 1ull << 62;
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
