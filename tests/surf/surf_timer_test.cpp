// Surface timers on the hand-advanced clock, through the scene's timer pass.
#include <functional>

#include "surftest.h"

namespace {

struct Ticked : CSurf {
  Ticked(CSurf* parent, uint32_t id) : CSurf(parent, id, CQVRect(), CQVRect(), 0) {}
  std::vector<int64_t> fired;  // clock (ms) at each call
  std::function<void()> onTimer;
  surftest::CManualClock* clock = nullptr;
  void OnTimer() override {
    fired.push_back(clock->NowMs());
    if (onTimer) onTimer();
  }
};

class SurfTimerTest : public SurfTest {
 protected:
  Ticked* Make(uint32_t id) {
    Ticked* t = new Ticked(runner.Root(), id);
    t->clock = &runner.clock;
    runner.Root()->AddChild(t);
    return t;
  }
  // Frames every 20 ms for the given time.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 20) runner.Advance(20);
  }
};

TEST_F(SurfTimerTest, OneShotFiresOnTheFirstFrameAfterItsPeriodAndLeaves) {
  Ticked* s = Make(1);
  int64_t start = runner.clock.NowMs();
  runner.Scene()->AddTimer(s, 250, 0);
  runner.Advance(0);  // first tick records the start
  Run(240);
  EXPECT_TRUE(s->fired.empty());
  runner.Advance(20);  // 260 ms after the first tick
  ASSERT_EQ(s->fired.size(), 1u);
  EXPECT_EQ(s->fired[0] - start, 260);
  EXPECT_FALSE(runner.Scene()->HasTimers());
  Run(1000);
  EXPECT_EQ(s->fired.size(), 1u);
}

TEST_F(SurfTimerTest, RepeatingPeriodsCountFromTheEndOfEachCallback) {
  Ticked* s = Make(1);
  // The callback takes 30 ms of clock time.
  s->onTimer = [this] { runner.clock.Advance(30); };
  runner.Scene()->AddTimer(s, 250, 1);
  int64_t start = runner.clock.NowMs();
  runner.Advance(0);
  Run(2000);
  ASSERT_GE(s->fired.size(), 3u);
  EXPECT_EQ(s->fired[0] - start, 260);
  for (size_t i = 1; i < s->fired.size(); ++i) {
    // From the callback's end (+30) to a frame at or after +250.
    int64_t gap = s->fired[i] - (s->fired[i - 1] + 30);
    EXPECT_GE(gap, 250);
    EXPECT_LT(gap, 250 + 20 + 30);
  }
  EXPECT_EQ(runner.Scene()->CountTimers(s), 1);
}

TEST_F(SurfTimerTest, TimerRemovingItselfInItsCallbackIsNotTouchedAgain) {
  Ticked* s = Make(1);
  Ticked* other = Make(2);
  s->onTimer = [this, s] { runner.Scene()->RemoveTimers(s); };
  runner.Scene()->AddTimer(other, 100, 1);
  runner.Scene()->AddTimer(s, 100, 1);
  runner.Advance(0);
  Run(500);
  EXPECT_EQ(s->fired.size(), 1u);
  EXPECT_EQ(runner.Scene()->CountTimers(s), 0);
  EXPECT_GE(other->fired.size(), 4u);
}

TEST_F(SurfTimerTest, CallbackDeletingAnotherTimedSurfaceAndAddingTimers) {
  Ticked* victim = Make(1);
  Ticked* killer = Make(2);
  Ticked* keep = Make(3);
  runner.Scene()->AddTimer(victim, 50, 1);  // older: ticked after the killer
  runner.Scene()->AddTimer(killer, 50, 0);
  killer->onTimer = [this, victim, keep] {
    runner.Scene()->AddTimer(keep, 40, 0);  // starts with the next pass
    runner.Root()->RemoveChild(victim);
    delete victim;  // its timer goes with it, in the middle of the pass
  };
  runner.Advance(0);
  runner.Advance(60);
  EXPECT_EQ(killer->fired.size(), 1u);
  EXPECT_EQ(Find(1), nullptr);
  EXPECT_EQ(runner.Scene()->CountTimers(keep), 1);
  EXPECT_TRUE(keep->fired.empty());
  runner.Advance(0);  // first tick of the new timer
  runner.Advance(40);
  EXPECT_EQ(keep->fired.size(), 1u);
  EXPECT_FALSE(runner.Scene()->HasTimers());
}

TEST_F(SurfTimerTest, NewestTimerFiresFirst) {
  std::vector<int> order;
  Ticked* a = Make(1);
  Ticked* b = Make(2);
  a->onTimer = [&] { order.push_back(1); };
  b->onTimer = [&] { order.push_back(2); };
  runner.Scene()->AddTimer(a, 10, 0);
  runner.Scene()->AddTimer(b, 10, 0);
  runner.Advance(0);
  runner.Advance(10);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST_F(SurfTimerTest, TickArithmetic) {
  Ticked s(nullptr, 1);
  s.clock = &runner.clock;
  CSurfTimer t(&s, 250, 0, &runner.clock);
  SurfWallTime now = runner.clock.WallNow();
  EXPECT_EQ(t.Tick(now.seconds, now.microseconds), 250u);
  EXPECT_TRUE(t.IsStarted());
  EXPECT_EQ(t.Tick(now.seconds, now.microseconds + 100000), 150u);
  // An earlier time is a huge unsigned elapsed value: the timer fires.
  EXPECT_EQ(t.Tick(now.seconds - 1, now.microseconds), 250u);
  EXPECT_TRUE(t.IsDone());
  EXPECT_EQ(s.fired.size(), 1u);
  t.SetNext(&t);  // refused
  EXPECT_EQ(t.GetNext(), nullptr);
}

}  // namespace
