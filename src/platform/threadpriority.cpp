#include "platform/threadpriority.h"

#include <sys/resource.h>
#include <unistd.h>

bool LowerThreadPriority() {
  // On Linux the nice value is a thread's own: gettid() names this one.
  return setpriority(PRIO_PROCESS, (id_t)gettid(), 10) == 0;
}
