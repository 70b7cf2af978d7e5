// What the programs' end-to-end tests share: each test runs its program on
// an Xvfb server of its own with a private home, drives the window with
// xdotool, reads it with python3-xlib (tests/peers/x_pixel.py) and stands
// controller.py in for the controller.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/child_process.h"
#include "common/desktop.h"
#include "common/filebytes.h"
#include "common/pyref.h"

namespace e2e {

// Generous bounds for waits on events; a passing run takes a fraction (the
// start-up compiles shaders under the sanitizers: seconds, more when loaded).
constexpr unsigned kWaitMs = 60000;

using desktop::NowMs;

inline std::string SourceDir() {
  const char* root = getenv("OVRA_SOURCE_DIR");
  return root ? root : OVRA_SOURCE_DIR;
}

// The controller's first screen after the session start, for an 800 x 600
// window (controller.py and relay_sim.py play it with --tree): a backdrop
// (32,48,96) holding a red rectangle at (100,100,200,100), a button (id 3) at
// (500,400,200,100) and a white text at (100,300,400,40).
inline std::string SessionTreeFile() {
  return SourceDir() + "/tests/peers/session_tree.txt";
}

// A controller nesting surfaces as deep as it likes (surfwire.py): chain
// messages k = from .. to - 1 (20114, 100 levels each), ids 2 + 100k to
// 101 + 100k under 1 + 100k, the deepest surface of the message before, all
// at (0, 0, 200, 100) in their parent. Under surface 1, surface n lies n
// levels below the main window.
inline std::string DeepChainMessages(int from, int to) {
  return "b''.join(tree(APPEND_TREE, [(1 + 100 * k, chain(100, 2 + 100 * k, rect=(0, 0, 200, "
         "100)))]) for k in range(" +
         std::to_string(from) + ", " + std::to_string(to) + "))";
}

class CProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindInPath("xdotool").empty()) OVRA_E2E_UNAVAILABLE("no xdotool");
    if (!m_x.Start(m_screen)) OVRA_E2E_UNAVAILABLE("no Xvfb server");
    mkdir(m_tmp.File("home").c_str(), 0700);
  }
  void TearDown() override {
    if (HasFailure() && !m_window.empty()) Shot("failed");
    m_clipboard.Stop(0);  // xclip serves until it is ended
  }

  // The environment of every program run: the display, a private home and
  // folders, no system bus unless the test made one, the controller's port
  // and discovery on loopback. pathFirst goes before the PATH inherited.
  std::vector<std::string> BaseEnv(const std::string& pathFirst = "") {
    const char* path = getenv("PATH");
    return {
        m_x.Env(),
        "HOME=" + m_tmp.File("home"),
        "XDG_CONFIG_HOME=" + m_tmp.File("home/config"),
        "XDG_CACHE_HOME=" + m_tmp.File("home/cache"),
        "XDG_DATA_HOME=" + m_tmp.File("home/data"),
        "PATH=" + pathFirst + (path ? path : "/usr/bin:/bin"),
        "DBUS_SYSTEM_BUS_ADDRESS=" +
            (m_systemBus.empty() ? "unix:path=" + m_tmp.File("no-bus") : m_systemBus),
        "OVRA_CONTROLLER_PORT=" + std::to_string(m_port ? m_port : 9),
        "OVRA_DISCOVERY_ADDRESS=127.255.255.255",
    };
  }

  // controller.py on a free loopback port, checking logins against
  // `password` (m_ctlArgs first); the program's controller_port follows it.
  void StartController(const std::string& password, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--port", "0", "--password", password});
    args.insert(args.begin(), m_ctlArgs.begin(), m_ctlArgs.end());
    ASSERT_TRUE(m_ctl.StartPeer("controller.py", args));
    std::string listen = m_ctl.WaitFor("LISTEN ", kWaitMs);
    ASSERT_NE(listen, "");
    m_port = atoi(listen.c_str() + 7);
  }
  // The controller's next line with the prefix; fails the test without one.
  std::string Expect(const std::string& prefix, unsigned ms = kWaitMs) {
    std::string line = m_ctl.WaitFor(prefix, ms);
    EXPECT_NE(line, "") << "no " << prefix;
    return line;
  }
  // Bytes from surfwire.py's expression, sent as they are.
  void SendFrames(const std::string& expression) {
    std::vector<std::string> hex = desktop::RunTool(
        {"/usr/bin/python3", SourceDir() + "/tests/peers/surfwire.py", expression}, kWaitMs);
    ASSERT_EQ(hex.size(), 1u) << expression;
    ASSERT_TRUE(m_ctl.WriteLine("raw " + hex[0]));
  }

  // The colours at window points as "r,g,b", read from the window's own
  // image (Xvfb has no compositor).
  std::vector<std::string> Pixels(const std::vector<std::pair<int, int>>& points) {
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tests/peers/x_pixel.py",
                                     m_window};
    for (const auto& p : points)
      argv.push_back(std::to_string(p.first) + "," + std::to_string(p.second));
    return m_x.Tool(argv, kWaitMs);
  }
  std::string Pixel(int x, int y) {
    std::vector<std::string> out = Pixels({{x, y}});
    return out.empty() ? "" : out[0];
  }
  // The window's pixels in the rectangle as 0xRRGGBB, row after row (one
  // read of the whole rectangle); empty when they cannot be read.
  std::vector<uint32_t> ReadBox(int x, int y, int w, int h) {
    std::vector<std::string> rows =
        m_x.Tool({"/usr/bin/python3", SourceDir() + "/tests/peers/x_pixel.py", "--box", m_window,
                  std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                      std::to_string(h)},
                 kWaitMs);
    std::vector<uint32_t> out;
    if ((int)rows.size() != h) return out;
    for (const std::string& row : rows) {
      if ((int)row.size() != 6 * w) return {};
      for (int i = 0; i < w; i++)
        out.push_back((uint32_t)strtoul(row.substr(6 * i, 6).c_str(), nullptr, 16));
    }
    return out;
  }
  // Whether the program under test still runs: one that has ended (a
  // sanitizer's report ends it at once) and is not yet reaped does not.
  bool Running() {
    std::ifstream f("/proc/" + std::to_string(m_app.Pid()) + "/stat");
    std::string stat;
    std::getline(f, stat);
    const size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
  }
  // xdotool with the window's display.
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    int status = -1;
    m_x.Tool(args, kWaitMs, &status);
    EXPECT_EQ(status, 0) << args[1];
  }
  // The window's size in X11 pixels as "<w>x<h>" (xdotool's geometry), ""
  // when it cannot be read.
  std::string WindowSize() {
    std::string w, h;
    for (const std::string& line :
         m_x.Tool({"xdotool", "getwindowgeometry", "--shell", m_window}, kWaitMs)) {
      if (line.compare(0, 6, "WIDTH=") == 0) w = line.substr(6);
      if (line.compare(0, 7, "HEIGHT=") == 0) h = line.substr(7);
    }
    return w.empty() || h.empty() ? "" : w + "x" + h;
  }
  // The window manager's close request (WM_DELETE_WINDOW) to a window.
  void CloseBox(const std::string& window) {
    std::vector<std::string> sent =
        m_x.Tool({"/usr/bin/python3", SourceDir() + "/tests/peers/wm_close.py", window}, kWaitMs);
    ASSERT_EQ(sent, std::vector<std::string>{"SENT"});
  }
  // The window manager's pings (_NET_WM_PING, tests/peers/wm_ping.py), count
  // of them in a row, each sent once the one before was answered: true when
  // the window answered each within ms. What the peer printed ("PONG <ms>"
  // per answer, "NOANSWER" for the first unanswered) goes to *answers.
  bool AnswersPings(int count, unsigned ms, std::vector<std::string>* answers) {
    *answers = m_x.Tool({"/usr/bin/python3", SourceDir() + "/tests/peers/wm_ping.py", m_window,
                         std::to_string(ms), std::to_string(count)},
                        count * ms + kWaitMs);
    if (answers->size() != (size_t)count) return false;
    for (const std::string& a : *answers)
      if (a.compare(0, 5, "PONG ") != 0) return false;
    return true;
  }
  // The clipboard holding the text, served by xclip (in the foreground, so
  // m_clipboard ends it) until the test ends; returns once xclip answers
  // with the text.
  void SetClipboard(const std::string& text) {
    const std::string file = m_tmp.File("clipboard");
    testref::WriteFileBytes(file, text);
    m_clipboard.Stop(0);
    ASSERT_TRUE(m_clipboard.Start(
        {"/usr/bin/env", m_x.Env(), "xclip", "-quiet", "-selection", "clipboard", "-i", file}));
    std::string served;
    for (long end = NowMs() + kWaitMs; served != text && NowMs() < end; usleep(50000)) {
      served.clear();
      for (const std::string& line : m_x.Tool({"xclip", "-o", "-selection", "clipboard"}, kWaitMs))
        served += line + "\n";
    }
    ASSERT_TRUE(served == text) << "xclip serves " << served.size() << " bytes, not "
                                << text.size();
  }

  // The window as it stands, kept as <shots>/<Suite.Test>/<NN>-<state>.png
  // for whoever reads a run's results (a CI artefact); the folder is
  // emptied at a test's first shot. A shot that cannot be taken is
  // reported, not failed: the assertions say what the window must show.
  void Shot(const std::string& state) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(OVRA_E2E_SHOTS) /
                                (std::string(t->test_suite_name()) + "." + t->name());
    std::error_code ec;
    if (m_shots++ == 0) std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    char number[16];
    snprintf(number, sizeof number, "%02d-", m_shots);
    std::string file = (dir / (number + state + ".png")).string();
    std::vector<std::string> out = m_x.Tool(
        {"/usr/bin/python3", SourceDir() + "/tests/peers/x_pixel.py", "--png", file, m_window},
        kWaitMs);
    if (out.empty() || out[0].compare(0, 6, "SAVED ") != 0)
      fprintf(stderr, "no screenshot %s: %s\n", file.c_str(), out.empty() ? "" : out[0].c_str());
  }

  // Text as the peers take and report it: its bytes in hex.
  static std::string Hex(const std::string& text) {
    return testref::ToHex(text.data(), text.size());
  }
  // The program's data folder (XDG_DATA_HOME/ovra), made on first use.
  std::string DataFolder() {
    mkdir(m_tmp.File("home/data").c_str(), 0700);
    mkdir(m_tmp.File("home/data/ovra").c_str(), 0700);
    return m_tmp.File("home/data/ovra");
  }
  std::string SystemsFile() { return DataFolder() + "/mysystems.dat"; }
  // A saved-systems file written by tests/peers/systems_file.py from its
  // layout; records as "<name-hex>:<password-hex or ->:<flags>".
  void WriteSystemsFile(bool autoConnect, const std::vector<std::string>& records) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     SourceDir() + "/tests/peers/systems_file.py", "write",
                                     SystemsFile(), autoConnect ? "1" : "0"};
    argv.insert(argv.end(), records.begin(), records.end());
    ASSERT_EQ(desktop::RunTool(argv, kWaitMs), std::vector<std::string>{});
  }
  // A controller's password in the private keyring, stored by
  // tests/peers/secret_item.py under the credential store's schema.
  void StoreSavedPassword(const std::string& system, const std::string& password) {
    std::vector<std::string> stored =
        desktop::RunTool({"/usr/bin/python3", SourceDir() + "/tests/peers/secret_item.py", "store",
                          "org.ovra.Password", "controller", system, Hex(password)},
                         kWaitMs);
    ASSERT_EQ(stored, std::vector<std::string>{"STORED"});
  }

  testref::TempDir m_tmp;
  // The Xvfb screen SetUp starts (a fixture's constructor may ask for more).
  std::string m_screen = "1280x800x24";
  desktop::CXvfb m_x;
  CChildProcess m_ctl;
  // Arguments every controller.py of the suite starts with.
  std::vector<std::string> m_ctlArgs;
  std::string m_window;
  std::string m_systemBus;
  int m_port = 0;
  int m_shots = 0;
  CChildProcess m_app;
  CChildProcess m_clipboard;
};

}  // namespace e2e
