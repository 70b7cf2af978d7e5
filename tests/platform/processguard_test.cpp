#include "platform/processguard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child, so the test program stays as it was: the start-up call makes
// the process non-dumpable unless core dumps are allowed.
int DumpableAfter(int allowDumps) {
  pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    const int reported = GuardProcessMemory(allowDumps);
    const int state = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    _exit(reported == state ? state : 9);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ProcessGuard, NotDumpableUnlessAllowed) {
  EXPECT_EQ(DumpableAfter(0), 0);
  EXPECT_EQ(DumpableAfter(1), 1);
}

}  // namespace
