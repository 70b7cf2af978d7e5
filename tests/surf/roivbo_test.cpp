// The highlight cursor's frame strip: the 22 vertices against the frame
// layout computed in Python, the corner limits (negative corners kept
// inside the frame), texture corners scaled with limited frame corners, and
// the buffer kept in place when nothing changed.
#include "surf/roivbo.h"

#include <sstream>

#include "common/pyref.h"
#include "gl/harness/glharness.h"

namespace {

// x, y, u, v of the strip from the frame layout: outer columns 0, cw,
// w - cw, w and rows 0, ch, h - ch, h, the corners between 0 and just under
// half a side; texture corners of tcw x tch texels (default: cw x ch)
// shrink in proportion with the frame's.
std::vector<float> Reference(int w, int h, int tw, int th, int cw, int ch, int tcw = -1,
                             int tch = -1) {
  std::ostringstream args;
  args << w << "," << h << "," << tw << "," << th << "," << cw << "," << ch << ","
       << (tcw < 0 ? cw : tcw) << "," << (tch < 0 ? ch : tch);
  std::istringstream in(testref::RunPython("w, h, tw, th, cw0, ch0, tcw, tch = " + args.str() +
                                           R"PY(
cw = max(0, min(cw0, w // 2 - 1)); ch = max(0, min(ch0, h // 2 - 1))
tx = tcw * cw / cw0 if cw0 > 0 else 0; ty = tch * ch / ch0 if ch0 > 0 else 0
X = [0, cw, w - cw, w]; Y = [0, ch, h - ch, h]
U = [0, tx / tw, (tw - tx) / tw, 1]; V = [0, ty / th, 1 - ty / th, 1]
order = [(0,0),(0,1),(1,0),(1,1),(2,0),(2,1),(3,0),(3,1),(3,2),(2,1),(2,2),(1,1),(1,2),(0,1),(0,2),
         (0,3),(1,2),(1,3),(2,2),(2,3),(3,2),(3,3)]
for c, r in order:
    print(X[c], Y[r], U[c], V[r])
)PY"));
  std::vector<float> out;
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

void ExpectStrip(const CROIVBO::Vertices& got, const std::vector<float>& want) {
  ASSERT_EQ(want.size(), 22u * 4);
  for (int i = 0; i < 22; ++i) {
    const float* v = &got[i * 5];
    EXPECT_FLOAT_EQ(v[0], want[i * 4]) << "x of vertex " << i;
    EXPECT_FLOAT_EQ(v[1], want[i * 4 + 1]) << "y of vertex " << i;
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_NEAR(v[3], want[i * 4 + 2], 1e-6) << "u of vertex " << i;
    EXPECT_NEAR(v[4], want[i * 4 + 3], 1e-6) << "v of vertex " << i;
  }
}

TEST(ROIVBO, StripMatchesTheFrameLayout) {
  struct Case {
    int w, h, tw, th, cw, ch;
  } cases[] = {
      {200, 100, 120, 120, 42, 42},  // defaults: corners 42
      {200, 60, 120, 120, 42, 42},   // a 60-pixel target limits the height to 29
      {50, 300, 32, 32, 12, 12},     // and a narrow one the width to 24
      {17, 9, 120, 120, 42, 42},
      // A negative corner (a glow width of -32768) stays at 0, inside the frame.
      {200, 100, 32, 32, -32766, -32766},
      {200, 100, 120, 120, -1, 42},
      {3, 2, 120, 120, 42, 42},  // sides too small for any corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", corners " +
                 std::to_string(c.cw) + " x " + std::to_string(c.ch));
    const CROIVBO::Vertices v = CROIVBO::Build(c.w, c.h, c.tw, c.th, c.cw, c.ch);
    ExpectStrip(v, Reference(c.w, c.h, c.tw, c.th, c.cw, c.ch));
    for (int i = 0; i < 22; ++i) {
      EXPECT_GE(v[i * 5], 0.0f) << i;
      EXPECT_LE(v[i * 5], (float)c.w) << i;
      EXPECT_GE(v[i * 5 + 1], 0.0f) << i;
      EXPECT_LE(v[i * 5 + 1], (float)c.h) << i;
    }
  }
  // Frame corners of 300 showing texture corners of 42 texels (a shape
  // that animates towards a smaller one): limited to 49 and 29, the
  // texture's corners shrink with them.
  struct Scaled {
    int w, h, tw, th, cw, ch, tcw, tch;
  } scaled[] = {
      {100, 60, 120, 120, 300, 300, 42, 42},
      {200, 100, 120, 120, 30, 30, 42, 42},  // unlimited: 30 pixels show 42 texels
      {200, 100, 32, 32, 0, 0, 12, 12},
  };
  for (const Scaled& c : scaled) {
    SCOPED_TRACE(std::to_string(c.cw) + " showing " + std::to_string(c.tcw));
    ExpectStrip(CROIVBO::Build(c.w, c.h, c.tw, c.th, c.cw, c.ch, c.tcw, c.tch),
                Reference(c.w, c.h, c.tw, c.th, c.cw, c.ch, c.tcw, c.tch));
  }
  CROIVBO::Vertices v = CROIVBO::Build(200, 60, 120, 120, 42, 42);
  EXPECT_EQ(v[1 * 5 + 1], 29.0f);   // (0, ch)
  EXPECT_EQ(v[2 * 5 + 0], 42.0f);   // (cw, 0)
  EXPECT_EQ(v[14 * 5 + 1], 31.0f);  // (0, h - ch)
}

class ROIVBOGLTest : public glharness::GLTest {};

std::vector<float> BufferContents(int32_t buffer) {
  std::vector<float> out(22 * 5);
  glBindBuffer(GL_ARRAY_BUFFER, (GLuint)buffer);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(out.size() * sizeof(float)), out.data());
  return out;
}

TEST_F(ROIVBOGLTest, BuiltOnceAndRefilledInPlace) {
  CROIVBO frame;
  frame.Update(200, 100, 120, 120, 42, 42);
  ASSERT_NE(frame.m_buffer, -1);
  int32_t name = frame.m_buffer;
  CROIVBO::Vertices want = CROIVBO::Build(200, 100, 120, 120, 42, 42);
  EXPECT_EQ(BufferContents(name), std::vector<float>(want.begin(), want.end()));
  // Same inputs: nothing uploaded (the contents stay as overwritten here).
  std::vector<float> marker(22 * 5, 7.0f);
  glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(marker.size() * sizeof(float)), marker.data());
  frame.Update(200, 100, 120, 120, 42, 42);
  EXPECT_EQ(BufferContents(name), marker);
  // A new size: the same name, new contents.
  frame.Update(80, 60, 120, 120, 42, 42);
  EXPECT_EQ(frame.m_buffer, name);
  want = CROIVBO::Build(80, 60, 120, 120, 42, 42);
  EXPECT_EQ(BufferContents(name), std::vector<float>(want.begin(), want.end()));
  // New texture corners alone are a change too.
  frame.Update(80, 60, 120, 120, 42, 42, 30, 30);
  EXPECT_EQ(frame.m_buffer, name);
  want = CROIVBO::Build(80, 60, 120, 120, 42, 42, 30, 30);
  EXPECT_EQ(BufferContents(name), std::vector<float>(want.begin(), want.end()));
}

}  // namespace
