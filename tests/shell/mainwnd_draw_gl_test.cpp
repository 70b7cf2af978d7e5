// The main window drawing its tree through a shell that renders inside its
// redraw call, on the headless GL harness.
#include <gtest/gtest.h>

#include "comm/qvmsg.h"
#include "gl/shaders.h"
#include "shell/mainwnd.h"
#include "shellgltest.h"
#include "shelltest.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

class MainWndDrawTest : public shelltest::CShellGLTest<400, 200> {
 protected:
  struct Probe {
    int x, y;
    uint32_t colour;  // 0x00BBGGRR
  };
  // Each probe's colour in the frame on the screen, within 2 per channel.
  void ExpectProbes(const std::vector<Probe>& probes) {
    auto pixels = s_gl->ReadPixels();
    for (const Probe& p : probes) {
      const uint32_t got = glharness::CHeadlessGL::PixelAt(pixels, kW, p.x, p.y);
      EXPECT_LE(glharness::ChannelDistance(got | 0xFF000000u, 0xFF000000u | p.colour), 2)
          << p.x << "," << p.y << " " << std::hex << got;
    }
  }
};

// The shell's render call runs with the window's context current; the
// window is built without it (the fixture owns the shader set).
class CCurrentBridge : public shelltest::CRecordingBridge {
 public:
  bool IsContextCurrent() override { return current; }
  bool current = false;
};

// The harness's screen is a frame buffer object where the program's is the
// window's own (0).
class CHarnessScreenWnd : public shelltest::CTestMainWnd {
 public:
  CHarnessScreenWnd(CShellBridge* bridge, CSurfClock* clock, uint32_t screen)
      : CTestMainWnd(bridge, 1, clock), m_screen(screen) {}
  uint32_t GetScreenFramebuffer() override { return m_screen; }

 private:
  uint32_t m_screen;
};

// Controller messages written by surfwire.py through the window's own
// dispatcher.
void Dispatch(CMainWnd& wnd, const std::string& expression) {
  for (std::vector<uint8_t> frame : surftest::Wire(std::vector<std::string>{expression})) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
    wnd.CMainWnd::DispatchMessage(&msg);
  }
}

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
    ExpectProbes({{240, 90, fill},
                  {221, 71, fill},
                  {258, 108, fill},
                  {218, 90, back},
                  {261, 90, back},
                  {240, 68, back},
                  {240, 111, back},
                  {60, 60, back}});
  }
}

// A live background drawn through its frame buffer (a corner radius, or a
// Scale of 2) binds the screen again and asks the window for its viewport:
// the blit and every surface drawn after it in the frame land where the
// tree puts them.
TEST_F(MainWndDrawTest, SurfacesAfterAFrameBufferBackgroundKeepTheWindowViewport) {
  const std::string green = "qvstring('void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }')";
  const struct {
    const char* name;
    std::string background;
  } cases[] = {
      {"corner radius",
       "Record(1, 65, (20, 20, 64, 64), payload=livebg_payload([('Model', "
       "'GLSL')], corner=16, data=bytes(range(100, 116)) + " +
           green + "))"},
      {"scale 2",
       "Record(1, 49, (20, 20, 64, 64), payload=livebg_payload([('Model', 'GLSL'), "
       "('Scale', '2')], data=bytes(range(100, 116)) + " +
           green + "))"},
  };
  const uint32_t back = 0x302010, fill = 0x2040c0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shelltest::CHookClock clock;
    CCurrentBridge bridge;
    CHarnessScreenWnd wnd(&bridge, &clock, s_gl->Screen());
    bridge.current = true;
    // The SDL shell's render call: the screen bound, its viewport set and
    // cleared, then the tree (whose root has no colour of its own).
    bridge.onRedraw = [&] {
      s_gl->BindScreen();
      glViewport(0, 0, kW, kH);
      glClearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      wnd.RenderScreen();
    };
    wnd.OnOrientationChange(0, kW, kH);
    Dispatch(wnd, "tree(APPEND_TREE, [(0, " + c.background +
                      "), (0, Record(2, 1, (240, 120, 100, 50), payload=rect_payload(1, " +
                      std::to_string(fill) + ")))])");
    wnd.SetFlags(wnd.GetFlags() | SURF_FLAG_REDRAW);
    ASSERT_EQ(wnd.CheckRedraw(), 1);
    // The background's green, the rectangle drawn after it and the clear
    // colour around it.
    ExpectProbes({{52, 52, 0x00FF00},
                  {242, 122, fill},
                  {338, 168, fill},
                  {290, 145, fill},
                  {237, 145, back},
                  {290, 117, back},
                  {343, 145, back},
                  {290, 172, back},
                  {150, 60, back},
                  {10, 190, back}});
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    Dispatch(wnd, "message(DELETE_CHILDREN, u32(0))");
    wnd.SetFlags(wnd.GetFlags() | SURF_FLAG_REDRAW);
    wnd.CheckRedraw();
  }
}

}  // namespace
