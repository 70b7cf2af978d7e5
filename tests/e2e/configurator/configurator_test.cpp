// The configurator as a user and a controller meet it: the program runs on
// its own Xvfb server, xdotool and python3-xlib drive the window, ImageMagick
// reads the frame, controller.py stands in for the controller, and fake
// notify-send, xdg-open and zenity record what the program asks of the
// desktop.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/desktop.h"
#include "common/pyref.h"
#include "platform/fileprompt.h"

namespace {

const char kTitle[] = "OVRA Configurator";
// Generous bounds for waits on events; a passing run takes a fraction.
constexpr unsigned kWaitMs = 20000;
// How soon a program asked to end has ended: its shut-down, and under the
// sanitizers their leak scan, take about a second on a loaded machine; a
// shut-down that waits for something (a file panel, a connect) takes far
// longer.
constexpr long kExitMs = 5000;

long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

std::string SourceDir() {
  const char* root = getenv("OVRA_SOURCE_DIR");
  return root ? root : OVRA_SOURCE_DIR;
}

class ConfiguratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindInPath("xdotool").empty()) OVRA_E2E_UNAVAILABLE("no xdotool");
    if (!m_x.Start()) OVRA_E2E_UNAVAILABLE("no Xvfb server");
    mkdir(m_tmp.File("bin").c_str(), 0700);
    mkdir(m_tmp.File("home").c_str(), 0700);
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
  std::vector<std::string> Env() {
    const char* path = getenv("PATH");
    std::vector<std::string> env = {
        m_x.Env(),
        "HOME=" + m_tmp.File("home"),
        "XDG_CONFIG_HOME=" + m_tmp.File("home/config"),
        "XDG_CACHE_HOME=" + m_tmp.File("home/cache"),
        "XDG_DATA_HOME=" + m_tmp.File("home/data"),
        "PATH=" + m_tmp.File("bin") + ":" + (path ? path : "/usr/bin:/bin"),
        "DBUS_SYSTEM_BUS_ADDRESS=" +
            (m_systemBus.empty() ? "unix:path=" + m_tmp.File("no-bus") : m_systemBus),
        "OVRA_CONTROLLER_PORT=" + std::to_string(m_port ? m_port : 9),
        "OVRA_DISCOVERY_ADDRESS=127.255.255.255",
    };
    return env;
  }

  bool Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : Env()) argv.push_back(e);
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

  testref::TempDir m_tmp;
  desktop::CXvfb m_x;
  std::string m_systemBus;
  int m_port = 0;
  CChildProcess m_app;
};

// --- The command line ---------------------------------------------------------------------

TEST_F(ConfiguratorTest, WithoutAUsableSystemIdNothingStarts) {
  std::string over(256, 'p');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-systemid="},
      {"-systemidx=127.0.0.1"},
      {"-SYSTEMID=127.0.0.1"},
      {"systemid=127.0.0.1", "-password=x"},
      {"-systemid=127.0.0.1", "-password=" + over},
      {"-systemid=" + std::string(256, '1')},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
    ASSERT_TRUE(Launch(args));
    EXPECT_EQ(ExitStatus(2000), 255);
    std::string out;
    for (std::string line; !(line = m_app.ReadLine(100)).empty();) out += line + "\n";
    EXPECT_EQ(out.find("App Finished Launching"), std::string::npos) << out;
    EXPECT_TRUE(m_x.FindWindows(kTitle).empty());
  }
}

TEST_F(ConfiguratorTest, CloseBoxEndsACommandLineProgram) {
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=x"}));
  std::string window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(window, "");
  std::vector<std::string> sent = m_x.Tool(
      {"/usr/bin/python3", SourceDir() + "/tests/peers/wm_close.py", window}, kWaitMs);
  ASSERT_EQ(sent, std::vector<std::string>{"SENT"});
  long start = NowMs();
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  // The shut-down and the sanitizers' leak scan at exit take about a second.
  EXPECT_LT(NowMs() - start, kExitMs);
}

}  // namespace
