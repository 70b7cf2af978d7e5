// The surface fuzz targets' clock: time moves only when the target advances
// it, and waits end at once.
#pragma once

#include <stdint.h>

#include "surf/surfclock.h"
#include "util/qvsemaphore.h"

namespace fuzzsurf {

class StepClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override { return SurfWallTime{m_ms / 1000, (m_ms % 1000) * 1000}; }
  uint32_t MonotonicMs() override { return (uint32_t)m_ms; }
  void SleepMs(int) override {}
  int TimedWait(CQVSemaphore* semaphore, unsigned int) override {
    return semaphore ? semaphore->Check() : 0;
  }
  void Advance(int64_t ms) { m_ms += ms; }

 private:
  int64_t m_ms = 1700000000000LL;
};

}  // namespace fuzzsurf
