// A controller that stops reading for a while (controller.py's "pause")
// never holds the configurator's window: what the window sends it waits in
// the link's queue, the window answers the window manager's pings, the
// controller gets everything once it reads again and the session stays up,
// and SIGTERM during a pause ends the program at once. Ended by the user
// while megabytes of its reports wait, the link is reset at once, and the
// controller never reads an orderly end after part of a frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/common/pausedcontroller.h"
#include "e2e/configurator/configuratortest.h"

namespace {

using e2e::kFieldChars;
using e2e::kPauseBackspaces;
using e2e::NowMs;

const char kTyped[] = "typed while the controller does not read";
// How fast the window must answer a ping, in the middle of all that.
constexpr unsigned kPingMs = 1000;
// Keys as a fast typist's (each takes the window a few milliseconds with a
// text this long), with a ping every 100 ms meanwhile.
constexpr int kKeyDelayMs = 15;
constexpr int kPingGapMs = 100;

class ConfiguratorLinkPause : public e2e::ConfiguratorTest {
 protected:
  // A session whose tree is one single-line edit text holding the initial
  // text, focused by the controller, the caret at its end.
  void StartWithEditText() {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_TRUE(m_ctl.WriteLine("recvhex 64"));
    ASSERT_NO_FATAL_FAILURE(SendFrames("message(DELETE_CHILDREN, u32(0))"));
    ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::PauseEditTree(40, 300, 944)));
    ASSERT_NO_FATAL_FAILURE(SendFrames(e2e::PauseFocus()));
    // Focus in: the whole text selected; Right leaves the caret at its end.
    ASSERT_NE(Expect(e2e::kPauseFocusReport), "");
    Xdo({"key", "--window", m_window, "Right"});
  }
  // Runs the xdotool commands (`count` keys in all) while the window
  // manager pings every kPingGapMs, for about as long as the keys take:
  // each ping must be answered within kPingMs.
  void KeysWhilePinging(const std::vector<std::vector<std::string>>& keys, int count,
                        const char* what) {
    const int pings = count * kKeyDelayMs / kPingGapMs + 3;
    CChildProcess pinger;
    ASSERT_TRUE(
        pinger.Start({"/usr/bin/env", m_x.Env(), "/usr/bin/python3",
                      e2e::SourceDir() + "/tests/peers/wm_ping.py", m_window,
                      std::to_string(kPingMs), std::to_string(pings), std::to_string(kPingGapMs)}));
    for (const auto& k : keys) Xdo(k);
    std::vector<std::string> answers;
    for (int i = 0; i < pings; i++) {
      std::string line = pinger.ReadLine(e2e::kWaitMs);
      answers.push_back(line);
      if (line.compare(0, 5, "PONG ") != 0) break;
    }
    pinger.Stop(e2e::kWaitMs);
    EXPECT_EQ((int)answers.size(), pings) << what << ": " << testing::PrintToString(answers);
    EXPECT_EQ(answers.back().compare(0, 5, "PONG "), 0)
        << what << ": " << testing::PrintToString(answers);
  }
  // Waits until the controller, reading again, holds `want` as the text.
  bool ControllerHolds(const std::string& want) {
    const std::string line = "TEXTOF " + std::to_string(e2e::kPauseEditId) + " " + Hex(want);
    std::string got;
    for (long end = NowMs() + e2e::kWaitMs; NowMs() < end; usleep(100000)) {
      if (!m_ctl.WriteLine("lasttext " + std::to_string(e2e::kPauseEditId))) return false;
      got = Expect("TEXTOF ");
      if (got == line) return true;
    }
    ADD_FAILURE() << "the controller's text: " << got.size() / 2 << " characters, not "
                  << want.size();
    return false;
  }
};

// The pause: a 100 KB paste (one report of the field's 19,999 characters),
// then Backspace and typing, each a report of the whole long text; the
// window answers its pings throughout. Read again, the controller ends with
// the field's text and the session goes on. A second pause, filled the
// same way, ends with SIGTERM: the program is gone within 3 s.
TEST_F(ConfiguratorLinkPause, TheWindowAnswersWhileTheControllerDoesNotRead) {
  const std::string clipboard = e2e::PauseClipboard();
  ASSERT_NO_FATAL_FAILURE(SetClipboard(clipboard));
  ASSERT_NO_FATAL_FAILURE(StartWithEditText());
  std::string want =
      e2e::PauseInitialText() + clipboard.substr(0, kFieldChars - e2e::kPauseInitialChars);
  want.resize(want.size() - kPauseBackspaces);
  want += kTyped;
  const std::string delay = std::to_string(kKeyDelayMs);
  const std::vector<std::string> backspaces = {"key",
                                               "--window",
                                               m_window,
                                               "--delay",
                                               delay,
                                               "--repeat",
                                               std::to_string(kPauseBackspaces),
                                               "BackSpace"};

  ASSERT_TRUE(m_ctl.WriteLine("pause"));
  Xdo({"key", "--window", m_window, "ctrl+v"});
  std::vector<std::string> pongs;
  EXPECT_TRUE(AnswersPings(3, kPingMs, &pongs)) << "the paste: " << testing::PrintToString(pongs);
  KeysWhilePinging({backspaces, {"type", "--window", m_window, "--delay", delay, kTyped}},
                   kPauseBackspaces + (int)strlen(kTyped), "the keys");
  Shot("typed-during-pause");

  ASSERT_TRUE(m_ctl.WriteLine("resume"));
  EXPECT_TRUE(ControllerHolds(want));
  Echo();
  EXPECT_TRUE(Running()) << "the session goes on";

  // Keys as fast as they come: the ping after them is answered once the
  // window has taken them all.
  ASSERT_TRUE(m_ctl.WriteLine("pause"));
  Xdo({"key", "--window", m_window, "--delay", "1", "--repeat", std::to_string(kPauseBackspaces),
       "BackSpace"});
  EXPECT_TRUE(AnswersPings(1, e2e::kWaitMs, &pongs)) << testing::PrintToString(pongs);
  const long start = NowMs();
  ASSERT_EQ(kill(m_app.Pid(), SIGTERM), 0);
  EXPECT_EQ(ExitStatus(3000), 0);
  EXPECT_LT(NowMs() - start, 3000) << "SIGTERM during the pause";
}

// How the user ends the program (SIGTERM or Ctrl+Q) and whether the
// controller reads meanwhile.
struct EndCase {
  const char* name;
  bool signal;
  bool paused;
};

class ConfiguratorLinkEnd : public ConfiguratorLinkPause,
                            public testing::WithParamInterface<EndCase> {};

// The program ended while the controller reads nothing and megabytes of the
// window's reports (a paste, then Backspaces, each the whole long text)
// wait in the client's socket: the controller's connection is reset within
// a second, the program keeps no socket to it, and reading again the
// controller meets the reset. Ended while the controller reads, the
// controller gets every report whole and then the orderly end.
TEST_P(ConfiguratorLinkEnd, EndingTheSessionResetsALinkThatStillHoldsReports) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(SetClipboard(e2e::PauseClipboard()));
  ASSERT_NO_FATAL_FAILURE(StartWithEditText());
  if (c.paused) {
    ASSERT_TRUE(m_ctl.WriteLine("pause"));
    // Nor does it send: nothing left unread on the client's side makes the
    // client's kernel reset the stream at the close by itself.
    ASSERT_TRUE(m_ctl.WriteLine("keepalive 0"));
    Xdo({"key", "--window", m_window, "ctrl+v"});
    Xdo({"key", "--window", m_window, "--delay", "1", "--repeat", std::to_string(kPauseBackspaces),
         "BackSpace"});
    ASSERT_NO_FATAL_FAILURE(e2e::WaitHeldInTheSocket(m_port, 2 << 20));
  } else {
    Xdo({"type", "--window", m_window, kTyped});
    EXPECT_TRUE(ControllerHolds(e2e::PauseInitialText() + kTyped));
  }
  Shot("before-the-end");
  const long signalled = NowMs();
  if (c.signal) {
    ASSERT_EQ(kill(m_app.Pid(), SIGTERM), 0);
  } else {
    Xdo({"key", "--window", m_window, "ctrl+q"});
  }
  ASSERT_NE(m_app.WaitFor("applicationWillTerminate", e2e::kWaitMs), "");
  // The signal goes before the keys the window has not taken yet, so the
  // second counts from it. Ctrl+Q is a key itself and comes after them:
  // its second counts from the shut-down's start.
  const long ended = c.signal ? signalled : NowMs();
  if (c.paused) {
    e2e::ExpectResetWithinASecond(m_ctl, m_port, ended);
  } else {
    EXPECT_EQ(Expect("END "), "END eof 0");
  }
  EXPECT_EQ(ExitStatus(3000), 0);
  EXPECT_LT(NowMs() - ended, 3000);
}

INSTANTIATE_TEST_SUITE_P(Endings, ConfiguratorLinkEnd,
                         testing::Values(EndCase{"SIGTERM", true, true},
                                         EndCase{"CtrlQ", false, true},
                                         EndCase{"CtrlQWhileTheControllerReads", false, false}),
                         [](const testing::TestParamInfo<EndCase>& i) { return i.param.name; });

}  // namespace
