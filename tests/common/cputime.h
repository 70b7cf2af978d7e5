// CPU time of the calling thread, for tests that bound how much work a call
// does: unlike the wall clock it does not grow when a busy machine preempts
// the test.
#pragma once

#include <time.h>

namespace testref {

inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace testref
