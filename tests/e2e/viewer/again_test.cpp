// The viewer coming back to a saved system: the controller restarted on its
// port while a session runs, and the viewer started again on a profile whose
// one system connects by itself. The profile is written here by the peers
// (systems_file.py from the layout of mysystems.dat, secret_item.py storing
// the password in the private keyring under the credential store's schema);
// controller.py checks the login against that password and discovery.py
// answers the launcher's probes.
//
// The suites run inside tests/common/with_keyring.sh (CTest runs every
// "...Keyring" suite there).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/keyring.h"
#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SessionTreeFile;

const char kTitle[] = "Vesk/OVRA";
// Between looks at the window (each starts a Python reader).
constexpr useconds_t kPollUs = 100000;
const char kSystem[] = "Haus am See";
const char kPassword[] = "Geheim42";

// The window, and where the start page puts its first row in it (scale 1):
// the logo strip takes 40% of the height; below it 8, a quarter of that
// strip and the 2-high separator; the list is at most 400 wide, centred.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kLogo = kHeight * 40 / 100;
constexpr int kRowTop = kLogo + 8 + kLogo / 4 + 2;
constexpr int kRowLeft = (kWidth - 400) / 2;
constexpr int kRowHeight = 55;
// With LOCAL both badges show, right-aligned in a band as high as their two
// 14-high texts, centred in the row: "ONLINE" above, "LOCAL" below. These
// rows of the band only the lower text reaches, whether one or two show.
constexpr int kBadgeTop = kRowTop + (kRowHeight - 28) / 2;
constexpr int kLocalInkTop = kBadgeTop + 21, kLocalInkBottom = kBadgeTop + 26;

using Points = std::vector<std::pair<int, int>>;
using Match = std::function<bool(int r, int g, int b)>;

// The points of x0..x1-1, y0..y1-1 at the step.
Points Grid(int x0, int y0, int x1, int y1, int step) {
  Points out;
  for (int y = y0; y < y1; y += step)
    for (int x = x0; x < x1; x += step) out.push_back({x, y});
  return out;
}
// The badges' colour (0xFF7800 in the wire's BGR: 0,120,255), text edges
// blended with what lies behind.
bool BadgeColour(int r, int g, int b) {
  return r < 60 && g > 80 && g < 160 && b > 200;
}
bool Bright(int r, int g, int b) {
  return r > 200 && g > 200 && b > 200;
}
// The controller's first screen (tests/peers/session_tree.txt) clears the
// launcher and lays its backdrop (32,48,96) over the whole window.
bool Backdrop(int r, int g, int b) {
  return r == 32 && g == 48 && b == 96;
}

class ViewerAgainTest : public e2e::CProgramTest {
 protected:
  void SetUp() override {
    // Outside the private keyring they skip; CTest runs them inside it, and
    // its wrapper is what fails a CI run that cannot make one.
    if (!testref::InPrivateKeyring())
      GTEST_SKIP() << "not inside tests/common/with_keyring.sh (CTest runs it there)";
    m_ctlArgs = {"--viewer", "--session-id", "7", "--tree", SessionTreeFile()};
    e2e::CProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(m_disco.StartPeer("discovery.py", {"--address", "127.255.255.255"}));
    std::string listen = m_disco.WaitFor("LISTEN ", kWaitMs);
    ASSERT_NE(listen, "");
    m_discoPort = listen.substr(7);
  }

  // mysystems.dat with one system (password saved, its record empty as the
  // program writes it) and the auto-connect flag set; the password in the
  // keyring under the credential store's schema and attributes.
  void WriteProfile() {
    ASSERT_NO_FATAL_FAILURE(WriteSystemsFile(true, {Hex(kSystem) + ":-:1"}));
    ASSERT_NO_FATAL_FAILURE(StoreSavedPassword(kSystem, kPassword));
    ASSERT_EQ(testref::KeyringItems("controller", kSystem), 1);
  }

  // The controller answering the launcher's probes with the system's name
  // and the controller's port.
  void AnswerDiscovery() {
    ASSERT_TRUE(
        m_disco.WriteLine("add 0 0 " + std::to_string(m_port) + " " + Hex(kSystem) + " - -"));
  }
  // Waits for n probes of the launcher sent from now on.
  void WaitProbes(int n) {
    std::vector<std::string> earlier;
    ASSERT_TRUE(m_disco.Sync(&earlier, kWaitMs));
    for (int i = 0; i < n; i++) ASSERT_NE(m_disco.WaitFor("REQ 1 8 ", kWaitMs), "") << i;
  }

  bool Launch() {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight));
    argv.push_back("OVRA_DISCOVERY_PORT=" + m_discoPort);
    argv.push_back("OVRA_FINDER_PORT=" + m_discoPort);
    argv.push_back("OVRA_NETWORK_INTERFACE=lo");
    argv.push_back(OVRA_VIEWER);
    return m_app.Start(argv);
  }

  // How many of the points show a colour that `match` takes.
  int Count(const Points& points, const Match& match) {
    int n = 0;
    for (const std::string& p : Pixels(points)) {
      int r = -1, g = -1, b = -1;
      if (sscanf(p.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && match(r, g, b)) n++;
    }
    return n;
  }
  // Waits until at least `least` of the points match.
  bool WaitCount(const Points& points, const Match& match, int least, const char* what) {
    long end = NowMs() + kWaitMs;
    do {
      if (Count(points, match) >= least) return true;
      usleep(kPollUs);
    } while (NowMs() < end);
    ADD_FAILURE() << "never " << what;
    return false;
  }
  // The first row's "LOCAL" badge: its colour in the rows of the badge band
  // only that text reaches, over the row's right half.
  bool WaitLocal() {
    return WaitCount(Grid(kRowLeft + 200, kLocalInkTop, kRowLeft + 400, kLocalInkBottom + 1, 1),
                     BadgeColour, 4, "a LOCAL badge in the first row");
  }
  // The first row's name: bright text at its left.
  bool WaitRowName() {
    return WaitCount(Grid(kRowLeft, kRowTop + 16, kRowLeft + 100, kRowTop + kRowHeight - 16, 2),
                     Bright, 4, "the first row's name");
  }
  bool NoBadge() {
    return Count(Grid(kRowLeft + 200, kRowTop + 4, kRowLeft + 400, kRowTop + kRowHeight - 4, 2),
                 BadgeColour) == 0;
  }
  // The whole point shows the controller's backdrop.
  bool WaitBackdrop(int x, int y) {
    return WaitCount({{x, y}}, Backdrop, 1, "the controller's backdrop");
  }

  // The login with the keyring's password and the viewer's session start
  // for the whole window.
  void ExpectSession() {
    ASSERT_NE(Expect("ACCEPT"), "");
    ASSERT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
    std::vector<std::string> start = SplitWords(Expect("VSESSION "));
    ASSERT_GT(start.size(), 5u);
    EXPECT_EQ(start[4] + "x" + start[5], "800x600");
    ASSERT_NE(Expect("TREE "), "");
    // The link stays up however long the test looks.
    ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
    // Where the launcher's row was, the controller's backdrop shows.
    ASSERT_TRUE(WaitBackdrop(kRowLeft + 100, kRowTop + kRowHeight / 2));
  }
  // No connection reached the controller so far.
  void ExpectNoConnection() {
    std::vector<std::string> lines;
    ASSERT_TRUE(m_ctl.Sync(&lines, kWaitMs));
    for (const std::string& line : lines) EXPECT_NE(line.substr(0, 6), "ACCEPT") << line;
  }

  CChildProcess m_disco;
  std::string m_discoPort;
};

// Scenario: a session with the saved system; the controller ends and a new
// one starts on the same port. The session's end brings the launcher back
// under the viewer's own title, the row shows LOCAL again, and the rebuilt
// page waits for the user although the profile asks for auto-connect: the
// click logs in with the keyring's password.
class ViewerAgainKeyring : public ViewerAgainTest {};

TEST_F(ViewerAgainKeyring, ControllerBackOnItsPortBringsTheLauncherAndAClickLogsIn) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  ASSERT_NO_FATAL_FAILURE(StartController(kPassword));
  const int port = m_port;
  ASSERT_NO_FATAL_FAILURE(AnswerDiscovery());
  ASSERT_TRUE(Launch());
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  // At start the one saved system connects by itself once it answers.
  ASSERT_NO_FATAL_FAILURE(ExpectSession());
  // The controller names the window in the session.
  ASSERT_TRUE(m_ctl.WriteLine("fannounce 0 0 " + Hex("Wasserhaus") + " - 0"));
  ASSERT_EQ(m_x.WaitWindow("^Wasserhaus$", kWaitMs), m_window);
  Shot("session");

  // The controller goes and a new one listens on its port; only then does
  // discovery answer again, so a connect the launcher made on its own
  // would reach the new controller.
  ASSERT_TRUE(m_disco.WriteLine("clear"));
  m_ctl.Stop(kWaitMs);
  ASSERT_NO_FATAL_FAILURE(StartController(kPassword, {"--port", std::to_string(port)}));
  ASSERT_EQ(m_port, port);
  ASSERT_EQ(m_x.WaitWindow("^Vesk/OVRA$", kWaitMs), m_window);
  ASSERT_NO_FATAL_FAILURE(AnswerDiscovery());
  ASSERT_TRUE(WaitLocal());
  Shot("launcher-local-again");
  // Probes go on after the row turned LOCAL, and no connect follows them.
  ASSERT_NO_FATAL_FAILURE(WaitProbes(2));
  ASSERT_NO_FATAL_FAILURE(ExpectNoConnection());

  Xdo({"mousemove", "--window", m_window, std::to_string(kRowLeft + 100),
       std::to_string(kRowTop + kRowHeight / 2), "click", "1"});
  ASSERT_NO_FATAL_FAILURE(ExpectSession());
  Shot("session-again");

  // The controller ends again: the launcher returns and the close box ends
  // the program cleanly.
  m_ctl.Stop(kWaitMs);
  ASSERT_TRUE(WaitLocal());
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

// Scenario: the viewer started on a profile whose one saved system has
// "Connect Automatically": while discovery is silent nothing connects; the
// first answer makes the row connect, with the keyring's password.
class ViewerAutoConnectKeyring : public ViewerAgainTest {};

TEST_F(ViewerAutoConnectKeyring, SavedSystemConnectsOnceDiscoveryAnswers) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  ASSERT_NO_FATAL_FAILURE(StartController(kPassword));
  ASSERT_TRUE(Launch());
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  // The row drawn and two probes unanswered: no badge, no connection.
  ASSERT_TRUE(WaitRowName());
  ASSERT_NO_FATAL_FAILURE(WaitProbes(2));
  EXPECT_TRUE(NoBadge());
  ASSERT_NO_FATAL_FAILURE(ExpectNoConnection());
  Shot("discovery-silent");

  ASSERT_NO_FATAL_FAILURE(AnswerDiscovery());
  ASSERT_NO_FATAL_FAILURE(ExpectSession());
  Shot("session");
  m_app.Stop(0);
}

}  // namespace
