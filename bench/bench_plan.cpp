// Ear clipping of large floor-plan polygons against mapbox_earcut
// (python3-mapbox-earcut, timed inside Python on the same points in the same
// run). The anchor's time excludes Python's start-up and array set-up.
#include <stdio.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "plan/tesselation.h"

namespace {

const char* kPyFixtures = R"PY(
import math, time
import numpy as np
import mapbox_earcut

def star(n):
    # A smooth star: the radius waves around the centre.
    out = []
    for i in range(n):
        a = 2 * math.pi * i / n
        r = 100000 * (1 + 0.3 * math.sin(7 * a) + 0.1 * math.sin(31 * a))
        out.append((int(round(r * math.cos(a))), int(round(r * math.sin(a)))))
    return out

def comb(n):
    # A rectilinear comb: a bar with teeth of alternating heights.
    cols = (n - 2) // 2
    pts = [(0, 0), (2 * cols, 0)]
    for i in range(cols - 1, -1, -1):
        h = 120 if i % 2 == 0 else 21
        pts += [(2 * i + 2, h), (2 * i, h)]
    return pts

for name, pts in (("Star10k", star(10000)), ("Comb10k", comb(10002)), ("Star2047", star(2047))):
    v = np.array(pts, dtype=np.int32)
    rings = np.array([len(pts)], dtype=np.uint32)
    mapbox_earcut.triangulate_int32(v, rings)
    reps = 10
    t = time.perf_counter()
    for _ in range(reps):
        mapbox_earcut.triangulate_int32(v, rings)
    print(name, (time.perf_counter() - t) / reps, len(pts), " ".join("%d %d" % p for p in pts))
)PY";

struct Fixture {
  std::string name;
  double anchorSeconds;
  std::vector<PlanPoint> points;
};

std::vector<Fixture> LoadFixtures() {
  std::vector<Fixture> out;
  FILE* py = popen(("/usr/bin/python3 -c '" + std::string(kPyFixtures) + "'").c_str(), "r");
  if (!py) return out;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), py)) > 0) text.append(buf, n);
  if (pclose(py) != 0) return {};
  std::istringstream in(text);
  Fixture f;
  size_t count;
  while (in >> f.name >> f.anchorSeconds >> count) {
    f.points.resize(count);
    for (PlanPoint& p : f.points) in >> p.x >> p.y;
    out.push_back(f);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Fixture> fixtures = LoadFixtures();
  if (fixtures.empty()) {
    fprintf(stderr, "bench_plan: the Python fixtures failed (python3-mapbox-earcut?)\n");
    return 1;
  }
  for (const Fixture& f : fixtures) {
    benchmark::RegisterBenchmark(("BM_" + f.name).c_str(), [&f](benchmark::State& s) {
      CTesselation t;
      for (auto _ : s) {
        t.Tesselate(f.points.data(), (uint32_t)f.points.size(), false);
        benchmark::DoNotOptimize(t.GetTriangles());
      }
      if (t.GetCount() != f.points.size() - 2) s.SkipWithError("incomplete fill");
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + f.name + "_Anchor").c_str(),
                                 [&f](benchmark::State& s) {
                                   for (auto _ : s) s.SetIterationTime(f.anchorSeconds);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // The anchors report manual time under "<name>/manual_time"; the ratio
  // lines pair them by the name before that suffix.
  class Reporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        std::string name = r.benchmark_name();
        const size_t cut = name.find("/manual_time");
        if (cut != std::string::npos) name.resize(cut);
        if (!r.error_occurred && r.iterations > 0) m_times[name] = r.GetAdjustedRealTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
  } reporter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, t] : reporter.m_times) {
    const auto anchor = reporter.m_times.find(name + "_Anchor");
    if (anchor != reporter.m_times.end() && anchor->second > 0)
      printf("ratio %-16s %.2f (CTesselation / mapbox_earcut)\n", name.c_str(), t / anchor->second);
  }
  benchmark::Shutdown();
  return 0;
}
