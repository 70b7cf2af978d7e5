// The reliable-UDP client against an independent peer (tests/peers/
// rudp_peer.py), mostly through the impairment proxy (tests/peers/
// udp_impair.py), all on loopback.
//
// The CI run moves a few megabytes; with OVRA_RUDP_SOAK=1 (tests/peers/
// rudp_soak.sh) the same tests move 50 MB each way and the silent-peer and
// idle-link tests run their full 41 s and 90 s.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/rudpclient.h"
#include "common/child_process.h"
#include "util/md5.h"
#include "util/qvtime.h"

namespace {

const uint32_t kRelayParams[6] = {1390, 24, 8, 128, 127, 512};

bool Soak() {
  const char* v = getenv("OVRA_RUDP_SOAK");
  return v && *v == '1';
}

size_t Size(size_t ci) {
  return Soak() ? 50u << 20 : ci;
}

std::vector<uint8_t> ClientBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  std::mt19937 g(seed);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)g();
  return b;
}

std::string Md5Hex(const uint8_t* p, size_t n) {
  CMD5 m;
  m.update(p, n);
  m.finalize();
  return m.hex_digest();
}

class RudpLink : public ::testing::Test {
 protected:
  void TearDown() override {
    m_client.reset();
    m_proxy.Stop(3000);
    m_peer.Stop(3000);
  }

  int StartPeer(std::vector<std::string> args) {
    if (!m_peer.StartPeer("rudp_peer.py", args)) return 0;
    std::string port = m_peer.WaitFor("PORT ", 10000);
    return port.empty() ? 0 : atoi(port.c_str() + 5);
  }
  int StartProxy(int peerPort, std::vector<std::string> args) {
    args.insert(args.begin(), {"--peer-port", std::to_string(peerPort)});
    if (!m_proxy.StartPeer("udp_impair.py", args)) return 0;
    std::string port = m_proxy.WaitFor("PORT ", 10000);
    return port.empty() ? 0 : atoi(port.c_str() + 5);
  }
  // A client towards 127.0.0.1:port, parameters agreed, receive thread on.
  int Connect(int port, int params = 1) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(sock, (sockaddr*)&local, sizeof(local)) != 0) return 0;
    int big = 4 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    sockaddr_in peer = local;
    peer.sin_port = htons((uint16_t)port);
    m_client = std::make_unique<CRUDPClient>(sock, peer, 0);
    if (params && !m_client->SetParams(kRelayParams)) return 0;
    return m_client->StartRX();
  }
  // Reads until `n` bytes came or nothing arrives for `quietMs`; pauses once
  // for pauseMs after the first `pauseAfter` bytes.
  std::string Receive(size_t n, size_t* got, unsigned int quietMs = 20000, unsigned int pauseMs = 0,
                      size_t pauseAfter = 0) {
    CMD5 m;
    std::vector<uint8_t> buf(65536);
    size_t total = 0;
    bool paused = pauseMs == 0;
    CQVTimer quiet;
    while (total < n) {
      if (!paused && total >= pauseAfter) {
        paused = true;
        usleep(pauseMs * 1000);  // the reader itself stops: nothing to wait on
      }
      m_client->WaitData(100);
      int r = m_client->Read(buf.data(), buf.size());
      if (r > 0) {
        m.update(buf.data(), (size_t)r);
        total += (size_t)r;
        quiet.Restart();
      } else if (!m_client->IsConnected() || quiet.QVTickCount() > quietMs) {
        break;
      }
    }
    *got = total;
    m.finalize();
    return m.hex_digest();
  }
  // Both directions at once: the client sends `up` bytes on a thread while
  // reading `down` bytes from the peer.
  void Exchange(size_t up, size_t down, unsigned int pauseMs = 0) {
    std::vector<uint8_t> data = ClientBytes(up, 7);
    std::atomic<int> sent{-1};
    std::thread sender([&] {
      int ok = 1;
      for (size_t off = 0; ok && off < data.size(); off += 65536)
        ok = m_client->SendUDP(data.data() + off, std::min<size_t>(65536, data.size() - off), 0);
      sent = ok;
    });
    size_t got = 0;
    std::string rx = Receive(down, &got, 30000, pauseMs, down / 8);
    sender.join();
    EXPECT_EQ(sent.load(), 1);
    EXPECT_EQ(got, down);
    if (down) EXPECT_EQ("TXHASH " + rx, m_txHash);
    if (up) EXPECT_EQ(m_peer.WaitFor("RXHASH ", 120000), "RXHASH " + Md5Hex(data.data(), up));
    EXPECT_TRUE(m_client->IsConnected());
  }
  void ReadTxHash() { m_txHash = m_peer.WaitFor("TXHASH ", 10000); }

  CChildProcess m_peer, m_proxy;
  std::unique_ptr<CRUDPClient> m_client;
  std::string m_txHash;
};

}  // namespace

TEST_F(RudpLink, CleanPathBothWays) {
  size_t n = Size(4u << 20);
  int peer = StartPeer({"--send", std::to_string(n), "--expect", std::to_string(n)});
  ASSERT_GT(peer, 0);
  ReadTxHash();
  ASSERT_TRUE(Connect(peer));
  Exchange(n, n);
  m_client->Close(1);
  EXPECT_EQ(m_peer.WaitFor("BYE", 10000), "BYE");
}

TEST_F(RudpLink, IntegrityThroughLossDuplicationReorderAndJitter) {
  size_t n = Size(1u << 20);
  int peer = StartPeer({"--send", std::to_string(n), "--expect", std::to_string(n), "--seed", "3"});
  ASSERT_GT(peer, 0);
  ReadTxHash();
  int proxy = StartProxy(peer, {"--seed", "11", "--loss", "0.05", "--dup", "0.02", "--reorder",
                                "0.05", "--delay", "2", "--jitter", "2", "--foreign", "0.02"});
  ASSERT_GT(proxy, 0);
  ASSERT_TRUE(Connect(proxy));
  Exchange(n, n);
  // BYE goes out once, unacknowledged: the lossy path may eat it, so only the
  // clean paths check that the peer saw it.
  m_client->Close(1);
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_CLOSED);
  EXPECT_EQ(m_proxy.Stop(3000), 0);
  std::string stats = m_proxy.WaitFor("STATS", 100);
  EXPECT_NE(stats.find("lost="), std::string::npos) << stats;
  EXPECT_EQ(stats.find("lost=0 "), std::string::npos) << stats;
}

// A frame lost once while later frames keep being acknowledged is resent
// about 100 ms after the first of those acknowledgements, not when its own
// time-out runs out. With 20 ms each way the sender fills its 128-frame
// window behind the gap after about five round trips; a deadline pushed back
// by every acknowledgement would wait for the last of them (some 340 ms).
TEST_F(RudpLink, LostFrameIsResentSoonAfterLaterAcknowledgements) {
  const size_t n = 400 * 1390;
  int peer = StartPeer({"--expect", std::to_string(n)});
  ASSERT_GT(peer, 0);
  int proxy = StartProxy(peer, {"--delay", "20", "--drop-seq", "5"});
  ASSERT_GT(proxy, 0);
  ASSERT_TRUE(Connect(proxy));
  Exchange(n, 0);
  std::string resent = m_proxy.WaitFor("RESENT ", 5000);
  ASSERT_FALSE(resent.empty());
  // 100 ms and one round trip of 40 ms, plus room for the receive thread's
  // 25 ms turn and a loaded machine; well short of the 340 ms above.
  EXPECT_LT(atoi(resent.c_str() + 7), 100 + 40 + 120) << resent;
}

TEST_F(RudpLink, HostileFramesNeverReachTheReader) {
  size_t n = Size(1u << 20);
  int peer =
      StartPeer({"--send", std::to_string(n), "--expect", std::to_string(n), "--mode", "hostile"});
  ASSERT_GT(peer, 0);
  ReadTxHash();
  int proxy = StartProxy(peer, {"--seed", "5", "--foreign", "0.05", "--reorder", "0.02"});
  ASSERT_GT(proxy, 0);
  ASSERT_TRUE(Connect(proxy));
  Exchange(n, n);
  EXPECT_GT(m_client->ReceiveWindow()->DroppedFrames(), 0u);
}

TEST_F(RudpLink, TruncatedDatagramsNeverCrashOrHang) {
  // Truncation cannot be told from a short frame, so only safety is checked:
  // the client delivers at most what was sent and keeps running or fails.
  size_t n = 512u << 10;
  int peer = StartPeer({"--send", std::to_string(n)});
  ASSERT_GT(peer, 0);
  int proxy = StartProxy(peer, {"--seed", "9", "--truncate", "0.05"});
  ASSERT_GT(proxy, 0);
  ASSERT_TRUE(Connect(proxy));
  size_t got = 0;
  Receive(n, &got, 3000);
  EXPECT_LE(got, n);
  EXPECT_GT(got, 0u);
  m_client->Close(1);
}

TEST_F(RudpLink, PausedReaderKeepsTheLinkAnswering) {
  size_t n = Size(3u << 20);
  int peer = StartPeer({"--send", std::to_string(n), "--ping", "50"});
  ASSERT_GT(peer, 0);
  ReadTxHash();
  ASSERT_TRUE(Connect(peer));
  size_t got = 0;
  std::string rx = Receive(n, &got, 30000, 1500, n / 8);
  EXPECT_EQ(got, n);
  EXPECT_EQ("TXHASH " + rx, m_txHash);
  m_client->Close(1);
  EXPECT_EQ(m_peer.WaitFor("BYE", 10000), "BYE");
  // Pings were answered at once even while nobody read: the receive thread
  // never waits for the reader.
  std::string pong = m_peer.WaitFor("PONGMAX ", 5000);
  ASSERT_FALSE(pong.empty());
  EXPECT_LT(atoi(pong.c_str() + 8), 1200);
}

TEST_F(RudpLink, BlockedSenderFailsWithoutAcknowledgements) {
  int peer = StartPeer({"--mode", "silent"});
  ASSERT_GT(peer, 0);
  int proxy = StartProxy(peer, {});
  ASSERT_GT(proxy, 0);
  ASSERT_TRUE(Connect(proxy));
  m_client->SetRoomWaitMs(1000);
  std::vector<uint8_t> data(200 * 1390, 1);
  CQVTimer t;
  EXPECT_EQ(m_client->SendUDP(data.data(), data.size(), 0), 0);
  uint32_t spent = t.QVTickCount();
  EXPECT_GE(spent, 1000u);
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_SEND_FAILED);
  // PARAMS, then 25 frames: the 25th made 24 unacknowledged frames too many.
  // (A loaded machine may have let the first retransmission out meanwhile.)
  m_proxy.WriteLine("COUNT");
  std::string count = m_proxy.WaitFor("COUNT", 5000);
  if (spent < 1400) EXPECT_EQ(count, "COUNT 26 1");
}

TEST_F(RudpLink, SilentPeerRetransmissionScheduleAndFailure) {
  if (!Soak()) GTEST_SKIP() << "41 s; run by tests/peers/rudp_soak.sh";
  int peer = StartPeer({"--mode", "silent"});
  ASSERT_GT(peer, 0);
  int proxy = StartProxy(peer, {});
  ASSERT_TRUE(Connect(proxy));
  uint8_t one = 1;
  ASSERT_EQ(m_client->SendUDP(&one, 1, 0), 1);
  CQVTimer t;
  while (m_client->IsConnected() && t.QVTickCount() < 60000) m_client->WaitData(1000);
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_SEND_FAILED);
  EXPECT_NEAR((double)t.QVTickCount(), 41011.0, 300.0);
  m_proxy.WriteLine("COUNT");
  EXPECT_EQ(m_proxy.WaitFor("COUNT", 5000), "COUNT 12 1");  // PARAMS + 11 sends
}

TEST_F(RudpLink, IdleLinkSendsNothingAndStays) {
  int peer = StartPeer({});
  ASSERT_GT(peer, 0);
  int proxy = StartProxy(peer, {});
  ASSERT_TRUE(Connect(proxy));
  uint8_t hello[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(m_client->SendUDP(hello, 5, 0), 1);
  m_proxy.WriteLine("COUNT");
  std::string before = m_proxy.WaitFor("COUNT", 5000);
  // Wait until the frame is acknowledged, then stay idle.
  CQVTimer t;
  while (m_client->SendWindow()->FramesInWindow() && t.QVTickCount() < 5000) m_client->WaitData(25);
  ASSERT_EQ(m_client->SendWindow()->FramesInWindow(), 0u);
  m_proxy.WriteLine("COUNT");
  before = m_proxy.WaitFor("COUNT", 5000);
  unsigned int idleMs = Soak() ? 90000 : 2000;
  t.Restart();
  while (t.QVTickCount() < idleMs) EXPECT_FALSE(m_client->WaitData(idleMs - t.QVTickCount()));
  m_proxy.WriteLine("COUNT");
  EXPECT_EQ(m_proxy.WaitFor("COUNT", 5000), before);
  EXPECT_TRUE(m_client->IsConnected());
  EXPECT_EQ(m_client->SendWindow()->Retransmissions(), 0u);
}

TEST_F(RudpLink, CloseDrainsBeforeBye) {
  size_t n = 1u << 20;
  int peer = StartPeer({"--expect", std::to_string(n)});
  ASSERT_GT(peer, 0);
  int proxy = StartProxy(peer, {"--delay", "5"});
  ASSERT_TRUE(Connect(proxy));
  std::vector<uint8_t> data = ClientBytes(n, 3);
  ASSERT_EQ(m_client->SendUDP(data.data(), n, 0), 1);
  m_client->Close(1);
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_CLOSED);
  EXPECT_EQ(m_client->Read(data.data(), 1), 0);
  EXPECT_EQ(m_peer.ReadLine(10000), "RXHASH " + Md5Hex(data.data(), n));
  EXPECT_EQ(m_peer.ReadLine(10000), "BYE");
}

TEST_F(RudpLink, PeerByeWakesTheReaderAfterTheLastBytes) {
  size_t n = 100000;
  int peer = StartPeer({"--send", std::to_string(n), "--bye-after-tx"});
  ASSERT_GT(peer, 0);
  ReadTxHash();
  ASSERT_TRUE(Connect(peer));
  EXPECT_EQ(m_peer.WaitFor("TXDONE", 10000), "TXDONE");
  // The BYE arrives while the bytes still wait to be read.
  CQVTimer t;
  while (m_client->IsConnected() && t.QVTickCount() < 5000) m_client->WaitData(1000);
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_CLOSED);
  EXPECT_TRUE(m_client->WaitData(10000));
  size_t got = 0;
  std::string rx = Receive(n, &got, 1000);
  EXPECT_EQ(got, n);
  EXPECT_EQ("TXHASH " + rx, m_txHash);
  uint8_t b;
  EXPECT_EQ(m_client->Read(&b, 1), 0);
}

TEST_F(RudpLink, PeerParamsAreAnswered) {
  int peer = StartPeer({"--mode", "params"});
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(Connect(peer));
  EXPECT_EQ(m_peer.WaitFor("PARAMSACK", 10000), "PARAMSACK");
  EXPECT_TRUE(m_client->IsConnected());
  EXPECT_EQ(m_client->ReceiveWindow()->Param(RUDP_SLOTS), 512u);
}

TEST_F(RudpLink, UnansweredParamsFailTheConnect) {
  int peer = StartPeer({"--mode", "ignore-params"});
  ASSERT_GT(peer, 0);
  ASSERT_FALSE(Connect(peer));
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_SEND_FAILED);
  EXPECT_FALSE(m_client->IsConnected());
  EXPECT_TRUE(m_client->WaitData(5000));  // at once: the caller's read ends it
  uint8_t b;
  EXPECT_EQ(m_client->Read(&b, 1), 0);
  // Parameters that no window can take are not even sent.
  CRUDPClient unconnected;
  const uint32_t bad[6] = {1390, 24, 8, 600, 127, 512};
  EXPECT_EQ(unconnected.SetParams(bad), 0);
  EXPECT_EQ(unconnected.GetState(), CRUDPClient::STATE_NOT_CONNECTED);
  EXPECT_EQ(unconnected.SendUDP(&b, 1, 0), 0);
}

// The client's datagrams against byte strings written out here, with a plain
// socket playing the peer.
class RudpWire : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int* fd : {&m_clientSock, &m_peerSock, &m_strangerSock}) {
      *fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a;
      memset(&a, 0, sizeof(a));
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(*fd, (sockaddr*)&a, sizeof(a)), 0);
    }
    socklen_t l = sizeof(m_clientAddr);
    getsockname(m_clientSock, (sockaddr*)&m_clientAddr, &l);
    l = sizeof(m_peerAddr);
    getsockname(m_peerSock, (sockaddr*)&m_peerAddr, &l);
    timeval tv = {2, 0};
    setsockopt(m_peerSock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  void TearDown() override {
    m_client.reset();
    close(m_peerSock);
    close(m_strangerSock);
  }
  void FromPeer(const std::string& hex, int sock = -1) {
    auto b = FromHexBytes(hex);
    sendto(sock < 0 ? m_peerSock : sock, b.data(), b.size(), 0, (sockaddr*)&m_clientAddr,
           sizeof(m_clientAddr));
  }
  std::string AtPeer() {
    uint8_t b[4096];
    ssize_t n = recv(m_peerSock, b, sizeof(b), 0);
    std::string hex;
    for (ssize_t i = 0; i < n; i++) {
      char h[3];
      snprintf(h, sizeof(h), "%02x", b[i]);
      hex += h;
    }
    return hex;
  }
  static std::vector<uint8_t> FromHexBytes(const std::string& hex) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      b.push_back((uint8_t)stoi(hex.substr(i, 2), nullptr, 16));
    return b;
  }
  int m_clientSock, m_peerSock, m_strangerSock;
  sockaddr_in m_clientAddr, m_peerAddr;
  std::unique_ptr<CRUDPClient> m_client;
};

TEST_F(RudpWire, ParamsAcksPingByeAndStrangers) {
  m_client = std::make_unique<CRUDPClient>(m_clientSock, m_peerAddr, 0);
  // The acknowledgement already waits when PARAMS goes out; a stranger's
  // PARAMS ACK came first and does not count.
  FromPeer("17", m_strangerSock);
  FromPeer("17");
  ASSERT_EQ(m_client->SetParams(kRelayParams), 1);
  EXPECT_EQ(AtPeer(),
            "166e050000180000000800000080000000"
            "7f00000000020000");
  ASSERT_EQ(m_client->StartRX(), 1);

  // Eight frames: one RX ACK of eight at once.
  for (int s = 0; s < 8; s++)
    FromPeer("80" + std::string(1, '0') + std::to_string(s) + "00" + "41");
  EXPECT_EQ(AtPeer(),
            "82"
            "0000"
            "0100"
            "0200"
            "0300"
            "0400"
            "0500"
            "0600"
            "0700");
  // Three more: sent together once the line is quiet.
  FromPeer("80080042");
  FromPeer("800a0044");  // early
  FromPeer("80090043");
  EXPECT_EQ(AtPeer(),
            "82"
            "0800"
            "0a00"
            "0900");
  char buf[32];
  ASSERT_TRUE(m_client->WaitData(2000));
  ASSERT_EQ(m_client->Read(buf, sizeof(buf)), 11);
  EXPECT_EQ(std::string(buf, 11), "AAAAAAAABCD");
  // Data from another address is neither acknowledged nor delivered.
  FromPeer("800b0058", m_strangerSock);
  // A ping is answered at once.
  FromPeer("06");
  EXPECT_EQ(AtPeer(), "07");
  EXPECT_FALSE(m_client->WaitData(100));
  // Frame 0 of ours, acknowledged by a data frame that carries the ack.
  ASSERT_EQ(m_client->SendUDP("hi", 2, 0), 1);
  EXPECT_EQ(AtPeer(), "8000006869");
  FromPeer(
      "810b0045"
      "0000");
  EXPECT_EQ(AtPeer(), "820b00");
  CQVTimer t;
  while (m_client->SendWindow()->FramesInWindow() && t.QVTickCount() < 2000) m_client->WaitData(10);
  EXPECT_EQ(m_client->SendWindow()->FramesInWindow(), 0u);
  EXPECT_TRUE(m_client->CanSend());
  // BYE: the reader wakes, the remaining byte is still delivered, then 0.
  FromPeer("08");
  EXPECT_TRUE(m_client->WaitData(2000));
  t.Restart();
  while (m_client->IsConnected() && t.QVTickCount() < 2000) m_client->WaitData(10);
  EXPECT_EQ(m_client->GetState(), CRUDPClient::STATE_CLOSED);
  ASSERT_EQ(m_client->Read(buf, sizeof(buf)), 1);
  EXPECT_EQ(buf[0], 'E');
  EXPECT_EQ(m_client->Read(buf, sizeof(buf)), 0);
  EXPECT_EQ(m_client->SendUDP("x", 1, 0), 0);
  // A client closed by the peer sends no BYE of its own.
  m_client.reset();
  uint8_t b;
  EXPECT_EQ(recv(m_peerSock, &b, 1, MSG_DONTWAIT), -1);
}

TEST_F(RudpWire, AckListsOfAnyLengthAreTaken) {
  m_client = std::make_unique<CRUDPClient>(m_clientSock, m_peerAddr, 0);
  FromPeer("17");
  ASSERT_EQ(m_client->SetParams(kRelayParams), 1);
  AtPeer();
  ASSERT_EQ(m_client->StartRX(), 1);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(m_client->SendUDP("a", 1, 0), 1);
    EXPECT_EQ(AtPeer(), "80" + std::string(1, '0') + std::to_string(i) + "00" + "61");
  }
  // Nine numbers in one list, a stray odd byte after them, then a bare type
  // byte: the peer's batches need not be the client's.
  FromPeer("82000001000200030004000500060007000800ff");  // 0 to 8, then ff
  FromPeer("82");
  CQVTimer t;
  while (m_client->SendWindow()->FramesInWindow() > 1 && t.QVTickCount() < 2000)
    m_client->WaitData(10);
  EXPECT_EQ(m_client->SendWindow()->FramesInWindow(), 1u);
  EXPECT_TRUE(m_client->IsConnected());
}

TEST_F(RudpWire, FailedLinkStillSaysBye) {
  m_client = std::make_unique<CRUDPClient>(m_clientSock, m_peerAddr, 1);
  m_client->Disconnect(CRUDPClient::STATE_RECV_FAILED);
  EXPECT_FALSE(m_client->IsConnected());
  m_client.reset();
  EXPECT_EQ(AtPeer(), "08");
  uint8_t b;
  EXPECT_EQ(recv(m_peerSock, &b, 1, MSG_DONTWAIT), -1);  // once
}

// Nothing of a link leaves after its BYE: a sender in the middle of a burst
// when another thread closes the link is stopped first, and so is the
// receive thread, which retransmits. Repeated, as a burst is short.
TEST_F(RudpWire, NothingLeavesAfterTheBye) {
  close(m_clientSock);
  const std::vector<uint8_t> bytes(200000, 0x41);
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, (sockaddr*)&a, sizeof(a)), 0);
    auto client = std::make_unique<CRUDPClient>(sock, m_peerAddr, 1);
    std::thread sender([&] { client->SendUDP(bytes.data(), bytes.size(), 0); });
    uint8_t b[4096];
    ssize_t n = recv(m_peerSock, b, sizeof(b), 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(b[0], 0x80);
    // The first frame is out, more follow it: the close comes mid-burst.
    client->Close(0);
    sender.join();
    // The client's socket is closed: all it sent is here.
    std::string after;
    int byes = 0;
    while ((n = recv(m_peerSock, b, sizeof(b), MSG_DONTWAIT)) > 0) {
      if (byes) after += " " + std::to_string(b[0]);
      byes += n == 1 && b[0] == 0x08;
    }
    EXPECT_EQ(byes, 1);
    EXPECT_EQ(after, "") << "sent after the BYE";
  }
}

TEST_F(RudpWire, InvalidPeerParamsAreIgnored) {
  m_client = std::make_unique<CRUDPClient>(m_clientSock, m_peerAddr, 1);
  // 600 frames of high water in 512 slots: no window can take it.
  FromPeer(
      "16"
      "6e050000"
      "18000000"
      "08000000"
      "58020000"
      "7f000000"
      "00020000");
  FromPeer(
      "16"
      "6e050000");
  FromPeer("06");
  EXPECT_EQ(AtPeer(), "07");  // the ping answer is the first datagram back
  EXPECT_EQ(m_client->ReceiveWindow()->Param(RUDP_SLOTS), 384u);
  FromPeer(
      "16"
      "6e050000"
      "18000000"
      "08000000"
      "80000000"
      "7f000000"
      "00020000");
  EXPECT_EQ(AtPeer(), "17");
  EXPECT_EQ(m_client->ReceiveWindow()->Param(RUDP_SLOTS), 512u);
  EXPECT_EQ(m_client->SendWindow()->Param(RUDP_PAYLOAD), 1390u);
  m_client->Close(1);
  EXPECT_EQ(AtPeer(), "08");
}
