// The launcher's launch page on the main window, as the configurator runs
// it: started with a login context on its command line and no link yet,
// the window shows the launcher's page, whose connect dialog logs in to the
// scripted controller (tests/peers/controller.py) from its own thread; the
// result comes back through the dialog's mailbox on the animation thread,
// which starts the session, or ends the program with status 1.
#include <gtest/gtest.h>

#include <memory>

#include "comm/qvserver.h"
#include "launcher/userlaunchpage.h"
#include "peer.h"
#include "shell/launchpagefactory.h"
#include "shelltest.h"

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
  void Start(const char* password) {
    m_peer = std::make_unique<CPeer>(std::vector<std::string>{"--password", "secret"});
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
