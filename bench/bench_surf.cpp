// The surface-definition reader: a 20114 message with n children under one
// record, read into a tree and freed again, against a bare loop making the
// same message reads and one allocation of a surface's size per record.
// Freeing (the tree, the anchor's blocks) is left out of the times.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "bench_wirescene.h"
#include "comm/qvmsg.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

namespace {

void WriteRecord(CQVMSG& m, uint32_t id, uint32_t header, int i) {
  m.WriteInt(id);
  m.WriteInt(header);
  for (int k = 0; k < 2; ++k) {
    m.WriteShort((uint16_t)(i % 1000));
    m.WriteShort((uint16_t)(i / 1000));
    m.WriteShort(10);
    m.WriteShort(10);
  }
  m.WriteInt(0);  // style
}

// Parent id 0, one record (id 1) with n children given by a count word.
std::vector<uint8_t> Message(int n) {
  CQVMSG m(0, 20114, 64 + 24u * n, 0);
  m.WriteInt(0);
  m.WriteInt(1);
  m.WriteInt(1023u << 8 | 255u << 20);
  m.WriteInt((uint32_t)n);
  for (int k = 0; k < 8; ++k) m.WriteShort(0);
  m.WriteInt(0);
  for (int i = 0; i < n; ++i) WriteRecord(m, 100 + i, 255u << 20, i);
  const uint8_t* w = m.GetWire();
  return std::vector<uint8_t>(w, w + m.GetWireSize());
}

void BM_Read20114(benchmark::State& state) {
  const std::vector<uint8_t> frame = Message((int)state.range(0));
  CWireScene scene;
  for (auto _ : state) {
    scene.Feed(frame);
    state.PauseTiming();
    scene.Clear();
    state.ResumeTiming();
  }
}

void BM_Read20114_Anchor(benchmark::State& state) {
  int n = (int)state.range(0);
  std::vector<uint8_t> frame = Message(n);
  std::vector<char*> objects;
  objects.reserve(n + 1);
  for (auto _ : state) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
    msg.GetInt();  // parent id
    for (int i = 0; i <= n; ++i) {
      uint32_t id = msg.GetDWord();
      uint32_t header = msg.GetDWord();
      if (((header >> 8) & 0x3FF) == 1023) msg.GetInt();
      CQVRect a = msg.GetDXYRect16(), b = msg.GetDXYRect16();
      uint32_t style = msg.GetDWord();
      benchmark::DoNotOptimize(id + a.x + b.y + style);
      objects.push_back(new char[sizeof(CSurf)]);
    }
    state.PauseTiming();
    for (char* o : objects) delete[] o;
    objects.clear();
    state.ResumeTiming();
  }
}

// The tree one message makes, checked once before anything is timed: the
// record under the root, its n children in order with their ids and places.
bool CheckTree(int n) {
  CWireScene scene;
  scene.Feed(Message(n));
  CSurf* record = scene.Root()->GetFirstChild();
  int i = 0;
  bool ok = record && record->GetId() == 1 && !record->GetNext();
  for (CSurf* c = ok ? record->GetFirstChild() : nullptr; c && ok; c = c->GetNext(), ++i)
    ok = c->GetId() == (uint32_t)(100 + i) && c->GetRect(0).x == i % 1000 &&
         c->GetRect(0).y == i / 1000;
  ok = ok && i == n;
  if (!ok)
    fprintf(stderr, "bench_surf: a 20114 with %d children made another tree (%d read)\n", n, i);
  return ok;
}

// Keeps every run's CPU time per iteration by name.
class Times : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Both sides free all they made each iteration; glibc would hand the
  // freed top of the heap back to the system every time and fault it in
  // again, which measures the kernel rather than the reader.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  for (int n : {50, 2000, 4000})
    if (!CheckTree(n)) return 1;
  // A fixed count of iterations (OVRA_BENCH_ITERATIONS) for counting
  // instructions under callgrind, where times mean little.
  const char* fixed = getenv("OVRA_BENCH_ITERATIONS");
  for (int n : {50, 200, 2000, 4000}) {
    std::string name = "Read20114_" + std::to_string(n);
    for (auto* b :
         {benchmark::RegisterBenchmark(name.c_str(), BM_Read20114),
          benchmark::RegisterBenchmark((name + "_Anchor").c_str(), BM_Read20114_Anchor)}) {
      b->Arg(n)->Unit(benchmark::kMicrosecond);
      if (fixed && atoi(fixed) > 0) b->Iterations(atoi(fixed));
    }
  }
  benchmark::Initialize(&argc, argv);
  Times reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto t = [&](const char* name) {
    for (const auto& [k, v] : reporter.times)
      if (k.rfind(std::string(name) + "/", 0) == 0) return v;
    return 0.0;
  };
  auto anchor = [&](const char* name) {
    for (const auto& [k, v] : reporter.times)
      if (k.rfind(std::string(name) + "_Anchor/", 0) == 0) return v;
    return 0.0;
  };
  for (const char* small : {"Read20114_50", "Read20114_200"})
    if (anchor(small) > 0)
      printf("ratio %-18s %.2f (surface reader / bare reads and allocations)\n", small,
             t(small) / anchor(small));
  double t2 = t("Read20114_2000"), t4 = t("Read20114_4000");
  if (anchor("Read20114_2000") > 0)
    printf("ratio Read20114_2000   %.2f (surface reader / bare reads and allocations)\n",
           t2 / anchor("Read20114_2000"));
  if (anchor("Read20114_4000") > 0)
    printf("ratio Read20114_4000   %.2f (surface reader / bare reads and allocations)\n",
           t4 / anchor("Read20114_4000"));
  if (t2 > 0) printf("ratio Read20114_growth %.2f (time 4000 / time 2000)\n", t4 / t2);
  return 0;
}
