// Frame pacing of the main window: its real animation thread draws one
// animated rectangle at 640 x 480 on headless GL for 10 s (after 0.5 s of
// warm-up frames) while, beside it, a bare loop sleeps to absolute 20 ms
// deadlines (clock_nanosleep). Prints
// the mean frame interval and the 50th and 99th percentile of |interval -
// 20 ms| of both, and the ratios of ours to the bare loop's.
#include <EGL/egl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_bridge.h"
#include "bench_clock.h"
#include "bench_gl.h"
#include "gl/shaders.h"
#include "shell/mainwnd.h"
#include "surf/surf_rect.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFrameMs = 20.0;
constexpr int kRunMs = 10000, kWarmUpMs = 500;

// Renders inside InvalidateDisplay as the shell does: the context made
// current on the drawing thread, cleared, the tree drawn, finished.
class CBenchBridge : public CQuietBridge {
 public:
  CBenchBridge(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
  void InvalidateDisplay() override {
    double start = NowMs();
    if (eglGetCurrentContext() != m_context)
      eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (wnd) wnd->RenderScreen();
    glFinish();
    std::lock_guard<std::mutex> hold(lock);
    if (!recording) return;
    frames.push_back(start);
    drawMs += NowMs() - start;
  }

  CMainWnd* wnd = nullptr;
  std::mutex lock;
  bool recording = false;
  std::vector<double> frames;
  double drawMs = 0;

 private:
  EGLDisplay m_display;
  EGLContext m_context;
};

struct Stats {
  double mean, p50, p99;
};

Stats Measure(const std::vector<double>& stamps) {
  std::vector<double> dev;
  double sum = 0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    double dt = stamps[i] - stamps[i - 1];
    sum += dt;
    dev.push_back(std::fabs(dt - kFrameMs));
  }
  if (dev.empty()) return {0, 0, 0};
  std::sort(dev.begin(), dev.end());
  auto at = [&](double q) { return dev[std::min(dev.size() - 1, (size_t)(q * dev.size()))]; };
  return {sum / (double)dev.size(), at(0.50), at(0.99)};
}

// Sleeps to absolute deadlines 20 ms apart and notes each wake.
std::vector<double> BareLoop(int ms) {
  std::vector<double> stamps;
  CPacer pacer((long)(kFrameMs * 1e6));
  for (int i = 0; i < ms / (int)kFrameMs; ++i) {
    pacer.Wait();
    stamps.push_back(NowMs());
  }
  return stamps;
}

}  // namespace

int main() {
  if (!OpenHeadlessGL(kWidth, kHeight)) {
    fprintf(stderr, "no headless GL\n");
    return 1;
  }
  EGLDisplay display = eglGetCurrentDisplay();
  EGLContext context = eglGetCurrentContext();
  CreateShaders();
  CBenchBridge bridge(display, context);
  std::vector<double> bare;
  {
    CMainWnd wnd(&bridge, 1);
    wnd.OnOrientationChange(0, kWidth, kHeight);
    CSurfRect* rect = new CSurfRect(&wnd, 1, CQVRect(100, 100, 200, 150),
                                    CQVRect(100, 100, 200, 150), 0x3080f0, 1);
    wnd.AddChild(rect);
    // The drawing thread takes the context over.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    bridge.wnd = &wnd;
    // A linear move of a pixel a millisecond: every frame changes the tree.
    rect->AnimateRect(0, 6, CQVRect(0, 100, 200, 150), CQVRect(kRunMs + 2000, 100, 200, 150), 0,
                      kRunMs + 2000, 0, 2, 0);
    wnd.StartAnimationThread();
    // Warm-up frames: the first ones compile shaders and grow the driver's
    // buffers, which is not the pace being measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs));
    {
      std::lock_guard<std::mutex> hold(bridge.lock);
      bridge.recording = true;
    }
    bare = BareLoop(kRunMs);
    {
      std::lock_guard<std::mutex> hold(bridge.lock);
      bridge.recording = false;
    }
    wnd.StopAnimationThread();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    bridge.wnd = nullptr;
  }
  DestroyShaders();
  Stats ours = Measure(bridge.frames), base = Measure(bare);
  printf("frames %zu (%.3f ms drawing each), bare wakes %zu\n", bridge.frames.size(),
         bridge.frames.empty() ? 0.0 : bridge.drawMs / (double)bridge.frames.size(), bare.size());
  printf("main window: mean interval %.3f ms, |dt - 20| p50 %.3f ms p99 %.3f ms\n", ours.mean,
         ours.p50, ours.p99);
  printf("bare loop:   mean interval %.3f ms, |dt - 20| p50 %.3f ms p99 %.3f ms\n", base.mean,
         base.p50, base.p99);
  printf("p99 above the bare loop's: %.3f ms (aim at most 2)\n", ours.p99 - base.p99);
  printf("ratio framepacing_mean %.3f (mean interval / bare loop's)\n",
         base.mean > 0 ? ours.mean / base.mean : 0.0);
  printf("ratio framepacing_p99 %.3f (p99 |dt - 20| / bare loop's)\n",
         base.p99 > 0 ? ours.p99 / base.p99 : 0.0);
  // The bare loop sleeps to absolute deadlines: its p99 is only the
  // scheduler's wake-up delay, which the machine's load sets.
  printf(
      "note: the bare loop's p99 (%.3f ms) is the scheduler's wake-up delay alone, near 0.1 ms on "
      "an idle machine and several ms on a loaded one, so framepacing_p99 follows the load (0.7 to "
      "14 for the same program); the main window's own p99 and its excess over the bare loop's "
      "are the figures to compare\n",
      base.p99);
  return 0;
}
