// The RTSP client against the scripted camera over TCP interleaved transport:
// requests byte for byte, authentication, answers and the interleaved stream.
#include "media/rtsp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "camera_peer.h"
#include "media/rtp.h"
#include "media/rtspanswer.h"
#include "util/qvtime.h"

namespace {

std::string Request(const std::string& method, const std::string& uri, int cseq,
                    const std::string& headers = "") {
  return method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
         "\r\nUser-Agent: OVRA RTP Client\r\n" + headers + "\r\n";
}

std::string HeaderOf(const std::string& request, const std::string& name) {
  size_t p = request.find("\r\n" + name + ": ");
  if (p == std::string::npos) return "";
  p += name.size() + 4;
  return request.substr(p, request.find("\r\n", p) - p);
}

}  // namespace

TEST(RTSPClient, RequestsByteForByteOverTCP) {
  CCameraPeer cam({"--content-base"});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  ASSERT_TRUE(PlaySession(s.get()));
  EXPECT_TRUE(s->Teardown());
  std::string url = cam.URL();
  std::vector<std::string> r = cam.Requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], Request("OPTIONS", url, 2));
  EXPECT_EQ(r[1], Request("DESCRIBE", url, 3, "Accept: application/sdp\r\n"));
  EXPECT_EQ(r[2], Request("SETUP", url, 4, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
  EXPECT_EQ(r[3], Request("PLAY", url, 5, "Session: 4F565241\r\n"));
  EXPECT_EQ(r[4], Request("TEARDOWN", url, 6, "Session: 4F565241\r\n"));
  EXPECT_EQ(s->GetContentBase(), url + "/");
  EXPECT_EQ(s->GetSessionId(), "4F565241");
  EXPECT_EQ(s->GetInterleavedChannel(), 0u);
  EXPECT_EQ(s->GetRTCPInterval(), 5000u);
}

TEST(RTSPClient, RTCPIntervalFromThePlayAnswer) {
  struct {
    const char* value;
    uint32_t expected;
  } cases[] = {{"250", 1000}, {"1000", 1000}, {"2500", 2500}, {"70000", 4464}};
  for (auto& c : cases) {
    CCameraPeer cam({"--rtcp-interval", c.value});
    cam.Command("pause");
    auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
    ASSERT_TRUE(PlaySession(s.get())) << c.value;
    // 70000 is kept as a 16-bit value (4464), as the header was read.
    EXPECT_EQ(s->GetRTCPInterval(), c.expected) << c.value;
  }
}

TEST(RTSPClient, DigestCheckedByTheCamera) {
  CCameraPeer cam({"--auth", "digest", "--content-base"});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP, "admin", "secret");
  ASSERT_TRUE(PlaySession(s.get()));
  EXPECT_EQ(s->GetAuthMode(), 2);
  std::vector<std::string> auth = cam.Lines("AUTH ");
  ASSERT_EQ(auth.size(), 5u);
  EXPECT_EQ(auth[0], "none OPTIONS");
  for (size_t i = 1; i < auth.size(); i++) EXPECT_EQ(auth[i].substr(0, 3), "ok ") << auth[i];
  std::vector<std::string> r = cam.Requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(HeaderOf(r[0], "Authorization"), "");
  // CSeq goes on counting through the repeated request.
  EXPECT_EQ(HeaderOf(r[1], "CSeq"), "3");
  // Before DESCRIBE there is no content base: the request URI is the uri;
  // afterwards the content base is.
  EXPECT_NE(HeaderOf(r[1], "Authorization").find("uri=\"" + cam.URL() + "\""), std::string::npos);
  std::string setupAuth = HeaderOf(r[3], "Authorization");
  EXPECT_NE(setupAuth.find("uri=\"" + cam.URL() + "/\""), std::string::npos) << setupAuth;
  EXPECT_EQ(setupAuth.rfind("Digest username=\"admin\", realm=\"camera\", nonce=\"", 0), 0u);
}

TEST(RTSPClient, DigestResponseMatchesHashlib) {
  std::string header = DigestAuthorization("admin", "secret", "camera", "0123abcd", "DESCRIBE",
                                           "rtsp://127.0.0.1/cam/");
  std::string expected = testref::RunPython(
      "import hashlib\n"
      "h=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
      "print(h(h('admin:camera:secret')+':0123abcd:'+h('DESCRIBE:rtsp://127.0.0.1/cam/')),end='')");
  EXPECT_EQ(header,
            "Digest username=\"admin\", realm=\"camera\", nonce=\"0123abcd\", "
            "uri=\"rtsp://127.0.0.1/cam/\", response=\"" +
                expected + "\"");
}

TEST(RTSPClient, StrictDigestServerGetsTheRequestURIAfterOneRefusal) {
  CCameraPeer cam({"--auth", "digest", "--strict", "--content-base"});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP, "admin", "secret");
  ASSERT_TRUE(PlaySession(s.get()));
  std::vector<std::string> auth = cam.Lines("AUTH ");
  std::vector<std::string> expected = {
      "none OPTIONS", "ok OPTIONS", "ok DESCRIBE", "uri SETUP " + cam.URL() + "/",
      "bad SETUP",    "ok SETUP",   "ok PLAY"};
  EXPECT_EQ(auth, expected);
}

TEST(RTSPClient, BasicAuthorization) {
  CCameraPeer cam({"--auth", "basic"});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP, "admin", "secret");
  ASSERT_TRUE(PlaySession(s.get()));
  EXPECT_EQ(s->GetAuthMode(), 1);
  std::string b64 =
      testref::RunPython("import base64\nprint(base64.b64encode(b'admin:secret').decode(),end='')");
  std::vector<std::string> r = cam.Requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1], Request("OPTIONS", cam.URL(), 3, "Authorization: Basic " + b64 + "\r\n"));
  EXPECT_EQ(r[2], Request("DESCRIBE", cam.URL(), 4,
                          "Accept: application/sdp\r\nAuthorization: Basic " + b64 + "\r\n"));
}

TEST(RTSPClient, BothChallengesPreferDigest) {
  CCameraPeer cam({"--auth", "both"});
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP, "admin", "secret");
  ASSERT_TRUE(s->Options());
  EXPECT_EQ(s->GetAuthMode(), 2);
}

TEST(RTSPClient, RefusalsThatSendNoCredentials) {
  struct {
    std::vector<std::string> args;
    const char* user;
    int requests;
  } cases[] = {
      // A second 401 to the repeated request fails it.
      {{"--auth", "basic", "--second-401"}, "admin", 2},
      {{"--auth", "digest", "--second-401"}, "admin", 2},
      // No challenge at all, or 400 without one: no credentials go out.
      {{"--auth", "basic", "--no-challenge"}, "admin", 1},
      {{"--auth", "digest", "--no-challenge", "--bad-request"}, "admin", 1},
      // A challenge but no user.
      {{"--auth", "basic"}, "", 1},
  };
  for (auto& c : cases) {
    CCameraPeer cam(c.args);
    auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP, c.user, "secret");
    EXPECT_FALSE(s->Options()) << c.args[1];
    std::vector<std::string> r = cam.Requests();
    EXPECT_EQ((int)r.size(), c.requests) << c.args[1];
    if (c.requests == 1 && !r.empty()) EXPECT_EQ(HeaderOf(r[0], "Authorization"), "");
  }
}

TEST(RTSPClient, UserInfoOfTheURLIsUsedAndNeverSent) {
  CCameraPeer cam({"--auth", "digest", "--user", "cam user", "--password", "p@ss:word"});
  cam.Command("pause");
  std::string url =
      "rtsp://cam%20user:p%40ss%3Aword@127.0.0.1:" + std::to_string(cam.Port()) + "/cam";
  auto s = MakeSession(url, CRTSP::TRANSPORT_TCP);
  ASSERT_TRUE(s->IsConnected());
  ASSERT_TRUE(PlaySession(s.get()));
  for (const std::string& r : cam.Requests()) {
    EXPECT_EQ(r.find("p%40ss"), std::string::npos);
    EXPECT_EQ(r.find("@127"), std::string::npos);
    EXPECT_EQ(r.find(" " + cam.URL() + " RTSP/1.0"), r.find(' ')) << r;
  }
}

TEST(RTSPClient, ServiceUnavailableAndMissingSessionFailSetup) {
  for (const char* arg : {"--service-unavailable", "--no-session"}) {
    CCameraPeer cam({arg});
    auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
    ASSERT_TRUE(s->Options() && s->Describe()) << arg;
    EXPECT_FALSE(s->SetupAndPlay()) << arg;
    EXPECT_EQ(cam.Lines("PLAYING").size(), 0u) << arg;
  }
}

TEST(RTSPClient, LongBodiesAreReadToTheirEnd) {
  {
    CCameraPeer cam({"--long-body", "20000"});
    cam.Command("pause");
    auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
    ASSERT_TRUE(PlaySession(s.get()));
    EXPECT_EQ(s->GetSessionId(), "4F565241");
  }
  {
    CCameraPeer cam({"--long-body", "70000"});
    auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
    ASSERT_TRUE(s->Options());
    EXPECT_FALSE(s->Describe());
    EXPECT_FALSE(s->SetupAndPlay());
  }
}

TEST(RTSPClient, ReadsInterleavedPacketsWithEveryHeaderForm) {
  CCameraPeer cam({"--sr-ms", "0"});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  ASSERT_TRUE(PlaySession(s.get()));
  uint8_t buf[4096];
  // An RTCP sender report on channel 1 is skipped; the RTP packet that
  // follows on channel 0 comes back.
  cam.Command("rtcp");
  cam.Command("count 1");
  int n = s->ReadPacket(buf, sizeof(buf), 2000);
  uint32_t index = 99;
  ASSERT_GT(n, 0);
  EXPECT_TRUE(IsPatternPacket(buf, n, &index));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(s->GetSenderSSRC(), 0x0BADCAFEu);
  for (const char* form : {"padding 1", "csrc 1", "ext 1"}) {
    cam.Command(form);
    cam.Command("count 1");
    n = s->ReadPacket(buf, sizeof(buf), 2000);
    CRTPHeader h;
    ASSERT_TRUE(ParseRTPHeader(buf, (size_t)n, &h)) << form;
    EXPECT_TRUE(IsPatternPacket(buf, n, nullptr)) << form;
    EXPECT_EQ(h.payloadLength, 200u) << form;
  }
}

TEST(RTSPClient, OversizeFrameLeavesNoTailAndNoiseIsSkipped) {
  CCameraPeer cam({});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  ASSERT_TRUE(PlaySession(s.get()));
  uint8_t buf[300];
  cam.Command("oversize 5000");
  cam.Command("count 2");
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 2000), (int)sizeof(buf));
  int n = s->ReadPacket(buf, sizeof(buf), 2000);
  uint32_t index = 0;
  ASSERT_TRUE(IsPatternPacket(buf, n, &index));
  EXPECT_EQ(index, 1u);
  cam.Command("garbage 500");
  cam.Command("count 1");
  n = s->ReadPacket(buf, sizeof(buf), 2000);
  ASSERT_TRUE(IsPatternPacket(buf, n, &index));
  EXPECT_EQ(index, 2u);
}

TEST(RTSPClient, KeepAliveAfterThirtySecondsAndItsAnswerIsSkipped) {
  CCameraPeer cam({});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  std::atomic<uint32_t> now{1000};
  s->SetClock([&] { return now.load(); });
  ASSERT_TRUE(PlaySession(s.get()));
  uint8_t buf[512];
  now += 30000;
  cam.Command("count 1");
  ASSERT_GT(s->ReadPacket(buf, sizeof(buf), 2000), 0);
  EXPECT_EQ(cam.Requests().size(), 4u);
  now += 1;
  cam.Command("count 2");
  ASSERT_GT(s->ReadPacket(buf, sizeof(buf), 2000), 0);
  uint32_t index = 0;
  int n = s->ReadPacket(buf, sizeof(buf), 2000);
  ASSERT_TRUE(IsPatternPacket(buf, n, &index));
  EXPECT_EQ(index, 2u);
  std::vector<std::string> r = cam.Requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[4], Request("OPTIONS", cam.URL(), 6, "Session: 4F565241\r\n"));
}

TEST(RTSPClient, AbortEndsEveryWait) {
  CCameraPeer cam({"--silent-on", "DESCRIBE"});
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  ASSERT_TRUE(s->Options());
  CQVTimer timer;
  std::thread stopper([&] {
    Sleep(200);
    s->Abort();
  });
  EXPECT_FALSE(s->Describe());
  stopper.join();
  EXPECT_LT(timer.QVTickCount(), 1000u);
  uint8_t buf[64];
  timer.Restart();
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 5000), 0);
  EXPECT_LT(timer.QVTickCount(), 100u);
}

TEST(RTSPClient, AbortEndsAPacketWait) {
  CCameraPeer cam({});
  cam.Command("pause");
  auto s = MakeSession(cam.URL(), CRTSP::TRANSPORT_TCP);
  ASSERT_TRUE(PlaySession(s.get()));
  CQVTimer timer;
  std::thread stopper([&] {
    Sleep(200);
    s->Abort();
  });
  uint8_t buf[64];
  EXPECT_EQ(s->ReadPacket(buf, sizeof(buf), 10000), 0);
  stopper.join();
  EXPECT_LT(timer.QVTickCount(), 1000u);
}

TEST(RTSPClient, ConnectFailuresLeaveNoSocket) {
  // Nothing listens on the camera's port once it has gone; no "/" after the
  // host means no connect at all.
  int port;
  {
    CCameraPeer cam({});
    port = cam.Port();
  }
  auto s = MakeSession("rtsp://127.0.0.1:" + std::to_string(port) + "/cam", CRTSP::TRANSPORT_TCP);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_FALSE(s->Options());
  CCameraPeer cam({});
  auto t = MakeSession("rtsp://127.0.0.1:" + std::to_string(cam.Port()), CRTSP::TRANSPORT_TCP);
  EXPECT_FALSE(t->IsConnected());
}

TEST(RTSPClient, AbortEndsADeferredConnect) {
  // A listener whose accept queue is full drops further SYNs: a connect to
  // it hangs until its time-out.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof(a)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof(a);
  getsockname(listener, (sockaddr*)&a, &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, (sockaddr*)&a, sizeof(a));
    fillers.push_back(f);
  }
  std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/cam";
  CRTSP s(CQVString(url.c_str()), CQVString(url.c_str()), 1, CQVString(""), CQVString(""), -1,
          nullptr, nullptr, nullptr, 1);
  EXPECT_FALSE(s.IsConnected());
  CQVTimer timer;
  std::thread stopper([&] {
    Sleep(300);
    s.Abort();
  });
  EXPECT_FALSE(s.Connect());
  stopper.join();
  // It waited for the abort, not for the 5000 ms time-out.
  EXPECT_GE(timer.QVTickCount(), 250u);
  EXPECT_LT(timer.QVTickCount(), 1000u);
  for (int f : fillers) close(f);
  close(listener);
}
