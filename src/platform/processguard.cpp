#include "platform/processguard.h"

#include <stdio.h>
#include <sys/prctl.h>

int GuardProcessMemory(int allowDumps) {
  if (!allowDumps && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    fprintf(stderr, "cannot make the process non-dumpable: core dumps may hold passwords\n");
  return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
}
