// What the headless SDL shell tests share: a shell whose events and queued
// calls the test's thread (the shell's main thread) runs while it waits, and
// the opening that skips, or fails under OVRA_REQUIRE_GL=1, without GL.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "gl/harness/glharness.h"
#include "shell/sdl/sdlshell.h"

// Bounds on waits for events; a passing run takes a fraction.
constexpr unsigned kHeadlessWaitMs = 20000;

class CPumpedShell : public CSdlShell {
 public:
  explicit CPumpedShell(const Options& options) : CSdlShell(options) {}
  using CSdlShell::HandleEvent;

  // Runs the shell's events and queued calls until done() answers true;
  // false when the bound passed first.
  bool PumpUntil(const std::function<bool()>& done, unsigned ms = kHeadlessWaitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 10)) {
        HandleEvent(e);
        while (SDL_PollEvent(&e)) HandleEvent(e);
      }
      Perform()->RunPending();
    }
    return true;
  }
};

// Opens the shell on the offscreen driver. Without GL: "" after failing the
// test when GL is required, else the reason to skip. Opened: "" as well, and
// *opened is set.
inline std::string OpenHeadlessShell(CSdlShell* shell, bool* opened) {
  *opened = shell->Open() != 0;
  if (*opened) return "";
  std::string reason = std::string("no offscreen SDL window with GL: ") + SDL_GetError();
  if (!glharness::GLRequired()) return reason;
  ADD_FAILURE() << reason << " (OVRA_REQUIRE_GL=1)";
  return "";
}

// In a test whose fixture keeps OpenHeadlessShell's answer in m_skip: ends
// the test unless `opened` (skipped without GL, already failed where GL is
// required).
#define HEADLESS_OPENED_OR_END(opened)               \
  do {                                               \
    if (!(opened)) {                                 \
      if (!m_skip.empty()) GTEST_SKIP() << m_skip;   \
      return;                                        \
    }                                                \
  } while (0)
