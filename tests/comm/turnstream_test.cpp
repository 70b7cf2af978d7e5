// Relay streams and the stream pool against the relay's end of the stream
// (tests/peers/relay_stream.py), which checks every frame it receives.
#include "comm/turnstream.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "comm/mainwndhook.h"
#include "comm/qvmsg.h"
#include "comm/socketsink.h"
#include "comm/turnstreampool.h"
#include "common/child_process.h"
#include "common/pyref.h"
#include "util/md5.h"
#include "util/qvsemaphore.h"
#include "util/qvtime.h"

namespace {

class CStreamRelay {
 public:
  explicit CStreamRelay(int listeners = 1) {
    m_child.StartPeer("relay_stream.py", {"--listeners", std::to_string(listeners)});
    for (int i = 0; i < listeners; i++) {
      std::istringstream in(m_child.WaitFor("PORT ", 10000));
      std::string w;
      int index = 0, port = 0;
      in >> w >> index >> port;
      m_ports.push_back((uint32_t)port);
    }
  }
  uint32_t Port(int i = 0) const { return m_ports[i]; }
  void Command(const std::string& line) { m_child.WriteLine(line); }
  std::string WaitFor(const std::string& prefix, unsigned int ms = 10000) {
    return m_child.WaitFor(prefix, ms);
  }
  std::vector<std::string> Sync() {
    std::vector<std::string> lines;
    m_child.Sync(&lines, 10000);
    return lines;
  }

 private:
  CChildProcess m_child;
  std::vector<uint32_t> m_ports;
};

std::vector<uint8_t> Id(uint8_t seed) {
  std::vector<uint8_t> id(CTURNStream::kIdSize);
  for (size_t i = 0; i < id.size(); i++) id[i] = (uint8_t)(seed + i);
  return id;
}

std::string Md5(const void* p, size_t n) {
  CMD5 md5;
  md5.update((const uint8_t*)p, n);
  md5.finalize();
  return md5.hex_digest();
}

// Streams are deleted through Release; this keeps a test's reference.
struct StreamRef {
  CTURNStream* s;
  explicit StreamRef(CTURNStream* stream) : s(stream) {}
  ~StreamRef() { s->Release(); }
  CTURNStream* operator->() { return s; }
};

// Collects what the receive thread delivers.
class CCollector : public CTURNStreamReceiver {
 public:
  void ProcessTURNMessage(CQVMSG* msg) override {
    std::lock_guard<std::mutex> l(m_lock);
    m_ids.push_back(msg->GetMsgId());
    m_sem.Signal();
  }
  int WaitCount(size_t n, unsigned int ms) {
    for (;;) {
      {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_ids.size() >= n) return 1;
      }
      if (!m_sem.Wait(ms)) return 0;
    }
  }
  std::vector<uint16_t> Ids() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_ids;
  }

 private:
  std::mutex m_lock;
  std::vector<uint16_t> m_ids;
  CQVAutoSemaphore m_sem;
};

// Takes the receiver away and waits until no call into it can be under way.
void StopReceiving(StreamRef& s, CTURNStreamReceiver* receiver) {
  s->AddRef();
  s->ReleaseReceiver(receiver);
  s->SignalExit();
  EXPECT_TRUE(s->WaitStopped(5000));
}

class TURNStream : public ::testing::Test {
 protected:
  void SetUp() override { CTURNStream::ClearAddressCache(); }
  CStreamRelay m_relay;
};

TEST_F(TURNStream, HandshakeBytesAndDataBothWays) {
  // A description with mode 0 still announces itself (mode 1).
  CQVMSG ref(0, 21222, 0, 0);
  std::vector<uint8_t> id = Id(0x40);
  ref.WriteInt(0);
  ref.WriteInt(m_relay.Port());
  ref.WriteData(id.data(), (uint32_t)id.size());
  ref.WriteString(CQVString("127.0.0.1"));
  ref.Rewind();
  StreamRef s(new CTURNStream());
  ASSERT_EQ(s->ReadRef(&ref), 1);
  ASSERT_EQ(s->Init(), 1);
  EXPECT_EQ(s->GetState(), CTURNStream::STATE_CONNECTED);
  std::string head = m_relay.WaitFor("HEAD ");
  EXPECT_EQ(head,
            "HEAD 0 "
            "0000"
            "1327"
            "48000000"
            "01000000"
            "00000000" +
                testref::ToHex(id.data(), id.size()) +
                "0000"
                "154f"
                "00000000");
  EXPECT_EQ(m_relay.WaitFor("READY "), "READY 0");

  ASSERT_EQ(s->SendData("hello", 5), 1);
  ASSERT_EQ(s->SendData("", 0), 1);
  EXPECT_EQ(m_relay.WaitFor("DATA "), "DATA 0 5 " + Md5("hello", 5));
  EXPECT_EQ(m_relay.WaitFor("DATA "), "DATA 0 0 " + Md5("", 0));

  m_relay.Command("data 0 " + testref::ToHex("payload!", 8));
  char buf[64];
  ASSERT_EQ(s->ReadPacket(buf, sizeof buf, 5000), 8);
  EXPECT_EQ(std::string(buf, 8), "payload!");
  // Too big for the caller's buffer: dropped, the next one arrives.
  m_relay.Command("data 0 " + testref::ToHex("0123456789", 10));
  m_relay.Command("data 0 " + testref::ToHex("ok", 2));
  ASSERT_EQ(s->ReadPacket(buf, 4, 5000), 2);
  EXPECT_EQ(std::string(buf, 2), "ok");

  EXPECT_EQ(s->SendFlowCount(3), 1);
  EXPECT_EQ(s->SendFlowCount(4), 1);
  EXPECT_EQ(s->GetFlowTotal(), 7u);
  EXPECT_EQ(m_relay.WaitFor("FLOW "), "FLOW 0 3");
  auto events = m_relay.Sync();
  for (auto& e : events) EXPECT_NE(e.rfind("BAD", 0), 0u) << e;
}

TEST_F(TURNStream, ResynchronisesAfterGarbageAndHugeLengths) {
  std::vector<uint8_t> id = Id(1);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  ASSERT_EQ(s->Init(), 1);
  m_relay.WaitFor("READY ");
  // Garbage, then a header stating 0xFFFFFFF8 bytes (8 + that wraps to 0 in
  // 32 bits), then a frame whose length word overstates its message.
  m_relay.Command(
      "raw 0 "
      "deadbeef0102030405"
      "00009d4ef8ffffff"
      "0000"
      "9d4e"
      "08000000"
      "ff000000"
      "41424344");
  m_relay.Command("data 0 " + testref::ToHex("valid", 5));
  char buf[64];
  ASSERT_EQ(s->ReadPacket(buf, sizeof buf, 5000), 5);
  EXPECT_EQ(std::string(buf, 5), "valid");
  // A negative length.
  m_relay.Command(
      "raw 0 00009d4e00000080"
      "aa");
  m_relay.Command("data 0 " + testref::ToHex("again", 5));
  ASSERT_EQ(s->ReadPacket(buf, sizeof buf, 5000), 5);
  EXPECT_EQ(std::string(buf, 5), "again");
  EXPECT_EQ(s->ReadPacket(buf, sizeof buf, 50), 0);
}

TEST_F(TURNStream, ReceiveThreadEchoesFlowCountsAndDelivers) {
  std::vector<uint8_t> id = Id(2);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  CCollector got;
  ASSERT_EQ(s->Start(&got, 0), 1);
  m_relay.WaitFor("READY ");
  m_relay.Command("flow 0 7");
  m_relay.Command("msg 0 20300 08000000");
  m_relay.Command("msg 0 20151");  // header only: delivered at once
  EXPECT_EQ(m_relay.WaitFor("FLOW "), "FLOW 0 7");
  ASSERT_TRUE(got.WaitCount(2, 5000));
  EXPECT_EQ(got.Ids(), (std::vector<uint16_t>{20300, 20151}));
  // A stated length of 0xFFFFFFF8 can never be buffered: the stream ends.
  m_relay.Command("raw 0 0000194ff8ffffff0000");
  EXPECT_EQ(m_relay.WaitFor("EOF "), "EOF 0");
  EXPECT_EQ(got.Ids().size(), 2u);
  StopReceiving(s, &got);
}

// A receiver whose call lasts until a detach has begun, and then a little
// longer, so that the detach finds the call in progress.
class CSlowReceiver : public CTURNStreamReceiver {
 public:
  void ProcessTURNMessage(CQVMSG* msg) override {
    entered.Signal();
    detaching.Wait(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left.store(true);
  }
  CQVAutoSemaphore entered, detaching;
  std::atomic<bool> left{false};
};

// A CSlowReceiver on the stream, in its call of the first of two messages
// (null when that call did not come).
CSlowReceiver* SlowCallInProgress(CStreamRelay& relay, CTURNStream* s) {
  auto* receiver = new CSlowReceiver;
  if (s->Start(receiver, 0) != 1) return nullptr;
  relay.WaitFor("READY ");
  relay.Command("msg 0 20151");
  relay.Command("msg 0 20152");
  return receiver->entered.Wait(10000) ? receiver : nullptr;
}

TEST_F(TURNStream, DetachWaitsOutACallInProgress) {
  std::vector<uint8_t> id = Id(5);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  CSlowReceiver* receiver = SlowCallInProgress(m_relay, s.s);
  ASSERT_NE(receiver, nullptr);
  bool leftBeforeReturn = false;
  std::thread detacher([&] {
    receiver->detaching.Signal();
    s->DetachReceiver(receiver);
    leftBeforeReturn = receiver->left.load();
    // The receiver may go away now: nothing calls it again.
    delete receiver;
  });
  detacher.join();
  EXPECT_TRUE(leftBeforeReturn);
  s->SignalExit();
  EXPECT_TRUE(s->WaitStopped(5000));
}

// Forgetting a receiver waits for nothing: it tells that a call is still
// in progress until that call returns, and no call begins afterwards.
TEST_F(TURNStream, ForgetWaitsForNothing) {
  std::vector<uint8_t> id = Id(7);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  CSlowReceiver* receiver = SlowCallInProgress(m_relay, s.s);
  ASSERT_NE(receiver, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(s->ForgetReceiver(receiver));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  receiver->detaching.Signal();
  for (int i = 0; i < 1000 && s->ForgetReceiver(receiver); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(s->ForgetReceiver(receiver));
  EXPECT_TRUE(receiver->left.load());
  // The receiver may go away now: the flow echo shows the thread read on
  // past 20152 without calling it (the sanitizers see a call that does).
  delete receiver;
  m_relay.Command("flow 0 9");
  EXPECT_EQ(m_relay.WaitFor("FLOW "), "FLOW 0 9");
  s->SignalExit();
  EXPECT_TRUE(s->WaitStopped(5000));
}

// Detaching from inside the receiver's own call returns at once; later
// messages reach nobody.
class CSelfDetacher : public CTURNStreamReceiver {
 public:
  explicit CSelfDetacher(CTURNStream* s) : stream(s) {}
  void ProcessTURNMessage(CQVMSG* msg) override {
    calls++;
    stream->DetachReceiver(this);
    done.Signal();
  }
  CTURNStream* stream;
  std::atomic<int> calls{0};
  CQVAutoSemaphore done;
};

TEST_F(TURNStream, DetachFromTheReceiversOwnCall) {
  std::vector<uint8_t> id = Id(6);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  CSelfDetacher receiver(s.s);
  CCollector later;
  ASSERT_EQ(s->Start(&receiver, 0), 1);
  m_relay.WaitFor("READY ");
  m_relay.Command("msg 0 20151");
  ASSERT_TRUE(receiver.done.Wait(10000));
  // The flow echo shows that the thread read on past the next message.
  m_relay.Command("msg 0 20152");
  m_relay.Command("flow 0 9");
  EXPECT_EQ(m_relay.WaitFor("FLOW "), "FLOW 0 9");
  EXPECT_EQ(receiver.calls.load(), 1);
  s->DetachReceiver(&receiver);
  s->SignalExit();
  EXPECT_TRUE(s->WaitStopped(5000));
}

TEST_F(TURNStream, TwoThreadsSendingKeepFramesWhole) {
  std::vector<uint8_t> id = Id(3);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  CCollector got;
  ASSERT_EQ(s->Start(&got, 0), 1);  // the receive thread shares the socket
  m_relay.WaitFor("READY ");
  const int kFrames = 300;
  auto payload = [](int t, int k) {
    return std::string((size_t)((k * 37 + t * 11) % 3001 + 1), (char)('a' + t * 10 + k % 10));
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; t++)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kFrames; k++) {
        std::string p = payload(t, k);
        if (!s->SendData(p.data(), (uint32_t)p.size())) failures++;
      }
    });
  for (int i = 0; i < 20; i++) m_relay.Command("flow 0 " + std::to_string(i));
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  std::vector<std::string> want[2];
  for (int t = 0; t < 2; t++)
    for (int k = 0; k < kFrames; k++) {
      std::string p = payload(t, k);
      want[t].push_back("DATA 0 " + std::to_string(p.size()) + " " + Md5(p.data(), p.size()));
    }
  size_t next[2] = {0, 0};
  int flows = 0;
  for (int seen = 0; seen < 2 * kFrames + 20;) {
    std::string e = m_relay.WaitFor("", 10000);
    ASSERT_FALSE(e.empty());
    ASSERT_NE(e.rfind("BAD", 0), 0u) << e;
    if (e.rfind("FLOW", 0) == 0) {
      flows++;
      seen++;
    } else if (e.rfind("DATA", 0) == 0) {
      // Each thread's frames arrive whole and in its own order.
      int t = next[0] < want[0].size() && e == want[0][next[0]] ? 0 : 1;
      ASSERT_LT(next[t], want[t].size()) << e;
      ASSERT_EQ(e, want[t][next[t]]);
      next[t]++;
      seen++;
    }
  }
  EXPECT_EQ(flows, 20);
  StopReceiving(s, &got);
}

TEST_F(TURNStream, SendQueueBeforeConnectAndRefusals) {
  std::vector<uint8_t> id = Id(4);
  StreamRef s(new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 1, 0));
  std::vector<uint8_t> big(CTURNStream::kSendQueueSize);
  EXPECT_EQ(s->SendData(big.data(), 1000), 1);                  // queued
  EXPECT_EQ(s->SendData(big.data(), (uint32_t)big.size()), 0);  // does not fit: a failure
  EXPECT_EQ(s->SendData(nullptr, CTURNStream::kMaxDataLength + 1), 0);
  s->Close();
  EXPECT_EQ(s->GetState(), CTURNStream::STATE_CLOSED);
  EXPECT_EQ(s->SendData("x", 1), 0);
}

TEST_F(TURNStream, ReadyMarkerThatNeverComesIsAFailure) {
  std::vector<uint8_t> id = Id(5);
  StreamRef s(
      new CTURNStream("127.0.0.1", m_relay.Port(), id.data(), 0, CTURNStream::kOptionWaitReady));
  s->SetReadyTimeout(300);
  EXPECT_EQ(s->Init(), 0);
  EXPECT_EQ(s->GetState(), CTURNStream::STATE_CLOSED);
  EXPECT_EQ(m_relay.WaitFor("CONNECT "), "CONNECT 0 0 0 " + testref::ToHex(id.data(), id.size()));
  // With the marker (after other messages, which are dropped) it connects.
  s->SetReadyTimeout(5000);
  std::thread relay([&] {
    m_relay.WaitFor("CONNECT 1");
    m_relay.Command("msg 1 20300 01000000");
    m_relay.Command("ready 1");
    m_relay.Command("data 1 " + testref::ToHex("after", 5));
  });
  EXPECT_EQ(s->Init(), 1);
  relay.join();
  char buf[16];
  ASSERT_EQ(s->ReadPacket(buf, sizeof buf, 5000), 5);
  EXPECT_EQ(std::string(buf, 5), "after");
}

TEST_F(TURNStream, DescriptionsAndIdentity) {
  std::vector<uint8_t> id = Id(6);
  CQVMSG ref(0, 21222, 0, 0);
  ref.WriteInt(1);
  ref.WriteInt(0);
  ref.WriteData(id.data(), (uint32_t)id.size());
  ref.WriteString(CQVString("relay.example.test"));
  ref.Rewind();
  StreamRef a(new CTURNStream());
  ASSERT_EQ(a->ReadRef(&ref), 1);
  EXPECT_EQ(a->GetPort(), 1443u);
  EXPECT_STREQ(a->GetHost(), "relay.example.test");
  StreamRef b(new CTURNStream("relay2.example.test", 1443, id.data(), 1, 0));
  StreamRef c(new CTURNStream("relay.example.test", 9, id.data(), 1, 0));
  EXPECT_FALSE(a->IsSameStream(b.s));
  EXPECT_TRUE(a->IsSameStream(c.s));
  CQVMSG out(0, 21222, 0, 0);
  ASSERT_EQ(a->WriteRef(&out), 1);
  out.Rewind();
  StreamRef d(new CTURNStream());
  ASSERT_EQ(d->ReadRef(&out), 1);
  EXPECT_TRUE(d->IsSameStream(a.s));
  CQVMSG cut(0, 21222, 0, 0);
  cut.WriteInt(1);
  cut.WriteInt(0);
  cut.Rewind();
  EXPECT_EQ(d->ReadRef(&cut), 0);
}

TEST(TURNStreamCache, KeyedByHostAndPort) {
  CTURNStream::ClearAddressCache();
  CStreamRelay relay(2);
  std::vector<uint8_t> id = Id(7);
  StreamRef a(new CTURNStream("127.0.0.1", relay.Port(0), id.data(), 1, 0));
  StreamRef b(new CTURNStream("127.0.0.1", relay.Port(1), id.data(), 1, 0));
  ASSERT_EQ(a->Init(), 1);
  ASSERT_EQ(b->Init(), 1);
  // Each stream reached the listener its own port names.
  EXPECT_EQ(relay.WaitFor("ACCEPT 0"), "ACCEPT 0 0");
  EXPECT_EQ(relay.WaitFor("ACCEPT 1"), "ACCEPT 1 1");
}

// --- pool ----------------------------------------------------------------------------

// The main window's part: the pool's owner sink, which dispatches 21222 and
// 21223 back to the pool as the main window does.
class CWindowSink : public CSocketSink {
 public:
  CWindowSink() : CSocketSink((uint16_t)1) {}
  void OnMessage(CQVMSG* msg) override {
    {
      std::lock_guard<std::mutex> l(m_lock);
      m_seen.push_back({msg->GetMsgId(), msg->GetRelayMark()});
    }
    if (m_pool) m_pool->OnMessage(msg);
    m_sem.Signal();
  }
  int WaitCount(size_t n, unsigned int ms) {
    for (;;) {
      {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_seen.size() >= n) return 1;
      }
      if (!m_sem.Wait(ms)) return 0;
    }
  }
  std::vector<std::pair<uint16_t, uint32_t>> Seen() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_seen;
  }
  CTURNStreamPool* m_pool = nullptr;

 private:
  std::mutex m_lock;
  std::vector<std::pair<uint16_t, uint32_t>> m_seen;
  CQVAutoSemaphore m_sem;
};

class StreamPool : public ::testing::Test {
 protected:
  void SetUp() override {
    CTURNStream::ClearAddressCache();
    m_sink.m_pool = &m_pool;
  }
  void TearDown() override { m_pool.Clear(); }
  CQVMSG* Open(const std::vector<uint8_t>& id) {
    CQVMSG* m = new CQVMSG(0, CTURNStreamPool::kOpenMsg, 0, 0);
    m->WriteInt(1);
    m->WriteInt(m_relay.Port());
    m->WriteData(id.data(), (uint32_t)id.size());
    m->WriteString(CQVString("127.0.0.1"));
    m->Rewind();
    return m;
  }
  void Send(CQVMSG* m) {
    m_pool.OnMessage(m);
    delete m;
  }
  void CloseId(const std::vector<uint8_t>& id) {
    CQVMSG m(0, CTURNStreamPool::kCloseMsg, 0, 0);
    m.WriteData(id.data(), (uint32_t)id.size());
    m.Rewind();
    m_pool.OnMessage(&m);
  }
  CStreamRelay m_relay;
  CWindowSink m_sink;
  CTURNStreamPool m_pool{&m_sink};
};

TEST_F(StreamPool, FifthOpenIsIgnored) {
  for (int i = 0; i < 4; i++) Send(Open(Id((uint8_t)(10 + i))));
  for (int i = 0; i < 4; i++) ASSERT_FALSE(m_relay.WaitFor("READY ").empty());
  EXPECT_EQ(m_pool.GetStreamCount(), 4);
  Send(Open(Id(20)));
  EXPECT_EQ(m_pool.GetStreamCount(), 4);
  EXPECT_EQ(m_relay.WaitFor("ACCEPT 4", 300), "");
  // Messages arriving on a stream reach the owner marked as relayed.
  m_relay.Command("msg 2 20300 01000000");
  ASSERT_TRUE(m_sink.WaitCount(1, 5000));
  EXPECT_EQ(m_sink.Seen()[0], (std::pair<uint16_t, uint32_t>(20300, 1)));
}

TEST(StreamPoolHook, WithoutOwnerTheMainWindowHookGetsTheMessages) {
  struct CHook : CMainWndHook {
    CQVAutoSemaphore sem;
    std::atomic<uint32_t> mark{0};
    std::atomic<int> id{0};
    void OnMessage(CQVMSG* msg) override {
      mark = msg->GetRelayMark();
      id = msg->GetMsgId();
      sem.Signal();
    }
    CSocketSink* GetSink() override { return nullptr; }
    void ShowVersionError() override {}
  } hook;
  SetMainWndHook(&hook);
  CTURNStream::ClearAddressCache();
  CStreamRelay relay;
  {
    CTURNStreamPool pool(nullptr);
    CQVMSG open(0, CTURNStreamPool::kOpenMsg, 0, 0);
    std::vector<uint8_t> id = Id(60);
    open.WriteInt(1);
    open.WriteInt(relay.Port());
    open.WriteData(id.data(), (uint32_t)id.size());
    open.WriteString(CQVString("127.0.0.1"));
    open.Rewind();
    pool.OnMessage(&open);
    ASSERT_EQ(relay.WaitFor("READY "), "READY 0");
    relay.Command("msg 0 20125 01000000");
    EXPECT_TRUE(hook.sem.Wait(5000));
    EXPECT_EQ(hook.id, 20125);
    EXPECT_EQ(hook.mark, 1u);
  }
  SetMainWndHook(nullptr);
  EXPECT_EQ(relay.WaitFor("EOF "), "EOF 0");
}

TEST_F(StreamPool, CloseReleasesEveryStreamWithTheId) {
  Send(Open(Id(30)));
  Send(Open(Id(30)));
  Send(Open(Id(31)));
  for (int i = 0; i < 3; i++) ASSERT_FALSE(m_relay.WaitFor("READY ").empty());
  CloseId(Id(99));
  EXPECT_EQ(m_pool.GetStreamCount(), 3);
  CloseId(Id(30));
  EXPECT_EQ(m_pool.GetStreamCount(), 1);
  std::string a = m_relay.WaitFor("EOF ");
  std::string b = m_relay.WaitFor("EOF ");
  EXPECT_FALSE(a.empty());
  EXPECT_FALSE(b.empty());
  EXPECT_NE(a, b);
}

TEST_F(StreamPool, CloseArrivingOnTheStreamItCloses) {
  std::vector<uint8_t> id = Id(40);
  Send(Open(id));
  ASSERT_EQ(m_relay.WaitFor("READY "), "READY 0");
  // The main window hands the 21223 back to the pool on the stream's own
  // thread, which must not destroy itself under its own feet.
  m_relay.Command("msg 0 21223 " + testref::ToHex(id.data(), id.size()));
  EXPECT_EQ(m_relay.WaitFor("EOF "), "EOF 0");
  ASSERT_TRUE(m_sink.WaitCount(1, 5000));
  EXPECT_EQ(m_pool.GetStreamCount(), 0);
  // The pool keeps working.
  Send(Open(Id(41)));
  EXPECT_EQ(m_relay.WaitFor("READY "), "READY 1");
}

TEST_F(StreamPool, DeadStreamsAreSweptAndOtherIdsIgnored) {
  CQVMSG other(0, 20300, 0, 0);
  m_pool.OnMessage(&other);
  EXPECT_EQ(m_pool.GetStreamCount(), 0);
  // A stream whose relay cannot be reached ends after its runs and is swept.
  CQVMSG* m = new CQVMSG(0, CTURNStreamPool::kOpenMsg, 0, 0);
  std::vector<uint8_t> id = Id(50);
  m->WriteInt(1);
  m->WriteInt(1);  // nothing listens on port 1
  m->WriteData(id.data(), (uint32_t)id.size());
  m->WriteString(CQVString("127.0.0.1"));
  m->Rewind();
  Send(m);
  EXPECT_EQ(m_pool.GetStreamCount(), 1);
  for (int i = 0; i < 100 && m_pool.GetStreamCount() == 1; i++) {
    CQVMSG poke(0, CTURNStreamPool::kCloseMsg, 0, 0);
    m_pool.OnMessage(&poke);  // sweeps; its id is missing, so nothing else
    if (m_pool.GetStreamCount()) Sleep(50);
  }
  EXPECT_EQ(m_pool.GetStreamCount(), 0);
}

}  // namespace
