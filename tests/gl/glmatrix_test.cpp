// The matrix library against numpy (float64, the textbook definitions of each
// transform), and bit for bit where the arithmetic order is fixed.
#include "gl/glmatrix.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyref.h"

namespace {

// One case: a chain of operations written once as text for numpy and once
// as calls. Each line: op and numbers. The chain starts from the identity.
struct Case {
  const char* name;
  std::vector<std::string> ops;
};

std::vector<float> Numbers(std::istringstream& in) {
  std::vector<float> v;
  float f;
  while (in >> f) v.push_back(f);
  return v;
}

// Runs one chain with the library under test; 16 result floats.
std::vector<float> RunChain(const Case& c) {
  float m[16];
  MatrixIdentity(m);
  for (const std::string& line : c.ops) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    std::vector<float> a = Numbers(in);
    float out[16];
    if (op == "translate") {
      MatrixTranslate(m, out, a[0], a[1], a[2]);
      memcpy(m, out, sizeof(m));
    } else if (op == "translate_in_place") {
      MatrixTranslateInPlace(m, a[0], a[1], a[2]);
    } else if (op == "scale") {
      MatrixScale(m, out, a[0], a[1], a[2]);
      memcpy(m, out, sizeof(m));
    } else if (op == "scale_in_place") {
      MatrixScale(m, m, a[0], a[1], a[2]);
    } else if (op == "rotx" || op == "roty" || op == "rotz") {
      auto f = op == "rotx" ? MatrixRotateX : op == "roty" ? MatrixRotateY : MatrixRotateZ;
      f(m, out, a[0]);
      memcpy(m, out, sizeof(m));
    } else if (op == "axis") {
      MatrixRotateAxis(m, out, a[0], {a[1], a[2], a[3]}, {a[4], a[5], a[6]});
      memcpy(m, out, sizeof(m));
    } else if (op == "frustum") {
      MatrixFrustum(m, a[0], a[1], a[2], a[3], a[4], a[5]);
    } else if (op == "lookat") {
      MatrixLookAt(m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    } else if (op == "load") {
      memcpy(m, a.data(), sizeof(m));
    } else if (op == "mul") {
      MatrixMultiply(out, m, a.data());
      memcpy(m, out, sizeof(m));
    } else if (op == "point") {
      MatrixTransformPoint(out, m, {a[0], a[1], a[2]});
      memcpy(m, out, sizeof(m));
    } else if (op == "normalize") {
      float v[3] = {a[0], a[1], a[2]};
      VectorNormalize(v);
      memset(m, 0, sizeof(m));
      memcpy(m, v, sizeof(v));
    } else {
      ADD_FAILURE() << "unknown op " << op;
    }
  }
  return std::vector<float>(m, m + 16);
}

// The same chains in float64 from the textbook forms (column-major storage
// read as A[r][c] = m[4c + r]).
const char* kNumpyChains = R"PY(
import numpy as np
def rad(d): return np.float64(d) * np.pi / 180.0
def T(x, y, z):
    m = np.eye(4); m[0:3, 3] = [x, y, z]; return m
def S(x, y, z): return np.diag([x, y, z, 1.0])
def R(axis, d):
    c, s = np.cos(rad(d)), np.sin(rad(d)); m = np.eye(4)
    i, j = {'x': (1, 2), 'y': (2, 0), 'z': (0, 1)}[axis]
    m[i, i] = c; m[j, j] = c; m[j, i] = s; m[i, j] = -s
    return m
def norm(v):
    n = np.linalg.norm(v); return v if n == 0 else v / n
def rodrigues(u, d):
    # the textbook rotation about unit u by d degrees
    c, s = np.cos(rad(d)), np.sin(rad(d)); t = 1 - c; x, y, z = u
    m = np.eye(4)
    m[0:3, 0:3] = [[t*x*x + c, t*x*y - s*z, t*x*z + s*y],
                   [t*x*y + s*z, t*y*y + c, t*y*z - s*x],
                   [t*x*z - s*y, t*y*z + s*x, t*z*z + c]]
    return m
def frustum(l, r, b, t, n, f):
    m = np.zeros((4, 4))
    m[0, 0] = 2*n/(r-l); m[1, 1] = 2*n/(t-b); m[0, 2] = (r+l)/(r-l); m[1, 2] = (t+b)/(t-b)
    m[2, 2] = -(f+n)/(f-n); m[3, 2] = -1; m[2, 3] = -2*f*n/(f-n)
    return m
def lookat(e, c, up):
    f = norm(c - e); s = norm(np.cross(f, up)); u = norm(np.cross(s, f))
    m = np.eye(4); m[0, 0:3] = s; m[1, 0:3] = u; m[2, 0:3] = -f
    return m @ T(*(-e))
def fromcols(v): return np.array(v, dtype=np.float64).reshape(4, 4).T
)PY";

std::string NumpyScript(const std::vector<Case>& cases) {
  std::string s = kNumpyChains;
  s += "cases = [\n";
  for (const Case& c : cases) {
    s += " [";
    for (const std::string& op : c.ops) s += "'" + op + "',";
    s += "],\n";
  }
  s += R"PY(]
for ops in cases:
    m = np.eye(4)
    for line in ops:
        w = line.split(); op = w[0]; a = [np.float64(np.float32(x)) for x in w[1:]]
        if op in ('translate', 'translate_in_place'): m = m @ T(*a)
        elif op in ('scale', 'scale_in_place'): m = m @ S(*a)
        elif op in ('rotx', 'roty', 'rotz'): m = m @ R(op[3], a[0])
        elif op == 'axis': m = m @ rodrigues(norm(np.array(a[4:7]) - np.array(a[1:4])), -a[0])
        elif op == 'frustum': m = frustum(*a)
        elif op == 'lookat': m = lookat(np.array(a[0:3]), np.array(a[3:6]), np.array(a[6:9]))
        elif op == 'load': m = fromcols(a)
        elif op == 'mul': m = m @ fromcols(a)
        elif op == 'point':
            p = m @ np.array(a + [1.0]); m = np.zeros((4, 4)); m[:, 0] = p
        elif op == 'normalize':
            m = np.zeros((4, 4)); m[0:3, 0] = norm(np.array(a))
    print(' '.join(repr(float(x)) for x in m.T.flatten()))
)PY";
  return s;
}

TEST(Matrix, ChainsAgreeWithNumpy) {
  const std::string M1 = "1.5 -2 0.25 0 3 4 -1 0 0.5 0.75 2 0 10 -20 30 1";
  const std::vector<Case> cases = {
      {"identity", {}},
      {"translate", {"translate 3 -4 5.5"}},
      {"translate in place", {"rotz 30", "translate_in_place 10 20 -5"}},
      {"scale", {"scale 2 -3 0.5"}},
      {"flip in place", {"translate 5 6 7", "scale_in_place 1 -1 1"}},
      {"rotate x", {"rotx 37.5"}},
      {"rotate y", {"roty -123"}},
      {"rotate z", {"rotz 90"}},
      {"rotate z large", {"rotz 725.25"}},
      {"axis x", {"axis 30 0 0 0 1 0 0"}},
      {"axis oblique", {"axis 75 0 0 0 1 2 -3"}},
      {"axis scaled length", {"axis -140 0 0 0 0 0 9"}},
      {"frustum", {"frustum -1 1 -1 1 1 3"}},
      {"frustum off centre", {"frustum -2 1 -0.5 1.5 0.1 100"}},
      {"look at", {"lookat 0 0 5 0 0 0 0 1 0"}},
      {"look at oblique", {"lookat 3 -2 7 0.5 1 -1 0 1 0.2"}},
      {"look at degenerate", {"lookat 0 0 5 0 0 0 0 0 1"}},
      {"multiply identity", {"load " + M1, "mul 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"}},
      {"multiply", {"load " + M1, "mul 2 0 1 0 -1 3 0 0 0.5 0.5 -2 0 4 -3 2 1"}},
      {"point at origin", {"load " + M1, "point 0 0 0"}},
      {"point", {"frustum -1 1 -1 1 1 3", "rotx 20", "translate 1 2 -2", "point 0.5 -0.25 1"}},
      {"normalize zero", {"normalize 0 0 0"}},
      {"normalize 3 0 4", {"normalize 3 0 4"}},
      {"scene chain",
       {"frustum -0.5 0.5 -0.4 0.4 1 50", "translate 0 0 -10", "rotx -25", "roty 40",
        "scale 0.01 -0.01 0.01", "translate -320 -240 0", "point 100 50 0"}},
      {"plan view chain",
       {"lookat 0 -8 6 0 0 0 0 0 1", "axis 33 0 0 0 0 0 1", "translate 1 1 0", "point 2 3 0.5"}},
  };
  std::istringstream numpy(testref::RunPython(NumpyScript(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> got = RunChain(c);
    for (int i = 0; i < 16; i++) {
      double want = 0;
      ASSERT_TRUE(numpy >> want) << "numpy gave too few values";
      EXPECT_NEAR(got[i], want, 2e-6 * std::max(1.0, fabs(want))) << "element " << i;
    }
  }
}

// Step order of the product: ((a0 b0 + a4 b1) + a8 b2) + a12 b3, in float.
TEST(Matrix, MultiplySumsInTheFixedOrder) {
  // Rows of a with large cancelling terms, so that any other order of the
  // four products rounds differently in float32.
  float a[16], b[16];
  for (int i = 0; i < 16; i++) {
    a[i] = (i % 2 ? -1.0f : 1.0f) * (1.0f + (float)i * 0.37f) * (i % 4 == 0 ? 1e8f : 1.0f);
    b[i] = 0.3f + (float)i * 0.71f;
  }
  a[0] = 1e8f, a[4] = 3.0f, a[8] = -1e8f, a[12] = 0.7f;
  float out[16];
  MatrixMultiply(out, a, b);
  std::ostringstream script;
  script << "import numpy as np, struct\nf = np.float32\na = [";
  for (float v : a) script << "f(float.fromhex('" << std::hexfloat << (double)v << "')),";
  script << "]\nb = [";
  for (float v : b) script << "f(float.fromhex('" << std::hexfloat << (double)v << "')),";
  script << R"PY(]
fixed, other = [], []
for c in range(4):
    for r in range(4):
        fixed.append(((a[r]*b[4*c] + a[4+r]*b[4*c+1]) + a[8+r]*b[4*c+2]) + a[12+r]*b[4*c+3])
        other.append(a[r]*b[4*c] + (a[4+r]*b[4*c+1] + (a[8+r]*b[4*c+2] + a[12+r]*b[4*c+3])))
print(' '.join(struct.pack('<f', x).hex() for x in fixed))
print(sum(1 for x, y in zip(fixed, other) if x != y))
)PY";
  std::istringstream py(testref::RunPython(script.str()));
  for (int i = 0; i < 16; i++) {
    std::string hex;
    ASSERT_TRUE(py >> hex);
    EXPECT_EQ(testref::ToHex(&out[i], 4), hex) << "element " << i;
  }
  int differing = 0;
  py >> differing;
  EXPECT_GT(differing, 0) << "the fixture does not tell summation orders apart";
}

TEST(Matrix, RotateZ90KeepsTheFloatCosine) {
  float id[16], m[16], p[16];
  MatrixIdentity(id);
  MatrixRotateZ(id, m, 90.0f);
  MatrixTransformPoint(p, m, {1, 0, 0});
  EXPECT_EQ(p[0], -4.3711388e-08f);
  EXPECT_EQ(p[1], 1.0f);
  EXPECT_EQ(p[2], 0.0f);
  EXPECT_EQ(p[3], 1.0f);
  for (int i = 4; i < 16; i++) EXPECT_EQ(p[i], 0.0f);
}

TEST(Matrix, LookAtAlongUpLeavesTheFirstTwoRowsZero) {
  float m[16];
  for (float& v : m) v = 7.0f;  // previous content is discarded
  MatrixLookAt(m, 0, 0, 5, 0, 0, 0, 0, 0, 1);
  for (int c = 0; c < 4; c++) {
    EXPECT_EQ(m[4 * c], 0.0f);
    EXPECT_EQ(m[4 * c + 1], 0.0f);
  }
  EXPECT_FALSE(std::isnan(m[10]));
  EXPECT_EQ(m[10], 1.0f);
  EXPECT_EQ(m[14], -5.0f);
  EXPECT_EQ(m[15], 1.0f);
}

TEST(Matrix, ScaleInPlaceEqualsScaleIntoAnother) {
  float m[16], other[16];
  for (int i = 0; i < 16; i++) m[i] = (float)i * 1.25f - 3.0f;
  float before[16];
  memcpy(before, m, sizeof(m));
  MatrixScale(m, other, 1, -1, 1);
  MatrixScale(m, m, 1, -1, 1);
  EXPECT_EQ(memcmp(m, other, sizeof(m)), 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], (i / 4 == 1) ? -before[i] : before[i]) << i;
}

TEST(Matrix, RotateAxisIsRotateXOfTheNegatedAngle) {
  float src[16], viaAxis[16], viaX[16];
  for (int i = 0; i < 16; i++) src[i] = 0.5f + (float)((i * 7) % 5) - (float)i * 0.125f;
  for (float degrees : {0.0f, 17.0f, -45.5f, 90.0f, 181.0f, 333.3f}) {
    MatrixRotateAxis(src, viaAxis, degrees, {0, 0, 0}, {1, 0, 0});
    MatrixRotateX(src, viaX, -degrees);
    for (int i = 0; i < 16; i++) EXPECT_EQ(viaAxis[i], viaX[i]) << degrees << " element " << i;
  }
}

TEST(Matrix, RotateAxisOfAPointAxisZeroesTheRotation) {
  float id[16], m[16];
  MatrixIdentity(id);
  MatrixRotateAxis(id, m, 40.0f, {2, 3, 4}, {2, 3, 4});
  for (int i = 0; i < 15; i++) EXPECT_EQ(m[i], 0.0f) << i;
  EXPECT_EQ(m[15], 1.0f);
}

TEST(Matrix, FrustumAndNormalizeEdgeValues) {
  float m[16];
  MatrixFrustum(m, -1, 1, -1, 1, 1, 3);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[5], 1.0f);
  EXPECT_EQ(m[10], -2.0f);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_EQ(m[14], -3.0f);
  EXPECT_EQ(m[15], 0.0f);
  float v[3] = {3, 0, 4};
  VectorNormalize(v);
  EXPECT_EQ(v[0], 0.6f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.8f);
}

}  // namespace
