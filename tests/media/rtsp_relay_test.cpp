// The RTSP session's relay-socket path: media datagrams from the peer, the
// 16-byte reports back, probes, and senders that are not the peer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include "comm/relaypackets.h"
#include "common/child_process.h"
#include "common/pyref.h"
#include "loopback.h"
#include "media/rtsp.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

void Pair(uint8_t* pair, uint16_t first, uint16_t second) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(first);
  PutSockAddrBlock(pair, a);
  a.sin_port = htons(second);
  PutSockAddrBlock(pair + kSockAddrBlockSize, a);
}

std::vector<unsigned char> Media(uint16_t sequence, size_t size) {
  std::vector<unsigned char> p(size, 0x42);
  p[0] = 0x80;
  p[1] = 96;
  p[2] = (unsigned char)(sequence >> 8);
  p[3] = (unsigned char)sequence;
  return p;
}

const std::string kZeroReport(32, '0');

struct RelayEnds {
  RelayEnds() {
    relay = BoundUDP(&relayPort);
    peer = BoundUDP(&peerPort);
    Pair(ownPair, relayPort, relayPort);
    Pair(peerPair, peerPort, peerPort);
  }
  ~RelayEnds() {
    close(relay);
    close(peer);
  }
  std::unique_ptr<CRTSP> Session() {
    return std::make_unique<CRTSP>(CQVString("rtsp://127.0.0.1/cam"), CQVString(""), 1,
                                   CQVString(""), CQVString(""), relay, ownPair, peerPair, nullptr);
  }
  int relay, peer;
  uint16_t relayPort, peerPort;
  uint8_t ownPair[32], peerPair[32];
};

}  // namespace

TEST(RTSPRelay, ZeroReportsEveryQuarterSecondAndAProbeAnsweredAtOnce) {
  RelayEnds ends;
  auto s = ends.Session();
  EXPECT_TRUE(s->IsConnected());
  EXPECT_TRUE(s->Options() && s->Describe() && s->OpenMediaPorts(nullptr) && s->SetupAndPlay());
  uint8_t buf[2048];
  CQVTimer timer;
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 900), 0);
  std::vector<uint32_t> at;
  for (;;) {
    std::string r = RecvHex(ends.peer, 0);
    if (r.empty()) break;
    EXPECT_EQ(r, kZeroReport);
    at.push_back(0);
  }
  // At 0, 250, 500 and 750 ms of the 900 ms wait.
  EXPECT_GE(at.size(), 3u);
  EXPECT_LE(at.size(), 5u);

  // A probe from the peer is answered before the next 250 ms are up.
  SendTo(ends.peer, ends.relayPort, std::vector<unsigned char>(16, 0));
  timer.Restart();
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 5000), 0);
  EXPECT_LT(timer.QVTickCount(), 200u);
  EXPECT_EQ(RecvHex(ends.peer, 0), kZeroReport);
}

TEST(RTSPRelay, MediaReportsCarryRateSequenceAndLoss) {
  RelayEnds ends;
  auto s = ends.Session();
  std::atomic<uint32_t> now{1000};
  s->SetClock([&] { return now.load(); });
  uint8_t buf[2048];
  SendTo(ends.peer, ends.relayPort, Media(10, 200));
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 1000), 200);
  EXPECT_EQ(RecvHex(ends.peer, 1000), kZeroReport);
  EXPECT_EQ(RecvHex(ends.peer, 0), "");
  // 1501 ms later a packet after a gap: a report goes out at once.
  now += 1501;
  SendTo(ends.peer, ends.relayPort, Media(12, 200));
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 1000), 200);
  // 400 bytes in 1501 ms: 2 kbit/s; last sequence 12; 1 lost of 2: 500.
  EXPECT_EQ(RecvHex(ends.peer, 1000),
            "ff"
            "02000000"
            "0c000000"
            "f4010000"
            "000000");
  // After media a probe gets no answer, and reports wait 5001 ms.
  SendTo(ends.peer, ends.relayPort, std::vector<unsigned char>(16, 0));
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 1000), 0);
  EXPECT_EQ(RecvHex(ends.peer, 0), "");
  now += 5001;
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 0), 0);
  // 5001 ms without bytes: rate 0, and no loss since the counters restarted.
  EXPECT_EQ(RecvHex(ends.peer, 1000),
            "ff"
            "00000000"
            "0c000000"
            "00000000"
            "000000");
}

TEST(RTSPRelay, DatagramsFromOthersAreDropped) {
  RelayEnds ends;
  auto s = ends.Session();
  uint16_t otherPort;
  int other = BoundUDP(&otherPort);
  SendTo(other, ends.relayPort, Media(1, 100));
  SendTo(other, ends.relayPort, std::vector<unsigned char>(16, 0));
  uint8_t buf[2048];
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 300), 0);
  SendTo(ends.peer, ends.relayPort, Media(2, 120));
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 1000), 120);
  EXPECT_EQ(buf[3], 2);
  close(other);
}

// Our side relayed: reports travel as relayed datagrams to our relay server.
TEST(RTSPRelay, RelayedReportsReachTheRelayServer) {
  CChildProcess sim;
  ASSERT_TRUE(sim.StartPeer("relay_sim.py", {"--servers", "127.0.0.1"}));
  std::istringstream in(sim.WaitFor("SERVER 0 ", 10000));
  std::string word, host;
  int index = -1, udp = 0, tcp = 0;
  in >> word >> index >> host >> udp >> tcp;
  ASSERT_GT(udp, 0);
  RelayEnds ends;
  Pair(ends.ownPair, (uint16_t)udp, ends.relayPort);
  auto s = ends.Session();
  uint8_t buf[64];
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 600), 0);
  // A relayed datagram: type 24, the receiver's block, the 16 bytes.
  int reports = 0;
  for (int i = 0; i < 3; i++) {
    std::string line = sim.WaitFor("REQ 0 ", 2000);
    EXPECT_EQ(line, "REQ 0 24 33 " + std::to_string(ends.relayPort) + " -");
    reports += !line.empty();
  }
  EXPECT_EQ(reports, 3);
  EXPECT_EQ(RecvHex(ends.peer, 0), "");
  sim.Stop(2000);
}
