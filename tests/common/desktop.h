// Desktop pieces for end-to-end tests, each private to one test: an Xvfb
// server (its display number read from -displayfd, so parallel tests never
// race for one), a private D-Bus daemon, and short tool runs (xdotool,
// ImageMagick) whose output is read with a time-out.
//
// A test that cannot have them skips with the reason; under
// OVRA_REQUIRE_E2E=1 (CI) it fails instead.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "common/child_process.h"
#include "platform/fileprompt.h"

namespace desktop {

inline long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

inline bool RequireE2E() {
  const char* v = getenv("OVRA_REQUIRE_E2E");
  return v && strcmp(v, "1") == 0;
}

// Skips (or fails under OVRA_REQUIRE_E2E=1) with the reason.
#define OVRA_E2E_UNAVAILABLE(reason)                                 \
  do {                                                               \
    if (desktop::RequireE2E()) FAIL() << "e2e required: " << reason; \
    GTEST_SKIP() << reason;                                          \
  } while (0)

// The output lines of a short tool run (at most ms), and its exit status
// in *status (-1 when it had to be killed).
inline std::vector<std::string> RunTool(const std::vector<std::string>& argv, unsigned ms,
                                        int* status = nullptr) {
  CChildProcess p;
  std::vector<std::string> lines;
  int st = -1;
  if (p.Start(argv)) {
    // Read to the end of its output: empty lines are lines too (xwininfo
    // starts with one).
    long end = NowMs() + ms;
    while (!p.OutputEnded()) {
      long left = end - NowMs();
      if (left <= 0) break;
      std::string line = p.ReadLine((unsigned)left);
      if (line.empty() && (p.OutputEnded() || NowMs() >= end)) break;
      lines.push_back(line);
    }
    long left = end - NowMs();
    st = p.Stop(left > 0 ? (unsigned)left : 0);
  }
  if (status) *status = st;
  return lines;
}

class CXvfb {
 public:
  ~CXvfb() { m_proc.Stop(0); }
  // Starts a server on a free display with one screen of that size and
  // depth; false when Xvfb is missing or did not come up within seconds.
  bool Start(const std::string& screen = "1280x800x24") {
    std::string path = FindInPath("Xvfb");
    if (path.empty()) return false;
    if (!m_proc.Start({path, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                       "-noreset"}))
      return false;
    std::string n = m_proc.ReadLine(20000);
    if (n.empty()) return false;
    m_display = ":" + n;
    return true;
  }
  const std::string& Display() const { return m_display; }
  // The server's process id while it runs (-1 otherwise).
  pid_t Pid() const { return m_proc.Pid(); }
  // "DISPLAY=:n" for an env(1) command line.
  std::string Env() const { return "DISPLAY=" + m_display; }
  // A tool run against this server.
  std::vector<std::string> Tool(std::vector<std::string> argv, unsigned ms,
                                int* status = nullptr) const {
    argv.insert(argv.begin(), {"/usr/bin/env", Env()});
    return RunTool(argv, ms, status);
  }
  // The first window whose name matches, waited for up to ms; "" if none.
  std::string WaitWindow(const std::string& name, unsigned ms) const {
    std::vector<std::string> out = Tool({"timeout", std::to_string(ms / 1000 + 1), "xdotool",
                                         "search", "--sync", "--onlyvisible", "--name", name},
                                        ms + 2000);
    return out.empty() ? "" : out[0];
  }
  // Windows whose name matches now.
  std::vector<std::string> FindWindows(const std::string& name) const {
    return Tool({"xdotool", "search", "--name", name}, 10000);
  }

 private:
  CChildProcess m_proc;
  std::string m_display;
};

// A private bus daemon (session configuration: any client may own any name).
class CPrivateBus {
 public:
  ~CPrivateBus() { m_proc.Stop(0); }
  bool Start() {
    std::string path = FindInPath("dbus-daemon");
    if (path.empty()) return false;
    if (!m_proc.Start({path, "--session", "--nofork", "--nopidfile", "--print-address=1"}))
      return false;
    m_address = m_proc.ReadLine(20000);
    return !m_address.empty();
  }
  const std::string& Address() const { return m_address; }

 private:
  CChildProcess m_proc;
  std::string m_address;
};

}  // namespace desktop
