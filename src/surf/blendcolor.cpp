#include "surf/blendcolor.h"

uint32_t BlendColor32(uint32_t from, uint32_t to, int32_t weight) {
  if (weight < 0) weight = 0;
  if (weight > 32) weight = 32;
  const uint32_t w = (uint32_t)weight, rest = 32 - w;
  // Two bytes per pass, each in a 16-bit lane: 255 x 32 fits, so no lane
  // carries into the next.
  uint32_t even = ((to & 0x00FF00FFu) * w + (from & 0x00FF00FFu) * rest) >> 5;
  uint32_t odd = (((to >> 8) & 0x00FF00FFu) * w + ((from >> 8) & 0x00FF00FFu) * rest) >> 5;
  return (even & 0x00FF00FFu) | ((odd & 0x00FF00FFu) << 8);
}
