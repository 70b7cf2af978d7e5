// Host resolution against a lookup table (no name ever reaches a name
// server), the response buffer, and the GET helpers against a loopback web
// server written in Python.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "comm/htmlpage.h"
#include "comm/http2.h"
#include "comm/httphelp.h"
#include "common/pyref.h"
#include "httpdevice.h"
#include "util/md5.h"
#include "util/qvstring.h"
#include "util/qvtime.h"

namespace {

// Names the fake lookup knows; every lookup is recorded as "name/hint".
std::vector<std::string> g_asked;

sockaddr_storage V4(const char* text) {
  sockaddr_storage s;
  memset(&s, 0, sizeof s);
  sockaddr_in* a = (sockaddr_in*)&s;
  a->sin_family = AF_INET;
  inet_pton(AF_INET, text, &a->sin_addr);
  return s;
}

sockaddr_storage V6(const char* text) {
  sockaddr_storage s;
  memset(&s, 0, sizeof s);
  sockaddr_in6* a = (sockaddr_in6*)&s;
  a->sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &a->sin6_addr);
  return s;
}

int TableLookup(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out) {
  g_asked.push_back(std::string(host) + (ipv4Stream ? "/4" : "/any"));
  static const std::map<std::string, std::vector<sockaddr_storage>> table = {
      {"camera1", {V4("127.0.0.21")}},
      {"v6only", {V6("::1")}},
      {"dual", {V6("::1"), V4("127.0.0.9"), V4("127.0.0.10")}},
  };
  auto it = table.find(host);
  if (it == table.end()) return 0;
  for (auto& a : it->second)
    if (!ipv4Stream || a.ss_family == AF_INET) out->push_back(a);
  return 1;
}

std::string Text(const sockaddr_in& a) {
  char buf[32];
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

class ResolveHost : public ::testing::Test {
 protected:
  void SetUp() override {
    g_asked.clear();
    SetHostLookup(TableLookup);
  }
  void TearDown() override { SetHostLookup(nullptr); }
};

TEST_F(ResolveHost, Table) {
  struct {
    const char* text;
    int port;
    const char* want;  // null: fails
    const char* asked;
  } cases[] = {
      {"192.168.1.10", 554, "192.168.1.10:554", ""},
      {"192.168.1.10:8554", 554, "192.168.1.10:8554", ""},
      {"10.0.0.1:65536", 554, nullptr, "10.0.0.1:65536/any"},
      {"1.2.3.4:0", 554, nullptr, ""},
      {"1.2.3.4:1", 554, "1.2.3.4:1", ""},
      {"camera1", 554, "127.0.0.21:554", "camera1/any"},
      {"dual", 80, "127.0.0.9:80", "dual/any"},
      {"v6only", 554, nullptr, "v6only/any"},
      // The whole text first; only a ':' at the seventh character or later
      // starts a port.
      {"cam1:554", 554, nullptr, "cam1:554/any"},
      {"camera1:8554", 554, "127.0.0.21:8554", "camera1:8554/any camera1/4"},
      {"camera1:0", 554, nullptr, "camera1:0/any"},
      {"camera1:70000", 554, nullptr, "camera1:70000/any"},
      {"camera1:12x", 554, nullptr, "camera1:12x/any"},
      {"unknown", 554, nullptr, "unknown/any"},
      {"", 554, nullptr, ""},
  };
  for (auto& c : cases) {
    g_asked.clear();
    sockaddr_in a;
    memset(&a, 0xAB, sizeof a);
    int ok = ResolveHostAddress(CQVString(c.text), &a, c.port);
    EXPECT_EQ(ok, c.want != nullptr) << c.text;
    if (ok && c.want) {
      EXPECT_EQ(Text(a), c.want) << c.text;
      EXPECT_EQ(a.sin_family, AF_INET);
    }
    std::string asked;
    for (auto& s : g_asked) asked += (asked.empty() ? "" : " ") + s;
    EXPECT_EQ(asked, c.asked) << c.text;
  }
}

TEST_F(ResolveHost, OverlongTextIsRefusedWithoutLookup) {
  sockaddr_in a;
  EXPECT_EQ(ResolveHostAddress(std::string(256, 'a').c_str(), &a, 80), 0);
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(ResolveHostAddress(nullptr, &a, 80), 0);
}

TEST(ResolveHostPlatform, LocalhostFromTheHostsFile) {
  sockaddr_in a;
  ASSERT_EQ(ResolveHostAddress(CQVString("localhost"), &a, 554), 1);
  EXPECT_EQ(Text(a), "127.0.0.1:554");
}

// --- response buffer --------------------------------------------------------------

struct PageCase {
  const char* name;
  std::string bytes;
  int state;
  int status;
  std::string body;
};

TEST(HTMLPage, ParseTable) {
  PageCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello", 1,
       200, "hello"},
      {"length short", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello", 0, 200, "hello"},
      {"no header end", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", 0, 0, ""},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", 1, 204, ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nhello\r\n1;x=y\r\n!\r\n0\r\n\r\n",
       1, 200, "hello!"},
      {"chunked trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX: y\r\n\r\n", 1, 200,
       "ab"},
      {"chunked partial", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", 0, 200,
       "5\r\nhel"},
      {"chunk without CRLF",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n", -1, 200,
       "2\r\nabcd\r\n0\r\n\r\n"},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", -1, 200,
       "zz\r\n"},
      {"chunk size huge",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nab", -1, 200,
       "FFFFFFFFFFFFFFFFFFFF\r\nab"},
      {"length beyond limit", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", -1,
       200, ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", -1, 200, ""},
  };
  for (auto& c : cases) {
    CHTMLPage page;
    ASSERT_EQ(page.Append(c.bytes.data(), c.bytes.size()), 1);
    EXPECT_EQ(page.ParseHeader(), c.state) << c.name;
    EXPECT_EQ(page.GetStatus(), c.status) << c.name;
    EXPECT_EQ(std::string((const char*)page.GetBody(), page.GetBodyLength()), c.body) << c.name;
  }
}

TEST(HTMLPage, ChunkedBodyArrivingBytewise) {
  std::string all =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
      "chunked\r\n\r\na\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n";
  CHTMLPage page;
  for (size_t i = 0; i < all.size(); i++) {
    ASSERT_EQ(page.Append(&all[i], 1), 1);
    EXPECT_EQ(page.ParseHeader(), i + 1 == all.size() ? 1 : 0) << i;
  }
  EXPECT_EQ(std::string((const char*)page.GetBody(), page.GetBodyLength()), "0123456789abc");
  EXPECT_EQ(page.ParseHeader(), 1);  // decoding happens once
}

TEST(HTMLPage, LimitBoundsTheBuffer) {
  CHTMLPage page(300000);
  std::string block(128000, 'x');
  EXPECT_EQ(page.Append(block.data(), block.size()), 1);
  EXPECT_EQ(page.Append(block.data(), block.size()), 1);
  EXPECT_EQ(page.Append(block.data(), block.size()), 0);
  EXPECT_EQ(page.GetLength(), 256000u);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300001\r\n\r\n";
  CHTMLPage small(300000);
  small.Append(head.data(), head.size());
  EXPECT_EQ(small.ParseHeader(), -1);
}

TEST(HTMLPage, Redirects) {
  struct {
    const char* bytes;
    int ok;
    const char* host;
    const char* path;
    int https;
  } cases[] = {
      {"HTTP/1.1 301 Moved\r\nLocation: http://cam.local:8080/a/b\r\n\r\n", 1, "cam.local:8080",
       "/a/b", 0},
      {"HTTP/1.1 307 Temp\r\nlocation: http://h\r\n\r\n", 1, "h", "/", 0},
      {"HTTP/1.1 302 Found\r\nLocation: https://h/x\r\n\r\n", 1, "h", "/x", 1},
      {"HTTP/1.1 301 Moved\r\nLocation: ftp://h/x\r\n\r\n", 0, "", "", 0},
      {"HTTP/1.1 200 OK\r\nLocation: http://h/x\r\n\r\n", 0, "", "", 0},
      {"HTTP/1.1 301 Moved\r\n\r\n", 0, "", "", 0},
  };
  for (auto& c : cases) {
    CHTMLPage page;
    page.Append(c.bytes, strlen(c.bytes));
    page.ParseHeader();
    std::string host, path;
    int https = -1;
    ASSERT_EQ(page.GetRedirect(&host, &path, &https), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(path, c.path);
      EXPECT_EQ(https, c.https);
    }
  }
  std::string longLoc =
      "HTTP/1.1 301 M\r\nLocation: http://h/" + std::string(2100, 'a') + "\r\n\r\n";
  CHTMLPage page;
  page.Append(longLoc.data(), longLoc.size());
  page.ParseHeader();
  std::string h, p;
  EXPECT_EQ(page.GetRedirect(&h, &p, nullptr), 0);
}

TEST(HTTPRequest, HeadersAndRefusedLineBreaks) {
  std::string r = BuildHTTPRequest("/index.html", "127.0.0.1:8080", 1, "Basic dXNlcjpwYXNz");
  EXPECT_EQ(r,
            "GET /index.html HTTP/1.1\r\nAccept: */*\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: OVRA Controller\r\n"
            "Host: 127.0.0.1:8080\r\nConnection: Keep-Alive\r\n"
            "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
  EXPECT_EQ(BuildHTTPRequest("/a\r\nX-Evil: 1", "h", 1, ""), "");
  EXPECT_EQ(BuildHTTPRequest("/", "h\n", 0, ""), "");
  EXPECT_EQ(BuildHTTPRequest("/", "h", 0, "Basic x\r\nCookie: y"), "");
  EXPECT_EQ(BuildHTTPRequest("", "h", 0, "").substr(0, 16), "GET / HTTP/1.0\r\n");
}

TEST(HTTPText, Utilities) {
  EXPECT_EQ(XMLEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  EXPECT_EQ(XMLUnescape("a&lt;b&gt;&amp;&quot;c&apos;&unknown;"), "a<b>&\"c'&unknown;");
  EXPECT_EQ(RemoveMarkup("<p>Hi <b>you</b></p>"), " Hi  you  ");
  EXPECT_EQ(GetAttribute("<a href=\"/x\" id=\"7\">", "id"), "7");
  EXPECT_EQ(GetAttribute("<a href=\"/x", "href"), "");
  std::string out;
  EXPECT_EQ(TagText("<r><v>42</v></r>", "v", &out), 1);
  EXPECT_EQ(out, "42");
  EXPECT_EQ(TextBetween("abc", "x", "c", &out), 0);
  EXPECT_EQ(RemoveLeadingTabs("\t\tx\t"), "x\t");
  EXPECT_EQ(RemoveLeadingNonDigits("v1.2"), "1.2");
  std::string host, path;
  EXPECT_EQ(SplitURL("http://h:81/p?q", &host, &path), 1);
  EXPECT_EQ(host + "|" + path, "h:81|/p?q");
  EXPECT_EQ(SplitURL("https://h/", &host, &path), 0);
}

TEST(HTTP2Writer, PrefaceAndFrames) {
  CHTTP2 out;
  ASSERT_EQ(out.WritePreface(), 1);
  CHTTP2Frame ack(4, 0x01, 0);
  ASSERT_EQ(out.WriteFrame(ack), 1);
  CHTTP2Frame data(0, 0x01, 0x80000003u);  // the reserved top bit is never sent
  ASSERT_EQ(data.Append("hi", 2), 1);
  ASSERT_EQ(out.WriteFrame(data), 1);
  EXPECT_EQ(testref::ToHex(out.GetData(), out.GetLength()),
            "505249202a20485454502f322e300d0a0d0a534d0d0a0d0a"  // preface
            "000000"
            "04"
            "01"
            "00000000"
            "000002"
            "00"
            "01"
            "00000003"
            "6869");
  EXPECT_EQ(data.Append("x", CHTTP2Frame::kMaxPayload), 0);
  EXPECT_EQ(data.GetPayload().size(), 2u);
}

TEST(HTTP2Writer, Names) {
  EXPECT_STREQ(CHTTP2::FrameTypeName(1), "HEADERS");
  EXPECT_STREQ(CHTTP2::FrameTypeName(9), "CONTINUATION");
  EXPECT_STREQ(CHTTP2::FrameTypeName(10), "UNKNOWN");
  EXPECT_EQ(CHTTP2::FlagsText(1, 0x25), "END_STREAM|END_HEADERS|PRIORITY");
  EXPECT_EQ(CHTTP2::FlagsText(4, 0x01), "ACK");
  EXPECT_EQ(CHTTP2::FlagsText(0, 0x24), "");
  EXPECT_EQ(CHTTP2::FlagsText(200, 0xFF), "");
}

// --- against a web server ----------------------------------------------------------

class HTTPClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dev.Ok()); }
  std::string HostPort() { return "127.0.0.1:" + std::to_string(m_dev.Port()); }
  std::string Body(const CHTMLPage& page) {
    return std::string((const char*)page.GetBody(), page.GetBodyLength());
  }
  CHttpDevice m_dev;
};

TEST_F(HTTPClient, BigPageWithLengthAndChunked) {
  for (const char* path : {"/big", "/chunked"}) {
    CHTMLPage page;
    ASSERT_EQ(HTTPGet(HostPort().c_str(), 80, path, 10000, &page), 1) << path;
    ASSERT_EQ(page.GetBodyLength(), 1000000u) << path;
    CMD5 md5;
    md5.update(page.GetBody(), page.GetBodyLength());
    md5.finalize();
    EXPECT_EQ(md5.hex_digest(), m_dev.BigMD5()) << path;
  }
}

TEST_F(HTTPClient, RedirectsAreFollowedAtMostFiveRequests) {
  CHTMLPage page;
  ASSERT_EQ(HTTPGet(HostPort().c_str(), 80, "/hop/4", 10000, &page), 1);
  EXPECT_EQ(Body(page), "arrived");
  EXPECT_EQ(HTTPGet(HostPort().c_str(), 80, "/hop/5", 10000, &page), 0);
  EXPECT_EQ(HTTPGet(HostPort().c_str(), 80, "/loop", 10000, &page), 0);
  EXPECT_EQ(HTTPGet(HostPort().c_str(), 80, "/https", 10000, &page), 0);
  int loops = 0;
  for (std::string r; !(r = m_dev.NextRequest(500)).empty();) loops += r == "/loop";
  EXPECT_EQ(loops, 5);
}

TEST_F(HTTPClient, RequestTimeOutRetriedTwice) {
  CHTMLPage page;
  ASSERT_EQ(HTTPGet(HostPort().c_str(), 80, "/busy/2", 10000, &page), 1);
  EXPECT_EQ(Body(page), "served");
  EXPECT_EQ(HTTPGet(HostPort().c_str(), 80, "/busy/3", 10000, &page), 0);
  EXPECT_EQ(HTTPGet(HostPort().c_str(), 80, "/missing", 10000, &page), 0);
  EXPECT_EQ(page.GetStatus(), 404);
}

TEST_F(HTTPClient, WholeExchangeIsTimeBounded) {
  CHTMLPage page;
  uint32_t start = GetTickCount();
  EXPECT_EQ(HTTPGet(HostPort().c_str(), 80, "/slow", 300, &page), 0);
  EXPECT_LT(GetTickCount() - start, 3000u);
}

TEST_F(HTTPClient, DownloadByLength) {
  sockaddr_in a = m_dev.Address();
  CHTMLPage page;
  ASSERT_EQ(HTTPDownload(&a, HostPort(), "/big", 10000, &page), 1);
  CMD5 md5;
  md5.update(page.GetBody(), page.GetBodyLength());
  md5.finalize();
  EXPECT_EQ(md5.hex_digest(), m_dev.BigMD5());
  EXPECT_EQ(HTTPDownload(&a, HostPort(), "/missing", 10000, &page), 0);
  EXPECT_EQ(HTTPDownload(&a, HostPort(), "/x\r\nEvil: 1", 10000, &page), 0);
}

TEST_F(HTTPClient, ProbeWithAndWithoutCredentials) {
  sockaddr_in a = m_dev.Address();
  EXPECT_EQ(HTTPGetPage(&a, "user", "pass"), 0);
  EXPECT_EQ(HTTPGetPage(&a, "user", "wrong"), 6);
  sockaddr_in closed = a;
  closed.sin_port = 0;
  EXPECT_EQ(HTTPGetPage(&closed, nullptr, nullptr), 3);
}

TEST(HTTPConnect, RefusedConnectIsAFailure) {
  // Nothing listens: the connect is refused, not returned.
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(ClosedLoopbackPort());
  EXPECT_EQ(ConnectWithTimeout(&a, 1000), -1);
  EXPECT_EQ(ConnectWithTimeout(&a, 0), -1);
  CHTTPConnectionTCP conn;
  char buf[4];
  EXPECT_EQ(conn.Receive(buf, sizeof buf, 10), -2);
  EXPECT_EQ(conn.Send("x", 1), -1);
}

}  // namespace
