// Ear clipping of large floor-plan polygons against mapbox_earcut
// (python3-mapbox-earcut) on the same points. Python stays running beside
// us and the two sides take turns: each round times ten calls of ours, then
// asks Python to time ten of earcut, so that a load which comes and goes on
// a shared machine falls on both sides alike. The ratio is the median of
// the rounds' ratios (wall time; earcut's excludes Python's start-up and the
// array set-up). Before timing, both triangulations must cover the polygon
// exactly: n - 2 triangles whose areas add up to the polygon's.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "plan/tesselation.h"

namespace {

const char* kPyAnchor = R"PY(
import math, sys, time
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

fixtures = {}
for name, pts in (("Star10k", star(10000)), ("Comb10k", comb(10002)), ("Star2047", star(2047))):
    v = np.array(pts, dtype=np.int32)
    rings = np.array([len(pts)], dtype=np.uint32)
    fixtures[name] = (v, rings)
    tri = mapbox_earcut.triangulate_int32(v, rings).reshape(-1, 3)
    # Twice the area of each triangle, exact in Python's integers.
    twice = 0
    for a, b, c in tri.tolist():
        (ax, ay), (bx, by), (cx, cy) = pts[a], pts[b], pts[c]
        twice += abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay))
    print(name, len(tri), twice, len(pts), " ".join("%d %d" % p for p in pts), flush=True)
print("END", flush=True)
for line in sys.stdin:
    name, reps = line.split()
    v, rings = fixtures[name]
    t = time.perf_counter()
    for _ in range(int(reps)):
        mapbox_earcut.triangulate_int32(v, rings)
    print((time.perf_counter() - t) / int(reps), flush=True)
)PY";

constexpr int kRounds = 11, kReps = 10;

struct Fixture {
  std::string name;
  long long anchorTriangles = 0, anchorTwiceArea = 0;
  std::vector<PlanPoint> points;
};

struct Python {
  FILE* to = nullptr;
  FILE* from = nullptr;
  pid_t pid = -1;

  bool Start() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", "-c", kPyAnchor, (char*)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    return to && from;
  }
  // Seconds per call of earcut on the named fixture.
  double Time(const std::string& name) {
    fprintf(to, "%s %d\n", name.c_str(), kReps);
    fflush(to);
    double seconds = 0;
    return fscanf(from, "%lf", &seconds) == 1 ? seconds : 0;
  }
  ~Python() {
    if (to) fclose(to);
    if (from) fclose(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

bool ReadFixtures(FILE* from, std::vector<Fixture>* out) {
  char name[64];
  while (fscanf(from, "%63s", name) == 1) {
    if (std::string(name) == "END") return !out->empty();
    Fixture f;
    f.name = name;
    size_t count = 0;
    if (fscanf(from, "%lld %lld %zu", &f.anchorTriangles, &f.anchorTwiceArea, &count) != 3)
      return false;
    f.points.resize(count);
    for (PlanPoint& p : f.points)
      if (fscanf(from, "%d %d", &p.x, &p.y) != 2) return false;
    out->push_back(std::move(f));
  }
  return false;
}

long long TwiceArea(PlanPoint a, PlanPoint b, PlanPoint c) {
  return llabs((long long)(b.x - a.x) * (c.y - a.y) - (long long)(c.x - a.x) * (b.y - a.y));
}

// Both sides must cover the polygon's area exactly; ours with n - 2
// triangles (earcut may leave out degenerate ones).
bool Check(const Fixture& f) {
  long long polygon = 0;
  const size_t n = f.points.size();
  for (size_t i = 0; i < n; i++) {
    const PlanPoint a = f.points[i], b = f.points[(i + 1) % n];
    polygon += (long long)a.x * b.y - (long long)b.x * a.y;
  }
  polygon = llabs(polygon);
  CTesselation t;
  t.Tesselate(f.points.data(), (uint32_t)n, false);
  long long ours = 0;
  for (uint32_t i = 0; i < t.GetCount(); i++) {
    const PlanTriangle& tri = t.GetTriangles()[i];
    ours += TwiceArea(tri.p[0], tri.p[1], tri.p[2]);
  }
  printf("check %s: polygon twice-area %lld; ours %u triangles, %lld; earcut %lld, %lld\n",
         f.name.c_str(), polygon, t.GetCount(), ours, f.anchorTriangles, f.anchorTwiceArea);
  return t.GetCount() == n - 2 && ours == polygon && f.anchorTwiceArea == polygon;
}

double OursSeconds(const Fixture& f, CTesselation* t) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReps; i++) t->Tesselate(f.points.data(), (uint32_t)f.points.size(), false);
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count() / kReps;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  Python py;
  std::vector<Fixture> fixtures;
  if (!py.Start() || !ReadFixtures(py.from, &fixtures)) {
    fprintf(stderr, "bench_plan: the Python anchor failed (python3-mapbox-earcut?)\n");
    return 1;
  }
  int failed = 0;
  for (const Fixture& f : fixtures)
    if (!Check(f)) {
      fprintf(stderr, "bench_plan: %s is not covered exactly\n", f.name.c_str());
      failed = 1;
    }
  if (failed) return 1;
  CTesselation t;
  for (const Fixture& f : fixtures) {
    OursSeconds(f, &t);  // warm caches and the triangle array on both sides
    py.Time(f.name);
    std::vector<double> ratios, ours, theirs;
    for (int r = 0; r < kRounds; r++) {
      const double a = OursSeconds(f, &t), b = py.Time(f.name);
      if (b <= 0) return 1;
      ours.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    printf("%s: ours %.3f ms, earcut %.3f ms (medians of %d rounds of %d calls)\n", f.name.c_str(),
           ours[kRounds / 2] * 1e3, theirs[kRounds / 2] * 1e3, kRounds, kReps);
    printf(
        "ratio BM_%-13s %.2f (CTesselation / mapbox_earcut, median of %d interleaved rounds;"
        " rounds %.2f..%.2f)\n",
        f.name.c_str(), ratios[kRounds / 2], kRounds, ratios.front(), ratios.back());
  }
  return 0;
}
