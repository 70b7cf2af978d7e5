// The viewer with a controller that stops reading (controller.py's
// "pause"): a paste and keys into a long field of the controller's wait in
// the link's queue, the window goes on answering, and SIGTERM ends the
// program within 3 s all the same.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/common/pausedcontroller.h"
#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;

class ViewerLinkPause : public e2e::CProgramTest {
 protected:
  void SetUp() override {
    // controller.py reads the viewer's session starts.
    m_ctlArgs = {"--viewer"};
    e2e::CProgramTest::SetUp();
  }
  bool Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=640x400");
    argv.push_back(OVRA_VIEWER);
    argv.insert(argv.end(), args.begin(), args.end());
    return m_app.Start(argv);
  }
};

TEST_F(ViewerLinkPause, SIGTERMWhileTheControllerDoesNotReadEndsTheViewer) {
  ASSERT_NO_FATAL_FAILURE(SetClipboard(e2e::PauseClipboard()));
  ASSERT_NO_FATAL_FAILURE(StartController("pw", {"--session-id", "7"}));
  // The link closes itself after seconds without traffic.
  ASSERT_TRUE(m_ctl.WriteLine("keepalive 2"));
  ASSERT_TRUE(m_ctl.WriteLine("recvhex 64"));
  ASSERT_TRUE(Launch({"-systemid=127.0.0.1", "-password=pw"}));
  ASSERT_NE(Expect("VSESSION "), "");
  m_window = m_x.WaitWindow("Vesk/OVRA", kWaitMs);
  ASSERT_NE(m_window, "");
  // The launch page goes; the controller's edit text comes, focused.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20116, u32(0))"));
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

}  // namespace
