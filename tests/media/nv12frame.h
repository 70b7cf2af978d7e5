// NV12 pictures (4:2:0 bi-planar: luma, then interleaved Cb, Cr pairs) as
// the shell's capture hands them to the local media server, for the
// encoder's and the server's tests and the server's benchmark.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "media/cameraframe.h"

namespace nv12 {

// One picture with its own row lengths (`pad` bytes behind every row).
struct NV12 {
  uint32_t width, height, yRow, cRow;
  std::vector<uint8_t> y, c;
  NV12(uint32_t w, uint32_t h, uint32_t pad = 0)
      : width(w), height(h), yRow(w + pad), cRow(((w + 1) & ~1u) + pad) {
    y.assign(static_cast<size_t>(yRow) * h, 0);
    c.assign(static_cast<size_t>(cRow) * ((h + 1) / 2), 0);
  }
  // Valid while this picture lives.
  CCameraFrame Frame(uint32_t rotation = 0) const {
    CCameraFrame f;
    f.width = width;
    f.height = height;
    f.planeCount = 2;
    f.planes[0] = {y.data(), yRow, height};
    f.planes[1] = {c.data(), cRow, (height + 1) / 2};
    f.rotation = rotation;
    return f;
  }
  // The same picture with `pad` more bytes behind every row.
  NV12 Padded(uint32_t pad) const {
    NV12 out(width, height, pad);
    for (uint32_t r = 0; r < height; r++) std::copy_n(&y[r * yRow], width, &out.y[r * out.yRow]);
    for (uint32_t r = 0; r < (height + 1) / 2; r++)
      std::copy_n(&c[r * cRow], cRow, &out.c[r * out.cRow]);
    return out;
  }
};

// One colour all over.
inline NV12 Flat(uint32_t w, uint32_t h, uint8_t luma, uint8_t cb, uint8_t cr) {
  NV12 f(w, h);
  std::fill(f.y.begin(), f.y.end(), luma);
  for (size_t i = 0; i + 1 < f.c.size(); i += 2) {
    f.c[i] = cb;
    f.c[i + 1] = cr;
  }
  return f;
}

// `count` pictures of a diagonal luma ramp moved `step` levels a frame over
// a chroma pattern that moves too: every frame has something to encode.
inline std::vector<NV12> Moving(uint32_t w, uint32_t h, int count, int step = 4) {
  std::vector<NV12> out;
  for (int n = 0; n < count; n++) {
    NV12 f(w, h);
    for (uint32_t r = 0; r < h; r++)
      for (uint32_t x = 0; x < w; x++) f.y[r * f.yRow + x] = static_cast<uint8_t>(x + r + step * n);
    for (size_t i = 0; i < f.c.size(); i++) f.c[i] = static_cast<uint8_t>(100 + (i + n) % 50);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace nv12
