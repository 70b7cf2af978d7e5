// The local media server driven by 20300 bodies that the scripted
// controller's writers build (tests/peers/controller.py), handed over as the
// dispatcher does (target 0, then the sub-code); relay sessions against the
// relay-service simulator (relay_sim.py: the relay socket path and the
// relay set-up message) and the relay's stream end (relay_stream.py); and
// forged datagrams from a foreign source through udp_impair.py.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "comm/relaysim.h"
#include "comm/turnstream.h"
#include "common/child_process.h"
#include "common/pyref.h"
#include "nv12frame.h"
#include "serverrig.h"

using namespace servertest;

namespace {

// The bytes of each Python expression over the controller module (`c`),
// with `v` bound to every extra definition given, in one Python run.
std::vector<std::vector<uint8_t>> Bodies(const std::string& defs,
                                         const std::vector<std::string>& exprs) {
  std::string script =
      "import sys\n"
      "sys.path.insert(0, '" OVRA_SOURCE_DIR
      "/tests/peers')\n"
      "import controller as c\n" +
      defs;
  for (const std::string& e : exprs) script += "print((" + e + ").hex())\n";
  std::istringstream lines(testref::RunPython(script));
  std::vector<std::vector<uint8_t>> out;
  for (std::string l; std::getline(lines, l);) {
    const std::vector<unsigned char> b = testref::FromHex(l);
    out.emplace_back(b.begin(), b.end());
  }
  EXPECT_EQ(out.size(), exprs.size());
  out.resize(exprs.size());
  return out;
}

// What the main window's dispatcher does with a 20300 body of target 0:
// sub-code 8 is the relay server table, the others but 3 go to the server.
void Dispatch(CRTSPServer* server, const std::vector<uint8_t>& body) {
  CQVMSG m(0, 20300, static_cast<uint32_t>(body.size()), 0);
  m.WriteRaw(body.data(), static_cast<uint32_t>(body.size()));
  m.Rewind();
  const uint32_t target = m.GetDWord();
  const uint32_t sub = m.GetDWord();
  if (m.HasError() || target != 0 || sub == 3) return;
  if (sub == 8) {
    if (body.size() >= 8 + kStunServerTableSize) SetStunServerTable(body.data() + 8);
    return;
  }
  server->OnMessage(sub, &m);
}

std::string PairExpr(uint16_t port) {
  return "c.address_pair('127.0.0.1', " + std::to_string(port) + ")";
}

uint16_t LocalPort(int sock) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// A TCP listener of the test on 127.0.0.1.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port = 0;
  Listener() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(fd, 4);
    port = LocalPort(fd);
  }
  ~Listener() { close(fd); }
};

// A port nobody listens on: bound, never listened to, closed.
uint16_t RefusingPort() {
  Listener l;
  const uint16_t port = l.port;
  return port;
}

TEST(ServerWire, ControllerBodiesAttachAndDetachViewers) {
  Viewer v;
  Listener back;
  const uint16_t dead = RefusingPort();
  struct Step {
    std::string body;
    int clients, cameraStarts, cameraStops, encoder, recorder;
  };
  // Each row: the body, then the state after it.
  const std::vector<Step> steps = {
      // Bitrate triples: 600/100/500 and a minimum of 20 keep the default.
      {"c.attach_video(1, 0, pair, bitrate=(600, 100, 500), camera=7)", 1, 1, 0, 1, 0},
      {"c.attach_video(2, 2, pair, bitrate=(100, 20, 500))", 2, 2, 0, 1, 0},
      {"c.attach_video(3, 5, pair, bitrate=(300, 100, 500))", 3, 3, 0, 1, 0},
      // Transports 4 and above 5 are ignored.
      {"c.attach_video(4, 4, pair)", 3, 3, 0, 1, 0},
      {"c.attach_video(4, 6, pair)", 3, 3, 0, 1, 0},
      // Connect-back to a listener of the test; refused: no session.
      {"c.attach_video(4, 3, back)", 4, 4, 0, 1, 0},
      {"c.attach_video(5, 3, dead)", 4, 4, 0, 1, 0},
      // Audio kinds 0 and 6; 3 is ignored.
      {"c.attach_audio(6, 0, pair)", 5, 4, 0, 1, 1},
      {"c.attach_audio(7, 6, pair)", 6, 4, 0, 1, 1},
      {"c.attach_audio(8, 3, pair)", 6, 4, 0, 1, 1},
      // A session's sub-message, an unknown sub-code, a body cut short.
      {"c.session_message(6, b'abcd')", 6, 4, 0, 1, 1},
      {"c.media_server(12, 1, 2, 3)", 6, 4, 0, 1, 1},
      {"c.attach_video(9, 0, pair)[:40]", 6, 4, 0, 1, 1},
      {"c.attach_audio(9, 0, pair)[:30]", 6, 4, 0, 1, 1},
      // Only the connect-back session left: camera on, no encoder.
      {"c.detach_video(1)", 5, 4, 0, 1, 1},
      {"c.detach_video(2)", 4, 4, 0, 1, 1},
      {"c.detach_video(3)", 3, 4, 0, 0, 1},
      {"c.detach_video(4)", 2, 4, 1, 0, 1},
      {"c.detach_audio(6)", 1, 4, 1, 0, 1},
      {"c.detach_audio(7)", 0, 4, 1, 0, 0},
  };
  std::vector<std::string> exprs;
  for (const Step& s : steps) exprs.push_back(s.body);
  for (int i = 0; i < 17; i++)
    exprs.push_back("c.attach_video(" + std::to_string(100 + i) + ", 0, pair)");
  const std::string defs = "pair = " + PairExpr(v.port) + "\nback = " + PairExpr(back.port) +
                           "\ndead = " + PairExpr(dead) + "\n";
  const std::vector<std::vector<uint8_t>> bodies = Bodies(defs, exprs);
  Rig rig;
  for (size_t i = 0; i < steps.size(); i++) {
    const Step& s = steps[i];
    Dispatch(rig.server.get(), bodies[i]);
    EXPECT_EQ(rig.server->CountClients(), s.clients) << s.body;
    EXPECT_EQ(rig.camera.starts, s.cameraStarts) << s.body;
    EXPECT_EQ(rig.camera.stops, s.cameraStops) << s.body;
    EXPECT_EQ(rig.server->HasVideoEncoder(), s.encoder) << s.body;
    EXPECT_EQ(rig.server->HasRecorder(), s.recorder) << s.body;
    if (i == 2) {
      const uint32_t want[3][3] = {{256, 256, 1024}, {256, 256, 1024}, {300, 100, 500}};
      for (int k = 0; k < 3; k++) {
        rig.server->WithClient(k, [&](CRTSPClient* c) {
          EXPECT_EQ(c->Bitrate().current, want[k][0]) << k;
          EXPECT_EQ(c->Bitrate().minimum, want[k][1]) << k;
          EXPECT_EQ(c->Bitrate().maximum, want[k][2]) << k;
        });
      }
    }
  }
  EXPECT_EQ(rig.camera.values.front(), 7u);
  // Sixteen sessions at most; the 17th changes nothing.
  for (size_t i = steps.size(); i < bodies.size(); i++) Dispatch(rig.server.get(), bodies[i]);
  EXPECT_EQ(rig.server->CountClients(), 16);
  EXPECT_EQ(rig.camera.starts, 4 + 16);
  // 20169.
  rig.server->StopAll();
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_EQ(rig.camera.stops, 2);
  EXPECT_FALSE(rig.server->HasVideoEncoder());
  using T = std::tuple<int, int, int>;
  ASSERT_FALSE(rig.indicator.calls.empty());
  EXPECT_EQ(rig.indicator.calls.back(), (T{CCaptureIndicator::CAMERA, 0, 0}));
}

// The relay socket path (video transport 1, audio kind 1) against the
// simulator's relay servers named by the process-wide table (sub-code 8).
class ServerRelaySocket : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClientNATState(0);
    ClearStunServerTable();
  }
  void TearDown() override {
    SetClientNATState(0);
    ClearStunServerTable();
  }
  // Sub-code 8: the simulator's servers, `active` first.
  static std::string TableExpr(CRelaySim& sim, uint32_t active) {
    std::string servers;
    for (int i = 0; i < sim.Count(); i++)
      servers += "('" + sim.Host(i) + "', " + std::to_string(sim.UdpPort(i)) + "), ";
    return "c.media_server(8, c.stun_server_table([" + servers + "], " + std::to_string(active) +
           "))";
  }
  void Install(const std::vector<uint8_t>& body, CRelaySim& sim, uint32_t active) {
    Dispatch(rig.server.get(), body);
    CStunServerTable t;
    GetStunServerTable(&t);
    ASSERT_EQ(t.count, static_cast<uint32_t>(sim.Count()));
    ASSERT_EQ(t.activeIndex, active);
  }
  // The relay set-up messages sent so far, decoded by the controller's
  // reader: "SETUP <kind> <session> <first> <second>".
  std::vector<std::string> SetupLines(size_t count) {
    EXPECT_TRUE(rig.reports.WaitCount(count, 10000));
    std::vector<CRecordedReport> sent = rig.reports.Take();
    std::vector<std::string> exprs;
    for (const CRecordedReport& r : sent) {
      EXPECT_EQ(r.id, 20300);
      EXPECT_EQ(r.handle, 0);
      exprs.push_back("c.decode_relay_setup(bytes.fromhex('" +
                      testref::ToHex(r.payload.data(), r.payload.size()) + "')).encode()");
    }
    std::vector<std::string> out;
    for (const auto& b : Bodies("", exprs)) out.emplace_back(b.begin(), b.end());
    return out;
  }
  // Session `index`'s socket once its relay thread has ended.
  int WaitSocket(int index) {
    for (int i = 0; i < 1000; i++) {
      int running = 1;
      rig.server->WithClient(index, [&](CRTSPClient* c) { running = c->IsRelayThreadRunning(); });
      if (!running) break;
      poll(nullptr, 0, 10);
    }
    return rig.Socket(index);
  }
  Rig rig;
};

// Relayed (NAT state 5): the session's own pair is {the active relay
// server, its public address}; media and hellos go through that server,
// which the session also hears for the viewer.
TEST_F(ServerRelaySocket, RelayedVideoSessionAnnouncesItsPairAndSpeaksThroughTheRelay) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  ASSERT_TRUE(sim.Ok());
  sim.Command("forward on");
  sim.Sync();
  SetClientNATState(5);
  Viewer v;
  const std::vector<std::vector<uint8_t>> bodies = Bodies(
      "",
      {"c.attach_video(21, 1, " + PairExpr(v.port) + ")", "c.detach_video(21)", TableExpr(sim, 1)});
  Install(bodies[2], sim, 1);
  Dispatch(rig.server.get(), bodies[0]);
  ASSERT_EQ(rig.server->CountClients(), 1);
  EXPECT_EQ(rig.camera.starts, 1);
  const int sock = WaitSocket(0);
  ASSERT_GE(sock, 0);
  const std::string publicAddress = "127.0.0.1:" + std::to_string(LocalPort(sock));
  EXPECT_EQ(SetupLines(1),
            (std::vector<std::string>{"SETUP 2 21 127.0.0.2:" + std::to_string(sim.UdpPort(1)) +
                                      " " + publicAddress}));
  // The first poll says hello through the relay.
  CRTSPClient* s = nullptr;
  rig.server->WithClient(0, [&](CRTSPClient* c) { s = c; });
  EXPECT_EQ(s->Poll(), 0);
  EXPECT_EQ(v.Read(), std::vector<uint8_t>(16, 0));
  EXPECT_FALSE(sim.WaitFor("RELAYED 1 127.0.0.1:" + std::to_string(v.port)).empty());
  // A congested report relayed by the session's own relay server steers the
  // session (the default triple cannot fall: the level rises).
  s->SetSequence(1000);
  std::vector<uint8_t> relayed = {24};
  uint8_t block[16];
  sockaddr_in pub{};
  pub.sin_family = AF_INET;
  pub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  pub.sin_port = htons(LocalPort(sock));
  PutSockAddrBlock(block, pub);
  relayed.insert(relayed.end(), block, block + 16);
  const std::vector<uint8_t> report = Report(300, 1, 40);
  relayed.insert(relayed.end(), report.begin(), report.end());
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(sim.UdpPort(1));
  inet_pton(AF_INET, sim.Host(1).c_str(), &server.sin_addr);
  sendto(v.fd, relayed.data(), relayed.size(), 0, reinterpret_cast<sockaddr*>(&server),
         sizeof server);
  pollfd p{sock, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(s->Poll(), 1);
  EXPECT_EQ(s->GetLevel(), 1);
  EXPECT_EQ(s->GetBytesReceived(), 16u);
  // A camera frame reaches the viewer through the relay (at level 1 a
  // frame is due 51 ms after the last send).
  rig.clock += 100;
  const nv12::NV12 grey = nv12::Flat(64, 48, 80, 128, 128);
  EXPECT_EQ(rig.server->OnCameraFrame(grey.Frame()), 1);
  const std::vector<uint8_t> media = v.ReadMedia();
  ASSERT_GT(media.size(), 24u);
  EXPECT_EQ(media[0], 0x80);
  EXPECT_EQ(media[1], 110);
  Dispatch(rig.server.get(), bodies[1]);
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_EQ(rig.camera.stops, 1);
}

// Not relayed (NAT state 4): both halves are the public address; an audio
// session announces kind 3. No usable table: the session has no socket,
// announces nothing and is purged on detach.
TEST_F(ServerRelaySocket, DirectAudioSessionAndNoTable) {
  Viewer v;
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  ASSERT_TRUE(sim.Ok());
  const std::vector<std::vector<uint8_t>> bodies =
      Bodies("", {"c.attach_audio(31, 1, " + PairExpr(v.port) + ")", "c.detach_audio(31)",
                  "c.attach_audio(32, 1, " + PairExpr(v.port) + ", flags=4)", "c.detach_audio(32)",
                  TableExpr(sim, 0)});
  {
    SetClientNATState(4);
    Install(bodies[4], sim, 0);
    Dispatch(rig.server.get(), bodies[0]);
    ASSERT_EQ(rig.server->CountClients(), 1);
    EXPECT_TRUE(rig.server->HasRecorder());
    const int sock = WaitSocket(0);
    ASSERT_GE(sock, 0);
    const std::string publicAddress = "127.0.0.1:" + std::to_string(LocalPort(sock));
    EXPECT_EQ(SetupLines(1),
              (std::vector<std::string>{"SETUP 3 31 " + publicAddress + " " + publicAddress}));
    Dispatch(rig.server.get(), bodies[1]);
    EXPECT_EQ(rig.server->CountClients(), 0);
    EXPECT_FALSE(rig.server->HasRecorder());
  }
  ClearStunServerTable();
  Dispatch(rig.server.get(), bodies[2]);
  ASSERT_EQ(rig.server->CountClients(), 1);
  EXPECT_EQ(WaitSocket(0), -1);
  int polled = 0;
  rig.server->WithClient(0, [&](CRTSPClient* c) { polled = c->Poll(); });
  EXPECT_EQ(polled, 1);  // no socket: polls say yes, sends fail
  EXPECT_TRUE(rig.reports.Take().empty());
  Dispatch(rig.server.get(), bodies[3]);
  EXPECT_EQ(rig.server->CountClients(), 0);
}

// Sub-codes 10 and 11: sessions over relay streams that the relay's end
// (relay_stream.py) accepts; camera and microphone packets arrive as its
// data messages; a detach closes the stream.
TEST(ServerRelayStream, VideoAndAudioOverRelayStreams) {
  CChildProcess relay;
  const int port = StartRelayStreamPeer(&relay);
  ASSERT_GT(port, 0);
  CTURNStream::ClearAddressCache();
  const std::string p = std::to_string(port);
  const std::vector<std::vector<uint8_t>> bodies = Bodies(
      "", {"c.attach_video_relay(41, c.relay_stream_ref(" + p + ", b'\\x41' * 64, '127.0.0.1'))",
           "c.attach_audio_relay(42, c.relay_stream_ref(" + p + ", b'\\x42' * 64, '127.0.0.1'))",
           "c.attach_video_relay(43, c.relay_stream_ref(" + p + ", b'', ''))", "c.detach_video(41)",
           "c.detach_audio(42)"});
  Rig rig;
  // Each stream announces itself with its id (mode 1).
  for (int c = 0; c < 2; c++) {
    Dispatch(rig.server.get(), bodies[c]);
    const std::string id = testref::ToHex(std::string(64, c ? 'B' : 'A').data(), 64);
    EXPECT_EQ(relay.WaitFor("CONNECT " + std::to_string(c), 10000),
              "CONNECT " + std::to_string(c) + " 1 0 " + id);
  }
  // A reference without a host makes no session.
  Dispatch(rig.server.get(), bodies[2]);
  EXPECT_EQ(rig.server->CountClients(), 2);
  EXPECT_EQ(rig.camera.starts, 1);
  EXPECT_TRUE(rig.server->HasRecorder());
  // The relay reports a stream when its announcement arrives; the session
  // writes only once its own thread has marked the stream connected.
  auto writable = [&] {
    int n = 0;
    for (int i = 0; i < 2; i++) rig.server->WithClient(i, [&](CRTSPClient* c) { n += c->Poll(); });
    return n;
  };
  for (int i = 0; i < 1000 && writable() < 2; i++) poll(nullptr, 0, 10);
  ASSERT_EQ(writable(), 2);
  // Both streams are writable at once: frames are due, blocks are polled.
  const nv12::NV12 grey = nv12::Flat(64, 48, 80, 128, 128);
  EXPECT_EQ(rig.server->OnCameraFrame(grey.Frame()), 1);
  const int16_t block[320] = {};
  rig.server->OnMicAudio(1, block, 320);
  int video = 0, audio = 0;
  auto count = [&](const std::string& l) {
    int c = -1, n = 0;
    if (sscanf(l.c_str(), "DATA %d %d", &c, &n) != 2) return;
    if (c == 0) {
      video++;
      EXPECT_GT(n, 24);
      EXPECT_LE(n, 24 + 1288);
    } else {
      audio++;
      EXPECT_GT(n, 12);
    }
  };
  // Video and audio leave from their sessions' own threads: wait for both,
  // then a sync shows nothing more came.
  while (video < 1 || audio < 1) {
    const std::string l = relay.ReadLine(10000);
    if (l.empty()) break;
    count(l);
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(relay.Sync(&lines, 5000));
  for (const std::string& l : lines) count(l);
  EXPECT_GE(video, 1);
  EXPECT_EQ(audio, 1);
  Dispatch(rig.server.get(), bodies[3]);
  Dispatch(rig.server.get(), bodies[4]);
  // The two streams close on their own threads: either end may come first.
  std::set<std::string> ends;
  for (int i = 0; i < 2; i++) ends.insert(relay.WaitFor("EOF ", 10000));
  EXPECT_EQ(ends, (std::set<std::string>{"EOF 0", "EOF 1"}));
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_EQ(rig.camera.stops, 1);
  EXPECT_FALSE(rig.server->HasRecorder());
  relay.Stop(3000);
}

// The viewer sits behind udp_impair.py, which sends a forged copy of each
// of the viewer's datagrams from a port of its own: the copies flip every
// byte after the third, so the viewer's harmless report (nothing in
// flight) arrives forged as a heavy congestion report. The session reads
// only the viewer's; the same forged bytes from the viewer would steer it.
TEST(ServerForeign, ForgedCopiesFromAnotherSourceChangeNothing) {
  Rig rig;
  Viewer v;
  CChildProcess proxy;
  ASSERT_TRUE(proxy.StartPeer(
      "udp_impair.py", {"--peer-port", std::to_string(v.port), "--foreign", "1.0", "--seed", "3"}));
  const std::string front = proxy.WaitFor("PORT ", 10000);
  const std::string back = proxy.WaitFor("BACK ", 10000);
  ASSERT_FALSE(front.empty());
  ASSERT_FALSE(back.empty());
  const uint16_t frontPort = static_cast<uint16_t>(std::stoi(front.substr(5)));
  const uint16_t backPort = static_cast<uint16_t>(std::stoi(back.substr(5)));
  Dispatch(rig.server.get(), Bodies("", {"c.attach_video(51, 0, " + PairExpr(frontPort) + ")"})[0]);
  ASSERT_EQ(rig.server->CountClients(), 1);
  CRTSPClient* s = nullptr;
  rig.server->WithClient(0, [&](CRTSPClient* c) { s = c; });
  const int sock = s->GetSocket();
  // The session's hello teaches the proxy where the session is.
  EXPECT_EQ(s->Poll(), 0);
  ASSERT_EQ(v.Read(), std::vector<uint8_t>(16, 0));
  s->SetSequence(1000);
  // Forged: S = 1 and L = 40 (F = 999: ratio far above 200).
  const std::vector<uint8_t> steering = Report(300, 1, 40);
  std::vector<uint8_t> harmless = steering;
  for (size_t i = 3; i < harmless.size(); i++) harmless[i] ^= 0x5A;
  ASSERT_GT(harmless[5] | harmless[6] << 8 | harmless[7] << 16 | harmless[8] << 24, 1000);
  // Polls until the viewer's datagrams are read; the forged copy goes out
  // just before each, so it has been read and dropped by then.
  auto deliver = [&](const std::vector<uint8_t>& d, uint32_t bytes) {
    SendTo(v.fd, backPort, d);
    for (int i = 0; i < 500 && s->GetBytesReceived() < bytes; i++) {
      pollfd p{sock, POLLIN, 0};
      if (poll(&p, 1, 10) == 1) s->Poll();
    }
    ASSERT_EQ(s->GetBytesReceived(), bytes);
  };
  deliver(harmless, 16);
  EXPECT_EQ(s->GetLevel(), 0);
  // The forged copy of it (a congested report) came and changed nothing.
  proxy.WriteLine("FOREIGN");
  EXPECT_EQ(proxy.WaitFor("FOREIGN ", 5000), "FOREIGN 1");
  EXPECT_EQ(s->GetLevel(), 0);
  // The same bytes from the viewer's side steer the session; their forged
  // copy (the harmless report) from elsewhere is dropped, not counted.
  deliver(steering, 32);
  EXPECT_EQ(s->GetLevel(), 1);
  proxy.WriteLine("FOREIGN");
  EXPECT_EQ(proxy.WaitFor("FOREIGN ", 5000), "FOREIGN 2");
  for (int i = 0; i < 10; i++) {
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) s->Poll();
  }
  EXPECT_EQ(s->GetBytesReceived(), 32u);
  EXPECT_EQ(s->GetState(), static_cast<uint32_t>(CRTSPClient::STATE_ACTIVE));
  proxy.Stop(3000);
}

}  // namespace
