// The close box the end-to-end tests press (tests/peers/wm_close.py): its
// message must reach the window however late the X server gets to run. A
// proxy (x_starve_proxy.py) stops the server the moment the tool's event
// request passes and lets it go on only when the tool asks for more or has
// hung up; a plain window (x_window.py) reports what it receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/desktop.h"
#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::SourceDir;

TEST(CloseBoxTool, ReachesTheWindowWhenTheServerRunsOnlyAfterTheToolsLastWrite) {
  desktop::CXvfb x;
  if (!x.Start()) OVRA_E2E_UNAVAILABLE("no Xvfb server");
  CChildProcess window;
  ASSERT_TRUE(window.StartPeer("x_window.py", {}, {"/usr/bin/env", x.Env()}));
  std::vector<std::string> made = SplitWords(window.WaitFor("WINDOW ", kWaitMs));
  ASSERT_EQ(made.size(), 2u);

  CChildProcess proxy;
  ASSERT_TRUE(proxy.StartPeer("x_starve_proxy.py",
                              {x.Display().substr(1), std::to_string(x.Pid())}));
  std::vector<std::string> listen = SplitWords(proxy.WaitFor("LISTEN ", kWaitMs));
  ASSERT_EQ(listen.size(), 2u);

  std::vector<std::string> sent = desktop::RunTool(
      {"/usr/bin/env", "DISPLAY=127.0.0.1:" + listen[1], "/usr/bin/python3",
       SourceDir() + "/tests/peers/wm_close.py", made[1]},
      kWaitMs);
  ASSERT_EQ(sent, std::vector<std::string>{"SENT"});
  ASSERT_NE(proxy.WaitFor("DONE", kWaitMs), "");
  EXPECT_EQ(proxy.Stop(kWaitMs), 0);

  // A round trip of the window's own: whatever the server carried out for
  // the tool is delivered before its answer.
  std::vector<std::string> seen;
  ASSERT_TRUE(window.Sync(&seen, kWaitMs));
  EXPECT_EQ(seen, std::vector<std::string>{"MESSAGE WM_PROTOCOLS WM_DELETE_WINDOW"});
  EXPECT_EQ(window.Stop(kWaitMs), 0);
}

}  // namespace
