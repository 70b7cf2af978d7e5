#include "platform/sleepwatch/sleepwatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/desktop.h"
#include "platform/scoped_env.h"
#include "util/qvsemaphore.h"

namespace {

// What the watch reported, in order.
struct Seen {
  void Add(bool sleeping) {
    {
      std::lock_guard<std::mutex> hold(lock);
      values.push_back(sleeping);
    }
    signal.Signal();
  }
  std::vector<bool> Values() {
    std::lock_guard<std::mutex> hold(lock);
    return values;
  }
  std::mutex lock;
  std::vector<bool> values;
  CQVAutoSemaphore signal;
};

class SleepWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_bus.Start()) OVRA_E2E_UNAVAILABLE("no dbus-daemon");
    m_env.Set("DBUS_SYSTEM_BUS_ADDRESS", m_bus.Address());
    ASSERT_TRUE(m_logind.StartPeer("logind.py", {m_bus.Address()}));
    ASSERT_EQ(m_logind.WaitFor("READY", 20000).substr(0, 5), "READY");
  }
  void Send(const std::string& command) {
    ASSERT_TRUE(m_logind.WriteLine(command));
    ASSERT_EQ(m_logind.WaitFor("SENT", 20000), "SENT " + command);
  }

  desktop::CPrivateBus m_bus;
  ScopedEnv m_env;
  CChildProcess m_logind;
};

TEST_F(SleepWatchTest, PrepareForSleepFromLogindReachesTheCallbackInOrder) {
  Seen seen;
  CSleepWatch watch([&](bool sleeping) { seen.Add(sleeping); });
  ASSERT_EQ(watch.Start(stderr), 1);
  Send("sleep 1");
  ASSERT_TRUE(seen.signal.Wait(20000));
  Send("sleep 0");
  ASSERT_TRUE(seen.signal.Wait(20000));
  EXPECT_EQ(seen.Values(), (std::vector<bool>{true, false}));
}

TEST_F(SleepWatchTest, ASenderNotOwningLogindsNameIsIgnored) {
  Seen seen;
  CSleepWatch watch([&](bool sleeping) { seen.Add(sleeping); });
  ASSERT_EQ(watch.Start(stderr), 1);
  Send("imposter 1");
  // The owner's signals, sent after the imposter's: only they are seen.
  Send("sleep 0");
  ASSERT_TRUE(seen.signal.Wait(20000));
  // One more round trip: by now the bus has long routed the imposter's.
  Send("sleep 1");
  ASSERT_TRUE(seen.signal.Wait(20000));
  EXPECT_EQ(seen.Values(), (std::vector<bool>{false, true}));
}

TEST_F(SleepWatchTest, StopEndsTheThreadAndNothingComesAfter) {
  Seen seen;
  {
    CSleepWatch watch([&](bool sleeping) { seen.Add(sleeping); });
    ASSERT_EQ(watch.Start(stderr), 1);
    watch.Stop();
    Send("sleep 1");
    // Started again, it subscribes anew.
    ASSERT_EQ(watch.Start(stderr), 1);
    Send("sleep 0");
    ASSERT_TRUE(seen.signal.Wait(20000));
  }
  EXPECT_EQ(seen.Values(), (std::vector<bool>{false}));
}

TEST(SleepWatchNoBus, OneLineAndNoThread) {
  ScopedEnv env;
  env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ovra-no-bus");
  char* text = nullptr;
  size_t len = 0;
  FILE* report = open_memstream(&text, &len);
  {
    CSleepWatch watch([](bool) {});
    EXPECT_EQ(watch.Start(report), 0);
  }
  fclose(report);
  std::string said(text, len);
  free(text);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("no system bus"), std::string::npos) << said;
}

}  // namespace
