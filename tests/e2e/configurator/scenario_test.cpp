// The configurator started the way its outside program starts it, by a
// system name that local discovery finds, and ended by the controller:
// each scenario runs the program whole on its own Xvfb server against
// controller.py, which answers the discovery broadcast on loopback.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/configurator/configuratortest.h"

namespace {

using e2e::kTitle;
using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SessionTreeFile;

// The events of a link that tell its order, one word or two each: every
// frame by its message id, the controller's verdicts and reports by their
// first word. Discovery requests (which the program repeats while it
// searches) and the bytes of each frame are left out.
std::vector<std::string> LinkEvents(const std::vector<std::string>& lines) {
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    std::vector<std::string> w = SplitWords(line);
    if (w.empty() || w[0] == "UDPREQ") continue;
    if (w[0] == "RECV" && w.size() > 2)
      events.push_back("RECV " + w[2]);
    else if (w[0] == "LOGIN" && w.size() > 1)
      events.push_back("LOGIN " + w[1]);
    else
      events.push_back(w[0]);
  }
  return events;
}

class ConfiguratorScenarioTest : public e2e::ConfiguratorTest {
 protected:
  // Every controller line up to and including the first with the prefix.
  std::vector<std::string> LinesUntil(const std::string& prefix) {
    std::vector<std::string> lines;
    long end = NowMs() + kWaitMs;
    while (NowMs() < end) {
      std::string line = m_ctl.ReadLine((unsigned)(end - NowMs()));
      if (line.empty()) break;
      lines.push_back(line);
      if (line.compare(0, prefix.size(), prefix) == 0) return lines;
    }
    ADD_FAILURE() << "no " << prefix;
    return lines;
  }
  // The controller's first screen of a session for an 800 x 600 window
  // (tests/peers/session_tree.txt, which controller.py's --tree plays), sent
  // frame by frame.
  void SendSessionTree() {
    std::ifstream f(SessionTreeFile());
    ASSERT_TRUE(f.good());
    for (std::string line; std::getline(f, line);)
      if (!line.empty() && line[0] != '#') ASSERT_NO_FATAL_FAILURE(SendFrames(line));
  }
  // That screen drawn: its backdrop in the corners, the red rectangle, the
  // white text (near-white where its strokes cover whole pixels) on the
  // backdrop across the text's row.
  void ExpectSessionTree() {
    ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
    EXPECT_EQ(Pixels({{20, 20}, {780, 580}}), (std::vector<std::string>{"32,48,96", "32,48,96"}));
    std::vector<std::pair<int, int>> row;
    for (int x = 100; x < 300; x++) row.push_back({x, 320});
    int white = 0, backdrop = 0;
    for (const std::string& p : Pixels(row)) {
      int r = 0, g = 0, b = 0;
      if (sscanf(p.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && r >= 200 && g >= 200 && b >= 200)
        white++;
      backdrop += p == "32,48,96";
    }
    EXPECT_GT(white, 0) << "no text";
    EXPECT_GT(backdrop, 0) << "no backdrop between the letters";
  }
  // The password never shows in the process's command line.
  void ExpectPasswordHidden(const std::string& password) {
    std::string cmdline = CommandLine();
    EXPECT_NE(cmdline.find("-systemid="), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find(password), std::string::npos) << cmdline;
  }
};

// Scenario: found by name through discovery, the program logs in, says who
// the user is, opens the session with its screen and lo's address, draws
// the controller's tree and reports a press; the controller's orderly close
// ends it with status 0 and nothing for the sanitizers to report.
class ConfiguratorByNameTest : public ConfiguratorScenarioTest {};

TEST_F(ConfiguratorByNameTest, FoundByDiscoveryRunsTheSession) {
  const std::string name = "Haus am See";
  const std::string password = "Kennwort 9!";
  ASSERT_NO_FATAL_FAILURE(StartNamedController(name, password, {"--session-id", "7"}));
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  SetWindowSize(800, 600);
  KeepSanitizerReports();
  ASSERT_TRUE(
      Launch({"-systemid=" + name, "-password=" + password, "-userid=Verwalter", "-access=full"}));

  std::vector<std::string> lines = LinesUntil("SESSION ");
  // The program asked by broadcast before it connected.
  std::vector<std::string> events = LinkEvents(lines);
  size_t accept = 0;
  while (accept < lines.size() && lines[accept] != "ACCEPT") accept++;
  bool asked = false;
  for (size_t i = 0; i < accept; i++) asked = asked || lines[i] == "UDPREQ 18503 8";
  EXPECT_TRUE(asked) << "no discovery request before the connect";
  const std::vector<std::string> expected = {"ACCEPT",  "PRIMER",     "RECV 14",   "CHALLENGE",
                                             "RECV 27", "LOGIN ok",   "RECV 8120", "RECV 11",
                                             "USER",    "RECV 20000", "SESSION"};
  EXPECT_EQ(events, expected);
  for (const std::string& line : lines)
    if (line.rfind("USER ", 0) == 0)
      EXPECT_EQ(line, "USER " + Hex("Verwalter") + " " + Hex("full"));

  // The session start: a new session, the 800 x 600 window as screen and
  // window at scale 1, no bitmap-font file, an empty cache, lo's address.
  std::vector<std::string> w = SplitWords(lines.back());
  ASSERT_EQ(w.size(), 20u) << lines.back();
  std::string head;
  for (size_t i = 1; i <= 14; i++) head += (i > 1 ? " " : "") + w[i];
  EXPECT_EQ(head, "20000 0 bf7feeff 800 600 800 600 0 0 110 110 0 0 172915708");
  EXPECT_EQ(w[16], "0:-");
  EXPECT_EQ(w[17] + " " + w[18] + " " + w[19], "127.0.0.1 255.0.0.0 46590");

  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPasswordHidden(password);
  // Until the controller's tree comes, the connect dialog shows its title.
  ExpectConnectingTitle();
  Shot("connecting");

  ASSERT_NO_FATAL_FAILURE(SendSessionTree());
  ASSERT_NO_FATAL_FAILURE(ExpectSessionTree());
  Shot("tree");
  // A click on the button: its release report {parent 1, id 3, inside, flags}.
  Xdo({"mousemove", "--window", m_window, "600", "450", "click", "1"});
  EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 01000000030000000000000000000000");
  ExpectPasswordHidden(password);

  ASSERT_TRUE(m_ctl.WriteLine("shutdown"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  EXPECT_EQ(SanitizerReports(), "");
}

// Scenario: how the program ends when the controller ends it: a link the
// controller resets during the session ends it with 0, a refused login
// with 1; neither leaves a report for the sanitizers.
class ConfiguratorEndTest : public ConfiguratorScenarioTest {};

TEST_F(ConfiguratorEndTest, ControllerResettingTheSessionEndsWithZero) {
  const std::string tree = SessionTreeFile();
  ASSERT_NO_FATAL_FAILURE(
      StartNamedController("Nord", "pw", {"--session-id", "7", "--tree", tree}));
  SetWindowSize(800, 600);
  KeepSanitizerReports();
  ASSERT_TRUE(Launch({"-systemid=Nord", "-password=pw"}));
  ASSERT_NE(Expect("TREE "), "");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ASSERT_NO_FATAL_FAILURE(ExpectSessionTree());
  Shot("session");
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  EXPECT_EQ(SanitizerReports(), "");
}

TEST_F(ConfiguratorEndTest, RefusedLoginEndsWithOne) {
  ASSERT_NO_FATAL_FAILURE(StartNamedController("Nord", "pw", {"--login", "reject"}));
  KeepSanitizerReports();
  ASSERT_TRUE(Launch({"-systemid=Nord", "-password=pw"}));
  // No screenshot: the window lasts only as long as the refused login.
  EXPECT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
  EXPECT_EQ(ExitStatus(kWaitMs), 1);
  EXPECT_NE(Expect("EOF"), "");
  EXPECT_TRUE(m_x.FindWindows(kTitle).empty());
  EXPECT_EQ(SanitizerReports(), "");
}

}  // namespace
