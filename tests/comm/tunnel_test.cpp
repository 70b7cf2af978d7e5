// Device tunnels against the tunnel relay (tests/peers/tunnel_relay.py),
// which pipes each session to a device web server on loopback
// (tests/peers/http_device.py).
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fstream>
#include <sstream>

#include "comm/htmlpage.h"
#include "comm/httphelp.h"
#include "comm/qvmsg.h"
#include "comm/tunnelserver.h"
#include "common/pyref.h"
#include "httpdevice.h"
#include "platform/browser.h"
#include "platform/folders.h"
#include "platform/scoped_env.h"
#include "tunnelrelay.h"
#include "util/md5.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

// 127.0.<c>.<d> as message 20247 carries it: octets least significant first.
uint32_t Device(int c, int d, int b = 0) {
  return 127u | ((uint32_t)b << 8) | ((uint32_t)c << 16) | ((uint32_t)d << 24);
}

std::string Dotted(uint32_t device) {
  return std::to_string(device & 0xFF) + "." + std::to_string((device >> 8) & 0xFF) + "." +
         std::to_string((device >> 16) & 0xFF) + "." + std::to_string(device >> 24);
}

// Tunnels open their page from their own thread.
struct CRecorder : CBrowserLauncher {
  int Open(const char* url) override {
    std::lock_guard<std::mutex> l(lock);
    urls.push_back(url);
    changed.notify_all();
    return 1;
  }
  // The pages opened once there are n (or after 10 s).
  std::vector<std::string> WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(lock);
    changed.wait_for(l, std::chrono::seconds(10), [&] { return urls.size() >= n; });
    return urls;
  }
  std::vector<std::string> Urls() {
    std::lock_guard<std::mutex> l(lock);
    return urls;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> urls;
};

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_relay.Ok());
    m_env.Set("XDG_CACHE_HOME", m_tmp.Path());
    std::ofstream(JoinPath(CacheFolder(), "servers.conf")) << m_relay.ListLine();
    SetBrowserLauncher(&m_browser);
    m_server = CTunnelServer::Create();
  }
  void TearDown() override {
    CTunnelServer::Destroy();
    SetBrowserLauncher(nullptr);
  }
  // A blocking connection to the tunnel's local port.
  int Connect(CTunnel* t) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)t->GetLocalPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ConnectWithTimeout(&a, 5000);
  }
  // GET over the tunnel; the whole answer.
  int Get(int sock, const char* path, CHTMLPage* page) {
    std::string req = std::string("GET ") + path + " HTTP/1.0\r\nHost: device\r\n\r\n";
    if (send(sock, req.data(), req.size(), MSG_NOSIGNAL) != (ssize_t)req.size()) return 0;
    char buf[65536];
    while (WaitSocketReadState(sock, 10000)) {
      ssize_t n = recv(sock, buf, sizeof buf, 0);
      if (n <= 0) break;
      page->Append(buf, (size_t)n);
    }
    return page->ParseHeader() > 0 || page->GetStatus() != 0;
  }
  CQVMSG* Message(uint32_t device, int port) {
    CQVMSG* m = new CQVMSG(0, 20247, 0, 0);
    m->WriteString(CQVString("Home"));
    m->WriteInt(device);
    m->WriteInt((uint32_t)port);
    m->Rewind();
    return m;
  }

  testref::TempDir m_tmp;
  ScopedEnv m_env;
  CTunnelRelay m_relay;
  CRecorder m_browser;
  CTunnelServer* m_server = nullptr;
};

TEST_F(Tunnel, CarriesAMegabyteToTheDevice) {
  uint32_t device = Device(0, 201);
  CHttpDevice web(Dotted(device));
  ASSERT_TRUE(web.Ok());
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), device, web.Port());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetLocalPort(), 2000u + 201 * 16);
  int sock = Connect(t);
  ASSERT_GE(sock, 0);
  CHTMLPage page;
  ASSERT_TRUE(Get(sock, "/big", &page));
  close(sock);
  ASSERT_EQ(page.GetBodyLength(), 1000000u);
  CMD5 md5;
  md5.update(page.GetBody(), page.GetBodyLength());
  md5.finalize();
  EXPECT_EQ(md5.hex_digest(), web.BigMD5());
  EXPECT_EQ(m_relay.WaitFor("TUNNEL "), "TUNNEL " + testref::ToHex("Home", 4) + " " +
                                            Dotted(device) + " " + std::to_string(web.Port()));
  EXPECT_FALSE(m_relay.WaitFor("PIPE ").empty());
}

TEST_F(Tunnel, ListensOnLoopbackOnly) {
  uint32_t device = Device(0, 202);
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), device, 80);
  ASSERT_NE(t, nullptr);
  int sock = Connect(t);
  EXPECT_GE(sock, 0);
  if (sock >= 0) close(sock);
  // Another address of this host is refused: 127.0.0.2 stands for them, so
  // the check sends nothing off loopback.
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_addr.s_addr = htonl(0x7F000002);
  other.sin_port = htons((uint16_t)t->GetLocalPort());
  EXPECT_EQ(ConnectWithTimeout(&other, 2000), -1);
  // And the kernel's own table shows the listener bound to 127.0.0.1 alone,
  // not to the wildcard address.
  std::ifstream tcp("/proc/net/tcp");
  char port[8];
  snprintf(port, sizeof port, ":%04X", t->GetLocalPort());
  std::string line, local;
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, loc, rem, state;
    in >> slot >> loc >> rem >> state;
    if (state == "0A" && loc.size() > 5 && loc.compare(loc.size() - 5, 5, port) == 0) local = loc;
  }
  EXPECT_EQ(local, std::string("0100007F") + port);
}

TEST_F(Tunnel, SameDeviceSameTunnelTakenPortNoBrowser) {
  uint32_t first = Device(0, 203);
  std::unique_ptr<CQVMSG> m1(Message(first, 80));
  ASSERT_EQ(OpenDeviceTunnel(m1.get()), 1);
  std::string url = "http://127.0.0.1:" + std::to_string(2000 + 203 * 16);
  ASSERT_EQ(m_browser.WaitFor(1), std::vector<std::string>{url});
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), first, 80);
  m1->Rewind();
  ASSERT_EQ(OpenDeviceTunnel(m1.get()), 1);
  EXPECT_EQ(m_browser.WaitFor(2).size(), 2u);
  EXPECT_EQ(m_server->FindOrCreateTunnel(CQVString("Home"), first, 80), t);
  // 127.1.0.203 maps to the same local port: it fails, and the browser is
  // not sent to the first device's page.
  uint32_t second = Device(0, 203, 1);
  ASSERT_EQ(CTunnel::LocalPortFor(second), CTunnel::LocalPortFor(first));
  std::unique_ptr<CQVMSG> m2(Message(second, 80));
  EXPECT_EQ(OpenDeviceTunnel(m2.get()), 0);
  EXPECT_EQ(m_browser.Urls().size(), 2u);
  EXPECT_TRUE(t->IsRunning());
  // A cut message opens nothing.
  CQVMSG cut(0, 20247, 0, 0);
  cut.WriteString(CQVString("Home"));
  cut.Rewind();
  EXPECT_EQ(OpenDeviceTunnel(&cut), 0);
}

// 20247 while the tunnel relay list names no relay: the tunnel ends at once
// and the browser is never sent to its port.
TEST_F(Tunnel, NoRelayNoPage) {
  std::ofstream(JoinPath(CacheFolder(), "servers.conf"), std::ios::trunc) << "";
  uint32_t device = Device(0, 207);
  std::unique_ptr<CQVMSG> m(Message(device, 80));
  ASSERT_EQ(OpenDeviceTunnel(m.get()), 1);
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), device, 80);
  if (t) {
    t->OpenPage();
    ASSERT_TRUE(t->WaitForEnd(10000));
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)CTunnel::LocalPortFor(device));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(ConnectWithTimeout(&a, 2000), -1) << "the port is no longer held";
  EXPECT_TRUE(m_browser.Urls().empty());
  // A relay in the list again: the page opens once the tunnel has it.
  std::ofstream(JoinPath(CacheFolder(), "servers.conf"), std::ios::trunc) << m_relay.ListLine();
  m->Rewind();
  ASSERT_EQ(OpenDeviceTunnel(m.get()), 1);
  EXPECT_EQ(m_browser.WaitFor(1).size(), 1u);
}

// A connection whose far end belongs to another user of this machine is
// closed before any session is asked for; the user's own is served.
TEST_F(Tunnel, ConnectionOfAnotherUserIsRefused) {
  uint32_t device = Device(0, 208);
  CHttpDevice web(Dotted(device));
  ASSERT_TRUE(web.Ok());
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), device, web.Port());
  ASSERT_NE(t, nullptr);
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0 when the tunnel closed the connection without a byte of answer.
    if (setuid(other) != 0) _exit(2);
    int sock = Connect(t);
    if (sock < 0) _exit(3);
    const char req[] = "GET /hop/0 HTTP/1.0\r\n\r\n";
    send(sock, req, sizeof req - 1, MSG_NOSIGNAL);
    char c;
    if (!WaitSocketReadState(sock, 10000)) _exit(4);
    // An end or a reset (the request was never read), never an answer.
    _exit(recv(sock, &c, 1, 0) <= 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const std::string& line : m_relay.Sync())
    EXPECT_NE(line.rfind("TUNNEL ", 0), 0u) << "a session was asked for: " << line;
  int sock = Connect(t);
  ASSERT_GE(sock, 0);
  CHTMLPage page;
  ASSERT_TRUE(Get(sock, "/hop/0", &page));
  close(sock);
  EXPECT_EQ(std::string((const char*)page.GetBody(), page.GetBodyLength()), "arrived");
}

TEST_F(Tunnel, RefusedSessionClosesTheBrowserConnection) {
  m_relay.Command("tunnel low");
  m_relay.Sync();
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), Device(0, 204), 80);
  ASSERT_NE(t, nullptr);
  int sock = Connect(t);
  ASSERT_GE(sock, 0);
  char c;
  ASSERT_TRUE(WaitSocketReadState(sock, 10000));
  EXPECT_EQ(recv(sock, &c, 1, 0), 0);
  close(sock);
}

TEST_F(Tunnel, SlowSessionDoesNotHoldTheOthers) {
  uint32_t device = Device(0, 205);
  CHttpDevice web(Dotted(device));
  ASSERT_TRUE(web.Ok());
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), device, web.Port());
  ASSERT_NE(t, nullptr);
  // Warm up: the tunnel has loaded its list and serves.
  int warm = Connect(t);
  CHTMLPage page0;
  ASSERT_TRUE(Get(warm, "/hop/0", &page0));
  close(warm);
  m_relay.Command("tunnel delayonce 3000");
  m_relay.Sync();
  int slow = Connect(t);
  ASSERT_GE(slow, 0);
  ASSERT_FALSE(m_relay.WaitFor("TUNNEL ").empty());  // the slow request is out
  uint32_t start = GetTickCount();
  int fast = Connect(t);
  CHTMLPage page;
  ASSERT_TRUE(Get(fast, "/hop/0", &page));
  EXPECT_LT(GetTickCount() - start, 2500u);
  EXPECT_EQ(std::string((const char*)page.GetBody(), page.GetBodyLength()), "arrived");
  close(fast);
  CHTMLPage slowPage;
  ASSERT_TRUE(Get(slow, "/hop/0", &slowPage));
  EXPECT_EQ(slowPage.GetStatus(), 200);
  close(slow);
}

TEST_F(Tunnel, IdleTunnelEndsAndIsReplaced) {
  m_server->SetIdleTimeout(200);
  uint32_t device = Device(0, 206);
  CTunnel* t = m_server->FindOrCreateTunnel(CQVString("Home"), device, 80);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 100 && t->IsRunning(); i++) Sleep(50);
  ASSERT_FALSE(t->IsRunning());
  CTunnel* again = m_server->FindOrCreateTunnel(CQVString("Home"), device, 80);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsRunning());
  EXPECT_EQ(again->GetLocalPort(), 2000u + 206 * 16);
}

}  // namespace
