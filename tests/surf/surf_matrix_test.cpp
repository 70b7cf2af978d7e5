// The matrices the tree draws with, against numpy's textbook forms, and the
// screen's projection mapping tree pixels onto the display.
#include <sstream>

#include "common/pyref.h"
#include "gl/glmatrix.h"
#include "surftest.h"

namespace {

const char* kForms = R"PY(
import numpy as np
def T(x, y, z):
    m = np.eye(4); m[0:3, 3] = [x, y, z]; return m
def norm(v):
    n = np.linalg.norm(v); return v if n == 0 else v / n
def frustum(l, r, b, t, n, f):
    m = np.zeros((4, 4))
    m[0, 0] = 2*n/(r-l); m[1, 1] = 2*n/(t-b); m[0, 2] = (r+l)/(r-l); m[1, 2] = (t+b)/(t-b)
    m[2, 2] = -(f+n)/(f-n); m[3, 2] = -1; m[2, 3] = -2*f*n/(f-n)
    return m
def lookat(e, c, up):
    f = norm(c - e); s = norm(np.cross(f, up)); u = norm(np.cross(s, f))
    m = np.eye(4); m[0, 0:3] = s; m[1, 0:3] = u; m[2, 0:3] = -f
    return m @ T(*(-e))
L = lookat(np.array([0, 0, 1.5]), np.array([0, 0, -5.0]), np.array([0, 1.0, 0]))
def perspective(w, h, near_k, shift_k):
    f = (h / 576 + w / 1024) * 0.5
    n = near_k * f
    F = frustum(-w/4, w/4, h/4, -h/4, n, 3000 * f) @ T(-w/2, -h/2, -shift_k * f)
    return F @ L
)PY";

std::vector<double> Numpy(const std::string& expr) {
  std::string script = std::string(kForms) + "m = " + expr +
                       "\nprint(' '.join(repr(float(v)) for v in m.T.reshape(16)))\n";
  std::istringstream in(testref::RunPython(script));
  std::vector<double> out(16);
  for (double& v : out) in >> v;
  return out;
}

void ExpectNear(const float* got, const std::vector<double>& want) {
  for (int i = 0; i < 16; ++i) {
    double tolerance = 1e-5 * (1.0 + std::abs(want[i]));
    EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
  }
}

TEST(SurfMatrix, PerspectiveSetUpForTheStandardDisplay) {
  float m[16];
  CSurf s(nullptr, 1, CQVRect(), CQVRect(), 0);
  s.SetupPerspective(m, 1024, 576);  // f = 1: near 500, far 3000
  ExpectNear(m, Numpy("perspective(1024, 576, 500, 1000)"));
  s.SetupPerspective(m, 800, 1280);
  ExpectNear(m, Numpy("perspective(800, 1280, 500, 1000)"));
}

TEST(SurfMatrix, ScreenProjection) {
  float m[16];
  CSurfScene::ScreenProjection(m, 1280, 800);
  ExpectNear(m, Numpy("perspective(1280, 800, 1000, 2000)"));
}

TEST(SurfMatrix, ScreenProjectionPutsTreePixelsOnTheDisplay) {
  // The plane z = 0 lies 2000 f in front of a frustum whose near plane
  // (1000 f) is half the display wide; the eye sits 1.5 further back, which
  // shrinks the picture by 2000 f / (2000 f + 1.5) about the centre.
  for (auto [w, h] : {std::pair{1024, 576}, std::pair{64, 64}, std::pair{1280, 800}}) {
    float m[16];
    CSurfScene::ScreenProjection(m, w, h);
    double f = (h / 576.0 + w / 1024.0) * 0.5;
    double k = 2000 * f / (2000 * f + 1.5);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w, h}, std::pair{w / 4, 3 * h / 4}}) {
      float p[16];
      MatrixTransformPoint(p, m, Point3{(float)x, (float)y, 0.0f});
      double px = (p[0] / p[3] + 1) / 2 * w, py = (1 - p[1] / p[3]) / 2 * h;
      EXPECT_NEAR(px, w / 2.0 + (x - w / 2.0) * k, 1e-2) << w << "x" << h;
      EXPECT_NEAR(py, h / 2.0 + (y - h / 2.0) * k, 1e-2) << w << "x" << h;
    }
  }
}

TEST(SurfMatrix, TransitionScalesFromTheOldSizeToTheNew) {
  CSurf s(nullptr, 1, CQVRect(0, 0, 100, 40), CQVRect(0, 0, 50, 80), 0);
  float identity[16];
  MatrixIdentity(identity);
  struct Case {
    uint32_t phase;
    int progress;
    double sx, sy;
  } cases[] = {
      {2, 0, 2.0, 0.5},                       // toward 1: rect[0] / rect[1] at the start
      {2, 1000, 1.0, 1.0},                    // the new size at the end
      {2, 500, 1.5, 0.75}, {1, 0, 0.5, 2.0},  // toward 0: rect[1] / rect[0]
      {0, 300, 1.0, 1.0},                     // no transition
  };
  for (const Case& c : cases) {
    RenderContext ctx;
    ctx.transitionPhase = c.phase;
    ctx.transitionProgress = c.progress;
    s.UpdateMatrix(identity, ctx);
    EXPECT_NEAR(s.GetModelMatrix()[0], c.sx, 1e-6) << c.phase << "/" << c.progress;
    EXPECT_NEAR(s.GetModelMatrix()[5], c.sy, 1e-6);
  }
  // A target of zero height gives no ratio: the step is skipped.
  CSurf flat(nullptr, 2, CQVRect(0, 0, 100, 40), CQVRect(0, 0, 50, 0), 0);
  RenderContext ctx;
  ctx.transitionPhase = 2;
  flat.UpdateMatrix(identity, ctx);
  EXPECT_EQ(flat.GetModelMatrix()[0], 1.0f);
  // The offset goes in before the scale.
  ctx = RenderContext();
  ctx.offsetX = 7;
  ctx.offsetY = -3;
  s.UpdateMatrixOffset(identity, ctx, 1, 1);
  EXPECT_EQ(s.GetModelMatrix()[12], 8.0f);
  EXPECT_EQ(s.GetModelMatrix()[13], -2.0f);
  EXPECT_EQ(ctx.offsetX, 7);
}

}  // namespace
