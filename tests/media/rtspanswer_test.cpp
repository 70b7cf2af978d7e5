#include "media/rtspanswer.h"

#include <gtest/gtest.h>

#include <string>

#include "camera_peer.h"
#include "comm/httphelp.h"

TEST(RTSPURL, Table) {
  struct {
    const char* url;
    int ok;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* request;
  } cases[] = {
      {"rtsp://10.0.0.5/live", 1, "10.0.0.5", 554, "", "", "rtsp://10.0.0.5/live"},
      {"rtsp://10.0.0.5:8554/live", 1, "10.0.0.5", 8554, "", "", "rtsp://10.0.0.5:8554/live"},
      // The scheme goes as a whole, whatever the host's first letters.
      {"rtsp://rtsphost/x", 1, "rtsphost", 554, "", "", "rtsp://rtsphost/x"},
      {"RTSP://strange/x", 1, "strange", 554, "", "", "RTSP://strange/x"},
      {"rtsp://user:pw@host/p", 1, "host", 554, "user", "pw", "rtsp://host/p"},
      {"rtsp://a%3Ab:c%40d@host:99/p", 1, "host", 99, "a:b", "c@d", "rtsp://host:99/p"},
      {"rtsp://justuser@host/p", 1, "host", 554, "justuser", "", "rtsp://host/p"},
      {"rtsp://host:65535/p", 1, "host", 65535, "", "", "rtsp://host:65535/p"},
      {"rtsp://host:0/p", 0, "", 0, "", "", ""},
      {"rtsp://host:65536/p", 0, "", 0, "", "", ""},
      {"rtsp://host:80x/p", 0, "", 0, "", "", ""},
      {"rtsp://host:/p", 0, "", 0, "", "", ""},
      {"rtsp://host", 0, "", 0, "", "", ""},
      {"rtsp:///p", 0, "", 0, "", "", ""},
      {"rtsp://user:pw@/p", 0, "", 0, "", "", ""},
  };
  for (auto& c : cases) {
    CRTSPURL u;
    ASSERT_EQ(ParseRTSPURL(c.url, &u), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.user, c.user) << c.url;
    EXPECT_EQ(u.password, c.password) << c.url;
    EXPECT_EQ(u.request, c.request) << c.url;
  }
}

namespace {
int LookupRtspHost(const char* host, int, std::vector<sockaddr_storage>* out) {
  if (std::string(host) != "rtsphost") return 0;
  sockaddr_storage ss{};
  sockaddr_in* a = (sockaddr_in*)&ss;
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  out->push_back(ss);
  return 1;
}
}  // namespace

TEST(RTSPURL, HostNameAndExplicitPortReachTheCamera) {
  CCameraPeer cam({});
  SetHostLookup(LookupRtspHost);
  auto s =
      MakeSession("rtsp://rtsphost:" + std::to_string(cam.Port()) + "/x", CRTSP::TRANSPORT_TCP);
  SetHostLookup(nullptr);
  ASSERT_TRUE(s->IsConnected());
  ASSERT_TRUE(s->Options());
  std::vector<std::string> r = cam.Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].substr(0, r[0].find("\r\n")),
            "OPTIONS rtsp://rtsphost:" + std::to_string(cam.Port()) + "/x RTSP/1.0");
}

TEST(RTSPAnswer, HeadersStatusAndBounds) {
  std::string text =
      "RTSP/1.0 200 OK\r\nCSeq: 3\r\ncontent-length:  12\r\nSession:   ABC;timeout=60\r\n"
      "Transport: RTP/AVP;unicast;client_port=4232-4233;server_port=6970-6971\r\n"
      "WWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: Digest realm=\"cam\", "
      "nonce=\"n1\"\r\n\r\nbody";
  CRTSPAnswer a(text.data(), text.size());
  ASSERT_TRUE(a.Complete());
  EXPECT_EQ(a.Status(), 200);
  EXPECT_EQ(a.ContentLength(), 12u);
  EXPECT_EQ(a.HeaderLength(), text.size() - 4);
  std::string v;
  ASSERT_TRUE(a.GetHeader("session", &v));
  EXPECT_EQ(SessionIdOf(v), "ABC");
  ASSERT_TRUE(a.GetHeader("Transport", &v));
  uint16_t port = 0;
  uint32_t channel = 7;
  ParseTransport(v, &port, &channel);
  EXPECT_EQ(port, 6970);
  EXPECT_EQ(channel, 7u);
  EXPECT_FALSE(a.GetHeader("Content-Base", &v));
  CAuthChallenge c = ChooseChallenge(a.GetHeaders("WWW-Authenticate"));
  EXPECT_EQ(c.mode, AUTH_DIGEST);
  EXPECT_EQ(c.realm, "cam");
  EXPECT_EQ(c.nonce, "n1");
  // The same bytes cut before the blank line: not complete, headers only
  // from what is there.
  CRTSPAnswer cut(text.data(), 40);
  EXPECT_FALSE(cut.Complete());
  EXPECT_EQ(cut.Status(), 200);
  EXPECT_FALSE(cut.GetHeader("Session", &v));
}

TEST(RTSPAnswer, ChallengeChoice) {
  struct {
    std::vector<std::string> values;
    int mode;
    const char* nonce;
  } cases[] = {
      {{"Basic realm=\"x\""}, AUTH_BASIC, ""},
      {{"Digest realm=\"x\", nonce=\"abc\""}, AUTH_DIGEST, "abc"},
      // Digest without a nonce is no usable challenge.
      {{"Digest realm=\"x\""}, AUTH_NONE, ""},
      {{"Digest realm=\"x\"", "Basic realm=\"x\""}, AUTH_BASIC, ""},
      {{"Basic realm=\"x\"", "Digest realm=\"x\",nonce=\"q\""}, AUTH_DIGEST, "q"},
      {{"Negotiate"}, AUTH_NONE, ""},
      {{}, AUTH_NONE, ""},
  };
  for (auto& c : cases) {
    CAuthChallenge got = ChooseChallenge(c.values);
    EXPECT_EQ(got.mode, c.mode);
    EXPECT_EQ(got.nonce, c.nonce);
  }
  // Values are bounded copies.
  std::string huge =
      "Digest realm=\"" + std::string(5000, 'r') + "\", nonce=\"" + std::string(5000, 'n') + "\"";
  CAuthChallenge got = ChooseChallenge({huge});
  EXPECT_EQ(got.realm.size(), kMaxHeaderValue);
  EXPECT_EQ(got.nonce.size(), kMaxHeaderValue);
}

TEST(RTSPStream, SplitterCases) {
  struct {
    std::string bytes;
    int resync;
    int kind;
    size_t length;
  } cases[] = {
      {std::string("$\x00\x00\x05", 4), 0, STREAM_FRAME, 5},
      {std::string("$\x01\x01\x00", 4), 0, STREAM_FRAME, 256},
      {std::string("$\x00\x00", 3), 0, STREAM_NEED_MORE, 0},
      // Channel 7 is not set up: after a resynchronisation it is noise.
      {std::string("$\x07\x00\x05xx", 6), 0, STREAM_FRAME, 5},
      {std::string("$\x07\x00\x05xx", 6), 1, STREAM_GARBAGE, 6},
      {"RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n$", 0, STREAM_ANSWER, 28},
      {"RTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nab", 0, STREAM_NEED_MORE, 0},
      {"RTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", 0, STREAM_ANSWER, 41},
      {"RTS", 0, STREAM_NEED_MORE, 0},
      {"xyz$", 1, STREAM_GARBAGE, 3},
      {"RTX", 0, STREAM_GARBAGE, 3},
  };
  for (auto& c : cases) {
    CStreamItem item;
    int kind = SplitStream((const uint8_t*)c.bytes.data(), c.bytes.size(), 3, c.resync, &item);
    EXPECT_EQ(kind, c.kind) << c.bytes;
    if (kind != STREAM_NEED_MORE) EXPECT_EQ(item.length, c.length) << c.bytes;
  }
}
