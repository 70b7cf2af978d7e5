// The link against the scripted controller: routing, parking, the idle rule,
// frame splitting and the frame size limits; and the sink list on its own.
#include "comm/qvserver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "comm/qvquery.h"
#include "comm/serverpool.h"
#include "comm/zelconnection.h"
#include "common/pyref.h"
#include "linktest.h"
#include "util/qvtime.h"

namespace {

// --- Sink list (no network) -------------------------------------------------------

TEST(SinkList, AddRemoveAndLimit) {
  CQVServer link("");
  CDeliveryLog log;
  std::vector<CRecordingSink*> sinks;
  // The link itself is the first sink, so 63 more fit.
  for (int i = 0; i < 63; i++) {
    sinks.push_back(new CRecordingSink("s", static_cast<uint16_t>(i + 1), &log));
    ASSERT_EQ(link.AddSink(sinks.back()), 1) << i;
  }
  CRecordingSink extra("x", 99, &log);
  EXPECT_EQ(link.AddSink(&extra), 0);
  EXPECT_EQ(link.AddSink(sinks[0]), 0);  // already registered
  link.RemoveSink(sinks[0]);
  EXPECT_EQ(link.AddSink(&extra), 1);
  for (auto* s : sinks) {
    link.RemoveSink(s);
    delete s;
  }
  link.RemoveSink(&extra);
}

TEST(SinkList, AllocatedIdsSkipHeldIdsAndBroadcast) {
  CQVServer link("");
  CDeliveryLog log;
  CRecordingSink one("a", 1, &log), three("b", 3, &log), high("c", 0x7FFE, &log);
  link.AddSink(&one);
  link.AddSink(&three);
  // 0 is the link's own id, 1 and 3 are held.
  EXPECT_EQ(link.AllocSinkID(), 2);
  EXPECT_EQ(link.AllocSinkID(), 4);
  for (uint16_t expect = 5; expect < 0x7FFE; expect++) ASSERT_EQ(link.AllocSinkID(), expect);
  link.AddSink(&high);
  // 0x7FFE is held and 0x7FFF is the broadcast handle; 0 and 1 are held too.
  EXPECT_EQ(link.AllocSinkID(), 2);
  link.RemoveSink(&one);
  link.RemoveSink(&three);
  link.RemoveSink(&high);
}

TEST(SinkList, BroadcastWalksASnapshot) {
  CQVServer link("");
  CDeliveryLog log;
  // A sink that leaves the list and registers another while a broadcast is
  // delivered to it.
  struct Leaver : CRecordingSink {
    Leaver(CQVServer* l, CRecordingSink* n, CDeliveryLog* lg)
        : CRecordingSink("leaver", 7, lg), link(l), next(n) {}
    void OnMessage(CQVMSG* msg) override {
      CRecordingSink::OnMessage(msg);
      link->RemoveSink(this);
      link->AddSink(next);
    }
    CQVServer* link;
    CRecordingSink* next;
  };
  CRecordingSink late("late", 8, &log), last("last", 9, &log);
  Leaver leaver(&link, &late, &log);
  link.AddSink(&leaver);
  link.AddSink(&last);
  CQVMSG msg(0x7FFF, 500, 0, 1);
  link.Dispatch(&msg);
  std::vector<Delivery> got = log.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].to, "leaver");
  EXPECT_EQ(got[1].to, "last");
  link.RemoveSink(&late);
  link.RemoveSink(&last);
}

TEST(SinkList, CompareVersion) {
  CQVServer link("");
  EXPECT_EQ(link.CompareVersion(0, 0), 0);
  EXPECT_EQ(link.CompareVersion(8, 8), -1);  // no version yet
  struct {
    uint32_t a, b, c;
    int expect;
  } cases[] = {{9, 0, 12, 1}, {8, 8, 0, 0}, {8, 8, 1, 1}, {8, 7, 500, -1}, {7, 99, 0, -1}};
  for (const auto& c : cases) {
    CQVMSG msg(0, 8121, 0, 1);
    msg.WriteString(CQVString("v"));
    msg.WriteInt(0);
    msg.WriteInt(c.a);
    msg.WriteInt(c.b);
    msg.WriteInt(c.c);
    msg.WriteInt(0);
    msg.Rewind();
    link.Dispatch(&msg);
    EXPECT_EQ(link.GetControllerVersion(), (c.a << 24) | (c.b << 16) | c.c);
    EXPECT_EQ(link.CompareVersion(8, 8), c.expect) << c.a << "." << c.b << "." << c.c;
  }
}

// --- The link's relay server list ------------------------------------------------

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// The line the link prints for a list, with the checksum computed in Python
// from the stored entry layout.
std::string ChecksumLine(const std::string& entries) {
  std::string sum = testref::RunPython("entries = '" + entries + "'\n" + R"(
import struct
total = 0
for line in entries.split(';'):
    if not line:
        continue
    name, host, port = line.split(',')
    total += sum(host.encode().ljust(128, b'\0') + struct.pack('<I', int(port)) +
                 name.encode().ljust(64, b'\0') + bytes(136) + bytes(32))
print('Server Pool CS:0x%08X' % (total & 0xffffffff))
)");
  return sum.substr(0, sum.find('\n')) + "\r\n";
}

TEST(LinkServerPool, ReadFromTheFolderAndSharedWithTheConnection) {
  testref::TempDir dir;
  WriteText(dir.File("servers.txt"), "eu,10.1.2.3,8500\r\nus,relay-us.test,8600\n");
  testing::internal::CaptureStdout();
  CServerPool* kept = nullptr;
  {
    CQVServer link(dir.File("").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ChecksumLine("eu,10.1.2.3,8500;us,relay-us.test,8600"));
    CServerPool* pool = link.GetServerPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetCount(), 2);
    EXPECT_STREQ(pool->GetPath(), dir.File("servers.txt").c_str());
    EXPECT_EQ(link.GetConnection()->GetPool(), pool);
    // The link and its connection object hold one reference each.
    EXPECT_EQ(pool->AddRef(), 3);
    kept = pool;
  }
  // Both let go: only the reference taken here is left.
  EXPECT_EQ(kept->GetCount(), 2);
  EXPECT_EQ(kept->Release(), 0);
}

TEST(LinkServerPool, EmptyOrUnusableListGivesTheDefaults) {
  // In these tests the relay_host setting is unset, so the defaults are the
  // empty list; a list that held entries must not survive as the defaults.
  CServerPool defaults("", 0);
  uint32_t defaultSum = defaults.ComputeChecksum();
  char expect[64];
  snprintf(expect, sizeof expect, "Server Pool CS:0x%08X\r\n", defaultSum);
  for (const char* text : {"", "no commas here\n", "a,b\n"}) {
    testref::TempDir dir;
    WriteText(dir.File("servers.txt"), text);
    testing::internal::CaptureStdout();
    CQVServer link(dir.File("").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expect) << text;
    EXPECT_EQ(link.GetServerPool()->GetCount(), defaults.GetCount()) << text;
    EXPECT_EQ(link.GetServerPool()->GetChecksum(), defaultSum) << text;
  }
  // Without a folder the list lives in the cache folder.
  WriteText(CServerPool::CacheFilePath("servers.txt"), "c,10.0.0.9,1\n");
  testing::internal::CaptureStdout();
  {
    CQVServer link("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ChecksumLine("c,10.0.0.9,1"));
  }
  unlink(CServerPool::CacheFilePath("servers.txt").c_str());
}

// --- Against the controller -------------------------------------------------

TEST_F(LinkTest, RoutingToSinksAndBroadcast) {
  ASSERT_TRUE(LogIn());
  CRecordingSink five("five", 5, &m_log), other("other", 6, &m_log);
  m_link->AddSink(&five);
  m_link->AddSink(&other);
  // Handle 5, handle 0, broadcast, the main window's own id, and a repeat
  // count of 5 in the handle of 20113.
  m_peer->Command("send 5 600 01020304");
  m_peer->Command("send 0 601");
  m_peer->Command("send 0x7fff 602");
  m_peer->Command("send 42 603");
  m_peer->Command("send 5 20113 0000");
  m_peer->Command("send 77 604");  // nobody holds 77
  ASSERT_TRUE(PumpUntil(10));
  std::vector<Delivery> expect = {
      {"main", 5, 600, 4},      {"five", 5, 600, 4},      {"main", 0, 601, 0},
      {"main", 0x7FFF, 602, 0}, {"five", 0x7FFF, 602, 0}, {"other", 0x7FFF, 602, 0},
      {"main", 42, 603, 0},     {"main", 5, 20113, 2},    {"five", 5, 20113, 2},
      {"main", 77, 604, 0},
  };
  // The link's own sink is first in the list but records nothing.
  std::vector<Delivery> got = m_log.Take();
  EXPECT_EQ(got, expect);
  m_link->RemoveSink(&five);
  m_link->RemoveSink(&other);
}

TEST_F(LinkTest, SplitAndMergedFrames) {
  ASSERT_TRUE(LogIn());
  // Half a header, then the rest: the first step only collects bytes.
  m_peer->Command("raw 0000e803");
  int r = 0;
  for (int i = 0; i < 100 && r != 1; i++) r = m_link->Pump(100);
  ASSERT_EQ(r, 1);
  EXPECT_EQ(m_log.Size(), 0u);
  m_peer->Command("raw 02000000aabb");
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(m_log.Take(), (std::vector<Delivery>{{"main", 0, 1000, 2}}));
  // Three frames in one write arrive in one receive and go out in one step.
  m_peer->Command("frames 3 0 1001 11223344");
  r = 0;
  for (int i = 0; i < 100 && r != 1; i++) r = m_link->Pump(100);
  ASSERT_EQ(r, 1);
  EXPECT_EQ(m_log.Take().size(), 3u);
}

struct LimitCase {
  const char* name;
  uint32_t length;
  bool dispatched;
};

TEST_F(LinkTest, FrameSizeLimits) {
  const LimitCase cases[] = {
      {"largest frame", 999992, true},
      {"one byte over", 999993, false},
      // Adding the header to this length would wrap to 0.
      {"length near 2^32", 0xFFFFFFF8u, false},
      {"largest length", 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    delete m_peer;
    m_peer = nullptr;
    ASSERT_TRUE(LogIn()) << c.name;
    m_peer->Command("header 0 700 " + std::to_string(c.length));
    if (c.dispatched) m_peer->Command("fill " + std::to_string(c.length));
    int r = 0;
    for (int i = 0; i < 200 && r != 2 && m_log.Size() == 0; i++) r = m_link->Pump(100);
    if (c.dispatched) {
      EXPECT_EQ(m_log.Take(), (std::vector<Delivery>{{"main", 0, 700, c.length}})) << c.name;
      EXPECT_TRUE(m_link->IsConnected()) << c.name;
    } else {
      EXPECT_EQ(r, 2) << c.name;
      EXPECT_FALSE(m_link->IsConnected()) << c.name;
      EXPECT_STRNE(m_link->GetCloseReason(), "") << c.name;
      EXPECT_EQ(m_log.Size(), 0u) << c.name;
      m_peer->Expect("EOF");
    }
  }
}

TEST_F(LinkTest, VersionMessage) {
  StartPeer({"--password", "secret", "--version", "9.0.12"});
  ASSERT_TRUE(LogIn());
  for (int i = 0; i < 100 && m_main->m_versionChecks == 0; i++) m_link->Pump(100);
  EXPECT_EQ(m_main->m_versionChecks, 1);
  EXPECT_EQ(m_link->GetControllerVersion(), (9u << 24) | 12u);
  EXPECT_EQ(m_link->CompareVersion(8, 8), 1);
  EXPECT_EQ(m_log.Size(), 0u);  // 8121 reaches no sink
  EXPECT_TRUE(m_link->IsConnected());
}

TEST_F(LinkTest, OldControllerIsClosedByTheVersionCheck) {
  StartPeer({"--password", "secret", "--version", "8.7.900"});
  ASSERT_TRUE(LogIn());
  int r = 0;
  for (int i = 0; i < 100 && r != 2; i++) r = m_link->Pump(100);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(m_main->m_versionChecks, 1);
  EXPECT_FALSE(m_link->IsConnected());
  m_peer->Expect("EOF");
}

TEST_F(LinkTest, ParkingDuringAQueryKeepsOrder) {
  ASSERT_TRUE(LogIn());
  CRecordingSink five("five", 5, &m_log);
  m_link->AddSink(&five);
  m_peer->Command("answers late");
  m_peer->Sync();
  int answered = 0;
  uint16_t queryHandle = 0;
  std::thread reader([&] {
    CQVQuery query;
    queryHandle = query.GetSinkID();
    CQVMSG request(0, 800, 0, 1);
    request.WriteInt(7);
    CQVMSG* answer = nullptr;
    answered = query.SendAndWait(&answer, &request);
    if (answered) answered = answer->GetMsgId() == 801 && answer->GetInt() == 7;
  });
  // Once the request is in, two other messages come before its answer.
  m_peer->Expect("RECV ");
  m_peer->Command("send 0 900");
  m_peer->Command("send 5 901");
  m_peer->Command("release");
  reader.join();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(m_link->ParkedCount(), 2);
  // Only the answer was delivered (the main window sees it first); the
  // others wait for the next pump.
  EXPECT_EQ(m_log.Take(), (std::vector<Delivery>{{"main", queryHandle, 801, 4}}));
  m_link->Pump(0);
  std::vector<Delivery> expect = {{"main", 0, 900, 0}, {"main", 5, 901, 0}, {"five", 5, 901, 0}};
  EXPECT_EQ(m_log.Take(), expect);
  EXPECT_EQ(m_link->ParkedCount(), 0);
  m_link->RemoveSink(&five);
}

TEST_F(LinkTest, QueryAnswersAndFailures) {
  ASSERT_TRUE(LogIn());
  m_link->SetClock(TestClock::Fast);
  CQVQuery query;
  CQVMSG* answer = nullptr;
  // X on handle h comes back as X+1 on h.
  CQVMSG ask(0, 1200, 0, 1);
  ASSERT_EQ(query.SendAndWait(&answer, &ask), 1);
  EXPECT_EQ(answer->GetMsgId(), 1201);
  EXPECT_EQ(answer->GetHandle(), query.GetSinkID());
  std::string sent = m_peer->Expect("RECV " + std::to_string(query.GetSinkID()) + " 1200");
  EXPECT_FALSE(sent.empty());
  // An answer of another id under the same handle ends the wait with failure.
  m_peer->Command("answers wrong");
  m_peer->Sync();
  CQVMSG wrong(0, 1300, 0, 1);
  EXPECT_EQ(query.SendAndWait(&answer, &wrong), 0);
  // A broadcast never ends a wait; silence runs into the time-out.
  m_peer->Command("answers silent");
  m_peer->Command("send 0x7fff 1401");
  m_peer->Sync();
  query.SetTimeout(3000);
  CQVMSG silent(0, 1400, 0, 1);
  EXPECT_EQ(query.SendAndWait(&answer, &silent), 0);
  EXPECT_TRUE(m_link->IsConnected());
}

TEST_F(LinkTest, IdleRule) {
  StartPeer({"--password", "secret"});
  TestClock::now = 5000;
  m_link->SetClock(TestClock::Read);
  ASSERT_TRUE(LogIn());
  // Quiet both ways for just 10,000 ms: still open.
  TestClock::now += 10000;
  EXPECT_EQ(m_link->Pump(0), 0);
  EXPECT_TRUE(m_link->IsConnected());
  // Something sent 3 s ago keeps it open even with the controller silent.
  TestClock::now += 7001;
  CQVMSG keepAlive(0, 1500, 0, 1);
  ASSERT_EQ(m_link->SendMsg(&keepAlive), 1);
  m_peer->Expect("RECV 0 1500");
  // Its write, which stamps the last send time, is over.
  ASSERT_TRUE(m_link->GetConnection()->WaitSent(5000));
  TestClock::now += 3000;
  EXPECT_EQ(m_link->Pump(0), 0);
  EXPECT_TRUE(m_link->IsConnected());
  EXPECT_STREQ(m_link->GetCloseReason(), "");
  // 10,001 ms of no traffic and 5,001 ms without bytes: closed, with a reason.
  TestClock::now += 7001;
  EXPECT_EQ(m_link->Pump(0), 2);
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_STRNE(m_link->GetCloseReason(), "");
  EXPECT_EQ(m_link->GetEndReason(),
            "link to 127.0.0.1:" + std::to_string(m_peer->Port()) + " lost: no traffic for 10 s");
  m_peer->Expect("EOF");
}

TEST_F(LinkTest, ConnectStateIsSeenByThePump) {
  ASSERT_TRUE(LogIn());
  CRecordingSink sink("s", 9, &m_log);
  m_link->AddSink(&sink);
  m_link->Pump(0);
  m_peer->Command("close");
  int r = 0;
  for (int i = 0; i < 100 && r != 2; i++) r = m_link->Pump(100);
  EXPECT_EQ(r, 2);
  // The step that finds the link down tells the sinks.
  EXPECT_EQ(sink.m_states, (std::vector<int>{1}));
  EXPECT_EQ(m_link->Pump(0), 2);
  EXPECT_EQ(sink.m_states, (std::vector<int>{1, 0}));
  m_link->RemoveSink(&sink);
}

// A buffer filled by a held frame and an incomplete one: the nested read
// closes the link with a reason instead of reading 0 bytes as a peer close.
TEST_F(LinkTest, BufferFullDuringNestedWait) {
  ASSERT_TRUE(LogIn());
  struct Nester : CSocketSink {
    explicit Nester(CQVServer* l) : CSocketSink(static_cast<uint16_t>(3)), link(l) {}
    void OnMessage(CQVMSG* msg) override {
      if (msg->GetMsgId() != 600) return;
      CQVMSG* got = link->WaitMsg(77, 5000);
      result = got != nullptr;
      delete got;
      nested = 1;
    }
    CQVServer* link;
    int result = -1;
    int nested = 0;
  } nester(m_link);
  m_link->AddSink(&nester);
  m_peer->Command("header 3 600 600000");
  m_peer->Command("fill 600000");
  m_peer->Command("header 0 601 500000");
  m_peer->Command("fill 500000");
  int r = 0;
  for (int i = 0; i < 100 && !nester.nested; i++) r = m_link->Pump(100);
  EXPECT_EQ(nester.nested, 1);
  EXPECT_EQ(nester.result, 0);
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_STREQ(m_link->GetCloseReason(), "Receive buffer full, closing the link");
  EXPECT_EQ(m_link->Pump(0), 2);
  (void)r;
  m_link->RemoveSink(&nester);
}

TEST_F(LinkTest, CloseWhileOtherThreadsSendAndPump) {
  ASSERT_TRUE(LogIn());
  std::atomic<int> stop{0};
  std::thread sender([&] {
    CQVMSG msg(0, 1600, 0, 1);
    msg.WriteInt(1);
    for (int i = 0; i < 500 && !stop; i++) {
      if (!m_link->SendMsg(&msg)) break;
    }
  });
  uint32_t start = GetTickCount();
  std::thread pumper([&] {
    while (m_link->Pump(5000) != 2) {
    }
  });
  m_peer->Expect("RECV 0 1600");
  m_link->CloseConnection();
  pumper.join();
  stop = 1;
  sender.join();
  // The pump's 5 s wait was cut short by the close.
  EXPECT_LT(GetTickCount() - start, 4000u);
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_EQ(m_link->Pump(0), 2);
}

}  // namespace
