// The SDL shell without a display: SDL's offscreen video driver gives the
// window an EGL pbuffer, so the shell's own start-up (context, GL services,
// main window, frame loop) runs as in the programs, without an X server.
//
// The test's thread is the shell's main thread: it opens the shell, builds
// the main window and runs the shell's events and queued calls while it
// waits.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "gl/harness/glharness.h"
#include "graphics/alphadib.h"
#include "graphics/glservices.h"
#include "graphics/graphstore.h"
#include "shell/launchpagefactory.h"
#include "shell/mainwnd.h"
#include "shell/sdl/headless/headlessshell.h"
#include "shell/sdl/sdlshell.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

// fontconfig parses the system's configuration into allocations it keeps
// to the end of the process. SDL keeps a thread's current GL context in
// storage it frees only for threads it made: the frame loops that render
// here (through EGL, as on Wayland) each leave that block behind (on X11
// the shell makes contexts current through GLX and does not).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libSDL2-2.0.so\n";
}

namespace {

constexpr int kW = 160, kH = 100;

// Before the settings are read and SDL starts: a small window on the
// offscreen driver, software GL.
class CHeadlessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("OVRA_WINDOW_SIZE", (std::to_string(kW) + "x" + std::to_string(kH)).c_str(), 1);
    setenv("OVRA_DISPLAY_SCALE", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
  }
};
::testing::Environment* const s_headless =
    ::testing::AddGlobalTestEnvironment(new CHeadlessEnvironment);

// A main window that keeps a copy of each frame it draws (read before the
// shell swaps, context current) and counts its frames.
class CProbeWnd : public CMainWnd {
 public:
  using CMainWnd::CMainWnd;
  ~CProbeWnd() override { Shutdown(); }
  void RenderScreen() override {
    CMainWnd::RenderScreen();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<uint8_t> pixels((size_t)viewport[2] * viewport[3] * 4);
    glReadPixels(0, 0, viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::lock_guard<std::mutex> hold(m_lock);
    m_pixels.swap(pixels);
    m_width = viewport[2];
    m_height = viewport[3];
    m_glError = glGetError();
    m_frames.fetch_add(1);
  }
  int Frames() const { return m_frames.load(); }
  // Pixels of the last frame whose channels all exceed 128, inside the
  // rectangle (top-down window coordinates) or outside it.
  void CountLit(int x0, int y0, int x1, int y1, int* inside, int* outside) {
    std::lock_guard<std::mutex> hold(m_lock);
    *inside = *outside = 0;
    for (int row = 0; row < m_height; ++row)
      for (int x = 0; x < m_width; ++x) {
        const uint8_t* p = &m_pixels[((size_t)row * m_width + x) * 4];
        if (p[0] <= 128 || p[1] <= 128 || p[2] <= 128) continue;
        const int y = m_height - 1 - row;  // GL rows come bottom first
        (x >= x0 && x < x1 && y >= y0 && y < y1 ? *inside : *outside) += 1;
      }
  }
  GLenum GLError() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_glError;
  }

 private:
  std::mutex m_lock;
  std::vector<uint8_t> m_pixels;
  int m_width = 0, m_height = 0;
  GLenum m_glError = GL_NO_ERROR;
  std::atomic<int> m_frames{0};
};

class CHeadlessShell : public CPumpedShell {
 public:
  explicit CHeadlessShell(bool renderOnMain) : CPumpedShell(MakeOptions(renderOnMain)) {}
  using CSdlShell::RenderFrame;

  CProbeWnd* Probe() { return static_cast<CProbeWnd*>(MainWnd()); }

 protected:
  CMainWnd* MakeMainWnd(uint32_t scale) override { return new CProbeWnd(this, scale); }

 private:
  static Options MakeOptions(bool renderOnMain) {
    Options o;
    o.title = "headless";
    o.renderOnMain = renderOnMain;
    return o;
  }
};

// A controller message from tests/peers/surfwire.py's expression.
std::vector<uint8_t> Wire(const std::string& expression) {
  std::vector<unsigned char> bytes = testref::RunPythonHex(
      "import sys; sys.path.insert(0, '" + std::string(OVRA_SOURCE_DIR) +
      "/tests/peers'); from surfwire import *; print((" + expression + ").hex())");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Dispatch(CMainWnd* wnd, std::vector<uint8_t> frame) {
  ASSERT_GE(frame.size(), CQVMSG::kHeaderSize);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  wnd->DispatchMessage(&msg);
}

class SdlShellHeadless : public ::testing::Test {
 protected:
  // The shell opened on the offscreen driver; false (skipped, or failed
  // under OVRA_REQUIRE_GL=1) without GL.
  bool OpenShell(bool renderOnMain) {
    m_shell.reset(new CHeadlessShell(renderOnMain));
    bool opened = false;
    m_skip = OpenHeadlessShell(m_shell.get(), &opened);
    if (!opened) m_shell.reset();
    return opened;
  }
  // The main window goes first: its loop calls the shell's overrides,
  // which a destroyed test shell no longer has.
  void CloseShell() {
    if (m_shell) m_shell->ReleaseMainWnd();
    m_shell.reset();
  }
  void TearDown() override { CloseShell(); }

  std::unique_ptr<CHeadlessShell> m_shell;
  std::string m_skip;
};

// The GL services are the only road from text and pictures to textures:
// without them the programs' windows drew no text at all. The shell installs
// them with its context and takes them away with it.
TEST_F(SdlShellHeadless, OpenInstallsTheGLServicesThatTheWindowsTextDrawsThrough) {
  HEADLESS_OPENED_OR_END(OpenShell(true));
  EXPECT_NE(GetGLServices(), nullptr);
  m_shell->CreateMainWnd();
  CProbeWnd* wnd = m_shell->Probe();
  ASSERT_NE(wnd, nullptr);
  // The highlight cursor hidden as a controller does; then a white text
  // surface at (20, 30), 120 x 40, on the black window.
  Dispatch(wnd, Wire("repeated(CURSOR_LOOK, [bytes([0, 0]) + colour3(0) + colour3(0)])"));
  Dispatch(wnd, Wire("tree(APPEND_TREE, [(0, Record(5, 6, (20, 30, 120, 40), "
                     "payload=text_payload(6, 'HHHH', colour=0xFFFFFF, size=32)))])"));
  // A frame drawn on this thread, as the loop's redraw would.
  wnd->SetStateBit0();
  const int before = wnd->Frames();
  m_shell->RenderFrame();
  ASSERT_GT(wnd->Frames(), before);
  int inside = 0, outside = 0;
  wnd->CountLit(20, 30, 140, 70, &inside, &outside);
  // Four glyphs of a 32-pixel font cover far more than 100 pixels; nothing
  // else on the window is light.
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(wnd->GLError(), (GLenum)GL_NO_ERROR);
  CloseShell();
  EXPECT_EQ(GetGLServices(), nullptr);
}

// A first screen as the launcher's: a page whose 0 ms timer the frame loop
// runs (the configurator's connect dialog comes from such a timer). The
// factory notes whether the loop already ran while the page was built.
class CTimerPage : public CSurfRect {
 public:
  CTimerPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, std::atomic<int>* fired)
      : CSurfRect(parent, 900, rect0, rect1, 0x000000, 1), m_fired(fired) {
    if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, 0, 0);
  }
  void OnTimer() override { m_fired->fetch_add(1); }

 private:
  std::atomic<int>* m_fired;
};

class CTimerPageFactory : public CLaunchPageFactory {
 public:
  CSurf* CreateLaunchPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                          int autoConnect) override {
    CMainWnd* wnd = GetMainWnd();
    loopRunning.store(wnd && wnd->IsAnimationThreadRunning() ? 1 : 0);
    built.fetch_add(1);
    return new CTimerPage(parent, rect0, rect1, &fired);
  }
  std::atomic<int> built{0}, loopRunning{-1}, fired{0};
};

class CFactoryScope {
 public:
  explicit CFactoryScope(CLaunchPageFactory* f) { SetLaunchPageFactory(f); }
  ~CFactoryScope() { SetLaunchPageFactory(nullptr); }
};

// The frame loop reads the tree and its root's flags: the first screen is
// built before the loop starts, whose first pass then runs the page's timer.
TEST_F(SdlShellHeadless, TheFirstScreenIsBuiltBeforeTheFrameLoopRuns) {
  CTimerPageFactory factory;
  CFactoryScope scope(&factory);
  HEADLESS_OPENED_OR_END(OpenShell(false));
  m_shell->CreateMainWnd();
  ASSERT_NE(m_shell->MainWnd(), nullptr);
  EXPECT_EQ(factory.built.load(), 1);
  EXPECT_EQ(factory.loopRunning.load(), 0);
  EXPECT_TRUE(m_shell->MainWnd()->IsAnimationThreadRunning());
  EXPECT_TRUE(m_shell->PumpUntil([&] { return factory.fired.load() > 0; }));
}

// Exposes arrive on the main thread while the loop clears the redraw bit
// they set: each one is drawn, and both sides touch the root's flags under
// the render-tree lock (the ThreadSanitizer run checks that).
TEST_F(SdlShellHeadless, EveryExposeWhileTheLoopDrawsGetsAFrame) {
  CTimerPageFactory factory;
  CFactoryScope scope(&factory);
  HEADLESS_OPENED_OR_END(OpenShell(false));
  m_shell->CreateMainWnd();
  CProbeWnd* wnd = m_shell->Probe();
  ASSERT_NE(wnd, nullptr);
  SDL_Event expose;
  SDL_zero(expose);
  expose.type = SDL_WINDOWEVENT;
  expose.window.event = SDL_WINDOWEVENT_EXPOSED;
  for (int i = 0; i < 40; ++i) {
    const int frames = wnd->Frames();
    m_shell->HandleEvent(expose);
    ASSERT_TRUE(m_shell->PumpUntil([&] { return wnd->Frames() > frames; })) << "expose " << i;
  }
}

// The application images beside the program decode at the sizes their
// files declare (read from the PNG headers by Python); names that are not
// plain file names, or that name no image, give none.
TEST(SdlShellAppImages, DecodeAtTheirFileSizesAndOnlyByPlainName) {
  const std::string listing = testref::RunPython(
      "import glob, os, struct\n"
      "for f in sorted(glob.glob('" +
      std::string(OVRA_SOURCE_DIR) +
      "/assets/icons/*.png')):\n"
      "    d = open(f, 'rb').read(24)\n"
      "    print(os.path.basename(f), *struct.unpack('>II', d[16:24]))\n");
  std::istringstream lines(listing);
  std::string name;
  int width = 0, height = 0, count = 0;
  while (lines >> name >> width >> height) {
    SCOPED_TRACE(name);
    std::unique_ptr<CAlphaDIB> dib(CSdlShell::LoadAppPNG(name));
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->GetWidth(), width);
    EXPECT_EQ(dib->GetHeight(), height);
    ++count;
  }
  EXPECT_GE(count, 12);
  for (const char* bad : {"", "missing.png", "../icons/ovra.png", "/etc/passwd", "icons/ovra.png"})
    EXPECT_EQ(std::unique_ptr<CAlphaDIB>(CSdlShell::LoadAppPNG(bad)), nullptr) << bad;
}

// An application image goes into its graphic-store slot the right way up,
// premultiplied: the slot's pixels against Pillow's reading of the file at
// points near each corner and in the middle (the background's sky at the
// top, its ground at the bottom).
TEST(SdlShellAppImages, LoadIntoTheirSlotsTheRightWayUp) {
  CGraphicStore store;
  CGraphicStore* before = GetGraphicStore();
  SetGraphicStore(&store);
  CHeadlessShell shell(true);
  for (const char* name : {"butterfly_landscape.png", "ovra.png", "check.png"}) {
    SCOPED_TRACE(name);
    shell.LoadAppImage(name, 7);
    CDIBDC32* icon = store.GetIcon(7);
    ASSERT_NE(icon, nullptr);
    CQVDibDC* dib = icon->GetBitmap();
    const std::string listing = testref::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" +
        std::string(OVRA_SOURCE_DIR) + "/assets/icons/" + name +
        "').convert('RGBA')\n"
        "w, h = im.size\n"
        "for x, y in ((w // 10, h // 10), (w - 1 - w // 10, h // 10), (w // 2, h // 2),\n"
        "             (w // 10, h - 1 - h // 10), (w - 1 - w // 3, h - 1 - h // 6)):\n"
        "    r, g, b, a = im.getpixel((x, y))\n"
        "    print(x, y, r * a // 255, g * a // 255, b * a // 255, a)\n");
    std::istringstream lines(listing);
    int x = 0, y = 0, points = 0;
    uint32_t want[4];
    while (lines >> x >> y >> want[0] >> want[1] >> want[2] >> want[3]) {
      const uint8_t* got = (const uint8_t*)dib->GetPixelAddress(x, y);
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], 2) << "channel " << c << " at (" << x << ", " << y << ")";
      ++points;
    }
    EXPECT_EQ(points, 5);
  }
  SetGraphicStore(before);
}

}  // namespace
