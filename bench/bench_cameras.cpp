// Several cameras against one: the configurator in a 1280x800 window on a
// private Xvfb server, showing N = 1, 4 and 9 camera surfaces in a 3x3 grid,
// each playing H.264 at 15 fps from GStreamer's RTSP server on loopback
// (tests/peers/gst_rtsp.py, mount /h264m, a picture that scrolls). The
// program runs pinned to two cores (OVRA_BENCH_CORES, "12,13" unless set);
// over a fixed window after a warm-up the bench reads its CPU time
// (utime + stime from /proc/PID/stat) and counts its swaps (the program's
// own frame trace). Then it reads the screen back as fast as it can and
// counts, tile by tile, how often each tile's pixels change: every camera
// must still change about 15 times a second.
//
// Aim: 9 cameras cost at most 2x the CPU of one.
//
// OVRA_BENCH_CONFIGURATOR_BASE names another build of the configurator;
// both then run interleaved, N by N, in every round. OVRA_BENCH_ROUNDS sets
// the rounds (2), OVRA_BENCH_COUNTS the camera counts ("1,4,9"; the first is
// the anchor), OVRA_BENCH_SHOT a folder for one screenshot (PPM) of each
// run. OVRA_BENCH_PHASES names how the streams' pictures are placed in the
// interval when several play ("spread,together" unless set): "spread" sends
// camera i's pictures i / N of an interval after camera 0's (mounts
// /h264m-<i>-<N>), "together" sends them all at one phase (/h264m-0-1),
// "free" leaves each stream's phase to when it started (/h264m).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_program.h"
#include "common/child_process.h"

namespace {

constexpr unsigned kWaitMs = 60000;
constexpr int kWidth = 1280, kHeight = 800;
constexpr int kCols = 3, kRows = 3;
constexpr long kWarmUpMs = 5000;
constexpr long kWindowMs = 10000;
// Screen read-backs go on this long (each tile should change ~30 times).
constexpr double kGrabSeconds = 2.0;
constexpr double kCameraFps = 15;

// utime + stime of a process in clock ticks, or -1.
long CpuTicks(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "re");
  if (!f) return -1;
  char buf[2048];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The command name may hold blanks: the fields after it start past ')'.
  const char* p = strrchr(buf, ')');
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields 3..13 then 14 (utime) and 15 (stime).
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return -1;
  return (long)(utime + stime);
}

struct Tile {
  int x, y, w, h;
};

Tile TileAt(int i) {
  const int w = kWidth / kCols, h = kHeight / kRows;
  return {(i % kCols) * w + 4, (i / kCols) * h + 4, w - 8, h - 8};
}

// The stream of camera i of n for a phase rule (see the top).
std::string CameraUrl(const std::string& server, const std::string& phases, int i, int n) {
  if (phases == "spread") return server + "/h264m-" + std::to_string(i) + "-" + std::to_string(n);
  if (phases == "together") return server + "/h264m-0-1";
  return server + "/h264m";
}

// A dark grey background over the window and N camera surfaces (type 19) in
// the grid, each playing its stream over TCP.
std::string CameraTree(int n, const std::string& server, const std::string& phases) {
  std::string records = "(0, Record(1, 1, (0, 0, 1280, 800), payload=rect_payload(1, 0x202020)))";
  for (int i = 0; i < n; i++) {
    Tile t = TileAt(i);
    char rec[512];
    snprintf(rec, sizeof rec,
             "(0, Record(%d, 19, (%d, %d, %d, %d), payload=u32(0) + bytes([1]) + "
             "__import__('controller').stream_profile('%s', 2, 1, payload_type=96)))",
             100 + i, t.x, t.y, t.w, t.h, CameraUrl(server, phases, i, n).c_str());
    records += ", ";
    records += rec;
  }
  return "tree(20114, [" + records + "])";
}

struct Result {
  double cpu = -1;       // % of one core
  double fps = -1;       // swaps a second
  double tileMin = -1;   // the slowest tile's changes a second
  double tileMean = -1;  // the tiles' mean changes a second
  double grabRate = -1;  // screen read-backs a second
};

// Reads the screen for kGrabSeconds and counts the changes of each tile.
void CountTileChanges(const std::string& display, int n, Result* r, const std::string& shot) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return;
  Window root = DefaultRootWindow(dpy);
  std::vector<uint64_t> last(n, 0);
  std::vector<int> changes(n, 0);
  double first = 0, end = 0;
  int grabs = 0;
  for (int g = 0; g == 0 || end - first < kGrabSeconds; g++) {
    XImage* img = XGetImage(dpy, root, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!img) break;
    const double now = NowMs() / 1000.0;
    if (g == 0) first = now;
    end = now;
    grabs++;
    for (int i = 0; i < n; i++) {
      Tile t = TileAt(i);
      uint64_t hash = 1469598103934665603ull;
      for (int y = t.y; y < t.y + t.h; y++) {
        const uint32_t* row = (const uint32_t*)(img->data + (size_t)y * img->bytes_per_line);
        for (int x = t.x; x < t.x + t.w; x++)
          hash = (hash ^ (row[x] & 0xFFFFFF)) * 1099511628211ull;
      }
      if (g > 0 && hash != last[i]) changes[i]++;
      last[i] = hash;
    }
    if (g == 0 && !shot.empty()) {
      FILE* f = fopen(shot.c_str(), "wb");
      if (f) {
        fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
        for (int y = 0; y < kHeight; y++)
          for (int x = 0; x < kWidth; x++) {
            unsigned long p = XGetPixel(img, x, y);
            unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8),
                                    (unsigned char)p};
            fwrite(rgb, 1, 3, f);
          }
        fclose(f);
      }
    }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  const double span = end - first;
  if (span <= 0) return;
  r->grabRate = (grabs - 1) / span;
  double sum = 0, low = 1e9;
  for (int c : changes) {
    sum += c / span;
    low = std::min(low, c / span);
  }
  r->tileMin = low;
  r->tileMean = sum / n;
}

Result RunProgram(const std::string& program, const std::string& display, const std::string& home,
                  const std::string& cores, int n, const std::string& clear,
                  const std::string& tree, const std::string& shot) {
  Result r;
  CChildProcess ctl, app;
  const std::string port = StartTestController(&ctl, kWaitMs);
  if (port.empty()) return r;
  // The link ends after 10 s without traffic; the cameras' pictures do not
  // travel on it.
  ctl.WriteLine("keepalive 2");
  std::vector<std::string> cmd =
      ConfiguratorCommand(program, display, home, port, {"OVRA_WINDOW_SIZE=1280x800"});
  cmd.insert(cmd.begin(), {"/usr/bin/taskset", "-c", cores});
  if (!app.Start(cmd)) return r;
  if (ctl.WaitFor("SESSION ", kWaitMs).empty()) return r;
  // The tree in place of the launch page, as a controller starts a session.
  ctl.WriteLine("raw " + clear);
  ctl.WriteLine("raw " + tree);
  // Each camera plays once the controller enables it (command 0x20000).
  for (int i = 0; i < n; i++) ctl.WriteLine("surfcmd " + std::to_string(100 + i) + " 0x20000 1 0");
  // Swaps of the warm-up are read and dropped; then the window counts.
  const double start = NowMs();
  while (NowMs() - start < kWarmUpMs) app.ReadLine(200);
  const double t0 = NowMs();
  const long c0 = CpuTicks(app.Pid());
  int swaps = 0;
  while (NowMs() - t0 < kWindowMs) {
    std::string line = app.ReadLine(200);
    if (line.compare(0, 5, "swap ") == 0) swaps++;
  }
  const double t1 = NowMs();
  const long c1 = CpuTicks(app.Pid());
  if (c0 >= 0 && c1 >= c0) {
    const double seconds = (t1 - t0) / 1000.0;
    r.cpu = 100.0 * (double)(c1 - c0) / (double)sysconf(_SC_CLK_TCK) / seconds;
    r.fps = swaps / seconds;
  }
  // The trace goes on while the screen is read: a full pipe would stall it.
  CountTileChanges(display, n, &r, shot);
  ctl.WriteLine("close");
  app.Stop(10000);
  ctl.Stop(10000);
  return r;
}

std::string Env(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

int main() {
  const std::string cores = Env("OVRA_BENCH_CORES", "12,13");
  const int rounds = std::max(1, atoi(Env("OVRA_BENCH_ROUNDS", "2").c_str()));
  const std::string shots = Env("OVRA_BENCH_SHOT", "");
  struct Program {
    std::string name, path;
  };
  std::vector<Program> programs = {{"this", OVRA_CONFIGURATOR}};
  const std::string base = Env("OVRA_BENCH_CONFIGURATOR_BASE", "");
  if (!base.empty()) programs.insert(programs.begin(), {"base", base});

  CChildProcess xvfb;
  const std::string display = StartXvfb(&xvfb);
  if (display.empty()) return 1;
  CChildProcess gst;
  if (!gst.StartPeer("gst_rtsp.py")) {
    fprintf(stderr, "no gst_rtsp.py\n");
    return 1;
  }
  const std::string port = gst.WaitFor("PORT ", kWaitMs);
  if (port.empty()) {
    fprintf(stderr, "gst_rtsp.py did not listen\n");
    return 1;
  }
  const std::string server = "rtsp://127.0.0.1:" + port.substr(5);
  char home[] = "/tmp/bench_cameras.XXXXXX";
  if (!mkdtemp(home)) return 1;

  std::vector<int> counts = {1, 4, 9};
  if (getenv("OVRA_BENCH_COUNTS")) {
    counts.clear();
    for (const char* p = getenv("OVRA_BENCH_COUNTS"); *p;) {
      char* end;
      long n = strtol(p, &end, 10);
      if (end == p) break;
      if (n >= 1 && n <= kCols * kRows) counts.push_back((int)n);
      p = *end ? end + 1 : end;
    }
  }
  std::vector<std::string> phaseRules;
  {
    const std::string list = Env("OVRA_BENCH_PHASES", "spread,together");
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      const std::string rule = list.substr(at, comma - at);
      if (rule == "spread" || rule == "together" || rule == "free") phaseRules.push_back(rule);
      at = comma + 1;
    }
    if (phaseRules.empty()) phaseRules.push_back("free");
  }
  // Each count with each phase rule; one camera has no phase to place.
  struct Kind {
    int count;
    std::string phases;
  };
  std::vector<Kind> kindList;
  for (int n : counts)
    for (const std::string& rule : phaseRules) {
      kindList.push_back({n, n == 1 ? phaseRules[0] : rule});
      if (n == 1) break;
    }
  const int kinds = (int)kindList.size();
  auto label = [&](int c) {
    return "N=" + std::to_string(kindList[c].count) +
           (kindList[c].count > 1 ? " " + kindList[c].phases : std::string());
  };
  std::vector<std::string> trees;
  {
    std::vector<std::string> expr = {"message(DELETE_CHILDREN, u32(0))"};
    for (const Kind& k : kindList) expr.push_back(CameraTree(k.count, server, k.phases));
    trees = SurfwireFrames(expr, kWaitMs);
    for (const std::string& t : trees)
      if (t.empty()) {
        fprintf(stderr, "surfwire.py failed\n");
        return 1;
      }
  }
  // results[program][count] over the rounds.
  std::vector<std::vector<std::vector<Result>>> results(programs.size(),
                                                        std::vector<std::vector<Result>>(kinds));
  std::vector<double> loads;
  for (int round = 0; round < rounds; round++)
    for (int c = 0; c < kinds; c++)
      for (size_t p = 0; p < programs.size(); p++) {
        loads.push_back(LoadAverage());
        std::string shot;
        if (!shots.empty())
          shot = shots + "/cameras-" + programs[p].name + "-" + std::to_string(kindList[c].count) +
                 "-" + kindList[c].phases + ".ppm";
        Result r = RunProgram(programs[p].path, display, home, cores, kindList[c].count, trees[0],
                              trees[c + 1], shot);
        if (r.cpu < 0) {
          fprintf(stderr, "%s, %s: no session or no CPU figure\n", programs[p].name.c_str(),
                  label(c).c_str());
          return 1;
        }
        printf(
            "round %d %-4s %-12s  cpu %6.1f %%  swaps %5.1f/s  tiles min %5.1f mean %5.1f "
            "changes/s (read-back %.1f/s)  load %.2f\n",
            round, programs[p].name.c_str(), label(c).c_str(), r.cpu, r.fps, r.tileMin, r.tileMean,
            r.grabRate, loads.back());
        fflush(stdout);
        results[p][c].push_back(r);
      }
  printf("cores %s, %d s window after %d s warm-up, median of %d; load %.2f-%.2f\n", cores.c_str(),
         (int)(kWindowMs / 1000), (int)(kWarmUpMs / 1000), rounds,
         *std::min_element(loads.begin(), loads.end()),
         *std::max_element(loads.begin(), loads.end()));
  bool ok = true;
  for (size_t p = 0; p < programs.size(); p++) {
    printf("%s: %s\n", programs[p].name.c_str(), programs[p].path.c_str());
    std::vector<double> cpu(kinds);
    for (int c = 0; c < kinds; c++) {
      std::vector<double> v, f, tmin, tmean;
      for (const Result& r : results[p][c]) {
        v.push_back(r.cpu);
        f.push_back(r.fps);
        tmin.push_back(r.tileMin);
        tmean.push_back(r.tileMean);
      }
      cpu[c] = Median(v);
      printf(
          "  %-12s  cpu %6.1f %% of a core  swaps %5.1f/s  slowest tile %5.1f changes/s "
          "(mean %5.1f; the cameras send %.0f)\n",
          label(c).c_str(), cpu[c], Median(f), Median(tmin), Median(tmean), kCameraFps);
      // Read-backs slower than the cameras cannot see every picture.
      if (Median(tmin) < 0.8 * kCameraFps) ok = false;
    }
    // Against the first count (one camera unless OVRA_BENCH_COUNTS says).
    for (int c = 1; c < kinds; c++)
      printf("ratio cameras-%s-%d%s %.2f (%s CPU / N=%d's%s)\n", programs[p].name.c_str(),
             kindList[c].count, kindList[c].count > 1 ? ("-" + kindList[c].phases).c_str() : "",
             cpu[c] / cpu[0], label(c).c_str(), kindList[0].count,
             kindList[c].count == 9 && kindList[0].count == 1 ? "; aim 2.00" : "");
  }
  if (!ok) printf("some tile changed fewer than %.0f times a second\n", 0.8 * kCameraFps);
  gst.Stop(10000);
  std::string rm = std::string("rm -rf '") + home + "'";
  return system(rm.c_str()) == 0 ? 0 : 1;
}
