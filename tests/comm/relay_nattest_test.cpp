// The NAT test and media sockets against the relay-service simulator on
// loopback (tests/peers/relay_sim.py). The simulator's relay servers answer
// with the source address they really see, so one socket of ours gets the
// same port from every server (NAT state 4) unless a server is told to lie.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/nattest.h"
#include "comm/serverpool.h"
#include "common/pyref.h"
#include "linktest.h"
#include "relaysim.h"
#include "util/qvtime.h"

namespace {

const std::vector<std::string> kThree = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

// The relay exchanges wait a tenth of their real times: a silent server costs
// 500 ms instead of 5 s.
class NatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRelayWaitScale(10);
    SetClientNATState(NAT_STATE_UNTESTED);
    ClearStunServerTable();
  }
  void TearDown() override {
    SetRelayWaitScale(100);
    SetClientNATState(NAT_STATE_UNTESTED);
    ClearStunServerTable();
  }
  // A pool read from a list of the simulator's servers.
  CServerPool* Pool(CRelaySim& sim, const std::vector<int>& order = {}) {
    std::string path = m_dir.File("servers.txt");
    EXPECT_TRUE(sim.WriteList(path, order));
    CServerPool* pool = new CServerPool(path.c_str(), 0);
    pool->Load();
    pool->ComputeChecksum();
    return pool;
  }
  testref::TempDir m_dir;
};

// Mapping queries each server received, as "<server>" strings in order.
std::vector<std::string> Asked(const std::vector<std::string>& events, int type) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    int server, t;
    if (sscanf(e.c_str(), "REQ %d %d", &server, &t) == 2 && t == type)
      out.push_back(std::to_string(server));
  }
  return out;
}

CServerAddrRecord Record(const std::string& host, uint16_t port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  CServerAddrRecord r;
  RecordFromSockaddr((const sockaddr*)&a, sizeof a, &r);
  return r;
}

// A table of the simulator's servers in the given order.
CStunServerTable Table(CRelaySim& sim, const std::vector<int>& order, uint32_t active) {
  CStunServerTable t;
  memset(&t, 0, sizeof t);
  t.count = (uint32_t)order.size();
  t.activeIndex = active;
  for (size_t i = 0; i < order.size(); i++)
    t.records[i] = Record(sim.Host(order[i]), sim.UdpPort(order[i]));
  return t;
}

void Install(const CStunServerTable& t) {
  uint8_t wire[kStunServerTableSize];
  PutStunServerTable(wire, t);
  SetStunServerTable(wire);
}

uint16_t LocalPort(int sock) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(sock, (sockaddr*)&a, &len);
  return ntohs(a.sin_port);
}

std::string BlockText(const uint8_t* block) {
  return FormatSockAddr(block);
}

}  // namespace

TEST_F(NatTest, PoolStatesFromScriptedServers) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    int state;
    std::vector<std::string> asked;  // mapping queries in order
  };
  const std::vector<Case> cases = {
      {"all answer", {}, 4, {"0", "1"}},
      {"second lies about the port", {"mapping 1 port 7"}, 5, {"0", "1"}},
      {"first silent", {"mapping 0 silent"}, 4, {"0", "0", "0", "0", "0", "1", "2"}},
      {"first answers from another source",
       {"mapping 0 wrongsrc"},
       4,
       {"0", "0", "0", "0", "0", "1", "2"}},
      {"first answer cut short", {"mapping 0 short"}, 4, {"0", "1", "2"}},
      {"only one answers",
       {"mapping 0 silent", "mapping 1 silent"},
       6,
       {"0", "0", "0", "0", "0", "1", "1", "1", "1", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRelaySim sim(kThree);
    ASSERT_TRUE(sim.Ok());
    for (const auto& cmd : c.commands) sim.Command(cmd);
    sim.Sync();
    CServerPool* pool = Pool(sim);
    ASSERT_EQ(pool->GetChecksum(), sim.Checksum()) << "list checksums agree";
    CStatusLog status;
    EXPECT_EQ(GetNATState(pool, &status), c.state);
    EXPECT_EQ(Asked(sim.Sync(), 10), c.asked);
    EXPECT_TRUE(status.m_texts.empty());
    pool->Release();
  }
}

TEST_F(NatTest, OtherListChecksumRefreshesAndStartsOver) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  CServerPool* pool = Pool(sim);
  // The service now serves servers 2 and 1; server 0 still answers.
  sim.Command("serve 2,1");
  sim.Sync();
  CStatusLog status;
  EXPECT_EQ(GetNATState(pool, &status), 4);
  std::vector<std::string> events = sim.Sync();
  EXPECT_EQ(Asked(events, 10), (std::vector<std::string>{"0", "2", "1"}));
  EXPECT_EQ(Asked(events, 17), (std::vector<std::string>{"0", "0", "0"}));
  ASSERT_EQ(pool->GetCount(), 2);
  CServerEntry first;
  ASSERT_EQ(pool->GetEntry(0, &first), 1);
  EXPECT_STREQ(first.host, "127.0.0.3");
  ASSERT_FALSE(status.m_texts.empty());
  EXPECT_EQ(status.m_texts[0], "Loading Server List");
  pool->Release();
}

TEST_F(NatTest, ChecksumThatNeverMatchesEndsAfterTheRefreshCap) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  sim.Command("mapping all checksum 99");
  sim.Sync();
  CServerPool* pool = Pool(sim);
  EXPECT_EQ(GetNATState(pool, nullptr), 4);
  std::vector<std::string> lists = Asked(sim.Sync(), 17);
  // Each refresh asks for the count and the three entries.
  EXPECT_EQ(lists.size(), 4u * CServerPool::kMaxChecksumRefreshes);
  pool->Release();
}

TEST_F(NatTest, EmptyPoolAndCancel) {
  CServerPool empty("", 0);
  empty.ApplyDefaults("");
  EXPECT_EQ(GetNATState(&empty, nullptr), 6);
  EXPECT_EQ(GetNATState(nullptr, nullptr), 0);

  SetRelayWaitScale(100);
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  sim.Command("mapping all silent");
  sim.Sync();
  CServerPool* pool = Pool(sim);
  std::atomic<int> cancel{0};
  std::thread stopper([&] {
    Sleep(300);
    cancel = 1;
  });
  CQVTimer timer;
  EXPECT_EQ(GetNATState(pool, nullptr, &cancel), 6);
  EXPECT_LT(timer.QVTickCount(), 1500u) << "a cancelled test stops within its wait slice";
  stopper.join();
  pool->Release();
}

TEST_F(NatTest, TableStates) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  EXPECT_EQ(GetNATStateFromTable(Table(sim, {0, 1, 2}, 0)), 4);
  sim.Command("mapping 1 port 3");
  sim.Sync();
  EXPECT_EQ(GetNATStateFromTable(Table(sim, {0, 1, 2}, 0)), 5);
  sim.Command("mapping all silent");
  sim.Command("mapping 2 answer");
  sim.Sync();
  EXPECT_EQ(GetNATStateFromTable(Table(sim, {0, 2}, 0)), 6);

  // Records that cannot be used are passed over without a datagram.
  sim.Command("mapping all answer");
  sim.Sync();
  CStunServerTable t = Table(sim, {0, 0, 1, 2}, 0);
  t.records[0].length = 4;  // shorter than its family's address
  t.records[1].family = 7;
  EXPECT_EQ(GetNATStateFromTable(t), 4);
  EXPECT_EQ(Asked(sim.Sync(), 10), (std::vector<std::string>{"1", "2"}));
  CStunServerTable none;
  memset(&none, 0, sizeof none);
  EXPECT_EQ(GetNATStateFromTable(none), 6);
}

TEST_F(NatTest, MediaSocketRefusesBadTables) {
  uint8_t pair[kAddressPairSize];
  memset(pair, 0xEE, sizeof pair);
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());

  EXPECT_EQ(CreateMediaSocket(pair), -1) << "no table yet";
  CStunServerTable t = Table(sim, {0, 1, 2}, 0);
  t.count = 16;
  Install(t);
  CQVTimer timer;
  EXPECT_EQ(CreateMediaSocket(pair), -1);
  EXPECT_LT(timer.QVTickCount(), 100u);
  EXPECT_EQ(GetClientNATState(), 0) << "a bad count tests nothing";

  // Relay case: the active index must lie inside the table and name an IPv4
  // record.
  SetClientNATState(5);
  t = Table(sim, {0, 1, 2}, 3);
  Install(t);
  EXPECT_EQ(CreateMediaSocket(pair), -1);
  t.activeIndex = 1;
  sockaddr_in6 a6;
  memset(&a6, 0, sizeof a6);
  a6.sin6_family = AF_INET6;
  a6.sin6_addr = in6addr_loopback;
  a6.sin6_port = htons(sim.UdpPort(1));
  RecordFromSockaddr((const sockaddr*)&a6, sizeof a6, &t.records[1]);
  Install(t);
  EXPECT_EQ(CreateMediaSocket(pair), -1);
  EXPECT_TRUE(Asked(sim.Sync(), 10).empty());
  for (uint8_t b : pair) ASSERT_EQ(b, 0xEE) << "the pair is untouched";

  SetStunServerTable(nullptr);  // ignored
  CStunServerTable kept;
  GetStunServerTable(&kept);
  EXPECT_EQ(kept.activeIndex, 1u);
}

TEST_F(NatTest, MediaSocketPairs) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  uint8_t pair[kAddressPairSize];

  // First use: the table's NAT test sets the process-wide state.
  Install(Table(sim, {0, 1, 2}, 0));
  int sock = CreateMediaSocket(pair);
  ASSERT_GE(sock, 0);
  EXPECT_EQ(GetClientNATState(), 4);
  EXPECT_FALSE(IsRelayedPair(pair));
  EXPECT_EQ(BlockText(pair), "127.0.0.1:" + std::to_string(LocalPort(sock)));
  close(sock);

  // State 4 whose active record is silent: every record from the first is
  // asked and the third answers.
  sim.Command("mapping 0 silent");
  sim.Command("mapping 1 silent");
  sim.Sync();
  Install(Table(sim, {0, 1, 2}, 1));
  sock = CreateMediaSocket(pair);
  ASSERT_GE(sock, 0);
  EXPECT_FALSE(IsRelayedPair(pair));
  EXPECT_EQ(BlockText(pair), "127.0.0.1:" + std::to_string(LocalPort(sock)));
  close(sock);
  EXPECT_EQ(Asked(sim.Sync(), 10).back(), "2");

  // Relayed: {the active server, our public address}.
  SetClientNATState(5);
  Install(Table(sim, {0, 1, 2}, 2));
  sock = CreateMediaSocket(pair);
  ASSERT_GE(sock, 0);
  EXPECT_TRUE(IsRelayedPair(pair));
  EXPECT_EQ(BlockText(pair), "127.0.0.3:" + std::to_string(sim.UdpPort(2)));
  EXPECT_EQ(std::string(FormatSockAddr2(pair + 16)),
            "127.0.0.1:" + std::to_string(LocalPort(sock)));
  close(sock);

  // Relayed, and the active server is silent: no socket.
  Install(Table(sim, {0, 1, 2}, 0));
  EXPECT_EQ(CreateMediaSocket(pair), -1);
}

// A media socket asked of servers that never answer ends within a wait
// slice of its cancel flag, sends nothing more and leaves the NAT state
// as it was: whether the cancel comes during the NAT test (state 0) or
// during the relayed mapping query (state 5).
TEST_F(NatTest, MediaSocketCancelledWhileServersAreSilent) {
  SetRelayWaitScale(100);
  for (int state : {NAT_STATE_UNTESTED, NAT_STATE_SYMMETRIC}) {
    SCOPED_TRACE("NAT state " + std::to_string(state));
    SetClientNATState(state);
    CRelaySim sim(kThree);
    ASSERT_TRUE(sim.Ok());
    sim.Command("mapping all silent");
    sim.Sync();
    Install(Table(sim, {0, 1, 2}, 0));
    std::atomic<int> cancel{0};
    uint8_t pair[kAddressPairSize];
    memset(pair, 0xEE, sizeof pair);
    int sock = 0;
    CQVTimer sinceCancel;
    std::thread asker([&] { sock = CreateMediaSocket(pair, &cancel); });
    ASSERT_FALSE(sim.WaitFor("REQ ", 5000).empty()) << "the query reached a server";
    sinceCancel.Restart();
    cancel = 1;
    asker.join();
    const uint32_t took = sinceCancel.QVTickCount();
    EXPECT_EQ(sock, -1);
    EXPECT_LT(took, 400u) << "the waits end within a 50 ms slice of the cancel";
    EXPECT_EQ(GetClientNATState(), state);
    sim.Sync();
    EXPECT_EQ(Asked(sim.Events(), 10).size(), 1u) << "nothing is sent after the cancel";
    for (uint8_t b : pair) ASSERT_EQ(b, 0xEE) << "the pair is untouched";
  }
}
