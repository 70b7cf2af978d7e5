// The main window's session over a real link to the scripted controller
// (tests/peers/controller.py): the session thread pumps the link and hands
// messages to the dispatcher, a lost link ends the session (the program
// exits in the command-line context, else the launch page returns), a new
// connection starts a new session, and stops that meet a session thread
// waiting for the main thread return at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "comm/connlistener.h"
#include "comm/qvserver.h"
#include "graphics/fontserver.h"
#include "launcher/launcherhost.h"
#include "peer.h"
#include "shell/launchpagefactory.h"
#include "shell/performonmain.h"
#include "shelltest.h"
#include "surf/surfscene.h"

namespace {

using shelltest::CHookClock;
using shelltest::CRecordingBridge;
using shelltest::CTestMainWnd;
using Clock = std::chrono::steady_clock;

using shelltest::CTestPageFactory;
using shelltest::kPageId;

long MsSince(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the dispatcher saw, with the thread it ran on.
struct Seen {
  uint16_t id;
  std::thread::id thread;
};

class MainWndSession : public ::testing::Test {
 protected:
  void SetUp() override {
    m_peer = std::make_unique<CPeer>(std::vector<std::string>{"--password", "secret"});
    m_link = std::make_unique<CQVServer>("");
    m_link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                              CQVString("6.1.0"));
    SetQVServer(m_link.get());
    SetLaunchPageFactory(&m_factory);
  }
  void TearDown() override {
    m_wnd.reset();
    SetLaunchPageFactory(nullptr);
    SetQVServer(nullptr);
    m_link.reset();
    m_peer.reset();
    EXPECT_EQ(m_factory.live.load(), 0);
  }

  void MakeWindow(CSurfClock* clock = nullptr) {
    m_wnd = std::make_unique<CTestMainWnd>(&m_bridge, 1, clock);
    m_wnd->onDispatch = [this](CQVMSG* msg) {
      {
        std::lock_guard<std::mutex> hold(m_seenLock);
        m_seen.push_back(Seen{msg->GetMsgId(), std::this_thread::get_id()});
      }
      m_dispatched.Signal();
    };
  }
  // Connects and logs in; commandLine 1 is the configurator's context.
  bool Connect(uint32_t commandLine) {
    m_link->SetCommandLineLoginContext(11, CQVString(""), CQVString("secret"), CQVString("bob"),
                                       CQVString("all"), commandLine);
    sockaddr_in sa = m_peer->Address();
    CQuietListener listener;
    if (!m_link->ConnectAddress(&sa, &listener, 3000)) return false;
    m_peer->Expect("LOGIN ok");
    return true;
  }
  // Waits for the dispatcher to see message id; its thread.
  std::thread::id WaitDispatched(uint16_t id) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(m_seenLock);
        for (const Seen& s : m_seen)
          if (s.id == id) return s.thread;
      }
      if (!m_dispatched.Wait(5000)) {
        ADD_FAILURE() << "message " << id << " not dispatched";
        return std::thread::id();
      }
    }
  }
  int CountChildren() {
    int n = 0;
    for (CSurf* c = m_wnd->GetFirstChild(); c; c = c->GetNext()) ++n;
    return n;
  }
  void AddControllerChild() {
    CSurfHold render(m_wnd->GetScene()->GetRenderLock());
    m_wnd->AddChild(new CSurfRect(m_wnd.get(), 5, CQVRect(0, 0, 10, 10), CQVRect(), 0, 1));
  }

  std::unique_ptr<CPeer> m_peer;
  std::unique_ptr<CQVServer> m_link;
  CTestPageFactory m_factory;
  CRecordingBridge m_bridge;
  std::unique_ptr<CTestMainWnd> m_wnd;
  std::mutex m_seenLock;
  std::vector<Seen> m_seen;
  CQVAutoSemaphore m_dispatched;
};

TEST_F(MainWndSession, LinkMessagesReachTheDispatcherOnTheSessionThreadOrQueued) {
  MakeWindow();
  ASSERT_TRUE(Connect(1));
  m_wnd->Open();
  EXPECT_TRUE(m_wnd->IsSessionThreadRunning());
  EXPECT_EQ(m_factory.made.load(), 0);
  m_peer->Command("send 0 20100 01000000");
  std::thread::id session = WaitDispatched(20100);
  EXPECT_NE(session, std::thread::id());
  EXPECT_NE(session, std::this_thread::get_id());
  // Queue mode 1: the mode message itself and what follows go through the
  // message thread.
  m_peer->Command("send 0 20151 01000000");
  m_peer->Command("send 0 20117 02000000");
  std::thread::id queued = WaitDispatched(20117);
  EXPECT_EQ(WaitDispatched(20151), queued);
  EXPECT_NE(queued, session);
  EXPECT_EQ(m_wnd->GetQueueMode(), 1u);
}

TEST_F(MainWndSession, LinkLossInTheCommandLineContextExitsWithZero) {
  MakeWindow();
  ASSERT_TRUE(Connect(1));
  m_wnd->Open();
  AddControllerChild();
  m_peer->Command("close");
  ASSERT_TRUE(m_bridge.exited.Wait(5000));
  EXPECT_EQ(m_bridge.exitStatus.load(), 0);
  m_wnd->StopSessionThread();
  EXPECT_FALSE(m_wnd->IsSessionThreadRunning());
  // The program ends: no launch page, the tree is left alone.
  EXPECT_EQ(m_factory.made.load(), 0);
  EXPECT_EQ(CountChildren(), 1);
}

TEST_F(MainWndSession, LinkLossElseBringsBackTheLaunchPageAndAReconnectRunsANewSession) {
  MakeWindow();
  ASSERT_TRUE(Connect(0));
  m_wnd->Open();
  AddControllerChild();
  {
    std::lock_guard<std::mutex> hold(m_bridge.lock);
    m_bridge.titles.clear();
  }
  m_peer->Command("close");
  ASSERT_TRUE(m_bridge.titled.Wait(5000));
  m_wnd->StopSessionThread();
  {
    std::lock_guard<std::mutex> hold(m_bridge.lock);
    EXPECT_EQ(m_bridge.titles, std::vector<std::string>{"OVRA Configurator"});
  }
  EXPECT_EQ(m_bridge.exitStatus.load(), -1);
  ASSERT_EQ(CountChildren(), 1);
  EXPECT_EQ(m_wnd->GetFirstChild()->GetId(), kPageId);
  EXPECT_EQ(m_wnd->GetLaunchPage(), m_wnd->GetFirstChild());
  EXPECT_EQ(m_factory.lastAutoConnect.load(), 0);

  // The launcher's connect path: a new link, then the session thread.
  ASSERT_TRUE(Connect(0));
  GetLauncherHost()->StartSessionThread(CQVString(""));
  EXPECT_TRUE(m_wnd->IsSessionThreadRunning());
  m_peer->Command("send 0 20100 07000000");
  WaitDispatched(20100);
}

TEST_F(MainWndSession, TheControllersEndStopsTheLoop) {
  MakeWindow();
  ASSERT_TRUE(Connect(1));
  m_wnd->Open();
  m_wnd->EndSessionByController();
  ASSERT_TRUE(m_bridge.exited.Wait(5000));
  EXPECT_EQ(m_bridge.exitStatus.load(), 0);
  EXPECT_TRUE(m_wnd->GetRunFlags() & CMainWnd::RUN_ENDED_BY_CONTROLLER);
  EXPECT_FALSE(m_wnd->GetRunFlags() & CMainWnd::RUN_SESSION);
}

TEST_F(MainWndSession, PauseTimeOutClosesTheLink) {
  CHookClock clock;
  MakeWindow(&clock);
  ASSERT_TRUE(Connect(1));
  m_wnd->Open();
  m_wnd->Pause(2);
  m_wnd->Pause(2);
  EXPECT_EQ(m_wnd->Sent(20205).size(), 1u);
  clock.Advance(2000);
  // Not yet: the time-out must be exceeded.
  m_peer->Command("send 0 20100 01000000");
  WaitDispatched(20100);
  EXPECT_TRUE(m_wnd->IsSessionThreadRunning());
  clock.Advance(1);
  m_peer->Expect("EOF");
  ASSERT_TRUE(m_bridge.exited.Wait(5000));
  m_wnd->StopSessionThread();
  EXPECT_FALSE(m_wnd->GetRunFlags() & CMainWnd::RUN_PAUSED);
  EXPECT_EQ(m_wnd->Sent(20206).size(), 0u);
}

// The session's end waits for the main thread (the title) while the main
// thread stops the session.
TEST_F(MainWndSession, StoppingASessionThreadBlockedOnTheMainThreadReturnsPromptly) {
  MakeWindow();
  CPerformOnMain perform(nullptr);
  m_wnd->SetMainWait([&](const std::function<bool()>& done) { perform.RunUntil(done, 50); });
  CQVAutoSemaphore blocked;
  m_bridge.onTitle = [&](const std::string&) {
    blocked.Signal();
    perform.Perform([] {});
  };
  ASSERT_TRUE(Connect(0));
  m_wnd->Open();
  m_peer->Command("close");
  ASSERT_TRUE(blocked.Wait(5000));
  auto t = Clock::now();
  m_wnd->StopSessionThread();
  EXPECT_LT(MsSince(t), 200);
  EXPECT_FALSE(m_wnd->IsSessionThreadRunning());
  // The window's stops wait through this test's main-thread queue.
  m_wnd.reset();
  m_bridge.onTitle = nullptr;
}

TEST_F(MainWndSession, ConstructionInstallsTheWindowAndOpensTheLaunchPageWithoutALink) {
  MakeWindow();
  CMainWnd* wnd = m_wnd.get();
  EXPECT_EQ(GetMainWndHook(), static_cast<CMainWndHook*>(wnd));
  EXPECT_EQ(GetMainWndHook()->GetSink(), static_cast<CSocketSink*>(wnd));
  EXPECT_EQ(GetGraphicsHost(), static_cast<CGraphicsHost*>(wnd));
  EXPECT_EQ(GetLauncherHost(), static_cast<CLauncherHost*>(wnd));
  EXPECT_NE(wnd->GetSinkID(), 0);
  EXPECT_NE(GetFontServer(), nullptr);
  {
    std::lock_guard<std::mutex> hold(m_bridge.lock);
    EXPECT_EQ(m_bridge.icons,
              (std::vector<std::string>{"ovra.png:4", "check.png:5", "butterfly_landscape.png:9",
                                        "settings.png:10", "plus.png:11", "lock.png:12",
                                        "chev_left.png:13", "chev_right.png:14", "edit.png:15",
                                        "wifi.png:16", "trash.png:17", "wrench.png:18"}));
    EXPECT_EQ(m_bridge.titles, std::vector<std::string>{"OVRA Configurator"});
  }
  wnd->OnOrientationChange(0, 300, 200);
  m_wnd->Open();
  EXPECT_FALSE(m_wnd->IsSessionThreadRunning());
  ASSERT_EQ(CountChildren(), 1);
  EXPECT_EQ(m_factory.lastAutoConnect.load(), 1);
  // A size change lays the page out over the whole window.
  wnd->OnOrientationChange(0, 320, 240);
  EXPECT_EQ(wnd->GetLaunchPage()->GetRect(0), CQVRect(0, 0, 320, 240));
  m_wnd.reset();
  EXPECT_EQ(GetMainWndHook(), nullptr);
  EXPECT_EQ(GetGraphicsHost(), nullptr);
  EXPECT_EQ(GetLauncherHost(), nullptr);
  EXPECT_EQ(GetFontServer(), nullptr);
}

}  // namespace
