// The main loop runs what other threads queue for it (the program's exit at
// the end of a command-line session among them) even when the event meant
// to wake it is lost.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/sdl/sdlshell.h"

namespace {

// Drops every event: the queue's wake-ups never reach the loop.
int DropEvents(void*, SDL_Event*) {
  return 0;
}

TEST(SdlShellLoop, ExitQueuedWithoutItsWakeUpEndsTheLoop) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  {
    CSdlShell shell(CSdlShell::Options{});
    SDL_SetEventFilter(DropEvents, nullptr);
    std::thread([&shell] { shell.SignalExitApp(7); }).join();

    // A loop that only wakes on events would sleep for good: after a bound
    // far beyond one wait the watchdog lets events through again and wakes
    // it, so the test fails instead of hanging.
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false, woken = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> hold(lock);
      if (changed.wait_for(hold, std::chrono::seconds(20), [&] { return ended; })) return;
      woken = true;
      SDL_SetEventFilter(nullptr, nullptr);
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_USEREVENT;
      SDL_PushEvent(&e);
    });
    auto start = std::chrono::steady_clock::now();
    int status = shell.Run();
    auto waited = std::chrono::steady_clock::now() - start;
    {
      std::lock_guard<std::mutex> hold(lock);
      ended = true;
    }
    changed.notify_all();
    watchdog.join();
    SDL_SetEventFilter(nullptr, nullptr);
    EXPECT_EQ(status, 7);
    EXPECT_FALSE(woken) << "the loop waited for a wake-up that never came";
    EXPECT_LT(waited, std::chrono::seconds(10));
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
