#include "platform/fileprompt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

extern char** environ;

namespace {
std::atomic<CFilePrompt*> g_prompt{nullptr};

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}
}  // namespace

// --- Cancel -----------------------------------------------------------------------

CPromptCancel::CPromptCancel() {
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

CPromptCancel::~CPromptCancel() {
  CloseFd(&m_wake[0]);
  CloseFd(&m_wake[1]);
}

void CPromptCancel::Cancel() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_cancelled && m_wake[1] >= 0) {
    char c = 1;
    while (write(m_wake[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  m_cancelled = true;
  // Each group is still ours: its leader is reaped only after it left the
  // set, so the id cannot have been reused.
  for (pid_t group : m_groups) kill(-group, SIGKILL);
}

void CPromptCancel::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_cancelled) return;
  m_cancelled = false;
  char buf[16];
  while (m_wake[0] >= 0 && read(m_wake[0], buf, sizeof buf) > 0) {
  }
}

bool CPromptCancel::IsCancelled() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_cancelled;
}

int CPromptCancel::RunProgram(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  if (argv.empty()) return -1;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Its own process group, so that a cancel also ends what it started; the
  // signals this process blocks or ignores are not passed on.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int started;
  {
    // Started under the lock: a cancel either comes first (nothing starts)
    // or finds the group registered.
    std::lock_guard<std::mutex> hold(m_lock);
    started =
        !m_cancelled && posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) == 0;
    if (started) m_groups.insert(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  if (!started) {
    close(out[0]);
    return -1;
  }
  bool failed = false;
  char buf[4096];
  for (;;) {
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    int n = poll(fds, m_wake[0] >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (fds[1].revents) {
      failed = true;  // cancelled: the group is being killed
      break;
    }
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (output->size() + (size_t)got > kMaxOutput) {
      failed = true;
      break;
    }
    output->append(buf, (size_t)got);
  }
  close(out[0]);
  if (failed) kill(-pid, SIGKILL);
  // Waits for the end without reaping, forgets the group, then reaps: a
  // cancel meanwhile still signals a group that is ours.
  siginfo_t info;
  while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_groups.erase(pid);
    if (m_cancelled) failed = true;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failed || !WIFEXITED(status)) {
    output->clear();
    return -1;
  }
  return WEXITSTATUS(status);
}

// --- Helpers ------------------------------------------------------------------------

std::string FileURLFromPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      url += (char)c;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string FileURLFromToolOutput(const std::string& output) {
  std::string path = output;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (path.empty() || path[0] != '/') return "";
  return FileURLFromPath(path);
}

std::string FindInPath(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return "";
  const char* env = getenv("PATH");
  std::string path = env ? env : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty()) {
      std::string file = dir + "/" + program;
      struct stat st;
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
        return file;
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

int CFilePrompt::RunPathTool(const std::vector<std::string>& argv, CPromptCancel* cancel,
                             std::string* url) {
  std::string output;
  if (cancel->RunProgram(argv, &output) != 0) return 0;
  std::string chosen = FileURLFromToolOutput(output);
  if (chosen.empty()) return 0;
  *url = chosen;
  return 1;
}

// --- The desktop's panels -----------------------------------------------------------------

int CDesktopFilePrompt::Run(const FilePromptRequest& request, CPromptCancel* cancel,
                            std::string* url) {
  if (!FindInPath("zenity").empty()) return CZenityPrompt().Run(request, cancel, url);
  if (!FindInPath("kdialog").empty()) return CKdialogPrompt().Run(request, cancel, url);
  printf("File panel: neither zenity nor kdialog is installed\n");
  fflush(stdout);
  return 0;
}

void SetFilePrompt(CFilePrompt* prompt) {
  g_prompt.store(prompt);
}

CFilePrompt* GetFilePrompt() {
  static CDesktopFilePrompt s_desktop;
  CFilePrompt* p = g_prompt.load();
  return p ? p : &s_desktop;
}
