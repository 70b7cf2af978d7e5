// Trace windows as a user meets them, on a private Xvfb server: the SDL shell
// with a main window whose reports to the controller are recorded, fed
// 20185 messages by a dispatcher thread as the link's would be. The test's
// thread is the shell's main thread and runs its events and queued calls
// while it waits. The window's pixels are read back from the X server,
// presses come from xdotool, the clipboard is read by xclip and the close
// box is pressed the way a window manager does (tests/peers/wm_close.py).
#include "shell/sdl/tracewindow.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "common/child_process.h"
#include "common/desktop.h"
#include "common/pumpingshell.h"
#include "platform/fileprompt.h"
#include "sharedx.h"
#include "shell/mainwnd.h"
#include "shell/sdl/sdlshell.h"
#include "shell/tracemanager.h"
#include "shell/tracetest.h"

// SDL opens the desktop's D-Bus connection and fontconfig parses the
// system's configuration into allocations it keeps; both libraries hold them
// to the end of the process, out of our reach.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

// SDL turns SIGINT and SIGTERM into quit events only where they are at their
// defaults when it starts; a test binary started as a script's background job
// inherits SIGINT ignored. Set both to their defaults before any test runs.
const bool g_terminateSignalsAtDefaults = [] {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  return true;
}();

// Generous bounds on waits for events; a passing run takes a fraction.
constexpr unsigned kWaitMs = 20000;
constexpr uint16_t kMsgTrace = 20185;

// What the main window sent to the controller (20185 only, as words).
struct Reports {
  std::mutex lock;
  std::vector<std::vector<uint32_t>> sent;
  void Add(CQVMSG* msg) {
    if (msg->GetMsgId() != kMsgTrace) return;
    std::vector<uint32_t> words;
    const uint8_t* p = msg->GetPayload();
    for (uint32_t i = 0; i + 4 <= msg->GetLength(); i += 4)
      words.push_back((uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16 |
                      (uint32_t)p[i + 3] << 24);
    std::lock_guard<std::mutex> hold(lock);
    sent.push_back(words);
  }
  std::vector<std::vector<uint32_t>> Get() {
    std::lock_guard<std::mutex> hold(lock);
    return sent;
  }
};

class CReportingWnd : public CMainWnd {
 public:
  CReportingWnd(CShellBridge* bridge, uint32_t scale, Reports* reports)
      : CMainWnd(bridge, scale), m_reports(reports) {}
  ~CReportingWnd() override { Shutdown(); }
  void SendToController(CQVMSG* msg) override { m_reports->Add(msg); }

 private:
  Reports* m_reports;
};

class CTestShell : public testshell::CPumping<CSdlShell> {
 public:
  CTestShell() : CPumping(Options()) {}
  Reports reports;

 protected:
  CMainWnd* MakeMainWnd(uint32_t scale) override {
    return new CReportingWnd(this, scale, &reports);
  }
};

using tracetest::TraceMsg;

// A pixel counts as a line's green when green dominates strongly.
bool IsGreen(unsigned long rgb) {
  unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return g >= 96 && r < 48 && b < 48;
}
bool IsWhite(unsigned long rgb) {
  return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
}

// The window as the X server holds it.
class CWindowPixels {
 public:
  CWindowPixels(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return;
    m_image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    m_w = a.width;
    m_h = a.height;
  }
  ~CWindowPixels() {
    if (m_image) XDestroyImage(m_image);
  }
  bool Valid() const { return m_image != nullptr; }
  // Pixels matching in the picture rectangle (rows top first).
  int Count(int x0, int y0, int x1, int y1, bool (*match)(unsigned long)) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(m_h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(m_w, x1); ++x)
        if (match(XGetPixel(m_image, x, y))) ++n;
    return n;
  }

 private:
  XImage* m_image = nullptr;
  int m_w = 0, m_h = 0;
};

class TraceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_x = SharedX();
    if (!m_x) OVRA_E2E_UNAVAILABLE("no Xvfb server");
    for (const char* tool : {"xdotool", "xclip"})
      if (FindInPath(tool).empty()) OVRA_E2E_UNAVAILABLE(std::string("no ") + tool);
    m_shell.reset(new CTestShell);
    ASSERT_EQ(m_shell->Open(), 1);
    if (!m_withMainWnd) {
      Reports* reports = &m_shell->reports;
      m_traces.reset(
          new CTraceManager(m_shell.get(), [reports](CQVMSG* msg) { reports->Add(msg); }));
      SetTraceManager(m_traces.get());
      return;
    }
    m_shell->InitTraceManager();
    m_shell->CreateMainWnd();
    ASSERT_NE(m_shell->MainWnd(), nullptr);
  }
  void TearDown() override {
    m_traces.reset();  // closes its windows through the shell
    m_shell.reset();
  }

  // 20185 from a dispatcher thread, as the link's (to the main window, or
  // to the manager without one); waits for it.
  void Send(uint32_t sub, uint32_t id, const std::string& text) {
    CQVMSG msg = TraceMsg(sub, id, text);
    CMainWnd* wnd = m_shell->MainWnd();
    std::thread dispatcher([&] {
      if (wnd)
        wnd->DispatchMessage(&msg);
      else
        GetTraceManager()->OnMessage(&msg);
    });
    dispatcher.join();
  }
  // Runs fn on its own thread while the main thread keeps running; waits.
  void OffMain(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      fn();
      done.store(true);
    });
    bool finished = m_shell->PumpUntil([&] { return done.load(); });
    t.join();
    ASSERT_TRUE(finished);
  }

  // The SDL window titled so, waited for.
  SDL_Window* WaitSdlWindow(const std::string& title) {
    SDL_Window* found = nullptr;
    m_shell->PumpUntil([&] {
      for (uint32_t id = 1; id < 256 && !found; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w && title == SDL_GetWindowTitle(w)) found = w;
      }
      return found != nullptr;
    });
    return found;
  }
  static Window XWindowOf(SDL_Window* w, Display** display) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    *display = info.info.x11.display;
    return info.info.x11.window;
  }
  // Presses the left button at (x, y) of the window (top-down). The pointer
  // moves there first and the press follows once the window has it: SDL
  // drops a press that comes within moments of the focus moving in.
  void Click(SDL_Window* sdl, Window w, int x, int y) {
    int status = -1;
    m_x->Tool({"xdotool", "mousemove", "--window", std::to_string(w), std::to_string(x),
               std::to_string(y)},
              kWaitMs, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(m_shell->PumpUntil([&] { return SDL_GetMouseFocus() == sdl; }));
    m_x->Tool({"xdotool", "click", "1"}, kWaitMs, &status);
    ASSERT_EQ(status, 0);
  }
  // The window's close box, pressed as a window manager passes it on.
  void CloseBox(Window w) {
    CChildProcess peer;
    ASSERT_TRUE(peer.StartPeer("wm_close.py", {std::to_string(w)}));
    EXPECT_EQ(peer.ReadLine(kWaitMs), "SENT");
    EXPECT_EQ(peer.Stop(kWaitMs), 0);
  }
  // The clipboard as xclip reads it; the shell serves it meanwhile.
  std::string ReadClipboard() {
    CChildProcess p;
    EXPECT_TRUE(p.Start({"/usr/bin/env", m_x->Env(), "/bin/sh", "-c",
                         "printf '<'; xclip -o -selection clipboard | od -An -v -tx1 | "
                         "tr -d ' \\n'; echo '>'"}));
    std::string line;
    m_shell->PumpUntil([&] {
      line = p.ReadLine(5);
      return !line.empty();
    });
    p.Stop(kWaitMs);
    if (line.size() < 2 || line.front() != '<' || line.back() != '>') return "?" + line;
    std::string hex = line.substr(1, line.size() - 2), text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      text += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    return text;
  }
  static size_t LineCount(uint32_t id) {
    TraceSnapshot shot;
    return GetTraceManager()->SnapshotById(id, &shot) ? shot.lines.size() : (size_t)-1;
  }

  desktop::CXvfb* m_x = nullptr;
  bool m_withMainWnd = true;
  std::unique_ptr<CTestShell> m_shell;
  std::unique_ptr<CTraceManager> m_traces;  // without a main window
};

// The threaded case on its own, for ThreadSanitizer's run, and without a
// main window: its animation thread is no part of it, and the manager
// reports into the shell's record directly.
class TraceWindowThreads : public TraceWindowTest {
 protected:
  void SetUp() override {
    m_withMainWnd = false;
    TraceWindowTest::SetUp();
  }
};

// At each scale (the display_scale the user set; 1 without one) a window of
// 560 x 320 points that many times as many pixels, and all it draws that
// many times as large: the window carries its title; the newest line is
// drawn in green on the lowest text row and the older ones above it; the
// buttons show their images; a press on copy puts every line on the
// clipboard; a press on clear empties the window.
class TraceWindowScale : public TraceWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(TraceWindowScale, ShowsCopiesAndClearsTheLines) {
  const int s = GetParam();
  m_shell->TraceWindows()->SetScale(s);
  Send(0, 7, "Device log");
  const std::string newest(30, 'W');
  Send(2, 7, "W");
  Send(2, 7, newest);
  SDL_Window* sdl = WaitSdlWindow("Device log");
  ASSERT_NE(sdl, nullptr);
  Display* display = nullptr;
  Window xw = XWindowOf(sdl, &display);
  ASSERT_NE(xw, 0u);
  std::vector<std::string> name =
      m_x->Tool({"xdotool", "getwindowname", std::to_string(xw)}, kWaitMs);
  ASSERT_EQ(name, std::vector<std::string>{"Device log"});

  int w = 0, h = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  ASSERT_EQ(std::to_string(w) + "x" + std::to_string(h),
            std::to_string(560 * s) + "x" + std::to_string(320 * s));
  // Rows of the view's lines in points (origin at the bottom): line k's box
  // is y = 4 + 12 k .. 16 + 12 k; the newest is k = 0. 30 characters of a
  // 12-point monospace face reach past x = 150, one character does not pass
  // x = 20.
  auto band = [&](int k) {
    return std::pair<int, int>(h - (16 + 12 * k) * s, h - (4 + 12 * k) * s);
  };
  auto drawn = [&] {
    CWindowPixels px(display, xw);
    if (!px.Valid()) return false;
    auto [top0, bottom0] = band(0);
    auto [top1, bottom1] = band(1);
    return px.Count(140 * s, top0, 200 * s, bottom0, IsGreen) > 20 * s * s &&
           px.Count(4 * s, top1, 20 * s, bottom1, IsGreen) > 5 * s * s &&
           px.Count(30 * s, top1, 200 * s, bottom1, IsGreen) == 0 &&
           px.Count(0, 0, w - 80 * s, band(2).second, IsGreen) == 0;
  };
  ASSERT_TRUE(m_shell->PumpUntil(drawn)) << "the newest line is not green at the bottom";
  {
    // The buttons' images (white strokes) in their 26-point cells at the
    // top right: clear at x = W - 49, copy at W - 75.
    CWindowPixels px(display, xw);
    EXPECT_GT(px.Count(w - 49 * s, 4 * s, w - 23 * s, 30 * s, IsWhite), 40 * s * s);
    EXPECT_GT(px.Count(w - 75 * s, 4 * s, w - 49 * s, 30 * s, IsWhite), 40 * s * s);
  }

  // Copy.
  Click(sdl, xw, w - (75 - 13) * s, 17 * s);
  auto clip = [] {
    char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    std::string s = text ? text : "";
    SDL_free(text);
    return s;
  };
  const std::string all = "W\n" + newest + "\n";
  ASSERT_TRUE(m_shell->PumpUntil([&] { return clip() == all; }));
  EXPECT_EQ(ReadClipboard(), all);

  // Clear: no lines left, none drawn.
  Click(sdl, xw, w - (49 - 13) * s, 17 * s);
  ASSERT_TRUE(m_shell->PumpUntil([&] {
    CWindowPixels px(display, xw);
    return px.Valid() && px.Count(0, 0, w - 80 * s, h, IsGreen) == 0;
  }));
  EXPECT_EQ(LineCount(7), 0u);
  // Lines after a clear show again.
  Send(2, 7, newest);
  EXPECT_TRUE(m_shell->PumpUntil([&] {
    CWindowPixels px(display, xw);
    return px.Valid() &&
           px.Count(140 * s, band(0).first, 200 * s, band(0).second, IsGreen) > 20 * s * s;
  }));
  EXPECT_TRUE(m_shell->reports.Get().empty());
}

INSTANTIATE_TEST_SUITE_P(DisplayScale, TraceWindowScale, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Scale" + std::to_string(info.param);
                         });

// The close box ends the session and the controller hears of it once,
// through the main window; the end of the controller session then closes
// the others and reports nothing.
TEST_F(TraceWindowTest, CloseBoxReportsOnceAndTheSessionsEndClosesTheRest) {
  Send(0, 41, "first");
  Send(0, 42, "second");
  Send(0, 43, "third");
  SDL_Window* second = WaitSdlWindow("second");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(WaitSdlWindow("first"), nullptr);
  ASSERT_NE(WaitSdlWindow("third"), nullptr);
  Display* display = nullptr;
  Window xw = XWindowOf(second, &display);
  ASSERT_NE(xw, 0u);
  ASSERT_NO_FATAL_FAILURE(CloseBox(xw));
  ASSERT_TRUE(m_shell->PumpUntil([&] { return !m_shell->reports.Get().empty(); }));
  EXPECT_EQ(GetTraceManager()->GetCount(), 2);
  XSync(display, False);
  EXPECT_TRUE(m_x->FindWindows("^second$").empty());
  // Lines for the closed window go nowhere.
  Send(2, 42, "late");
  EXPECT_EQ(LineCount(42), (size_t)-1);

  // The controller session's end, on the dispatcher's side: it waits for the
  // main thread to close the windows.
  OffMain([] { GetTraceManager()->CloseAll(); });
  EXPECT_EQ(GetTraceManager()->GetCount(), 0);
  XSync(display, False);
  EXPECT_TRUE(m_x->FindWindows("^first$").empty());
  EXPECT_TRUE(m_x->FindWindows("^third$").empty());
  m_shell->Pump(50);
  EXPECT_EQ(m_shell->reports.Get(), (std::vector<std::vector<uint32_t>>{{0, 1, 42}}));
}

// A dispatcher adds lines to two windows without pause while the main
// thread draws them; one is closed by hand and then the session's end closes
// the other, with lines still coming.
TEST_F(TraceWindowThreads, LinesAddedWhileDrawingAndClosing) {
  Send(0, 1, "busy");
  Send(0, 2, "other");
  SDL_Window* busy = WaitSdlWindow("busy");
  ASSERT_NE(busy, nullptr);
  SDL_Window* other = WaitSdlWindow("other");
  ASSERT_NE(other, nullptr);
  // Small windows draw fast under the sanitizers; the lines still overflow
  // them, so the scroll bar is drawn as well.
  SDL_SetWindowSize(busy, 240, 90);
  SDL_SetWindowSize(other, 240, 90);
  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  CTraceManager* traces = GetTraceManager();
  // A bounded stream: an endless one holds the manager's lock so often that
  // under ThreadSanitizer the main thread's draws and events starve.
  std::thread dispatcher([&] {
    for (int i = 0; !stop.load() && i < 400; ++i) {
      for (uint32_t id : {1u, 2u}) {
        CQVMSG msg = TraceMsg(2, id, "line " + std::to_string(i));
        traces->OnMessage(&msg);
      }
      added.store(i + 1);
    }
  });
  // Draws while lines arrive, until a hundred went in.
  EXPECT_TRUE(m_shell->PumpUntil([&] { return added.load() > 100; }));
  Display* display = nullptr;
  Window xw = XWindowOf(busy, &display);
  CloseBox(xw);
  EXPECT_TRUE(m_shell->PumpUntil([&] { return !m_shell->reports.Get().empty(); }));
  OffMain([] { GetTraceManager()->CloseAll(); });
  stop.store(true);
  dispatcher.join();
  m_shell->Pump(20);
  EXPECT_EQ(m_shell->reports.Get(), (std::vector<std::vector<uint32_t>>{{0, 1, 1}}));
  EXPECT_EQ(GetTraceManager()->GetCount(), 0);
}

// The main window's close box, pressed once, is one close request for the
// program (SDL by itself also turns the close of its last window into a quit
// request, which the shell took as a second press: the viewer's first press
// in a session ends the session, a second ended the program).
class CCountingActions : public CShellActions {
 public:
  void OnCloseWindow() override { ++closes; }
  void OnTerminate() override { ++terminates; }
  void OnAbout() override {}
  int closes = 0;
  int terminates = 0;
};

TEST_F(TraceWindowTest, OneCloseBoxPressIsOneCloseRequest) {
  CCountingActions actions;
  m_shell->SetActions(&actions);
  SDL_Window* main = WaitSdlWindow("OVRA Configurator");
  ASSERT_NE(main, nullptr);
  Display* display = nullptr;
  CloseBox(XWindowOf(main, &display));
  // Whatever SDL makes of the press is queued together; the pump that hands
  // over the first event also empties the queue, and one more drain follows.
  EXPECT_TRUE(m_shell->PumpUntil([&] { return actions.closes > 0; }));
  m_shell->Pump(1);
  EXPECT_EQ(actions.closes, 1);
  EXPECT_EQ(actions.terminates, 0);
  m_shell->SetActions(nullptr);
}

// The system's terminate request (SIGTERM from a logout or a service
// manager, SIGINT from a terminal) reaches the program as one terminate
// request, never as a close-box press: in a viewer session the close box
// only ends the session and the program would keep running.
TEST_F(TraceWindowTest, TerminateSignalsAreTerminateRequestsNotCloseBoxPresses) {
  CCountingActions actions;
  m_shell->SetActions(&actions);
  int expected = 0;
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    ASSERT_EQ(raise(sig), 0);
    ++expected;
    EXPECT_TRUE(m_shell->PumpUntil([&] { return actions.terminates >= expected; }));
    m_shell->Pump(1);
    EXPECT_EQ(actions.terminates, expected);
    EXPECT_EQ(actions.closes, 0);
  }
  m_shell->SetActions(nullptr);
}

}  // namespace
