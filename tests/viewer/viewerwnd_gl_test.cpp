// The viewer's viewports on the headless GL harness: the first frame fills
// display entry 0 from the GL viewport, and a display's viewport is set
// from its table entry.
#include <gtest/gtest.h>

#include "gl/harness/glharness.h"
#include "platform/programkind.h"
#include "surf/surfscene.h"
#include "viewertest.h"

namespace {

// The shell's render call runs with the window's context current.
class CCurrentBridge : public shelltest::CRecordingBridge {
 public:
  bool IsContextCurrent() override { return true; }
};

class ViewerGLTest : public glharness::GLTest {
 protected:
  static constexpr int kW = 320, kH = 200;
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(s_gl->Resize(kW, kH));
  }
  void TearDown() override {
    if (s_gl && s_gl->IsOpen()) s_gl->Resize(kScreenWidth, kScreenHeight);
    GLTest::TearDown();
  }
  static CQVRect Viewport() {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    return CQVRect(v[0], v[1], v[2], v[3]);
  }
};

TEST_F(ViewerGLTest, FirstFrameTakesTheViewportAndDisplaysSetTheirOwn) {
  CProgramKindScope kind(PROGRAM_VIEWER);
  shelltest::CHookClock clock;
  CCurrentBridge bridge;
  viewertest::CTestViewerWnd wnd(&bridge, 1, &clock);
  // Construction set display 0's (empty) viewport.
  EXPECT_EQ(wnd.GetDisplayRect(0), CQVRect());
  EXPECT_EQ(Viewport(), CQVRect());
  s_gl->BindScreen();
  glViewport(0, 0, kW, kH);
  wnd.RenderScreen();
  EXPECT_EQ(wnd.GetDisplayRect(0), CQVRect(0, 0, kW, kH));
  wnd.SetDisplayViewport(100, 50, 1);
  EXPECT_EQ(wnd.GetDisplayRect(1), CQVRect(0, 0, 100, 50));
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 100, 50));
  EXPECT_EQ(wnd.GetScene()->GetOrientation(), 1u);
  // Back on the screen after an off-screen draw: the current display's.
  glViewport(0, 0, 1, 1);
  wnd.SetViewport();
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 100, 50));
  // A new size sets the viewport at once; the same size again does nothing.
  EXPECT_TRUE(wnd.SetViewportSize(150, 100));
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 150, 100));
  glViewport(0, 0, 1, 1);
  EXPECT_FALSE(wnd.SetViewportSize(150, 100));
  EXPECT_EQ(Viewport(), CQVRect(0, 0, 1, 1));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
