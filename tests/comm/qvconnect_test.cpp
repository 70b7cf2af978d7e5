// Connecting and the challenge login against the scripted controller, which
// checks the primer, every field of message 27 and the AES response itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "comm/qvserver.h"
#include "comm/syslocator.h"
#include "linktest.h"

namespace {

using Texts = std::vector<std::string>;

// Index of the first line equal to `line`, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

TEST_F(LinkTest, LoginAcceptedInOrder) {
  StartPeer(
      {"--password", "secret", "--client-code", "20", "--uuid", "UUID-1", "--uuid2", "UUID-3"});
  m_link->SetCommandLineLoginContext(11, CQVString(""), CQVString("secret"), CQVString("bob"),
                                     CQVString("all"), 1);
  // Two different UUIDs, so that their places in message 27 show.
  m_link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"h\x00f6st"), CQVString("UUID-3"),
                            CQVString("6.1.0"));
  sockaddr_in sa = m_peer->Address();
  ASSERT_EQ(m_link->ConnectAddress(&sa, &m_status, 3000), 1);
  EXPECT_EQ(m_status.m_texts, (Texts{"Get Challenge", "Challenge OK", "Login OK"}));
  EXPECT_EQ(m_peer->Expect("PRIMER"), "PRIMER ok");
  EXPECT_EQ(m_peer->Expect("LOGIN"), "LOGIN ok 20 6.1.0 " + HexOf("h\xc3\xb6st"));
  // Message 27 byte for byte. The response is AES-128 of the default
  // challenge "0123456789ABCDEF" under "secret" padded with zeros, as
  // `openssl enc -aes-128-ecb -nopad` gives it.
  const char* const fields[] = {
      "3c060000",                                                                  // 1596
      "14000000",                                                                  // code 20
      "1d0000004d61632056696577657220382e38204275696c642032362e322052656c000000",  // name
      "10000000c97410aca141892f318594dc1e9c6097",  // response length and response
      "16000000",                                  // platform 22
      "06000000555549442d310000",                  // first UUID
      "06000000555549442d330000",                  // third UUID
      "05000000362e312e30000000",                  // OS version
      "080000806800f60073007400",                  // machine name, wide
  };
  std::string login27;
  for (const char* f : fields) login27 += f;
  int seen27 = 0;
  for (const auto& l : m_peer->Skipped()) {
    std::istringstream words(l);
    std::string event, handle, id, payload;
    words >> event >> handle >> id >> payload;
    if (event != "RECV" || id != "27") continue;
    seen27++;
    EXPECT_NE(handle, "0");  // stamped by the query
    EXPECT_EQ(payload, login27);
  }
  EXPECT_EQ(seen27, 1);
  // 8120, then 11 with the user id and the access string.
  EXPECT_EQ(m_peer->Expect("USER"), "USER 626f62 616c6c");
  const std::vector<std::string>& lines = m_peer->Skipped();
  int ready = IndexOf(lines, "RECV 0 8120 ");
  int user = IndexOf(lines, "RECV 0 11 03000000626f620003000000616c6c00");
  EXPECT_GE(ready, 0);
  EXPECT_GT(user, ready);
  sockaddr_in remembered;
  ASSERT_EQ(m_link->GetRememberedAddress(&remembered), 1);
  EXPECT_EQ(remembered.sin_port, sa.sin_port);
  EXPECT_TRUE(m_link->IsConnected());
}

struct PasswordCase {
  const char* name;
  CQVString password;
  const char* peerPassword;  // as the controller knows it (UTF-8 argument)
  std::vector<std::string> peerArgs;
};

TEST_F(LinkTest, PasswordsAndChallengesThatLogIn) {
  const PasswordCase cases[] = {
      {"empty password: 16 zero bytes", CQVString(""), "", {}},
      {"16 bytes: AES-128", CQVString("0123456789abcdef"), "0123456789abcdef", {}},
      {"17 bytes: AES-256", CQVString("0123456789abcdefg"), "0123456789abcdefg", {}},
      {"32 bytes",
       CQVString("0123456789abcdef0123456789abcdef"),
       "0123456789abcdef0123456789abcdef",
       {}},
      {"latin-1 from a wide string", CQVString(L"p\x00e4ss\x00ff"), "p\xc3\xa4ss\xc3\xbf", {}},
      {"20-character challenge", CQVString("pw"), "pw", {"--challenge", "ABCDEFGHIJKLMNOPQRST"}},
      {"wide challenge", CQVString("pw"), "pw", {"--wide-challenge"}},
  };
  for (const auto& c : cases) {
    delete m_peer;
    std::vector<std::string> args = {"--password", c.peerPassword};
    args.insert(args.end(), c.peerArgs.begin(), c.peerArgs.end());
    m_peer = new CPeer(args);
    m_link->SetLoginContext(11, c.password, 0);
    sockaddr_in sa = m_peer->Address();
    EXPECT_EQ(m_link->ConnectAddress(&sa, nullptr, 3000), 1) << c.name;
    EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok") << c.name;
  }
}

struct FailCase {
  const char* name;
  std::vector<std::string> peerArgs;
  CQVString password;
  int loginType;
  Texts texts;
  const char* peerVerdict;  // LOGIN line of the peer, or nullptr when 27 never went out
  const char* reason;       // the link's end reason, '@' for the controller's address
};

// The text with its '@' replaced by the peer's address.
std::string WithPeer(const std::string& text, const CPeer& peer) {
  std::string out = text;
  size_t at = out.find('@');
  if (at != std::string::npos)
    out.replace(at, 1, "127.0.0.1:" + std::to_string(peer.Port()));
  return out;
}

TEST_F(LinkTest, LoginFailures) {
  const FailCase cases[] = {
      {"wrong password",
       {"--password", "secret"},
       CQVString("Secret"),
       11,
       {"Get Challenge", "Challenge OK", "Password Rejected"},
       "LOGIN bad response",
       "login to @ refused"},
      {"controller refuses",
       {"--password", "secret", "--login", "reject"},
       CQVString("secret"),
       11,
       {"Get Challenge", "Challenge OK", "Password Rejected"},
       "LOGIN ok 20",
       "login to @ refused"},
      {"wrong client code",
       {"--password", "secret", "--client-code", "20"},
       CQVString("secret"),
       8,
       {"Get Challenge", "Challenge OK", "Password Rejected"},
       "LOGIN bad client-code 18",
       "login to @ refused"},
      {"silent controller",
       {"--password", "secret", "--login", "silent"},
       CQVString("secret"),
       11,
       {"Get Challenge", "No Response From Server"},
       nullptr,
       "no answer to the login from @"},
      {"password over 32 bytes",
       {"--password", "x"},
       CQVString("0123456789abcdef0123456789abcdefX"),
       11,
       {"Get Challenge", "Challenge OK", "Password Too Long"},
       nullptr,
       "login to @ failed: the password is longer than 32 bytes"},
      {"password outside latin-1",
       {"--password", "x"},
       CQVString(L"pass\x0101"),
       11,
       {"Get Challenge", "Challenge OK", "Password Has Unsupported Characters"},
       nullptr,
       "login to @ failed: the password has characters outside Latin-1"},
      {"login type out of range",
       {"--password", "secret"},
       CQVString("secret"),
       13,
       {"Get Challenge", "Challenge OK"},
       nullptr,
       "login to @ failed: unknown login type"},
  };
  m_link->SetClock(TestClock::Fast);  // the silent case times out in a few steps
  for (const auto& c : cases) {
    delete m_peer;
    m_peer = new CPeer(c.peerArgs);
    m_link->SetLoginContext(c.loginType, c.password, 0);
    m_status.m_texts.clear();
    sockaddr_in sa = m_peer->Address();
    EXPECT_EQ(m_link->ConnectAddress(&sa, &m_status, 3000), 0) << c.name;
    EXPECT_EQ(m_status.m_texts, c.texts) << c.name;
    EXPECT_FALSE(m_link->IsConnected()) << c.name;
    EXPECT_EQ(m_link->GetRememberedAddress(nullptr), 0) << c.name;
    EXPECT_EQ(m_link->GetEndReason(), WithPeer(c.reason, *m_peer)) << c.name;
    std::vector<std::string> lines;
    std::string line;
    while ((line = m_peer->Next()) != "EOF" && !line.empty()) lines.push_back(line);
    EXPECT_EQ(line, "EOF") << c.name;
    bool sent27 = false;
    for (const auto& l : lines) {
      if (l.rfind("LOGIN", 0) == 0) {
        sent27 = true;
        if (c.peerVerdict) EXPECT_EQ(l.substr(0, strlen(c.peerVerdict)), c.peerVerdict) << c.name;
      }
      EXPECT_NE(l.rfind("RECV 0 8120", 0), 0u) << c.name;
    }
    EXPECT_EQ(sent27, c.peerVerdict != nullptr) << c.name;
  }
}

// A loopback TCP socket bound to a free port (listening with a queue of
// `backlog` when it is not negative); its address.
sockaddr_in BoundSocket(int* fd, int backlog) {
  *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  EXPECT_EQ(bind(*fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  if (backlog >= 0) EXPECT_EQ(listen(*fd, backlog), 0);
  EXPECT_EQ(getsockname(*fd, reinterpret_cast<sockaddr*>(&sa), &length), 0);
  return sa;
}

std::string AddressOf(const sockaddr_in& sa) {
  return "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
}

// A connect that fails names the address and what happened to it: a port
// where nothing listens refuses; a listener whose queue is full drops the
// request, and the connect times out. The listener hears, either way, that
// the controller does not answer.
TEST_F(LinkTest, FailedConnectsNameTheAddress) {
  const Texts noResponse = {"No Response From Server"};
  int bound = -1;
  sockaddr_in closed = BoundSocket(&bound, -1);
  EXPECT_EQ(m_link->ConnectAddress(&closed, &m_status, 3000), 0);
  EXPECT_EQ(m_link->GetEndReason(), "connection to " + AddressOf(closed) + " refused");
  EXPECT_EQ(m_status.m_texts, noResponse);

  int full = -1;
  sockaddr_in busy = BoundSocket(&full, 0);
  // A queue of 0 holds one connection that nobody accepts.
  int first = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&busy), sizeof busy), 0);
  m_status.m_texts.clear();
  EXPECT_EQ(m_link->ConnectAddress(&busy, &m_status, 300), 0);
  EXPECT_EQ(m_link->GetEndReason(), "connection to " + AddressOf(busy) + " timed out");
  EXPECT_EQ(m_status.m_texts, noResponse);
  for (int fd : {bound, full, first}) close(fd);
}

// A link that stood and ended says how: closed or reset by the controller;
// a close asked for here says nothing. (A suite of its own: it runs under
// ThreadSanitizer.)
class LinkEnd : public LinkTest {};

TEST_F(LinkEnd, StandingLinkSaysHowItEnded) {
  const struct {
    const char* name;
    std::function<void()> end;
    const char* reason;
  } cases[] = {
      {"controller closes", [this] { m_peer->Command("shutdown"); },
       "link to @ closed by the controller"},
      {"controller resets", [this] { m_peer->Command("close"); },
       "link to @ reset by the controller"},
      {"closed here", [this] { m_link->CloseConnection(); }, ""},
  };
  for (const auto& c : cases) {
    delete m_peer;
    m_peer = nullptr;
    ASSERT_TRUE(LogIn()) << c.name;
    EXPECT_EQ(m_link->GetEndReason(), "") << c.name;
    c.end();
    // As in the programs: a session thread pumps until the link is down
    // while another thread asks why it ended.
    std::atomic<bool> pumped{false};
    std::thread session([this, &pumped] {
      for (int i = 0; i < 200 && m_link->IsConnected(); i++) m_link->Pump(50);
      pumped = true;
    });
    while (!pumped && m_link->GetEndReason().empty()) std::this_thread::yield();
    session.join();
    EXPECT_FALSE(m_link->IsConnected()) << c.name;
    EXPECT_EQ(m_link->GetEndReason(), WithPeer(c.reason, *m_peer)) << c.name;
  }
}

TEST_F(LinkTest, ConnectByDottedAddress) {
  StartPeer({"--password", "secret"});
  m_link->SetControllerPort(m_peer->Port());
  m_link->SetCommandLineLoginContext(11, CQVString("127.0.0.1"), CQVString("secret"), CQVString(""),
                                     CQVString(""), 1);
  EXPECT_EQ(m_link->Connect(&m_status), 1);
  // A connection by address reports the login's steps, as one by name does.
  EXPECT_EQ(m_status.m_texts,
            (std::vector<std::string>{"Get Challenge", "Challenge OK", "Login OK"}));
  EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok");
}

TEST_F(LinkTest, ConnectByNameThroughDiscovery) {
  StartPeer({"--password", "secret", "--udp", "--record", "Other:1:3:", "--record", "Home:1:3:"});
  m_link->SetDiscoveryTarget(inet_addr("127.255.255.255"), m_peer->UdpPort());
  m_link->SetCommandLineLoginContext(11, CQVString("Home"), CQVString("secret"), CQVString(""),
                                     CQVString(""), 1);
  EXPECT_EQ(m_link->Connect(&m_status), 1);
  EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok");
  // No relay is set: said first; then the steps of the login to the
  // controller discovery found.
  EXPECT_EQ(m_status.m_texts,
            (std::vector<std::string>{"No relay service configured", "Get Challenge",
                                      "Challenge OK", "Login OK"}));
  // The request was the long kind.
  bool long51 = false;
  for (const auto& l : m_peer->Skipped()) long51 |= l == "UDPREQ 18503 8";
  EXPECT_TRUE(long51);
}

TEST_F(LinkTest, ConnectByNameGivesUpWithoutAnAnswer) {
  // A dotted address with a port is a name, and nobody answers to it.
  StartPeer({"--password", "secret", "--udp", "--record", "Home:1:3:"});
  m_link->SetDiscoveryTarget(inet_addr("127.255.255.255"), m_peer->UdpPort());
  m_link->SetClock(TestClock::Fast);
  m_link->SetCommandLineLoginContext(11, CQVString("127.0.0.1:2199"), CQVString("secret"),
                                     CQVString(""), CQVString(""), 1);
  EXPECT_EQ(m_link->Connect(nullptr), 0);
  EXPECT_FALSE(m_link->IsConnected());
  EXPECT_EQ(m_link->GetEndReason(),
            "no controller named \"127.0.0.1:2199\" answered (No relay service configured)");
}

TEST_F(LinkTest, AutoReconnectByNameAndUnnamed) {
  // Without a name only "Home" qualifies: class 2 is no controller, and a
  // model of 16 or more (here one whose address would not connect) is not
  // taken either.
  StartPeer({"--password", "secret", "--udp", "--record", "Class2:2:0:", "--record", "Wide:1:32:1",
             "--record", "Home:0:3:"});
  m_link->SetDiscoveryTarget(inet_addr("127.255.255.255"), m_peer->UdpPort());
  for (const char* name : {"Home", ""}) {
    // Type 5 reconnects by the system name; type 6 without a name takes the
    // first controller that passes the filter (not the class 2 record).
    m_link->SetCommandLineLoginContext(*name ? 5 : 6, CQVString(name), CQVString("secret"),
                                       CQVString(""), CQVString(""), 1);
    sockaddr_in sa = m_peer->Address();
    ASSERT_EQ(m_link->ConnectAddress(&sa, nullptr, 3000), 1);
    m_link->Pump(0);
    m_peer->Command("close");
    int r = 0;
    for (int i = 0; i < 100 && r != 2; i++) r = m_link->Pump(100);
    ASSERT_EQ(r, 2);
    for (int i = 0; i < 50 && !m_link->IsConnected(); i++) m_link->Pump(10);
    EXPECT_TRUE(m_link->IsConnected()) << name;
    EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok");  // first login
    EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok");  // the reconnect
    m_link->CloseConnection();
    m_link->SetCommandLineLoginContext(11, CQVString(""), CQVString(""), CQVString(""),
                                       CQVString(""), 1);
    m_link->Pump(0);
    m_peer->Expect("EOF");
  }
}

TEST(AutoReconnectFilter, ClassAndModel) {
  struct {
    uint8_t cls, model;
    int taken;
  } cases[] = {{0, 0, 1},  {1, 15, 1}, {1, 16, 0},  {2, 0, 0},     {5, 3, 0},  {6, 0, 1},
               {7, 15, 1}, {12, 3, 1}, {200, 1, 1}, {255, 255, 0}, {9, 128, 0}};
  for (const auto& c : cases) {
    QVT_PINGA reply;
    memset(&reply, 0, sizeof reply);
    reply.m_class = c.cls;
    reply.m_model = c.model;
    EXPECT_EQ(CQVServer::IsReconnectCandidate(reply), c.taken)
        << "class " << int(c.cls) << " model " << int(c.model);
  }
}

TEST_F(LinkTest, ReconnectToTheRememberedAndLocalController) {
  EXPECT_EQ(m_link->Reconnect(3000), 0);  // nothing remembered yet
  ASSERT_TRUE(LogIn());
  m_link->CloseConnection();
  m_peer->Expect("EOF");
  EXPECT_EQ(m_link->Reconnect(3000), 1);
  m_peer->Expect("USER");
  m_link->CloseConnection();
  m_peer->Expect("EOF");
  // Login type 10 reconnects to the controller on this machine.
  m_link->SetControllerPort(m_peer->Port());
  m_link->SetLoginContext(10, CQVString("secret"), 0);
  EXPECT_EQ(m_link->Pump(0), 2);
  EXPECT_TRUE(m_link->IsConnected());
  EXPECT_EQ(m_peer->Expect("LOGIN").substr(0, 8), "LOGIN ok");
}

}  // namespace
