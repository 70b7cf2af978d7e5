// The "Connecting to System" dialog: the ring of status lines as the
// link's texts arrive from another thread, and the command-line connect
// against the scripted controller (tests/peers/controller.py): a login
// starts the session, a rejected or unanswered one ends the program with
// status 1. Results reach the dialog only through its mailbox, on the
// thread that runs the scene's passes.
#include "launcher/connectdlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "comm/qvserver.h"
#include "comm/serverpool.h"
#include "common/silentserver.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherhost.h"
#include "launchertest.h"
#include "peer.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"

namespace {

using Clock = std::chrono::steady_clock;

// A link clock that leaps 2.5 s per reading: an unanswered login gives up
// after a few of its 50 ms steps.
std::atomic<uint32_t> g_leap{0};
uint32_t Leap() {
  return g_leap.fetch_add(2500) + 2500;
}

class ConnectDialog : public ::testing::Test {
 protected:
  ConnectDialog() : runner(640, 480) {}
  void SetUp() override {
    SetLauncherHost(&host);
    SetQVServer(nullptr);
  }
  void TearDown() override {
    // Dialogs go (and join their threads) before the link.
    {
      CSurfHold render(runner.Scene()->GetRenderLock());
      runner.Root()->DeleteChildren();
    }
    runner.Scene()->EmptyGarbage();
    SetQVServer(nullptr);
    link.reset();
    SetLauncherHost(nullptr);
  }
  // Links a dialog (the command-line form by default) over 640 x 480.
  CConnectDlg* AddDialog(CConnectDlg* dlg = nullptr) {
    CSurfHold render(runner.Scene()->GetRenderLock());
    if (!dlg) dlg = new CConnectDlg(runner.Root());
    runner.Root()->AddChild(dlg);
    dlg->SetRect(0, CQVRect(0, 0, 640, 480), 0);
    dlg->SetRect(1, CQVRect(0, 0, 640, 480), 0);
    dlg->LayoutAll();
    return dlg;
  }
  // Unlinks and frees a dialog (which joins its thread).
  void FreeDialog(CConnectDlg* dlg) {
    {
      CSurfHold render(runner.Scene()->GetRenderLock());
      runner.Root()->RemoveChild(dlg);
    }
    delete dlg;
  }
  void DropLink() {
    SetQVServer(nullptr);
    link.reset();
    peer.reset();
  }
  // Runs the scene's passes until pred holds; false after 10 s.
  template <typename Pred>
  bool PassUntil(Pred pred) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!pred()) {
      if (Clock::now() > end) return false;
      runner.Advance(0);
      std::this_thread::yield();
    }
    return true;
  }
  bool Finished() { return host.sessions > 0 || !host.exits.empty(); }
  // A link to 127.0.0.1 at the scripted controller's port, in the
  // command-line context with this password.
  void MakeLink(const char* password) {
    link = std::make_unique<CQVServer>("");
    link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                            CQVString("6.1.0"));
    link->SetCommandLineLoginContext(11, CQVString("127.0.0.1"), CQVString(password),
                                     CQVString("bob"), CQVString("all"), 1);
    link->SetControllerPort(peer->Port());
    SetQVServer(link.get());
  }

  surftest::CSceneRunner runner;
  launchertest::CRecordingLauncherHost host;
  std::unique_ptr<CPeer> peer;
  std::unique_ptr<CQVServer> link;
};

std::string Text(CSurfText* line) {
  CQVString t = line->GetText();
  return std::string(static_cast<char*>(t));
}

// The status lines' texts, oldest first (text i went to line -i mod 32).
std::vector<std::string> Lines(CConnectDlg* dlg) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < 32; ++i) {
    const std::string text = Text(dlg->GetLine((32 - i) % 32));
    if (text.empty()) break;
    out.push_back(text);
  }
  return out;
}

}  // namespace

TEST_F(ConnectDialog, FortyTextsWrapTheRingAndTheOldestAreOverwritten) {
  CConnectDlg* dlg = AddDialog();
  // Without a link the command-line attempt fails at once.
  ASSERT_TRUE(PassUntil([&] { return Finished(); }));
  EXPECT_EQ(host.exits, std::vector<int>{1});
  EXPECT_EQ(host.sessions, 0);

  // The container: the body (frame less 2, less the 48-high title row and
  // 10 all round) less 8 + 8 at the bottom and the two 5-high separators.
  const CQVRect body(2 + 10, 2 + 48 + 10, 640 - 4 - 20, 480 - 4 - 48 - 20);
  const CQVRect container(body.x, body.y + 5, body.width, body.height - 16 - 10);
  EXPECT_EQ(dlg->GetContainer()->GetRect(0), container);
  EXPECT_EQ(dlg->GetSeparator(0)->GetRect(0), CQVRect(body.x, body.y, body.width, 5));
  EXPECT_EQ(dlg->GetSeparator(1)->GetRect(0),
            CQVRect(body.x, container.y + container.height, body.width, 5));
  EXPECT_EQ(dlg->GetCloseButton(), nullptr);
  auto slot = [&](int fromBottom) {  // a line's place, 0 = the lowest
    return CQVRect(8, container.height - 16 * (fromBottom + 1), container.width - 16, 16);
  };
  // The wait graphic: the title row's right square less 5 all round.
  const CQVRect title = dlg->GetTitle()->GetRect(0);
  EXPECT_EQ(dlg->GetWaitGraphic()->GetRect(0),
            CQVRect(title.x + title.width - 48 + 5, title.y + 5, 38, 38));
  EXPECT_TRUE(dlg->GetWaitGraphic()->IsRunning());

  // A replacement right away goes to line 1, still empty, and lays
  // nothing out again.
  const CQVRect line1Before = dlg->GetLine(1)->GetRect(0);
  std::thread([dlg] { dlg->OnStatus("replaced", 1); }).join();
  ASSERT_TRUE(PassUntil([&] { return Text(dlg->GetLine(1)) == "replaced"; }));
  EXPECT_EQ(dlg->GetNext(), 0u);
  EXPECT_EQ(dlg->GetLine(1)->GetRect(0), line1Before);

  // Forty new lines from the link's thread.
  std::thread([dlg] {
    for (int i = 0; i < 40; ++i) dlg->OnStatus(("t" + std::to_string(i)).c_str(), 0);
  }).join();
  ASSERT_TRUE(PassUntil([&] { return Text(dlg->GetLine(25)) == "t39"; }));
  // Text i went to line (0 - i) mod 32: the last 32 remain, t0..t7 are
  // overwritten by t32..t39.
  EXPECT_EQ(dlg->GetNext(), (uint32_t)((32 - 40 % 32) % 32));
  for (int i = 8; i < 40; ++i) {
    const uint32_t line = (uint32_t)((32 - i % 32) % 32);
    EXPECT_EQ(Text(dlg->GetLine(line)), "t" + std::to_string(i)) << i;
    // The line for the next text is the lowest (it still shows the oldest
    // text, t8), the newest right above it, older ones further up.
    EXPECT_EQ(dlg->GetLine(line)->GetRect(0), slot(i == 8 ? 0 : 40 - i)) << i;
  }
  // A replacement now changes the newest text.
  std::thread([dlg] { dlg->OnStatus("t39 done", 1); }).join();
  ASSERT_TRUE(PassUntil([&] { return Text(dlg->GetLine(25)) == "t39 done"; }));
  EXPECT_EQ(dlg->GetLine(dlg->GetNext())->GetRect(0), slot(0));
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> peerArgs;
  const char* password;
  bool leapingClock;
  int sessions;
  std::vector<int> exits;
  const char* login;  // the controller's verdict line, or none
  // The dialog's lines afterwards, oldest first: the login's steps, shown
  // for a dotted address as for a name.
  std::vector<std::string> lines;
};

TEST_F(ConnectDialog, CommandLineConnectStartsTheSessionOrEndsTheProgramWithStatusOne) {
  const CommandLineCase cases[] = {
      {"accepted",
       {"--password", "secret"},
       "secret",
       false,
       1,
       {},
       "LOGIN ok",
       {"Get Challenge", "Challenge OK", "Login OK"}},
      {"rejected",
       {"--password", "secret"},
       "wrong",
       false,
       0,
       {1},
       "LOGIN bad",
       {"Get Challenge", "Challenge OK", "Password Rejected"}},
      {"silent",
       {"--password", "secret", "--login", "silent"},
       "secret",
       true,
       0,
       {1},
       nullptr,
       {"Get Challenge", "No Response From Server"}},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    host = launchertest::CRecordingLauncherHost();
    peer = std::make_unique<CPeer>(c.peerArgs);
    MakeLink(c.password);
    if (c.leapingClock) link->SetClock(Leap);
    CConnectDlg* dlg = AddDialog();
    ASSERT_TRUE(PassUntil([&] { return Finished(); }));
    EXPECT_EQ(host.sessions, c.sessions);
    EXPECT_EQ(host.exits, c.exits);
    if (c.sessions) {
      ASSERT_EQ(host.titles.size(), 1u);
      EXPECT_EQ(host.titles[0].GetLength(), 0);  // no title on this path
    }
    if (c.login) EXPECT_NE(peer->Expect(c.login), "");
    EXPECT_EQ(link->IsConnected(), c.sessions);
    // The texts reach the lines before the result does.
    EXPECT_EQ(Lines(dlg), c.lines);
    // Nothing more comes: one result per attempt.
    runner.Advance(0);
    runner.Advance(0);
    EXPECT_EQ(host.sessions + (int)host.exits.size(), 1);
    FreeDialog(dlg);
    DropLink();
  }
}

// The second form: a named controller with a password, outside the
// command-line context. The link's texts fill the ring; a failure stops
// the spinner and enables Close, a success starts the session.
struct NamedCase {
  const char* name;
  const char* password;
  bool byAddress;
  int sessions;
  const char* lastText;  // the newest status line afterwards
  bool refused = false;  // the port takes no connections
};

TEST_F(ConnectDialog, NamedControllerConnectsOrEnablesClose) {
  const NamedCase cases[] = {
      {"accepted", "secret", true, 1, "Login OK"},
      {"rejected", "wrong", true, 0, "Password Rejected"},
      {"no relay server", "secret", false, 0, "No relay service configured"},
      {"connection refused", "secret", true, 0, "No Response From Server", true},
  };
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    host = launchertest::CRecordingLauncherHost();
    host.loginType = 11;
    peer = std::make_unique<CPeer>(std::vector<std::string>{"--password", "secret"});
    MakeLink("unused");
    link->SetCommandLineLoginContext(0, CQVString(""), CQVString(""), CQVString("bob"),
                                     CQVString("all"), 0);
    testref::ClosedPort closed;
    ASSERT_TRUE(closed.ok);
    const uint16_t port = c.refused ? closed.Port() : peer->Port();
    CConnectDlg* dlg =
        AddDialog(new CConnectDlg(runner.Root(), CQVString("Home"), CQVString(c.password),
                                  c.byAddress ? htonl(INADDR_LOOPBACK) : 0, port));
    ASSERT_NE(dlg->GetCloseButton(), nullptr);
    EXPECT_FALSE(dlg->GetCloseButton()->IsEnabled());
    // Close: the strip of 50 above the bottom margin, at most 200 wide,
    // centred; its press is answered and does nothing else.
    const CQVRect close = dlg->GetCloseButton()->GetRect(0);
    EXPECT_EQ(close, CQVRect(12 + (616 - 200) / 2, 60 + 408 - 8 - 50, 200, 50));
    EXPECT_EQ(dlg->OnChildCommand(dlg->GetCloseButton(), 0, 0), 1);

    ASSERT_TRUE(PassUntil([&] { return host.sessions > 0 || dlg->GetCloseButton()->IsEnabled(); }));
    EXPECT_EQ(host.sessions, c.sessions);
    EXPECT_TRUE(host.exits.empty());  // this form never ends the program
    if (c.byAddress && !c.refused)
      EXPECT_NE(peer->Expect(c.sessions ? "LOGIN ok" : "LOGIN bad"), "");
    // The texts arrived before the result, in the order the link sent them.
    EXPECT_EQ(Text(dlg->GetLine(dlg->GetNext() + 1)), c.lastText);
    if (!c.sessions) {
      runner.Advance(125);
      EXPECT_EQ(dlg->GetWaitGraphic()->GetAlpha(), launchertest::ReferenceFade(255, 0, 250, 125));
      runner.Advance(125);
      EXPECT_EQ(dlg->GetWaitGraphic()->GetAlpha(), 0u);
    }
    FreeDialog(dlg);
    DropLink();
  }
}

namespace {

// A UDP socket on loopback that never answers; it tells when something
// arrived.
class CSilentUdp {
 public:
  CSilentUdp() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (m_fd < 0 || bind(m_fd, (sockaddr*)&sa, len) != 0 ||
        getsockname(m_fd, (sockaddr*)&sa, &len) != 0)
      ADD_FAILURE() << "no UDP socket";
    m_port = ntohs(sa.sin_port);
  }
  ~CSilentUdp() {
    if (m_fd >= 0) close(m_fd);
  }
  uint16_t Port() const { return m_port; }
  // A datagram arrived within ms.
  bool Received(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

long MsSince(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

// The dialog goes while "CreateConnection" waits for a login answer or a
// relay server that never come: the link's attempt is aborted and the
// thread joined within a second; nothing is reported, and the link's abort
// flag is left clear for the next attempt.
TEST_F(ConnectDialog, TeardownWhileTheAttemptWaitsEndsWithinASecond) {
  const std::string serverList = CServerPool::CacheFilePath("servers.txt");
  for (const char* waitFor : {"silent controller", "silent relay"}) {
    SCOPED_TRACE(waitFor);
    const bool relay = std::string(waitFor) == "silent relay";
    host = launchertest::CRecordingLauncherHost();
    CSilentUdp silent;
    if (relay) {
      std::ofstream(serverList, std::ios::trunc) << "relay0,127.0.0.1," << silent.Port() << "\n";
      link = std::make_unique<CQVServer>("");
      link->SetCommandLineLoginContext(11, CQVString("Home"), CQVString("secret"), CQVString(""),
                                       CQVString(""), 1);
      link->SetDiscoveryTarget(inet_addr("127.255.255.255"), silent.Port());
      SetQVServer(link.get());
    } else {
      peer = std::make_unique<CPeer>(
          std::vector<std::string>{"--password", "secret", "--login", "silent"});
      MakeLink("secret");
    }
    CConnectDlg* dlg = AddDialog();
    // The attempt is under way: the controller has the first request, or
    // the relay server (or discovery) a datagram.
    if (relay)
      ASSERT_TRUE(silent.Received(10000));
    else
      ASSERT_NE(peer->Expect("RECV "), "");
    const Clock::time_point start = Clock::now();
    FreeDialog(dlg);
    EXPECT_LT(MsSince(start), 1000);
    runner.Advance(0);
    runner.Advance(0);
    EXPECT_EQ(host.sessions, 0);
    EXPECT_TRUE(host.exits.empty());
    EXPECT_EQ(link->IsConnectAborted(), 0);
    EXPECT_EQ(link->IsConnected(), 0);
    DropLink();
    unlink(serverList.c_str());
  }
}
