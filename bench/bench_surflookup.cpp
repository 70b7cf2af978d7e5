// Surface lookups by id and the containment sort, over growing n, each
// against a bare loop doing the same message reads (anchor):
// - Build/n: n surfaces sent as n one-child 20114 messages (each record's
//   parent lookup and duplicate check);
// - Command/n: one 20120 with a command for each of n surfaces;
// - Sort/n: 21226 over n children laid out as a grid of tiles, each with a
//   badge inside it (a containment of the kind screens have).
// The time from n to 4n must grow at most 4.5x for Build and Command
// ("growth" lines), and no faster than n log n for Sort.
//
// What grows faster than that is the memory, not the work: each surface is
// an object of its own (sizeof(CSurfRect), about 0.5 KiB), and n of them
// outgrow a core's L2 cache between 2k and 4k. Counted under callgrind
// (OVRA_BENCH_ITERATIONS=20) the instructions of Dispatch grow exactly
// 2.00x per doubling for Build and Command, and those of SortChildren 4.76x
// from 1k to 4k (n log n), while the misses of a 1 MiB cache grow from a few
// thousand to hundreds of thousands. Walk/n, a bare walk over n such objects
// that reads each one's rectangle and rewrites its links (what the sort and
// the commands do to every child), shows the memory's own growth in the
// same run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_wirescene.h"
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

// The anchor's side of a message: its header and every word read.
uint32_t BareRead(const Wire& w) {
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(w.data()));
  uint32_t sum = 0;
  while (!msg.HasError()) sum += msg.GetDWord();
  return sum;
}

void BM_Build(benchmark::State& state, int n) {
  const std::vector<Wire> msgs = BuildMessages(n);
  CWireScene scene;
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
  CWireScene scene;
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
  CWireScene scene;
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
      v.push_back(
          {i % 2 == 0, (i % 2 == 0) ? CQVRect(x + 5, y + 5, 10, 10) : CQVRect(x, y, 40, 40)});
    }
    state.ResumeTiming();
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(v.data());
  }
}

// n objects of a surface's size linked in a list, allocated one by one as
// the surfaces are and linked in a shuffled order (as a list is after the
// heap has been used a while): each pass reads a rectangle from every
// object and rewrites its links, in list order.
struct WalkObject {
  WalkObject* next;
  WalkObject* prev;
  char pad[200];
  CQVRect rect;
};
constexpr size_t kSurfaceSize = sizeof(CSurfRect) > sizeof(WalkObject) ? sizeof(CSurfRect)
                                                                       : sizeof(WalkObject);

void BM_Walk(benchmark::State& state, int n) {
  std::vector<WalkObject*> objects;
  for (int i = 0; i < n; ++i) {
    auto* o = static_cast<WalkObject*>(operator new(kSurfaceSize));
    memset(static_cast<void*>(o), 0, kSurfaceSize);
    o->rect = CQVRect(i % 100, i / 100, 10, 10);
    objects.push_back(o);
  }
  uint32_t seed = 12345;
  for (int i = n - 1; i > 0; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(objects[i], objects[(seed >> 8) % (uint32_t)(i + 1)]);
  }
  for (int i = 0; i < n; ++i) objects[i]->next = i + 1 < n ? objects[i + 1] : nullptr;
  std::vector<std::pair<WalkObject*, CQVRect>> seen;
  seen.reserve(n);
  for (auto _ : state) {
    seen.clear();
    for (WalkObject* o = objects[0]; o; o = o->next) seen.push_back({o, o->rect});
    WalkObject* prev = nullptr;
    for (auto& [o, r] : seen) {
      o->prev = prev;
      if (prev) prev->next = o;
      prev = o;
    }
    prev->next = nullptr;
    benchmark::DoNotOptimize(seen.data());
  }
  for (WalkObject* o : objects) operator delete(o);
}

// Before anything is timed, each family's result is checked once: every
// surface built is found by its id under its parent, the commands set the
// style bit of exactly the odd ids, and the sort puts each tile before the
// badges (the containers first, each group in its old order). A bench that
// timed a reader gone wrong would time nothing worth knowing.
bool CheckAnswers(int n) {
  CWireScene scene;
  for (const Wire& w : BuildMessages(n)) scene.Feed(w);
  for (int i = 1; i <= n; ++i) {
    CSurf* s = scene.Root()->FindById((uint32_t)i);
    const uint32_t parent = (uint32_t)(i / 16);
    if (!s || !s->GetParent() || s->GetParent()->GetId() != parent) {
      fprintf(stderr, "bench_surflookup: surface %d of %d %s\n", i, n,
              s ? "is under the wrong parent" : "was not found");
      return false;
    }
  }
  scene.Feed(CommandMessage(n));
  for (int i = 1; i <= n; ++i) {
    const bool set = (scene.Root()->FindById((uint32_t)i)->GetStyle() & 1024) != 0;
    if (set != ((i & 1) != 0)) {
      fprintf(stderr, "bench_surflookup: the command for surface %d of %d was not applied\n", i, n);
      return false;
    }
  }
  scene.Clear();
  MakeTiles(scene.Root(), n);
  scene.Root()->SortChildren();
  int k = 0;
  for (CSurf* c = scene.Root()->GetFirstChild(); c; c = c->GetNext(), ++k) {
    // Tiles (odd index, id 2, 4, ...) first, then the badges (id 1, 3, ...).
    const uint32_t want = k < n / 2 ? (uint32_t)(2 * k + 2) : (uint32_t)(2 * (k - n / 2) + 1);
    if (c->GetId() != want) {
      fprintf(stderr, "bench_surflookup: after sorting %d tiles, place %d holds %u, not %u\n", n, k,
              c->GetId(), want);
      return false;
    }
  }
  if (k != n) {
    fprintf(stderr, "bench_surflookup: the sort left %d of %d children\n", k, n);
    return false;
  }
  return true;
}

// The ratio lines, then how each family grows from n to 4n.
class GrowthReporter : public CRatioReporter {
 public:
  GrowthReporter() : CRatioReporter("ours / bare reads", true) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        m_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    CRatioReporter::ReportRuns(runs);
  }
  // The surfaces' memory at each size against this core's L2 cache.
  static void PrintMemory(const std::vector<int>& sizes) {
    const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    printf("memory: n surfaces of %zu B:", kSurfaceSize);
    for (int n : sizes) printf(" %d = %zu KiB", n, n * kSurfaceSize / 1024);
    if (l2 > 0) printf("; L2 cache %ld KiB", l2 / 1024);
    printf(
        " (instructions grow as n, n log n for Sort; a growth above that, and Walk's, is\n"
        "the cache: the surfaces no longer fit in it)\n");
  }
  // A family without a bound (Walk) says what its growth shows instead.
  enum Bound { kLinear, kNLogN, kNone };
  void PrintGrowth(const char* family, const std::vector<int>& sizes, Bound kind) const {
    for (size_t i = 0; i + 2 < sizes.size(); ++i) {
      const int n = sizes[i], n4 = sizes[i + 2];
      auto a = m_times.find(std::string(family) + "_" + std::to_string(n));
      auto b = m_times.find(std::string(family) + "_" + std::to_string(n4));
      if (a == m_times.end() || b == m_times.end() || a->second <= 0) continue;
      const double bound = kind == kNLogN ? 4.0 * log((double)n4) / log((double)n) : 4.5;
      printf("ratio %s_growth_%d:%d %.2f (time %d / time %d; ", family, n4, n,
             b->second / a->second, n4, n);
      if (kind == kNone)
        printf("the memory's own growth, no bound)\n");
      else
        printf("at most %.2f)\n", bound);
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
  for (int n : {1000, 8000})
    if (!CheckAnswers(n)) return 1;
  printf("answers checked: builds, commands and the sort at 1000 and 8000 surfaces\n");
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
  const std::vector<int> walks = {500, 1000, 2000, 4000, 8000};
  for (int n : walks) add("Walk_" + std::to_string(n), BM_Walk, n);
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintGrowth("Build", lookups, GrowthReporter::kLinear);
  reporter.PrintGrowth("Command", lookups, GrowthReporter::kLinear);
  reporter.PrintGrowth("Sort", sorts, GrowthReporter::kNLogN);
  reporter.PrintGrowth("Walk", walks, GrowthReporter::kNone);
  GrowthReporter::PrintMemory(walks);
  benchmark::Shutdown();
  return 0;
}
