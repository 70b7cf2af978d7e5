// The private Xvfb server of the SDL shell's tests.
#pragma once

#include <stdlib.h>

#include "common/desktop.h"

// One server for the program: SDL's video, once started, keeps its display
// connection to the end of the process (the shell never shuts SDL down), so
// the server must outlive every test. It stops with the program.
inline desktop::CXvfb* SharedX() {
  static desktop::CXvfb x;
  static const bool started = [] {
    if (!x.Start()) return false;
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
  }();
  return started ? &x : nullptr;
}
