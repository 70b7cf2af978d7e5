// The SDL shell's event loop on the private Xvfb server: a call another
// thread queues for the main thread runs even when the event that should
// wake the loop is read off SDL's X connection by another thread (as the
// renderer's GLX calls on that connection do) while the loop sleeps.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "sharedx.h"
#include "shell/sdl/sdlshell.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class CLoopShell : public CSdlShell {
 public:
  CLoopShell() : CSdlShell(Options()) {}
  Display* XDisplay() const { return (Display*)m_glxDisplay; }
  Window XWindow() const { return (Window)m_glxDrawable; }
};

// True while the thread sleeps in a poll (SDL's wait for its X connection).
bool InPoll(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  f >> number;
  if (!f) return false;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

TEST(SdlShellLoop, ACallWhoseWakeAnotherThreadReadRunsWithinTheWakeCheck) {
  if (!SharedX()) OVRA_E2E_UNAVAILABLE("no Xvfb server");
  CLoopShell shell;
  ASSERT_EQ(shell.Open(), 1);
  Display* display = shell.XDisplay();
  if (!display) GTEST_SKIP() << "the GL context is not a GLX one: no shared X connection";
  const pid_t mainTid = (pid_t)syscall(SYS_gettid);

  // A call is late when it waited this long; the loop must run it within
  // its wake check, far sooner, whatever the load.
  constexpr long kLateMs = 3000;
  constexpr int kRounds = 20;
  std::atomic<int> ran{0}, late{0};
  std::atomic<long> slowest{0};
  std::thread other([&] {
    for (int round = 0; round < kRounds; round++) {
      // Once the loop sleeps in its wait.
      const Clock::time_point waitStart = Clock::now();
      while (!InPoll(mainTid) && MsSince(waitStart) < kLateMs) std::this_thread::yield();
      const Clock::time_point posted = Clock::now();
      shell.Post([&ran] { ran++; });
      // The wake-up event reaches SDL's connection; read it into Xlib's own
      // queue from here, as another thread's round trip would.
      while (ran.load() <= round && MsSince(posted) < kLateMs && XPending(display) == 0)
        std::this_thread::yield();
      while (ran.load() <= round && MsSince(posted) < kLateMs) std::this_thread::yield();
      if (ran.load() <= round) {
        // Lost. SDL sends one wake-up per wait, so only other input ends
        // this one: an event to the window over a connection of our own.
        late++;
        Display* own = XOpenDisplay(nullptr);
        if (own) {
          XEvent e = {};
          e.xclient.type = ClientMessage;
          e.xclient.window = shell.XWindow();
          e.xclient.format = 32;
          XSendEvent(own, shell.XWindow(), False, NoEventMask, &e);
          XCloseDisplay(own);
        }
        while (ran.load() <= round && MsSince(posted) < 2 * kLateMs) std::this_thread::yield();
      }
      slowest = std::max(slowest.load(), MsSince(posted));
    }
    shell.SignalExitApp(7);
  });
  const int status = shell.Run();
  other.join();
  EXPECT_EQ(status, 7);
  EXPECT_EQ(ran.load(), kRounds);
  EXPECT_EQ(late.load(), 0) << "calls that waited " << kLateMs << " ms for the loop";
  RecordProperty("slowest_ms", (int)slowest.load());
}

}  // namespace
