// Monotonic time for the benches, and a pacer that sleeps to absolute
// deadlines a fixed period apart, so that a late wake-up does not push the
// later deadlines back.
#pragma once

#include <time.h>

inline double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class CPacer {
 public:
  explicit CPacer(long periodNs) : m_periodNs(periodNs) { clock_gettime(CLOCK_MONOTONIC, &m_next); }

  // Sleeps until one period after the previous deadline.
  void Wait() {
    m_next.tv_nsec += m_periodNs;
    while (m_next.tv_nsec >= 1000000000L) {
      m_next.tv_nsec -= 1000000000L;
      ++m_next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_next, nullptr) != 0) {
    }
  }

 private:
  const long m_periodNs;
  timespec m_next;
};
