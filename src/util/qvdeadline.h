// Absolute deadlines on the monotonic clock for the timed pthread waits.
#pragma once

#include <time.h>

// Now + ms on CLOCK_MONOTONIC.
inline timespec MonotonicDeadline(unsigned int ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// What remains until a deadline from MonotonicDeadline; zero once it has passed.
inline timespec MonotonicTimeLeft(const timespec& deadline) {
  timespec now, left;
  clock_gettime(CLOCK_MONOTONIC, &now);
  left.tv_sec = deadline.tv_sec - now.tv_sec;
  left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
  if (left.tv_nsec < 0) {
    left.tv_sec--;
    left.tv_nsec += 1000000000L;
  }
  if (left.tv_sec < 0) left = {0, 0};
  return left;
}
