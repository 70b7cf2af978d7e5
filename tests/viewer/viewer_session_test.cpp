// The viewer's session against the scripted controller
// (tests/peers/controller.py, --viewer: it decodes the viewer's session
// start): the login without message 11, the session start in its three
// forms, the session texts, pause and its time-out, the controller's end,
// the link's loss, the header bar's press, the screen-size reports during a
// session, and deleting the window while its loops run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/connlistener.h"
#include "comm/qvserver.h"
#include "graphics/fontserver.h"
#include "launcher/connectingpage.h"
#include "launcher/launcherbutton.h"
#include "launcher/launcherhost.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchpage.h"
#include "peer.h"
#include "platform/programkind.h"
#include "shell/launchpagefactory.h"
#include "shell/performonmain.h"
#include "shell/sdl/sdlapp.h"
#include "shell/sdl/viewershell.h"
#include "surf/surf_text.h"
#include "surf/surfscene.h"
#include "viewer/headerbar.h"
#include "viewertest.h"

namespace {

using shelltest::CRecordingBridge;
using shelltest::CTestPageFactory;
using viewertest::CTestViewerWnd;

// The test pages, with the launcher's own connecting page.
class CConnectingPageFactory : public CTestPageFactory {
 public:
  CSurf* CreateConnectingPage(CSurf* parent, const CQVRect& r0, const CQVRect& r1,
                              const CQVString& name) override {
    return UserLaunchPageFactory()->CreateConnectingPage(parent, r0, r1, name);
  }
};

uint32_t FontFileSize() {
  std::string path = CFontServer::Path8(CFontServer::GetFontFilePath());
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return (uint32_t)st.st_size;
}

// The viewer's program life over a shell that only counts its exit
// requests: what the window's close box does with the link as it stands.
class CExitCountingShell : public CViewerShell {
 public:
  void SignalExitApp(int status) override {
    if (status == 0) ++exits;
  }
  int exits = 0;
};
class CCloseBoxApp : public CSdlApp {
 public:
  explicit CCloseBoxApp(CExitCountingShell* shell)
      : CSdlApp(std::unique_ptr<CSdlShell>(shell), CommandLineLogin()) {}
  void OnAbout() override {}
};

class ViewerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    m_peer = std::make_unique<CPeer>(
        std::vector<std::string>{"--password", "secret", "--viewer", "--session-id", "7"});
    m_link = std::make_unique<CQVServer>("");
    m_link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                              CQVString("6.1.0"));
    SetQVServer(m_link.get());
    SetLaunchPageFactory(&m_factory);
    m_wnd = std::make_unique<CTestViewerWnd>(&m_bridge, 2);
    m_wnd->SetNetworkInterface("lo");
  }
  void TearDown() override {
    m_wnd.reset();
    SetLaunchPageFactory(nullptr);
    SetQVServer(nullptr);
    m_link.reset();
    m_peer.reset();
    EXPECT_EQ(m_factory.live.load(), 0);
  }
  bool Connect(uint32_t commandLine) {
    m_link->SetCommandLineLoginContext(0, CQVString(""), CQVString("secret"), CQVString("bob"),
                                       CQVString("all"), commandLine);
    sockaddr_in sa = m_peer->Address();
    CQuietListener listener;
    if (!m_link->ConnectAddress(&sa, &listener, 3000)) return false;
    m_peer->Expect("LOGIN ok");
    return true;
  }
  void AddControllerChild() {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    m_wnd->AddChild(new CSurfRect(m_wnd.get(), 5, CQVRect(0, 0, 10, 10), CQVRect(), 0, 1));
  }
  bool WaitSessionEnd() {
    for (int i = 0; i < 500; ++i) {
      if (!(m_wnd->GetRunFlags() & CViewerWnd::RUN_LOOP_ACTIVE) && !m_wnd->IsSessionThreadRunning())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitLoopActive() {
    for (int i = 0; i < 500; ++i) {
      if (m_wnd->GetRunFlags() & CViewerWnd::RUN_LOOP_ACTIVE) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  CProgramKindScope m_kind{PROGRAM_VIEWER};
  std::unique_ptr<CPeer> m_peer;
  std::unique_ptr<CQVServer> m_link;
  CConnectingPageFactory m_factory;
  CRecordingBridge m_bridge;
  std::unique_ptr<CTestViewerWnd> m_wnd;
};

TEST_F(ViewerSession, LoginSendsNoMessage11) {
  ASSERT_TRUE(Connect(0));
  for (const std::string& line : m_peer->Sync())
    EXPECT_EQ(line.rfind("USER", 0), std::string::npos);
}

TEST_F(ViewerSession, SessionStartTable) {
  ASSERT_TRUE(Connect(0));
  m_wnd->SetSize(640, 480);
  m_wnd->OnSizeSettled(640, 480);
  const uint32_t insets[4] = {1, 2, 3, 4};
  struct Row {
    uint32_t mode;
    const uint32_t* insets;
    uint32_t header;  // bar mode
    const char* id;
  } rows[] = {{0, insets, 0, "20000"}, {1, nullptr, 0, "20002"}, {2, insets, 1, "20011"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    m_wnd->GetHeaderBar()->SetMode(r.header);
    const uint32_t bar = r.header ? m_wnd->GetHeaderBar()->GetBarHeight() : 0;
    EXPECT_EQ(m_wnd->InitSession(0, 640, 480, 600, 400, 2, r.mode, r.insets, CQVString("hi"), 1.0f),
              7u);
    std::vector<std::string> w = SplitWords(m_peer->Expect("VSESSION "));
    ASSERT_GE(w.size(), 20u);
    EXPECT_EQ(w[1], r.id);
    EXPECT_EQ(w[2], "0");
    EXPECT_EQ(w[3], "bf7feeff");
    // Display 0 never shows the bar; display 1 loses its height.
    EXPECT_EQ(w[4], "640");
    EXPECT_EQ(w[5], "480");
    EXPECT_EQ(w[6], "600");
    EXPECT_EQ(w[7], std::to_string(400 - bar));
    EXPECT_EQ(w[8], "0");
    EXPECT_EQ(w[9], std::to_string(FontFileSize()));
    EXPECT_EQ(w[10], "300");
    EXPECT_EQ(w[11], "300");
    EXPECT_EQ(w[12], "0");
    EXPECT_EQ(w[13], "0");
    EXPECT_EQ(w[14], "172915708");
    EXPECT_EQ(w[17], "127.0.0.1");
    EXPECT_EQ(w[18], "255.0.0.0");
    EXPECT_EQ(w[19], r.insets ? "2670078" : "2668030");
    size_t next = 20;
    if (r.mode == 2) EXPECT_EQ(w[next++], HexOf("hi"));
    if (r.insets) {
      ASSERT_EQ(w.size(), next + 4);
      EXPECT_EQ(w[next], "1");
      EXPECT_EQ(w[next + 1], "2");
      EXPECT_EQ(w[next + 2], "3");  // index 0: no header on top
      EXPECT_EQ(w[next + 3], "4");
    } else {
      EXPECT_EQ(w.size(), next);
    }
  }
}

TEST_F(ViewerSession, RestartSendsTheStoredSessionAndKeepsTheAnswer) {
  ASSERT_TRUE(Connect(0));
  EXPECT_TRUE(m_wnd->RestartViewerSession());
  std::vector<std::string> w = SplitWords(m_peer->Expect("VSESSION "));
  ASSERT_GE(w.size(), 20u);
  EXPECT_EQ(w[1], "20000");
  EXPECT_EQ(w[19], "2670078");
  EXPECT_EQ(m_wnd->GetSessionId(), 7u);
}

TEST_F(ViewerSession, QuietEndKeepsTheLinkAndShowsNoPage) {
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  m_wnd->EndSessionQuietly();
  ASSERT_TRUE(WaitSessionEnd());
  EXPECT_TRUE(m_link->IsConnected());
  EXPECT_EQ(m_factory.made.load(), 0);
}

TEST_F(ViewerSession, SessionTextsAreSentOnlyWhenSet) {
  ASSERT_TRUE(Connect(0));
  m_wnd->SetSessionText1("first");
  m_wnd->StartSessionThread(CQVString("Home"));
  std::vector<std::string> w = SplitWords(m_peer->Expect("VSESSION "));
  // The session thread always passes the margins.
  ASSERT_GE(w.size(), 20u);
  EXPECT_EQ(w[19], "2670078");
  ASSERT_TRUE(WaitLoopActive());
  auto text1 = m_wnd->SentOf(20222);
  ASSERT_EQ(text1.size(), 1u);
  EXPECT_EQ(text1[0].Word(0), 1u);
  EXPECT_TRUE(m_wnd->SentOf(20254).empty());
  m_wnd->StopSessionThread();
}

TEST_F(ViewerSession, PauseTimeOutClosesTheLinkAndBringsALaunchPageThatConnects) {
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  AddControllerChild();
  m_wnd->Pause(0);
  auto pauses = m_wnd->SentOf(20205);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].Word(0), 0u);
  ASSERT_TRUE(WaitSessionEnd());
  EXPECT_EQ(m_factory.made.load(), 1);
  EXPECT_EQ(m_factory.lastAutoConnect.load(), 1);
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_EQ(m_wnd->GetFirstChild(), m_wnd->GetLaunchPage());
}

TEST_F(ViewerSession, ControllerEndReplacesAnExistingLaunchPage) {
  m_wnd->Open();
  ASSERT_EQ(m_factory.made.load(), 1);
  CSurf* before = m_wnd->GetLaunchPage();
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  m_peer->Command("send 0 20169");
  ASSERT_TRUE(WaitSessionEnd());
  EXPECT_TRUE(m_wnd->GetRunFlags() & CMainWnd::RUN_ENDED_BY_CONTROLLER);
  EXPECT_EQ(m_factory.made.load(), 2);
  EXPECT_EQ(m_factory.lastAutoConnect.load(), 0);
  CSurf* after = m_wnd->GetLaunchPage();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(m_wnd->GetFirstChild(), after);
  EXPECT_EQ(after->GetNext(), nullptr);
  std::lock_guard<std::mutex> hold(m_bridge.lock);
  EXPECT_EQ(m_bridge.titles.back(), "Vesk/OVRA");
}

TEST_F(ViewerSession, LinkLossInTheCommandLineContextAsksTheShellToExit) {
  ASSERT_TRUE(Connect(1));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  m_peer->Command("close");
  ASSERT_TRUE(m_bridge.exited.Wait(5000));
  EXPECT_EQ(m_bridge.exitStatus.load(), 0);
  ASSERT_TRUE(WaitSessionEnd());
  EXPECT_EQ(m_factory.made.load(), 0);
}

// The close box of a launcher-started session closes the link and the
// launcher comes back; once the controller itself has ended the session,
// however it did, the close box on the launcher ends the program.
TEST_F(ViewerSession, CloseBoxEndsTheProgramOnceTheControllerEndedTheSession) {
  auto* shell = new CExitCountingShell;
  CCloseBoxApp app(shell);
  const char* ends[] = {"send 0 20169", "shutdown", "close"};
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    shell->exits = 0;
    ASSERT_TRUE(Connect(0));
    m_wnd->StartSessionThread(CQVString());
    m_peer->Expect("VSESSION ");
    ASSERT_TRUE(WaitLoopActive());
    m_peer->Command(end);
    ASSERT_TRUE(WaitSessionEnd());
    ASSERT_NE(m_wnd->GetLaunchPage(), nullptr);
    app.OnCloseWindow();
    EXPECT_EQ(shell->exits, 1);
    m_peer->Sync();
  }

  // Pressed during the session, it ends only the session.
  shell->exits = 0;
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  app.OnCloseWindow();
  EXPECT_NE(m_peer->Expect("EOF"), "");
  ASSERT_TRUE(WaitSessionEnd());
  EXPECT_EQ(shell->exits, 0);
  EXPECT_NE(m_wnd->GetLaunchPage(), nullptr);
  app.OnCloseWindow();
  EXPECT_EQ(shell->exits, 1);
}

TEST_F(ViewerSession, HeaderPressEndsTheSession) {
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    CHeaderBar* bar = m_wnd->GetHeaderBar();
    EXPECT_EQ(bar->OnChildCommand(bar->GetPressArea(), 0, 0), 1);
  }
  ASSERT_TRUE(WaitSessionEnd());
  EXPECT_EQ(m_factory.made.load(), 1);
}

TEST_F(ViewerSession, SizeChangeDuringASessionSendsTheShortThenTheLongReport) {
  CTestViewerWnd* wnd = m_wnd.get();
  m_bridge.onRedraw = [wnd] { wnd->RenderScreen(); };
  m_wnd->StartAnimationThread();
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  m_wnd->ClearSent();
  m_wnd->SetViewportSize(300, 200);
  std::vector<viewertest::Sent> sent;
  for (int i = 0; i < 500 && sent.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sent = m_wnd->SentOf(20200);
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload.size(), 12u);
  EXPECT_EQ(sent[1].payload.size(), 20u);
  EXPECT_EQ(sent[1].Word(1), 600u);
  EXPECT_EQ(sent[1].Word(2), 400u);
  m_wnd->StopSessionThread();
  m_wnd->StopAnimationThread();
}

TEST_F(ViewerSession, DeletingTheWindowWhileTheLoopPumpsAndARenderIsAwaited) {
  // The test thread is the main thread: redraws wait for it.
  CPerformOnMain perform(nullptr);
  perform.BindMainThread();
  // The window's own pointer: reset() clears m_wnd before it deletes.
  CTestViewerWnd* wnd = m_wnd.get();
  m_bridge.onRedraw = [wnd, &perform] { perform.Perform([wnd] { wnd->RenderScreen(); }); };
  m_wnd->SetMainWait([&perform](const std::function<bool()>& done) { perform.RunUntil(done, 20); });
  m_wnd->StartAnimationThread();
  ASSERT_TRUE(Connect(0));
  m_wnd->StartSessionThread(CQVString());
  m_peer->Expect("VSESSION ");
  ASSERT_TRUE(WaitLoopActive());
  // Keep the frame loop asking for renders.
  for (int i = 0; i < 5; ++i) {
    {
      CSurfHold render(m_wnd->GetScene()->GetRenderLock());
      m_wnd->SetFlags(m_wnd->GetFlags() | SURF_FLAG_REDRAW);
    }
    perform.RunPending();
  }
  m_wnd.reset();
  perform.Close();
  SUCCEED();
}

TEST_F(ViewerSession, EnterRacingAnOverlayOnASurface) {
  {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    m_wnd->AddChild(
        new CSurfText(m_wnd.get(), 60, CQVRect(10, 10, 200, 30), CQVRect(10, 10, 200, 30), 6));
  }
  constexpr int kRounds = 200;
  std::thread dispatcher([this] {
    for (int i = 0; i < kRounds; ++i) {
      CQVMSG msg(0, 21203, 0, 0);
      msg.WriteInt(60);
      for (int k = 0; k < 9; ++k) msg.WriteInt(0);
      msg.WriteString(CQVString("L"));
      msg.Rewind();
      m_wnd->DispatchMessage(&msg);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    m_wnd->OnChar('x');
    m_wnd->OnChar(13);
  }
  dispatcher.join();
  // Each overlay reported at most once: never more results than overlays.
  auto results = m_wnd->SentOf(20208);
  EXPECT_LE(results.size(), (size_t)kRounds);
  for (const auto& r : results) {
    EXPECT_EQ(r.Word(0), 60u);
    EXPECT_EQ(r.Word(1), 1u);
  }
  m_wnd->OnChar(13);
  EXPECT_EQ(m_wnd->GetTextEntry(), nullptr);
}

}  // namespace

// A pending login: the launcher's connecting page replaces the launch page
// while the controller holds the login; an accepted login starts the session
// in the pending mode (with its text in mode 2), a refused one takes the
// connecting page away and brings a launch page back, with no session start.
TEST_F(ViewerSession, PendingLoginShowsTheConnectingPageUntilTheLoginIsAnswered) {
  struct Row {
    const char* answer;
    uint32_t mode;
    const char* text;
    const char* id;  // the session start; none after a refusal
  } rows[] = {
      {"accept", 1, "", "20002"}, {"accept", 2, "hi", "20011"}, {"reject", 2, "hi", nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.answer) + " mode " + std::to_string(r.mode));
    m_wnd.reset();
    m_peer = std::make_unique<CPeer>(std::vector<std::string>{
        "--password", "secret", "--viewer", "--session-id", "7", "--login", "silent"});
    m_link->SetControllerPort(m_peer->Port());
    m_wnd = std::make_unique<CTestViewerWnd>(&m_bridge, 2);
    m_wnd->SetNetworkInterface("lo");
    m_wnd->Open();
    const int pagesBefore = m_factory.made.load();
    CSurf* launchPage = m_wnd->GetLaunchPage();
    ASSERT_NE(launchPage, nullptr);
    m_wnd->SetPendingLogin(r.mode, CQVString("127.0.0.1"), CQVString("secret"), CQVString(r.text));
    // The login's first step (message 14) is held.
    std::vector<std::string> first = SplitWords(m_peer->Expect("RECV "));
    ASSERT_EQ(first.size() > 2 ? first[2] : "", "14");
    {
      CSurfHold render(m_wnd->GetScene()->GetRenderLock());
      auto* connecting = dynamic_cast<CConnectingPage*>(m_wnd->GetLaunchPage());
      ASSERT_NE(connecting, nullptr);
      EXPECT_EQ(m_wnd->GetFirstChild(), connecting);
      EXPECT_EQ(connecting->GetNext(), nullptr);
      CQVString shown = connecting->GetText()->GetText();
      shown.ConvertTowchar_t();
      EXPECT_EQ(std::wstring(static_cast<wchar_t*>(shown)), L"Connecting: 127.0.0.1");
    }
    m_peer->Command(std::string("login ") + r.answer);
    if (r.id) {
      EXPECT_EQ(m_peer->Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
      std::vector<std::string> w = SplitWords(m_peer->Expect("VSESSION "));
      ASSERT_GE(w.size(), 21u);
      EXPECT_EQ(w[1], r.id);
      if (r.mode == 2) EXPECT_EQ(w[20], HexOf(r.text));
      ASSERT_TRUE(WaitLoopActive());
      // The connecting page stays until the controller's tree replaces it.
      EXPECT_NE(dynamic_cast<CConnectingPage*>(m_wnd->GetLaunchPage()), nullptr);
      EXPECT_EQ(m_factory.made.load(), pagesBefore);
      m_wnd->StopSessionThread();
      m_link->CloseConnection();
    } else {
      ASSERT_TRUE(WaitSessionEnd());
      EXPECT_EQ(m_factory.made.load(), pagesBefore + 1);
      EXPECT_EQ(m_factory.lastAutoConnect.load(), 0);
      CSurf* page = m_wnd->GetLaunchPage();
      EXPECT_NE(page, nullptr);
      EXPECT_EQ(dynamic_cast<CConnectingPage*>(page), nullptr);
      for (const std::string& line : m_peer->Sync())
        EXPECT_EQ(line.rfind("VSESSION", 0), std::string::npos) << line;
    }
  }
}
