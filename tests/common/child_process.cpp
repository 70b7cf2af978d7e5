#include "common/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace {

long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

CChildProcess::~CChildProcess() {
  Stop(2000);
}

int CChildProcess::Start(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return 0;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return 0;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child takes SIGINT and SIGTERM as started from a terminal, even when
  // the test runs where they are ignored (a background job of a script).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&m_pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    m_pid = -1;
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  m_in = in[1];
  m_out = out[0];
  return 1;
}

int CChildProcess::StartPeer(const std::string& script, const std::vector<std::string>& args,
                             const std::vector<std::string>& launcher) {
  const char* root = getenv("OVRA_SOURCE_DIR");
  std::vector<std::string> argv = launcher;
  argv.insert(argv.end(), {"/usr/bin/python3",
                           std::string(root ? root : OVRA_SOURCE_DIR) + "/tests/peers/" + script});
  argv.insert(argv.end(), args.begin(), args.end());
  return Start(argv);
}

std::string CChildProcess::ReadLine(unsigned int ms) {
  long end = NowMs() + ms;
  for (;;) {
    size_t nl = m_buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      return line;
    }
    long left = end - NowMs();
    if (m_out < 0 || left <= 0) return "";
    pollfd p = {m_out, POLLIN, 0};
    int r = poll(&p, 1, (int)left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    char buf[4096];
    ssize_t n = read(m_out, buf, sizeof(buf));
    if (n <= 0) {
      close(m_out);
      m_out = -1;
      continue;
    }
    m_buffer.append(buf, (size_t)n);
  }
}

std::string CChildProcess::WaitFor(const std::string& prefix, unsigned int ms) {
  long end = NowMs() + ms;
  for (;;) {
    long left = end - NowMs();
    if (left <= 0) return "";
    std::string line = ReadLine((unsigned int)left);
    if (line.empty() && (m_out < 0 || NowMs() >= end)) return "";
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
    m_seen.push_back(line);
  }
}

int CChildProcess::WriteLine(const std::string& line) {
  if (m_in < 0) return 0;
  std::string l = line + "\n";
  return write(m_in, l.data(), l.size()) == (ssize_t)l.size();
}

int CChildProcess::Sync(std::vector<std::string>* lines, unsigned int ms) {
  std::string token = std::to_string(++m_syncs);
  if (!WriteLine("sync " + token)) return 0;
  for (;;) {
    std::string line = ReadLine(ms);
    if (line.empty()) return 0;
    if (line == "SYNC " + token) return 1;
    lines->push_back(line);
  }
}

int CChildProcess::Stop(unsigned int ms) {
  if (m_in >= 0) close(m_in);
  m_in = -1;
  if (m_pid < 0) return -1;
  int status = 0;
  long end = NowMs() + ms;
  for (;;) {
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) break;
    if (NowMs() >= end) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      break;
    }
    // Keep its output flowing so it never blocks on a full pipe while ending.
    if (m_out >= 0) {
      pollfd p = {m_out, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof(buf));
        if (n > 0) m_buffer.append(buf, (size_t)n);
        if (n == 0) {
          close(m_out);
          m_out = -1;
        }
      }
    } else {
      usleep(20000);
    }
  }
  m_pid = -1;
  if (m_out >= 0) {
    char buf[4096];
    ssize_t n;
    // The helper has ended; what it wrote is all in the pipe.
    fcntl(m_out, F_SETFL, O_NONBLOCK);
    while ((n = read(m_out, buf, sizeof(buf))) > 0) m_buffer.append(buf, (size_t)n);
    close(m_out);
    m_out = -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
