// The local media server and its transmit sessions: attaches and detaches
// from 20300 bodies, the camera and the capture indicator, the settings,
// the bitrate triple, the microphone path to viewer sockets (Opus decoded by
// libopus here), the playback ring and levels, and the sessions' hello and
// quality rules on a hand-moved clock.
#include "media/rtspserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <opus/opus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "common/child_process.h"
#include "common/pyref.h"
#include "loopback.h"
#include "media/audiorecorder.h"
#include "media/captureindicator.h"
#include "media/medialevels.h"
#include "media/rtspprofile.h"
#include "media/waveformat.h"
#include "reportrecorder.h"

namespace {

class CountingRecorder : public CAudioRecorder {
 public:
  CountingRecorder(CIntercomHub* hub, std::atomic<int>* starts, std::atomic<int>* stops)
      : CAudioRecorder(hub), m_starts(starts), m_stops(stops) {}
  int Start() override { return ++*m_starts, 1; }
  int Stop() override { return ++*m_stops, 1; }

 private:
  std::atomic<int>* m_starts;
  std::atomic<int>* m_stops;
};

struct CameraDouble : CCameraControl {
  int starts = 0, stops = 0;
  std::vector<unsigned> values;
  void StartCamera(unsigned v) override {
    starts++;
    values.push_back(v);
  }
  void StopCamera() override { stops++; }
};

struct IndicatorDouble : CCaptureIndicator {
  std::vector<std::tuple<int, int, int>> calls;
  void OnCapture(int device, int on, int viewers) override {
    calls.emplace_back(device, on, viewers);
  }
};

// A UDP socket on 127.0.0.1 that plays the viewer.
struct Viewer {
  uint16_t port = 0;
  int fd = BoundUDP(&port);
  sockaddr_in at{};
  Viewer() {
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
  }
  ~Viewer() { close(fd); }
  void Pair(uint8_t out[32]) const {
    PutSockAddrBlock(out, at);
    PutSockAddrBlock(out + 16, at);
  }
  // The next datagram longer than a hello within ms.
  std::vector<uint8_t> ReadMedia(int ms = 2000) {
    for (;;) {
      std::vector<uint8_t> d = Read(ms);
      if (d.size() != 16) return d;
    }
  }
  // Next datagram within ms; empty on time-out.
  std::vector<uint8_t> Read(int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> d(4096);
    const ssize_t n = recv(fd, d.data(), d.size(), 0);
    d.resize(n > 0 ? n : 0);
    return d;
  }
  void SendTo(int sessionSocket, const std::vector<uint8_t>& d) {
    sockaddr_in to{};
    socklen_t n = sizeof to;
    getsockname(sessionSocket, reinterpret_cast<sockaddr*>(&to), &n);
    ::SendTo(fd, ntohs(to.sin_port), d);
  }
};

// A small flat camera frame.
struct GreyFrame {
  std::vector<uint8_t> y = std::vector<uint8_t>(64 * 48, 80),
                       c = std::vector<uint8_t>(64 * 24, 128);
  CCameraFrame Frame() const {
    CCameraFrame f;
    f.width = 64;
    f.height = 48;
    f.planeCount = 2;
    f.planes[0] = {y.data(), 64, 48};
    f.planes[1] = {c.data(), 64, 24};
    return f;
  }
};

std::vector<uint8_t> Report(uint32_t rate, uint32_t highest, uint32_t loss) {
  std::vector<uint8_t> d(16, 0);
  d[0] = 0xFF;
  for (int i = 0; i < 4; i++) {
    d[1 + i] = static_cast<uint8_t>(rate >> (8 * i));
    d[5 + i] = static_cast<uint8_t>(highest >> (8 * i));
    d[9 + i] = static_cast<uint8_t>(loss >> (8 * i));
  }
  return d;
}

struct Rig {
  CameraDouble camera;
  IndicatorDouble indicator;
  CReportRecorder reports;
  std::atomic<int> recStarts{0}, recStops{0};
  std::atomic<uint32_t> clock{100000};
  std::unique_ptr<CRTSPServer> server;

  explicit Rig(int allowCamera = 1, int allowMicrophone = 1) {
    CRTSPServer::Deps d;
    d.camera = &camera;
    d.indicator = &indicator;
    d.reports = &reports;
    d.makeRecorder = [this](CIntercomHub* hub) {
      return std::make_unique<CountingRecorder>(hub, &recStarts, &recStops);
    };
    d.allowCamera = allowCamera;
    d.allowMicrophone = allowMicrophone;
    d.clock = [this] { return clock.load(); };
    server = std::make_unique<CRTSPServer>(std::move(d));
  }
  void Send(uint32_t sub, const std::vector<uint32_t>& words, const uint8_t* pair = nullptr,
            size_t pairAt = 0, const std::vector<uint32_t>& tail = {}) {
    CQVMSG m(0, 20300, 256, 0);
    for (size_t i = 0; i < words.size(); i++) {
      if (pair && i == pairAt) m.WriteRaw(pair, 32);
      m.WriteInt(words[i]);
    }
    if (pair && pairAt >= words.size()) m.WriteRaw(pair, 32);
    for (uint32_t w : tail) m.WriteInt(w);
    m.Rewind();
    server->OnMessage(sub, &m);
  }
  // Sub-code 4: camera 9, id, transport, frame rate, port, pair, flag 0,
  // bitrate triple.
  void AttachVideo(uint32_t id, uint32_t transport, const uint8_t* pair,
                   std::vector<uint32_t> triple = {0, 0, 0}, uint32_t fps = 0) {
    Send(4, {9, id, transport, fps, 0}, pair, 5, {0, triple[0], triple[1], triple[2]});
  }
  // Sub-code 6: id, kind, port 0, pair, audio flags.
  void AttachAudio(uint32_t id, uint32_t kind, const uint8_t* pair, uint32_t flags = 0) {
    Send(6, {id, kind, 0}, pair, 3, {flags});
  }
  int Socket(int index) {
    int s = -1;
    server->WithClient(index, [&](CRTSPClient* c) { s = c->GetSocket(); });
    return s;
  }
};

TEST(RTSPServer, BitrateTripleTakenOnlyWhenConsistent) {
  struct Case {
    std::vector<uint32_t> triple;
    uint32_t current, minimum, maximum;
  };
  const Case cases[] = {
      {{600, 100, 500}, 256, 256, 1024},   {{100, 20, 500}, 256, 256, 1024},
      {{300, 100, 20000}, 256, 256, 1024}, {{300, 400, 500}, 256, 256, 1024},
      {{300, 100, 500}, 300, 100, 500},    {{32, 32, 32}, 32, 32, 32},
  };
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  for (const Case& c : cases) {
    Rig rig;
    rig.AttachVideo(1, 0, pair, c.triple);
    ASSERT_EQ(rig.server->CountClients(), 1);
    rig.server->WithClient(0, [&](CRTSPClient* s) {
      EXPECT_EQ(s->Bitrate().current, c.current) << c.triple[0];
      EXPECT_EQ(s->Bitrate().minimum, c.minimum) << c.triple[0];
      EXPECT_EQ(s->Bitrate().maximum, c.maximum) << c.triple[0];
    });
  }
}

TEST(RTSPServer, CameraRunsWhileVideoSessionsExistAndTheIndicatorIsTold) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  rig.AttachVideo(1, 0, pair);
  rig.AttachVideo(2, 2, pair);
  EXPECT_EQ(rig.server->CountClients(), 2);
  EXPECT_EQ(rig.camera.starts, 2);  // on every video attach
  EXPECT_EQ(rig.camera.values, (std::vector<unsigned>{9, 9}));
  EXPECT_TRUE(rig.server->HasVideoEncoder());
  rig.server->WithClient(0, [](CRTSPClient* c) {
    EXPECT_EQ(c->GetType(), 1u);
    EXPECT_GE(c->GetSocket(), 0);
  });
  rig.Send(5, {1});
  EXPECT_EQ(rig.camera.stops, 0);
  rig.Send(5, {2});
  EXPECT_EQ(rig.camera.stops, 1);
  EXPECT_FALSE(rig.server->HasVideoEncoder());
  EXPECT_EQ(rig.server->CountClients(), 0);
  using T = std::tuple<int, int, int>;
  EXPECT_EQ(rig.indicator.calls, (std::vector<T>{T{0, 1, 1}, T{0, 1, 2}, T{0, 1, 1}, T{0, 0, 0}}));
}

TEST(RTSPServer, TransportsAndTheSeventeenthAttach) {
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  {
    Rig rig;
    for (uint32_t t : {4u, 6u, 7u}) rig.AttachVideo(1, t, pair);
    EXPECT_EQ(rig.server->CountClients(), 0);
    EXPECT_EQ(rig.camera.starts, 0);
    rig.AttachVideo(1, 5, pair);
    EXPECT_EQ(rig.server->CountClients(), 1);
  }
  Rig rig;
  for (uint32_t i = 0; i < 17; i++) rig.AttachVideo(i, 0, pair);
  EXPECT_EQ(rig.server->CountClients(), 16);
  EXPECT_EQ(rig.camera.starts, 16);
  rig.server->StopAll();
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_EQ(rig.camera.stops, 1);
  EXPECT_FALSE(rig.server->HasVideoEncoder());
}

TEST(RTSPServer, ConnectBackKeepsTheCameraAndDropsTheEncoder) {
  // A listener of the test; connecting to a closed port makes no session.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t n = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &n);
  uint8_t tcpPair[32];
  PutSockAddrBlock(tcpPair, at);
  PutSockAddrBlock(tcpPair + 16, at);
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  Rig rig;
  rig.AttachVideo(1, 0, pair);
  rig.AttachVideo(2, 3, tcpPair);
  ASSERT_EQ(rig.server->CountClients(), 2);
  rig.server->WithClient(1, [](CRTSPClient* c) {
    EXPECT_FALSE(c->IsVideoClient());
    EXPECT_EQ(c->GetType(), 1u);
  });
  const int accepted = accept(listener, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  rig.Send(5, {1});
  EXPECT_EQ(rig.camera.stops, 0);
  EXPECT_FALSE(rig.server->HasVideoEncoder());
  rig.Send(5, {2});
  EXPECT_EQ(rig.camera.stops, 1);
  close(accepted);
  close(listener);
  // Nobody listens on that port any more.
  rig.AttachVideo(3, 3, tcpPair);
  EXPECT_EQ(rig.server->CountClients(), 0);
}

TEST(RTSPServer, SettingsRefuseTheAttaches) {
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  Rig rig(0, 0);
  rig.AttachVideo(1, 0, pair);
  rig.AttachAudio(2, 0, pair);
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_EQ(rig.camera.starts, 0);
  EXPECT_EQ(rig.recStarts, 0);
  EXPECT_TRUE(rig.indicator.calls.empty());
}

TEST(RTSPServer, MicrophoneBlocksBecomeOpusFramesAndLevels) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  rig.AttachAudio(7, 0, pair, CRTSPClient::AUDIO_NO_POLL);
  EXPECT_EQ(rig.recStarts, 1);
  EXPECT_TRUE(rig.server->HasRecorder());
  rig.server->WithClient(0, [](CRTSPClient* c) { c->SetSequence(65533); });
  std::vector<int16_t> block(330);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 16000.0));
  rig.server->OnMicAudio(1, block.data(), 330);
  EXPECT_EQ(rig.server->GetAccumulated(), 10u);
  std::vector<uint8_t> p = v.Read();
  ASSERT_GT(p.size(), 12u);
  const std::vector<uint8_t> head = {0x80, 101, 0xFF, 0xFD};
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4), head);
  EXPECT_EQ(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7], 100000);
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 8, p.begin() + 12),
            (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
  int err = 0;
  OpusDecoder* dec = opus_decoder_create(16000, 1, &err);
  ASSERT_NE(dec, nullptr);
  std::vector<int16_t> pcm(960);
  EXPECT_EQ(opus_decode(dec, p.data() + 12, static_cast<int>(p.size() - 12), pcm.data(), 960, 0),
            320);
  opus_decoder_destroy(dec);
  EXPECT_TRUE(v.Read(50).empty());
  // Three more blocks: sequence numbers 65534, 0, 1.
  for (int i = 0; i < 3; i++) rig.server->OnMicAudio(1, block.data(), 320);
  for (int want : {65534, 0, 1}) {
    p = v.Read();
    ASSERT_GT(p.size(), 4u);
    EXPECT_EQ(p[2] << 8 | p[3], want);
  }
  // Levels: peak / 327, averaged since the last call.
  int level = -1;
  EXPECT_EQ(rig.server->GetAudioLevel(&level), 1);
  EXPECT_EQ(level, 8000 / 327);
  EXPECT_EQ(rig.server->GetAudioLevel(&level), 0);
  // A block larger than the accumulator is taken in pieces.
  std::vector<int16_t> big(5000, 100);
  rig.server->OnMicAudio(1, big.data(), 5000);
  EXPECT_EQ(rig.server->GetAccumulated(), 210u);  // (10 + 5000) % 320
  rig.Send(7, {7});
  EXPECT_EQ(rig.recStops, 1);
  EXPECT_FALSE(rig.server->HasOpusEncoder());
}

TEST(RTSPServer, RawPcmSessionsGetTheBlockAsItIs) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  rig.AttachAudio(3, 0, pair, CRTSPClient::AUDIO_RAW_PCM | CRTSPClient::AUDIO_NO_POLL);
  const int16_t block[3] = {1, -2, 0x1234};
  rig.server->OnMicAudio(1, block, 3);
  const std::vector<uint8_t> p = v.Read();
  ASSERT_EQ(p.size(), 18u);
  EXPECT_EQ(p[1], 6);
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.end()),
            (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 0x34, 0x12}));
  EXPECT_FALSE(rig.server->HasOpusEncoder());
  std::vector<int16_t> tooLong(2001, 5);
  rig.server->OnMicAudio(1, tooLong.data(), 2001);
  EXPECT_TRUE(v.Read(50).empty());
}

TEST(RTSPServer, PlaybackRingAndTheRecorder) {
  Rig rig;
  std::vector<uint8_t> block(9000);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i * 13 + 1);
  // Without a recorder nothing is queued.
  rig.server->QueuePlayback(block.data(), 100);
  EXPECT_EQ(rig.server->GetRingBytes(), 0u);
  rig.server->StartPlayback(CWaveFormat::PCM(16000, 1, 16), -1);
  EXPECT_EQ(rig.recStarts, 1);
  EXPECT_TRUE(rig.server->IsPlaybackFlagSet());
  rig.server->QueuePlayback(block.data(), 9000);
  EXPECT_EQ(rig.server->GetRingBytes(), 8192u);
  std::vector<uint8_t> out(8192);
  rig.server->ReadPlaybackBytes(out.data(), 8192);
  EXPECT_EQ(out, std::vector<uint8_t>(block.begin(), block.begin() + 8192));
  rig.server->QueuePlayback(block.data(), 300);
  std::vector<uint8_t> got(1000, 0xAA);
  EXPECT_EQ(rig.server->ReadPlaybackBytes(got.data(), 1000), 300u);
  std::vector<uint8_t> want(block.begin(), block.begin() + 300);
  want.resize(1000, 0);
  EXPECT_EQ(got, want);
  // A full ring drops its oldest bytes.
  rig.server->QueuePlayback(block.data(), 8000);
  rig.server->QueuePlayback(block.data() + 8000, 1000);
  rig.server->ReadPlaybackBytes(out.data(), 8192);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7192),
            std::vector<uint8_t>(block.begin() + 808, block.begin() + 8000));
  // An intercom stop while a viewer listens keeps the recorder.
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  rig.AttachAudio(4, 0, pair);
  rig.server->StopPlayback();
  EXPECT_EQ(rig.recStops, 0);
  EXPECT_TRUE(rig.server->HasRecorder());
  rig.Send(7, {4});
  EXPECT_EQ(rig.recStops, 1);
  EXPECT_FALSE(rig.server->HasRecorder());
}

TEST(RTSPServer, ProcessorListsKeepEightDistinctEntries) {
  struct Counting : CAudioProcessor {
    int calls = 0;
    void ProcessAudio(const int16_t*, uint32_t, uint32_t rate, uint32_t bits) override {
      calls++;
      EXPECT_EQ(rate, 16000u);
      EXPECT_EQ(bits, 16u);
    }
  };
  Rig rig;
  Counting p[9];
  for (auto& x : p) rig.server->AddMicProcessor(&x);
  rig.server->AddMicProcessor(&p[0]);
  const int16_t s[4] = {};
  rig.server->OnMicAudio(1, s, 4);
  for (int i = 0; i < 8; i++) EXPECT_EQ(p[i].calls, 1) << i;
  EXPECT_EQ(p[8].calls, 0);
  rig.server->RemoveMicProcessor(&p[3]);
  rig.server->AddPlaybackProcessor(&p[8]);
  rig.server->OnMicAudio(1, s, 4);
  rig.server->WritePlayback(s, 4);
  EXPECT_EQ(p[3].calls, 1);
  EXPECT_EQ(p[0].calls, 2);
  EXPECT_EQ(p[8].calls, 1);
}

// Session rules on the hand-moved clock, against a viewer socket.
class SessionRules : public ::testing::Test {
 protected:
  void SetUp() override {
    v.Pair(pair);
    rig.AttachVideo(1, 0, pair);
    ASSERT_EQ(rig.server->CountClients(), 1);
    sock = rig.Socket(0);
  }
  int Poll() {
    int r = 0;
    rig.server->WithClient(0, [&](CRTSPClient* c) { r = c->Poll(); });
    return r;
  }
  CRTSPClient* Session() {
    CRTSPClient* s = nullptr;
    rig.server->WithClient(0, [&](CRTSPClient* c) { s = c; });
    return s;
  }
  // Sends the datagram and polls until it has been read.
  void Deliver(const std::vector<uint8_t>& d) {
    const uint32_t before = Session()->GetBytesReceived();
    v.SendTo(sock, d);
    for (int i = 0; i < 1000 && Session()->GetBytesReceived() == before; i++) {
      pollfd p{sock, POLLIN, 0};
      poll(&p, 1, 100);
      Poll();
    }
    ASSERT_NE(Session()->GetBytesReceived(), before);
  }
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  int sock = -1;
};

TEST_F(SessionRules, HellosEvery200msAndClosedAfter30sOfSilence) {
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(Session()->GetHellosSent(), 1u);
  EXPECT_EQ(v.Read(), std::vector<uint8_t>(16, 0));
  rig.clock += 200;
  Poll();
  EXPECT_EQ(Session()->GetHellosSent(), 1u);
  rig.clock += 1;
  Poll();
  EXPECT_EQ(Session()->GetHellosSent(), 2u);
  rig.clock += 30000 - 201;
  Poll();
  EXPECT_EQ(Session()->GetState(), (uint32_t)CRTSPClient::STATE_ACTIVE);
  rig.clock += 1;
  Poll();
  EXPECT_EQ(Session()->GetState(), (uint32_t)CRTSPClient::STATE_CLOSED);
  EXPECT_LT(Session()->GetSocket(), 0);
}

TEST_F(SessionRules, StrangersNeitherKeepTheSessionNorSteerIt) {
  Viewer stranger;
  stranger.SendTo(sock, Report(300, 1, 40));
  stranger.SendTo(sock, std::vector<uint8_t>(16, 0));
  pollfd p{sock, POLLIN, 0};
  poll(&p, 1, 1000);
  rig.clock += 30001;
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(Session()->GetBytesReceived(), 0u);
  EXPECT_EQ(Session()->GetLevel(), 0);
  EXPECT_EQ(Session()->GetState(), (uint32_t)CRTSPClient::STATE_CLOSED);
}

TEST_F(SessionRules, ReportsAndTheQualityLevel) {
  // A report with S = 0 is a hello: acknowledged, nothing else.
  Deliver(Report(300, 0, 50));
  EXPECT_EQ(Session()->GetLevel(), 0);
  EXPECT_EQ(v.Read(), std::vector<uint8_t>(16, 0));  // the acknowledgement
  EXPECT_EQ(Poll(), 1);                              // heard within 10 s
  // Own sequence 100, S = 120: nothing in flight.
  Session()->SetSequence(100);
  Deliver(Report(300, 120, 0));
  EXPECT_EQ(Session()->GetLevel(), 0);
  // F = 80 against threshold 35: ratio 228, decrease by 1000 fails at the
  // default triple's minimum: level 1.
  Deliver(Report(300, 20, 0));
  EXPECT_EQ(Session()->GetLevel(), 1);
  // F = 50 at level 1: threshold 20, ratio 250 again: level 2.
  Session()->SetSequence(100);
  Deliver(Report(300, 50, 0));
  EXPECT_EQ(Session()->GetLevel(), 2);
  // Quiet reports lower it again only 3501 ms after the last congestion.
  rig.clock += 3500;
  Deliver(Report(300, 99, 0));
  EXPECT_EQ(Session()->GetLevel(), 2);
  rig.clock += 1;
  Deliver(Report(300, 99, 0));
  EXPECT_EQ(Session()->GetLevel(), 1);
}

TEST_F(SessionRules, FrameRateOfALevel) {
  CRTSPClient* s = Session();
  s->SetFrameRate(25);
  EXPECT_EQ(s->GetFrameRateLimit(), 25u);
  for (auto [level, want] : {std::pair{1, 15u}, {3, 6u}, {7, 1u}}) {
    // Raise the level through congested reports.
    while (s->GetLevel() < level) {
      s->SetSequence(1000);
      Deliver(Report(0, 1, 40));
    }
    EXPECT_EQ(s->GetFrameRateLimit(), want) << level;
    if (level == 3) {
      // 6 frames/s: due once 151 ms have passed since the last send.
      Deliver(std::vector<uint8_t>(4, 1));  // keeps the viewer heard
      const uint8_t packet[24] = {0x80};
      s->Send(packet, 24);
      v.Read();
      rig.clock += 150;
      EXPECT_EQ(s->IsFrameDue(), 0);
      rig.clock += 1;
      EXPECT_EQ(s->IsFrameDue(), 1);
    }
  }
}

TEST(SessionSkip, AnAudioSessionSkipsBlocksAfterAReport) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  rig.AttachAudio(5, 0, pair);
  const int sock = rig.Socket(0);
  CRTSPClient* s = nullptr;
  rig.server->WithClient(0, [&](CRTSPClient* c) { s = c; });
  s->SetSequence(20);
  v.SendTo(sock, Report(100, 5, 0));  // F = 15: skip 5
  pollfd p{sock, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  const int16_t block[320] = {};
  rig.server->OnMicAudio(1, block, 320);
  EXPECT_EQ(s->GetSkip(), 5u);
  // The next four blocks do not poll it, the fifth does.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s->TakeSkip(), 0) << i;
  }
  EXPECT_EQ(s->TakeSkip(), 1);
  EXPECT_EQ(s->GetSkip(), 0u);
}

TEST(RTSPServer, CameraFramesReachVideoViewersWithTheirOwnNumbers) {
  Rig rig;
  Viewer a, b;
  uint8_t pa[32], pb[32];
  a.Pair(pa);
  b.Pair(pb);
  CCameraFrame none;
  EXPECT_EQ(rig.server->OnCameraFrame(none), 1);  // no encoder yet
  rig.AttachVideo(1, 0, pa);
  rig.AttachVideo(2, 0, pb);
  rig.server->WithClient(1, [](CRTSPClient* c) { c->SetSequence(500); });
  // Both viewers are heard, so frames are due.
  for (int i = 0; i < 2; i++) {
    (i ? b : a).SendTo(rig.Socket(i), {1, 2, 3, 4});
    pollfd p{rig.Socket(i), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }
  const GreyFrame grey;
  const CCameraFrame f = grey.Frame();
  EXPECT_EQ(rig.server->OnCameraFrame(f), 1);
  std::vector<uint8_t> pkA = a.ReadMedia(), pkB = b.ReadMedia();
  ASSERT_GT(pkA.size(), 24u);
  ASSERT_EQ(pkA.size(), pkB.size());
  EXPECT_EQ(pkA[1], 110);
  EXPECT_EQ(pkA[2] << 8 | pkA[3], 0);
  EXPECT_EQ(pkB[2] << 8 | pkB[3], 500);
  EXPECT_EQ(std::vector<uint8_t>(pkA.begin() + 4, pkA.end()),
            std::vector<uint8_t>(pkB.begin() + 4, pkB.end()));
  // Audio sessions alone: no video session counted.
  rig.Send(5, {1});
  rig.Send(5, {2});
  rig.AttachAudio(3, 0, pa);
  EXPECT_EQ(rig.server->OnCameraFrame(f), 1);  // the encoder went with the last video session
}

TEST(RTSPServer, WritesTheTwoStreamProfiles) {
  Rig rig;
  CQVMSG m(0, 20000, 512, 0);
  rig.server->WriteStreamProfiles(&m);
  m.Rewind();
  EXPECT_EQ(m.GetDWord(), 0u);
  for (uint32_t codec : {3u, 4u}) {
    EXPECT_EQ(m.GetDWord(), 1u);
    CRTSPProfile p;
    p.Read(&m);
    EXPECT_EQ(p.m_codec, codec);
    const std::string want = codec == 3 ? ":1554/streamid=0" : ":1554/streamid=1";
    EXPECT_EQ(p.m_url.Compare(want.c_str()), 0);
    EXPECT_EQ(p.m_thirdUrl.Compare(want.c_str()), 0);
    EXPECT_EQ(p.m_params[0], codec == 3 ? 320u : 0u);
    EXPECT_EQ(p.m_params[1], codec == 3 ? 240u : 0u);
    EXPECT_EQ(p.m_transport, 1u);
  }
  EXPECT_FALSE(m.HasError());
}

}  // namespace

namespace {

// Attaches and detaches while the camera and microphone threads run and a
// surface adds and removes its processor; a removed processor is never
// called again (it is freed right after Remove returns).
TEST(RTSPServerThreads, AttachDetachStormsWhileCameraAndMicrophoneRun) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  std::atomic<int> quit{0};
  const GreyFrame grey;
  const CCameraFrame f = grey.Frame();
  std::thread camera([&] {
    while (!quit) rig.server->OnCameraFrame(f);
  });
  std::thread mic([&] {
    std::vector<int16_t> block(320, 1000);
    while (!quit) rig.server->OnMicAudio(1, block.data(), 320);
  });
  struct Checked : CAudioProcessor {
    std::atomic<int> alive{1};
    void ProcessAudio(const int16_t*, uint32_t, uint32_t, uint32_t) override { EXPECT_TRUE(alive); }
  };
  std::thread surface([&] {
    while (!quit) {
      auto p = std::make_unique<Checked>();
      rig.server->AddMicProcessor(p.get());
      std::this_thread::yield();
      rig.server->RemoveMicProcessor(p.get());
      p->alive = 0;
    }
  });
  for (uint32_t i = 0; i < 40; i++) {
    rig.AttachVideo(i, 0, pair);
    rig.AttachAudio(100 + i, 0, pair, CRTSPClient::AUDIO_NO_POLL);
    if (i % 3 == 0) rig.server->StartPlayback(CWaveFormat::PCM(16000, 1, 16), -1);
    rig.Send(5, {i});
    if (i % 3 == 0) rig.server->StopPlayback();
    rig.Send(7, {100 + i});
  }
  quit = 1;
  camera.join();
  mic.join();
  surface.join();
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_FALSE(rig.server->HasRecorder());
  EXPECT_EQ(rig.recStarts.load(), rig.recStops.load());
}

}  // namespace

namespace {

// Moving frames (a diagonal ramp shifted every frame), 4:2:0 bi-planar.
struct RampFrames {
  uint32_t w, h;
  std::vector<std::vector<uint8_t>> y, c;
  RampFrames(uint32_t width, uint32_t height, int count) : w(width), h(height) {
    for (int n = 0; n < count; n++) {
      std::vector<uint8_t> luma(w * h), chroma(w * h / 2);
      for (uint32_t r = 0; r < h; r++)
        for (uint32_t x = 0; x < w; x++) luma[r * w + x] = static_cast<uint8_t>(x + r + 4 * n);
      for (size_t i = 0; i < chroma.size(); i++) chroma[i] = static_cast<uint8_t>(100 + i % 50);
      y.push_back(std::move(luma));
      c.push_back(std::move(chroma));
    }
  }
  CCameraFrame Frame(size_t i) const {
    CCameraFrame f;
    f.width = w;
    f.height = h;
    f.planeCount = 2;
    f.planes[0] = {y[i].data(), w, h};
    f.planes[1] = {c[i].data(), w, h / 2};
    return f;
  }
};

// The scripted viewer (tests/peers/media_viewer.py) receives camera and
// microphone: headers and sequence numbers check out, its VP8 frames make
// an IVF file that ffprobe reads back whole, its Opus payloads decode.
TEST(RTSPServerViewer, ScriptedViewerGetsWellFormedVideoAndAudio) {
  CChildProcess viewer;
  ASSERT_TRUE(viewer.StartPeer("media_viewer.py"));
  const std::string portLine = viewer.WaitFor("PORT ", 10000);
  ASSERT_FALSE(portLine.empty());
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(std::stoi(portLine.substr(5))));
  uint8_t pair[32];
  PutSockAddrBlock(pair, at);
  PutSockAddrBlock(pair + 16, at);
  Rig rig;
  rig.AttachVideo(1, 0, pair);
  rig.AttachAudio(2, 0, pair);
  // The viewer says hello to both sessions.
  for (int i = 0; i < 2; i++) {
    sockaddr_in s{};
    socklen_t n = sizeof s;
    getsockname(rig.Socket(i), reinterpret_cast<sockaddr*>(&s), &n);
    viewer.WriteLine("send " + std::to_string(ntohs(s.sin_port)) + " 01020304");
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(viewer.Sync(&lines, 5000));
  for (int i = 0; i < 2; i++) {
    pollfd p{rig.Socket(i), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }
  const RampFrames frames(176, 144, 12);
  for (size_t i = 0; i < 12; i++) {
    rig.clock += 40;
    EXPECT_EQ(rig.server->OnCameraFrame(frames.Frame(i)), 1) << i;
  }
  std::vector<int16_t> block(640);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * i / 16000.0));
  for (int i = 0; i < 3; i++) rig.server->OnMicAudio(1, block.data(), 640);
  testref::TempDir dir;
  const std::string ivf = dir.File("camera.ivf");
  viewer.WriteLine("ivf " + ivf + " 176 144");
  const std::string counted = viewer.WaitFor("IVF ", 5000);
  ASSERT_TRUE(viewer.Sync(&lines, 5000));
  int hellos = 0, video = 0, opusDecoded = 0;
  int err = 0;
  OpusDecoder* dec = opus_decoder_create(16000, 1, &err);
  ASSERT_NE(dec, nullptr);
  for (const std::string& l : viewer.Seen()) {
    EXPECT_NE(l.rfind("BAD", 0), 0u) << l;
    hellos += l == "HELLO";
    video += l.rfind("PKT 110 ", 0) == 0;
    if (l.rfind("OPUS ", 0) == 0) {
      const std::vector<unsigned char> p = testref::FromHex(l.substr(5));
      int16_t pcm[960];
      opusDecoded += opus_decode(dec, p.data(), static_cast<int>(p.size()), pcm, 960, 0) == 320;
    }
  }
  opus_decoder_destroy(dec);
  EXPECT_EQ(counted, "IVF 12");
  EXPECT_GE(video, 12);
  EXPECT_EQ(opusDecoded, 6);  // 1920 samples in 320-sample frames
  EXPECT_GE(hellos, 2);       // the sessions' acknowledgements
  const std::string probe = testref::RunPython(
      "import subprocess\n"
      "print(subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', "
      "'v:0', '-show_entries', 'stream=nb_read_frames,width,height', '-of', 'csv=p=0', '" +
      ivf + "'], capture_output=True, text=True).stdout.strip())\n");
  EXPECT_EQ(probe, "176,144,12\n");
  viewer.Stop(3000);
}

}  // namespace

namespace {

TEST(MediaLevelSource, ServerLevelWhileTheRecorderRuns) {
  Rig rig;
  CMediaLevelSource source(rig.server.get(), nullptr);
  EXPECT_FALSE(source.IsServerActive());
  EXPECT_FALSE(source.IsPlayerActive());
  EXPECT_EQ(source.GetPlayerProgress(), 0);
  rig.server->StartPlayback(CWaveFormat::PCM(16000, 1, 16), -1);
  EXPECT_TRUE(source.IsServerActive());
  const int16_t loud[4] = {0, -32700, 100, 3270};
  rig.server->OnMicAudio(1, loud, 4);
  const int16_t quiet[2] = {327, -654};
  rig.server->OnMicAudio(1, quiet, 2);
  int32_t level = -1;
  EXPECT_EQ(source.GetServerLevel(&level), 1);
  EXPECT_EQ(level, (100 + 2) / 2);
  level = -1;
  EXPECT_EQ(source.GetServerLevel(&level), 0);
  EXPECT_EQ(level, -1);
  rig.server->StopPlayback();
  EXPECT_FALSE(source.IsServerActive());
}

}  // namespace
