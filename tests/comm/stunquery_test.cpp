// The relay status query against the tunnel relay and discovery server
// (tests/peers/tunnel_relay.py), and the discovery message helpers against
// byte strings written out here.
#include "comm/stunquery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include "comm/qvmsg.h"
#include "comm/serverpool.h"
#include "common/pyref.h"
#include "httpdevice.h"
#include "platform/scoped_env.h"
#include "relaysim.h"
#include "tunnelrelay.h"

namespace {

std::vector<std::string> Requests(const std::vector<std::string>& events,
                                  const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& e : events)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

class StatusQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_relay.Ok());
    std::ofstream(m_tmp.File("servers.txt")) << m_relay.ListLine();
  }
  // A scripted answer, in force before the next request is sent.
  void Script(const std::string& command) {
    m_relay.Command(command);
    m_relay.Sync();
  }
  CSTUN_Query* Make(uint32_t product) {
    CSTUN_Query* q = new CSTUN_Query(m_tmp.File("servers.txt").c_str(), product);
    q->SetDiscoveryServer("127.0.0.1:" + std::to_string(m_relay.DiscoveryPort()));
    return q;
  }
  testref::TempDir m_tmp;
  CTunnelRelay m_relay;
};

TEST_F(StatusQuery, OnlineAnswerFillsTheResult) {
  Script("status online 127.0.0.44 2198 4 0x08080102");
  std::unique_ptr<CSTUN_Query> q(Make(0));
  ASSERT_EQ(q->QueryStatus("Home"), 1);
  char text[32];
  q->FormatAddress(text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.44");
  EXPECT_EQ(q->GetPort(), 2198);
  q->FormatVersion(text, sizeof text);
  EXPECT_STREQ(text, "8.8.258");
  q->GetNATText(text, sizeof text);
  EXPECT_STREQ(text, "ASYM-NAT");
  EXPECT_STREQ(q->GetServerName(), "relay0");
  auto events = m_relay.Sync();
  // The NAT test's mapping query (the list checksum matches: no refresh),
  // then the status query.
  EXPECT_EQ(events,
            (std::vector<std::string>{"REQ 10 5 -", "REQ 149 65 " + testref::ToHex("Home", 4)}));
}

TEST_F(StatusQuery, NATTexts) {
  struct {
    int state;
    const char* text;
  } cases[] = {{4, "ASYM-NAT"}, {5, "SYM-NAT"}, {8, "PORT FORWARD"}, {6, "untouched"}};
  std::unique_ptr<CSTUN_Query> q(Make(1));
  for (auto& c : cases) {
    Script("status online 127.0.0.44 2198 " + std::to_string(c.state) + " 0");
    ASSERT_EQ(q->QueryStatus("Home"), 1);
    char text[32] = "untouched";
    q->GetNATText(text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.state;
  }
}

TEST_F(StatusQuery, OfflineAnswers) {
  Script("status offline");
  {
    // Another product: the relay's word is final, the discovery server is
    // never asked.
    std::unique_ptr<CSTUN_Query> q(Make(3));
    EXPECT_EQ(q->QueryStatus("Home"), 2);
  }
  struct {
    const char* disco;
    int result;
  } cases[] = {
      {"disco found 10.1.2.3", 1}, {"disco found 0.0.0.0", 2}, {"disco found 255.255.255.255", 2},
      {"disco found camera1", 2},  {"disco notfound", 2},      {"disco wrongid 10.1.2.3", 2},
  };
  for (auto& c : cases) {
    Script(c.disco);
    std::unique_ptr<CSTUN_Query> q(Make(0));
    EXPECT_EQ(q->QueryStatus("Home"), c.result) << c.disco;
    std::string hex = testref::ToHex("Home", 4);
    EXPECT_EQ(m_relay.WaitFor("DISCO "), "DISCO 18003 " + hex + " " + hex) << c.disco;
  }
  m_relay.Sync();
  std::unique_ptr<CSTUN_Query> q(Make(0));
  q->SetDiscoveryServer("127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
  EXPECT_EQ(q->QueryStatus("Home"), 2);
  q->SetDiscoveryServer("");
  EXPECT_EQ(q->QueryStatus("Home"), 2);
}

TEST_F(StatusQuery, AnswersFromElsewhereOrOfOtherTypesAreDropped) {
  Script("status junk");
  std::unique_ptr<CSTUN_Query> q(Make(1));
  EXPECT_EQ(q->QueryStatus("Home"), 2);
  EXPECT_EQ(q->GetPort(), 0);
  // The offline answer came through the junk. After the first datagram the
  // exchange does not wait for more, so on a busy machine an attempt can end
  // before the offline answer is queued and the request goes out again; it
  // never needs all five attempts.
  size_t requests = Requests(m_relay.Sync(), "REQ 149").size();
  EXPECT_GE(requests, 1u);
  EXPECT_LT(requests, 5u);
}

TEST_F(StatusQuery, NoServerIsAFailure) {
  std::ofstream(m_tmp.File("empty.txt")) << "";
  CSTUN_Query q(m_tmp.File("empty.txt").c_str(), 3);  // product 3: no default entry
  EXPECT_EQ(q.GetPool()->GetCount(), 0);
  EXPECT_EQ(q.QueryStatus("Home"), 0);
  EXPECT_EQ(q.QueryPort(L"Home"), 0);
}

TEST_F(StatusQuery, SessionPort) {
  Script("sfind session 0x1234 4567");
  std::unique_ptr<CSTUN_Query> q(Make(0));
  ASSERT_EQ(q->QueryPort(L"Home"), 1);
  EXPECT_EQ(q->GetSessionId(), 0x1234u);
  EXPECT_EQ(q->GetSessionPort(), 4567);
  EXPECT_STREQ(q->GetRelayAddress(), "127.0.0.1");
  EXPECT_EQ(Requests(m_relay.Sync(), "REQ 12 "),
            std::vector<std::string>{"REQ 12 65 " + testref::ToHex("Home", 4)});
  Script("sfind nack");
  std::unique_ptr<CSTUN_Query> q2(Make(0));
  EXPECT_EQ(q2->QueryPort(L"Home"), 0);
  EXPECT_EQ(Requests(m_relay.Sync(), "REQ 12 ").size(), 1u);
}

TEST(RelayPool, SendViaRelayCarriesOneMessage) {
  testref::TempDir tmp;
  ScopedEnv env;
  env.Set("XDG_CACHE_HOME", tmp.Path());
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  ASSERT_TRUE(sim.Ok());
  ASSERT_TRUE(sim.WriteList(CServerPool::CacheFilePath("servers.txt")));
  // Both servers see the same port: the NAT test gives 4 and the pool is kept.
  CServerPool* pool = OpenServerPool(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetCount(), 2);
  pool->Release();
  CQVMSG msg(0, 20300, 0, 0);
  msg.WriteInt(8);
  ASSERT_EQ(SendViaRelay(0, "Home", &msg), 1);
  // "Home" sums to 393: the second server; 66 bytes of NO-OP and the
  // message's 12.
  std::string req = sim.WaitFor("REQ 1 31 ");
  EXPECT_EQ(req.rfind("REQ 1 31 78 ", 0), 0u) << req;
  EXPECT_EQ(SendViaRelay(0, std::string(64, 'n').c_str(), &msg), 0);
  EXPECT_EQ(SendViaRelay(0, nullptr, &msg), 0);
}

TEST(RelayPool, NoListNoPool) {
  testref::TempDir tmp;
  ScopedEnv env;
  env.Set("XDG_CACHE_HOME", tmp.Path());
  env.Set("OVRA_RELAY_HOST", "");
  // Without servers the NAT test gives no state 4 or 5.
  EXPECT_EQ(OpenServerPool(0), nullptr);
}

// --- discovery messages ----------------------------------------------------------------

std::vector<uint8_t> Message(uint16_t id, const std::string& hexPayload) {
  std::vector<uint8_t> payload = testref::FromHex(hexPayload);
  std::vector<uint8_t> m = {0, 0, (uint8_t)id, (uint8_t)(id >> 8)};
  uint32_t n = (uint32_t)payload.size();
  for (int i = 0; i < 4; i++) m.push_back((uint8_t)(n >> (8 * i)));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

TEST(DiscoveryMessages, AnswerTable) {
  struct {
    const char* name;
    uint16_t id;
    const char* payload;
    int found;
  } cases[] = {
      // found, flag, "10.0.0.7" (8 characters), port 2198, open, relay
      {"found", 18004,
       "0100"
       "08000000"
       "31302e302e302e37"
       "9608"
       "0100",
       1},
      {"not found", 18004,
       "0000"
       "08000000"
       "31302e302e302e37"
       "9608"
       "0100",
       0},
      {"other id", 18005,
       "0100"
       "08000000"
       "31302e302e302e37"
       "9608"
       "0100",
       0},
      {"port cut off", 18004,
       "0100"
       "08000000"
       "31302e302e302e37"
       "96",
       0},
      {"string past payload", 18004,
       "0100"
       "20000000"
       "31302e302e302e37",
       0},
      {"negative length", 18004,
       "0100"
       "ffffffff"
       "31302e302e302e37"
       "9608",
       0},
      {"64 characters", 18004,
       "0100"
       "40000000"
       "00",
       0},
      {"name not address", 18004,
       "0100"
       "04000000"
       "686f7374"
       "9608",
       0},
      {"address with port", 18004,
       "0100"
       "0a000000"
       "312e322e332e343a3130"
       "0000"
       "9608",
       0},
      {"empty", 18004, "", 0},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> m = Message(c.id, c.payload);
    char address[64] = "";
    EXPECT_EQ(ParseDiscoveryAnswer(m.data(), m.size(), address, sizeof address), c.found) << c.name;
    if (c.found) EXPECT_STREQ(address, "10.0.0.7");
  }
  // A stated length beyond the bytes given.
  std::vector<uint8_t> m = Message(18004, "0100");
  m[4] = 200;
  EXPECT_EQ(ParseDiscoveryAnswer(m.data(), m.size(), nullptr, 0), 0);
}

TEST(DiscoveryMessages, WritersAndReaders) {
  uint8_t msg[8 + 16];
  uint32_t length = 0;
  ASSERT_EQ(PacketAddString(msg, sizeof msg, &length, "abcde"), 1);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(testref::ToHex(msg + 8, 12), "050000006162636465000000");
  EXPECT_EQ(PacketAddString(msg, sizeof msg, &length, "abcde"), 0);  // no room
  EXPECT_EQ(PacketAddDWord(msg, sizeof msg, &length, 0x01020304), 1);
  EXPECT_EQ(PacketAddDWord(msg, sizeof msg, &length, 1), 0);
  EXPECT_EQ(length, 16u);

  uint32_t cursor = 0;
  char text[6];
  ASSERT_EQ(PacketGetString(msg, length, &cursor, text, sizeof text), 1);
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(cursor, 12u);
  uint32_t v;
  EXPECT_EQ(PacketGetDWord(msg, length, &cursor, &v), 1);
  EXPECT_EQ(v, 0x01020304u);
  uint8_t b;
  uint16_t w;
  EXPECT_EQ(PacketGetByte(msg, length, &cursor, &b), 0);
  EXPECT_EQ(PacketGetWord(msg, length, &cursor, &w), 0);
  EXPECT_EQ(PacketSkipQWord(msg, length, &cursor), 0);
  EXPECT_EQ(cursor, 16u);
  cursor = 0;
  char small[5];  // "abcde" needs 6 with its terminator
  EXPECT_EQ(PacketGetString(msg, length, &cursor, small, sizeof small), 0);
  EXPECT_EQ(cursor, 0u);
}

}  // namespace
