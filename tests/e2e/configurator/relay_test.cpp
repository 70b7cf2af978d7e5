// The configurator started with a system name that only the relay service
// knows: local discovery runs and goes unanswered, the connect by name finds
// the controller through relay_sim.py, logs in with the command line's
// context and runs the session to the controller's end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/common/relayprogram.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SessionTreeFile;

const char kTitle[] = "OVRA Configurator";
const char kName[] = "Werkstatt Nord";
const char kPassword[] = "Kette#42";

class ConfiguratorRelayTest : public e2e::CRelayProgramTest {
 protected:
  bool Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    for (const auto& e : SilentDiscoveryEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=800x600");
    argv.push_back(OVRA_CONFIGURATOR);
    argv.insert(argv.end(), args.begin(), args.end());
    return m_app.Start(argv);
  }
};

TEST_F(ConfiguratorRelayTest, SystemNameConnectsThroughTheRelay) {
  ASSERT_NO_FATAL_FAILURE(StartRelay(kName, kPassword, SessionTreeFile()));
  ASSERT_TRUE(Launch({std::string("-systemid=") + kName, std::string("-password=") + kPassword,
                      "-userid=u", "-access=a"}));
  // The relay is asked for the name while local discovery probes unanswered.
  std::string find = ExpectAny({"REQ 0 2 ", "REQ 1 2 ", "REQ 0 12 ", "REQ 1 12 "});
  EXPECT_EQ(SplitWords(find).back(), Hex(kName)) << find;
  ASSERT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
  ASSERT_EQ(Expect("READY"), "READY");
  EXPECT_EQ(Expect("USER "), "USER " + Hex("u") + " " + Hex("a"));
  ASSERT_NE(Expect("SESSION "), "");
  long end = NowMs() + kWaitMs;
  while (DiscoveryProbes() < 1 && NowMs() < end) usleep(50000);
  EXPECT_GE(DiscoveryProbes(), 1) << "local discovery never ran";
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");
  ASSERT_NO_FATAL_FAILURE(ExpectTree());
  Shot("session");
  ASSERT_NO_FATAL_FAILURE(PressButton());
  // The controller ends the session: the command-line program ends with 0.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

}  // namespace
