// Server pool: list files, checksum, name hashing, resolving, TCP connect and
// the list download from a scripted relay on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/connlistener.h"
#include "comm/httphelp.h"
#include "comm/serverpool.h"
#include "common/pyref.h"
#include "util/qvsock.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A copy of the entry at index (an empty one outside the pool).
CServerEntry At(const CServerPool& pool, int index) {
  CServerEntry e;
  memset(&e, 0, sizeof e);
  pool.GetEntry(index, &e);
  return e;
}

class Statuses : public CConnectionListener {
 public:
  void OnStatus(const char* text, int flag) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

}  // namespace

TEST(ServerPoolFile, LinesWithCrLfBlanksAndNoFinalLineEnd) {
  testref::TempDir dir;
  std::string path = dir.File("servers.txt");
  WriteFile(path, "a,10.0.0.5,8500\r\nb, host2,8600");
  CServerPool pool(path.c_str(), 0);
  ASSERT_EQ(pool.Load(), 1);
  ASSERT_EQ(pool.GetCount(), 2);
  EXPECT_STREQ(At(pool, 0).name, "a");
  EXPECT_STREQ(At(pool, 0).host, "10.0.0.5");
  EXPECT_EQ(At(pool, 0).port, 8500u);
  EXPECT_STREQ(At(pool, 1).host, " host2");
  EXPECT_EQ(At(pool, 1).port, 8600u);
  CServerEntry e;
  EXPECT_EQ(pool.GetEntry(-1, &e), 0);
  EXPECT_EQ(pool.GetEntry(2, &e), 0);
  EXPECT_EQ(pool.GetEntry(1, nullptr), 0);
}

TEST(ServerPoolFile, LoadEdgeCases) {
  testref::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    int loaded;
    int count;
  } cases[] = {
      {"empty file", "", 0, 0},
      {"lines without enough commas are skipped", "x\nname,host\nok,h,1\n,,\n", 1, 2},
      {"a CR not before LF stays", "n\r,h\r,7\r\r\n", 1, 1},
      {"the port is the leading number", "n,h,12ab,3\n", 1, 1},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("list.txt");
    WriteFile(path, c.text);
    CServerPool pool(path.c_str(), 0);
    pool.ApplyDefaults("relay.test");
    EXPECT_EQ(pool.Load(), c.loaded) << c.name;
    EXPECT_EQ(pool.GetCount(), c.count) << c.name;
  }
  std::string path = dir.File("cr.txt");
  WriteFile(path, "n\r,h\r,7\r\r\n");
  CServerPool pool(path.c_str(), 0);
  ASSERT_EQ(pool.Load(), 1);
  EXPECT_STREQ(At(pool, 0).name, "n\r");
  EXPECT_EQ(At(pool, 0).port, 7u);

  // Long fields are cut so that each stays terminated.
  std::string longLine = std::string(100, 'N') + "," + std::string(200, 'H') + ",1\n";
  WriteFile(path, longLine);
  ASSERT_EQ(pool.Load(), 1);
  EXPECT_EQ(strlen(At(pool, 0).name), 63u);
  EXPECT_EQ(strlen(At(pool, 0).host), 127u);

  // 40 lines give 32 entries.
  std::string many;
  for (int i = 0; i < 40; i++)
    many += "s" + std::to_string(i) + ",10.0.0." + std::to_string(i) + ",1\n";
  WriteFile(path, many);
  ASSERT_EQ(pool.Load(), 1);
  EXPECT_EQ(pool.GetCount(), 32);
  EXPECT_STREQ(At(pool, 31).name, "s31");
}

TEST(ServerPoolFile, MissingOrReadOnlyFileKeepsThePool) {
  testref::TempDir dir;
  CServerPool pool(dir.File("none.txt").c_str(), 0);
  pool.ApplyDefaults("relay.test");
  EXPECT_EQ(pool.Load(), 0);
  ASSERT_EQ(pool.GetCount(), 1);
  EXPECT_STREQ(At(pool, 0).host, "relay.test");
  EXPECT_STREQ(At(pool, 0).name, "ZelConnect");
  EXPECT_EQ(At(pool, 0).port, 8500u);
  if (geteuid() != 0) {
    std::string ro = dir.File("ro.txt");
    WriteFile(ro, "a,b,1\n");
    chmod(ro.c_str(), 0400);
    CServerPool p2(ro.c_str(), 0);
    p2.ApplyDefaults("relay.test");
    EXPECT_EQ(p2.Load(), 0);
    EXPECT_STREQ(At(p2, 0).host, "relay.test");
  }
}

TEST(ServerPoolFile, DefaultsComeOnlyFromTheSetting) {
  CServerPool pool("", 0);
  pool.ApplyDefaults("");
  EXPECT_EQ(pool.GetCount(), 0);
  CServerPool p3("", 3);
  p3.ApplyDefaults("relay.test");
  EXPECT_EQ(p3.GetCount(), 0);
  CServerPool p7("", 7);
  p7.ApplyDefaults("relay.test");
  EXPECT_EQ(p7.GetCount(), 1);
}

TEST(ServerPoolFile, SaveRoundTripsPlainAndKeyed) {
  testref::TempDir dir;
  std::string path = dir.File("servers.txt");
  WriteFile(path, "a,10.0.0.5,8500\r\nb,host2,8600");
  CServerPool pool(path.c_str(), 0);
  ASSERT_EQ(pool.Load(), 1);
  ASSERT_EQ(pool.Save(), 1);
  EXPECT_EQ(ReadFile(path), "a,10.0.0.5,8500\nb,host2,8600\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CServerPool keyed(path.c_str(), 0);
  keyed.SetKeyed(1);
  WriteFile(path, "k1,a,10.0.0.5,8500\nnokey\nk2,b,h,9\n");
  ASSERT_EQ(keyed.Load(), 1);
  ASSERT_EQ(keyed.GetCount(), 2);
  EXPECT_STREQ(At(keyed, 1).key, "k2");
  ASSERT_EQ(keyed.Save(), 1);
  EXPECT_EQ(ReadFile(path), "k1,a,10.0.0.5,8500\nk2,b,h,9\n");

  // A pool whose file cannot be created reports failure.
  CServerPool bad(dir.File("no/such/dir/list.txt").c_str(), 0);
  EXPECT_EQ(bad.Save(), 0);
}

TEST(ServerPoolChecksum, SumOfStoredEntriesMatchesPython) {
  testref::TempDir dir;
  std::string path = dir.File("servers.txt");
  WriteFile(path, "alpha,10.0.0.5,8500\nbeta,relay.example,65535\n");
  CServerPool pool(path.c_str(), 0);
  ASSERT_EQ(pool.Load(), 1);
  uint32_t ours = pool.ComputeChecksum();
  std::string ref = testref::RunPython(R"(
import struct
def entry(name, host, port):
    return (host.encode().ljust(128, b'\0') + struct.pack('<I', port) +
            name.encode().ljust(64, b'\0') + bytes(136) + bytes(32))
s = sum(entry('alpha', '10.0.0.5', 8500)) + sum(entry('beta', 'relay.example', 65535))
print(s & 0xffffffff)
)");
  EXPECT_EQ(std::to_string(ours), ref.substr(0, ref.find('\n')));
  testing::internal::CaptureStdout();
  pool.Dump();
  char expect[64];
  snprintf(expect, sizeof(expect), "Server Pool CS:0x%08X\r\n", ours);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);
  CServerPool empty("", 0);
  empty.ApplyDefaults("");
  EXPECT_EQ(empty.ComputeChecksum(), 0u);
}

TEST(ServerPoolLookup, NameHashPicksTheEntry) {
  CServerPool pool("", 0);
  std::string list;
  for (int i = 0; i < 5; i++)
    list += "s" + std::to_string(i) + ",127.0.0." + std::to_string(i + 1) + ",8500\n";
  ASSERT_EQ(pool.ParseList(list.data(), list.size()), 5);
  CServerEntry e;
  ASSERT_EQ(pool.FindServerForName("abc", &e), 1);  // 294 % 5
  EXPECT_STREQ(e.name, "s4");
  EXPECT_EQ(e.address.length, 16u);
  EXPECT_EQ(testref::ToHex(e.address.storage, 16), "000221347f000005" + std::string(16, '0'));
  ASSERT_EQ(pool.FindServerForName("\xC3\xA9", &e), 1);  // (2^32 - 148) % 5
  EXPECT_STREQ(e.name, "s3");
  EXPECT_EQ(pool.FindServerForName(nullptr, &e), 0);

  // Addresses found are kept in the pool until reset.
  EXPECT_EQ(At(pool, 4).address.length, 16u);
  CServerEntry changed = At(pool, 4);
  changed.address.storage[7] = 9;
  ASSERT_EQ(pool.SetEntry(4, changed), 1);
  EXPECT_EQ(pool.SetEntry(5, changed), 0);
  ASSERT_EQ(pool.FindServerForName("abc", &e), 1);
  EXPECT_EQ(e.address.storage[7], 9);
  pool.ResetAddresses();
  EXPECT_EQ(At(pool, 4).address.length, 0u);
  ASSERT_EQ(pool.FindServerForName("abc", &e), 1);
  EXPECT_EQ(e.address.storage[7], 5);

  CServerPool one("", 0);
  ASSERT_EQ(one.ParseList("x,127.0.0.9,1", 13), 1);
  for (const char* n : {"a", "zz", "\xFF"}) {
    ASSERT_EQ(one.FindServerForName(n, &e), 1);
    EXPECT_STREQ(e.name, "x");
  }
  CServerPool none("", 0);
  none.ApplyDefaults("");
  EXPECT_EQ(none.FindServerForName("abc", &e), 0);
}

TEST(ServerPoolLookup, KeysIdsAndMetrics) {
  CServerPool pool("", 0);
  pool.SetKeyed(1);
  const char list[] =
      "eu-1,a,127.0.0.1,1\nus-1,b,127.0.0.2,1\neu-2,c,127.0.0.3,1\neu-2,d,127.0.0.4,1\n";
  ASSERT_EQ(pool.ParseList(list, sizeof(list) - 1), 4);
  // Two entries carry "eu-2": "abc" (294) picks the first of them.
  CServerEntry e;
  ASSERT_EQ(pool.FindServerByKey("abc", "eu-2", &e), 1);
  EXPECT_STREQ(e.name, "c");
  ASSERT_EQ(pool.FindServerByKey("abd", "eu-2", &e), 1);
  EXPECT_STREQ(e.name, "d");
  EXPECT_EQ(pool.FindServerByKey("abc", "none", &e), 0);
  uint8_t id[16] = {1, 2};  // 3 % 4
  ASSERT_EQ(pool.FindServerForID(id, &e), 1);
  EXPECT_STREQ(e.name, "d");

  EXPECT_EQ(pool.FindBestServer("eu", nullptr, &e), 0);  // nothing measured
  auto setMetric = [&pool](int index, uint32_t metric) {
    CServerEntry m = At(pool, index);
    m.metric = metric;
    ASSERT_EQ(pool.SetEntry(index, m), 1);
  };
  setMetric(0, 40);
  setMetric(2, 30);
  setMetric(3, 30);
  setMetric(1, 1);  // wrong prefix
  ASSERT_EQ(pool.FindBestServer("eu", nullptr, &e), 1);
  EXPECT_STREQ(e.name, "c");
  setMetric(2, CServerPool::kUnusableMetric);
  ASSERT_EQ(pool.FindBestServer("eu", nullptr, &e), 1);
  EXPECT_STREQ(e.name, "d");
  pool.ResetAddresses();
  ASSERT_EQ(pool.FindBestServer("eu", "a", &e), 1);
  EXPECT_STREQ(e.name, "a");
  EXPECT_EQ(e.address.length, 0u);  // returned unresolved
}

// A listening TCP socket on a free loopback port, its address in `a`; -1
// when none could be made.
int LoopbackListener(int flags, sockaddr_in* a) {
  int listener = socket(AF_INET, SOCK_STREAM | flags, 0);
  memset(a, 0, sizeof(*a));
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof(*a);
  if (listener < 0 || bind(listener, (sockaddr*)a, sizeof(*a)) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (sockaddr*)a, &l) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}

TEST(ServerPoolLookup, ConnectTCP) {
  sockaddr_in a;
  int listener = LoopbackListener(0, &a);
  ASSERT_GE(listener, 0);
  CServerPool pool("", 0);
  std::string line = "l,127.0.0.1," + std::to_string(ntohs(a.sin_port));
  ASSERT_EQ(pool.ParseList(line.data(), line.size()), 1);
  CServerEntry e;
  ASSERT_EQ(pool.FindServerForName("x", &e), 1);
  EXPECT_EQ(CServerPool::ConnectTCP(&e, 0), -1);
  int fd = CServerPool::ConnectTCP(&e, 2000);
  ASSERT_GE(fd, 0);
  int peer = accept(listener, nullptr, nullptr);
  EXPECT_GE(peer, 0);
  EXPECT_EQ(send(fd, "x", 1, MSG_NOSIGNAL), 1);
  char c = 0;
  EXPECT_EQ(recv(peer, &c, 1, 0), 1);
  close(peer);
  close(fd);
  close(listener);
  CServerEntry unresolved;
  memset(&unresolved, 0, sizeof(unresolved));
  EXPECT_EQ(CServerPool::ConnectTCP(&unresolved, 1000), -1);
}

// Names the installed lookup is asked for; each answers 192.0.2.7.
std::vector<std::string> g_askedNames;

int TableLookup(const char* host, int ipv4Stream, std::vector<sockaddr_storage>* out) {
  (void)ipv4Stream;
  g_askedNames.push_back(host);
  sockaddr_storage s{};
  sockaddr_in* a = (sockaddr_in*)&s;
  a->sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.7", &a->sin_addr);
  out->push_back(s);
  return 1;
}

// Addresses the installed connector is asked to dial; every dial is refused.
std::vector<sockaddr_in> g_dialled;

int RecordingConnector(int fd, const sockaddr* to, socklen_t length) {
  (void)fd;
  sockaddr_in a{};
  if (length >= sizeof a) memcpy(&a, to, sizeof a);
  g_dialled.push_back(a);
  errno = ECONNREFUSED;
  return -1;
}

TEST(ServerPoolLookup, NamesGoThroughTheInstalledLookup) {
  g_askedNames.clear();
  SetHostLookup(TableLookup);
  CServerEntry e;
  memset(&e, 0, sizeof e);
  snprintf(e.host, sizeof e.host, "%s", "relay.invalid");
  e.port = 1443;
  const int resolved = CServerPool::Resolve(&e);
  SetHostLookup(nullptr);
  ASSERT_EQ(resolved, 1);
  ASSERT_EQ(g_askedNames.size(), 1u);
  EXPECT_EQ(g_askedNames[0], "relay.invalid");
  sockaddr_storage to;
  socklen_t length;
  ASSERT_EQ(RecordToSockaddr(e.address, &to, &length), 1);
  ASSERT_EQ(to.ss_family, AF_INET);
  const sockaddr_in* a = (const sockaddr_in*)&to;
  EXPECT_EQ(ntohl(a->sin_addr.s_addr), 0xC0000207u);
  EXPECT_EQ(ntohs(a->sin_port), 1443);
}

TEST(ServerPoolLookup, ConnectTCPDialsThroughTheInstalledConnector) {
  sockaddr_in a;
  int listener = LoopbackListener(SOCK_NONBLOCK, &a);
  ASSERT_GE(listener, 0);
  CServerEntry e;
  memset(&e, 0, sizeof e);
  ASSERT_EQ(RecordFromSockaddr((const sockaddr*)&a, sizeof a, &e.address), 1);
  g_dialled.clear();
  SetSocketConnector(RecordingConnector);
  const int fd = CServerPool::ConnectTCP(&e, 2000);
  SetSocketConnector(nullptr);
  EXPECT_EQ(fd, -1);
  ASSERT_EQ(g_dialled.size(), 1u);
  EXPECT_EQ(g_dialled[0].sin_port, a.sin_port);
  // Nothing reached the listener.
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  close(listener);
}

TEST(ServerPoolLookup, StoredEntryConstructor) {
  uint8_t stored[368];
  memset(stored, 0x41, sizeof(stored));  // no terminators anywhere
  memset(stored + 196, 0, 136);
  CServerPool pool(stored, 0);
  ASSERT_EQ(pool.GetCount(), 1);
  EXPECT_EQ(strlen(At(pool, 0).host), 127u);
  EXPECT_EQ(strlen(At(pool, 0).name), 63u);
  EXPECT_EQ(strlen(At(pool, 0).key), 31u);
  EXPECT_EQ(pool.GetChecksum(), 0u);
  EXPECT_EQ(pool.AddRef(), 2);
  EXPECT_EQ(pool.Release(), 1);
}

// A relay on loopback that answers list queries from a table of datagrams
// written out in the test. It records every request it got.
class ScriptedRelay {
 public:
  ScriptedRelay() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    memset(&m_addr, 0, sizeof(m_addr));
    m_addr.sin_family = AF_INET;
    m_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, (sockaddr*)&m_addr, sizeof(m_addr));
    socklen_t l = sizeof(m_addr);
    getsockname(m_fd, (sockaddr*)&m_addr, &l);
    timeval tv = {0, 300000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~ScriptedRelay() {
    Stop();
    close(m_fd);
  }
  void Stop() {
    m_stop = 1;
    if (m_thread.joinable()) m_thread.join();
  }
  // answers[i] answers the request for index i; a missing one stays silent.
  void Start(std::vector<std::vector<uint8_t>> answers) {
    m_thread = std::thread([this, answers] {
      while (!m_stop) {
        uint8_t req[64];
        sockaddr_in from;
        socklen_t l = sizeof(from);
        ssize_t n = recvfrom(m_fd, req, sizeof(req), 0, (sockaddr*)&from, &l);
        if (n <= 0) continue;
        requests.push_back(testref::ToHex(req, (size_t)n));
        size_t index = n >= 2 ? req[1] : 0;
        if (index < answers.size() && !answers[index].empty())
          sendto(m_fd, answers[index].data(), answers[index].size(), 0, (sockaddr*)&from, l);
      }
    });
  }
  sockaddr_in m_addr;
  std::vector<std::string> requests;  // read after the thread ended

 private:
  int m_fd;
  std::atomic<int> m_stop{0};
  std::thread m_thread;
};

static std::vector<uint8_t> ListEntry(const char* name, const char* host, uint16_t port) {
  std::vector<uint8_t> e(195, 0);
  e[0] = 18;
  memcpy(&e[1], name, strlen(name));
  memcpy(&e[65], host, strlen(host));
  e[193] = (uint8_t)port;
  e[194] = (uint8_t)(port >> 8);
  return e;
}

TEST(ServerPoolRefresh, FetchesSavesAndRefusesLineBreakingFields) {
  testref::TempDir dir;
  std::string path = dir.File("servers.txt");
  Statuses statuses;
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  {
    ScriptedRelay relay;
    relay.Start({
        testref::FromHex("1200000000"
                         "03000000"),
        ListEntry("one", "10.0.0.1", 8500),
        ListEntry("two,x", "10.0.0.2", 8500),
        ListEntry("three", "relay\nbad", 1),
    });
    // Index 3 gets a host with LF, index 2 a name with a comma: both refused.
    CServerPool pool(path.c_str(), 0);
    ASSERT_EQ(
        pool.Refresh(sock, (sockaddr*)&relay.m_addr, sizeof(relay.m_addr), 0x10002, &statuses), 1);
    EXPECT_EQ(pool.GetCount(), 1);
    EXPECT_EQ(ReadFile(path), "one,10.0.0.1,8500\n");
    EXPECT_EQ(pool.GetChecksum(), [] {
      CServerPool p("", 0);
      p.ParseList("one,10.0.0.1,8500", 17);
      return p.ComputeChecksum();
    }());
  }
  close(sock);
  EXPECT_EQ(statuses.lines, (std::vector<std::string>{"Found 3 Servers", "Found one"}));
}

TEST(ServerPoolRefresh, RequestsAndCaps) {
  testref::TempDir dir;
  std::string path = dir.File("servers.txt");
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<std::string> requests;
  {
    // 40 announced: 32 entry requests for indexes 1 to 32.
    std::vector<std::vector<uint8_t>> answers = {
        testref::FromHex("1200000000"
                         "28000000")};
    for (int i = 1; i <= 32; i++)
      answers.push_back(ListEntry(("s" + std::to_string(i)).c_str(), "10.0.0.1", (uint16_t)i));
    ScriptedRelay relay;
    relay.Start(answers);
    CServerPool pool(path.c_str(), 0);
    ASSERT_EQ(pool.Refresh(sock, (sockaddr*)&relay.m_addr, sizeof(relay.m_addr), 0x10002, nullptr),
              1);
    EXPECT_EQ(pool.GetCount(), 32);
    // Another checksum reported: refreshed, at most kMaxChecksumRefreshes times.
    uint32_t mine = pool.GetChecksum();
    EXPECT_EQ(pool.RefreshForChecksum(mine, sock, (sockaddr*)&relay.m_addr, sizeof(relay.m_addr),
                                      nullptr),
              0);
    for (int i = 0; i < CServerPool::kMaxChecksumRefreshes; i++)
      EXPECT_EQ(pool.RefreshForChecksum(mine + 1, sock, (sockaddr*)&relay.m_addr,
                                        sizeof(relay.m_addr), nullptr),
                1);
    EXPECT_EQ(pool.RefreshForChecksum(mine + 1, sock, (sockaddr*)&relay.m_addr,
                                      sizeof(relay.m_addr), nullptr),
              0);
    relay.Stop();
    requests = relay.requests;
  }
  ASSERT_EQ(requests.size(), 4u * 33u);
  EXPECT_EQ(requests[0], "110002000100");
  EXPECT_EQ(requests[1], "11010200");
  EXPECT_EQ(requests[32], "11200200");
  close(sock);
}

TEST(ServerPoolRefresh, BreakOffKeepsFileAndAppliesDefaults) {
  testref::TempDir dir;
  std::string path = dir.File("servers.txt");
  WriteFile(path, "old,10.9.9.9,1\n");
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ScriptedRelay relay;
  // Index 2 is never answered; index 1 answers with a short datagram first.
  relay.Start({testref::FromHex("1200000000"
                                "02000000"),
               ListEntry("one", "10.0.0.1", 1)});
  CServerPool pool(path.c_str(), 0);
  ASSERT_EQ(pool.Load(), 1);
  uint32_t before = pool.ComputeChecksum();
  EXPECT_EQ(pool.Refresh(sock, (sockaddr*)&relay.m_addr, sizeof(relay.m_addr), 0, nullptr), 0);
  EXPECT_EQ(ReadFile(path), "old,10.9.9.9,1\n");
  EXPECT_EQ(pool.GetChecksum(), before);
  EXPECT_EQ(pool.Refresh(-1, (sockaddr*)&relay.m_addr, sizeof(relay.m_addr), 0, nullptr), 0);
  close(sock);
}

// The link's pool is reloaded by one thread while others look entries up:
// every entry handed out is one whole entry of one of the lists.
TEST(ServerPoolLock, LookupsWhileTheListIsReplaced) {
  std::string lists[2];
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < 7 + l * 9; i++)
      lists[l] += "L" + std::to_string(l) + "s" + std::to_string(i) + ",127.0." +
                  std::to_string(l) + "." + std::to_string(i + 1) + "," +
                  std::to_string(1000 * (l + 1) + i) + "\n";
  CServerPool pool("", 0);
  ASSERT_EQ(pool.ParseList(lists[0].data(), lists[0].size()), 7);
  std::atomic<int> stop{0};
  std::thread writer([&] {
    for (int round = 0; round < 300; round++) {
      const std::string& text = lists[round % 2];
      pool.ParseList(text.data(), text.size());
      pool.ComputeChecksum();
      pool.ResetAddresses();
    }
    stop = 1;
  });
  int looked = 0;
  while (!stop || looked == 0) {
    CServerEntry e;
    const char* names[] = {"abc", "x", "controller-7"};
    if (!pool.FindServerForName(names[looked % 3], &e)) continue;
    looked++;
    // Name, host and port all come from the same line.
    int l = e.name[1] - '0';
    int i = atoi(e.name + 3);
    ASSERT_TRUE(l == 0 || l == 1) << e.name;
    EXPECT_EQ(std::string(e.host), "127.0." + std::to_string(l) + "." + std::to_string(i + 1));
    EXPECT_EQ(e.port, (uint32_t)(1000 * (l + 1) + i));
    EXPECT_EQ(e.address.length, 16u);
  }
  writer.join();
  EXPECT_GT(looked, 0);
}
