// Relay datagrams against byte strings written out here, and the exchange
// rules with a scripted socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "comm/relaypackets.h"
#include "common/pyref.h"

using testref::FromHex;
using testref::ToHex;

namespace {

sockaddr_in V4(const char* ip, uint16_t port) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

std::string Hex(const uint8_t* p, size_t n) {
  return ToHex(p, n);
}

std::string Zeros(size_t n) {
  return std::string(2 * n, '0');
}

}  // namespace

TEST(RelayPackets, SockAddrBlockIsNetworkOrderWithLengthByteZero) {
  uint8_t b[16];
  PutSockAddrBlock(b, V4("10.0.0.5", 8500));
  EXPECT_EQ(Hex(b, 16), "000221340a000005" + Zeros(8));
  sockaddr_in back;
  // The length byte is ignored when reading; another family is refused.
  b[0] = 0x10;
  ASSERT_TRUE(GetSockAddrBlock(b, &back));
  EXPECT_EQ(ntohs(back.sin_port), 8500);
  EXPECT_EQ(back.sin_addr.s_addr, V4("10.0.0.5", 1).sin_addr.s_addr);
  b[1] = 30;
  EXPECT_FALSE(GetSockAddrBlock(b, &back));
}

TEST(RelayPackets, NameRequestsCutOrTerminate) {
  std::string name70(70, 'n');
  uint8_t out[128];
  memset(out, 0xEE, sizeof(out));
  ASSERT_EQ(BuildNameRequest(out, RELAY_FIND, name70.c_str()), 65u);
  std::string n64;
  for (int i = 0; i < 64; i++) n64 += "6e";
  EXPECT_EQ(Hex(out, 65), "02" + n64);
  ASSERT_EQ(BuildNameRequest(out, RELAY_STATUS_QUERY, "abc"), 65u);
  EXPECT_EQ(Hex(out, 65), "95616263" + Zeros(61));

  // The tunnel request keeps 63 bytes and a terminator, then the device block.
  ASSERT_EQ(BuildTunnelRequest(out, name70.c_str(), V4("192.168.1.9", 80)), 81u);
  EXPECT_EQ(Hex(out, 81), "2b" + n64.substr(2) + "00" + "00020050c0a80109" + Zeros(8));
}

TEST(RelayPackets, FixedRequests) {
  uint8_t out[128];
  ASSERT_EQ(BuildMappingQuery(out, 0x01020304), 5u);
  EXPECT_EQ(Hex(out, 5), "0a04030201");
  ASSERT_EQ(BuildListQuery(out, RELAY_LIST_QUERY, 0, 0x00050007), 6u);
  EXPECT_EQ(Hex(out, 6), "110007000500");
  ASSERT_EQ(BuildListQuery(out, RELAY_KEYED_LIST_QUERY, 3, 0x00050007), 4u);
  EXPECT_EQ(Hex(out, 4), "19030700");
  const uint32_t params[6] = {1390, 24, 8, 128, 127, 512};
  ASSERT_EQ(BuildParams(out, params), 25u);
  EXPECT_EQ(Hex(out, 25),
            "16"
            "6e050000"
            "18000000"
            "08000000"
            "80000000"
            "7f000000"
            "00020000");
  uint32_t back[6];
  ASSERT_TRUE(ParseParams(out, 25, back));
  EXPECT_EQ(0, memcmp(back, params, sizeof(params)));
  EXPECT_FALSE(ParseParams(out, 24, back));
  PutSessionId(out, 0xA1B2C3D4);
  EXPECT_EQ(Hex(out, 4), "d4c3b2a1");
  const uint8_t msg[3] = {1, 2, 3};
  ASSERT_EQ(BuildNoop(out, "sys", msg, 3), 69u);
  EXPECT_EQ(Hex(out, 69), "1f737973" + Zeros(61) + "1f010203");
  EXPECT_EQ(BuildNoop(out, std::string(64, 'x').c_str(), msg, 3), 0u);
  const uint16_t acks[3] = {1, 0x7E00, 2};
  ASSERT_EQ(BuildRxAck(out, acks, 3), 7u);
  EXPECT_EQ(Hex(out, 7), "820100007e0200");
  EXPECT_EQ(BuildRxAck(out, acks, 0), 0u);
}

TEST(RelayPackets, AnswersAreLengthChecked) {
  sockaddr_in a;
  auto findAck = FromHex(
      "03"
      "0002ab12c0000201" +
      Zeros(8));
  ASSERT_TRUE(ParseAddressAnswer(findAck.data(), findAck.size(), RELAY_FIND_ACK, &a));
  EXPECT_EQ(ntohs(a.sin_port), 0xab12);
  EXPECT_EQ(a.sin_addr.s_addr, V4("192.0.2.1", 1).sin_addr.s_addr);
  EXPECT_FALSE(ParseAddressAnswer(findAck.data(), 16, RELAY_FIND_ACK, &a));
  EXPECT_FALSE(ParseAddressAnswer(findAck.data(), 17, RELAY_DIRECT_ADDRESS, &a));

  uint32_t sid = 0, cs = 0, port32 = 0;
  uint16_t port = 0;
  auto session = FromHex("0d78563412bb01");
  ASSERT_TRUE(ParseRelaySession(session.data(), 7, &sid, &port));
  EXPECT_EQ(sid, 0x12345678u);
  EXPECT_EQ(port, 0x01bb);
  EXPECT_FALSE(ParseRelaySession(session.data(), 6, &sid, &port));

  auto mapping = FromHex(
      "0b"
      "00020102c6336407" +
      Zeros(8) + "efbeadde");
  ASSERT_TRUE(ParseMappingAnswer(mapping.data(), 21, &a, &cs));
  EXPECT_EQ(cs, 0xDEADBEEFu);
  EXPECT_EQ(ntohs(a.sin_port), 0x0102);
  EXPECT_FALSE(ParseMappingAnswer(mapping.data(), 20, &a, &cs));

  auto tunnel = FromHex("2c0100000050000000");
  ASSERT_TRUE(ParseTunnelSession(tunnel.data(), 9, &sid, &port32));
  EXPECT_EQ(sid, 1u);
  EXPECT_EQ(port32, 0x50u);

  auto online = FromHex(
      "96"
      "000200500a000001" +
      Zeros(8) + "04000000" + "ffffffff" + "34120808");
  CStatusOnline st;
  ASSERT_TRUE(ParseStatusOnline(online.data(), 29, &st));
  EXPECT_EQ(st.natState, 4u);
  EXPECT_EQ(st.version, 0x08081234u);
  EXPECT_FALSE(ParseStatusOnline(online.data(), 28, &st));

  // An acknowledgement list carries (length - 1) / 2 numbers, however many.
  uint16_t seq[16];
  int n = 0;
  auto ack = FromHex("8201000200");
  ASSERT_TRUE(ParseRxAck(ack.data(), 5, seq, 8, &n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(seq[1], 2);
  ASSERT_TRUE(ParseRxAck(ack.data(), 4, seq, 8, &n));  // trailing odd byte
  EXPECT_EQ(n, 1);
  EXPECT_EQ(seq[0], 1);
  ASSERT_TRUE(ParseRxAck(ack.data(), 1, seq, 8, &n));  // a bare type byte
  EXPECT_EQ(n, 0);
  auto nine = FromHex("82010002000300040005000600070008000900");
  ASSERT_TRUE(ParseRxAck(nine.data(), nine.size(), seq, 16, &n));
  EXPECT_EQ(n, 9);
  EXPECT_EQ(seq[8], 9);
  EXPECT_FALSE(ParseRxAck(nine.data(), nine.size(), seq, 8, &n));  // no room
  EXPECT_FALSE(ParseRxAck(findAck.data(), findAck.size(), seq, 16, &n));
}

TEST(RelayPackets, ListAnswers) {
  uint32_t count = 0;
  auto first = FromHex("12ffffffff28000000");  // announces 40
  ASSERT_TRUE(ParseListCount(first.data(), 9, RELAY_LIST_ANSWER, &count));
  EXPECT_EQ(count, 32u);
  EXPECT_FALSE(ParseListCount(first.data(), 8, RELAY_LIST_ANSWER, &count));
  EXPECT_FALSE(ParseListCount(first.data(), 9, RELAY_KEYED_LIST_ANSWER, &count));

  // Name filling its whole field is cut to 63; host zero-padded; port 8500.
  std::string name(64, 'N');
  std::vector<uint8_t> entry(195, 0);
  entry[0] = 18;
  memcpy(&entry[1], name.data(), 64);
  memcpy(&entry[65], "relay.example", 13);
  entry[193] = 0x34;
  entry[194] = 0x21;
  CListAnswerEntry e;
  ASSERT_TRUE(ParseListEntry(entry.data(), entry.size(), 0, &e));
  EXPECT_EQ(std::string(e.name), std::string(63, 'N'));
  EXPECT_STREQ(e.host, "relay.example");
  EXPECT_EQ(e.port, 8500);
  EXPECT_FALSE(ParseListEntry(entry.data(), 194, 0, &e));
  // A host that fills all 128 bytes is no relay field.
  memset(&entry[65], 'h', 128);
  EXPECT_FALSE(ParseListEntry(entry.data(), entry.size(), 0, &e));

  std::vector<uint8_t> keyed(227, 0);
  keyed[0] = 26;
  memset(&keyed[1], 'K', 32);
  memcpy(&keyed[33], "srv", 3);
  memcpy(&keyed[97], "10.1.2.3", 8);
  keyed[225] = 0x01;
  ASSERT_TRUE(ParseListEntry(keyed.data(), keyed.size(), 1, &e));
  EXPECT_EQ(std::string(e.key), std::string(31, 'K'));
  EXPECT_STREQ(e.name, "srv");
  EXPECT_STREQ(e.host, "10.1.2.3");
  EXPECT_EQ(e.port, 1);
  EXPECT_FALSE(ParseListEntry(keyed.data(), 226, 1, &e));
  EXPECT_FALSE(ParseListEntry(entry.data(), entry.size(), 1, &e));
}

TEST(RelayPackets, ServerRecordsAndTable) {
  sockaddr_in6 a6;
  memset(&a6, 0, sizeof(a6));
  a6.sin6_family = AF_INET6;
  a6.sin6_port = htons(8500);
  inet_pton(AF_INET6, "2001:db8::1", &a6.sin6_addr);
  CServerAddrRecord r;
  ASSERT_TRUE(RecordFromSockaddr((const sockaddr*)&a6, sizeof(a6), &r));
  uint8_t wire[136];
  PutServerAddrRecord(wire, r);
  EXPECT_EQ(Hex(wire, 28),
            "1c1e2134"
            "00000000"
            "20010db8000000000000000000000001"
            "00000000");
  EXPECT_EQ(Hex(wire + 128, 8), "1c0000001e000000");
  sockaddr_storage back;
  socklen_t len = 0;
  ASSERT_TRUE(RecordToSockaddr(r, &back, &len));
  EXPECT_EQ(back.ss_family, AF_INET6);
  EXPECT_EQ(len, sizeof(sockaddr_in6));
  EXPECT_EQ(0, memcmp(&((sockaddr_in6*)&back)->sin6_addr, &a6.sin6_addr, 16));
  EXPECT_EQ(GetSockAddrPort(r), htons(8500));
  EXPECT_STREQ(FormatServerAddr(r), "0120:B80D:0000:0000:0000:0000:0000:0100");

  sockaddr_in a4 = V4("198.51.100.7", 53);
  ASSERT_TRUE(RecordFromSockaddr((const sockaddr*)&a4, sizeof(a4), &r));
  PutServerAddrRecord(wire, r);
  EXPECT_EQ(Hex(wire, 16), "00020035c6336407" + Zeros(8));
  EXPECT_EQ(Hex(wire + 128, 8), "1000000002000000");
  EXPECT_STREQ(FormatServerAddr(r), "198.51.100.7:53");
  CServerAddrRecord bad = r;
  bad.length = 0;
  EXPECT_FALSE(RecordToSockaddr(bad, &back, &len));
  bad = r;
  bad.family = 7;
  EXPECT_FALSE(RecordToSockaddr(bad, &back, &len));
  EXPECT_EQ(GetSockAddrPort(bad), 0);

  std::vector<uint8_t> table(2184, 0);
  table[0] = 2;
  table[4] = 1;
  memcpy(&table[8 + 136], wire, 136);
  CStunServerTable t;
  ASSERT_TRUE(ParseStunServerTable(table.data(), table.size(), &t));
  EXPECT_TRUE(IsStunTableUsable(t));
  EXPECT_EQ(t.activeIndex, 1u);
  EXPECT_EQ(t.records[1].length, 16u);
  std::vector<uint8_t> again(2184, 0xAA);
  PutStunServerTable(again.data(), t);
  EXPECT_EQ(again, table);
  EXPECT_FALSE(ParseStunServerTable(table.data(), 2183, &t));
  table[0] = 16;
  ASSERT_TRUE(ParseStunServerTable(table.data(), table.size(), &t));
  EXPECT_FALSE(IsStunTableUsable(t));
}

TEST(RelayPackets, NamesAndTexts) {
  EXPECT_STREQ(RelayPacketName(130), "RX ACK       ");
  EXPECT_STREQ(RelayPacketName(7), "HELLO ACK    ");
  EXPECT_STREQ(RelayPacketName(31), "NO-OP        ");
  EXPECT_STREQ(RelayPacketName(22), "Unknown");
  EXPECT_STREQ(RelayPacketName(131), "Unknown");
  for (int t = 0; t < 256; t++) {
    size_t n = strlen(RelayPacketName((uint8_t)t));
    EXPECT_TRUE(n == 13 || n == 7) << t;
  }
  EXPECT_STREQ(NetworkStateName(4), "Asymm NAT Detected");
  EXPECT_STREQ(NetworkStateName(0), "Initialize");
  EXPECT_STREQ(NetworkStateName(8), "Port Forwarded");
  EXPECT_STREQ(NetworkStateName(9), "-");
  EXPECT_STREQ(NetworkStateName(-1), "-");
  uint8_t b1[16], b2[16];
  PutSockAddrBlock(b1, V4("1.2.3.4", 5));
  PutSockAddrBlock(b2, V4("6.7.8.9", 65535));
  std::string one = FormatSockAddr(b1);
  EXPECT_EQ(one, "1.2.3.4:5");
  EXPECT_STREQ(FormatSockAddr2(b2), "6.7.8.9:65535");
}

// Two loopback UDP sockets: a sender and the receiver that the pairs name.
class RelayedSend : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; i++) {
      m_fd[i] = socket(AF_INET, SOCK_DGRAM, 0);
      ASSERT_GE(m_fd[i], 0);
      sockaddr_in a = V4("127.0.0.1", 0);
      ASSERT_EQ(bind(m_fd[i], (sockaddr*)&a, sizeof(a)), 0);
      socklen_t l = sizeof(m_addr[i]);
      getsockname(m_fd[i], (sockaddr*)&m_addr[i], &l);
      timeval tv = {2, 0};
      setsockopt(m_fd[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
  }
  void TearDown() override {
    for (int fd : m_fd) close(fd);
  }
  std::vector<uint8_t> Take(int i) {
    std::vector<uint8_t> b(2048);
    ssize_t n = recv(m_fd[i], b.data(), b.size(), 0);
    b.resize(n > 0 ? (size_t)n : 0);
    return b;
  }
  int m_fd[3];  // 0 sends; 1 and 2 receive
  sockaddr_in m_addr[3];
};

TEST_F(RelayedSend, DirectAndThroughEitherRelay) {
  const uint8_t payload[3] = {0xAA, 0xBB, 0xCC};
  uint8_t scratch[64];
  uint8_t local[32], remote[32];
  // Both direct: the payload unchanged to the remote pair's first half.
  PutSockAddrBlock(local, m_addr[0]);
  PutSockAddrBlock(local + 16, m_addr[0]);
  PutSockAddrBlock(remote, m_addr[1]);
  PutSockAddrBlock(remote + 16, m_addr[1]);
  ASSERT_TRUE(SendRelayed(m_fd[0], payload, 3, scratch, local, remote));
  EXPECT_EQ(ToHex(Take(1).data(), 3), "aabbcc");
  EXPECT_FALSE(SendRelayed(m_fd[0], payload, 0, scratch, local, remote));

  // We are relayed, the peer is direct: through our relay (local first half),
  // naming the peer's public address.
  PutSockAddrBlock(local, m_addr[2]);
  ASSERT_TRUE(SendRelayed(m_fd[0], payload, 3, scratch, local, remote));
  auto got = Take(2);
  ASSERT_EQ(got.size(), 20u);
  uint8_t peerBlock[16];
  PutSockAddrBlock(peerBlock, m_addr[1]);
  EXPECT_EQ(ToHex(got.data(), 20), "18" + ToHex(peerBlock, 16) + "aabbcc");

  // The peer is relayed: through its relay (remote first half).
  PutSockAddrBlock(remote, m_addr[2]);
  PutSockAddrBlock(local, m_addr[0]);
  ASSERT_TRUE(SendRelayed(m_fd[0], payload, 3, scratch, local, remote));
  EXPECT_EQ(Take(2).size(), 20u);
  EXPECT_TRUE(IsRelayedPair(remote));
  EXPECT_FALSE(IsRelayedPair(local));
}

namespace {

// A scripted exchange: datagrams become readable after a given send, and
// every send and wait is recorded.
struct Arrival {
  int afterSend;  // 1-based: readable once this many requests went out
  std::vector<uint8_t> data;
  sockaddr_in from;
  int error;  // the receive fails
};

class ScriptedIO : public CExchangeIO {
 public:
  int Send(const uint8_t* data, size_t length) override {
    sends++;
    return sendResult < 0 ? -1 : (int)length;
  }
  int WaitReadable(unsigned int ms) override {
    waits.push_back(ms);
    return !arrivals.empty() && arrivals.front().afterSend <= sends;
  }
  int Receive(uint8_t* buffer, size_t size, sockaddr_storage* from) override {
    Arrival a = arrivals.front();
    arrivals.pop_front();
    if (a.error) return -1;
    memset(from, 0, sizeof(*from));
    memcpy(from, &a.from, sizeof(a.from));
    size_t n = a.data.size() < size ? a.data.size() : size;
    memcpy(buffer, a.data.data(), n);
    return (int)n;
  }
  int sends = 0;
  int sendResult = 0;
  std::vector<unsigned int> waits;
  std::deque<Arrival> arrivals;
};

}  // namespace

TEST(RelayExchangeRules, SendCountsAndWaitsPerTableRow) {
  struct Row {
    const char* name;
    const CExchangeSpec* spec;
    int sends;
    unsigned int first;
    size_t buffer;
  } rows[] = {
      {"find", &kExchangeFind, 5, 1000, 2048},     {"mapping", &kExchangeMapping, 5, 1000, 512},
      {"list", &kExchangeList, 1, 2000, 512},      {"hello", &kExchangeHello, 10, 250, 512},
      {"params", &kExchangeParams, 5, 500, 512},   {"tunnel", &kExchangeTunnel, 5, 2000, 4096},
      {"status", &kExchangeStatus, 5, 1000, 2048},
  };
  sockaddr_in server = V4("127.0.0.1", 8500);
  for (const Row& row : rows) {
    ScriptedIO io;
    const uint8_t req = 1, want = 3;
    uint8_t answer[8192];
    EXPECT_EQ(
        RelayExchange(io, (sockaddr*)&server, *row.spec, &req, 1, &want, 1, answer, sizeof(answer)),
        0)
        << row.name;
    EXPECT_EQ(io.sends, row.sends) << row.name;
    EXPECT_EQ(io.waits, std::vector<unsigned int>(row.sends, row.first)) << row.name;
    EXPECT_EQ(row.spec->bufferSize, row.buffer) << row.name;
  }
}

TEST(RelayExchangeRules, OnlyTheAskedAddressAnswers) {
  sockaddr_in server = V4("127.0.0.1", 8500);
  sockaddr_in other = V4("127.0.0.1", 8501);
  ScriptedIO io;
  io.arrivals.push_back({1, {3, 9}, other, 0});      // foreign source
  io.arrivals.push_back({1, {11, 9}, server, 0});    // unexpected type
  io.arrivals.push_back({1, {}, server, 1});         // receive error: dropped
  io.arrivals.push_back({1, {4, 1, 2}, server, 0});  // the answer
  const uint8_t req[2] = {2, 0};
  const uint8_t answers[] = {3, 4, 13, 14};
  uint8_t answer[2048];
  EXPECT_EQ(RelayExchange(io, (sockaddr*)&server, kExchangeFind, req, 2, answers, 4, answer,
                          sizeof(answer)),
            3);
  EXPECT_EQ(answer[0], 4);
  EXPECT_EQ(io.sends, 1);
  // Further datagrams are awaited with the row's further wait (0 for FIND).
  EXPECT_EQ(io.waits, (std::vector<unsigned int>{1000, 0, 0, 0}));
}

TEST(RelayExchangeRules, FurtherWaitsAndAttemptEnds) {
  sockaddr_in server = V4("127.0.0.1", 8500);
  const uint8_t req = 17, want = 18;
  uint8_t answer[512];
  {
    // The list request waits 2000 ms, then 250 ms after a dropped datagram.
    ScriptedIO io;
    io.arrivals.push_back({1, {99}, server, 0});
    EXPECT_EQ(RelayExchange(io, (sockaddr*)&server, kExchangeList, &req, 1, &want, 1, answer,
                            sizeof(answer)),
              0);
    EXPECT_EQ(io.waits, (std::vector<unsigned int>{2000, 250}));
  }
  {
    // HELLO: a receive error ends the attempt; the next HELLO goes out.
    ScriptedIO io;
    io.arrivals.push_back({1, {}, server, 1});
    io.arrivals.push_back({2, {7}, server, 0});
    const uint8_t hello = 6, ack = 7;
    EXPECT_EQ(RelayExchange(io, (sockaddr*)&server, kExchangeHello, &hello, 1, &ack, 1, answer,
                            sizeof(answer)),
              1);
    EXPECT_EQ(io.sends, 2);
    EXPECT_EQ(io.waits, (std::vector<unsigned int>{250, 250}));
  }
  {
    // A failed send ends a checked exchange at once; PARAMS goes on.
    ScriptedIO io;
    io.sendResult = -1;
    EXPECT_EQ(RelayExchange(io, (sockaddr*)&server, kExchangeFind, &req, 1, &want, 1, answer,
                            sizeof(answer)),
              0);
    EXPECT_EQ(io.sends, 1);
    ScriptedIO io2;
    io2.sendResult = -1;
    io2.arrivals.push_back({3, {23}, server, 0});
    const uint8_t pa = 23;
    EXPECT_EQ(RelayExchange(io2, (sockaddr*)&server, kExchangeParams, &req, 1, &pa, 1, answer,
                            sizeof(answer)),
              1);
    EXPECT_EQ(io2.sends, 3);
  }
}

TEST(RelayExchangeRules, ServerTransactOverLoopback) {
  int client = socket(AF_INET, SOCK_DGRAM, 0);
  int server = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any = V4("127.0.0.1", 0);
  ASSERT_EQ(bind(server, (sockaddr*)&any, sizeof(any)), 0);
  sockaddr_in sa;
  socklen_t l = sizeof(sa);
  getsockname(server, (sockaddr*)&sa, &l);
  // The answer is queued before the request goes out; the exchange reads it.
  ASSERT_EQ(bind(client, (sockaddr*)&any, sizeof(any)), 0);
  sockaddr_in ca;
  l = sizeof(ca);
  getsockname(client, (sockaddr*)&ca, &l);
  const uint8_t reply[9] = {18, 0, 0, 0, 0, 2, 0, 0, 0};
  sendto(server, reply, 9, 0, (sockaddr*)&ca, sizeof(ca));
  uint8_t req[6], answer[512];
  size_t n = BuildListQuery(req, RELAY_LIST_QUERY, 0, 0);
  EXPECT_EQ(ServerTransact(client, (sockaddr*)&sa, sizeof(sa), 18, req, n, answer, sizeof(answer)),
            9);
  uint8_t got[16];
  EXPECT_EQ(recv(server, got, sizeof(got), 0), 6);
  EXPECT_EQ(ServerTransact(-1, (sockaddr*)&sa, sizeof(sa), 18, req, n, answer, sizeof(answer)), 0);
  close(client);
  close(server);
}
