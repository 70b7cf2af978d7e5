// Scroll container at 1280 x 800 on llvmpipe (headless EGL through the test
// harness, LP_NUM_THREADS=2), each frame ending with glFinish:
// - a frame of a 10,000-row and of an 80,000-row list scrolled to their
//   middle against the same frame of a 50-row list showing the same rows
//   (anchor): the rows outside the view should cost next to nothing (ratio
//   <= 1.2 for 10,000 rows, <= 1.5 for 80,000);
// - the same frames while the row at the top of the view changes its
//   rectangle every frame (a moving or resizing row), 10,000 and 80,000
//   rows against 50 (ratio <= 1.5): the list keeps its rows in view up to
//   date without going over every row;
// - the end time and distance of a 7500 px/s fling at 600 px/s^2, driven by
//   a drag on a clock that moves 1 ms per animation pass, beside the
//   closed-form 12.5 s and 46,875 px.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench_ratio.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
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

// A frame after the top row in view moved sideways by a pixel and back.
void MovingRowFrames(benchmark::State& state, int rows, int first) {
  Scene scene(rows, first);
  scene.Frame();
  CSurf* row = scene.List()->FindById(100 + first);
  if (!row) {
    state.SkipWithError("no row");
    return;
  }
  int x = 0;
  for (auto _ : state) {
    x ^= 1;
    CQVRect r(x, first * kRow, kW, kRow);
    row->SetRect(0, r, 0);
    scene.Frame();
  }
}

void BM_MovingRow10000(benchmark::State& state) {
  MovingRowFrames(state, 10000, 5000);
}

void BM_MovingRow80000(benchmark::State& state) {
  MovingRowFrames(state, 80000, 40000);
}

void BM_MovingRow_Anchor(benchmark::State& state) {
  MovingRowFrames(state, 50, 10);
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
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  glharness::CHeadlessGL gl;
  if (!gl.Open(kW, kH)) {
    fprintf(stderr, "no headless GL: %s\n", gl.Reason().c_str());
    return 1;
  }
  g_gl = &gl;
  CreateShaders();
  Fling();
  benchmark::RegisterBenchmark("List10000", BM_List10000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List10000_Anchor", BM_List10000_Anchor)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List80000", BM_List80000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List80000_Anchor", BM_List10000_Anchor)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MovingRow10000", BM_MovingRow10000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MovingRow10000_Anchor", BM_MovingRow_Anchor)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MovingRow80000", BM_MovingRow80000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MovingRow80000_Anchor", BM_MovingRow_Anchor)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter("long list's frame / 50-row frame", false);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  DestroyShaders();
  return 0;
}
