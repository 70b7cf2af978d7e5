// Surface lookups by id and the containment sort, over growing n, each
// against a bare loop doing the same message reads (anchor):
// - Build/n: n surfaces sent as n one-child 20114 messages (each record's
//   parent lookup and duplicate check);
// - Command/n: one 20120 with a command for each of n surfaces;
// - Sort/n: 21226 over n children laid out as a grid of tiles, each with a
//   badge inside it (a containment of the kind screens have).
// The time from n to 4n must grow at most 4.5x for Build and Command
// ("growth" lines), and no faster than n log n for Sort.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "comm/qvmsg.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

namespace {

using Wire = std::vector<uint8_t>;

Wire Bytes(CQVMSG& m) {
  const uint8_t* w = m.GetWire();
  return Wire(w, w + m.GetWireSize());
}

void WriteRecord(CQVMSG& m, uint32_t id, int x, int y, int w, int h) {
  m.WriteInt(id);
  m.WriteInt(255u << 20);  // a plain surface, no children
  for (int k = 0; k < 2; ++k) {
    m.WriteShort((uint16_t)x);
    m.WriteShort((uint16_t)y);
    m.WriteShort((uint16_t)w);
    m.WriteShort((uint16_t)h);
  }
  m.WriteInt(0);  // style
}

// n messages, surface i under surface (i / 16) (0: the root), so that
// parents are found all over the tree.
std::vector<Wire> BuildMessages(int n) {
  std::vector<Wire> out;
  for (int i = 1; i <= n; ++i) {
    CQVMSG m(0, 20114, 64, 0);
    m.WriteInt((uint32_t)(i / 16));
    WriteRecord(m, (uint32_t)i, i % 100, i / 100, 10, 10);
    out.push_back(Bytes(m));
  }
  return out;
}

Wire CommandMessage(int n) {
  CQVMSG m((uint16_t)(n - 1), 20120, 16u * n, 0);
  for (int i = 1; i <= n; ++i) {
    m.WriteInt((uint32_t)i);
    m.WriteInt(1024);
    m.WriteInt((uint32_t)(i & 1));
    m.WriteInt(0);
  }
  return Bytes(m);
}

class Scene {
 public:
  Scene() : m_scene(&m_host, nullptr), m_dispatch(&m_scene) {
    SetSurfScene(&m_scene);
    CQVRect screen(0, 0, 1024, 640);
    m_root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    m_scene.SetRoot(m_root);
  }
  ~Scene() { SetSurfScene(nullptr); }
  void Feed(const Wire& w) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(w.data()));
    m_dispatch.Dispatch(&msg);
  }
  void Clear() {
    m_root->DeleteChildren();
    m_scene.EmptyGarbage();
  }
  CSurf* Root() { return m_root; }

 private:
  surftest::CNullHost m_host;
  CSurfScene m_scene;
  CSurfDispatch m_dispatch;
  CSurfRect* m_root;
};

// The anchor's side of a message: its header and every word read.
uint32_t BareRead(const Wire& w) {
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(w.data()));
  uint32_t sum = 0;
  while (!msg.HasError()) sum += msg.GetDWord();
  return sum;
}

void BM_Build(benchmark::State& state, int n) {
  const std::vector<Wire> msgs = BuildMessages(n);
  Scene scene;
  for (auto _ : state) {
    for (const Wire& w : msgs) scene.Feed(w);
    state.PauseTiming();
    scene.Clear();
    state.ResumeTiming();
  }
}

void BM_Build_Anchor(benchmark::State& state, int n) {
  const std::vector<Wire> msgs = BuildMessages(n);
  std::vector<char*> objects;
  for (auto _ : state) {
    for (const Wire& w : msgs) {
      benchmark::DoNotOptimize(BareRead(w));
      objects.push_back(new char[sizeof(CSurfRect)]);
    }
    state.PauseTiming();
    for (char* o : objects) delete[] o;
    objects.clear();
    state.ResumeTiming();
  }
}

void BM_Command(benchmark::State& state, int n) {
  Scene scene;
  for (const Wire& w : BuildMessages(n)) scene.Feed(w);
  const Wire cmd = CommandMessage(n);
  for (auto _ : state) scene.Feed(cmd);
}

void BM_Command_Anchor(benchmark::State& state, int n) {
  const Wire cmd = CommandMessage(n);
  for (auto _ : state) benchmark::DoNotOptimize(BareRead(cmd));
}

// n children of the root: tiles of 40 x 40 in rows of 32 and, inside each
// tile, a 10 x 10 badge, listed badge first so that the sort moves them.
void MakeTiles(CSurf* root, int n) {
  for (int i = 0; i < n; ++i) {
    const int tile = i / 2, x = (tile % 32) * 40, y = (tile / 32) * 40;
    CQVRect r = (i % 2 == 0) ? CQVRect(x + 5, y + 5, 10, 10) : CQVRect(x, y, 40, 40);
    root->AddChild(new CSurfRect(root, (uint32_t)(1 + i), r, r, 0, 1));
  }
}

void BM_Sort(benchmark::State& state, int n) {
  Scene scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Clear();
    MakeTiles(scene.Root(), n);
    state.ResumeTiming();
    scene.Root()->SortChildren();
  }
}

// The same tiles put in order by a sort of their keys alone.
void BM_Sort_Anchor(benchmark::State& state, int n) {
  std::vector<std::pair<int, CQVRect>> v;
  for (auto _ : state) {
    state.PauseTiming();
    v.clear();
    for (int i = 0; i < n; ++i) {
      const int tile = i / 2, x = (tile % 32) * 40, y = (tile / 32) * 40;
      v.push_back({i % 2 == 0, (i % 2 == 0) ? CQVRect(x + 5, y + 5, 10, 10)
                                            : CQVRect(x, y, 40, 40)});
    }
    state.ResumeTiming();
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(v.data());
  }
}

// The ratio lines, then how each family grows from n to 4n.
class GrowthReporter : public CRatioReporter {
 public:
  GrowthReporter() : CRatioReporter("ours / bare reads", true) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0) m_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    CRatioReporter::ReportRuns(runs);
  }
  void PrintGrowth(const char* family, const std::vector<int>& sizes, bool nlogn) const {
    for (size_t i = 0; i + 2 < sizes.size(); ++i) {
      const int n = sizes[i], n4 = sizes[i + 2];
      auto a = m_times.find(std::string(family) + "_" + std::to_string(n));
      auto b = m_times.find(std::string(family) + "_" + std::to_string(n4));
      if (a == m_times.end() || b == m_times.end() || a->second <= 0) continue;
      const double bound = nlogn ? 4.0 * log((double)n4) / log((double)n) : 4.5;
      printf("ratio %s_growth_%d:%d %.2f (time %d / time %d; at most %.2f)\n", family, n4, n,
             b->second / a->second, n4, n, bound);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  // Both sides free all they made each iteration: keep the heap's top, so
  // that neither measures the kernel's page faults.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  const std::vector<int> lookups = {1000, 2000, 4000, 8000}, sorts = {500, 1000, 2000, 4000};
  // A fixed count of iterations (OVRA_BENCH_ITERATIONS) for counting
  // instructions under callgrind, where times mean little.
  const char* fixed = getenv("OVRA_BENCH_ITERATIONS");
  auto add = [fixed](const std::string& name, void (*fn)(benchmark::State&, int), int n) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), fn, n)->Unit(benchmark::kMillisecond);
    if (fixed && atoi(fixed) > 0) b->Iterations(atoi(fixed));
  };
  for (int n : lookups) {
    const std::string k = std::to_string(n);
    add("Build_" + k, BM_Build, n);
    add("Build_" + k + "_Anchor", BM_Build_Anchor, n);
    add("Command_" + k, BM_Command, n);
    add("Command_" + k + "_Anchor", BM_Command_Anchor, n);
  }
  for (int n : sorts) {
    const std::string k = std::to_string(n);
    add("Sort_" + k, BM_Sort, n);
    add("Sort_" + k + "_Anchor", BM_Sort_Anchor, n);
  }
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintGrowth("Build", lookups, false);
  reporter.PrintGrowth("Command", lookups, false);
  reporter.PrintGrowth("Sort", sorts, true);
  benchmark::Shutdown();
  return 0;
}
