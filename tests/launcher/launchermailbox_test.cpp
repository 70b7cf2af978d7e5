// The mailbox from launcher threads to surfaces: records wait for the
// owner's timer, run on the frame thread under the render-tree lock in the
// order each thread posted them, and never after the owner is gone; the
// id counter and the animation bracket seen from several threads.
#include "launcher/launchermailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/launchersurf.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

class CMailOwner : public CLauncherSurf {
 public:
  explicit CMailOwner(CSurf* parent) : CLauncherSurf(parent), box(this) {}
  void OnTimer() override { box.Drain(); }

  int touched = 0;  // written by records: freed memory if one ran late
  // Last member: its threads are joined before anything else goes.
  CLauncherMailbox box;
};

class LauncherMailbox : public ::testing::Test {
 protected:
  LauncherMailbox() : runner(64, 64) {}
  // One frame's passes, as the frame loop runs them.
  void Passes() {
    CSurfHold render(runner.Scene()->GetRenderLock());
    runner.Scene()->AnimationPass();
    runner.Scene()->TimerPass();
  }
  surftest::CSceneRunner runner;
};

// Process-wide values of the launcher taken from several threads.
class LauncherThreads : public LauncherMailbox {
 protected:
  CLauncherSurf* AddSurface() {
    CLauncherSurf* s = new CLauncherSurf(runner.Root());
    runner.Root()->AddChild(s);
    return s;
  }
};

}  // namespace

TEST_F(LauncherThreads, CounterIsSafeAcrossThreads) {
  const uint32_t first = CLauncherSurf::NextSurfaceID() + 1;
  std::vector<std::thread> threads;
  std::vector<std::vector<uint32_t>> got(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < 5000; ++i) got[t].push_back(CLauncherSurf::NextSurfaceID());
    });
  }
  for (auto& t : threads) t.join();
  std::vector<bool> seen(20000, false);
  for (const auto& ids : got) {
    for (uint32_t id : ids) {
      ASSERT_GE(id, first);
      ASSERT_LT(id - first, 20000u);
      EXPECT_FALSE(seen[id - first]) << "id " << id << " handed out twice";
      seen[id - first] = true;
    }
  }
}

TEST_F(LauncherThreads, NestedBracketKeepsTheOuterTimeAndTheInnerEndClosesIt) {
  uint32_t ms = 0;
  EXPECT_FALSE(CLauncherSurf::GetAnimationTime(&ms));
  CLauncherSurf::BeginAnimation(500);
  CLauncherSurf::BeginAnimation(250);
  ASSERT_TRUE(CLauncherSurf::GetAnimationTime(&ms));
  EXPECT_EQ(ms, 500u);
  // The bracket belongs to this thread: another thread's layout sees none.
  bool other = true;
  std::thread([&other] { other = CLauncherSurf::GetAnimationTime(nullptr); }).join();
  EXPECT_FALSE(other);
  // While it is open, this thread holds the render-tree lock.
  EXPECT_GE(runner.Scene()->GetRenderLock()->LockCount(), 1);
  CLauncherSurf::EndAnimation();
  EXPECT_FALSE(CLauncherSurf::GetAnimationTime(&ms));
  CLauncherSurf* probe = AddSurface();
  probe->SetRectAnimated(CQVRect(1, 2, 30, 20), 0);
  EXPECT_EQ(probe->GetRect(0), CQVRect(1, 2, 30, 20));  // at once
  EXPECT_EQ(probe->FindAnimation(6), nullptr);
  CLauncherSurf::EndAnimation();
  CLauncherSurf::EndAnimation();  // without a bracket: nothing
  EXPECT_EQ(runner.Scene()->GetRenderLock()->LockCount(), 0);
}

TEST_F(LauncherMailbox, RecordsWaitForTheOwnersTimerAndRunInOrder) {
  CMailOwner* owner = new CMailOwner(runner.Root());
  runner.Root()->AddChild(owner);
  std::vector<int> seen;
  const int wakes = runner.host.Wakes();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(owner->box.Post([&seen, i] { seen.push_back(i); }));
  EXPECT_TRUE(seen.empty());
  // One timer for the batch, and the frame loop was woken.
  EXPECT_EQ(runner.Scene()->CountTimers(owner), 1);
  EXPECT_GT(runner.host.Wakes(), wakes);
  EXPECT_EQ(owner->box.Pending(), 3u);
  Passes();  // a 0 ms timer's first tick starts it
  Passes();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(runner.Scene()->CountTimers(owner), 0);
  // The next post after a drain asks for a timer again.
  EXPECT_TRUE(owner->box.Post([&seen] { seen.push_back(3); }));
  EXPECT_EQ(runner.Scene()->CountTimers(owner), 1);
  Passes();
  Passes();
  EXPECT_EQ(seen.size(), 4u);
  // A stop drops what waits and refuses what comes.
  EXPECT_TRUE(owner->box.Post([&seen] { seen.push_back(4); }));
  owner->box.RequestStop();
  EXPECT_TRUE(owner->box.Stopping());
  EXPECT_FALSE(owner->box.Post([&seen] { seen.push_back(5); }));
  EXPECT_FALSE(owner->box.StartThread("Late", [] {}));
  Passes();
  Passes();
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(LauncherMailbox, EightThreadsPostWhileFramesRunAndTheOwnerGoesHalfWay) {
  constexpr int kThreads = 8, kRecords = 10000;
  CMailOwner* owner = new CMailOwner(runner.Root());
  runner.Root()->AddChild(owner);

  // Frame-thread state: read by the test thread only after the join.
  std::vector<int> next(kThreads, 0);
  int applied = 0, outOfOrder = 0, offThread = 0, unlocked = 0;
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};
  std::thread::id frameThread;
  CQVCritical* renderLock = runner.Scene()->GetRenderLock();

  std::atomic<bool> started{false};
  for (int t = 0; t < kThreads; ++t) {
    CLauncherMailbox* box = &owner->box;
    ASSERT_TRUE(owner->box.StartThread(
        "LauncherPost", [=, &next, &applied, &outOfOrder, &offThread, &unlocked, &destroyed, &late,
                         &frameThread, &started] {
          while (!started.load()) std::this_thread::yield();
          for (int i = 0; i < kRecords; ++i) {
            bool posted = box->Post([=, &next, &applied, &outOfOrder, &offThread, &unlocked,
                                     &destroyed, &late, &frameThread] {
              if (destroyed.load()) ++late;
              if (std::this_thread::get_id() != frameThread) ++offThread;
              if (renderLock->LockCount() < 1) ++unlocked;
              if (next[t] != i) ++outOfOrder;
              next[t] = i + 1;
              ++applied;
              ++owner->touched;
            });
            if (!posted) return;  // the owner is going
          }
        }));
  }

  int appliedAtDestruction = -1;
  std::thread frames([&] {
    frameThread = std::this_thread::get_id();
    started.store(true);
    bool gone = false;
    int quietPasses = 0;
    // Runs until the owner is gone and a few more passes found nothing.
    while (quietPasses < 20) {
      Passes();
      if (!gone && applied >= kThreads * kRecords / 2) {
        appliedAtDestruction = applied;
        {
          CSurfHold render(renderLock);
          runner.Root()->RemoveChild(owner);
          runner.Scene()->AddToGarbage(owner);
        }
        destroyed.store(true);
        runner.Scene()->EmptyGarbage();  // joins the posting threads
        gone = true;
      }
      if (gone) ++quietPasses;
      std::this_thread::yield();
    }
  });
  frames.join();

  EXPECT_GE(appliedAtDestruction, kThreads * kRecords / 2);
  EXPECT_EQ(applied, appliedAtDestruction);
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(unlocked, 0);
  int sum = 0;
  for (int n : next) sum += n;
  EXPECT_EQ(sum, applied);  // per thread, a prefix of its records in order
  EXPECT_EQ(runner.Scene()->HasTimers(), 0);
}
