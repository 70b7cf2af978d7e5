// The link's send queue: senders on any thread return at once while the
// connection's sender thread writes their frames, whole and in order, over
// every transport (direct TCP to the scripted controller, and through the
// relay-service simulator a reliable-UDP link, a relayed TCP session and a
// direct address); a controller that reads nothing ends the link at the
// queue's byte bound or at the stall limit with "a send failed", as does a
// write that fails; and closing or deleting a stalled link waits for
// nothing. When this program ends a TCP link that still holds bytes of it
// (frames queued or being written, bytes waiting in the socket) the stream
// is reset at once, directly and through a relayed session alike, so the
// controller never reads an orderly end after part of a frame; a link that
// holds none ends in the orderly way, after every frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/qvquery.h"
#include "comm/zelconnection.h"
#include "common/pyref.h"
#include "linktest.h"
#include "relaysim.h"
#include "util/qvtime.h"

namespace {

constexpr int kThreads = 4;
constexpr int kFramesEach = 60;
// The largest frame the controller's side takes (header included).
constexpr uint32_t kBigPayload = CQVMSG::kMaxLength - CQVMSG::kHeaderSize;
// Messages of that size that fill both sockets of a link whose controller
// reads nothing (up to 4 MB send buffer, a fresh receive buffer's 128 KB),
// so that the write after them waits.
constexpr int kFillMessages = 16;

// Frame `seq` of sender `thread`: handle = thread, id 5000, the sequence
// number, then (seq * 613) % 3000 filler bytes of the thread's own value, so
// that frames of many sizes (some over a reliable-UDP frame) mix.
std::vector<uint8_t> OrderFrame(int thread, int seq) {
  const uint32_t filler = (uint32_t)(seq * 613) % 3000;
  const uint32_t length = 4 + filler;
  std::vector<uint8_t> f = {(uint8_t)thread,        0, 0x88, 0x13, (uint8_t)length,
                            (uint8_t)(length >> 8), 0, 0};
  for (int i = 0; i < 4; i++) f.push_back((uint8_t)(seq >> (8 * i)));
  f.insert(f.end(), filler, (uint8_t)(0xA0 + thread));
  return f;
}

// The RECV lines the peer printed ("RECV <handle> <id> <hex>"), checked
// against the frames: each sender's frames arrive whole and in its order.
void ExpectInOrder(const std::vector<std::string>& lines) {
  std::map<int, int> next;
  for (const std::string& line : lines) {
    int handle = -1, id = -1;
    char hex[8192];
    hex[0] = 0;
    ASSERT_GE(sscanf(line.c_str(), "RECV %d %d %8191s", &handle, &id, hex), 2) << line;
    ASSERT_EQ(id, 5000) << line;
    ASSERT_TRUE(handle >= 1 && handle <= kThreads) << line;
    const int seq = next[handle]++;
    std::vector<uint8_t> want = OrderFrame(handle, seq);
    EXPECT_EQ(hex, testref::ToHex(want.data() + 8, want.size() - 8))
        << "sender " << handle << " frame " << seq;
  }
  for (int t = 1; t <= kThreads; t++) EXPECT_EQ(next[t], kFramesEach) << "sender " << t;
}

// The peer's lines for every frame the threads send, up to the first it
// does not report.
std::vector<std::string> ReceivedFrames(const std::function<std::string()>& next) {
  std::vector<std::string> lines;
  for (int i = 0; i < kThreads * kFramesEach; i++) {
    std::string line = next();
    if (line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

// kThreads threads sending their frames at once.
void SendFromThreads(CZelConnection& conn) {
  std::vector<std::thread> senders;
  for (int t = 1; t <= kThreads; t++) {
    senders.emplace_back([&conn, t] {
      for (int seq = 0; seq < kFramesEach; seq++) {
        std::vector<uint8_t> f = OrderFrame(t, seq);
        ASSERT_EQ(conn.Send(f.data(), (uint32_t)f.size(), 0), 1);
      }
    });
  }
  for (std::thread& s : senders) s.join();
}

TEST(SendQueue, FramesFromManyThreadsArriveWholeAndInOrderOverDirectTCP) {
  CPeer peer;
  CZelConnection conn;
  sockaddr_in sa = peer.Address();
  ASSERT_EQ(conn.ConnectDirect(&sa, 3000), CZelConnection::CONNECT_OK);
  EXPECT_EQ(peer.Expect("PRIMER"), "PRIMER ok");
  SendFromThreads(conn);
  ExpectInOrder(ReceivedFrames([&] { return peer.Expect("RECV "); }));
  EXPECT_TRUE(conn.WaitSent(5000));
  EXPECT_EQ(conn.QueuedBytes(), 0u);
}

class SendQueueRelay : public ::testing::Test {
 protected:
  void SetUp() override { SetRelayWaitScale(10); }
  void TearDown() override {
    SetRelayWaitScale(100);
    SetClientNATState(NAT_STATE_UNTESTED);
  }
  // A connection by name through the simulator, whose servers answer a
  // find with `find` ("find all both ..."); null when it did not connect.
  std::unique_ptr<CZelConnection> ConnectThrough(CRelaySim& sim, const char* find) {
    sim.Command(find);
    sim.Sync();
    const std::string list = m_dir.File("servers.txt");
    if (!sim.WriteList(list)) return nullptr;
    auto conn = std::make_unique<CZelConnection>(0, list.c_str());
    CQuietListener quiet;
    if (conn->Connect(&quiet, "HomeController") != 1) return nullptr;
    return conn;
  }
  testref::TempDir m_dir;
};

TEST_F(SendQueueRelay, FramesFromManyThreadsArriveWholeAndInOrderOverEveryRelayPath) {
  struct Path {
    const char* name;
    const char* find;
    int reliableUDP;
  };
  const Path paths[] = {{"reliable UDP", "find all both ack", 1},
                        {"relayed TCP session", "find all both session", 0},
                        {"direct address", "find all both direct", 0}};
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    CRelaySim sim({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    ASSERT_TRUE(sim.Ok());
    auto conn = ConnectThrough(sim, path.find);
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->IsReliableUDP(), path.reliableUDP);
    SendFromThreads(*conn);
    ExpectInOrder(ReceivedFrames([&] { return sim.WaitFor("RECV "); }));
    EXPECT_TRUE(conn->WaitSent(5000));
  }
}

// A reliable-UDP controller that takes nothing (its end drops the data
// frames unacknowledged): the senders return at once, the stalled write ends
// the link with "a send failed" at the stall limit; deleting such a link
// (the program's end) waits for nothing.
TEST_F(SendQueueRelay, AStalledReliableUDPLinkEndsAsAFailedSendAndIsDeletedAtOnce) {
  for (bool deleteIt : {false, true}) {
    SCOPED_TRACE(deleteIt ? "deleted" : "stalled");
    CRelaySim sim({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    ASSERT_TRUE(sim.Ok());
    auto conn = ConnectThrough(sim, "find all both ack");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->IsReliableUDP());
    conn->SetSendStallMs(1500);
    sim.Command("deaf on");
    sim.Sync();
    // Far more than the send window holds before it waits for room.
    std::vector<uint8_t> frame = OrderFrame(1, 2000);
    const uint32_t start = GetTickCount();
    for (int i = 0; i < 200; i++) ASSERT_EQ(conn->Send(frame.data(), (uint32_t)frame.size(), 0), 1);
    EXPECT_TRUE(conn->IsConnected()) << "the senders returned before the stall limit";
    if (deleteIt) {
      conn.reset();
      EXPECT_LT(GetTickCount() - start, 2000u);
      continue;
    }
    EXPECT_TRUE(conn->WaitSent(30000));
    EXPECT_FALSE(conn->IsConnected());
    EXPECT_EQ(conn->GetEndCause(), CZelConnection::END_SEND_FAILED);
  }
}

// Polls the controller's view of the connection (controller.py's
// "linkstate", which reads nothing) until it is `want`: the milliseconds
// that took, or -1 when it was not so within ms.
long LinkStateWithin(CPeer* peer, const std::string& want, uint32_t ms) {
  const uint32_t start = GetTickCount();
  std::string seen;
  do {
    peer->Command("linkstate");
    seen = peer->Expect("LINKSTATE ");
    if (seen == "LINKSTATE " + want) return (long)(GetTickCount() - start);
  } while (GetTickCount() - start < ms && !seen.empty());
  ADD_FAILURE() << "the controller's connection is " << seen << ", not " << want << " after "
                << ms << " ms";
  return -1;
}

// A frame of `payload` bytes of 0x5A with the largest id a test uses.
std::vector<uint8_t> BulkFrame(uint32_t payload) {
  std::vector<uint8_t> f = {0, 0, 0xA4, 0x06, (uint8_t)payload, (uint8_t)(payload >> 8),
                            (uint8_t)(payload >> 16), (uint8_t)(payload >> 24)};
  f.insert(f.end(), payload, 0x5A);
  return f;
}

// A relayed TCP session this program ends with frames still queued is reset
// at once: the relay's side meets the reset, not an orderly end.
TEST_F(SendQueueRelay, ClosingWithUnsentBytesResetsTheRelayedSession) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
  ASSERT_TRUE(sim.Ok());
  auto conn = ConnectThrough(sim, "find all both session");
  ASSERT_TRUE(conn);
  ASSERT_FALSE(conn->IsReliableUDP());
  sim.Command("tcppause on");
  sim.Sync();
  const std::vector<uint8_t> big = BulkFrame(kBigPayload);
  for (int i = 0; i < kFillMessages; i++)
    ASSERT_EQ(conn->Send(big.data(), (uint32_t)big.size(), 0), 1);
  const uint32_t start = GetTickCount();
  conn->CloseConnection();
  EXPECT_LT(GetTickCount() - start, 1000u);
  sim.Command("tcppause off");
  // Another TCP connection of the connect (a relay that lost the race) may
  // end first, in order and before its first byte: only the session resets.
  const std::string end = sim.WaitFor("END reset ");
  EXPECT_FALSE(end.empty()) << "the relayed session was not reset";
  for (const std::string& e : sim.EventsStarting("END eof "))
    EXPECT_EQ(e, "END eof 0") << "an orderly end after part of a frame";
  EXPECT_EQ(conn->GetEndCause(), CZelConnection::END_LOCAL);
}

class LinkClose : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    StartPeer({"--password", "secret", "--rcvbuf", "65536"});
    ASSERT_TRUE(LogIn());
    m_peer->Command("recvhex 64");
  }
  CZelConnection* Conn() { return m_link->GetConnection(); }
  int SendFrame(uint32_t payload) {
    CQVMSG msg(0, 1700, payload, 1);
    std::vector<uint8_t> filler(payload, 0x5A);
    msg.WriteData(filler.data(), payload);
    return m_link->SendMsg(&msg);
  }
};

// How a link this program ends leaves the controller: with bytes of the
// link still held on the client's side the controller's connection is reset
// within a second (its kernel's view, while it reads nothing), and reading
// again it meets the reset, never an orderly end after part of a frame; with
// none the controller reads every frame and then the orderly end. The
// controller's receive buffer is small, so that its side fills soon.
TEST_F(LinkClose, WithUnsentBytesTheStreamIsResetAndWithoutItEndsInOrder) {
  enum Ending { CLOSED, DELETED };
  struct Case {
    const char* name;
    int frames;        // sent while the controller reads nothing
    uint32_t payload;  // each
    bool written;      // all of them written to the socket before the end
    Ending ending;
    bool reset;
  };
  const Case cases[] = {
      // Most of it still in the link's queue, a frame half written.
      {"queued", kFillMessages, kBigPayload, false, CLOSED, true},
      // Queue empty, the bytes wait in the socket (more than the
      // controller's side takes, less than the client's side holds).
      {"in the socket", 10, 20000, true, CLOSED, true},
      // The controller took every frame.
      {"all taken", 10, 20000, true, CLOSED, false},
      // The program's end deletes the link (last: no link is left).
      {"queued, deleted", kFillMessages, kBigPayload, false, DELETED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(m_link, nullptr);
    if (c.reset) {
      m_peer->Command("pause");
      m_peer->Sync();
    }
    for (int i = 0; i < c.frames; i++) ASSERT_EQ(SendFrame(c.payload), 1);
    if (c.written) ASSERT_TRUE(Conn()->WaitSent(5000));
    if (!c.reset) {
      for (int i = 0; i < c.frames; i++)
        EXPECT_EQ(m_peer->Expect("RECV 0 1700 "), "RECV 0 1700 +" + std::to_string(c.payload));
    }
    const uint32_t start = GetTickCount();
    if (c.ending == CLOSED) {
      m_link->CloseConnection();
    } else {
      DeleteLink();
    }
    EXPECT_LT(GetTickCount() - start, 1000u);
    if (c.reset) {
      const long ms = LinkStateWithin(m_peer, "CLOSE", 1000);
      EXPECT_GE(ms, 0);
      m_peer->Command("resume");
      const std::string end = m_peer->Expect("END ");
      EXPECT_EQ(end.compare(0, 10, "END reset "), 0) << end;
    } else {
      EXPECT_EQ(m_peer->Expect("END "), "END eof 0");
    }
    if (m_link) {
      EXPECT_EQ(Conn()->GetEndCause(), CZelConnection::END_LOCAL);
      // Another session for the next case.
      m_peer->Expect("EOF");
      m_peer->Command("resume");
      ASSERT_TRUE(LogIn());
    }
  }
}

// A link logged in to a controller that, once told, reads nothing. The
// sockets on both ends take a few megabytes before a write waits.
class SendQueueLink : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    StartPeer({"--password", "secret"});
    ASSERT_TRUE(LogIn());
    m_peer->Command("pause");
    m_peer->Sync();
  }
  CZelConnection* Conn() { return m_link->GetConnection(); }
  // One message of the largest size, through the link.
  int SendBig() {
    CQVMSG msg(0, 1700, kBigPayload, 1);
    msg.WriteData(m_filler.data(), kBigPayload);
    return m_link->SendMsg(&msg);
  }
  std::string SendFailed() {
    return "link to 127.0.0.1:" + std::to_string(m_peer->Port()) + " lost: a send failed";
  }
  std::vector<uint8_t> m_filler = std::vector<uint8_t>(kBigPayload, 0x5A);
};

// Up to the bound every message is queued at once; the one past it ends the
// link as a stall does (a reset), and the queue is let go.
TEST_F(SendQueueLink, PastTheByteBoundTheLinkEndsAsStalled) {
  ASSERT_GE(CZelConnection::kSendQueueBytes, size_t(64) << 20);
  int accepted = 0;
  size_t heldBefore = 0;
  const uint32_t start = GetTickCount();
  while (accepted < 200) {
    heldBefore = Conn()->QueuedBytes();
    if (!SendBig()) break;
    accepted++;
    ASSERT_LE(Conn()->QueuedBytes(), CZelConnection::kSendQueueBytes);
  }
  // Queued, not written: nothing waited for the controller.
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_GE((size_t)accepted * CQVMSG::kMaxLength,
            CZelConnection::kSendQueueBytes - (size_t)4 * CQVMSG::kMaxLength)
      << accepted << " messages queued";
  EXPECT_GT(heldBefore + CQVMSG::kMaxLength, CZelConnection::kSendQueueBytes)
      << "refused with room left";
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_EQ(m_link->GetEndReason(), SendFailed());
  // What the sockets held is not delivered after the end.
  EXPECT_GE(LinkStateWithin(m_peer, "CLOSE", 1000), 0);
  EXPECT_TRUE(Conn()->WaitSent(5000));
  EXPECT_EQ(Conn()->QueuedBytes(), 0u);
  EXPECT_EQ(SendBig(), 0);
  EXPECT_EQ(m_link->Pump(0), 2);
}

// A controller that reads nothing for the stall limit ends the link with
// "a send failed" (a reset), as a blocking send did; the senders had long
// returned, and the upload check sees the queue as busy meanwhile.
TEST_F(SendQueueLink, AStalledWriteEndsTheLinkAfterTheStallLimit) {
  constexpr uint32_t kStallMs = 1500;
  Conn()->SetSendStallMs(kStallMs);
  const uint32_t start = GetTickCount();
  for (int i = 0; i < kFillMessages; i++) ASSERT_EQ(SendBig(), 1);
  EXPECT_TRUE(m_link->IsConnected()) << "the senders returned before the stall limit";
  EXPECT_GT(Conn()->QueuedBytes(), 0u);
  EXPECT_EQ(Conn()->IsWritable(), 0);
  // The session goes on pumping meanwhile, and sees the end.
  int r = 0;
  for (int i = 0; i < 100 && r != 2; i++) r = m_link->Pump(100);
  EXPECT_EQ(r, 2);
  EXPECT_GE(GetTickCount() - start, kStallMs);
  EXPECT_EQ(m_link->GetEndReason(), SendFailed());
  EXPECT_GE(LinkStateWithin(m_peer, "CLOSE", 1000), 0);
  EXPECT_TRUE(Conn()->WaitSent(5000));
  EXPECT_EQ(Conn()->QueuedBytes(), 0u);
}

// A write that fails (the controller resets the link under it) ends the
// link at once with "a send failed"; what was queued behind goes with it.
TEST_F(SendQueueLink, AFailedWriteEndsTheLinkAndDropsTheQueue) {
  for (int i = 0; i < kFillMessages; i++) ASSERT_EQ(SendBig(), 1);
  m_peer->Command("close");
  m_peer->Expect("EOF");
  EXPECT_TRUE(Conn()->WaitSent(10000));
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_EQ(Conn()->GetEndCause(), CZelConnection::END_SEND_FAILED);
  EXPECT_EQ(m_link->GetEndReason(), SendFailed());
  EXPECT_EQ(SendBig(), 0);
}

// Read again, slowly and then at full speed, the controller gets every
// message in order, and a query sent behind them is answered once its frame
// is written.
TEST_F(SendQueueLink, OnceTheControllerReadsAgainEverythingArrivesAndQueriesAreAnswered) {
  for (int i = 0; i < kFillMessages; i++) ASSERT_EQ(SendBig(), 1);
  m_peer->Command("recvhex 64");
  // Slowly at first (32 MB/s), then at full speed.
  m_peer->Command("readrate 32000000");
  for (int i = 0; i < kFillMessages / 2; i++)
    EXPECT_EQ(m_peer->Expect("RECV 0 1700"), "RECV 0 1700 +999992");
  m_peer->Command("resume");
  for (int i = kFillMessages / 2; i < kFillMessages; i++)
    EXPECT_EQ(m_peer->Expect("RECV 0 1700"), "RECV 0 1700 +999992");
  CQVQuery query;
  query.SetTimeout(10000);
  CQVMSG request(0, 1800, 0, 1);
  CQVMSG* answer = nullptr;
  EXPECT_EQ(query.SendAndWait(&answer, &request), 1);
  EXPECT_TRUE(m_link->IsConnected());
}

// Closing a link whose write is stuck waits for nothing: the queued frames
// are dropped.
TEST_F(SendQueueLink, CloseDoesNotWaitForAStalledController) {
  for (int i = 0; i < kFillMessages; i++) ASSERT_EQ(SendBig(), 1);
  const uint32_t start = GetTickCount();
  m_link->CloseConnection();
  EXPECT_TRUE(Conn()->WaitSent(2000));
  EXPECT_LT(GetTickCount() - start, 2000u);
  EXPECT_EQ(Conn()->GetEndCause(), CZelConnection::END_LOCAL);
  EXPECT_EQ(Conn()->QueuedBytes(), 0u);
}

// Nor does deleting it, as the program's end does.
TEST_F(SendQueueLink, DeletingTheLinkDoesNotWaitForAStalledController) {
  for (int i = 0; i < kFillMessages; i++) ASSERT_EQ(SendBig(), 1);
  const uint32_t start = GetTickCount();
  DeleteLink();
  EXPECT_LT(GetTickCount() - start, 2000u);
}

}  // namespace
