// The launcher's launch page on the main window, as the configurator runs
// it: started with a login context on its command line and no link yet,
// the window shows the launcher's page, whose connect dialog logs in to the
// scripted controller (tests/peers/controller.py) from its own thread; the
// result comes back through the dialog's mailbox on the animation thread,
// which ends the program with status 1 on a failure; a success starts the
// session from the dialog's own thread, without waiting for a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "comm/qvserver.h"
#include "launcher/userlaunchpage.h"
#include "peer.h"
#include "shell/launchpagefactory.h"
#include "shelltest.h"
#include "util/qvsemaphore.h"

namespace {

using shelltest::CRecordingBridge;
using shelltest::CTestMainWnd;

class MainWndLaunchPage : public ::testing::Test {
 protected:
  void SetUp() override { InstallUserLaunchPage(); }
  void TearDown() override {
    m_wnd.reset();
    SetLaunchPageFactory(nullptr);
    SetQVServer(nullptr);
    m_link.reset();
    m_peer.reset();
  }
  // The configurator's start: the command-line context, a window, Open.
  void Start(const char* password, const std::vector<std::string>& peerArgs = {}) {
    std::vector<std::string> args = {"--password", "secret"};
    args.insert(args.end(), peerArgs.begin(), peerArgs.end());
    m_peer = std::make_unique<CPeer>(args);
    m_link = std::make_unique<CQVServer>("");
    m_link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                              CQVString("6.1.0"));
    m_link->SetCommandLineLoginContext(11, CQVString("127.0.0.1"), CQVString(password),
                                       CQVString("bob"), CQVString("all"), 1);
    m_link->SetControllerPort(m_peer->Port());
    SetQVServer(m_link.get());
    m_wnd = std::make_unique<CTestMainWnd>(&m_bridge, 1, nullptr);
    m_wnd->Open();
    ASSERT_NE(dynamic_cast<CUserLaunchPage*>(m_wnd->GetLaunchPage()), nullptr);
    m_wnd->StartAnimationThread();
  }

  std::unique_ptr<CPeer> m_peer;
  std::unique_ptr<CQVServer> m_link;
  CRecordingBridge m_bridge;
  std::unique_ptr<CTestMainWnd> m_wnd;
};

}  // namespace

TEST_F(MainWndLaunchPage, CommandLineLoginStartsTheSession) {
  Start("secret");
  EXPECT_NE(m_peer->Expect("LOGIN ok"), "");
  // The session thread's first message to the controller.
  EXPECT_NE(m_peer->Expect("SESSION "), "");
  EXPECT_TRUE(m_wnd->IsSessionThreadRunning());
  EXPECT_EQ(m_bridge.exitStatus.load(), -1);
}

TEST_F(MainWndLaunchPage, RejectedCommandLineLoginEndsTheProgramWithStatusOne) {
  Start("wrong");
  EXPECT_NE(m_peer->Expect("LOGIN bad"), "");
  ASSERT_TRUE(m_bridge.exited.Wait(10000));
  EXPECT_EQ(m_bridge.exitStatus.load(), 1);
  EXPECT_FALSE(m_wnd->IsSessionThreadRunning());
}

// The login's success starts the session at once, not at the frame
// thread's next pass: the controller holds its challenge answer until the
// frame thread is inside a launcher frame, which is then held in its draw
// until the controller has seen the session start (or 30 s have passed).
// A result that waited for the frame thread would reach the controller
// only after the hold.
TEST_F(MainWndLaunchPage, TheSessionStartsWhileALauncherFrameIsStillBeingDrawn) {
  CQVManualSemaphore released;
  CQVAutoSemaphore drawing;
  std::atomic<bool> hold{false};
  std::atomic<int> held{0};
  m_bridge.onRedraw = [&] {
    if (!hold.load()) return;
    ++held;
    drawing.Signal();
    released.Wait(30000);
  };
  // However the test ends, the frame is let go and the window (whose
  // frames call the hook) ends before what the hook uses.
  struct Release {
    CQVManualSemaphore* s;
    std::unique_ptr<CTestMainWnd>* wnd;
    ~Release() {
      s->Signal();
      wnd->reset();
    }
  } release{&released, &m_wnd};
  Start("secret", {"--login", "silent"});
  // The challenge request (message 14, under its query's handle): the
  // dialog's thread is connecting.
  bool challenged = false;
  for (std::string line; !challenged && !(line = m_peer->Next()).empty();) {
    std::istringstream words(line);
    std::string event, handle, id;
    words >> event >> handle >> id;
    challenged = event == "RECV" && id == "14";
  }
  ASSERT_TRUE(challenged);
  hold = true;
  // The connect dialog fades in: frames follow each other.
  ASSERT_TRUE(drawing.Wait(10000));
  m_peer->Command("login accept");
  EXPECT_NE(m_peer->Expect("LOGIN ok"), "");
  EXPECT_NE(m_peer->Expect("SESSION ", 5000), "");
  // The frame thread is still inside the frame it began before the
  // challenge was answered.
  EXPECT_EQ(held.load(), 1);
  EXPECT_TRUE(m_wnd->IsSessionThreadRunning());
  // Once the frame ends the dialog's record runs and starts nothing more.
  hold = false;
  released.Signal();
  for (const std::string& line : m_peer->Sync()) EXPECT_NE(line.rfind("SESSION ", 0), 0u) << line;
}

// Once the window shuts down no thread starts: a connect step that
// succeeds meanwhile gets no session on a window that is going.
TEST_F(MainWndLaunchPage, NoSessionStartsOnceTheWindowShutsDown) {
  SetQVServer(nullptr);
  m_wnd = std::make_unique<CTestMainWnd>(&m_bridge, 1, nullptr);
  m_wnd->Shutdown();
  EXPECT_TRUE(m_wnd->StartSessionThreadNow());
  m_wnd->StartSessionThread(CQVString(""));
  m_wnd->StartAnimationThread();
  EXPECT_FALSE(m_wnd->IsSessionThreadRunning());
  EXPECT_EQ(m_wnd->GetRunFlags() & (CMainWnd::RUN_SESSION | CMainWnd::RUN_ANIMATION), 0u);
}

// A page that goes makes the window forget only itself: a page freed from
// the garbage after another took its place (the viewer's connecting page)
// leaves the newer one shown.
TEST_F(MainWndLaunchPage, AGoingPageIsForgottenOnlyWhileItIsTheWindowsPage) {
  SetQVServer(nullptr);
  m_wnd = std::make_unique<CTestMainWnd>(&m_bridge, 1, nullptr);
  m_wnd->Open();
  CSurf* page = m_wnd->GetLaunchPage();
  ASSERT_NE(page, nullptr);
  int other = 0;
  m_wnd->ForgetLaunchPage(&other);
  EXPECT_EQ(m_wnd->GetLaunchPage(), page);
  m_wnd->ForgetLaunchPage(page);
  EXPECT_EQ(m_wnd->GetLaunchPage(), nullptr);
}
