// The LED meter's texture as its design describes it, for tests that check
// LED pixels against the shader's formula: n LEDs of four rows each, six
// dots of 3 columns per LED (the last covers columns 15..18), each texel
// carrying shape (red), glow (green) and lighting threshold (blue).
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace glharness {

inline uint32_t LEDTexel(int n, int brightness, int x, int y) {
  const int k = y / 4, dot = x / 3 > 5 ? 5 : x / 3;
  if (x >= 19) return 0;
  const int half = n / 2;
  const double a = std::abs(half - k) / (double)(half + 1);
  const double b = std::max(a - 0.02, 0.0);
  const int g = k < half ? k + 1 : n - k + 1;
  auto byte = [](double v) { return (uint32_t)std::clamp(std::floor(v * 255), 0.0, 255.0); };
  const uint32_t glow = byte(g / (double)std::max(half, 1) * brightness / 255.0);
  const uint32_t th[6] = {byte(a), byte(b), byte(b), byte(a), 255, 255};
  const int dx = x - 3 * dot, dy = y % 4;
  const bool ex = dx == 0 || dx == 3, ey = dy == 0 || dy == 3;
  const uint32_t shape = ex && ey ? 0x32 : (ex || ey ? 0x80 : 0xFF);
  return shape | glow << 8 | th[dot] << 16;
}

}  // namespace glharness
