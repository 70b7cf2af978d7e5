#include "shell/performonmain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(PerformOnMain, WaitingCallRunsOnTheMainThreadInOrder) {
  std::atomic<int> wakes{0};
  CPerformOnMain perform([&] { ++wakes; });
  const std::thread::id main = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<int> result{-1};
  std::thread other([&] {
    perform.Post([&] { order.push_back(1); });
    result = perform.Perform([&] {
      EXPECT_EQ(std::this_thread::get_id(), main);
      order.push_back(2);
    })
                 ? 1
                 : 0;
  });
  perform.RunUntil([&] { return result.load() != -1; }, 50);
  other.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(wakes.load(), 2);
}

TEST(PerformOnMain, MainThreadRunsInlineAndCallsQueuedByACallRunInTheSameRound) {
  CPerformOnMain perform(nullptr);
  int ran = 0;
  EXPECT_TRUE(perform.Perform([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  // A call queued from another thread queues a follower while it runs.
  std::thread([&] {
    perform.Post([&] {
      ++ran;
      std::thread([&] { perform.Post([&] { ++ran; }); }).join();
    });
  }).join();
  EXPECT_EQ(perform.RunPending(), 2);
  EXPECT_EQ(ran, 3);
}

TEST(PerformOnMain, CloseAnswersWaitingCallsNotDoneAndRefusesLaterOnes) {
  std::atomic<int> queued{0}, result{-1};
  CPerformOnMain perform([&] { queued = 1; });
  std::atomic<bool> ran{false};
  std::thread waiter([&] { result = perform.Perform([&] { ran = true; }) ? 1 : 0; });
  // The wake callback runs once the call is in the queue.
  while (!queued) std::this_thread::yield();
  perform.Close();
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(perform.RunPending(), 0);
  EXPECT_FALSE(perform.Post([] {}));
  std::thread([&] { EXPECT_FALSE(perform.Perform([] {})); }).join();
  EXPECT_FALSE(perform.Perform([] {}));
}

// A worker that keeps making waiting calls, like a session thread setting
// the title; the main thread stops it while it waits for the main thread.
TEST(PerformOnMain, StoppingAThreadBlockedInAWaitingCallReturnsPromptly) {
  CPerformOnMain perform(nullptr);
  std::atomic<bool> run{true}, ended{false};
  std::atomic<int> calls{0};
  std::thread worker([&] {
    while (run) perform.Perform([&] { ++calls; });
    ended = true;
  });
  // Let it block in a call at least once.
  perform.RunUntil([&] { return calls.load() > 0; }, 50);
  auto t = Clock::now();
  run = false;
  perform.RunUntil([&] { return ended.load(); }, 50);
  EXPECT_LT(MsSince(t), 200);
  worker.join();
}

// A queued call that waits for another thread (a sleep releasing the main
// window joins the frame thread) while that thread's waiting call (a frame
// it asks the main thread to draw) was queued in the same round: the wait
// runs the call behind it instead of holding it until the wait gives up.
TEST(PerformOnMain, AWaitInAQueuedCallRunsTheCallsQueuedBehindIt) {
  std::atomic<int> queued{0};
  CPerformOnMain perform([&] { ++queued; });
  std::atomic<bool> joined{false};
  bool performedInTime = false;
  std::thread frames;
  std::thread([&] {
    perform.Post([&] {
      // Bounded so that the fault fails the test rather than hanging it.
      auto t = Clock::now();
      perform.RunUntil([&] { return joined.load() || MsSince(t) > 10000; }, 50);
      performedInTime = joined.load();
    });
    frames = std::thread([&] {
      perform.Perform([] {});
      joined = true;
    });
  }).join();
  // Both calls are queued before the main thread looks.
  while (queued.load() < 2) std::this_thread::yield();
  perform.RunPending();
  frames.join();
  EXPECT_TRUE(performedInTime);
}

}  // namespace
