// Reference for rounded shapes drawn by the round-rectangle shader: the
// geometry's corner vector (linear in each patch, so the interpolated
// vector is exact), the ring and edge fragment formulas, and the way back
// from a screen pixel to the plane of the surfaces.
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "gl/harness/glharness.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surfscene.h"

namespace roundref {

// The geometry of a rounded rectangle at (x, y): size, corner radius and
// outset, as the shape buffer is built from them.
struct Shape {
  int x, y, width, height, radius, outset;
  // The corner vector at a point in the surface's coordinates; false
  // outside the geometry.
  bool Vector(double lx, double ly, double* length) const {
    double lo = radius - outset;
    if (lx < -outset || ly < -outset || lx > width + outset || ly > height + outset) return false;
    double vx = lx - std::clamp(lx, lo, width + outset - (double)radius);
    double vy = ly - std::clamp(ly, lo, height + outset - (double)radius);
    *length = std::sqrt(vx * vx + vy * vy);
    return true;
  }
};

// The shader's u_CircleDims from a record {radius, inner code, outer fade,
// inner fade}.
struct Dims {
  double x, y, z, w;
  Dims(int radius, int code, int outer, int inner)
      : x(outer),
        y(code == 2   ? 1.0
          : code == 1 ? 0.25
                      : code),
        z(radius - outer),
        w(inner) {}
};

inline double RingFactor(const Dims& c, double length) {
  double d = length - c.z;
  if (d > 0) return std::max((c.x - d) / c.x, 0.0);
  return std::clamp((c.y + c.w + d) / c.w, 0.0, 1.0);
}

inline double EdgeFactor(const Dims& c, double length) {
  return 1.0 - std::clamp(length - c.z, 0.0, c.x) / c.x;
}

// Screen pixel centres back to the plane of the surfaces: the screen's
// perspective matrix shrinks the plane slightly toward the screen's centre,
// which the soft edges show.
class Unprojection {
 public:
  // The plane z = depth (0: where surfaces lie; vertex lists draw at -5).
  Unprojection(int width, int height, double depth = 0.0) {
    float m[16];
    CSurfScene::ScreenProjection(m, width, height);
    // Plane z = depth to window pixels (rows top first): a 3 x 3 homography.
    double h[3][3] = {{m[0], m[4], m[12] + depth * m[8]},
                      {m[1], m[5], m[13] + depth * m[9]},
                      {m[3], m[7], m[15] + depth * m[11]}};
    double toPixel[3][3] = {
        {width / 2.0, 0, width / 2.0}, {0, -height / 2.0, height / 2.0}, {0, 0, 1}};
    double f[3][3] = {};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) f[r][c] += toPixel[r][k] * h[k][c];
    double det = f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) -
                 f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
                 f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        m_inv[r][c] = (f[r1][c1] * f[r2][c2] - f[r1][c2] * f[r2][c1]) / det;
      }
  }
  // The plane point seen at the centre of pixel (x, y).
  void At(int x, int y, double* px, double* py) const {
    double v[3] = {x + 0.5, y + 0.5, 1.0}, o[3] = {};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) o[r] += m_inv[r][k] * v[k];
    *px = o[0] / o[2];
    *py = o[1] / o[2];
  }

 private:
  double m_inv[3][3];
};

// colour (0x00BBGGRR) at alpha a (0..1) over an opaque background, blended
// "over" or added (GL_SRC_ALPHA, GL_ONE).
inline uint32_t Expected(uint32_t colour, double a, uint32_t background, bool additive) {
  glharness::RGBA src = glharness::ToRGBA(0xFF000000 | colour);
  src.a = a;
  return glharness::FromRGBA(glharness::Blend(src, glharness::ToRGBA(0xFF000000 | background),
                                              GL_SRC_ALPHA,
                                              additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA));
}

// Compares every pixel of the shape's box (grown by 2) with factor(length)
// x alpha over the background; returns how many pixels the shape covers at
// full strength.
template <class Factor>
int ExpectShape(const surftest::CSceneRunner& runner, const std::vector<uint8_t>& px,
                const Unprojection& plane, const Shape& s, uint32_t colour, double alpha,
                uint32_t background, bool additive, Factor factor) {
  int solid = 0, wrong = 0;
  std::ostringstream first;
  for (int py = s.y - s.outset - 2; py < s.y + s.height + s.outset + 2; ++py)
    for (int px0 = s.x - s.outset - 2; px0 < s.x + s.width + s.outset + 2; ++px0) {
      if (px0 < 0 || py < 0 || px0 >= glharness::GLTest::kScreenWidth ||
          py >= glharness::GLTest::kScreenHeight)
        continue;
      double length = 0, f = 0, lx, ly;
      plane.At(px0, py, &lx, &ly);
      if (s.Vector(lx - s.x, ly - s.y, &length)) f = factor(length);
      if (f >= 1.0) ++solid;
      uint32_t want = Expected(colour, alpha * f, background, additive);
      uint32_t got = runner.Pixel(px, px0, py);
      if (glharness::ChannelDistance(got, want) > glharness::kShaderBlend) {
        if (wrong++ == 0)
          first << "first at (" << px0 << ", " << py << "): got 0x" << std::hex << got
                << ", want 0x" << want;
      }
    }
  EXPECT_EQ(wrong, 0) << first.str();
  return solid;
}

}  // namespace roundref

namespace roundref {

// The masked program (vertex lists cut to a rounded rectangle) at a point
// of the drawing plane, for DrawMasked's rectangle, radius and fade with
// all four corners rounded: drawn or discarded, the alpha factor, and how
// far the point lies from the discard line (small: the pixel may go either
// way).
struct Masked {
  bool drawn;
  double factor;
  double margin;
};
inline Masked MaskedAt(double x, double y, double left, double top, double right, double bottom,
                       double radius, double fade) {
  const double l = left, t = top - 0.5, r = right + 0.5, b = bottom;
  const double dx = std::max(std::max(l - x, x - r), 0.0);
  const double dy = std::max(std::max(t - y, y - b), 0.0);
  const double d = std::sqrt(dx * dx + dy * dy) - (radius - fade);
  if (d > fade) return {false, 0.0, d - fade};
  return {true, d > 0 ? (fade - d) / fade : 1.0, fade - d};
}

}  // namespace roundref
