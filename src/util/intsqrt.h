// Integer square root rounded down: the distance rules of the coverage
// tables and drawn shapes are written in it. The floating-point root is a
// first guess that the integer checks correct, so the result is exact for
// every 64-bit value.
#pragma once

#include <math.h>
#include <stdint.h>

inline uint32_t QVIntSqrt(uint64_t value) {
  uint64_t root = (uint64_t)sqrt((double)value);
  if (root > 0xFFFFFFFFull) root = 0xFFFFFFFFull;
  while (root * root > value) --root;
  while (root < 0xFFFFFFFFull && (root + 1) * (root + 1) <= value) ++root;
  return (uint32_t)root;
}
