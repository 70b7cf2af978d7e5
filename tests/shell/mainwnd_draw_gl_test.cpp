// The main window drawing its tree through a shell that renders inside its
// redraw call, on the headless GL harness.
#include <gtest/gtest.h>

#include "gl/shaders.h"
#include "shell/mainwnd.h"
#include "shellgltest.h"
#include "shelltest.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

class MainWndDrawTest : public shelltest::CShellGLTest<400, 200> {};

TEST_F(MainWndDrawTest, RootColourClearsAndTheViewRectangleMovesTheTree) {
  shelltest::CHookClock clock;
  shelltest::CRecordingBridge bridge;
  {
    shelltest::CTestMainWnd wnd(&bridge, 1, &clock);
    // The shell's render call: the screen bound and cleared, then the tree.
    bridge.onRedraw = [&] {
      s_gl->BindScreen();
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      wnd.RenderScreen();
    };
    wnd.OnOrientationChange(0, kW, kH);
    const uint32_t back = 0x302010, fill = 0x20c040;
    wnd.SetColor(back);
    CSurfRect* child =
        new CSurfRect(&wnd, 1, CQVRect(40, 40, 80, 80), CQVRect(40, 40, 80, 80), fill, 1);
    child->SetAlphaQuiet(255);
    wnd.AddChild(child);
    wnd.SetViewRect(CQVRect(100, 0, 500, 500));
    // Two frames: the root's colour clears from the second on.
    for (int i = 0; i < 2; ++i) {
      wnd.SetFlags(wnd.GetFlags() | SURF_FLAG_REDRAW);
      ASSERT_EQ(wnd.CheckRedraw(), 1);
    }
    // Our own arithmetic: the tree is halved about the window's centre and
    // moved 100 pixels right: X = (x - 200) / 2 + 200 + 100, Y = (y - 100)
    // / 2 + 100, so the child covers x 220..259 and y 70..109.
    auto pixels = s_gl->ReadPixels();
    auto at = [&](int x, int y) { return glharness::CHeadlessGL::PixelAt(pixels, kW, x, y); };
    const struct {
      int x, y;
      uint32_t colour;
    } probes[] = {{240, 90, fill}, {221, 71, fill}, {258, 108, fill}, {218, 90, back},
                  {261, 90, back}, {240, 68, back}, {240, 111, back}, {60, 60, back}};
    for (const auto& p : probes)
      EXPECT_LE(glharness::ChannelDistance(at(p.x, p.y), 0xFF000000u | p.colour), 2)
          << p.x << "," << p.y << " " << std::hex << at(p.x, p.y);
  }
}

}  // namespace
