// Start to first frame: the configurator from exec until the controller sees
// its session start, and from the controller's tree (sent right after its
// session answer) until the last frame that draws it, beside a bare SDL
// program that opens the same window with the same GL attributes and swaps
// once. Everything runs on a private Xvfb server against controller.py.
//
// Aims: the session starts within the bare program's time + 200 ms; the tree
// is on screen within 520 ms of being sent (the scene's deferred redraw
// comes 501 ms after a build).
#include <GL/gl.h>
#include <SDL2/SDL.h>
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

constexpr int kRuns = 5;
constexpr unsigned kWaitMs = 60000;
// A frame stream that stays quiet this long has ended.
constexpr long kQuietMs = 1500;

// The bare side: the window and context the configurator's shell asks for,
// one clear and one swap.
int RunBare() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        1024, 640, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (!window) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 1;
  SDL_GL_SetSwapInterval(0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  glFinish();
  printf("swapped\n");
  fflush(stdout);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

struct Run {
  double session = -1, tree = -1;
};

// The program measured: the build's, or another build of it named by
// OVRA_BENCH_CONFIGURATOR (to set two builds side by side).
std::string ConfiguratorPath() {
  const char* other = getenv("OVRA_BENCH_CONFIGURATOR");
  return other && *other ? other : OVRA_CONFIGURATOR;
}

Run RunConfigurator(const std::string& display, const std::string& home,
                    const std::vector<std::string>& frames) {
  Run run;
  CChildProcess ctl, app;
  const std::string port = StartTestController(&ctl, kWaitMs);
  if (port.empty()) return run;
  double start = NowMs();
  if (!app.Start(ConfiguratorCommand(ConfiguratorPath(), display, home, port))) return run;
  if (ctl.WaitFor("SESSION ", kWaitMs).empty()) return run;
  double session = NowMs();
  for (const std::string& hex : frames) ctl.WriteLine("raw " + hex);
  double sent = NowMs();
  double last = -1;
  // Swaps before the tree arrived belong to the launch page: only those
  // after it count, until the stream goes quiet.
  for (;;) {
    std::string line = app.ReadLine(kQuietMs);
    if (line.empty()) break;
    if (line.compare(0, 5, "swap ") == 0) last = NowMs();
  }
  run.session = session - start;
  run.tree = last < 0 ? -1 : last - sent;
  ctl.WriteLine("close");
  app.Stop(10000);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--bare") == 0) return RunBare();
  CChildProcess xvfb;
  const std::string display = StartXvfb(&xvfb);
  if (display.empty()) return 1;
  char home[] = "/tmp/bench_startframe.XXXXXX";
  if (!mkdtemp(home)) return 1;
  std::vector<std::string> frames =
      SurfwireFrames({"message(DELETE_CHILDREN, u32(0))",
                      "repeated(CURSOR_LOOK, [bytes([0, 0]) + colour3(0) + colour3(0)])",
                      "tree(20114, [(0, Record(2, 1, (100, 100, 200, 100), payload=rect_payload(1, "
                      "0x0000FF)))])"},
                     kWaitMs);
  if (frames.size() != 3 || frames[2].empty()) {
    fprintf(stderr, "surfwire.py failed\n");
    return 1;
  }
  std::vector<double> bare, session, tree;
  for (int i = 0; i < kRuns; i++) {
    CChildProcess b;
    double start = NowMs();
    if (!b.Start({"/usr/bin/env", "DISPLAY=" + display, SelfPath(), "--bare"})) return 1;
    if (b.WaitFor("swapped", kWaitMs).empty()) {
      fprintf(stderr, "the bare program did not swap\n");
      return 1;
    }
    bare.push_back(NowMs() - start);
    b.Stop(10000);
    Run r = RunConfigurator(display, home, frames);
    if (r.session < 0 || r.tree < 0) {
      fprintf(stderr, "run %d: no session or no frame after the tree\n", i);
      return 1;
    }
    session.push_back(r.session);
    tree.push_back(r.tree);
  }
  printf("configurator: %s (load %.2f)\n", ConfiguratorPath().c_str(), LoadAverage());
  printf("bare window, first swap      %8.1f ms (median of %d)\n", Median(bare), kRuns);
  printf("exec to session start        %8.1f ms (aim: bare + 200 ms)\n", Median(session));
  printf("tree sent to its last frame  %8.1f ms (aim: 520 ms)\n", Median(tree));
  printf("ratio startframe %.2f (session start / bare window)\n", Median(session) / Median(bare));
  printf("excess session-start %.1f ms over bare\n", Median(session) - Median(bare));
  std::string rm = std::string("rm -rf '") + home + "'";
  return system(rm.c_str()) == 0 ? 0 : 1;
}
