// Local discovery against the scripted responder, broadcasting to
// 127.255.255.255 on the responder's own port.
#include "comm/syslocator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "linktest.h"
#include "peer.h"

namespace {

uint32_t LoopbackBroadcast() {
  return inet_addr("127.255.255.255");
}

int CountRequests(const std::vector<std::string>& lines, const std::string& type) {
  int n = 0;
  for (const auto& l : lines) n += l == "UDPREQ " + type + " 8";
  return n;
}

TEST(SysLocator, BothReplyKinds) {
  CPeer peer({"--udp", "--record", "Home:1:3:", "--record", "Cabin:6:0x83:2199"});
  CSysLocator locator(300, LoopbackBroadcast(), peer.UdpPort());
  locator.SetClock(TestClock::Read);
  QVT_PINGA a;
  ASSERT_EQ(locator.CollectNextSystem(&a, 5000), 1);
  EXPECT_EQ(a.m_type, 2u);
  EXPECT_EQ(a.m_address, inet_addr("127.0.0.1"));
  EXPECT_EQ(a.m_port, peer.Port());
  EXPECT_EQ(a.m_class, 1);
  EXPECT_EQ(a.m_model, 3);
  EXPECT_EQ(CSysLocator::GatewayName(a.m_cGatewayName).Compare("Home"), 0);
  ASSERT_EQ(locator.CollectNextSystem(&a, 5000), 1);
  EXPECT_EQ(a.m_port, 2199);
  EXPECT_EQ(a.m_class, 6);
  EXPECT_EQ(a.m_model, 0x83);
  EXPECT_EQ(CSysLocator::GatewayName(a.m_cGatewayName).Compare("Cabin"), 0);
  // The clock has not moved: no second broadcast, no further reply.
  EXPECT_EQ(locator.CollectNextSystem(&a, 0), 0);
  EXPECT_EQ(a.m_type, 0u);  // zeroed when nothing came

  CSysLocator locator51(300, LoopbackBroadcast(), peer.UdpPort());
  QVT_PING51A b;
  ASSERT_EQ(locator51.CollectNextSystem(&b, 5000), 1);
  EXPECT_EQ(b.m_type, 18504u);
  EXPECT_EQ(b.m_port, peer.Port());
  EXPECT_EQ(memcmp(b.m_cGatewayMAC, "00A0B1C2D3E4", 12), 0);
  EXPECT_EQ(strncmp(b.m_text, "free text", 128), 0);
  std::vector<std::string> lines = peer.Sync();
  EXPECT_EQ(CountRequests(lines, "1"), 1);
  EXPECT_EQ(CountRequests(lines, "18503"), 1);
}

TEST(SysLocator, WrongLengthsAndTypesAreDropped) {
  CPeer peer({"--udp", "--record", "Home:1:3:"});
  peer.Command("udp junk");
  peer.Sync();
  CSysLocator locator(300, LoopbackBroadcast(), peer.UdpPort());
  locator.SetClock(TestClock::Read);
  QVT_PINGA a;
  // One byte too long, then an unknown type, then the real record.
  EXPECT_EQ(locator.CollectNextSystem(&a, 5000), 0);
  EXPECT_EQ(locator.CollectNextSystem(&a, 5000), 0);
  EXPECT_EQ(locator.CollectNextSystem(&a, 5000), 1);
  EXPECT_EQ(a.m_type, 2u);
  QVT_PINGA d;
  uint8_t raw[41] = {2};
  EXPECT_EQ(CSysLocator::DecodePingA(raw, 41, &d), 0);
  EXPECT_EQ(CSysLocator::DecodePingA(raw, 39, &d), 0);
  QVT_PING51A e;
  EXPECT_EQ(CSysLocator::DecodePing51A(raw, 40, &e), 0);
}

// Calls that each take 101 ms without an answer broadcast every fourth call.
TEST(SysLocator, RebroadcastInterval) {
  CPeer peer({"--udp"});
  peer.Command("udp silent");
  peer.Sync();
  TestClock::now = 50000;
  CSysLocator locator(300, LoopbackBroadcast(), peer.UdpPort());
  locator.SetClock(TestClock::Read);
  QVT_PINGA a;
  std::vector<int> perCall;
  for (int call = 0; call < 9; call++) {
    locator.CollectNextSystem(&a, 0);
    TestClock::now += 101;
  }
  // Requests at calls 1, 4 and 7 (0 ms, 303 ms, 606 ms).
  std::vector<std::string> lines;
  for (int i = 0; i < 3; i++) lines.push_back(peer.Expect("UDPREQ"));
  std::vector<std::string> rest = peer.Sync();
  EXPECT_EQ(CountRequests(lines, "1") + CountRequests(rest, "1"), 3);
  EXPECT_EQ(locator.NetworkState(), 0u);
}

TEST(SysLocator, ControllerFilter) {
  struct {
    uint8_t cls, model;
    SYSLOCATOR_FILTER filter;
    int expect;
  } cases[] = {
      {1, 3, SYSLOCATOR_FILTER_LOW, 1},
      {6, 0x13, SYSLOCATOR_FILTER_ALL, 0},
      {6, 0x83, SYSLOCATOR_FILTER_HIGH, 1},
      {6, 0x83, SYSLOCATOR_FILTER_LOW, 0},
      {6, 0x83, SYSLOCATOR_FILTER_ALL, 1},
      {2, 0, SYSLOCATOR_FILTER_LOW, 0},
      {2, 0, SYSLOCATOR_FILTER_HIGH, 0},
      {2, 0, SYSLOCATOR_FILTER_ALL, 0},
      {12, 0x7F & ~0x10, SYSLOCATOR_FILTER_LOW, 1},
      {10, 0, SYSLOCATOR_FILTER_ALL, 0},
      {0, 0, SYSLOCATOR_FILTER_ALL, 0},
  };
  for (const auto& c : cases) {
    QVT_PINGA r;
    memset(&r, 0, sizeof r);
    r.m_class = c.cls;
    r.m_model = c.model;
    EXPECT_EQ(CSysLocator::IsOVRAController(&r, c.filter), c.expect)
        << int(c.cls) << "/" << int(c.model) << "/" << c.filter;
  }
  EXPECT_EQ(CSysLocator::IsOVRAController(nullptr, SYSLOCATOR_FILTER_ALL), 0);
}

TEST(SysLocator, NamesAreBoundedTo28) {
  char field[28];
  memcpy(field, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01", 28);  // full: no terminator
  CQVString name = CSysLocator::GatewayName(field);
  EXPECT_EQ(name.GetLength(), 28);
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString("ABCDEFGHIJKLMNOPQRSTUVWXYZ01")), 1);
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01")), 1);
  // Only 28 characters take part.
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString("ABCDEFGHIJKLMNOPQRSTUVWXYZ012")), 1);
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString("ABCDEFGHIJKLMNOPQRSTUVWXYZ0")), 0);
  memset(field, 0, sizeof field);
  memcpy(field, "Home", 4);
  EXPECT_EQ(CSysLocator::GatewayName(field).GetLength(), 4);
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString("Home")), 1);
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString("Hom")), 0);
  EXPECT_EQ(CSysLocator::GatewayNameEquals(field, CQVString(L"Hom\x0101")), 0);
}

}  // namespace
