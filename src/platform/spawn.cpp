#include "platform/spawn.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace {

int Start(const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty()) return 0;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return posix_spawnp(pid, args[0], nullptr, nullptr, args.data(), environ) == 0;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int SpawnDetached(const std::vector<std::string>& argv) {
  pid_t pid;
  if (!Start(argv, &pid)) return 0;
  std::thread([pid] { Reap(pid); }).detach();
  return 1;
}

int SpawnAndWait(const std::vector<std::string>& argv) {
  pid_t pid;
  if (!Start(argv, &pid)) return -1;
  return Reap(pid);
}
