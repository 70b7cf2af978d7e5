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
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "gl/harness/glharness.h"
#include "graphics/alphadib.h"
#include "graphics/glservices.h"
#include "graphics/graphstore.h"
#include "launcher/userlaunchpage.h"
#include "shell/launchpagefactory.h"
#include "shell/mainwnd.h"
#include "shell/qvcomm.h"
#include "shell/sdl/headless/headlessshell.h"
#include "shell/sdl/sdlshell.h"
#include "surf/surf_cursor.h"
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
    // The launcher's searches stay on loopback.
    setenv("OVRA_DISCOVERY_ADDRESS", "127.255.255.255", 1);
    setenv("OVRA_NETWORK_INTERFACE", "lo", 1);
    setenv("OVRA_CONTROLLER_PORT", "9", 1);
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
    {
      // A reference frame leaves the highlight cursor out (alpha 0 draws
      // nothing), so that what the cursor adds to a frame shows.
      CSurfHold render(GetScene()->GetRenderLock());
      CSurfCursor* cursor = GetScene()->GetCursor();
      const uint32_t alpha = cursor->GetAlpha();
      if (m_withoutCursor) cursor->SetAlphaQuiet(0);
      CMainWnd::RenderScreen();
      cursor->SetAlphaQuiet(alpha);
    }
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
  void SetWithoutCursor(bool without) { m_withoutCursor = without; }
  // The last frame's pixels, RGBA rows bottom first, and its size.
  std::vector<uint8_t> LastFrame(int* width, int* height) {
    std::lock_guard<std::mutex> hold(m_lock);
    *width = m_width;
    *height = m_height;
    return m_pixels;
  }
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
  bool m_withoutCursor = false;  // main thread
};

class CHeadlessShell : public CPumpedShell {
 public:
  explicit CHeadlessShell(bool renderOnMain) : CPumpedShell(MakeOptions(renderOnMain)) {}
  using CSdlShell::RenderFrame;

  CProbeWnd* Probe() { return static_cast<CProbeWnd*>(MainWnd()); }
  // The display scale as OVRA_DISPLAY_SCALE would set it, before the main
  // window is made.
  void SetScale(int scale) { SetDisplayScale(scale); }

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

// A graphic-store slot's bitmap against Pillow's reading of the application
// image `name`, each k x k block of it one pixel (k a Python expression of
// the file's size w, h): the size, and premultiplied block means at points
// near each corner and in the middle (the background's sky at the top, its
// ground at the bottom).
void ExpectSlotHolds(CQVDibDC* dib, const std::string& name, const std::string& k) {
  const std::string listing = testref::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" +
      std::string(OVRA_SOURCE_DIR) + "/assets/icons/" + name +
      "').convert('RGBA')\n"
      "w, h = im.size\n"
      "k = " +
      k +
      "\n"
      "ow, oh = w // k, h // k\n"
      "px = im.load()\n"
      "print(ow, oh)\n"
      "for x, y in ((ow // 10, oh // 10), (ow - 1 - ow // 10, oh // 10), (ow // 2, oh // 2),\n"
      "             (ow // 10, oh - 1 - oh // 10), (ow - 1 - ow // 3, oh - 1 - oh // 6)):\n"
      "    s = [0, 0, 0, 0]\n"
      "    for j in range(k):\n"
      "        for i in range(k):\n"
      "            r, g, b, a = px[x * k + i, y * k + j]\n"
      "            for c, v in enumerate((r * a // 255, g * a // 255, b * a // 255, a)):\n"
      "                s[c] += v\n"
      "    print(x, y, *[(v + k * k // 2) // (k * k) for v in s])\n");
  std::istringstream lines(listing);
  int width = 0, height = 0;
  ASSERT_TRUE(lines >> width >> height);
  EXPECT_EQ(dib->GetWidth(), width);
  EXPECT_EQ(dib->GetHeight(), height);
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

// The launcher's background is read off the way to the first screen, at the
// size of the display the window is on: each k x k block of the file one
// pixel, k the largest factor that keeps the display covered. Its slot then
// holds Pillow's block means of the file, the right way up; a main window
// made after the first one is gone gets it again.
TEST_F(SdlShellHeadless, TheLauncherBackgroundArrivesAtTheDisplaysSize) {
  HEADLESS_OPENED_OR_END(OpenShell(true));
  CGraphicStore store;
  CGraphicStore* before = GetGraphicStore();
  SetGraphicStore(&store);
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    m_shell->CreateMainWnd();
    ASSERT_NE(m_shell->MainWnd(), nullptr);
    m_shell->WaitAppImages();
    CDIBDC32* icon = store.GetIcon(9);
    ASSERT_NE(icon, nullptr);
    CQVDibDC* dib = icon->GetBitmap();
    ExpectSlotHolds(dib, "butterfly_landscape.png",
                    "max(1, min(w // " + std::to_string(bounds.w) + ", h // " +
                        std::to_string(bounds.h) + "))");
    EXPECT_GE(dib->GetWidth(), std::min(bounds.w, 3840));
    m_shell->ReleaseMainWnd();
    // A one-pixel mark in the slot, which the next window's load replaces.
    const uint32_t mark = 0xFF0000FF;
    store.SetIconPixels((const uint8_t*)&mark, 4, 1, 1, 9);
  }
  SetGraphicStore(before);
}

// The background's reading stays behind the window's own threads, yet a core
// that something else keeps busy does not starve it: with the window and a
// busy loop of normal priority on one core, the picture is in its slot
// within 20 s (about 1 s here; a thread that ran only when a core was idle
// took over 30 s). Not in the ThreadSanitizer shard, whose slowdown the
// bound is not sized for.
class SdlShellBusyCore : public SdlShellHeadless {};

TEST_F(SdlShellBusyCore, TheLauncherBackgroundArrivesWhileTheCoreIsBusy) {
  HEADLESS_OPENED_OR_END(OpenShell(true));
  CGraphicStore store;
  CGraphicStore* before = GetGraphicStore();
  SetGraphicStore(&store);
  cpu_set_t allowed, one;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  ASSERT_LT(cpu, CPU_SETSIZE);
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Threads started by this one from here on (the busy loop, the
  // window's) take its core.
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  const auto began = std::chrono::steady_clock::now();
  m_shell->CreateMainWnd();
  const bool arrived = m_shell->WaitAppImages(20000);
  const long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  stop = true;
  busy.join();
  pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
  EXPECT_TRUE(arrived) << "the background was not read in " << ms << " ms beside a busy loop";
  EXPECT_NE(store.GetIcon(9), nullptr);
  if (arrived)
    printf("the background arrived after %ld ms beside a busy loop on core %d\n", ms, cpu);
  m_shell->ReleaseMainWnd();
  SetGraphicStore(before);
}

// --- The highlight cursor over real frames ------------------------------------------
//
// The programs' start as CSdlApp runs it (link, graphic store, the launcher's
// first screen), at the row's display scale. What the highlight cursor adds
// to a frame: the pixels in which the frame as the program draws it differs
// from the same frame with the cursor left out.
class SdlShellCursor : public SdlShellHeadless, public ::testing::WithParamInterface<int> {
 protected:
  bool Start() {
    if (!OpenShell(true)) return false;
    CQVComm::InitInstance();
    SetGraphicStore(new CGraphicStore);
    InstallUserLaunchPage();
    m_started = true;
    m_shell->SetScale(GetParam());
    m_shell->CreateMainWnd();
    return m_shell->Probe() != nullptr;
  }
  void TearDown() override {
    if (m_shell) m_shell->ReleaseMainWnd();
    if (m_started) {
      SetLaunchPageFactory(nullptr);
      CGraphicStore* store = GetGraphicStore();
      store->ReleaseAll();
      SetGraphicStore(nullptr);
      delete store;
      CQVComm::ReleaseInstance();
    }
    CloseShell();
  }

  struct Added {
    int pixels = 0;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;  // window, top-down
    int lit = 0;  // pixels of the frame that are not black
  };
  // Frames drawn on this thread: as the program draws them, without the
  // cursor, as the program draws them again; taken again until the first and
  // the last agree (nothing moved between them).
  Added CursorAdds() {
    CProbeWnd* wnd = m_shell->Probe();
    auto draw = [&](bool without, int* w, int* h) {
      wnd->SetWithoutCursor(without);
      m_shell->RenderFrame();
      wnd->SetWithoutCursor(false);
      return wnd->LastFrame(w, h);
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadlessWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      int w = 0, h = 0;
      const std::vector<uint8_t> with = draw(false, &w, &h), without = draw(true, &w, &h),
                                 again = draw(false, &w, &h);
      if (with != again || with.size() != (size_t)w * h * 4) {
        int rounds = 0;
        m_shell->PumpUntil([&] { return rounds++ > 0; });
        continue;
      }
      Added a;
      for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
          const size_t i = ((size_t)row * w + x) * 4;
          if (with[i] || with[i + 1] || with[i + 2]) ++a.lit;
          if (!memcmp(&with[i], &without[i], 3)) continue;
          const int y = h - 1 - row;
          ++a.pixels;
          a.x0 = std::min(a.x0, x);
          a.y0 = std::min(a.y0, y);
          a.x1 = std::max(a.x1, x + 1);
          a.y1 = std::max(a.y1, y + 1);
        }
      return a;
    }
    ADD_FAILURE() << "the frames did not settle";
    return Added();
  }
  // Runs the shell until the cursor has no animation left (travel, look).
  bool CursorSettles() {
    CSurfScene* scene = m_shell->Probe()->GetScene();
    return m_shell->PumpUntil([&] {
      CSurfHold render(scene->GetRenderLock());
      CSurfHold animations(scene->GetAnimationLock());
      return scene->GetCursor()->GetAnimations() == nullptr;
    });
  }
  void Send(const std::string& expression) {
    ASSERT_NO_FATAL_FAILURE(Dispatch(m_shell->Probe(), Wire(expression)));
  }

  bool m_started = false;
};

// Until the controller moves it onto a surface the cursor adds nothing to
// any frame: not on the welcome overlay, not on a controller's tree before
// any cursor message, nor once the controller has sent it back to the window.
// On a surface it glows inside that surface's rectangle and nowhere else.
TEST_P(SdlShellCursor, AddsNothingUntilMovedOntoASurfaceThenGlowsOnlyThere) {
  const int scale = GetParam();
  HEADLESS_OPENED_OR_END(Start());
  ASSERT_TRUE(CursorSettles());  // the start-up move onto the window
  Added a = CursorAdds();
  EXPECT_GT(a.lit, 500) << "the welcome overlay is drawn";
  EXPECT_EQ(a.pixels, 0) << "the welcome overlay, box " << a.x0 << "," << a.y0 << " - " << a.x1
                         << "," << a.y1;

  // The controller's tree in the window's device pixels (the offscreen
  // drawable's, whatever the scale): a backdrop and a red rectangle at
  // (20, 20), 60 x 40.
  const int dw = kW, dh = kH;
  Send("message(DELETE_CHILDREN, u32(0))");
  Send("tree(APPEND_TREE, [(0, Record(1, 1, (0, 0, " + std::to_string(dw) + ", " +
       std::to_string(dh) +
       "), payload=rect_payload(1, 0x603020), children=[Record(2, 1, (20, 20, 60, 40), "
       "payload=rect_payload(1, 0x0000FF))]))])");
  a = CursorAdds();
  EXPECT_GT(a.lit, kW * kH / 2) << "the tree is drawn";
  EXPECT_EQ(a.pixels, 0) << "a tree before any cursor message";

  Send("message(CURSOR_HOME, u32(0))");
  ASSERT_TRUE(CursorSettles());
  EXPECT_EQ(CursorAdds().pixels, 0) << "returned to the window";

  // Shown, then onto the rectangle: shown at (20, 20, 60, 40) on the window
  // at every scale.
  Send("repeated(CURSOR_LOOK, [bytes([255, 111]) + colour3(0x6464FF) + colour3(0x0000FF)])");
  Send("repeated(CURSOR_MOVE, [u32(2) + bytes([10, 10, 10, 0xFF])])");
  ASSERT_TRUE(CursorSettles());
  a = CursorAdds();
  EXPECT_GT(a.pixels, 60 * 40 / 10) << "moved onto the rectangle, scale " << scale;
  EXPECT_GE(a.x0, 20);
  EXPECT_GE(a.y0, 20);
  EXPECT_LE(a.x1, 20 + 60);
  EXPECT_LE(a.y1, 20 + 40);

  Send("message(CURSOR_HOME, u32(0))");
  ASSERT_TRUE(CursorSettles());
  EXPECT_EQ(CursorAdds().pixels, 0) << "returned to the window again";
}

INSTANTIATE_TEST_SUITE_P(DisplayScale, SdlShellCursor, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Scale" + std::to_string(info.param);
                         });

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
    ExpectSlotHolds(dib, name, "1");
  }
  SetGraphicStore(before);
}

}  // namespace
