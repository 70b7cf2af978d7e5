// The NAT test and connects by name behind real address translation, built
// from network namespaces by tests/peers/natns.sh: the client runs on a
// thread that entered the client namespace, the relay-service simulator in
// the public one. Skipped where namespaces cannot be made (not root, no
// nftables).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/nattest.h"
#include "comm/serverpool.h"
#include "comm/zelconnection.h"
#include "common/netns.h"
#include "common/pyref.h"
#include "relaysim.h"
#include "util/qvtime.h"

namespace {

const std::vector<std::string> kPublic = {"10.77.2.2", "10.77.2.3"};
const uint8_t kReadyFrame[8] = {0, 0, 0xB8, 0x1F, 0, 0, 0, 0};

std::string Script() {
  const char* root = getenv("OVRA_SOURCE_DIR");
  return std::string(root ? root : OVRA_SOURCE_DIR) + "/tests/peers/natns.sh";
}

using testref::InNamespace;

class NatNamespaces : public ::testing::Test {
 protected:
  // Builds the namespaces with the given masquerade mode; false (the test
  // then skips) when this machine cannot.
  bool Build(const char* mode) {
    m_prefix = "o" + std::to_string(getpid() % 100000);
    std::string cmd = "bash " + Script() + " up " + m_prefix + " " + mode + " >/dev/null";
    int rc = system(cmd.c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) return false;
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
    m_built = true;
    return true;
  }
  void TearDown() override {
    SetRelayWaitScale(100);
    SetClientNATState(0);
    if (m_built) system(("bash " + Script() + " down " + m_prefix).c_str());
  }
  std::vector<std::string> Launcher(const char* side) {
    return {"/usr/sbin/ip", "netns", "exec", m_prefix + side};
  }
  std::string m_prefix;
  bool m_built = false;
  testref::TempDir m_dir;
};

#define BUILD_OR_SKIP(mode) \
  if (!Build(mode)) GTEST_SKIP() << "network namespaces with nftables cannot be made here"

}  // namespace

TEST_F(NatNamespaces, PortPreservingNatIsAsymmetric) {
  BUILD_OR_SKIP("preserve");
  CRelaySim sim(kPublic, {"--controller-host", "10.77.2.2"}, Launcher("pub"));
  ASSERT_TRUE(sim.Ok());
  std::string list = m_dir.File("servers.txt");
  ASSERT_TRUE(sim.WriteList(list));
  int state = -1;
  int connected = 0;
  int udp = 0;
  SetRelayWaitScale(20);
  InNamespace(m_prefix + "cli", [&] {
    CServerPool pool(list.c_str(), 0);
    pool.Load();
    pool.ComputeChecksum();
    state = GetNATState(&pool, nullptr);
    // The rendezvous crosses the translation: the controller answers the
    // public address that the relay saw.
    CZelConnection conn(0, list.c_str());
    connected = conn.Connect(nullptr, "Home");
    udp = conn.IsReliableUDP();
    if (connected) conn.Send(kReadyFrame, sizeof kReadyFrame, 0);
    if (connected) sim.WaitFor("READY");
  });
  EXPECT_EQ(state, 4);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(udp, 1);
  EXPECT_EQ(sim.EventsStarting("READY").size(), 1u);
  EXPECT_FALSE(sim.EventsStarting("HELLO ").empty());
}

TEST_F(NatNamespaces, RandomPortNatIsSymmetricAndUsesARelayedSession) {
  BUILD_OR_SKIP("random");
  CRelaySim sim(kPublic, {"--controller-host", "10.77.2.2"}, Launcher("pub"));
  ASSERT_TRUE(sim.Ok());
  sim.Command("find all sfind session");
  sim.Command("find all find ack");
  sim.Sync();
  std::string list = m_dir.File("servers.txt");
  ASSERT_TRUE(sim.WriteList(list));
  int connected = 0;
  SetRelayWaitScale(20);
  InNamespace(m_prefix + "cli", [&] {
    CZelConnection conn(0, list.c_str());
    connected = conn.Connect(nullptr, "Home");
    if (connected) conn.Send(kReadyFrame, sizeof kReadyFrame, 0);
    if (connected) sim.WaitFor("READY");
  });
  EXPECT_EQ(GetClientNATState(), 5);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(sim.EventsStarting("FIRST session").size(), 1u);
  EXPECT_EQ(sim.EventsStarting("READY").size(), 1u);
}

// A relay server reached over IPv6 (inside the public namespace, on its own
// loopback): the rendezvous cannot leave an IPv6 socket towards the
// controller's IPv4 address, so it says so and the relayed session carries
// the link instead.
TEST_F(NatNamespaces, IPv6RelayServerFallsBackToTheRelayedSession) {
  BUILD_OR_SKIP("preserve");
  CRelaySim sim({"::1"}, {}, Launcher("pub"));
  if (!sim.Ok()) GTEST_SKIP() << "no IPv6 loopback in the namespace";
  sim.Command("find all find ack");
  sim.Command("find all sfind session");
  sim.Sync();
  SetRelayWaitScale(20);
  CServerEntry e;
  memset(&e, 0, sizeof e);
  strcpy(e.host, "::1");
  strcpy(e.name, "six");
  e.port = sim.UdpPort(0);
  uint8_t entry[kServerEntrySize];
  PutServerEntry(entry, e);
  struct Recorder : CConnectionListener {
    std::vector<std::string> texts;
    void OnStatus(const char* text, int) override { texts.push_back(text); }
  } status;
  int connected = 0;
  InNamespace(m_prefix + "pub", [&] {
    CZelConnection conn(0, entry);
    connected = conn.Connect(&status, "Home");
    if (connected) conn.Send(kReadyFrame, sizeof kReadyFrame, 0);
    if (connected) sim.WaitFor("READY");
  });
  EXPECT_EQ(connected, 1);
  auto has = [&](const char* t) {
    for (const auto& s : status.texts)
      if (s == t) return true;
    return false;
  };
  EXPECT_TRUE(has("Rendezvous needs an IPv4 STUN server"));
  EXPECT_TRUE(has("FAILED: Trying TURN"));
  EXPECT_EQ(sim.EventsStarting("FIRST session").size(), 1u);
  EXPECT_EQ(sim.EventsStarting("READY").size(), 1u);
}

// A DIRECT ADDRESS that nothing answers (no host has it, so the connect
// hears nothing back): the connect gives up after its time-out, and an
// abort ends it at once.
TEST_F(NatNamespaces, DirectAddressThatNeverAnswers) {
  BUILD_OR_SKIP("preserve");
  CRelaySim sim(kPublic, {"--controller-host", "10.77.2.2"}, Launcher("pub"));
  ASSERT_TRUE(sim.Ok());
  sim.Command("find all both directto 10.77.2.9 2198");
  sim.Sync();
  std::string list = m_dir.File("servers.txt");
  ASSERT_TRUE(sim.WriteList(list));
  SetRelayWaitScale(20);
  struct Recorder : CConnectionListener {
    std::vector<std::string> texts;
    void OnStatus(const char* text, int) override { texts.push_back(text); }
  } status;
  uint32_t spent = 0, abortMs = 0;
  int result = -1, state = -1;
  InNamespace(m_prefix + "cli", [&] {
    CZelConnection conn(0, list.c_str());
    CQVTimer timer;
    result = conn.Connect(&status, "Home");
    spent = timer.QVTickCount();

    CZelConnection* other = new CZelConnection(0, list.c_str());
    other->StartConnect("Home", nullptr);
    // The answer goes out as the request arrives; the connect starts then.
    for (std::string e; !(e = sim.WaitFor("REQ ", 5000)).empty();) {
      int server, type;
      if (sscanf(e.c_str(), "REQ %d %d", &server, &type) == 2 && type == 2) break;
    }
    Sleep(100);
    timer.Restart();
    other->Abort();
    abortMs = timer.QVTickCount();
    state = other->GetState();
    delete other;
  });
  EXPECT_EQ(result, 0);
  EXPECT_GE(spent, CZelConnection::kDirectAnswerConnectMs);
  EXPECT_LT(spent, CZelConnection::kDirectAnswerConnectMs + 2000);
  ASSERT_FALSE(status.texts.empty());
  EXPECT_EQ(status.texts.back(), "Can't connect to Controller");
  EXPECT_LT(abortMs, 500u);
  EXPECT_EQ(state, 2);
}
