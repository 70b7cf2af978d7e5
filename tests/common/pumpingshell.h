// A shell whose events and queued main-thread calls the test's own thread
// runs while it waits (the test's thread is the shell's main thread).
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <functional>

namespace testshell {

template <class Shell>
class CPumping : public Shell {
 public:
  using Shell::Shell;

  // Runs the window events and the queued calls until done() answers true;
  // false when ms passed first.
  bool PumpUntil(const std::function<bool()>& done, unsigned ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(10);
    }
    return true;
  }
  // Waits up to ms for an event, then runs every waiting event and call.
  void Pump(int ms) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms)) {
      this->HandleEvent(e);
      while (SDL_PollEvent(&e)) this->HandleEvent(e);
    }
    this->Perform()->RunPending();
  }
};

}  // namespace testshell
