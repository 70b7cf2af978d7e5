// The dispatcher and the session start over a real link to the scripted
// controller (tests/peers/controller.py), with the real owners behind the
// routing table: the session-start query decoded field by field and its
// answer kept as the session id; the window's own answers; web pages only
// for http and https; 20203 for link pictures (also for one dropped from the
// queue), never for a picture that came over a relay stream; a full queue
// and queue mode 0 dispatching on the session thread; the session loop
// going on when the session start gets no answer; the reported interface's
// last IPv4 entry inside a network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "comm/connlistener.h"
#include "comm/qvserver.h"
#include "comm/resourcemanager.h"
#include "common/child_process.h"
#include "common/netns.h"
#include "common/pyref.h"
#include "peer.h"
#include "platform/browser.h"
#include "platform/netroute.h"
#include "routingwnd.h"
#include "util/qvtime.h"

namespace {

using shelltest::CRecordingBridge;
using shelltest::CRoutingWnd;
using shelltest::Delivered;

// The last IPv4 entry `ip -4 -o addr show dev <dev>` lists, as dotted
// address and mask; "0.0.0.0" twice when there is none.
std::pair<std::string, std::string> LastIPv4(const std::string& ns, const std::string& dev) {
  std::string cmd = "ip " + (ns.empty() ? std::string() : "-n " + ns + " ") +
                    "-4 -o addr show dev " + dev + " 2>/dev/null";
  std::pair<std::string, std::string> out{"0.0.0.0", "0.0.0.0"};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::vector<std::string> w = SplitWords(line);
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i] != "inet") continue;
      std::string cidr = w[i + 1];
      size_t slash = cidr.find('/');
      int bits = slash == std::string::npos ? 32 : atoi(cidr.c_str() + slash + 1);
      uint32_t mask = bits ? 0xFFFFFFFFu << (32 - bits) : 0;
      in_addr m;
      m.s_addr = htonl(mask);
      out = {cidr.substr(0, slash), inet_ntoa(m)};
    }
  }
  pclose(p);
  return out;
}

// The link's clock: real time plus an offset a test moves forward.
std::atomic<uint32_t> g_linkClockOffset{0};
uint32_t LinkClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000) + g_linkClockOffset.load();
}

// Records the pages the platform's opener is asked for.
class CRecordingLauncher : public CBrowserLauncher {
 public:
  int Open(const char* url) override {
    std::lock_guard<std::mutex> hold(lock);
    urls.push_back(url);
    return 1;
  }
  std::mutex lock;
  std::vector<std::string> urls;
};

class MainWndLink : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CACHE_HOME");
    m_oldCache = old ? old : "";
    setenv("XDG_CACHE_HOME", m_dir.File("cache").c_str(), 1);
  }
  void TearDown() override {
    Stop();
    setenv("XDG_CACHE_HOME", m_oldCache.c_str(), 1);
  }
  void Stop() {
    m_release.Signal();
    m_wnd.reset();
    SetQVServer(nullptr);
    m_link.reset();
    m_peer.reset();
  }
  // The controller, a link logged in to it and a window (not opened).
  // fakeClock: the link reads LinkClock.
  void Start(std::vector<std::string> args, uint32_t scale = 1, bool fakeClock = false) {
    args.push_back("--password");
    args.push_back("secret");
    m_peer = std::make_unique<CPeer>(args);
    m_link = std::make_unique<CQVServer>("");
    if (fakeClock) m_link->SetClock(LinkClock);
    m_link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                              CQVString("6.1.0"));
    SetQVServer(m_link.get());
    m_wnd = std::make_unique<CRoutingWnd>(&m_bridge, scale, nullptr);
    m_wnd->passThrough = true;
    // Set before any thread delivers; HoldMessageThread arms it.
    m_wnd->gate = [this](CQVMSG* msg) {
      if (!m_holdArmed.load() || msg->GetMsgId() != 20117 || m_held.exchange(true)) return;
      m_blocked.Signal();
      m_release.Wait(10000);
    };
    m_wnd->SetNetworkInterface("lo");
    m_wnd->OnOrientationChange(0, 300, 200);
    m_link->SetCommandLineLoginContext(11, CQVString(""), CQVString("secret"), CQVString("bob"),
                                       CQVString("all"), 1);
    sockaddr_in sa = m_peer->Address();
    CQuietListener listener;
    ASSERT_TRUE(m_link->ConnectAddress(&sa, &listener, 3000));
    m_peer->Expect("LOGIN ok");
  }
  // Opens the window (the session thread starts) and returns the words of
  // the session-start line.
  std::vector<std::string> OpenSession() {
    m_wnd->Open();
    return SplitWords(m_peer->Expect("SESSION "));
  }
  // Holds the message thread on the first 20117 until m_release.
  void HoldMessageThread() {
    m_holdArmed = true;
    m_peer->Command("qmode 1");
    m_peer->Command("send 0 20117 01000000");
    ASSERT_TRUE(m_blocked.Wait(5000));
  }

  testref::TempDir m_dir;
  std::string m_oldCache;
  std::unique_ptr<CPeer> m_peer;
  std::unique_ptr<CQVServer> m_link;
  CRecordingBridge m_bridge;
  std::unique_ptr<CRoutingWnd> m_wnd;
  std::atomic<bool> m_holdArmed{false};
  std::atomic<bool> m_held{false};
  CQVAutoSemaphore m_blocked, m_release;
};

const char kProfiles[] = "0/1::1554/streamid=0:3:320x240/1::1554/streamid=1:4:0x0";

TEST_F(MainWndLink, SessionStartAtScaleOneAndTwoWithAnEmptyCache) {
  std::pair<std::string, std::string> lo = LastIPv4("", "lo");
  for (uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    Start({"--session-id", "77"}, scale);
    std::vector<std::string> w = OpenSession();
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w[1], "20000");
    EXPECT_EQ(w[2], "0");
    EXPECT_EQ(w[3], "bf7feeff");
    EXPECT_EQ(w[4], "300");
    EXPECT_EQ(w[5], "200");
    EXPECT_EQ(w[6], "300");
    EXPECT_EQ(w[7], "200");
    EXPECT_EQ(w[8], "0");  // orientation
    EXPECT_EQ(w[9], "0");  // no bitmap font yet
    EXPECT_EQ(w[10], std::to_string(110 * scale));
    EXPECT_EQ(w[11], std::to_string(110 * scale));
    EXPECT_EQ(w[12], "0");
    EXPECT_EQ(w[13], "0");
    EXPECT_EQ(w[14], "172915708");
    EXPECT_EQ(w[15], kProfiles);
    EXPECT_EQ(w[16], "0:-");
    EXPECT_EQ(w[17], lo.first);
    EXPECT_EQ(w[18], lo.second);
    EXPECT_EQ(w[19], "46590");
    // The answer passes the dispatcher, which keeps the session id.
    Delivered d;
    ASSERT_TRUE(m_wnd->WaitFor(20001, 77, &d));
    EXPECT_EQ(m_wnd->GetSessionId(), 77u);
    Stop();
  }
}

TEST_F(MainWndLink, SessionStartListsTheCacheAndTheBitmapFontSize) {
  std::string cache = m_dir.File("cache") + "/ovra";
  ASSERT_EQ(system(("mkdir -p " + cache).c_str()), 0);
  {
    FILE* f = fopen((cache + "/ZELVIEWER.FONT").c_str(), "wb");
    ASSERT_TRUE(f);
    std::vector<char> bytes(12345, 'x');
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    CResourceManager files(cache.c_str());
    ASSERT_TRUE(files.WriteVersion());
    ASSERT_TRUE(files.SaveResource((const uint8_t*)testref::MD5Digest("abc").data(), 1, "abc", 3));
    ASSERT_TRUE(
        files.SaveResource((const uint8_t*)testref::MD5Digest("defg").data(), 2, "defg", 4));
  }
  Start({"--session-id", "5"});
  std::vector<std::string> w = OpenSession();
  ASSERT_EQ(w.size(), 20u);
  EXPECT_EQ(w[9], "12345");
  std::set<std::string> digests;
  ASSERT_EQ(w[16].substr(0, 2), "2:");
  std::istringstream list(w[16].substr(2));
  for (std::string d; std::getline(list, d, ',');) digests.insert(d);
  // MD5 of "abc" and of "defg".
  EXPECT_EQ(digests, (std::set<std::string>{"900150983cd24fb0d6963f7d28e17f72",
                                            "025e4da7edac35ede583f5e8d51aa7ec"}));
  EXPECT_EQ(w[19], "46590");
}

TEST_F(MainWndLink, WithoutAnAnswerTheSessionLoopGoesOn) {
  Start({}, 1, true);
  // Silent before the session start goes out: an answered start would end
  // the wait before the message below reaches it.
  m_peer->Command("answers silent");
  m_peer->Sync();
  std::vector<std::string> w = OpenSession();
  ASSERT_EQ(w.size(), 20u);
  // A message the session start's wait takes from the stream and parks
  // before it runs out: its answer, sent once the wait has given up, keeps
  // the link from counting as idle after the clock's jump. The clock moves
  // once the link holds it, not when the controller has sent it: the wait
  // may not even have read its start time by then.
  m_peer->Command("echo 9 1");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_link->ParkedCount() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(m_link->ParkedCount(), 1) << "the session start's wait never took the message";
  g_linkClockOffset += 30000;
  m_peer->Expect("ECHO 9 1");
  m_peer->Command("echo 9 2");
  m_peer->Expect("ECHO 9 2");
  EXPECT_TRUE(m_wnd->IsSessionThreadRunning());
  EXPECT_EQ(m_wnd->GetSessionId(), 0u);
  Stop();
  g_linkClockOffset = 0;
}

TEST_F(MainWndLink, TheWindowsOwnAnswers) {
  Start({"--session-id", "3"});
  OpenSession();
  m_peer->Command("echo 17 4294967295");
  EXPECT_EQ(m_peer->Expect("ECHO "), "ECHO 17 4294967295");
  m_peer->Command("ping 12");
  EXPECT_EQ(m_peer->Expect("PONG "), "PONG 12 0");
  CQVTime before;
  m_peer->Command("timereq 99");
  std::vector<std::string> t = SplitWords(m_peer->Expect("TIME "));
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t[1], "99");
  EXPECT_EQ(atoi(t[2].c_str()), before.Year());
  EXPECT_EQ(atoi(t[3].c_str()), before.Month());
  EXPECT_LE(atoi(t[4].c_str()), 6);
  EXPECT_LE(atoi(t[9].c_str()), 999);
}

TEST_F(MainWndLink, WebPagesOnlyForHttpAndHttps) {
  CRecordingLauncher launcher;
  SetBrowserLauncher(&launcher);
  Start({"--session-id", "3"});
  OpenSession();
  for (const char* url : {"file:///etc/passwd", "http://example.invalid/a", "javascript:alert(1)",
                          "https://example.invalid/b?c=d", "HTTP://x"})
    m_peer->Command(std::string("url ") + url);
  m_peer->Command("echo 1 1");
  m_peer->Expect("ECHO 1 1");
  SetBrowserLauncher(nullptr);
  std::lock_guard<std::mutex> hold(launcher.lock);
  EXPECT_EQ(launcher.urls, (std::vector<std::string>{"http://example.invalid/a",
                                                     "https://example.invalid/b?c=d", "HTTP://x"}));
}

TEST_F(MainWndLink, LinkPicturesAreAcknowledgedAlsoWhenDroppedRelayedOnesNever) {
  Start({"--session-id", "3"});
  OpenSession();
  // Queue mode 1 with a busy message thread: the second picture for
  // surface 7 drops the first, which is acknowledged at once.
  HoldMessageThread();
  m_peer->Command("image 7 0 00112233");
  m_peer->Command("image 7 0 44556677");
  EXPECT_EQ(m_peer->Expect("ACK "), "ACK 7");
  m_release.Signal();
  // The survivor is acknowledged when it is dispatched.
  EXPECT_EQ(m_peer->Expect("ACK "), "ACK 7");
  Delivered d;

  // A relay stream the controller opens: its pictures carry the relay mark
  // and are never acknowledged.
  CChildProcess relay;
  ASSERT_TRUE(relay.StartPeer("relay_stream.py", {"--listeners", "1"}));
  std::vector<std::string> port = SplitWords(relay.WaitFor("PORT ", 10000));
  ASSERT_EQ(port.size(), 3u);
  m_peer->Command("qmode 0");
  m_peer->Command("relayopen " + port[2] + " " + std::string(128, 'a') + " 127.0.0.1");
  ASSERT_EQ(relay.WaitFor("READY ", 10000), "READY 0");
  relay.WriteLine("msg 0 20125 0900000000000000");
  ASSERT_TRUE(m_wnd->WaitFor(20125, 9, &d));
  EXPECT_EQ(d.relay, 1u);
  m_peer->Command("image 10 0 -");
  EXPECT_EQ(m_peer->Expect("ACK "), "ACK 10");
  for (const std::string& line : m_peer->Skipped())
    EXPECT_EQ(line.find("ACK 9"), std::string::npos) << line;
  Stop();
}

TEST_F(MainWndLink, AFullQueueAndModeZeroDispatchOnTheSessionThread) {
  Start({"--session-id", "3"});
  OpenSession();
  Delivered first;
  ASSERT_TRUE(m_wnd->WaitFor(20001, 3, &first));
  std::thread::id session = first.thread;
  HoldMessageThread();
  for (int i = 0; i <= CMainWnd::kMaxQueuedMessages; ++i)
    m_peer->Command("surfcmd " + std::to_string(100 + i) + " 1 2 3");
  // The 33rd finds the queue full.
  Delivered d;
  ASSERT_TRUE(m_wnd->WaitFor(20120, 100 + CMainWnd::kMaxQueuedMessages, &d));
  EXPECT_EQ(d.thread, session);
  m_peer->Command("qmode 0");
  m_peer->Command("echo 5 6");
  EXPECT_EQ(m_peer->Expect("ECHO "), "ECHO 5 6");
  EXPECT_FALSE(m_wnd->Find(20120, 100, &d));
  m_release.Signal();
  ASSERT_TRUE(m_wnd->WaitFor(20120, 131, &d));
  EXPECT_NE(d.thread, session);
  std::vector<uint32_t> queued;
  for (const Delivered& s : m_wnd->Seen())
    if (s.id == 20120 && s.thread != session) queued.push_back(s.first);
  ASSERT_EQ(queued.size(), 32u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(queued[i], 100 + i);
}

// Inside a network namespace whose loopback has a second address labelled
// lo:1, the session start reports the entry listed last, with its mask.
TEST(MainWndNamespace, SessionStartReportsTheLastIPv4EntryOfTheInterface) {
  testref::CLoopbackNamespace ns("ovrasess");
  if (!ns.Ok()) GTEST_SKIP() << ns.Why();
  ASSERT_EQ(system(("ip -n " + ns.Name() + " addr add 10.77.66.55/20 dev lo label lo:1").c_str()),
            0);
  std::pair<std::string, std::string> last = LastIPv4(ns.Name(), "lo");
  ASSERT_EQ(last.first, "10.77.66.55");
  testref::InNamespace(ns.Name(), [&] {
    uint8_t a[4], m[4];
    // An interface whose name merely starts the same is another one.
    EXPECT_EQ(InterfaceIPv4("l", a, m), 0);
    EXPECT_EQ(InterfaceIPv4("nosuch0", a, m), 0);
    EXPECT_EQ(a[0] | a[1] | a[2] | a[3] | m[0] | m[1] | m[2] | m[3], 0);

    CPeer peer({"--password", "secret", "--session-id", "1"});
    CQVServer link("");
    link.SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                           CQVString("6.1.0"));
    SetQVServer(&link);
    struct Unset {
      ~Unset() { SetQVServer(nullptr); }
    } unset;
    CRecordingBridge bridge;
    {
      CRoutingWnd wnd(&bridge, 1, nullptr);
      wnd.SetNetworkInterface("lo");
      link.SetCommandLineLoginContext(11, CQVString(""), CQVString("secret"), CQVString("bob"),
                                      CQVString("all"), 1);
      sockaddr_in sa = peer.Address();
      CQuietListener listener;
      ASSERT_TRUE(link.ConnectAddress(&sa, &listener, 3000));
      peer.Expect("LOGIN ok");
      wnd.Open();
      std::vector<std::string> w = SplitWords(peer.Expect("SESSION "));
      ASSERT_EQ(w.size(), 20u);
      EXPECT_EQ(w[17], last.first);
      EXPECT_EQ(w[18], last.second);
      EXPECT_EQ(w[18], "255.255.240.0");
    }
  });
  // Without IPv4 (only ::1 left) the interface reports 0 and 0.
  ASSERT_EQ(system(("ip -n " + ns.Name() + " -4 addr flush dev lo").c_str()), 0);
  testref::InNamespace(ns.Name(), [&] {
    uint8_t a[4] = {1, 1, 1, 1}, m[4] = {1, 1, 1, 1};
    EXPECT_EQ(InterfaceIPv4("lo", a, m), 0);
    EXPECT_EQ(a[0] | a[1] | a[2] | a[3] | m[0] | m[1] | m[2] | m[3], 0);
  });
}

}  // namespace
