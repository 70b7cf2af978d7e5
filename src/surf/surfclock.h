// The clocks the surface scene reads: the wall clock for animations and
// timers (seconds and microseconds), the monotonic millisecond clock for
// periods, a sleep and a timed wait for the frame loop. Tests replace the
// whole set with a clock they advance by hand.
#pragma once

#include <stdint.h>

class CQVSemaphore;

struct SurfWallTime {
  int64_t seconds;
  int64_t microseconds;
};

class CSurfClock {
 public:
  virtual ~CSurfClock() {}
  virtual SurfWallTime WallNow() = 0;
  // Monotonic milliseconds, compared only by unsigned difference.
  virtual uint32_t MonotonicMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // True when the semaphore was signalled within ms.
  virtual int TimedWait(CQVSemaphore* semaphore, unsigned int ms) = 0;
};

// gettimeofday, GetTickCount, Sleep and the semaphore's own wait.
class CSystemSurfClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override;
  uint32_t MonotonicMs() override;
  void SleepMs(int ms) override;
  int TimedWait(CQVSemaphore* semaphore, unsigned int ms) override;
};

// The process-wide system clock.
CSurfClock* GetSystemSurfClock();
