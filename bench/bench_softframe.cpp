// CPU of the main window on software GL (llvmpipe, two threads): 300
// rectangle surfaces (200 x 100, alphas 55..255) at 1280 x 800 with one more
// rectangle moving over them, a frame every 33.3 ms (30 fps, absolute
// deadlines) for 6 s, each frame drawn as the shell draws it (the window's
// RenderScreen, then glFinish). Measured in a fresh process each time, with
// the programs' heap policy (platform/heap.h, made before the GL context)
// and, as the anchor, with glibc's defaults; three runs of each,
// interleaved. Prints the CPU of the whole process per frame drawn, as per
// cent of one core at 30 frames a second (a loaded machine may draw fewer
// frames than asked for), the minor page faults and the drawing time (wall)
// per frame, and the ratio of CPU with the policy to CPU without it.
#include <EGL/egl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "bench_bridge.h"
#include "bench_clock.h"
#include "bench_gl.h"
#include "gl/shaders.h"
#include "shell/mainwnd.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kRects = 300;
constexpr int kFps = 30;
constexpr int kRunMs = 6000;
constexpr int kRuns = 3;

double CpuMs(const rusage& u) {
  return u.ru_utime.tv_sec * 1000.0 + u.ru_utime.tv_usec / 1000.0 + u.ru_stime.tv_sec * 1000.0 +
         u.ru_stime.tv_usec / 1000.0;
}

// Renders inside InvalidateDisplay as the shell does.
class CBenchBridge : public CQuietBridge {
 public:
  void InvalidateDisplay() override {
    double start = NowMs();
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (wnd) wnd->RenderScreen();
    glFinish();
    drawMs += NowMs() - start;
    ++frames;
  }

  CMainWnd* wnd = nullptr;
  double drawMs = 0;
  int frames = 0;
};

// One measurement in this process; prints "result cpu% faults/frame ms/frame".
int Measure(bool programHeap) {
  if (!OpenHeadlessGL(kWidth, kHeight, programHeap)) {
    fprintf(stderr, "no headless GL\n");
    return 1;
  }
  CreateShaders();
  CBenchBridge bridge;
  double cpu = 0, faults = 0;
  {
    CMainWnd wnd(&bridge, 1);
    wnd.OnOrientationChange(0, kWidth, kHeight);
    CSurfRect* moving = nullptr;
    {
      CSurfHold render(wnd.GetScene()->GetRenderLock());
      for (int i = 0; i < kRects; ++i) {
        CQVRect r((i * 37) % (kWidth - 200), (i * 53) % (kHeight - 100), 200, 100);
        CSurfRect* s = new CSurfRect(&wnd, 100 + i, r, r, 0x102030u * (uint32_t)(i % 7 + 1), 1);
        s->SetAlphaQuiet(55 + (uint32_t)(i % 201));
        wnd.AddChild(s);
      }
      CQVRect r(0, 300, 200, 150);
      moving = new CSurfRect(&wnd, 1, r, r, 0x3080f0, 1);
      wnd.AddChild(moving);
    }
    bridge.wnd = &wnd;
    auto frame = [&](int i) {
      {
        CSurfHold render(wnd.GetScene()->GetRenderLock());
        CQVRect r((i * 8) % (kWidth - 200), 300, 200, 150);
        moving->SetRect(0, r, 1);
        moving->Invalidate();
      }
      wnd.CheckRedraw();
    };
    // Warm-up: shaders compiled, buffers made, the heap grown.
    for (int i = 0; i < 10; ++i) frame(i);
    bridge.drawMs = 0;
    bridge.frames = 0;
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    CPacer pacer(1000000000L / kFps);
    for (int i = 0; i < kRunMs * kFps / 1000; ++i) {
      frame(i);
      pacer.Wait();
    }
    getrusage(RUSAGE_SELF, &after);
    // CPU per frame drawn, as per cent of a core at 30 frames a second: a
    // loaded machine may draw fewer frames than asked for.
    cpu = (CpuMs(after) - CpuMs(before)) / std::max(bridge.frames, 1) * kFps / 10.0;
    faults = (double)(after.ru_minflt - before.ru_minflt) / std::max(bridge.frames, 1);
    bridge.wnd = nullptr;
  }
  DestroyShaders();
  printf("result %.1f %.0f %.2f %d\n", cpu, faults, bridge.drawMs / std::max(bridge.frames, 1),
         bridge.frames);
  return 0;
}

struct Result {
  double cpu, faults, drawMs;
};

// A fresh process (the heap policy is the process's for its life).
bool RunChild(const char* self, bool programHeap, Result* out) {
  std::string cmd = std::string(self) + (programHeap ? " --measure=program" : " --measure=default");
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[256];
  bool ok = false;
  int frames = 0;
  while (fgets(line, sizeof line, p))
    if (sscanf(line, "result %lf %lf %lf %d", &out->cpu, &out->faults, &out->drawMs, &frames) == 4)
      ok = true;
  return pclose(p) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strncmp(argv[1], "--measure=", 10) == 0)
    return Measure(strcmp(argv[1] + 10, "program") == 0);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  Result best[2] = {{1e9, 0, 0}, {1e9, 0, 0}};  // [0] glibc defaults, [1] programs' policy
  for (int run = 0; run < kRuns; ++run) {
    for (int program = 0; program < 2; ++program) {
      Result r;
      if (!RunChild(self, program == 1, &r)) {
        fprintf(stderr, "measurement failed\n");
        return 1;
      }
      printf("%s heap: %.1f %% of a core at 30 fps, %.0f page faults and %.2f ms drawing per "
             "frame\n",
             program ? "programs'" : "default  ", r.cpu, r.faults, r.drawMs);
      if (r.cpu < best[program].cpu) best[program] = r;
    }
  }
  printf("best of %d: default heap %.1f %% of a core at 30 fps, programs' heap %.1f %%\n", kRuns,
         best[0].cpu, best[1].cpu);
  printf("ratio softframe_cpu     %.2f (CPU with the programs' heap policy / glibc defaults)\n",
         best[1].cpu / best[0].cpu);
  printf("ratio softframe_draw    %.2f (drawing time per frame, the same two)\n",
         best[1].drawMs / best[0].drawMs);
  return 0;
}
