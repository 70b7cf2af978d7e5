// A connect by name races the relay service (the simulator, tests/peers/
// relay_sim.py) against local discovery (the scripted controller,
// tests/peers/controller.py): the relay wins, discovery wins, both fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/nattest.h"
#include "comm/serverpool.h"
#include "comm/zelconnection.h"
#include "common/silentserver.h"
#include "linktest.h"
#include "relaysim.h"
#include "util/qvtime.h"

namespace {

class RelayRace : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    SetRelayWaitScale(10);
    unlink(CServerPool::CacheFilePath("servers.txt").c_str());
    m_link->SetCommandLineLoginContext(11, CQVString("Home"), CQVString("secret"), CQVString(""),
                                       CQVString(""), 1);
  }
  void TearDown() override {
    SetRelayWaitScale(100);
    SetClientNATState(0);
    LinkTest::TearDown();
  }
  // The simulator's servers become the client's list of relay servers.
  void UseRelay(CRelaySim& sim) {
    ASSERT_TRUE(sim.Ok());
    sim.Sync();
    ASSERT_TRUE(sim.WriteList(CServerPool::CacheFilePath("servers.txt")));
  }
  // Discovery requests reach the scripted controller, which answers only for
  // the records it was given.
  void UseDiscovery(const std::vector<std::string>& records) {
    std::vector<std::string> args = {"--password", "secret", "--udp"};
    for (const auto& r : records) args.insert(args.end(), {"--record", r});
    StartPeer(args);
    m_link->SetDiscoveryTarget(inet_addr("127.255.255.255"), m_peer->UdpPort());
  }
  bool Said(const std::string& text) {
    return std::find(m_status.m_texts.begin(), m_status.m_texts.end(), text) !=
           m_status.m_texts.end();
  }
};

}  // namespace

TEST_F(RelayRace, RelayWinsAndReplacesTheConnection) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("find all both direct");
  UseRelay(sim);
  UseDiscovery({"Other:1:3:"});
  CZelConnection* before = m_link->GetConnection();
  EXPECT_EQ(m_link->Connect(&m_status), 1);
  EXPECT_NE(m_link->GetConnection(), before) << "the relay's connection object took over";
  EXPECT_TRUE(m_link->IsConnected());
  EXPECT_EQ(sim.WaitFor("LOGIN "), "LOGIN ok ");
  EXPECT_EQ(sim.EventsStarting("FIRST direct").size(), 1u);
  EXPECT_TRUE(Said("Starting Connection to 'Home'"));
  EXPECT_TRUE(Said("Login OK"));
}

TEST_F(RelayRace, RelayOverReliableUdpLogsIn) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("find all both ack");
  UseRelay(sim);
  UseDiscovery({});
  EXPECT_EQ(m_link->Connect(&m_status), 1);
  ASSERT_TRUE(m_link->GetConnection()->IsReliableUDP());
  EXPECT_EQ(sim.WaitFor("LOGIN "), "LOGIN ok ");
  EXPECT_EQ(sim.WaitFor("USER "), "USER - -");
  m_link->CloseConnection();
  EXPECT_EQ(sim.WaitFor("BYE"), "BYE");
}

TEST_F(RelayRace, DiscoveryWinsAndTheRelayIsAborted) {
  // The relay's NAT test would take 10 s at real speed.
  SetRelayWaitScale(100);
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("mapping all silent");
  UseRelay(sim);
  UseDiscovery({"Home:1:3:"});
  CZelConnection* before = m_link->GetConnection();
  CQVTimer timer;
  EXPECT_EQ(m_link->Connect(&m_status), 1);
  EXPECT_LT(timer.QVTickCount(), 3000u);
  EXPECT_EQ(m_link->GetConnection(), before) << "the link keeps its own connection object";
  EXPECT_EQ(m_peer->Expect("PRIMER"), "PRIMER ok");
  EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok");
  std::vector<std::string> events = sim.Sync();
  for (const auto& e : events) {
    int server, type;
    if (sscanf(e.c_str(), "REQ %d %d", &server, &type) == 2) EXPECT_EQ(type, 10) << e;
  }
}

TEST_F(RelayRace, BothFail) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("find all both nack");
  UseRelay(sim);
  UseDiscovery({"Other:1:3:"});
  m_link->SetClock(TestClock::Fast);
  EXPECT_EQ(m_link->Connect(&m_status), 0);
  EXPECT_FALSE(m_link->IsConnected());
  ASSERT_FALSE(m_status.m_texts.empty());
  EXPECT_TRUE(Said("Could not locate Controller"));
  EXPECT_FALSE(Said("Get Challenge"));
}

TEST_F(RelayRace, ConnectByNameWithoutRelayServers) {
  // No list file and no relay_host: no relay attempt is made, and the
  // status and the end reason say there is no relay service.
  EXPECT_EQ(m_link->ConnectByName(CQVString("Home"), &m_status), 0);
  EXPECT_FALSE(Said("Error: Cannot find STUN server for system"));
  EXPECT_EQ(m_status.m_texts, std::vector<std::string>{"No relay service configured"});
  EXPECT_EQ(m_link->GetEndReason(),
            "no controller named \"Home\" answered (No relay service configured)");
}

TEST_F(RelayRace, ConnectByNameThroughTheRelay) {
  CRelaySim sim({"127.0.0.1"});
  sim.Command("find all both session");
  UseRelay(sim);
  EXPECT_EQ(m_link->ConnectByName(CQVString("Home"), &m_status), 1);
  EXPECT_EQ(sim.WaitFor("LOGIN "), "LOGIN ok ");
  EXPECT_EQ(sim.EventsStarting("FIRST session").size(), 1u);
  EXPECT_EQ(m_link->GetRememberedAddress(nullptr), 0);
}

namespace {

// A listener another thread can wait on for one of the link's status texts.
class CStatusWaiter : public CConnectionListener {
 public:
  void OnStatus(const char* text, int) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
    m_changed.notify_all();
  }
  bool WaitFor(const std::string& text, unsigned int ms = 10000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
    });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_texts;
};

}  // namespace

// Each attempt sits in its longest wait (the challenge of a silent
// controller, the NAT test against a silent relay) when another thread
// aborts it: the attempt fails within a second, and a cleared flag lets the
// next attempt run.
TEST_F(RelayRace, AbortEndsEveryWaitOfAConnect) {
  SetRelayWaitScale(100);  // the silent relay's waits at full length
  testref::SilentServer controller;
  ASSERT_TRUE(controller.ok);
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  sim.Command("mapping all silent");
  UseRelay(sim);
  UseDiscovery({});
  struct Case {
    const char* name;
    const char* waitText;
    std::function<int(CQVServer*, CConnectionListener*)> run;
  };
  sockaddr_in silent = controller.sa;
  const Case cases[] = {
      {"address, login waits for the challenge", "Get Challenge",
       [&](CQVServer* link, CConnectionListener* l) {
         return link->ConnectAddress(&silent, l, CQVServer::kAddressTimeoutMs);
       }},
      {"race, relay NAT test silent", "Discovering Network...",
       [](CQVServer* link, CConnectionListener* l) { return link->Connect(l); }},
      {"by name, relay NAT test silent", "Discovering Network...",
       [](CQVServer* link, CConnectionListener* l) {
         return link->ConnectByName(CQVString("Home"), l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_link->ClearConnectAbort();
    CStatusWaiter waiter;
    std::atomic<int> result{-1};
    std::thread attempt([&] { result = c.run(m_link, &waiter); });
    EXPECT_TRUE(waiter.WaitFor(c.waitText));
    CQVTimer timer;
    m_link->AbortConnect();
    attempt.join();
    EXPECT_LT(timer.QVTickCount(), 1000u);
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(m_link->IsConnected());
  }
  // A set flag refuses at once; cleared, the same attempt waits again.
  CStatusWaiter refused;
  EXPECT_EQ(m_link->ConnectAddress(&silent, &refused, CQVServer::kAddressTimeoutMs), 0);
  EXPECT_FALSE(refused.WaitFor("Get Challenge", 0));
}
