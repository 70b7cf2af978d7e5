// A 4:2:0 test frame in three separately allocated planes with their own
// strides, as a decoder hands it over: chroma planes of (height + 1) / 2
// rows, bytes past each row's picture part loud (0xEE) so that a copy of
// them shows. The default contents differ at every position.
#pragma once

#include <stdint.h>

#include <vector>

#include "gl/yuv.h"

namespace testyuv {

struct TestFrame {
  TestFrame(int width, int height, int strideY = 0, int strideU = 0, int strideV = 0, int seed = 0)
      : w(width), h(height) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    sy = strideY ? strideY : width;
    su = strideU ? strideU : cw;
    sv = strideV ? strideV : cw;
    y.assign((size_t)sy * height, 0xEE);
    u.assign((size_t)su * ch, 0xEE);
    v.assign((size_t)sv * ch, 0xEE);
    for (int r = 0; r < height; r++)
      for (int x = 0; x < width && x < sy; x++) Y(x, r) = (uint8_t)(x * 7 + r * 13 + seed);
    for (int r = 0; r < ch; r++) {
      for (int x = 0; x < cw && x < su; x++) U(x, r) = (uint8_t)(x * 11 + r * 5 + 50 + seed);
      for (int x = 0; x < cw && x < sv; x++) V(x, r) = (uint8_t)(x * 3 + r * 17 + 100 + seed);
    }
    desc.planeY = y.data();
    desc.planeU = u.data();
    desc.planeV = v.data();
    desc.strideY = sy;
    desc.strideU = su;
    desc.strideV = sv;
    desc.width = width;
    desc.height = height;
  }
  uint8_t& Y(int x, int r) { return y[(size_t)r * sy + x]; }
  uint8_t& U(int x, int r) { return u[(size_t)r * su + x]; }
  uint8_t& V(int x, int r) { return v[(size_t)r * sv + x]; }
  // Every sample of the picture set to one value.
  void Fill(uint8_t luma, uint8_t cb, uint8_t cr) {
    for (int r = 0; r < h; r++)
      for (int x = 0; x < w; x++) Y(x, r) = luma;
    for (int r = 0; r < (h + 1) / 2; r++)
      for (int x = 0; x < (w + 1) / 2; x++) U(x, r) = cb, V(x, r) = cr;
  }

  int w, h, sy, su, sv;
  std::vector<uint8_t> y, u, v;
  YUVFrameDesc desc;
};

}  // namespace testyuv
