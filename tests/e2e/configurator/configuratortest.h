// What the configurator's end-to-end suites share: the program on its own
// Xvfb server with a private home, fake notify-send and xdg-open recording
// what it asks of the desktop, and controller.py for the controller.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace e2e {

inline constexpr char kTitle[] = "OVRA Configurator";
// How soon a program asked to end has ended: its shut-down, and under the
// sanitizers their leak scan, take one to two seconds, up to seven on a
// machine loaded far beyond its cores; a shut-down that waits for something
// (a file panel, a connect) takes far longer.
inline constexpr long kExitMs = 10000;

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

// The window's frame and input against a small tree: an empty corner shows
// the window's own colour, a red rectangle, and a button that reports its
// release.
inline constexpr char kTree[] =
    "tree(20114, [(0, Record(2, 1, (100, 100, 200, 100), payload=rect_payload(1, 0x0000FF))),"
    " (0, Record(3, 4, (600, 300, 200, 100), style=0x1000000, payload=button_payload()))])";

class ConfiguratorTest : public e2e::CProgramTest {
 protected:
  void SetUp() override {
    e2e::CProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mkdir(m_tmp.File("bin").c_str(), 0700);
    // The fakes append one line per call: the program, then each argument
    // in brackets.
    for (const char* tool : {"notify-send", "xdg-open"}) {
      WriteScript(m_tmp.File(std::string("bin/") + tool),
                  "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do "
                  "printf ' [%s]' \"$a\"; done; echo; } >> '" +
                      m_tmp.File("desktop.log") + "'\n");
    }
  }

  // The environment of the program under test.
  // (the fakes first on the PATH).
  std::vector<std::string> Env() { return BaseEnv(m_tmp.File("bin") + ":"); }

  bool Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = m_launcher;
    argv.push_back("/usr/bin/env");
    for (const auto& e : Env()) argv.push_back(e);
    argv.insert(argv.end(), m_env.begin(), m_env.end());
    // Its standard error joined to the output that m_app reads.
    if (m_joinStderr) argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    argv.push_back(OVRA_CONFIGURATOR);
    argv.insert(argv.end(), args.begin(), args.end());
    return m_app.Start(argv);
  }

  // The program's exit status, waited for up to ms (-1 when it was killed).
  int ExitStatus(unsigned ms) { return m_app.Stop(ms); }

  // Lines the fakes recorded.
  std::vector<std::string> DesktopLog() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_tmp.File("desktop.log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the fakes recorded a line containing text.
  bool WaitDesktopLog(const std::string& text, unsigned ms) {
    long end = NowMs() + ms;
    do {
      for (const auto& line : DesktopLog())
        if (line.find(text) != std::string::npos) return true;
      usleep(20000);
    } while (NowMs() < end);
    return false;
  }

  // /proc/<pid>/cmdline of the program, NULs as spaces.
  std::string CommandLine() {
    std::string s = ReadFile("/proc/" + std::to_string(m_app.Pid()) + "/cmdline");
    for (char& c : s)
      if (c == 0) c = ' ';
    return s;
  }

  // A program with a command-line session: login checked, message 11 and
  // the session start seen, the window found.
  void StartSession(const std::string& password = "pw", std::vector<std::string> ctlArgs = {}) {
    ctlArgs.insert(ctlArgs.end(), {"--session-id", "7"});
    ASSERT_NO_FATAL_FAILURE(StartController(password, ctlArgs));
    // The link closes itself after seconds without traffic; slow steps of
    // a test must not end the session.
    ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
    ASSERT_TRUE(
        Launch({"-systemid=127.0.0.1", "-password=" + password, "-userid=u1", "-access=a1"}));
    ASSERT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
    ASSERT_NE(Expect("USER "), "");
    ASSERT_NE(Expect("SESSION "), "");
    ASSERT_NO_FATAL_FAILURE(FindWindow());
  }
  void FindWindow() {
    m_window = m_x.WaitWindow(kTitle, kWaitMs);
    ASSERT_NE(m_window, "");
  }
  // The configurator at a display_scale, logged in to a controller with
  // keep-alives every 2 s; the session start is still to be read.
  void LaunchAtDisplayScale(int scale) {
    m_env.push_back("OVRA_DISPLAY_SCALE=" + std::to_string(scale));
    ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--session-id", "7"}));
    ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
    ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw"}));
  }
  // The controller's tree in place of the launch page, as a controller
  // starts a session: the root's children deleted, then the tree. The
  // highlight cursor stays as the program starts it, resting on the window,
  // which must show nothing of it.
  void ShowTree() {
    ASSERT_NO_FATAL_FAILURE(SendFrames("message(DELETE_CHILDREN, u32(0))"));
    ASSERT_NO_FATAL_FAILURE(SendFrames(kTree));
  }
  // How many different colours the window's rectangle shows (every second
  // column of every third row).
  int Colours(int x, int y, int w, int h) {
    std::vector<std::pair<int, int>> points;
    for (int row = y; row < y + h; row += 3)
      for (int col = x; col < x + w; col += 2) points.push_back({col, row});
    std::vector<std::string> out = Pixels(points);
    if (out.size() != points.size()) return -1;
    std::sort(out.begin(), out.end());
    return (int)(std::unique(out.begin(), out.end()) - out.begin());
  }
  // Waits until the point shows the colour (while the program runs).
  bool WaitPixel(int x, int y, const std::string& rgb, unsigned ms) {
    long end = NowMs() + ms;
    std::string last;
    do {
      if ((last = Pixel(x, y)) == rgb) return true;
    } while (NowMs() < end && Running());
    ADD_FAILURE() << "(" << x << "," << y << ") is " << last << ", not " << rgb
                  << (Running() ? "" : " (the program has ended)");
    return false;
  }
  // Waits until the connect dialog's title ("Connecting to System") shows:
  // the band of the title's text, near the left end of the dialog's title
  // row (the dialog is 640 x 480, centred in the window), shows the text's
  // anti-aliased edges, not one flat colour.
  void ExpectConnectingTitle() {
    const int x = (m_windowWidth - 640) / 2 + 12, y = (m_windowHeight - 480) / 2 + 10;
    long end = NowMs() + kWaitMs;
    int colours = 0;
    while ((colours = Colours(x, y, 236, 32)) < 8 && NowMs() < end) usleep(50000);
    EXPECT_GE(colours, 8) << "the connect dialog's title shows no text";
  }
  // The program's window size (the window_size setting).
  void SetWindowSize(int width, int height) {
    m_windowWidth = width;
    m_windowHeight = height;
    m_env.push_back("OVRA_WINDOW_SIZE=" + std::to_string(width) + "x" + std::to_string(height));
  }

  // controller.py also answering discovery as the system `name` (its own
  // TCP port in the record); the program broadcasts to it on loopback (both
  // discovery ports) and reports lo's address in its session start.
  void StartNamedController(const std::string& name, const std::string& password,
                            std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--udp", "--record", name + ":1:0:"});
    ASSERT_NO_FATAL_FAILURE(StartController(password, args));
    std::string udp = Expect("UDP ");
    ASSERT_NE(udp, "");
    std::string port = udp.substr(4);
    m_env.insert(m_env.end(), {"OVRA_DISCOVERY_PORT=" + port, "OVRA_FINDER_PORT=" + port,
                               "OVRA_NETWORK_INTERFACE=lo"});
  }

  // Sends the sanitizers' reports of the program to files in the test's
  // folder (they would only reach the test's error output otherwise); the
  // known leaks the program's suppressions name are not listed.
  void KeepSanitizerReports() {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* value = getenv(name);
      std::string options = value && *value ? std::string(value) + ":" : "";
      m_env.push_back(std::string(name) + "=" + options +
                      "print_suppressions=0:log_path=" + m_tmp.File("sanitizer"));
    }
  }
  // What the sanitizers reported, each file's text in turn ("" for none).
  std::string SanitizerReports() {
    std::string text;
    DIR* dir = opendir(m_tmp.Path().c_str());
    if (!dir) return "no test folder";
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).rfind("sanitizer.", 0) == 0)
        text += ReadFile(m_tmp.File(e->d_name));
    closedir(dir);
    return text;
  }

  // The controller's echo (20155) answered; ms from the request.
  long Echo() {
    const long t0 = NowMs();
    const std::string token = std::to_string(++m_echoes);
    EXPECT_TRUE(m_ctl.WriteLine("echo 7 " + token));
    EXPECT_EQ(Expect("ECHO "), "ECHO 7 " + token);
    return NowMs() - t0;
  }
  // The controller's orderly close ends the program with 0 and nothing for
  // the sanitizers to report (KeepSanitizerReports).
  void End() {
    ASSERT_TRUE(m_ctl.WriteLine("shutdown"));
    EXPECT_EQ(ExitStatus(kExitMs), 0);
    EXPECT_EQ(SanitizerReports(), "");
  }

  // More variables for the program, after the fixture's own.
  std::vector<std::string> m_env;
  // A command the program is started through (it execs the rest), if any.
  std::vector<std::string> m_launcher;
  bool m_joinStderr = false;
  int m_windowWidth = 1024;
  int m_windowHeight = 640;
  int m_echoes = 0;
};

}  // namespace e2e
