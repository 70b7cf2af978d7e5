// Threads, recursive locks and semaphores.
#include "util/qvthread.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "util/qvcritical.h"
#include "util/qvsemaphore.h"
#include "util/sockpair.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Generous upper bound for "at once" and for time-out overshoot: CI runs
// under sanitizers on two cores.
const long kSlack = 1000;

void* ReturnAtOnce(void*) {
  return nullptr;
}

// Waits for the release semaphore, then returns.
void* WaitForRelease(void* arg) {
  CQVThread::ThreadInit();
  static_cast<CQVSemaphore*>(arg)->Wait(30000);
  return nullptr;
}

TEST(QVThread, ThreadThatReturnsAtOnceIsSeenAsEnded) {
  CQVThread thread;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.HasStopped());
  ASSERT_TRUE(thread.Start(ReturnAtOnce, nullptr, 0, "Quick"));
  auto start = Clock::now();
  // Ends as soon as the routine returns, not after the whole time-out.
  EXPECT_TRUE(thread.WaitForExit(20000));
  EXPECT_LT(MsSince(start), kSlack);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.WaitForExit(0));
  EXPECT_TRUE(thread.HasStopped());
  EXPECT_FALSE(thread.HasStopped());
}

TEST(QVThread, WaitForExitZeroOnRunningThreadReturnsAtOnce) {
  CQVAutoSemaphore release;
  CQVThread thread;
  ASSERT_TRUE(thread.Start(WaitForRelease, &release, 0, "Waiter"));
  auto start = Clock::now();
  EXPECT_FALSE(thread.WaitForExit(0));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.HasStopped());
  EXPECT_LT(MsSince(start), kSlack);
  release.Signal();
  EXPECT_TRUE(thread.Stop(20000));
  EXPECT_FALSE(thread.IsRunning());
}

struct StackProbe {
  size_t stackSize = 0;
  char name[32] = {};
};

void* ProbeStack(void* arg) {
  auto* probe = static_cast<StackProbe*>(arg);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &probe->stackSize);
    pthread_attr_destroy(&attr);
  }
  pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
  return nullptr;
}

TEST(QVThread, FixedStackSizeAndName) {
  struct Case {
    int requested;
    const char* name;
    const char* seen;
  } cases[] = {
      {512000, "RXThread", "RXThread"},
      {0, "TURN Stream", "TURN Stream"},
      {262144, "AVeryLongThreadNameIndeed", "AVeryLongThread"},
  };
  for (const Case& c : cases) {
    StackProbe probe;
    CQVThread thread;
    ASSERT_TRUE(thread.Start(ProbeStack, &probe, c.requested, c.name));
    ASSERT_TRUE(thread.WaitForExit(20000));
    EXPECT_EQ(probe.stackSize, 409600u) << c.requested;
    EXPECT_STREQ(probe.name, c.seen);
  }
}

struct Unwound {
  CQVManualSemaphore* done;
  ~Unwound() { done->Signal(); }
};

// Never looks at a stop request; blocks in a wait that is a cancellation point.
void* IgnoreStopRequest(void* arg) {
  Unwound unwound{static_cast<CQVManualSemaphore*>(arg)};
  CSockPair never;
  for (;;) never.Wait(60000);
  return nullptr;
}

TEST(QVThread, StopOnThreadThatIgnoresStopRequestReturnsFalseWithinLimit) {
  CQVManualSemaphore unwound;
  CQVThread thread;
  ASSERT_TRUE(thread.Start(IgnoreStopRequest, &unwound, 0, "Stubborn"));
  auto start = Clock::now();
  EXPECT_FALSE(thread.Stop(100));
  long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 100 + kSlack);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.WaitForExit(0));
  // The cancelled thread unwinds its stack (destructors run).
  EXPECT_TRUE(unwound.Wait(20000));
}

struct Outliver {
  CQVAutoSemaphore release;
  CQVManualSemaphore done;
};

void* OutliveObject(void* arg) {
  auto* o = static_cast<Outliver*>(arg);
  o->release.Wait(30000);
  o->done.Signal();
  return nullptr;
}

TEST(QVThread, ThreadOutlivesItsObjectAndRestartDetaches) {
  Outliver first, second;
  {
    CQVThread thread;
    ASSERT_TRUE(thread.Start(OutliveObject, &first, 0, "First"));
    // A second Start lets the first thread go on by itself.
    ASSERT_TRUE(thread.Start(OutliveObject, &second, 0, "Second"));
    EXPECT_TRUE(thread.IsRunning());
  }  // destroying the object detaches the second thread
  first.release.Signal();
  second.release.Signal();
  EXPECT_TRUE(first.done.Wait(20000));
  EXPECT_TRUE(second.done.Wait(20000));
}

struct SelfCheck {
  CQVThread* thread;
  std::atomic<int> isCurrent{-1};
  std::atomic<int> waitForSelf{-1};
  CQVManualSemaphore checked;
  CQVAutoSemaphore release;
};

void* CheckSelf(void* arg) {
  auto* s = static_cast<SelfCheck*>(arg);
  // Start has stored the handle before the test lets this thread look.
  s->release.Wait(30000);
  s->isCurrent = s->thread->IsCurrentThread();
  s->waitForSelf = s->thread->WaitForExit(0);
  s->checked.Signal();
  return nullptr;
}

TEST(QVThread, IsCurrentThread) {
  CQVThread thread;
  SelfCheck s;
  s.thread = &thread;
  ASSERT_TRUE(thread.Start(CheckSelf, &s, 0, "Self"));
  EXPECT_FALSE(thread.IsCurrentThread());
  s.release.Signal();
  ASSERT_TRUE(s.checked.Wait(20000));
  EXPECT_EQ(s.isCurrent, 1);
  EXPECT_EQ(s.waitForSelf, 0);  // a thread cannot wait for its own end
  EXPECT_TRUE(thread.WaitForExit(20000));
}

// --- the thread starter --------------------------------------------------------

// Names every thread it is asked for; refuses those named "Refused".
std::vector<std::string> g_asked;

int PickyStarter(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                 void* argument, const char* name) {
  g_asked.push_back(name);
  if (std::string(name) == "Refused") return EAGAIN;
  return pthread_create(thread, attr, routine, argument);
}

void* CountRun(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return nullptr;
}

TEST(QVThread, InstalledStarterCreatesEveryThreadAndMayRefuseOne) {
  struct Restore {
    ~Restore() { SetThreadStarter(nullptr); }
  } restore;
  g_asked.clear();
  SetThreadStarter(PickyStarter);
  std::atomic<int> runs{0};
  CQVThread refused, started;
  // Refused as the platform refuses: nothing runs and no thread is held.
  EXPECT_FALSE(refused.Start(CountRun, &runs, 0, "Refused"));
  EXPECT_FALSE(refused.IsRunning());
  EXPECT_TRUE(refused.WaitForExit(0));
  EXPECT_FALSE(refused.HasStopped());
  ASSERT_TRUE(started.Start(CountRun, &runs, 0, "AVeryLongThreadNameIndeed"));
  EXPECT_TRUE(started.WaitForExit(20000));
  EXPECT_EQ(runs.load(), 1);
  // The starter gets the name as debuggers see it.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"Refused", "AVeryLongThread"}));

  // Without a starter the platform creates threads again.
  SetThreadStarter(nullptr);
  ASSERT_TRUE(refused.Start(CountRun, &runs, 0, "Refused"));
  EXPECT_TRUE(refused.WaitForExit(20000));
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(g_asked.size(), 2u);
}

// --- CQVCritical ---------------------------------------------------------------

struct LockProbe {
  CQVCritical* lock;
  int took = -1;
};

void* TryFromOtherThread(void* arg) {
  auto* p = static_cast<LockProbe*>(arg);
  p->took = p->lock->TryLock();
  if (p->took) p->lock->Unlock();
  return nullptr;
}

int TryLockOnOtherThread(CQVCritical& lock) {
  LockProbe probe{&lock};
  CQVThread thread;
  if (!thread.Start(TryFromOtherThread, &probe, 0, "Probe") || !thread.WaitForExit(20000))
    return -1;
  return probe.took;
}

TEST(QVCritical, RecursiveLockCounts) {
  CQVCritical lock;
  EXPECT_EQ(lock.Lock(), 0);
  EXPECT_EQ(lock.Lock(), 0);
  EXPECT_EQ(lock.LockCount(), 2);
  EXPECT_TRUE(lock.TryLock());
  EXPECT_EQ(lock.LockCount(), 3);
  EXPECT_EQ(TryLockOnOtherThread(lock), 0);
  lock.Unlock();
  lock.Unlock();
  EXPECT_EQ(lock.LockCount(), 1);
  EXPECT_EQ(TryLockOnOtherThread(lock), 0);
  lock.Unlock();
  EXPECT_EQ(lock.LockCount(), 0);
  EXPECT_EQ(TryLockOnOtherThread(lock), 1);
}

struct Holder {
  CQVCritical lock;
  CQVManualSemaphore held;
  CQVAutoSemaphore release;
};

void* HoldLock(void* arg) {
  auto* h = static_cast<Holder*>(arg);
  h->lock.Lock();
  h->held.Signal();
  h->release.Wait(30000);
  h->lock.Unlock();
  return nullptr;
}

TEST(QVCritical, TimedTriesGiveUpWhileHeldAndTakeOnceReleased) {
  Holder h;
  CQVThread thread;
  ASSERT_TRUE(thread.Start(HoldLock, &h, 0, "Holder"));
  ASSERT_TRUE(h.held.Wait(20000));
  EXPECT_FALSE(h.lock.TryLock());
  auto start = Clock::now();
  EXPECT_FALSE(h.lock.TryLockFor(10, 100));
  long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 100 + kSlack);
  start = Clock::now();
  EXPECT_FALSE(h.lock.TryLockShort());
  elapsed = MsSince(start);
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 250 + kSlack);
  h.release.Signal();
  EXPECT_TRUE(h.lock.LockTimeout());
  EXPECT_EQ(h.lock.LockCount(), 1);
  h.lock.Unlock();
  EXPECT_TRUE(thread.WaitForExit(20000));
}

// --- CQVSemaphore --------------------------------------------------------------

TEST(QVSemaphore, TimeOutWithinTolerance) {
  for (int manual = 0; manual <= 1; manual++) {
    CQVSemaphore s(manual);
    auto start = Clock::now();
    EXPECT_FALSE(s.Wait(50));
    long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 50 + kSlack);
    start = Clock::now();
    EXPECT_FALSE(s.Wait(0));
    EXPECT_LT(MsSince(start), kSlack);
  }
}

TEST(QVSemaphore, AutoResetConsumesManualResetStays) {
  struct Case {
    int manual;
    int secondWait;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case& c : cases) {
    CQVSemaphore s(c.manual);
    s.Signal();
    EXPECT_TRUE(s.Wait(50)) << c.manual;
    EXPECT_EQ(s.Wait(0), c.secondWait) << c.manual;
    s.Signal();
    EXPECT_TRUE(s.Check());
    EXPECT_EQ(s.Check(), c.secondWait);
    s.Reset();
    EXPECT_FALSE(s.Check());
  }
}

TEST(QVSemaphore, PointerForms) {
  EXPECT_FALSE(SignalSemaphore(nullptr));
  EXPECT_FALSE(ResetSemaphore(nullptr));
  EXPECT_FALSE(WaitSemaphore(nullptr, 0));
  CQVAutoSemaphore s;
  EXPECT_TRUE(SignalSemaphore(&s));
  EXPECT_TRUE(WaitSemaphore(&s, 0));
  EXPECT_TRUE(SignalSemaphore(&s));
  EXPECT_TRUE(ResetSemaphore(&s));
  EXPECT_FALSE(WaitSemaphore(&s, 0));
}

struct Waiters {
  Waiters(CQVSemaphore* s, unsigned int waitMs, int n) : semaphore(s), ms(waitMs), count(n) {}
  CQVSemaphore* semaphore;
  unsigned int ms;
  int count;
  std::atomic<int> woken{0};
  std::atomic<int> waiting{0};
  CQVManualSemaphore allWaiting;
};

void* WaitOnce(void* arg) {
  auto* w = static_cast<Waiters*>(arg);
  if (++w->waiting == w->count) w->allWaiting.Signal();
  if (w->semaphore->Wait(w->ms)) w->woken++;
  return nullptr;
}

TEST(QVSemaphore, ManualResetSignalWakesEveryWaiter) {
  CQVManualSemaphore s;
  Waiters w(&s, 30000, 4);
  std::vector<CQVThread> threads(4);
  for (CQVThread& t : threads) ASSERT_TRUE(t.Start(WaitOnce, &w, 0, "Waiter"));
  ASSERT_TRUE(w.allWaiting.Wait(20000));
  auto start = Clock::now();
  s.Signal();
  // A waiter that was not woken would sleep out its 30-second time-out.
  for (CQVThread& t : threads) EXPECT_TRUE(t.WaitForExit(20000));
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_EQ(w.woken, 4);
}

TEST(QVSemaphore, AutoResetSignalReleasesOneWaiter) {
  CQVAutoSemaphore s;
  Waiters w(&s, 300, 2);
  std::vector<CQVThread> threads(2);
  for (CQVThread& t : threads) ASSERT_TRUE(t.Start(WaitOnce, &w, 0, "Waiter"));
  ASSERT_TRUE(w.allWaiting.Wait(20000));
  s.Signal();
  for (CQVThread& t : threads) EXPECT_TRUE(t.WaitForExit(20000));
  EXPECT_EQ(w.woken, 1);
}

// --- CSockPair -----------------------------------------------------------------

TEST(SockPair, SignalDrainWait) {
  CSockPair pair;
  ASSERT_NE(pair.ReadSocket(), -1);
  EXPECT_FALSE(pair.Drain());
  EXPECT_FALSE(pair.Wait(0));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(pair.Signal());
  EXPECT_TRUE(pair.Drain());
  EXPECT_FALSE(pair.Wait(0));
  pair.Signal();
  pair.Signal();
  EXPECT_TRUE(pair.Wait(0));
  EXPECT_TRUE(pair.Wait(0));
  EXPECT_FALSE(pair.Wait(0));
}

struct PairWaiter {
  CSockPair pair;
  CQVManualSemaphore waiting;
  int result = -1;
};

void* WaitOnPair(void* arg) {
  auto* p = static_cast<PairWaiter*>(arg);
  p->waiting.Signal();
  p->result = p->pair.Wait(30000);
  return nullptr;
}

TEST(SockPair, SignalFromAnotherThreadWakesTheWaiter) {
  PairWaiter p;
  CQVThread thread;
  ASSERT_TRUE(thread.Start(WaitOnPair, &p, 0, "PairWait"));
  ASSERT_TRUE(p.waiting.Wait(20000));
  auto start = Clock::now();
  EXPECT_TRUE(p.pair.Signal());
  ASSERT_TRUE(thread.WaitForExit(20000));
  EXPECT_LT(MsSince(start), kSlack);
  EXPECT_EQ(p.result, 1);
}

TEST(SockPair, SignalNeverBlocksWhenNobodyReads) {
  CSockPair pair;
  // Far more than the socket buffer holds: a full buffer still means a wake-up
  // is pending, so Signal reports true without waiting.
  for (int i = 0; i < 20000; i++) ASSERT_TRUE(pair.Signal()) << i;
  EXPECT_TRUE(pair.Wait(0));
}

TEST(SockPair, SignalAfterReaderShutDoesNotRaiseSigpipe) {
  struct sigaction old, dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  {
    CSockPair pair;
    ASSERT_EQ(shutdown(pair.ReadSocket(), SHUT_RDWR), 0);
    EXPECT_FALSE(pair.Signal());  // the process is still here
  }
  sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
