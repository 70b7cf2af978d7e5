// The standard BT.601/BT.709 conversion of a 4:2:0 test frame, computed in
// double as the YUV shader is meant to compute it: luma and chroma sampled
// bilinearly (as GL_LINEAR samples a texture) at a point of the picture,
// chroma on its half-size grid. The reference of every test that draws a
// YUV frame and reads the pixels back.
#pragma once

#include <math.h>

#include <algorithm>

#include "gl/harness/glharness.h"
#include "gl/yuv.h"
#include "gl/yuvframe.h"

namespace testyuv {

// The standard conversion of one sample triple: limited range stretches
// luma 16..235 and chroma 16..240; green from the luma equation. Unclamped.
inline glharness::RGBA Unclamped(double y, double cb, double cr, YUVRange range,
                                 YUVMatrix matrix = YUVMatrix::kBT601) {
  const bool full = range == YUVRange::kFull;
  const double luma = full ? y / 255.0 : (y - 16.0) / 219.0;
  const double pb = (cb - 128.0) / (full ? 255.0 : 224.0);
  const double pr = (cr - 128.0) / (full ? 255.0 : 224.0);
  const double kr = matrix == YUVMatrix::kBT709 ? 0.2126 : 0.299;
  const double kb = matrix == YUVMatrix::kBT709 ? 0.0722 : 0.114;
  const double r = luma + 2.0 * (1.0 - kr) * pr;
  const double b = luma + 2.0 * (1.0 - kb) * pb;
  const double g = (luma - kr * r - kb * b) / (1.0 - kr - kb);
  return {r, g, b, 1.0};
}

inline glharness::RGBA Standard(double y, double cb, double cr, YUVRange range,
                                YUVMatrix matrix = YUVMatrix::kBT601) {
  const glharness::RGBA c = Unclamped(y, cb, cr, range, matrix);
  auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
  return {clamp(c.r), clamp(c.g), clamp(c.b), 1.0};
}

// Plane 0 (Y), 1 (U) or 2 (V) sampled bilinearly at sample position
// (fx, fy) of that plane (sample centres at whole numbers), edges clamped.
inline double SamplePlane(TestFrame& f, int plane, double fx, double fy) {
  const int w = plane ? (f.w + 1) / 2 : f.w, h = plane ? (f.h + 1) / 2 : f.h;
  const int x0 = (int)floor(fx), y0 = (int)floor(fy);
  const double ax = fx - x0, ay = fy - y0;
  auto at = [&](int cx, int cy) {
    cx = std::clamp(cx, 0, w - 1);
    cy = std::clamp(cy, 0, h - 1);
    return (double)(plane == 0 ? f.Y(cx, cy) : plane == 1 ? f.U(cx, cy) : f.V(cx, cy));
  };
  return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) +
         ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1));
}

// A chroma plane as GL_LINEAR samples it at luma pixel (x, y)'s centre:
// chroma position (x / 2 - 0.25, y / 2 - 0.25).
inline double Bilinear(TestFrame& f, bool cr, int x, int y) {
  return SamplePlane(f, cr ? 2 : 1, x / 2.0 - 0.25, y / 2.0 - 0.25);
}

// The colour at picture point (px, py), in luma pixels from the picture's
// top-left corner (pixel centres at + 0.5).
inline uint32_t ExpectedAt(TestFrame& f, double px, double py, YUVRange range,
                           YUVMatrix matrix = YUVMatrix::kBT601) {
  return glharness::FromRGBA(
      Standard(SamplePlane(f, 0, px - 0.5, py - 0.5), SamplePlane(f, 1, px / 2 - 0.5, py / 2 - 0.5),
               SamplePlane(f, 2, px / 2 - 0.5, py / 2 - 0.5), range, matrix));
}

// The colour of luma pixel (x, y) drawn 1:1.
inline uint32_t Expected(TestFrame& f, int x, int y, YUVRange range) {
  return ExpectedAt(f, x + 0.5, y + 0.5, range);
}

// Luma varies at every pixel; chroma is flat in 4 x 4 blocks, each block its
// own colour.
inline void BlockPicture(TestFrame& f) {
  for (int y = 0; y < f.h; y++)
    for (int x = 0; x < f.w; x++) f.Y(x, y) = (uint8_t)(20 + (x * 5 + y * 3) % 215);
  for (int y = 0; y < (f.h + 1) / 2; y++) {
    for (int x = 0; x < (f.w + 1) / 2; x++) {
      const int block = x / 4 + 7 * (y / 4);
      f.U(x, y) = (uint8_t)(30 + block * 37 % 200);
      f.V(x, y) = (uint8_t)(220 - block * 53 % 200);
    }
  }
}

}  // namespace testyuv
