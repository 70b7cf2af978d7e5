// Interrupts a save the hard way: the save runs in a child process whose file
// size limit is a few bytes, so its write is cut short. With `kill` the
// limit's signal (SIGXFSZ) ends the child in the middle of the write, as a
// crash or power cut would; without, the signal is ignored and the write
// fails with EFBIG. Works for root too, unlike a read-only folder.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testref {

enum class SaveEnd { Killed, Failed, Succeeded, Other };

inline SaveEnd SaveWithSizeLimit(const std::function<int()>& save, rlim_t limit, bool kill) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    signal(SIGXFSZ, kill ? SIG_DFL : SIG_IGN);
    _exit(save() ? 0 : 3);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return SaveEnd::Other;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return SaveEnd::Killed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return SaveEnd::Failed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return SaveEnd::Succeeded;
  return SaveEnd::Other;
}

}  // namespace testref
