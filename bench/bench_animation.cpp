// One animation pass of the surface scene over 1000 running animations
// (100 surfaces with 10 each: alpha, rotations, dim and tint levels over the
// three easings, a move and a view rectangle) against a bare loop that
// computes the same 1000 values from the same curves over a flat array.
// The pass must stay at or below 1 ms and within 4 times the anchor; the
// ratio line and the time per pass are printed. Before anything is timed,
// the anchor's 1000 values are compared with the scene's at times in every
// phase of the curves.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <iterator>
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
// Surface i runs each towards to + i. Every span stays wide enough that no
// curve reaches its target while the bench runs (an ease-out over a span of
// 1 is there at its first tick).
const ScalarSpec kScalars[8] = {{7, 0, 255, 0},     {20, 0, 360, 1},  {21, -90, 90, 2},
                                {22, 0, 720, 0},    {34, 0, 255, 1},  {67, 255, 0, 2},
                                {73, 0, 100000, 0}, {74, 50, -150, 1}};

// The scene: kSurfaces surfaces under the root, each running its ten
// animations from the same start on a clock the bench advances.
class CAnimatedScene {
 public:
  CAnimatedScene() : m_scene(&m_host, &m_clock) {
    SetSurfScene(&m_scene);
    CQVRect screen(0, 0, 1280, 800);
    m_root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    m_scene.SetRoot(m_root);
    for (int i = 0; i < kSurfaces; ++i) {
      CQVRect r(i * 3, i * 2, 100, 50);
      CSurf* s = new CSurf(m_root, (uint32_t)i + 1, r, r, 0);
      m_root->AddChild(s);
      for (const ScalarSpec& a : kScalars)
        s->AddAnimation(a.type, a.from, a.to + i, kLong, 0, a.easing, 0, 0, 0, 0);
      s->AnimateRect(0, 6, r, CQVRect(900 - i, 700 - i, 200, 80), 0, kLong, 0, 0, 0);
      s->AnimateRect(0, 9, s->GetViewRect(), CQVRect(-50, 40, 3000 + i, 2000), 0, kLong, 0, 1, 0);
    }
  }
  ~CAnimatedScene() { SetSurfScene(nullptr); }
  // One pass, ms later than the last one.
  void Pass(int64_t ms) {
    m_clock.ms += ms;
    CSurfHold render(m_scene.GetRenderLock());
    m_scene.AnimationPass();
  }
  // Milliseconds since the animations started.
  int64_t Elapsed() const { return m_clock.ms - m_start; }
  CSurf* Root() const { return m_root; }
  CSurfScene* Scene() { return &m_scene; }

 private:
  surftest::CNullHost m_host;
  StepClock m_clock;
  const int64_t m_start = m_clock.ms;
  CSurfScene m_scene;
  CSurfRect* m_root;
};

void BM_AnimationPass(benchmark::State& state) {
  CAnimatedScene scene;
  for (auto _ : state) scene.Pass(16);
  if (!scene.Scene()->IsAnimating(scene.Root()->GetFirstChild()))
    state.SkipWithError("animations ended");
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

// The scene's 1000 values, flat: each surface's eight scalars in kScalars'
// order, then its move and its view rectangle.
class CFlatCurves {
 public:
  CFlatCurves() {
    for (int i = 0; i < kSurfaces; ++i) {
      for (const ScalarSpec& a : kScalars) {
        Flat f{a.from, a.to + i, a.from, a.easing, kD / 3, 3334000u / (kD - 2 * (kD / 3)), 0.0f};
        f.k = 66660000.0f / (float)((uint64_t)f.a * f.a);
        m_flat.push_back(f);
      }
      m_rects.push_back(
          Rect(CQVRect(i * 3, i * 2, 100, 50), CQVRect(900 - i, 700 - i, 200, 80), 0));
      m_rects.push_back(Rect(CQVRect(0, 0, 1000, 1000), CQVRect(-50, 40, 3000 + i, 2000), 1));
    }
  }
  // Every value t ms after the start.
  void At(uint32_t t) {
    const uint32_t d = kD;
    for (Flat& f : m_flat) f.value = FlatCurve(f, t, d);
    for (FlatRect& r : m_rects) {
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
  }
  int32_t Scalar(int surface, int k) const { return m_flat[surface * 8 + k].value; }
  const CQVRect& Move(int surface) const { return m_rects[surface * 2].cur; }
  const CQVRect& View(int surface) const { return m_rects[surface * 2 + 1].cur; }
  const void* Data() const { return m_flat.data(); }

 private:
  static constexpr uint32_t kD = kLong;
  static FlatRect Rect(const CQVRect& from, const CQVRect& to, uint32_t easing) {
    FlatRect r;
    r.from = from;
    r.to = to;
    r.cur = from;
    r.easing = easing;
    if (easing == 1) {
      r.cruise = 2000000u / kD;
      r.k = (float)r.cruise / (float)kD;
      r.a = kD;
      r.ramp = 1000000;
    } else {
      r.cruise = 10000000u / kD / 7;
      r.a = 3 * kD / 10;
      r.k = (float)r.cruise / (float)r.a;
      r.ramp = (uint32_t)(r.k * (float)r.a * (float)r.a * 0.5f);
    }
    return r;
  }

  std::vector<Flat> m_flat;
  std::vector<FlatRect> m_rects;
};

void BM_AnimationPass_Anchor(benchmark::State& state) {
  CFlatCurves curves;
  uint32_t t = 0;
  int64_t sink = 0;
  for (auto _ : state) {
    t += 16;
    curves.At(t);
    sink += curves.Scalar(0, 0) + curves.Move(0).x;
    benchmark::DoNotOptimize(curves.Data());
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_AnimationPass_Anchor)->Name("AnimationPass_Anchor")->Unit(benchmark::kMicrosecond);

// Times of the check, in ms after the start: the first pass timed, then
// one in each phase of the curves (the s-curves' ramp, cruise and slowing
// down; the rectangles' ramp ends at 3/10, their slowing down starts at 7/10).
constexpr uint32_t kCheckTimes[] = {16, kLong / 10, kLong / 2, kLong / 5 * 4};

// The anchor's values against the scene's, once before anything is timed:
// every surface still runs its ten animations, each holding the value the
// flat loop computes for it, and the surface shows its move and its view
// rectangle. A flat loop computing other values, or fewer, would be no
// measure of the pass.
bool CheckValues() {
  CAnimatedScene scene;
  CFlatCurves curves;
  for (uint32_t t : kCheckTimes) {
    scene.Pass(t - scene.Elapsed());
    curves.At(t);
    int i = 0;
    for (CSurf* s = scene.Root()->GetFirstChild(); s; s = s->GetNext(), ++i) {
      int seen = 0;
      bool ok = s->GetRect(0) == curves.Move(i) && s->GetViewRect() == curves.View(i);
      for (CSurfAnimation* a = s->GetAnimations(); a && ok; a = a->GetNext(), ++seen) {
        if (a->GetType() == 6) {
          ok = a->GetCurrentRect() == curves.Move(i);
        } else if (a->GetType() == 9) {
          ok = a->GetCurrentRect() == curves.View(i);
        } else {
          int k = 0;
          while (k < 8 && kScalars[k].type != a->GetType()) ++k;
          ok = k < 8 && a->GetValue() == curves.Scalar(i, k);
        }
      }
      if (!ok) {
        fprintf(stderr,
                "bench_animation: at %u ms surface %d holds other values than the flat loop\n", t,
                i + 1);
        return false;
      }
      if (seen != 10) {
        fprintf(stderr, "bench_animation: at %u ms surface %d runs %d animations, not 10\n", t,
                i + 1, seen);
        return false;
      }
    }
    if (i != kSurfaces) {
      fprintf(stderr, "bench_animation: %d surfaces, not %d\n", i, kSurfaces);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!CheckValues()) return 1;
  printf("values checked: the flat loop's 1000 against the scene's at %zu times\n",
         std::size(kCheckTimes));
  return RunBenchmarksWithRatios(argc, argv, "scene pass / flat loop", true);
}
