// Scroll container at 1280 x 800 on llvmpipe (headless EGL through the test
// harness, LP_NUM_THREADS=2, the programs' heap policy), each frame ending
// with glFinish:
// - a frame of a 10,000-row and of an 80,000-row list scrolled to their
//   middle against the same frame of a 50-row list showing the same rows
//   (anchor): the rows outside the view should cost next to nothing (ratio
//   <= 1.2 for 10,000 rows, <= 1.5 for 80,000);
// - the same frames while the row at the top of the view changes its
//   rectangle every frame (a moving or resizing row), 10,000, 20,000,
//   40,000 and 80,000 rows against 50 (ratio <= 1.5): the list keeps its
//   rows in view up to date without going over every row; and while that
//   row slides down over the rows below it (out of order with them),
//   10,000 and 80,000 rows against 50 (ratio <= 1.5);
// - the end time and distance of a 7500 px/s fling at 600 px/s^2, driven by
//   a drag on a clock that moves 1 ms per animation pass, beside the
//   closed-form 12.5 s and 46,875 px.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>

#include "bench_ratio.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "platform/heap.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf_rect.h"
#include "surf/surf_scroll.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"

namespace {

constexpr int kW = 1280, kH = 800, kRow = 40;

glharness::CHeadlessGL* g_gl = nullptr;

void BindAndClear(void*) {
  g_gl->BindScreen();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Time moves only when told to.
class StepClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override { return SurfWallTime{m_ms / 1000, (m_ms % 1000) * 1000}; }
  uint32_t MonotonicMs() override { return (uint32_t)m_ms; }
  void SleepMs(int) override {}
  int TimedWait(CQVSemaphore*, unsigned int) override { return 0; }
  void Advance(int64_t ms) { m_ms += ms; }

 private:
  int64_t m_ms = 1700000000000LL;
};

// A scene whose root holds one scroll container of `rows` rows of 40,
// scrolled so that row `first` is at the top of the view.
class Scene {
 public:
  Scene(int rows, int first, CSurfClock* clock = nullptr) : m_scene(&m_host, clock) {
    SetSurfScene(&m_scene);
    CQVRect screen(0, 0, kW, kH);
    CSurfRect* root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    m_scene.SetRoot(root);
    m_scene.SetBeforeDraw(BindAndClear, nullptr);
    m_list = new CSurfScroll(root, 10, screen, screen, 5);
    root->AddChild(m_list);
    for (int i = 0; i < rows; ++i) {
      // Colours by the row's place in the 10,000-row list, so both lists
      // show the same picture.
      const int n = i + (rows >= 10000 ? 0 : 5000 - 10);
      CQVRect r(0, i * kRow, kW, kRow);
      CSurfRect* row =
          new CSurfRect(m_list, 100 + i, r, r, 0x203040u * (uint32_t)(n % 5 + 1) & 0xFFFFFF, 1);
      m_list->AddChild(row);
    }
    m_list->SetContentSize(0, (uint64_t)(uint32_t)kW | (uint64_t)(uint32_t)(rows * kRow) << 32);
    m_list->SetContentSize(1, (uint64_t)(uint32_t)kW | (uint64_t)(uint32_t)(rows * kRow) << 32);
    m_list->Command(0x3000000, (uint32_t)(-first * kRow), 0);
  }
  ~Scene() { SetSurfScene(nullptr); }
  void Frame() {
    m_scene.RenderScreen();
    glFinish();
  }
  CSurfScene& Get() { return m_scene; }
  CSurfScroll* List() { return m_list; }

 private:
  surftest::CNullHost m_host;
  CSurfScene m_scene;
  CSurfScroll* m_list;
};

void BM_List10000(benchmark::State& state) {
  Scene scene(10000, 5000);
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

void BM_List80000(benchmark::State& state) {
  Scene scene(80000, 40000);
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

// A frame after the top row in view moved: sideways by a pixel and back,
// or (sliding) down over the rows below it, 7 px a frame for 413 px, and
// back to its place, out of order with its neighbours most of the time.
class MovingRow {
 public:
  MovingRow(int rows, int first, bool slide)
      : m_scene(rows, first), m_first(first), m_slide(slide) {
    m_scene.Frame();
    m_row = m_scene.List()->FindById(100 + first);
  }
  bool Found() const { return m_row != nullptr; }
  void Frame() {
    if (m_slide)
      m_step = (m_step + 1) % 60;
    else
      m_step ^= 1;
    CQVRect r(m_slide ? 0 : m_step, m_first * kRow + (m_slide ? 7 * m_step : 0), kW, kRow);
    m_row->SetRect(0, r, 0);
    m_scene.Frame();
  }

 private:
  Scene m_scene;
  int m_first;
  bool m_slide;
  CSurf* m_row = nullptr;
  int m_step = 0;
};

void MovingRowFrames(benchmark::State& state, int rows, int first, bool slide = false) {
  MovingRow moving(rows, first, slide);
  if (!moving.Found()) {
    state.SkipWithError("no row");
    return;
  }
  for (auto _ : state) moving.Frame();
}

// The frames counted by --count-frames, apart from the warm-up frames, for
// valgrind --tool=callgrind --toggle-collect=CountedFrame.
[[gnu::noinline]] void CountedFrame(MovingRow& moving) {
  moving.Frame();
  asm volatile("");
}

// --count-frames=ROWS:N[:slide]: N moving-row (or sliding-row) frames of a
// ROWS-row list (scrolled to its middle; the anchor's row 10 below 10,000
// rows) after 60 warm-up frames, outside the benchmark library, which
// repeats each case at several iteration counts (a new scene and first
// frame each time).
int CountFrames(const char* arg) {
  int rows = 0, frames = 0, end = 0;
  if (sscanf(arg, "%d:%d%n", &rows, &frames, &end) != 2 || rows < 21 || frames < 1) {
    fprintf(stderr, "--count-frames=ROWS:N[:slide] with ROWS >= 21\n");
    return 2;
  }
  const bool slide = strcmp(arg + end, ":slide") == 0;
  MovingRow moving(rows, rows >= 10000 ? rows / 2 : 10, slide);
  if (!moving.Found()) return 1;
  for (int i = 0; i < 60; ++i) moving.Frame();
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  for (int i = 0; i < frames; ++i) CountedFrame(moving);
  getrusage(RUSAGE_THREAD, &after);
  auto us = [](const timeval& a, const timeval& b) {
    return (double)(b.tv_sec - a.tv_sec) * 1e6 + (double)(b.tv_usec - a.tv_usec);
  };
  printf(
      "%d %s frames of a %d-row list: main thread per frame %.1f us user, %.1f us system, "
      "%.2f page faults\n",
      frames, slide ? "sliding-row" : "moving-row", rows,
      us(before.ru_utime, after.ru_utime) / frames, us(before.ru_stime, after.ru_stime) / frames,
      (double)(after.ru_minflt - before.ru_minflt) / frames);
  return 0;
}

// Scrolled to the middle of the list.
void BM_MovingRow(benchmark::State& state, int rows) {
  MovingRowFrames(state, rows, rows / 2);
}

void BM_MovingRow_Anchor(benchmark::State& state) {
  MovingRowFrames(state, 50, 10);
}

void BM_SlidingRow(benchmark::State& state, int rows) {
  MovingRowFrames(state, rows, rows / 2, true);
}

void BM_SlidingRow_Anchor(benchmark::State& state) {
  MovingRowFrames(state, 50, 10, true);
}

void BM_List10000_Anchor(benchmark::State& state) {
  Scene scene(50, 10);
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

// The fling of a drag of 75 px in 10 ms (7500 px/s).
void Fling() {
  StepClock clock;
  Scene scene(1, 0, &clock);
  CSurfScroll* list = scene.List();
  list->SetContentSize(0, (uint64_t)(uint32_t)kW | (uint64_t)200000 << 32);
  CSurfScene& s = scene.Get();
  auto pass = [&](int ms) {
    clock.Advance(ms);
    CSurfHold render(s.GetRenderLock());
    s.AnimationPass();
    s.TimerPass();
  };
  CRectStack clip(CQVRect(0, 0, kW, kH));
  list->OnPointerDown(0, SurfPoint{100, 700}, 0, clip);
  pass(10);
  list->OnPointerMove(0, SurfPoint{100, 625}, 0);
  pass(0);
  const int32_t start = list->GetY(0);
  list->OnPointerUp(0, SurfPoint{100, 625}, 0);
  int64_t t = 0;
  while (list->FindAnimation(4) && t < 60000) {
    pass(1);
    ++t;
  }
  // The pass that finds the animation past its duration ends it.
  printf("fling 7500 px/s: ends after %lld ms (12500 ms), %d px (46875 px)\n", (long long)(t - 1),
         start - list->GetY(0));
}

}  // namespace

int main(int argc, char** argv) {
  // Frames cost what they cost in the programs, not glibc's page faults of
  // a heap given back and taken again each frame.
  KeepHeapForFrames();
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  glharness::CHeadlessGL gl;
  if (!gl.Open(kW, kH)) {
    fprintf(stderr, "no headless GL: %s\n", gl.Reason().c_str());
    return 1;
  }
  g_gl = &gl;
  CreateShaders();
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--count-frames=", 15) != 0) continue;
    const int rc = CountFrames(argv[i] + 15);
    DestroyShaders();
    return rc;
  }
  Fling();
  benchmark::RegisterBenchmark("List10000", BM_List10000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List10000_Anchor", BM_List10000_Anchor)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List80000", BM_List80000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List80000_Anchor", BM_List10000_Anchor)
      ->Unit(benchmark::kMillisecond);
  for (int rows : {10000, 20000, 40000, 80000}) {
    const std::string name = "MovingRow" + std::to_string(rows);
    benchmark::RegisterBenchmark(name.c_str(), BM_MovingRow, rows)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "_Anchor").c_str(), BM_MovingRow_Anchor)
        ->Unit(benchmark::kMillisecond);
  }
  for (int rows : {10000, 80000}) {
    const std::string name = "SlidingRow" + std::to_string(rows);
    benchmark::RegisterBenchmark(name.c_str(), BM_SlidingRow, rows)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "_Anchor").c_str(), BM_SlidingRow_Anchor)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter("long list's frame / 50-row frame", false);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  DestroyShaders();
  return 0;
}
