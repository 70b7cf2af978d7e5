// Connecting by name through the relay-service simulator (tests/peers/
// relay_sim.py): every locate answer for each NAT state the simulator can
// make, what the controller end receives first, status texts, codes, time
// bounds, and aborting at each step.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/nattest.h"
#include "comm/relaypackets.h"
#include "comm/serverpool.h"
#include "comm/zelconnection.h"
#include "common/pyref.h"
#include "relaysim.h"
#include "util/qvtime.h"

namespace {

const std::vector<std::string> kThree = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
const char kName[] = "HomeController";
// Message 8120 with an empty payload: a frame the controller end reports.
const uint8_t kReadyFrame[8] = {0, 0, 0xB8, 0x1F, 0, 0, 0, 0};

// Status texts from any thread.
class CStatusRecorder : public CConnectionListener {
 public:
  void OnStatus(const char* text, int flag) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_texts.push_back(text);
    m_flags.push_back(flag);
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_texts;
  }
  std::vector<int> Flags() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_flags;
  }
  // The texts without the "Creating Connection..." progress lines.
  std::vector<std::string> Steps() {
    std::vector<std::string> out;
    for (const auto& t : Texts())
      if (t.compare(0, 19, "Creating Connection") != 0) out.push_back(t);
    return out;
  }
  bool Has(const std::string& text) {
    auto t = Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
  std::vector<int> m_flags;
};

class RelayConnect : public ::testing::Test {
 protected:
  void SetUp() override { SetRelayWaitScale(10); }
  void TearDown() override {
    SetRelayWaitScale(100);
    SetClientNATState(NAT_STATE_UNTESTED);
  }
  std::string ListFile(CRelaySim& sim) {
    std::string path = m_dir.File("servers.txt");
    EXPECT_TRUE(sim.WriteList(path));
    return path;
  }
  testref::TempDir m_dir;
};

// FIND (2) and SESSION FIND (12) requests the simulator saw, in order.
std::vector<int> Finds(const std::vector<std::string>& events) {
  std::vector<int> out;
  for (const auto& e : events) {
    int server, type;
    if (sscanf(e.c_str(), "REQ %d %d", &server, &type) == 2 && (type == 2 || type == 12))
      out.push_back(type);
  }
  return out;
}

std::string SessionIdHex(int server) {
  uint8_t id[4];
  PutSessionId(id, 0x1000 + server);
  return testref::ToHex(id, 4);
}

// A stored server entry for host:port.
std::vector<uint8_t> Entry(const std::string& host, uint16_t port) {
  CServerEntry e;
  memset(&e, 0, sizeof e);
  strcpy(e.host, host.c_str());
  strcpy(e.name, "single");
  e.port = port;
  std::vector<uint8_t> out(kServerEntrySize);
  PutServerEntry(out.data(), e);
  return out;
}

}  // namespace

// Every locate answer for one NAT state: 4 (all servers agree), 5 (one lies
// about the port) or 6 (no usable mapping answer).
static void RunMatrix(const std::string& listPath, int natState) {
  enum Via { NONE, RUDP, TURN, DIRECT };
  struct Row {
    const char* name;
    std::vector<std::string> commands;
    Via via;
    int result;
    const char* last;  // the last status text
  };
  const std::vector<Row> rows = {
      {"rendezvous", {"find all both ack"}, RUDP, 1, "UDP Connect OK"},
      {"rendezvous after junk", {"find all both junk"}, RUDP, 1, "UDP Connect OK"},
      {"relayed session", {"find all both session"}, TURN, 1, nullptr},
      {"direct address", {"find all both direct"}, DIRECT, 1, nullptr},
      {"not active", {"find all both nack"}, NONE, 0, "Could not locate Controller"},
      {"silent server", {"find all both silent"}, NONE, 0, "No Response from server"},
      {"answer from another source",
       {"find all both wrongsrc"},
       NONE,
       0,
       "No Response from server"},
      {"address of another family", {"find all both v6"}, NONE, 0, "No Response from server"},
      {"session port that refuses",
       {"find all both badsession"},
       NONE,
       0,
       "No Response from server"},
      {"silent controller",
       {"find all both ack", "controller silent"},
       NONE,
       0,
       "No Response from Controller"},
      {"silent controller, relay offers a session",
       {"find all find ack", "find all sfind session", "controller silent"},
       TURN,
       1,
       nullptr},
      {"controller acknowledges from another source",
       {"find all both ack", "controller wrongsrc"},
       NONE,
       0,
       "No Response from Controller"},
      {"controller ignores the parameters",
       {"find all both ack", "controller noparams"},
       NONE,
       0,
       "No Response from Controller"},
  };
  struct Nat {
    const char* command;
    int state;
  };
  const Nat nats[] = {{nullptr, 4}, {"mapping 1 port 9", 5}, {"mapping all short", 6}};

  for (const Nat& nat : nats) {
    if (nat.state != natState) continue;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", NAT state " + std::to_string(nat.state));
      CRelaySim sim(kThree);
      ASSERT_TRUE(sim.Ok());
      if (nat.command) sim.Command(nat.command);
      for (const auto& c : row.commands) sim.Command(c);
      sim.Sync();
      CStatusRecorder status;
      EXPECT_TRUE(sim.WriteList(listPath));
      CZelConnection conn(0, listPath.c_str());
      EXPECT_EQ(conn.Connect(&status, kName), row.result);
      EXPECT_EQ(GetClientNATState(), nat.state);
      std::vector<std::string> steps = status.Steps();
      ASSERT_GE(steps.size(), 5u);
      EXPECT_EQ(steps[0], std::string("Starting Connection to '") + kName + "'");
      EXPECT_EQ(steps[1], "Discovering Network...");
      EXPECT_EQ(steps[2], "Client Network State = " + std::to_string(nat.state));
      EXPECT_EQ(steps[3], NetworkStateName(nat.state));
      EXPECT_EQ(steps[4].compare(0, 19, "Using STUN Server: "), 0);
      if (row.last) EXPECT_EQ(steps.back(), row.last);

      std::vector<int> finds = Finds(sim.Sync());
      ASSERT_FALSE(finds.empty());
      EXPECT_EQ(finds[0], nat.state == 4 ? 2 : 12) << "FIND only in NAT state 4";

      EXPECT_EQ(conn.IsConnected(), row.via != NONE);
      EXPECT_EQ(conn.GetState(), row.via != NONE ? 1 : 2);
      EXPECT_EQ(conn.IsReliableUDP(), row.via == RUDP);
      if (row.via == NONE) continue;
      ASSERT_TRUE(conn.Send(kReadyFrame, sizeof kReadyFrame, 0));
      EXPECT_EQ(sim.WaitFor("READY"), "READY") << "the transport carries the link's bytes";
      if (row.via == RUDP) {
        EXPECT_EQ(sim.EventsStarting("PARAMS "),
                  std::vector<std::string>{"PARAMS 1390 24 8 128 127 512"});
      } else if (row.via == TURN) {
        std::vector<std::string> firsts = sim.EventsStarting("FIRST session");
        ASSERT_EQ(firsts.size(), 1u);
        const std::string& first = firsts[0];
        int server = -1;
        char hex[16];
        ASSERT_EQ(sscanf(first.c_str(), "FIRST session %d %15s", &server, hex), 2) << first;
        EXPECT_EQ(hex, SessionIdHex(server)) << "the session id starts the relayed stream";
        EXPECT_TRUE(status.Has("TURN: (sid:" + std::to_string(0x1000 + server) + ")"));
      } else {
        EXPECT_EQ(sim.EventsStarting("FIRST direct"),
                  std::vector<std::string>{"FIRST direct " +
                                           testref::ToHex("CONNECTSERVERHOST\r\n\r\n", 21)});
      }
    }
  }
}

TEST_F(RelayConnect, MatrixAsymmetricNat) {
  RunMatrix(m_dir.File("servers.txt"), 4);
}
TEST_F(RelayConnect, MatrixSymmetricNat) {
  RunMatrix(m_dir.File("servers.txt"), 5);
}
TEST_F(RelayConnect, MatrixServerError) {
  RunMatrix(m_dir.File("servers.txt"), 6);
}

TEST_F(RelayConnect, StatusTextsOfTheRendezvousAndItsFallback) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  sim.Command("find all find ack");
  sim.Command("find all sfind nack");
  sim.Command("controller silent");
  sim.Sync();
  CStatusRecorder status;
  CZelConnection conn(0, ListFile(sim).c_str());
  EXPECT_EQ(conn.Connect(&status, kName), 0);
  std::vector<std::string> steps = status.Steps();
  std::vector<std::string> tail(steps.begin() + 4, steps.end());
  EXPECT_EQ(tail, (std::vector<std::string>{tail[0], "Found Target System",
                                            "STUN connection timeout, no response from controller",
                                            "FAILED: Trying TURN", tail[4],
                                            "Controller is not active with STUN server",
                                            "Could not locate Controller"}));
  // The progress line grows by a dot per report and replaces itself.
  std::vector<std::string> texts = status.Texts();
  std::vector<int> flags = status.Flags();
  std::vector<std::string> progress;
  std::vector<int> progressFlags;
  for (size_t i = 0; i < texts.size(); i++) {
    if (texts[i].compare(0, 19, "Creating Connection") == 0) {
      progress.push_back(texts[i]);
      progressFlags.push_back(flags[i]);
    }
  }
  ASSERT_EQ(progress.size(), 10u) << "one report per HELLO without an answer";
  EXPECT_EQ(progress[0], "Creating Connection.");
  EXPECT_EQ(progress[9], "Creating Connection..........");
  EXPECT_EQ(progressFlags[0], 0);
  EXPECT_EQ(progressFlags[9], 1);
}

TEST_F(RelayConnect, ControllerThatIgnoresTheParameters) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  sim.Command("mapping 1 port 9");
  sim.Command("find all both ack");
  sim.Command("controller noparams");
  sim.Sync();
  CStatusRecorder status;
  CZelConnection conn(0, ListFile(sim).c_str());
  EXPECT_EQ(conn.Connect(&status, kName), 0);
  std::vector<std::string> steps = status.Steps();
  std::vector<std::string> tail(steps.end() - 3, steps.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Controller did not take the link parameters",
                                            "FAILED: Trying TURN", "No Response from Controller"}));
  EXPECT_FALSE(conn.IsConnected());
  sim.Sync();
  EXPECT_EQ(sim.EventsStarting("PARAMS ").size(), 5u) << "PARAMS sent five times";
}

// At real speed: ten HELLOs take at least 2.5 s before the fallback asks
// with SESSION FIND.
TEST_F(RelayConnect, SilentControllerFallsBackAfterTenHellos) {
  SetRelayWaitScale(100);
  CRelaySim sim({"127.0.0.1"});
  ASSERT_TRUE(sim.Ok());
  sim.Command("find all find ack");
  sim.Command("find all sfind session");
  sim.Command("controller silent");
  sim.Sync();
  std::vector<uint8_t> entry = Entry("127.0.0.1", sim.UdpPort(0));
  CZelConnection conn(0, entry.data());  // a single server: no NAT test
  CStatusRecorder status;
  CQVTimer timer;
  EXPECT_EQ(conn.Connect(&status, kName), 1);
  uint32_t spent = timer.QVTickCount();
  EXPECT_GE(spent, 2500u);
  EXPECT_LT(spent, 4500u);
  std::vector<std::string> events = sim.Sync();
  EXPECT_EQ(Finds(events), (std::vector<int>{2, 12}));
  int hellos = 0;
  for (const auto& e : events) hellos += e.compare(0, 6, "HELLO ") == 0;
  EXPECT_EQ(hellos, 10);
  EXPECT_FALSE(status.Has("Client Network State = 4")) << "the test was skipped";
  EXPECT_TRUE(status.Has("Asymm NAT Detected"));
  EXPECT_TRUE(status.Has("FAILED: Trying TURN"));
}

TEST_F(RelayConnect, NoServerForTheName) {
  CStatusRecorder status;
  CZelConnection none(0);
  EXPECT_EQ(none.Connect(&status, kName), 0);
  EXPECT_EQ(status.Steps().back(), "Can't resolve server address");
  EXPECT_TRUE(status.Has("Error: Cannot find STUN server for system"));

  // Another product reports no final error text.
  CStatusRecorder quiet;
  CZelConnection other(7);
  EXPECT_EQ(other.Connect(&quiet, kName), 0);
  EXPECT_EQ(quiet.Steps().back(), "Error: Cannot find STUN server for system");
}

TEST_F(RelayConnect, StartConnectNames) {
  CRelaySim sim(kThree);
  ASSERT_TRUE(sim.Ok());
  sim.Command("find all both direct");
  sim.Sync();
  CZelConnection conn(0, ListFile(sim).c_str());
  CStatusRecorder status;
  EXPECT_EQ(conn.StartConnect("", &status), 0);
  EXPECT_EQ(conn.StartConnect(nullptr, &status), 0);
  EXPECT_EQ(conn.StartConnect(std::string(257, 'n').c_str(), &status), 0);
  EXPECT_TRUE(status.Texts().empty()) << "nothing started";
  std::string longest(256, 'n');
  ASSERT_EQ(conn.StartConnect(longest.c_str(), &status), 1);
  EXPECT_EQ(conn.StartConnect(longest.c_str(), &status), 0) << "refused while running";
  CQVTimer timer;
  while (conn.GetState() == 0 && timer.QVTickCount() < 10000) Sleep(5);
  EXPECT_EQ(conn.GetState(), 1);
  EXPECT_EQ(status.Texts()[0], "Starting Connection to '" + longest + "'");
  // The name field holds the first 64 bytes.
  sim.Sync();
  std::string field = testref::ToHex(longest.data(), 64);
  int named = 0;
  for (const auto& e : sim.EventsStarting("REQ ")) named += e.find(field) != std::string::npos;
  EXPECT_EQ(named, 1);
}

// Abort at each step, then delete: the connect thread ends promptly, no text
// follows the abort, and nothing is left behind (ASan, TSan).
TEST_F(RelayConnect, AbortAtEachStepThenDelete) {
  SetRelayWaitScale(100);
  struct Step {
    const char* name;
    std::vector<std::string> commands;
    const char* waitFor;  // the simulator event that shows the step runs
  };
  const std::vector<Step> steps = {
      {"NAT test", {"mapping all silent"}, "REQ 0 10"},
      {"locate", {"find all both silent"}, "REQ"},
      {"rendezvous", {"find all both ack", "controller silent"}, "HELLO 2"},
      {"connected", {"find all both direct"}, "FIRST direct"},
  };
  for (const Step& s : steps) {
    for (int withAbort = 0; withAbort < 2; withAbort++) {
      SCOPED_TRACE(std::string(s.name) + (withAbort ? ", Abort then delete" : ", delete only"));
      CRelaySim sim(kThree);
      ASSERT_TRUE(sim.Ok());
      for (const auto& c : s.commands) sim.Command(c);
      sim.Sync();
      CStatusRecorder status;
      CZelConnection* conn = new CZelConnection(0, ListFile(sim).c_str());
      ASSERT_EQ(conn->StartConnect(kName, &status), 1);
      // The first event that shows the step runs; for the locate, the first
      // FIND or SESSION FIND after the NAT test's queries.
      std::string seen;
      for (;;) {
        seen = sim.WaitFor(s.waitFor);
        int server, type;
        if (strcmp(s.name, "locate") != 0 || seen.empty() ||
            (sscanf(seen.c_str(), "REQ %d %d", &server, &type) == 2 && (type == 2 || type == 12)))
          break;
      }
      ASSERT_FALSE(seen.empty());
      CQVTimer timer;
      if (withAbort) {
        conn->Abort();
        size_t texts = status.Texts().size();
        EXPECT_LT(timer.QVTickCount(), 1000u);
        EXPECT_NE(conn->GetState(), 0) << "the connect thread has ended";
        Sleep(50);
        EXPECT_EQ(status.Texts().size(), texts) << "no text after the abort";
      }
      delete conn;
      EXPECT_LT(timer.QVTickCount(), 2000u);
    }
  }
}

// A peer that stops reading for longer than the 2-second send time-out: the
// send goes on once it reads again.
TEST_F(RelayConnect, SlowReaderDoesNotEndTheLink) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(listener, (sockaddr*)&a, &len);
  // A fixed receive window, so that the sender's buffer stays full.
  int window = 1 << 16;
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  ASSERT_EQ(listen(listener, 1), 0);
  CZelConnection conn(0);
  ASSERT_EQ(conn.ConnectDirect(&a, 3000), 0);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  const size_t total = 8 << 20;
  std::vector<uint8_t> data(total);
  for (size_t i = 0; i < total; i++) data[i] = (uint8_t)(i * 7);
  size_t received = 0;
  std::thread reader([&] {
    // The first send call returns part after one time-out; the next one
    // then moves nothing for a whole time-out.
    Sleep(3 * CZelConnection::kSendTimeoutMs + 1000);
    std::vector<uint8_t> buf(1 << 16);
    while (received < total + 21) {
      ssize_t n = recv(peer, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      received += (size_t)n;
    }
  });
  EXPECT_EQ(conn.Send(data.data(), (uint32_t)total, 0), 1);
  EXPECT_TRUE(conn.IsConnected());
  reader.join();
  EXPECT_EQ(received, total + 21) << "primer and every byte arrived";
  close(peer);
  close(listener);
}

TEST_F(RelayConnect, SessionAddressLengthAndSelfConnectResults) {
  sockaddr_storage a;
  memset(&a, 0, sizeof a);
  a.ss_family = AF_INET;
  CZelConnection conn(0);
  EXPECT_EQ(conn.ConnectTURN((const sockaddr*)&a, 0, AF_INET, 1, 1, nullptr), 5);
  EXPECT_EQ(conn.ConnectTURN((const sockaddr*)&a, 129, AF_INET, 1, 1, nullptr), 5);
  EXPECT_EQ(conn.ConnectSelf(kName), 2) << "no relay server";
  conn.Abort();
  EXPECT_EQ(conn.ConnectSelf(kName), 3) << "aborted";
  EXPECT_EQ(conn.GetState(), 2);
}
