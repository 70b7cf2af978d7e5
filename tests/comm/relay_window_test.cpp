// Reliable-UDP windows with a hand-driven clock: sequence wrap, time-outs,
// water marks, reordering, hostile frames. Sent frames are caught on a
// loopback socket and compared with byte strings written out here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "comm/ringbuffer.h"
#include "common/pyref.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeClock() {
  return g_now;
}

const uint32_t kRelayParams[6] = {1390, 24, 8, 128, 127, 512};
const uint32_t kClientParams[6] = {509, 24, 8, 24, 4, 384};

class FakeLink : public CRUDPLinkServices {
 public:
  uint16_t PopAck() override {
    if (pending.empty()) return CRingBuffer::kNoAck;
    uint16_t s = pending.front();
    pending.pop_front();
    return s;
  }
  void QueueAck(uint16_t s) override { queued.push_back(s); }
  std::deque<uint16_t> pending;
  std::vector<uint16_t> queued;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    m_send = socket(AF_INET, SOCK_DGRAM, 0);
    m_catch = socket(AF_INET, SOCK_DGRAM, 0);
    memset(&m_peer, 0, sizeof(m_peer));
    m_peer.sin_family = AF_INET;
    m_peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(m_catch, (sockaddr*)&m_peer, sizeof(m_peer)), 0);
    socklen_t l = sizeof(m_peer);
    getsockname(m_catch, (sockaddr*)&m_peer, &l);
  }
  void TearDown() override {
    close(m_send);
    close(m_catch);
  }
  // Every datagram caught so far, as hex.
  std::vector<std::string> Caught() {
    std::vector<std::string> out;
    uint8_t b[4096];
    for (;;) {
      ssize_t n = recv(m_catch, b, sizeof(b), MSG_DONTWAIT);
      if (n < 0) break;
      out.push_back(testref::ToHex(b, (size_t)n));
    }
    return out;
  }
  std::unique_ptr<CRingBuffer> Window(const uint32_t* params) {
    auto w = std::make_unique<CRingBuffer>(params);
    w->SetClock(FakeClock);
    w->Reset(params);  // times taken from the fake clock
    return w;
  }
  // A data frame after its type byte: sequence and payload.
  static std::vector<uint8_t> Data(uint16_t s, const std::string& payload) {
    std::vector<uint8_t> f(2 + payload.size());
    f[0] = (uint8_t)s;
    f[1] = (uint8_t)(s >> 8);
    memcpy(f.data() + 2, payload.data(), payload.size());
    return f;
  }
  int Feed(CRingBuffer& w, uint16_t s, const std::string& payload) {
    auto f = Data(s, payload);
    return w.ProcessData(f.data(), f.size(), &m_link);
  }
  std::string ReadAll(CRingBuffer& w) {
    char buf[8192];
    int n = w.Read((uint8_t*)buf, sizeof(buf));
    return std::string(buf, (size_t)n);
  }
  int m_send, m_catch;
  sockaddr_in m_peer;
  FakeLink m_link;
};

}  // namespace

TEST(WindowParams, Validation) {
  struct Case {
    uint32_t p[6];
    int ok;
  } cases[] = {
      {{1390, 24, 8, 128, 127, 512}, 1}, {{509, 24, 8, 24, 4, 384}, 1},
      {{509, 24, 8, 24, 4, 256}, 1},     {{2043, 1, 0, 1, 0, 16}, 1},
      {{2044, 24, 8, 24, 4, 384}, 0},  // frame above the receive buffer
      {{2, 24, 8, 24, 4, 384}, 0},     // no room for a piggybacked ack
      {{509, 24, 8, 24, 4, 15}, 0},      {{509, 24, 8, 24, 4, 4097}, 0},
      {{509, 8, 24, 24, 4, 384}, 0},                                      // low above high
      {{509, 24, 8, 4, 24, 384}, 0},     {{509, 24, 8, 383, 4, 384}, 0},  // window = slots
      {{509, 24, 8, 382, 4, 384}, 1},    {{509, 0xFFFFFFFF, 8, 24, 4, 384}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateWindowParams(c.p), c.ok) << c.p[0] << " " << c.p[5];
  EXPECT_EQ(CRingBuffer::ModulusFor(512), 32256u);
  EXPECT_EQ(CRingBuffer::ModulusFor(384), 32640u);
  EXPECT_EQ(CRingBuffer::ModulusFor(256), 32512u);
}

TEST_F(WindowTest, WriteStopsAboveHighWaterAndFramesAreExact) {
  auto w = Window(kRelayParams);
  std::string bytes(200 * 1390, 'x');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i % 251);
  testing::internal::CaptureStdout();
  int n = w->Write((const uint8_t*)bytes.data(), bytes.size(), m_send, m_peer, &m_link, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RingBuffer Write 278000\r\n");
  EXPECT_EQ(n, 25 * 1390);
  EXPECT_EQ(w->CountUnacked(), 25u);
  EXPECT_TRUE(w->IsAboveHighWater());
  auto sent = Caught();
  ASSERT_EQ(sent.size(), 25u);
  EXPECT_EQ(sent[0], "800000" + testref::ToHex(bytes.data(), 1390));
  EXPECT_EQ(sent[24].substr(0, 6), "801800");
  EXPECT_EQ(w->Write((const uint8_t*)bytes.data(), 1, m_send, m_peer, &m_link, 0), 0);

  // The sender may go on only once at most 8 frames are unacknowledged.
  for (uint16_t s = 0; s < 25; s++) {
    EXPECT_EQ(w->IsAboveLowWater(), s < 17 ? 1 : 0) << s;
    w->ProcessACK(&s, 1, m_send, m_peer);
  }
  EXPECT_EQ(w->CountUnacked(), 0u);
  EXPECT_EQ(w->FramesInWindow(), 0u);
  EXPECT_FALSE(w->IsAboveLowWater());
}

TEST_F(WindowTest, LowWaterCountsUnackedAndWindowFrames) {
  auto w = Window(kRelayParams);
  std::string bytes(25 * 1390, 'y');
  testing::internal::CaptureStdout();
  ASSERT_EQ(w->Write((const uint8_t*)bytes.data(), bytes.size(), m_send, m_peer, &m_link, 0),
            (int)bytes.size());
  testing::internal::GetCapturedStdout();
  // Frames 1..16 acknowledged, 0 not: the tail stays, 9 unacknowledged.
  for (uint16_t s = 1; s <= 16; s++) w->ProcessACK(&s, 1, m_send, m_peer);
  EXPECT_EQ(w->CountUnacked(), 9u);
  EXPECT_EQ(w->FramesInWindow(), 25u);
  EXPECT_TRUE(w->IsAboveLowWater());
  uint16_t s17 = 17;
  w->ProcessACK(&s17, 1, m_send, m_peer);
  EXPECT_FALSE(w->IsAboveLowWater());  // 8 unacknowledged
  EXPECT_FALSE(w->IsAboveHighWater());
  uint16_t s0 = 0;
  w->ProcessACK(&s0, 1, m_send, m_peer);
  EXPECT_EQ(w->Tail(), 18u);  // over every acknowledged frame
}

TEST_F(WindowTest, PiggybackedAckIsSentOnceAndNotRetransmitted) {
  auto w = Window(kClientParams);
  m_link.pending = {0x1234};
  std::string bytes(600, 'a');
  testing::internal::CaptureStdout();
  ASSERT_EQ(w->Write((const uint8_t*)bytes.data(), bytes.size(), m_send, m_peer, &m_link, 1), 600);
  testing::internal::GetCapturedStdout();
  auto sent = Caught();
  // Repeat flag: each frame three times. First frame 507 bytes + ack.
  ASSERT_EQ(sent.size(), 6u);
  std::string a507 = testref::ToHex(bytes.data(), 507);
  EXPECT_EQ(sent[0], "810000" + a507 + "3412");
  EXPECT_EQ(sent[2], sent[0]);
  EXPECT_EQ(sent[3], "800100" + testref::ToHex(bytes.data(), 93));
  g_now += 1501;
  ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));
  sent = Caught();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "800000" + a507);
  EXPECT_EQ(w->Retransmissions(), 2u);
}

TEST_F(WindowTest, TimeoutsFromRoundTripSamples) {
  auto w = Window(kRelayParams);
  w->SetRttSamples(100);
  EXPECT_EQ(w->AverageRTT(), 100u);
  std::vector<uint32_t> got;
  for (uint16_t a = 1; a <= 4; a++) got.push_back(w->RetryTimeout(a));
  EXPECT_EQ(got, (std::vector<uint32_t>{500, 700, 1200, 1700}));
  w->SetRttSamples(1000);
  got.clear();
  for (uint16_t a = 1; a <= 10; a++) got.push_back(w->RetryTimeout(a));
  EXPECT_EQ(got,
            (std::vector<uint32_t>{1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5000, 5000}));
  w->SetRttSamples(0);
  EXPECT_EQ(w->RetryTimeout(1), 500u);
  // A measured round trip replaces one sample in turn; samples are capped.
  std::string b(10, 'b');
  testing::internal::CaptureStdout();
  w->Write((const uint8_t*)b.data(), b.size(), m_send, m_peer, &m_link, 0);
  testing::internal::GetCapturedStdout();
  g_now += 16 * 7000;
  uint16_t s = 0;
  w->ProcessACK(&s, 1, m_send, m_peer);
  EXPECT_EQ(w->AverageRTT(), 5000u / 16);
}

TEST_F(WindowTest, SilentPeerScheduleAndFailureTime) {
  auto w = Window(kRelayParams);
  const uint8_t one = 'z';
  testing::internal::CaptureStdout();
  ASSERT_EQ(w->Write(&one, 1, m_send, m_peer, &m_link, 0), 1);
  testing::internal::GetCapturedStdout();
  Caught();
  uint32_t start = g_now;
  std::vector<uint32_t> resent;
  uint32_t failedAt = 0;
  for (uint32_t t = 0; t < 60000; t++) {
    g_now = start + t;
    uint32_t before = w->Retransmissions();
    if (!w->TransmitRetries(m_send, m_peer)) {
      failedAt = t;
      break;
    }
    if (w->Retransmissions() != before) resent.push_back(t);
  }
  EXPECT_EQ(resent, (std::vector<uint32_t>{1501, 3502, 6003, 9004, 12505, 16506, 21007, 26008,
                                           31009, 36010}));
  EXPECT_EQ(failedAt, 41011u);
  EXPECT_EQ(Caught().size(), 10u);
}

TEST_F(WindowTest, IdleWindowSendsNothingAndNeverFails) {
  auto w = Window(kRelayParams);
  for (uint32_t t = 0; t < 90000; t += 25) {
    g_now = 1000 + t;
    ASSERT_TRUE(w->TransmitRetries(m_send, m_peer)) << t;
  }
  EXPECT_EQ(w->NextRetryDelay(), 65535u);
  // After a frame was sent and acknowledged the window is idle again.
  const uint8_t one = 'z';
  testing::internal::CaptureStdout();
  w->Write(&one, 1, m_send, m_peer, &m_link, 0);
  testing::internal::GetCapturedStdout();
  uint16_t s = 0;
  w->ProcessACK(&s, 1, m_send, m_peer);
  for (uint32_t t = 0; t < 90000; t += 25) {
    g_now += 25;
    ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));
  }
  EXPECT_EQ(Caught().size(), 1u);
  EXPECT_EQ(w->Retransmissions(), 0u);
}

TEST_F(WindowTest, LaterAckSetsDeadlinesAndBurstFollowsRetransmission) {
  auto w = Window(kRelayParams);
  const uint8_t b[3] = {1, 2, 3};
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; i++) {
    w->Write(b + i, 1, m_send, m_peer, &m_link, 0);
    g_now += 10;
  }
  testing::internal::GetCapturedStdout();
  Caught();
  // Frame 1 acknowledged: frame 0 (sent before) is due 100 ms from now,
  // frame 2 (sent 10 ms after) 110 ms from now.
  uint16_t s = 1;
  w->ProcessACK(&s, 1, m_send, m_peer);
  EXPECT_EQ(w->NextRetryDelay(), 100u);
  g_now += 101;
  ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));
  auto sent = Caught();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "80000001");
  g_now += 10;
  ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));
  sent = Caught();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "80020003");
  EXPECT_EQ(w->FrameAt(0).state, (uint32_t)FRAME_STATE_RETRANSMIT);
  EXPECT_EQ(w->FrameAt(0).attempts, 2);
  s = 2;
  w->ProcessACK(&s, 1, m_send, m_peer);
  EXPECT_EQ(w->FrameAt(2).state, (uint32_t)FRAME_STATE_ACKED);
  // An acknowledgement for a slot that holds another number changes nothing.
  uint16_t other = 512;
  w->ProcessACK(&other, 1, m_send, m_peer);
  EXPECT_EQ(w->FrameAt(0).state, (uint32_t)FRAME_STATE_RETRANSMIT);
  EXPECT_EQ(w->LastAcked(), 512);
  s = 0;
  w->ProcessACK(&s, 1, m_send, m_peer);
  EXPECT_EQ(w->Tail(), 3u);
}

// A lost frame's deadline comes from the first later acknowledgement;
// further acknowledgements do not push it back.
TEST_F(WindowTest, LaterAcksKeepTheFirstDeadline) {
  auto w = Window(kRelayParams);
  const uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  testing::internal::CaptureStdout();
  for (int i = 0; i < 6; i++) {
    w->Write(b + i, 1, m_send, m_peer, &m_link, 0);
    g_now += 10;
  }
  testing::internal::GetCapturedStdout();
  Caught();
  // Frame 0 is lost; 1 to 5 are acknowledged one every 10 ms from 1060.
  const uint32_t firstAck = g_now;
  uint32_t resentAt = 0;
  for (uint32_t t = firstAck; t < firstAck + 2000 && resentAt == 0; t++) {
    g_now = t;
    if (t >= firstAck && t <= firstAck + 40 && (t - firstAck) % 10 == 0) {
      uint16_t s = (uint16_t)(1 + (t - firstAck) / 10);
      w->ProcessACK(&s, 1, m_send, m_peer);
    }
    ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));
    if (w->Retransmissions() != 0) resentAt = t;
  }
  EXPECT_EQ(resentAt, firstAck + 101);
  auto sent = Caught();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "80000001");
}

TEST_F(WindowTest, ReorderedFramesBecomeReadableTogether) {
  auto w = Window(kRelayParams);
  for (uint16_t s = 0; s < 4; s++) Feed(*w, s, "p" + std::to_string(s));
  EXPECT_EQ(ReadAll(*w), "p0p1p2p3");
  m_link.queued.clear();
  EXPECT_FALSE(Feed(*w, 5, "five"));
  EXPECT_FALSE(Feed(*w, 6, "six"));
  EXPECT_EQ(ReadAll(*w), "");
  EXPECT_EQ(w->PendingBytes(), 0u);
  EXPECT_TRUE(Feed(*w, 4, "four"));
  EXPECT_EQ(m_link.queued, (std::vector<uint16_t>{5, 6, 4}));
  EXPECT_EQ(w->PendingBytes(), 11u);
  char part[6];
  ASSERT_EQ(w->Read((uint8_t*)part, 6), 6);
  EXPECT_EQ(std::string(part, 6), "fourfi");
  EXPECT_EQ(ReadAll(*w), "vesix");
}

TEST_F(WindowTest, SequenceWrapForEachSlotCount) {
  const uint32_t sizes[] = {512, 384, 256};
  for (uint32_t slots : sizes) {
    uint32_t p[6] = {509, 24, 8, 24, 4, slots};
    auto tx = Window(p);
    uint32_t modulus = CRingBuffer::ModulusFor(slots);
    testing::internal::CaptureStdout();
    for (uint32_t i = 0; i < modulus + 3; i++) {
      uint8_t payload[2] = {(uint8_t)i, (uint8_t)(i >> 8)};
      uint16_t s = tx->NextSequence();
      ASSERT_EQ(s, i % modulus);
      ASSERT_EQ(tx->Write(payload, 2, m_send, m_peer, &m_link, 0), 2);
      EXPECT_EQ(tx->Head(), (s + 1) % modulus % slots);
      tx->ProcessACK(&s, 1, m_send, m_peer);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tx->NextSequence(), 3u);
    EXPECT_EQ(tx->Head(), 3u);
    // Receive side: frames modulus-2 .. 2 across the wrap, arriving
    // 0, modulus-1, 1, modulus-2, 2.
    auto rx2 = Window(p);
    for (uint32_t i = 0; i + 2 < modulus; i++) {
      ASSERT_TRUE(Feed(*rx2, (uint16_t)i, "x")) << i;
      ASSERT_EQ(ReadAll(*rx2), "x");
    }
    m_link.queued.clear();
    const uint16_t order[] = {0, (uint16_t)(modulus - 1), 1, (uint16_t)(modulus - 2), 2};
    for (uint16_t s : order) Feed(*rx2, s, std::string(1, (char)('a' + (s + 2) % modulus)));
    EXPECT_EQ(ReadAll(*rx2), "abcde") << slots;
    EXPECT_EQ(m_link.queued.size(), 5u);
    EXPECT_EQ(rx2->Tail(), 3 % slots);
  }
}

TEST_F(WindowTest, HostileAndStaleFramesNeverOverwrite) {
  auto w = Window(kClientParams);  // 384 slots, payload 509
  uint32_t modulus = w->Modulus();
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    int acked;
  } cases[] = {
      {"shorter than its header", {0x01}, 0},
      {"longer than a slot", Data(0, std::string(510, 'L')), 0},
      {"sequence beyond the modulus", Data((uint16_t)modulus, "m"), 0},
      {"beyond the window", Data(383, "far"), 0},
  };
  for (const Case& c : cases) {
    m_link.queued.clear();
    w->ProcessData(c.frame.data(), c.frame.size(), &m_link);
    EXPECT_EQ(m_link.queued.size(), (size_t)c.acked) << c.name;
    EXPECT_EQ(w->PendingBytes(), 0u) << c.name;
  }
  EXPECT_EQ(w->DroppedFrames(), 4u);
  // A slow reader: 383 frames fill the window; the next one does not fit and
  // is not acknowledged, and nothing unread is overwritten.
  for (uint16_t s = 0; s < 383; s++) Feed(*w, s, std::string(1, (char)s));
  m_link.queued.clear();
  Feed(*w, 383, "!");
  Feed(*w, (uint16_t)(383 + 384), "!");
  EXPECT_TRUE(m_link.queued.empty());
  EXPECT_EQ(w->PendingBytes(), 383u);
  char c;
  ASSERT_EQ(w->Read((uint8_t*)&c, 1), 1);
  EXPECT_EQ(c, 0);
  // Now it fits; a late duplicate of frame 0 is acknowledged, not delivered,
  // and a duplicate of an unread frame changes nothing.
  Feed(*w, 383, "!");
  Feed(*w, 0, "stale");
  Feed(*w, 5, "dup");
  EXPECT_EQ(m_link.queued, (std::vector<uint16_t>{383, 0, 5}));
  std::string rest = ReadAll(*w);
  ASSERT_EQ(rest.size(), 383u);
  EXPECT_EQ(rest[4], 5);
  EXPECT_EQ(rest.back(), '!');
  // A frame without payload does not hide the frames behind it.
  Feed(*w, 384, "");
  EXPECT_TRUE(Feed(*w, 385, "after"));
  EXPECT_EQ(ReadAll(*w), "after");
}

TEST_F(WindowTest, AckOfRetransmittedFrameResendsOlderLaggards) {
  auto w = Window(kRelayParams);
  const uint8_t b[3] = {1, 2, 3};
  uint32_t t0 = g_now;
  testing::internal::CaptureStdout();
  w->Write(b, 1, m_send, m_peer, &m_link, 0);
  w->Write(b + 1, 1, m_send, m_peer, &m_link, 0);
  g_now = t0 + 1501;
  ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));  // frames 0, 1: attempt 2
  g_now = t0 + 1600;
  w->Write(b + 2, 1, m_send, m_peer, &m_link, 0);
  testing::internal::GetCapturedStdout();
  g_now = t0 + 3101;
  ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));  // frame 2: attempt 2
  g_now = t0 + 3502;
  ASSERT_TRUE(w->TransmitRetries(m_send, m_peer));  // frames 0, 1: attempt 3
  EXPECT_EQ(w->FrameAt(1).attempts, 3);
  EXPECT_EQ(w->FrameAt(2).attempts, 2);
  Caught();
  // Frame 1's acknowledgement resends frame 2, which has fewer attempts.
  uint16_t s = 1;
  w->ProcessACK(&s, 1, m_send, m_peer);
  auto sent = Caught();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "80020003");
  EXPECT_EQ(w->FrameAt(2).state, (uint32_t)FRAME_STATE_BURST);
  EXPECT_EQ(w->FrameAt(2).attempts, 3);
  EXPECT_EQ(w->FrameAt(0).state, (uint32_t)FRAME_STATE_RETRANSMIT);
}
