// The standard BT.601/BT.709 conversion of YUV samples to RGB, computed in
// double: the reference the YUV drawing tests compare with.
#pragma once

#include <algorithm>

#include "gl/harness/glharness.h"
#include "gl/yuv.h"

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

}  // namespace testyuv
