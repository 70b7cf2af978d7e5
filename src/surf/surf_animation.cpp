#include "surf/surf_animation.h"

#include "surf/surf.h"
#include "surf/surfclock.h"
#include "util/qvdiag.h"

CSurfTimer::CSurfTimer(CSurf* surface, uint32_t periodMs, uint32_t repeat, CSurfClock* clock)
    : m_surface(surface),
      m_period(periodMs),
      m_repeat(repeat),
      m_startSeconds(0),
      m_startMicroseconds(0),
      m_done(0),
      m_started(0),
      m_next(nullptr),
      m_clock(clock ? clock : GetSystemSurfClock()) {}

void CSurfTimer::SetNext(CSurfTimer* next) {
  QV_ASSERT(next != this);
  if (next != this) m_next = next;
}

void CSurfTimer::Restart() {
  SurfWallTime now = m_clock->WallNow();
  m_startSeconds = now.seconds;
  m_startMicroseconds = now.microseconds;
}

uint32_t CSurfTimer::Tick(int64_t seconds, int64_t microseconds) {
  if (!m_started) {
    Restart();
    m_started = 1;
    return m_period;
  }
  // Millisecond stamps in 32 bits, compared by unsigned difference.
  uint32_t now = (uint32_t)(seconds * 1000 + microseconds / 1000);
  uint32_t start = (uint32_t)(m_startSeconds * 1000 + m_startMicroseconds / 1000);
  uint32_t elapsed = now - start;
  if (m_period > elapsed) return m_period - elapsed;
  if (m_surface) m_surface->OnTimer();
  if (m_repeat)
    Restart();
  else
    m_done = 1;
  return m_period;
}
