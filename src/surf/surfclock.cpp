#include "surf/surfclock.h"

#include <sys/time.h>
#include <time.h>

#include "util/qvsemaphore.h"
#include "util/qvtime.h"

SurfWallTime CSystemSurfClock::WallNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return SurfWallTime{(int64_t)tv.tv_sec, (int64_t)tv.tv_usec};
}

uint32_t CSystemSurfClock::MonotonicMs() {
  return GetTickCount();
}

void CSystemSurfClock::SleepMs(int ms) {
  Sleep(ms);
}

int CSystemSurfClock::TimedWait(CQVSemaphore* semaphore, unsigned int ms) {
  return semaphore ? semaphore->Wait(ms) : 0;
}

CSurfClock* GetSystemSurfClock() {
  static CSystemSurfClock clock;
  return &clock;
}
