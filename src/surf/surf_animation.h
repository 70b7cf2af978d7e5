// CSurfTimer: calls a surface's OnTimer after a period, once or repeatedly.
// Surfaces never make timers themselves: the scene (CSurfScene::AddTimer)
// keeps them in its timer list and ticks them once per frame on the
// animation thread, under its timer lock.
#pragma once

#include <stdint.h>

class CSurf;
class CSurfClock;

class CSurfTimer {
 public:
  // The clock is read again after a repeating timer's callback, so that the
  // next period counts from the moment the callback returned.
  CSurfTimer(CSurf* surface, uint32_t periodMs, uint32_t repeat, CSurfClock* clock);
  virtual ~CSurfTimer() {}

  // One timer step at the given wall time; milliseconds until the next
  // expiry. The first tick only records the start.
  uint32_t Tick(int64_t seconds, int64_t microseconds);

  void SetNext(CSurfTimer* next);
  CSurfTimer* GetNext() const { return m_next; }
  CSurf* GetSurface() const { return m_surface; }
  uint32_t GetPeriod() const { return m_period; }
  uint32_t IsRepeating() const { return m_repeat; }
  uint32_t IsDone() const { return m_done; }
  uint32_t IsStarted() const { return m_started; }

  // The scene's mark for a timer removed while its pass runs: it is
  // skipped and deleted after the pass.
  void Cancel() { m_surface = nullptr; }

 private:
  void Restart();

  CSurf* m_surface;
  uint32_t m_period;
  uint32_t m_repeat;
  int64_t m_startSeconds;
  int64_t m_startMicroseconds;
  uint32_t m_done;
  uint32_t m_started;
  CSurfTimer* m_next;
  CSurfClock* m_clock;
};
