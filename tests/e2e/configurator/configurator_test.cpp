// The configurator as a user and a controller meet it: the program runs on
// its own Xvfb server, xdotool and python3-xlib drive the window, ImageMagick
// reads the frame, controller.py stands in for the controller, and fake
// notify-send, xdg-open and zenity record what the program asks of the
// desktop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/configurator/configuratortest.h"
#include "platform/fileprompt.h"

namespace {

using e2e::ConfiguratorTest;
using e2e::kExitMs;
using e2e::kTitle;
using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SourceDir;
using e2e::WriteScript;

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
    EXPECT_EQ(ExitStatus(kWaitMs), 255);
    std::string out;
    for (std::string line; !(line = m_app.ReadLine(100)).empty();) out += line + "\n";
    EXPECT_EQ(out.find("App Finished Launching"), std::string::npos) << out;
    EXPECT_TRUE(m_x.FindWindows(kTitle).empty());
  }
}

TEST_F(ConfiguratorTest, CloseBoxEndsACommandLineProgram) {
  // A controller that never answers the login keeps the connect running.
  ASSERT_NO_FATAL_FAILURE(StartController("x", {"--login", "silent"}));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=x"}));
  // The start-up (shaders under the sanitizers) is not part of the bound.
  ASSERT_NE(m_app.WaitFor("App Finished Launching", kWaitMs), "");
  std::string window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(window, "");
  ASSERT_NO_FATAL_FAILURE(CloseBox(window));
  long start = NowMs();
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  // The shut-down and the sanitizers' leak scan at exit take about a second.
  EXPECT_LT(NowMs() - start, kExitMs);
}

// Ctrl+Q asks what the close box asks: a running session ends the program
// with 0, and the controller sees the link go.
TEST_F(ConfiguratorTest, CtrlQEndsACommandLineSession) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  Xdo({"key", "--window", m_window, "ctrl+q"});
  long start = NowMs();
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  EXPECT_LT(NowMs() - start, kExitMs);
  Expect("EOF");
}

// --- A session ----------------------------------------------------------------------
//
// The launch page connects the command-line login context; the controller
// then replaces it with its tree.

TEST_F(ConfiguratorTest, SessionDrawsTheTreeAndReportsInput) {
  // A value holding "=" is kept whole: the controller checks it at login.
  ASSERT_NO_FATAL_FAILURE(StartSession("a=b"));
  // Until the controller's tree comes, the connect dialog shows its title.
  ExpectConnectingTitle();
  Shot("connecting");
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  Shot("tree");
  EXPECT_EQ(Pixel(20, 20), "0,0,0");
  EXPECT_EQ(Pixel(305, 150), "0,0,0");
  // FFmpeg's decoders and demuxers wait for the first H.264 camera or media
  // file: the start and a session without either map none of theirs.
  const std::string maps = e2e::ReadFile("/proc/" + std::to_string(m_app.Pid()) + "/maps");
  EXPECT_NE(maps.find("libswscale.so"), std::string::npos);
  EXPECT_EQ(maps.find("libavcodec.so"), std::string::npos);
  EXPECT_EQ(maps.find("libavformat.so"), std::string::npos);

  // A click on the button: its release report {parent, id, inside, flags}.
  Xdo({"mousemove", "--window", m_window, "700", "350", "click", "1"});
  EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 00000000030000000000000000000000");

  // A drag over empty space further than a fifth of the width: 20220 {5}.
  Xdo({"mousemove", "--window", m_window, "100", "500", "mousedown", "1"});
  Xdo({"mousemove", "--window", m_window, "400", "520", "mouseup", "1"});
  EXPECT_EQ(Expect("RECV 0 20220 "), "RECV 0 20220 05000000");

  // Typed text without a focused edit surface: 20256 {character, 0}.
  Xdo({"mousemove", "--window", m_window, "50", "600"});
  Xdo({"type", "--delay", "20", "aB"});
  Xdo({"key", "Return", "Prior"});
  EXPECT_EQ(Expect("RECV 0 20256 "), "RECV 0 20256 6100000000000000");
  EXPECT_EQ(Expect("RECV 0 20256 "), "RECV 0 20256 4200000000000000");
  EXPECT_EQ(Expect("RECV 0 20256 "), "RECV 0 20256 0d00000000000000");
  EXPECT_EQ(Expect("RECV 0 20256 "), "RECV 0 20256 2100000000000000");
  // Tab, which comes as a key only (no text), the same with Shift.
  Xdo({"key", "Tab", "shift+Tab"});
  EXPECT_EQ(Expect("RECV 0 20256 "), "RECV 0 20256 0900000000000000");
  EXPECT_EQ(Expect("RECV 0 20256 "), "RECV 0 20256 0900000000000000");

  // The controller ends the session: the command-line program ends with 0.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  Expect("EOF");
}

// display_scale 2 on Xvfb, whose drawable has a pixel per window coordinate:
// the default window_size, 1024x640 points, would be a 2048 x 1280 window,
// which the 1280 x 800 screen bounds; the session start reports the window's
// own pixels and the scale x 110, the tree lands on those pixels one for
// one, and a click reaches the button under it (not a page twice the
// window's size shrunk into it).
TEST_F(ConfiguratorTest, DisplayScaleTwoDrawsAndPressesTheTreeOnTheWindowsPixels) {
  ASSERT_NO_FATAL_FAILURE(LaunchAtDisplayScale(2));
  const std::vector<std::string> start = SplitWords(Expect("SESSION "));
  ASSERT_GT(start.size(), 10u);
  EXPECT_EQ(start[6] + "x" + start[7] + " " + start[10], "1280x800 220");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  EXPECT_EQ(WindowSize(), "1280x800");
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  Shot("tree-at-scale-2");
  EXPECT_EQ(Pixel(305, 150), "0,0,0");
  Xdo({"mousemove", "--window", m_window, "700", "350", "click", "1"});
  EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 00000000030000000000000000000000");
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  Expect("EOF");
}

// The same in a window the scale does not divide, 1279 x 799: the page is
// 639 x 399 points from the top left, and the column and row past them
// show what the tree shows beside them: a green rectangle reaching the
// page's right and bottom edges goes on to the window's, and past the
// window's own colour the column stays that colour.
TEST_F(ConfiguratorTest, DisplayScaleTwoInAWindowItDoesNotDivideFillsTheRestAsTheTreeShows) {
  ASSERT_NO_FATAL_FAILURE(LaunchAtDisplayScale(2));
  Expect("SESSION ");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  Xdo({"windowsize", "--sync", m_window, "1279", "799"});
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("tree(APPEND_TREE, [(0, Record(5, 1, (1100, 600, 178, 198), "
                 "payload=rect_payload(1, 0x00FF00)))])"));
  EXPECT_TRUE(WaitPixel(1278, 700, "0,255,0", kWaitMs)) << "right of the rectangle";
  EXPECT_TRUE(WaitPixel(1200, 798, "0,255,0", kWaitMs)) << "below the rectangle";
  EXPECT_TRUE(WaitPixel(1278, 798, "0,255,0", kWaitMs)) << "the corner";
  EXPECT_EQ(Pixel(1278, 100), Pixel(1277, 100));
  EXPECT_EQ(Pixel(150, 798), Pixel(150, 797));
  Shot("tree-1279x799-at-scale-2");
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  Expect("EOF");
}

TEST_F(ConfiguratorTest, TitleAndBrowserFromTheController) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // 20156 {two volumes, title, name, sum}: the title reaches the window.
  std::string title = "Haus Nord";
  std::string hex;
  for (unsigned char c : title) {
    char b[3];
    snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  ASSERT_TRUE(m_ctl.WriteLine("fannounce 50 50 " + hex + " - 0"));
  long end = NowMs() + kWaitMs;
  std::string name;
  do {
    std::vector<std::string> out = m_x.Tool({"xdotool", "getwindowname", m_window}, kWaitMs);
    name = out.empty() ? "" : out[0];
  } while (name.find(title) == std::string::npos && NowMs() < end);
  EXPECT_NE(name.find(title), std::string::npos) << name;

  // 20226: a web page reaches the desktop's opener, a file never does.
  ASSERT_TRUE(m_ctl.WriteLine("url file:///etc/passwd"));
  ASSERT_TRUE(m_ctl.WriteLine("url http://127.0.0.1/help"));
  EXPECT_TRUE(WaitDesktopLog("xdg-open [http://127.0.0.1/help]", kWaitMs));
  for (const auto& line : DesktopLog()) EXPECT_EQ(line.find("file:"), std::string::npos) << line;

  // The controller closes the link: the command-line program ends with 0.
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

// A hostile controller asks for a device page while the tunnel relay list
// names no relay: the tunnel gives its port up at once, and the browser is
// never sent to http://127.0.0.1:2160, where another user could answer.
TEST_F(ConfiguratorTest, DevicePageWithoutARelayOpensNoBrowser) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_TRUE(m_ctl.WriteLine("tunnel Home 0x0A00000A 80"));
  // A page after it: once that reached the opener, the tunnel was made.
  ASSERT_TRUE(m_ctl.WriteLine("url http://127.0.0.1/after"));
  ASSERT_TRUE(WaitDesktopLog("xdg-open [http://127.0.0.1/after]", kWaitMs));
  sockaddr_in tunnel{};
  tunnel.sin_family = AF_INET;
  tunnel.sin_port = htons(2160);
  tunnel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long end = NowMs() + kWaitMs;
  bool held = true;
  while (held && NowMs() < end) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    held = connect(sock, (const sockaddr*)&tunnel, sizeof tunnel) == 0;
    close(sock);
    if (held) usleep(20000);
  }
  EXPECT_FALSE(held) << "the tunnel kept its port without a relay";
  for (const auto& line : DesktopLog()) EXPECT_EQ(line.find(":2160"), std::string::npos) << line;
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

// The program holds passwords: it writes no core dump and no process
// without the right to trace it reads its memory. Started under another
// group, its /proc files show that: a dumpable process's belong to its own
// group, a non-dumpable one's to root's. allow_core_dumps keeps it
// dumpable.
class ConfiguratorDumpTest : public ConfiguratorTest, public testing::WithParamInterface<bool> {};

TEST_P(ConfiguratorDumpTest, NotDumpableUnlessAllowed) {
  const bool allow = GetParam();
  const gid_t group = getegid() == 65534 ? 65533 : 65534;
  m_launcher = {"/usr/bin/setpriv", "--regid=" + std::to_string(group), "--clear-groups"};
  if (allow) m_env.push_back("OVRA_ALLOW_CORE_DUMPS=1");
  ASSERT_NO_FATAL_FAILURE(StartSession());
  struct stat st;
  ASSERT_EQ(stat(("/proc/" + std::to_string(m_app.Pid()) + "/environ").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, allow ? group : 0u);
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

INSTANTIATE_TEST_SUITE_P(CoreDumps, ConfiguratorDumpTest, testing::Bool());

TEST_F(ConfiguratorTest, PasswordLeavesTheCommandLineBeforeTheWindowShows) {
  ASSERT_NO_FATAL_FAILURE(StartController("Geheimnis42", {"--login", "silent"}));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=Geheimnis42"}));
  ASSERT_NE(m_x.WaitWindow(kTitle, kWaitMs), "");
  std::string cmdline = CommandLine();
  EXPECT_NE(cmdline.find("-systemid=127.0.0.1"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("Geheimnis42"), std::string::npos) << cmdline;
  // Not even the password's length: the kernel shows one line, ended by the
  // only NUL, with nothing after "-password=".
  std::string raw = e2e::ReadFile("/proc/" + std::to_string(m_app.Pid()) + "/cmdline");
  EXPECT_EQ(raw.find('\0'), raw.size() - 1) << cmdline;
  EXPECT_EQ(raw.substr(raw.size() - 11), std::string("-password=\0", 11)) << cmdline;
  // The password itself still reaches the controller.
  ASSERT_TRUE(m_ctl.WriteLine("login accept"));
}

TEST_F(ConfiguratorTest, OldControllerGetsTheVersionAlertAndTheLinkCloses) {
  ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--version", "8.7", "--session-id", "7"}));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw"}));
  ASSERT_NE(Expect("USER "), "");
  long start = NowMs();
  EXPECT_TRUE(WaitDesktopLog(
      "notify-send [--] [Version Error] [OVRA Configurator v2 is not supported by controller "
      "software version.]",
      kWaitMs));
  // The alert shows (the fake records it) once the wait has begun.
  long shown = NowMs();
  ASSERT_NE(Expect("EOF"), "");
  // The link closes after the alert's five seconds: not before them from the
  // login's last step, and not much after them from the alert.
  EXPECT_GE(NowMs() - start, 4500);
  EXPECT_LT(NowMs() - shown, 5000 + kExitMs);
  EXPECT_NE(ExitStatus(kWaitMs), -1);
}

TEST_F(ConfiguratorTest, CurrentControllerGetsNoAlert) {
  ASSERT_NO_FATAL_FAILURE(StartSession("pw", {"--version", "8.8"}));
  // The tree drawn proves the session ran past the version message.
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  EXPECT_TRUE(DesktopLog().empty());
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

TEST_F(ConfiguratorTest, CloseBoxWhileAFilePanelIsOpenEndsTheProgram) {
  WriteScript(m_tmp.File("bin/zenity"),
              "#!/bin/sh\necho zenity >> '" + m_tmp.File("desktop.log") + "'\nexec sleep 600\n");
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_TRUE(m_ctl.WriteLine("fsave 5 747874 6e6f7465732e747874"));
  ASSERT_TRUE(WaitDesktopLog("zenity", kWaitMs));
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  long start = NowMs();
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  EXPECT_LT(NowMs() - start, kExitMs);
}

// --- Sleep and wake ----------------------------------------------------------------------

class ConfiguratorSleepTest : public ConfiguratorTest {
 protected:
  void SetUp() override {
    ConfiguratorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!m_bus.Start()) OVRA_E2E_UNAVAILABLE("no dbus-daemon");
    m_systemBus = m_bus.Address();
    ASSERT_TRUE(m_logind.StartPeer("logind.py", {m_bus.Address()}));
    ASSERT_NE(m_logind.WaitFor("READY", kWaitMs), "");
  }
  void Emit(const std::string& command) {
    ASSERT_TRUE(m_logind.WriteLine(command));
    ASSERT_EQ(m_logind.WaitFor("SENT", kWaitMs), "SENT " + command);
  }
  // The program's output line with the prefix.
  std::string AppLine(const std::string& prefix) { return m_app.WaitFor(prefix, kWaitMs); }

  desktop::CPrivateBus m_bus;
  CChildProcess m_logind;
};

// During an unanswered login: sleep releases the main window, the link and the graphic
// store and the process stays; wake makes them again, and the new window
// still answers its close box.
TEST_F(ConfiguratorSleepTest, SleepAndWakeReleaseAndRemakeTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(StartController("x", {"--login", "silent"}));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=x"}));
  ASSERT_NE(AppLine("App Finished Launching"), "");
  // The login's first step (message 14) stays unanswered.
  std::vector<std::string> first = SplitWords(Expect("RECV "));
  ASSERT_EQ(first.size() > 2 ? first[2] : "", "14");
  Emit("sleep 1");
  ASSERT_NE(AppLine("receiveSleepNote"), "");
  ASSERT_NE(AppLine("applicationWillTerminate"), "");
  EXPECT_EQ(kill(m_app.Pid(), 0), 0);
  // controller.py serves one client at a time: the wake's connect must find
  // the old one gone, or it is refused and the program ends with 1.
  ASSERT_NE(Expect("EOF"), "");
  Emit("sleep 0");
  ASSERT_NE(AppLine("receiveWakeNote"), "");
  ASSERT_NE(AppLine("applicationWillTerminate"), "");
  std::string window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(window, "");
  ASSERT_NO_FATAL_FAILURE(CloseBox(window));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  // The last shut-down is the close box's.
  EXPECT_NE(AppLine("applicationWillTerminate"), "");
}

TEST_F(ConfiguratorSleepTest, SleepDuringASessionEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_NE(AppLine("App Finished Launching"), "");
  Emit("sleep 1");
  ASSERT_NE(Expect("EOF"), "");
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

TEST_F(ConfiguratorSleepTest, WakeAfterSleepDuringTheLoginConnectsAgain) {
  ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--login", "silent", "--session-id", "7"}));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw"}));
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_NE(AppLine("App Finished Launching"), "");
  // The login's first step (message 14) stays unanswered.
  std::vector<std::string> first = SplitWords(Expect("RECV "));
  ASSERT_EQ(first.size() > 2 ? first[2] : "", "14");
  Emit("sleep 1");
  ASSERT_NE(AppLine("receiveSleepNote"), "");
  ASSERT_NE(Expect("EOF"), "");
  // The program stays through the sleep.
  ASSERT_NE(AppLine("applicationWillTerminate"), "");
  EXPECT_EQ(m_app.ReadLine(300), "");
  EXPECT_EQ(kill(m_app.Pid(), 0), 0);
  ASSERT_TRUE(m_ctl.WriteLine("login accept"));
  Emit("sleep 0");
  ASSERT_NE(AppLine("receiveWakeNote"), "");
  EXPECT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
  ASSERT_NE(Expect("SESSION "), "");
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  // The new main window takes input.
  Xdo({"mousemove", "--window", m_window, "100", "500", "mousedown", "1"});
  Xdo({"mousemove", "--window", m_window, "400", "520", "mouseup", "1"});
  EXPECT_EQ(Expect("RECV 0 20220 "), "RECV 0 20220 05000000");
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

}  // namespace
