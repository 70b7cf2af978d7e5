// The viewer as a user and a controller meet it: the program runs on its own
// Xvfb server, xdotool and python3-xlib drive and read the window,
// controller.py stands in for the controller and logind.py for the login
// manager's sleep and wake.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/tone.h"
#include "e2e/common/audioviewer.h"
#include "e2e/common/pausedcontroller.h"
#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SourceDir;

const char kTitle[] = "Vesk/OVRA";

class ViewerTest : public e2e::CProgramTest {
 protected:
  void SetUp() override {
    // controller.py reads the viewer's session starts.
    m_ctlArgs = {"--viewer"};
    e2e::CProgramTest::SetUp();
  }

  bool Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = m_launcher;
    argv.push_back("/usr/bin/env");
    for (const auto& e : BaseEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=640x400");
    argv.insert(argv.end(), m_env.begin(), m_env.end());
    argv.push_back(OVRA_VIEWER);
    argv.insert(argv.end(), args.begin(), args.end());
    return m_app.Start(argv);
  }
  std::string AppLine(const std::string& prefix) { return m_app.WaitFor(prefix, kWaitMs); }
  // A command the viewer is started through (it execs the rest), if any.
  std::vector<std::string> m_launcher;

  // Waits until the point's red channel is 255. The link closes itself after
  // 10 s without traffic, so each poll also pings the program.
  bool WaitRed(int x, int y) {
    long end = NowMs() + kWaitMs;
    std::string last;
    do {
      if (m_ctl.Pid() > 0) m_ctl.WriteLine("ping 1");
      std::vector<std::string> got = Pixels({{x, y}});
      last = got.empty() ? "" : got[0];
      if (last.compare(0, 4, "255,") == 0) return true;
      usleep(50000);
    } while (NowMs() < end && Running());
    ADD_FAILURE() << "(" << x << "," << y << ") is " << last << ", not red"
                  << (Running() ? "" : " (the program has ended)");
    return false;
  }
  // Waits until the window shows something other than black at a point of
  // the grid over x0..x1, y0..y1: the launcher (its backdrop) is drawn.
  bool WaitDrawn(int x0 = 20, int y0 = 20, int x1 = 640, int y1 = 400) {
    std::vector<std::pair<int, int>> grid;
    for (int y = y0; y < y1; y += 60)
      for (int x = x0; x < x1; x += 60) grid.push_back({x, y});
    long end = NowMs() + kWaitMs;
    do {
      for (const std::string& p : Pixels(grid))
        if (p != "0,0,0" && p.find("ERROR") == std::string::npos) return true;
      usleep(50000);
    } while (NowMs() < end);
    return false;
  }
  void CloseBox() { e2e::CProgramTest::CloseBox(m_window); }
  // A backdrop over the window (surface 1, 32,48,96) holding a red
  // rectangle (surface 2) at (100, 100, 200, 100), drawn.
  void ShowBackdrop() {
    ASSERT_NO_FATAL_FAILURE(
        SendFrames("tree(APPEND_TREE, [(0, Record(1, 1, (0, 0, 640, 400), payload=rect_payload(1, "
                   "0x603020), children=[Record(2, 1, (100, 100, 200, 100), "
                   "payload=rect_payload(1, 0x0000FF))]))])"));
    ASSERT_TRUE(WaitRed(150, 150));
  }
  // A red 50 x 40 mark at (x, y) of the backdrop (surface id), drawn.
  void RedMark(int id, int x, int y) {
    ASSERT_NO_FATAL_FAILURE(SendFrames("tree(APPEND_TREE, [(1, Record(" + std::to_string(id) +
                                       ", 1, (" + std::to_string(x) + ", " + std::to_string(y) +
                                       ", 50, 40), payload=rect_payload(1, 0x0000FF)))])"));
    EXPECT_TRUE(WaitRed(x + 25, y + 20));
  }
  // A command-line session with controller.py: its session start (words),
  // the window found and the launch page gone (20116).
  void StartSession(std::vector<std::string>* start = nullptr) {
    ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--session-id", "7"}));
    ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw"}));
    std::string line = Expect("VSESSION ");
    ASSERT_NE(line, "");
    if (start) *start = SplitWords(line);
    m_window = m_x.WaitWindow(kTitle, kWaitMs);
    ASSERT_NE(m_window, "");
    ASSERT_NO_FATAL_FAILURE(SendFrames("message(20116, u32(0))"));
  }

  // More variables for the program.
  std::vector<std::string> m_env;
};

// Without a system id, or with an empty one, the launcher shows, and the
// close box or Ctrl+Q ends the program with status 0; a value too long for
// the link ends the program before any window.
TEST_F(ViewerTest, EntryShowsTheLauncherOrRefusesOverlongValues) {
  struct Row {
    std::vector<std::string> args;
    bool window;
    bool ctrlQ = false;  // the launcher ends by Ctrl+Q, else by its close box
  };
  const Row rows[] = {
      {{}, true},
      {{}, true, true},
      {{"-systemid="}, true},
      {{"-systemid=127.0.0.1", "-password=" + std::string(256, 'p')}, false},
      {{"-userid=" + std::string(300, 'u')}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args.empty() ? std::string("(none)") : r.args[0].substr(0, 20));
    ASSERT_TRUE(Launch(r.args));
    if (!r.window) {
      EXPECT_EQ(m_app.Stop(kWaitMs), 255);
      EXPECT_TRUE(m_x.FindWindows(kTitle).empty());
      continue;
    }
    ASSERT_NE(AppLine("App Finished Launching"), "");
    m_window = m_x.WaitWindow(kTitle, kWaitMs);
    ASSERT_NE(m_window, "");
    EXPECT_TRUE(WaitDrawn());
    if (r.ctrlQ)
      Xdo({"key", "--window", m_window, "ctrl+q"});
    else
      ASSERT_NO_FATAL_FAILURE(CloseBox());
    EXPECT_EQ(m_app.Stop(kWaitMs), 0);
  }
}

// The pass-code keypad from the keyboard: with a code stored the viewer
// starts on the keypad; digits typed on the top row and on the keypad fill
// the code circles, Backspace empties the last one, and the right code
// opens the start page (its welcome overlay: nothing is saved). The file is
// written from its layout: version 1, the code as four UTF-16LE digits.
TEST_F(ViewerTest, PassCodeKeypadTakesDigitsAndBackspaceFromTheKeyboard) {
  const std::string folder = DataFolder();
  std::string code16;
  for (char c : std::string("1357")) code16 += std::string(1, c) + std::string(1, '\0');
  testref::WriteFileBytes(folder + "/passcode.dat",
                          testref::Le32(1) + testref::Le32(0x80000008u) + code16);
  // At 800 x 600: the keypad block (226 x 304) in the middle of the page
  // below the menubar's 60, the circles' row (184 x 40) in the middle of the
  // band above the block; circle i at 48 i, its dot's centre in its middle.
  m_env = {"OVRA_WINDOW_SIZE=800x600"};
  ASSERT_TRUE(Launch({}));
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  const int blockY = 60 + (540 - 304) / 2;
  const int rowX = 8 + (784 - 184) / 2, rowY = 60 + (blockY - 60 - 40) / 2;
  auto dotsShown = [&](int n) {
    long end = NowMs() + kWaitMs;
    std::vector<std::string> last;
    do {
      std::vector<std::pair<int, int>> centres;
      for (int i = 0; i < 4; i++) centres.push_back({rowX + 48 * i + 20, rowY + 20});
      last = Pixels(centres);
      int shown = 0;
      bool ordered = last.size() == 4;
      for (size_t i = 0; i < last.size(); i++) {
        int r = 0, g = 0, b = 0;
        const bool white = sscanf(last[i].c_str(), "%d,%d,%d", &r, &g, &b) == 3 && r >= 240 &&
                           g >= 240 && b >= 240;
        ordered &= white == ((int)i < n);
        shown += white;
      }
      if (ordered && shown == n) return true;
      usleep(50000);
    } while (NowMs() < end);
    ADD_FAILURE() << "never " << n << " dots; last " << (last.empty() ? "" : last[0]) << " "
                  << (last.size() > 1 ? last[1] : "");
    return false;
  };
  ASSERT_TRUE(WaitDrawn());
  EXPECT_TRUE(dotsShown(0));
  Xdo({"type", "--window", m_window, "--delay", "30", "13"});
  EXPECT_TRUE(dotsShown(2));
  Shot("keypad-two-typed");
  Xdo({"key", "--window", m_window, "BackSpace"});
  EXPECT_TRUE(dotsShown(1));
  Xdo({"key", "--window", m_window, "KP_3"});
  EXPECT_TRUE(dotsShown(2)) << "a keypad digit";
  Xdo({"type", "--window", m_window, "--delay", "30", "57"});
  // The start page slides in: its welcome overlay's first button (a black
  // face, 400 x 50 in the middle of the list's place) covers the page.
  const int listY = 240 + 8 + 60 + 2, listH = 600 - 240 - 16 - 60 - 2;
  const int buttonY = listY + (listH - 108) / 2;
  long end = NowMs() + kWaitMs;
  std::string face;
  while ((face = Pixel(212, buttonY + 25)) != "0,0,0" && NowMs() < end) usleep(50000);
  EXPECT_EQ(face, "0,0,0") << "the start page after the right code";
  Shot("unlocked");
  ASSERT_NO_FATAL_FAILURE(CloseBox());
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// A command-line session: the login, the viewer's session start, the tree
// drawn, a press reported, the password gone from the command line, the
// process not dumpable, and the controller's close ending the program.
constexpr char kTree[] =
    "tree(20114, [(0, Record(2, 1, (100, 100, 200, 100), payload=rect_payload(1, 0x0000FF))),"
    " (0, Record(3, 4, (400, 250, 150, 80), style=0x1000000, payload=button_payload()))])";

TEST_F(ViewerTest, CommandLineSessionDrawsTheTreeAndReportsAPress) {
  // Started under another group, the viewer's /proc files show whether it
  // is dumpable: a dumpable process's belong to its own group, a
  // non-dumpable one's (as the viewer, which holds passwords, must be) to
  // root's.
  const gid_t group = getegid() == 65534 ? 65533 : 65534;
  m_launcher = {"/usr/bin/setpriv", "--regid=" + std::to_string(group), "--clear-groups"};
  ASSERT_NO_FATAL_FAILURE(StartController("Geheim42", {"--session-id", "7"}));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=Geheim42", "-userid=u1"}));
  ASSERT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
  // The window's 640 x 400 points at the drawable's scale (1 on Xvfb).
  std::vector<std::string> start = SplitWords(Expect("VSESSION "));
  ASSERT_GT(start.size(), 11u);
  EXPECT_EQ(start[4] + "x" + start[5] + " " + start[10], "640x400 150");
  // Display 1 has the window's size from the first layout too, and the
  // seven-field size report (display 0, 640, 400, no margins) follows.
  EXPECT_EQ(start[6] + "x" + start[7], "640x400");
  EXPECT_NE(Expect("RECV 0 20200 000000008002000090010000"
                   "0000000000000000"),
            "");
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  std::string cmdline = testref::ReadFileBytes("/proc/" + std::to_string(m_app.Pid()) + "/cmdline");
  EXPECT_EQ(cmdline.find("Geheim42"), std::string::npos);
  // Nor its length: one line, its only NUL at the end.
  EXPECT_EQ(cmdline.find('\0'), cmdline.size() - 1) << cmdline;
  struct stat st;
  ASSERT_EQ(stat(("/proc/" + std::to_string(m_app.Pid()) + "/environ").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 0u) << "the viewer is dumpable";
  // The launch page goes, the tree comes.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20116, u32(0))"));
  ASSERT_NO_FATAL_FAILURE(SendFrames(kTree));
  // The rectangle's red shows (the exact colour is left to the drawing
  // tests: the window's drawing is still under repair).
  ASSERT_TRUE(WaitRed(150, 150));
  Xdo({"mousemove", "--window", m_window, "470", "290", "click", "1"});
  EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 00000000030000000000000000000000");
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// A controller nesting 100,000 surfaces in 1,000 messages, each chain
// hanging below the one before: the tree ends at its depth bound (the rest
// is refused), the viewer keeps drawing on its main thread and answers, and
// the controller's close ends it normally.
TEST_F(ViewerTest, AHundredThousandLevelsLeaveItDrawing) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // Making the frames may take longer than the link's idle time.
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("tree(APPEND_TREE, [(0, Record(1, 0, (100, 100, 200, 100)))])"));
  ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::DeepChainMessages(0, 500)));
  ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::DeepChainMessages(500, 1000)));
  ASSERT_TRUE(m_ctl.WriteLine("ping 5"));
  EXPECT_EQ(Expect("PONG "), "PONG 5 0");
  ASSERT_NO_FATAL_FAILURE(SendFrames(
      "tree(APPEND_TREE, [(0, Record(200000, 1, (400, 100, 100, 100), payload=rect_payload(1, "
      "0x0000FF)))])"));
  ASSERT_TRUE(WaitRed(450, 150));
  Shot("after-100000-levels");
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// A controller sending well-formed messages with extreme values: a fade to
// 2^31 - 1, a cursor with a glow width of -32768 and 16-bit insets, arcs on
// the largest plain and wide rectangles. The viewer keeps drawing, leaves
// the window away from the cursor as it was, answers the link, and ends
// normally (a sanitizer's report would end it with another status).
TEST_F(ViewerTest, ExtremeValuesFromTheControllerLeaveItDrawing) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_NO_FATAL_FAILURE(ShowBackdrop());
  const std::vector<std::pair<int, int>> away = {{600, 360}, {20, 380}, {620, 20}, {400, 300}};
  const std::vector<std::string> before = Pixels(away);
  // Above 255 a fade keeps the rectangle opaque, part way and at its end.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(COMMAND, command(2, 1, 0x7FFFFFFF, 600))"));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(Pixel(150, 150).compare(0, 4, "255,"), 0) << "fading";
    usleep(200000);
  }
  // The cursor onto the rectangle with a negative glow width, then with
  // insets of 16 bits; then home, where it shows nothing.
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("script(1, timing(ms=300), [step(32, 2, a=0x80000000, b=0)])"));
  usleep(600000);
  EXPECT_EQ(Pixels(away), before) << "a negative glow width tinted the window";
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("script(1, timing(ms=300), [step(32, 2, a=0x0000FFFF, b=0x0000FFFF)])"));
  ASSERT_NO_FATAL_FAILURE(SendFrames(
      "tree(APPEND_TREE, [(1, Record(5, 29, (0, 0, 32767, 32767), payload=colour3(0x0000FF) * 2 "
      "+ bytes([20]) + i16(0, 270))), (1, Record(6, 29, (0, 0, 0x7FFFFFFF, 0x7FFFFFFF), "
      "wide=True, payload=colour3(0x0000FF) * 2 + bytes([20]) + i16(0, 270)))])"));
  // (WaitRed's pings answered before it come first.)
  ASSERT_TRUE(m_ctl.WriteLine("ping 5"));
  EXPECT_EQ(Expect("PONG 5 "), "PONG 5 0");
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(CURSOR_HOME, u32(0))"));
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("tree(APPEND_TREE, [(1, Record(7, 1, (450, 300, 100, 50), payload=rect_payload(1, "
                 "0x0000FF)))])"));
  ASSERT_TRUE(WaitRed(500, 320));
  Shot("after-extreme-values");
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// Widgets with sizes past what their surfaces hold: a type-58 rectangle
// with a border of 2^31 - 1, a picture button with a border of 0xFFFF (its
// inner area negative) and an outline of 2^31 - 1 once a press toggles it,
// a desktop scroll container whose thumb radius is -2^31, pressed and
// turned. The viewer draws each inside its own surface, answers the link
// and ends normally (a sanitizer's report would end it with another
// status).
TEST_F(ViewerTest, WidgetSizesPastTheirSurfacesStayInsideThem) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_NO_FATAL_FAILURE(ShowBackdrop());
  const std::vector<std::pair<int, int>> away = {{62, 375}, {20, 20}, {620, 380}, {200, 250}};
  const std::vector<std::string> before = Pixels(away);
  ASSERT_EQ(before, std::vector<std::string>(4, "32,48,96"));
  ASSERT_NO_FATAL_FAILURE(SendFrames(
      "tree(APPEND_TREE, [(1, Record(3, 58, (312, 62, 250, 187), payload=rect_payload(58, "
      "0xC08000, radius=2, border=0x7FFFFFFF, shape=0xFFFF, ring=0xFFF50380))), (1, Record(4, "
      "71, (437, 20, 50, 25), style=0x1080000, payload=buttonext_payload(0xFFFF, 0xFFE0A020, 0, "
      "(0, 0, 50, 25), outline=0xFF00FF, outline_width=0x7FFFFFFF, outline_alpha=255))), (1, "
      "Record(5, 61, (40, 180, 40, 40), style=0x10000, payload=desktop_payload((40, 90000), "
      "vbar=bar_desc(10), thumb_radius=0x80000000)))])"));
  // A frame with them: a red mark appears.
  ASSERT_NO_FATAL_FAILURE(RedMark(6, 450, 300));
  Shot("widgets");
  // A sanitizer's report ends it at once, with status 1.
  ASSERT_TRUE(Running()) << "the viewer ended with status " << m_app.Stop(kWaitMs);
  EXPECT_EQ(Pixels(away), before) << "a widget drew outside its surface";
  // A click toggles the button (its release report), a press on the
  // rectangle, a wheel turn over the desktop container.
  Xdo({"mousemove", "--window", m_window, "462", "32", "click", "1"});
  EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 01000000040000000000000000000000");
  Xdo({"mousemove", "--window", m_window, "437", "155", "click", "1"});
  Xdo({"mousemove", "--window", m_window, "60", "200", "click", "5"});
  // The second frame after them draws the button toggled.
  ASSERT_NO_FATAL_FAILURE(RedMark(7, 450, 350));
  ASSERT_NO_FATAL_FAILURE(RedMark(8, 510, 300));
  Shot("pressed");
  ASSERT_TRUE(Running()) << "the viewer ended with status " << m_app.Stop(kWaitMs);
  EXPECT_EQ(Pixels(away), before) << "a pressed widget drew outside its surface";
  ASSERT_TRUE(m_ctl.WriteLine("ping 5"));
  EXPECT_EQ(Expect("PONG 5 "), "PONG 5 0");
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// A command-line login that the controller holds: the launcher's
// connecting dialog waits for it. Answered (the client gives a challenge
// 5 s), the session starts and the tree replaces the dialog; never
// answered, the program ends with status 1 and starts no session, so that
// whatever started it can tell.
TEST_F(ViewerTest, HeldCommandLineLoginStartsTheSessionOnceAnsweredOrEndsWithStatus1) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "never answered");
    ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--session-id", "7", "--login", "silent"}));
    ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw"}));
    // The login's first step (message 14) is held.
    std::vector<std::string> first = SplitWords(Expect("RECV "));
    ASSERT_EQ(first.size() > 2 ? first[2] : "", "14");
    if (answered) {
      ASSERT_TRUE(m_ctl.WriteLine("login accept"));
      EXPECT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
      ASSERT_NE(Expect("VSESSION "), "");
      m_window = m_x.WaitWindow(kTitle, kWaitMs);
      ASSERT_NE(m_window, "");
      Shot("connected");
      ASSERT_NO_FATAL_FAILURE(SendFrames("message(20116, u32(0))"));
      ASSERT_NO_FATAL_FAILURE(SendFrames(kTree));
      ASSERT_TRUE(WaitRed(150, 150));
      Shot("session");
      ASSERT_TRUE(m_ctl.WriteLine("close"));
      EXPECT_EQ(m_app.Stop(kWaitMs), 0);
    } else {
      EXPECT_EQ(m_app.Stop(kWaitMs), 1);
      ASSERT_NE(Expect("EOF"), "");
      for (const std::string& line : m_ctl.Seen()) EXPECT_NE(line.rfind("VSESSION", 0), 0u) << line;
    }
    m_ctl.Stop(kWaitMs);
    m_window.clear();
  }
}

// The viewer's keys through SDL into the text-entry overlay.
TEST_F(ViewerTest, KeysReachTheTextEntryOverlay) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // Keys through the text-entry overlay (20132 on id 70 with "abc", the
  // caret first): typed text, Left, Delete, Backspace and keypad Enter.
  // "xy|abc", "x|yabc", "x|abc", "xz|abc", "x|abc", "xq|abc", entered.
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("message(20132, u32(70) + qvstring('Name') + qvstring('abc') + u32(0, 0, 0, 0))"));
  // The controller's messages are handled in order: the echo's answer
  // comes once the overlay is open.
  ASSERT_TRUE(m_ctl.WriteLine("echo 5 6"));
  ASSERT_NE(Expect("RECV 0 20155 "), "");
  Xdo({"type", "--window", m_window, "--delay", "30", "xy"});
  Xdo({"key", "--window", m_window, "Left", "Delete"});
  Xdo({"type", "--window", m_window, "--delay", "30", "z"});
  Xdo({"key", "--window", m_window, "BackSpace"});
  Xdo({"type", "--window", m_window, "--delay", "30", "q"});
  Xdo({"key", "--window", m_window, "KP_Enter"});
  // {id 70, result 1, "xqabc"}.
  std::string entered = Expect("RECV 0 20208 ");
  EXPECT_EQ(entered.substr(0, 47), "RECV 0 20208 4600000001000000050000007871616263") << entered;
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// A controller that stops reading (controller.py's "pause"): a 100 KB paste
// and keys into a long field of the controller's wait in the link's queue,
// the window goes on answering, and SIGTERM ends the viewer within 3 s all
// the same.
TEST_F(ViewerTest, SIGTERMWhileTheControllerDoesNotReadEndsTheViewer) {
  ASSERT_NO_FATAL_FAILURE(SetClipboard(e2e::PauseClipboard()));
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // The link closes itself after seconds without traffic.
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_TRUE(m_ctl.WriteLine("recvhex 64"));
  ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::PauseEditTree(20, 180, 600)));
  ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::PauseFocus()));
  ASSERT_NE(Expect(e2e::kPauseFocusReport), "");
  Xdo({"key", "--window", m_window, "Right"});

  ASSERT_TRUE(m_ctl.WriteLine("pause"));
  Xdo({"key", "--window", m_window, "ctrl+v"});
  Xdo({"key", "--window", m_window, "--delay", "1", "--repeat",
       std::to_string(e2e::kPauseBackspaces), "BackSpace"});
  // Answered once the window has taken every key.
  std::vector<std::string> pongs;
  EXPECT_TRUE(AnswersPings(3, kWaitMs, &pongs)) << testing::PrintToString(pongs);
  Shot("keys-during-pause");
  const long start = NowMs();
  ASSERT_EQ(kill(m_app.Pid(), SIGTERM), 0);
  EXPECT_EQ(m_app.Stop(3000), 0);
  EXPECT_LT(NowMs() - start, 3000) << "SIGTERM during the pause";
}

// display_scale sets the device pixels per point of the drawable the window
// has, and window_size (640x400) counts points: the window opens at
// 1280 x 800 (Xvfb's drawable has a pixel per window coordinate), the
// session start reports it in its device pixels and the scale x 150, and
// the tree the controller lays out in those pixels lands on them, one for
// one: the page is half the window's size in points, not a page of twice
// its size shrunk into it.
TEST_F(ViewerTest, DisplayScaleSettingScalesTheSessionStartAndTheDrawing) {
  m_env = {"OVRA_DISPLAY_SCALE=2"};
  std::vector<std::string> start;
  ASSERT_NO_FATAL_FAILURE(StartSession(&start));
  ASSERT_GT(start.size(), 11u);
  EXPECT_EQ(start[4] + "x" + start[5] + " " + start[10], "1280x800 300");
  EXPECT_EQ(WindowSize(), "1280x800");
  // Device pixels 300..500 x 200..300: window coordinates the same.
  ASSERT_NO_FATAL_FAILURE(SendFrames(
      "tree(20114, [(0, Record(2, 1, (300, 200, 200, 100), payload=rect_payload(1, 0x0000FF)))])"));
  ASSERT_TRUE(WaitRed(490, 290));
  Shot("tree-at-scale-2");
  // Where a page of twice the window's size would put it.
  EXPECT_NE(Pixel(175, 125).compare(0, 4, "255,"), 0) << Pixel(175, 125);
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// Sleep releases the main window, graphic store and link and the process
// stays; wake makes them again, with the launcher drawn, and the new window
// still answers its close box.
TEST_F(ViewerTest, SleepAndWakeRemakeTheMainWindowWithTheLauncher) {
  desktop::CPrivateBus bus;
  if (!bus.Start()) OVRA_E2E_UNAVAILABLE("no dbus-daemon");
  m_systemBus = bus.Address();
  CChildProcess logind;
  ASSERT_TRUE(logind.StartPeer("logind.py", {bus.Address()}));
  ASSERT_NE(logind.WaitFor("READY", kWaitMs), "");
  auto emit = [&](const std::string& command) {
    ASSERT_TRUE(logind.WriteLine(command));
    ASSERT_EQ(logind.WaitFor("SENT", kWaitMs), "SENT " + command);
  };
  ASSERT_TRUE(Launch({}));
  ASSERT_NE(AppLine("App Finished Launching"), "");
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  ASSERT_NO_FATAL_FAILURE(emit("sleep 1"));
  ASSERT_NE(AppLine("receiveSleepNote"), "");
  ASSERT_NE(AppLine("applicationWillTerminate"), "");
  EXPECT_EQ(kill(m_app.Pid(), 0), 0);
  // Grown while asleep: nothing draws the new part.
  Xdo({"windowsize", "--sync", m_window, "800", "500"});
  std::vector<std::string> asleep = Pixels({{700, 450}});
  EXPECT_EQ(asleep, std::vector<std::string>{"0,0,0"});
  Shot("asleep-grown");
  ASSERT_NO_FATAL_FAILURE(emit("sleep 0"));
  ASSERT_NE(AppLine("receiveWakeNote"), "");
  ASSERT_NE(AppLine("applicationWillTerminate"), "");
  // The new main window draws its launcher over the whole window.
  EXPECT_TRUE(WaitDrawn(660, 420, 800, 500));
  Shot("woken-launcher");
  ASSERT_NO_FATAL_FAILURE(CloseBox());
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
  EXPECT_NE(AppLine("applicationWillTerminate"), "");
}

// The controller's sound plays on the viewer's audio device: SDL's disk
// driver writes what plays to a file in the test's folder, which holds the
// tone Python made, as long as it was and at its frequency.
TEST_F(ViewerTest, ControllerSoundPlaysOnTheSpeaker) {
  const std::string speaker = m_tmp.File("speaker.raw");
  m_env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + speaker,
           "SDL_DISKAUDIOFILEIN=" + m_tmp.File("microphone.raw")};
  const int rate = 8000;
  const std::vector<uint8_t> wav = testref::ToneWav(rate, 600, 500, 12000);
  testref::WriteFileBytes(m_tmp.File("slot.wav"), std::string(wav.begin(), wav.end()));
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_TRUE(m_ctl.WriteLine("sound 0 @" + m_tmp.File("slot.wav")));
  ASSERT_TRUE(m_ctl.WriteLine("playsound 0 100"));
  // The tone starts on a zero crossing: its first sample is silence.
  const size_t samples = (size_t)rate / 2;
  const std::vector<int16_t> played = testref::WaitSounding(speaker, samples - 1, kWaitMs);
  ASSERT_GE(played.size(), samples - 1) << "the speaker played no sound";
  EXPECT_LE(played.size(), samples);
  EXPECT_TRUE(testref::ToneDominates(played, rate, 600, {300, 900, 2000}));
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// The controller attaches another viewer to this machine's microphone (raw
// PCM over UDP on loopback): the viewer's recorder, which first asks its
// shell whether it is ready, starts, and the tone it hears reaches the
// other viewer through the echo canceller.
TEST_F(ViewerTest, MicrophoneReachesAnAudioViewer) {
  const int rate = 16000;
  m_env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + m_tmp.File("speaker.raw"),
           "SDL_DISKAUDIOFILEIN=" + m_tmp.File("microphone.raw")};
  testref::WriteFileBytes(m_tmp.File("microphone.raw"),
                          testref::SampleBytes(testref::ToneSamples(rate, 450, 4 * rate, 8000)));
  e2e::CRawAudioViewer viewer;
  ASSERT_NE(viewer.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_TRUE(m_ctl.WriteLine("audioviewer 3 127.0.0.1 " + std::to_string(viewer.Port()) + " 2"));
  const std::vector<int16_t> settled = viewer.ReadSettledSecond(rate, kWaitMs);
  ASSERT_FALSE(settled.empty()) << "the audio viewer heard too little";
  EXPECT_TRUE(testref::ToneDominates(settled, rate, 450, {225, 900, 2000, 4000}));
  ASSERT_TRUE(m_ctl.WriteLine("audioviewerend 3"));
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

}  // namespace
