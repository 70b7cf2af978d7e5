// The RTSP client's UDP transport. These tests bind the fixed client ports
// from 4232 on, so CTest runs them one at a time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include "../camera_peer.h"
#include "media/rtp.h"
#include "media/rtsp.h"

namespace {

std::string Hex32(uint32_t v) {
  char b[9];
  snprintf(b, sizeof(b), "%08x", v);
  return b;
}

int PortTaken(int port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  int taken = bind(s, (sockaddr*)&a, sizeof(a)) != 0;
  close(s);
  return taken;
}

}  // namespace

TEST(RTSPUDP, ClientPortsOfThreeSessionsAndTheirRequests) {
  CRTSP::ResetClientPortCounter();
  CCameraPeer cam({});
  cam.Command("pause");
  for (int i = 0; i < 3; i++) {
    auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_UDP);
    ASSERT_TRUE(PlaySession(s.get()));
    int port = 4232 + 2 * i;
    EXPECT_EQ(s->GetClientPort(), (uint32_t)port);
    EXPECT_TRUE(PortTaken(port));
    EXPECT_TRUE(PortTaken(port + 1));
    std::vector<std::string> r = cam.Requests();
    ASSERT_EQ(r.size(), 4u * (i + 1));
    std::string url = cam.URL();
    EXPECT_EQ(r[4 * i + 2], "SETUP " + url +
                                " RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: OVRA RTP Client\r\n" +
                                "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) +
                                "-" + std::to_string(port + 1) + "\r\n\r\n");
    EXPECT_EQ(r[4 * i + 3], "PLAY " + url +
                                " RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: OVRA RTP Client\r\n" +
                                "Session: 4F565241\r\nRange: npt=0.000-\r\n\r\n");
    EXPECT_EQ(s->GetServerPort(), cam.RTPPort());
  }
}

TEST(RTSPUDP, PacketsSenderReportsAndReceiverReports) {
  CRTSP::ResetClientPortCounter();
  CCameraPeer cam({});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_UDP);
  std::atomic<uint32_t> now{50};
  s->SetClock([&] { return now.load(); });
  ASSERT_TRUE(PlaySession(s.get()));
  uint8_t buf[2048];
  cam.Command("count 3");
  for (uint32_t i = 0; i < 3; i++) {
    int n = s->ReadPacket(buf, sizeof(buf), 2000);
    uint32_t index = 99;
    ASSERT_TRUE(IsPatternPacket(buf, n, &index));
    EXPECT_EQ(index, i);
  }
  cam.Command("rtcp");
  cam.Command("count 1");
  ASSERT_GT(s->ReadPacket(buf, sizeof(buf), 2000), 0);
  EXPECT_EQ(s->GetSenderSSRC(), 0x0BADCAFEu);
  s->SetReportSource(0x0BADCAFE, 0x12345);
  // 5000 ms is the interval: the report goes out once more than that passed.
  now += 5000;
  cam.Command("count 1");
  ASSERT_GT(s->ReadPacket(buf, sizeof(buf), 2000), 0);
  EXPECT_TRUE(cam.Lines("RR ").empty());
  now += 1;
  cam.Command("count 1");
  ASSERT_GT(s->ReadPacket(buf, sizeof(buf), 2000), 0);
  std::string rr = cam.WaitFor("RR ", 2000);
  EXPECT_EQ(rr, "RR 81c90007" + Hex32(s->GetReporterSSRC()) + "0badcafe" + "00ffffff" + "00012345" +
                    std::string(24, '0') + "81ca0005" + Hex32(s->GetReporterSSRC()) + "0105" +
                    "4f565241" + std::string(20, '0'));
}

TEST(RTSPUDP, DatagramsFromAnyoneButTheCameraAreDropped) {
  CRTSP::ResetClientPortCounter();
  CCameraPeer cam({});
  cam.Command("pause");
  // The camera's media pass a proxy that adds forged copies from a third
  // port; the session knows the proxy as the server.
  CChildProcess proxy;
  ASSERT_TRUE(proxy.StartPeer("udp_impair.py", {"--peer-port", std::to_string(cam.RTPPort()),
                                                "--client-port", "4232", "--foreign", "0.5"}));
  std::string front = proxy.WaitFor("PORT ", 10000), back = proxy.WaitFor("BACK ", 10000);
  ASSERT_FALSE(front.empty());
  ASSERT_FALSE(back.empty());
  cam.Command("via " + front.substr(5) + " " + back.substr(5));
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_UDP);
  ASSERT_TRUE(PlaySession(s.get()));
  ASSERT_EQ(s->GetClientPort(), 4232u);
  cam.Command("foreign");
  cam.Command("count 40");
  uint8_t buf[2048];
  int got = 0;
  for (;;) {
    int n = s->ReadPacket(buf, sizeof(buf), 1000);
    if (n == 0) break;
    EXPECT_TRUE(IsPatternPacket(buf, n, nullptr));
    got++;
  }
  EXPECT_EQ(got, 40);
  proxy.Stop(2000);
}

TEST(RTSPUDP, TeardownTakesItsOwnAnswerAfterAKeepAlive) {
  CRTSP::ResetClientPortCounter();
  CCameraPeer cam({});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_UDP);
  std::atomic<uint32_t> now{0};
  s->SetClock([&] { return now.load(); });
  ASSERT_TRUE(PlaySession(s.get()));
  now += 30001;
  cam.Command("count 1");
  uint8_t buf[512];
  ASSERT_GT(s->ReadPacket(buf, sizeof(buf), 2000), 0);
  // The keep-alive's answer waits unread on the connection.
  ASSERT_EQ(cam.WaitFor("REQ OPTIONS ", 2000), "REQ OPTIONS " + cam.URL());
  ASSERT_TRUE(s->Teardown());
  EXPECT_NE(s->GetLastAnswer().find("CSeq: 7\r\n"), std::string::npos) << s->GetLastAnswer();
}

TEST(RTSPUDP, ImpairedStreamArrivesAsSent) {
  CRTSP::ResetClientPortCounter();
  CCameraPeer cam({"--seed", "7"});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_UDP);
  ASSERT_TRUE(PlaySession(s.get()));
  for (const char* c : {"loss 0.1", "reorder 0.1", "dup 0.1", "padding 1", "csrc 1", "ext 1"})
    cam.Command(c);
  cam.Command("count 60");
  uint8_t buf[2048];
  int got = 0, outOfOrder = 0;
  uint32_t last = 0;
  for (;;) {
    int n = s->ReadPacket(buf, sizeof(buf), 1000);
    if (n == 0) break;
    uint32_t index = 0;
    ASSERT_TRUE(IsPatternPacket(buf, n, &index));
    CRTPHeader h;
    ASSERT_TRUE(ParseRTPHeader(buf, (size_t)n, &h));
    EXPECT_EQ(h.csrcCount, 2);
    EXPECT_EQ(h.paddingLength, 4u);
    outOfOrder += got > 0 && index < last;
    last = index;
    got++;
  }
  // Seeded: some lost, some twice, some late; every one intact.
  EXPECT_GT(got, 40);
  EXPECT_LT(got, 70);
  EXPECT_GT(outOfOrder, 0);
}
