// One animation pass of the surface scene over 1000 running animations
// (100 surfaces with 10 each: alpha, rotations, dim and tint levels over the
// three easings, a move and a view rectangle) against a bare loop that
// computes the same 1000 values from the same curves over a flat array.
// The pass must stay at or below 1 ms and within 4 times the anchor; the
// ratio line and the time per pass are printed.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <vector>

#include "bench_ratio.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surf_rect.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"

namespace {

constexpr int kSurfaces = 100;
constexpr uint32_t kLong = 100000000;  // ms: nothing finishes while measured

class StepClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override { return SurfWallTime{ms / 1000, (ms % 1000) * 1000}; }
  uint32_t MonotonicMs() override { return (uint32_t)ms; }
  void SleepMs(int) override {}
  int TimedWait(CQVSemaphore*, unsigned int) override { return 0; }
  int64_t ms = 1700000000000LL;
};

struct ScalarSpec {
  uint32_t type;
  int32_t from, to;
  uint32_t easing;
};
const ScalarSpec kScalars[8] = {{7, 0, 255, 0},     {20, 0, 360, 1}, {21, -90, 90, 2},
                                {22, 0, 720, 0},    {34, 0, 255, 1}, {67, 255, 0, 2},
                                {73, 0, 100000, 0}, {74, 50, -50, 1}};

void BM_AnimationPass(benchmark::State& state) {
  surftest::CNullHost host;
  StepClock clock;
  CSurfScene scene(&host, &clock);
  SetSurfScene(&scene);
  CQVRect screen(0, 0, 1280, 800);
  CSurfRect* root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
  scene.SetRoot(root);
  for (int i = 0; i < kSurfaces; ++i) {
    CQVRect r(i * 3, i * 2, 100, 50);
    CSurf* s = new CSurf(root, (uint32_t)i + 1, r, r, 0);
    root->AddChild(s);
    for (const ScalarSpec& a : kScalars)
      s->AddAnimation(a.type, a.from, a.to + i, kLong, 0, a.easing, 0, 0, 0, 0);
    s->AnimateRect(0, 6, r, CQVRect(900 - i, 700 - i, 200, 80), 0, kLong, 0, 0, 0);
    s->AnimateRect(0, 9, s->GetViewRect(), CQVRect(-50, 40, 3000 + i, 2000), 0, kLong, 0, 1, 0);
  }
  for (auto _ : state) {
    clock.ms += 16;
    CSurfHold render(scene.GetRenderLock());
    scene.AnimationPass();
  }
  if (!scene.IsAnimating(root->GetFirstChild())) state.SkipWithError("animations ended");
  SetSurfScene(nullptr);
}
BENCHMARK(BM_AnimationPass)->Name("AnimationPass")->Unit(benchmark::kMicrosecond);

// The same curves written out flat: 800 scalars and 200 rectangles.
struct Flat {
  int32_t from, to, value;
  uint32_t easing, a, cruise;
  float k;
};
struct FlatRect {
  CQVRect from, to, cur;
  uint32_t easing, a, cruise, ramp;
  float k;
};

int32_t FlatCurve(const Flat& f, uint32_t t, uint32_t d) {
  int64_t span = (int64_t)f.to - f.from;
  uint64_t abs = span < 0 ? (uint64_t)-span : (uint64_t)span;
  if (f.easing == 0) {
    int64_t p;
    if (t < f.a)
      p = (int64_t)(f.k * (float)t * (float)t / 20000.0f);
    else if (t <= d - f.a)
      p = (int64_t)f.cruise * (t - f.a) / 1000 + 3333;
    else {
      float r = (float)d - (float)t;
      p = 10000 - (int64_t)(f.k * r * r / 20000.0f);
    }
    return (int32_t)((int64_t)f.to * p / 10000 + (10000 - p) * (int64_t)f.from / 10000);
  }
  if (f.easing == 1) {
    int64_t x = (int64_t)((unsigned __int128)abs * (d - t) * (d - t) / ((unsigned __int128)d * d));
    return (int32_t)(f.to > f.from ? (int64_t)f.to - x : (int64_t)f.to + x);
  }
  int64_t step = (int64_t)((uint64_t)t * abs / d);
  return (int32_t)(span > 0 ? (int64_t)f.from + step : (int64_t)f.from - step);
}

void BM_AnimationPass_Anchor(benchmark::State& state) {
  std::vector<Flat> flat;
  std::vector<FlatRect> rects;
  const uint32_t d = kLong;
  for (int i = 0; i < kSurfaces; ++i) {
    for (const ScalarSpec& a : kScalars) {
      Flat f{a.from, a.to + i, a.from, a.easing, d / 3, 3334000u / (d - 2 * (d / 3)), 0.0f};
      f.k = 66660000.0f / (float)((uint64_t)f.a * f.a);
      flat.push_back(f);
    }
    for (uint32_t easing : {0u, 1u}) {
      FlatRect r;
      r.from = CQVRect(i * 3, i * 2, 100, 50);
      r.to = CQVRect(900 - i, 700 - i, 200, 80);
      r.cur = r.from;
      r.easing = easing;
      if (easing == 1) {
        r.cruise = 2000000u / d;
        r.k = (float)r.cruise / (float)d;
        r.a = d;
        r.ramp = 1000000;
      } else {
        r.cruise = 10000000u / d / 7;
        r.a = 3 * d / 10;
        r.k = (float)r.cruise / (float)r.a;
        r.ramp = (uint32_t)(r.k * (float)r.a * (float)r.a * 0.5f);
      }
      rects.push_back(r);
    }
  }
  uint32_t t = 0;
  int64_t sink = 0;
  for (auto _ : state) {
    t += 16;
    for (Flat& f : flat) f.value = FlatCurve(f, t, d);
    for (FlatRect& r : rects) {
      int64_t p;
      if (r.easing == 1)
        p = 1000000 - (int64_t)(r.k * (float)(d - t) * (float)(d - t) * 0.5f);
      else if (t < r.a)
        p = (int64_t)(r.k * (float)t * (float)t * 0.5f);
      else if (t > d - r.a)
        p = 1000000 - (int64_t)(r.k * (float)(d - t) * (float)(d - t) * 0.5f);
      else
        p = (int64_t)(t - r.a) * r.cruise + r.ramp;
      int64_t f = p * 1024 / 1000000, g = 1024 - f;
      auto mix = [&](int64_t a, int64_t b) { return (a * g + b * f) >> 10; };
      int64_t left = mix(r.from.x, r.to.x), top = mix(r.from.y, r.to.y);
      r.cur = CQVRect(
          (int32_t)left, (int32_t)top,
          (int32_t)(mix((int64_t)r.from.x + r.from.width - 1, (int64_t)r.to.x + r.to.width - 1) -
                    left + 1),
          (int32_t)(mix((int64_t)r.from.y + r.from.height - 1, (int64_t)r.to.y + r.to.height - 1) -
                    top + 1));
    }
    sink += flat[0].value + rects[0].cur.x;
    benchmark::DoNotOptimize(flat.data());
    benchmark::DoNotOptimize(rects.data());
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_AnimationPass_Anchor)->Name("AnimationPass_Anchor")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "scene pass / flat loop", true);
}
