// Frames of the surface tree at 1280 x 800 on llvmpipe (headless EGL through
// the test harness, LP_NUM_THREADS=2, the programs' heap policy), each
// ending with glFinish:
// - 300 rectangle surfaces (200 x 100, alphas 55..255) against the same 300
//   quads drawn straight with the fill shader and the matrices the tree
//   would build (ratio ours / anchor, wall time);
// - the upload counters over an unchanged frame (must stay 0);
// - culling: 5000 surfaces of which 4500 lie off-screen, against the 500
//   alone and against all 5000 on-screen:
//   (t(5000, 4500 off) - t(500)) / t(5000 on);
// - per-surface cost on the main thread (the CPU column: the benchmark
//   thread's own CPU time, not that of llvmpipe's rasterizer threads): 1k,
//   2k, 4k and 8k small (20 x 10) visible rectangles, and 36k off-screen
//   ones, printed as main-thread nanoseconds per surface and the 8k / 1k
//   growth. Most of a visible surface's figure is llvmpipe's draw-call
//   work, which runs on the calling thread (about 19 of every 20
//   instructions there under callgrind; the tree walk and the surfaces'
//   own calls are the rest), so the figure follows the machine's load and
//   llvmpipe more than the tree; an off-screen surface costs only the
//   walk;
// - 36k small rectangles that draw nothing, held five ways (the root's
//   children off-screen, children of clipping panels lying outside them,
//   children of off-screen panels, rows of a scroll list scrolled past
//   them, on-screen ones of alpha 0): main-thread CPU a frame and a hidden
//   surface; --count-frames=KIND:N draws N frames of one of them outside
//   the benchmark library, for callgrind.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "platform/heap.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf_rect.h"
#include "surf/surf_scroll.h"
#include "surf/surfscene.h"

namespace {

constexpr int kW = 1280, kH = 800;

glharness::CHeadlessGL* g_gl = nullptr;

void BindAndClear(void*) {
  g_gl->BindScreen();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Quad i of a frame: position, colour and alpha.
struct Quad {
  int x, y;
  uint32_t colour, alpha;
};

Quad QuadAt(int i, bool onScreen, int w, int h) {
  Quad q;
  q.x = onScreen ? (i * 37) % (kW - w) : kW + 10 + (i % 100);
  q.y = (i * 53) % (kH - h);
  q.colour = 0x102030u * (uint32_t)(i % 7 + 1) & 0xFFFFFF;
  q.alpha = 55 + (uint32_t)(i % 201);
  return q;
}

Quad QuadAt(int i, bool onScreen) {
  return QuadAt(i, onScreen, 200, 100);
}

// 36,000 small rectangles that draw nothing, held in one of these ways.
enum HiddenKind {
  kRootOffScreen,     // the root's children, right of the screen
  kClippedAway,       // 100 each in 360 clipping panels on the screen, below them
  kParentsOffScreen,  // 100 each in 360 panels right of the screen
  kScrolledAway,      // rows of a scroll list, scrolled past them
  kTransparent,       // the root's children on the screen, alpha 0
  kHiddenKinds
};
const char* const kHiddenNames[kHiddenKinds] = {
    "root_offscreen", "clipped_away", "parents_offscreen", "scrolled_away", "transparent"};
constexpr int kHidden = 36000, kPanels = 360;

// A scene of the screen-sized root alone.
class BareScene {
 public:
  BareScene() : m_scene(&m_host, nullptr) {
    SetSurfScene(&m_scene);
    CQVRect screen(0, 0, kW, kH);
    m_root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    m_scene.SetRoot(m_root);
    m_scene.SetBeforeDraw(BindAndClear, nullptr);
  }
  ~BareScene() { SetSurfScene(nullptr); }
  void Frame() {
    m_scene.RenderScreen();
    glFinish();
  }

 protected:
  CSurfRect* m_root;

 private:
  surftest::CNullHost m_host;
  CSurfScene m_scene;
};

// A scene of `count` w x h rectangles, the first `onScreen` of them
// visible.
class Scene : public BareScene {
 public:
  Scene(int count, int onScreen, int w = 200, int h = 100) {
    for (int i = 0; i < count; ++i) {
      Quad q = QuadAt(i, i < onScreen, w, h);
      CQVRect r(q.x, q.y, w, h);
      CSurfRect* s = new CSurfRect(m_root, 100 + i, r, r, q.colour, 1);
      s->SetAlphaQuiet(q.alpha);
      m_root->AddChild(s);
    }
  }
};

// The hidden rectangles of `kind` and one visible one (so that a frame
// draws something).
class HiddenScene : public BareScene {
 public:
  explicit HiddenScene(HiddenKind kind) {
    CSurfRect* root = m_root;
    CQVRect seen(10, 10, 20, 10);
    root->AddChild(new CSurfRect(root, 1, seen, seen, 0x00FF00, 1));
    auto add = [](CSurf* parent, uint32_t id, const CQVRect& r, uint32_t alpha) {
      CSurfRect* s = new CSurfRect(parent, id, r, r, 0x203040, 1);
      s->SetAlphaQuiet(alpha);
      parent->AddChild(s);
    };
    uint32_t id = 100;
    if (kind == kRootOffScreen || kind == kTransparent) {
      for (int i = 0; i < kHidden; ++i) {
        const Quad q = QuadAt(i, kind == kTransparent, 20, 10);
        add(root, id++, CQVRect(q.x, q.y, 20, 10), kind == kTransparent ? 0 : 255);
      }
    } else if (kind == kScrolledAway) {
      CQVRect screen(0, 0, kW, kH);
      CSurfScroll* list = new CSurfScroll(root, 10, screen, screen, 5);
      root->AddChild(list);
      for (int i = 0; i < kHidden; ++i) add(list, id++, CQVRect(0, 10 * i, 20, 10), 255);
      const uint64_t size = (uint64_t)(uint32_t)kW | (uint64_t)(uint32_t)(10 * kHidden + kH) << 32;
      list->SetContentSize(0, size);
      list->SetContentSize(1, size);
      list->Command(0x3000000, (uint32_t)(-10 * kHidden), 0);
    } else {
      for (int p = 0; p < kPanels; ++p) {
        const Quad q = QuadAt(p, kind == kClippedAway, 20, 10);
        CQVRect pr(q.x, q.y, 20, 10);
        CSurfRect* panel = new CSurfRect(root, id++, pr, pr, 0x102030, 1);
        panel->SetStyle(SURF_STYLE_CLIP);
        panel->SetAlphaQuiet(255);
        root->AddChild(panel);
        for (int i = 0; i < kHidden / kPanels; ++i)
          add(panel, id++, CQVRect(0, 20 + i, 20, 10), 255);
      }
    }
  }
};

void BM_Hidden(benchmark::State& state) {
  HiddenScene scene((HiddenKind)state.range(0));
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

// The frames counted by --count-frames, for valgrind --tool=callgrind
// --toggle-collect=CountedFrame.
[[gnu::noinline]] void CountedFrame(HiddenScene& scene) {
  scene.Frame();
  asm volatile("");
}

// --count-frames=KIND:N: N frames of hidden kind KIND (0-4) after 20
// warm-up frames, outside the benchmark library.
int CountFrames(const char* arg) {
  int kind = -1, frames = 0;
  if (sscanf(arg, "%d:%d", &kind, &frames) != 2 || kind < 0 || kind >= kHiddenKinds || frames < 1) {
    fprintf(stderr, "--count-frames=KIND:N with KIND 0-%d\n", kHiddenKinds - 1);
    return 2;
  }
  HiddenScene scene((HiddenKind)kind);
  for (int i = 0; i < 20; ++i) scene.Frame();
  for (int i = 0; i < frames; ++i) CountedFrame(scene);
  printf("%d frames of %d hidden surfaces, %s\n", frames, kHidden, kHiddenNames[kind]);
  return 0;
}

void BM_Frame300(benchmark::State& state) {
  Scene scene(300, 300);
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

void BM_Frame300_Anchor(benchmark::State& state) {
  float projection[16];
  CSurfScene::ScreenProjection(projection, kW, kH);
  std::vector<std::vector<float>> matrices;
  std::vector<Quad> quads;
  for (int i = 0; i < 300; ++i) {
    Quad q = QuadAt(i, true);
    std::vector<float> m(16);
    MatrixTranslate(projection, m.data(), (float)q.x, (float)q.y, 0.0f);
    matrices.push_back(m);
    quads.push_back(q);
  }
  RenderContext ctx;
  for (auto _ : state) {
    BindAndClear(nullptr);
    for (int i = 0; i < 300; ++i)
      g_pShaderFill->DrawRect(&ctx, matrices[i].data(), (int)quads[i].alpha, 200, 100,
                              quads[i].colour, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFinish();
  }
}

void BM_Cull(benchmark::State& state) {
  Scene scene((int)state.range(0), (int)state.range(1));
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

// range(0) small rectangles, range(1) of them visible.
void BM_Small(benchmark::State& state) {
  Scene scene((int)state.range(0), (int)state.range(1), 20, 10);
  scene.Frame();
  for (auto _ : state) scene.Frame();
}

class Times : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
        cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times, cpu;
};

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
  {
    // An unchanged frame uploads nothing.
    Scene scene(300, 300);
    scene.Frame();
    uint64_t textures = CGLUploads::TextureUploads(), buffers = CGLUploads::BufferUploads();
    scene.Frame();
    printf("uploads in an unchanged frame: %llu textures, %llu buffers\n",
           (unsigned long long)(CGLUploads::TextureUploads() - textures),
           (unsigned long long)(CGLUploads::BufferUploads() - buffers));
  }
  benchmark::RegisterBenchmark("Frame300", BM_Frame300)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Frame300_Anchor", BM_Frame300_Anchor)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cull_5000_500on", BM_Cull)
      ->Args({5000, 500})
      ->MinTime(2.0)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cull_500", BM_Cull)
      ->Args({500, 500})
      ->MinTime(2.0)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cull_5000_allon", BM_Cull)
      ->Args({5000, 5000})
      ->Unit(benchmark::kMillisecond);
  const int kSmall[] = {1000, 2000, 4000, 8000};
  for (int n : kSmall)
    benchmark::RegisterBenchmark(("Small_" + std::to_string(n)).c_str(), BM_Small)
        ->Args({n, n})
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Small_36000_off", BM_Small)
      ->Args({36000, 0})
      ->Unit(benchmark::kMillisecond);
  for (int k = 0; k < kHiddenKinds; ++k)
    benchmark::RegisterBenchmark((std::string("Hidden_36000_") + kHiddenNames[k]).c_str(),
                                 BM_Hidden)
        ->Arg(k)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  Times reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto t = [&](const std::string& prefix) {
    for (const auto& [k, v] : reporter.times)
      if (k == prefix || k.rfind(prefix + "/", 0) == 0) return v;
    return 0.0;
  };
  if (t("Frame300_Anchor") > 0)
    printf("ratio Frame300        %.2f (tree frame / fill-shader quads)\n",
           t("Frame300") / t("Frame300_Anchor"));
  if (t("Cull_5000_allon") > 0)
    printf("ratio Cull            %.3f ((4500 off-screen + 500) - 500) / 5000 on-screen\n",
           (t("Cull_5000_500on") - t("Cull_500")) / t("Cull_5000_allon"));
  auto cpu = [&](const std::string& prefix) {
    for (const auto& [k, v] : reporter.cpu)
      if (k == prefix || k.rfind(prefix + "/", 0) == 0) return v;
    return 0.0;
  };
  // The CPU column is in the benchmarks' unit (ms).
  for (int n : kSmall)
    if (cpu("Small_" + std::to_string(n)) > 0)
      printf("small visible x %d: %.3f ms main-thread CPU a frame, %.0f ns a surface\n", n,
             cpu("Small_" + std::to_string(n)), cpu("Small_" + std::to_string(n)) * 1e6 / n);
  if (cpu("Small_36000_off") > 0)
    printf("36000 off-screen: %.3f ms main-thread CPU a frame, %.0f ns a surface\n",
           cpu("Small_36000_off"), cpu("Small_36000_off") * 1e6 / 36000);
  for (const char* name : kHiddenNames) {
    const double ms = cpu(std::string("Hidden_36000_") + name);
    if (ms > 0)
      printf("36000 hidden, %s: %.3f ms main-thread CPU a frame, %.1f ns a surface\n", name, ms,
             ms * 1e6 / kHidden);
  }
  if (cpu("Small_1000") > 0 && cpu("Small_8000") > 0)
    printf("ratio SmallGrowth     %.2f (main-thread CPU, 8000 / 1000 small visible; linear 8)\n",
           cpu("Small_8000") / cpu("Small_1000"));
  DestroyShaders();
  return 0;
}
