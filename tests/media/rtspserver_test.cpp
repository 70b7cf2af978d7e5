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
#include "nv12frame.h"
#include "reportrecorder.h"
#include "serverrig.h"

using namespace servertest;

namespace {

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

// An echo stage that silences every frame and counts its calls.
class SilencingStage : public CEchoCan {
 public:
  SilencingStage(std::atomic<int>* frames, std::atomic<int>* stops, std::atomic<int>* deleted)
      : CEchoCan(0, 0), m_frames(frames), m_stops(stops), m_deleted(deleted) {}
  ~SilencingStage() override { ++*m_deleted; }
  void Process(int16_t* samples, int count) override {
    EXPECT_EQ(count, 320);
    std::fill(samples, samples + count, 0);
    ++*m_frames;
  }
  void Stop() override { ++*m_stops; }

 private:
  std::atomic<int>* m_frames;
  std::atomic<int>* m_stops;
  std::atomic<int>* m_deleted;
};

// Decodes a session's Opus packets in order with libopus.
struct OpusPeaks {
  OpusDecoder* dec;
  OpusPeaks() {
    int err = 0;
    dec = opus_decoder_create(16000, 1, &err);
  }
  ~OpusPeaks() { opus_decoder_destroy(dec); }
  // The loudest sample of the packet's frame; -1 unless it is one
  // 320-sample frame.
  int Peak(const std::vector<uint8_t>& packet) {
    if (packet.size() <= 12 || !dec) return -1;
    int16_t pcm[960];
    const int n =
        opus_decode(dec, packet.data() + 12, static_cast<int>(packet.size() - 12), pcm, 960, 0);
    int peak = 0;
    for (int i = 0; i < n; i++) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    return n == 320 ? peak : -1;
  }
};

// Frames run through the echo stage before Opus unless the echo mode
// (20162) is 2; the stage stops with the last audio viewer and goes with
// StopAll.
TEST(RTSPServer, EchoStageSeesEveryFrameUnlessModeTwo) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  std::atomic<int> frames{0}, stops{0}, deleted{0};
  rig.server->SetEchoStage(std::make_unique<SilencingStage>(&frames, &stops, &deleted));
  rig.AttachAudio(8, 0, pair, CRTSPClient::AUDIO_NO_POLL);
  std::vector<int16_t> tone(640);
  for (size_t i = 0; i < tone.size(); i++)
    tone[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 800 * i / 16000.0));
  OpusPeaks opus;
  rig.server->OnMicAudio(1, tone.data(), 640);
  EXPECT_EQ(frames, 2);
  for (int i = 0; i < 2; i++) {
    const int peak = opus.Peak(v.ReadMedia());
    EXPECT_GE(peak, 0) << i;
    EXPECT_LT(peak, 100) << i;
  }
  rig.server->SetEchoParams(2, 20);
  rig.server->OnMicAudio(1, tone.data(), 640);
  EXPECT_EQ(frames, 2);
  // The second frame: the codec has settled on the tone.
  opus.Peak(v.ReadMedia());
  EXPECT_GT(opus.Peak(v.ReadMedia()), 3000);
  rig.server->SetEchoParams(1, 20);
  rig.Send(7, {8});
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(rig.server->HasEchoStage());
  rig.server->StopAll();
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(rig.server->HasEchoStage());
}

// Gain for the largest peak of the history, and the gain stage's blocks.
TEST(RTSPServer, AutoGainFollowsTheLargestPeak) {
  const std::pair<uint32_t, uint32_t> table[] = {
      {0, 500}, {1000, 500}, {1001, 490}, {8500, 410}, {15999, 331}, {16000, 100}, {32768, 100}};
  for (auto [peak, gain] : table) EXPECT_EQ(CRTSPServer::GainForPeak(peak), gain) << peak;
  Rig rig;
  CRTSPServer& s = *rig.server;
  std::vector<int16_t> block(640, 0);
  block[3] = 1000;
  block[7] = -1000;
  EXPECT_EQ(s.AutoGain(block.data(), 641), nullptr);
  // Unity until 50 blocks are seen; then 500 for peaks of 1000.
  for (int i = 0; i < 49; i++) {
    const int16_t* out = s.AutoGain(block.data(), 640);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[3], 1000);
  }
  EXPECT_EQ(s.GetGainPercent(), 100u);
  s.AutoGain(block.data(), 640);
  EXPECT_EQ(s.GetGainPercent(), 500u);
  const int16_t* out = s.AutoGain(block.data(), 640);
  EXPECT_EQ(out[3], 5000);
  EXPECT_EQ(out[7], -5000);
  // A loud block passes 31700 scaled: saturated, and the gain is set again
  // at once from the history's largest peak.
  block[9] = -8000;
  out = s.AutoGain(block.data(), 8);
  EXPECT_EQ(out[7], -5000);
  EXPECT_EQ(s.GetGainPercent(), 500u);  // the loud sample lies beyond the 8
  out = s.AutoGain(block.data(), 10);
  EXPECT_EQ(out[9], -32768);
  EXPECT_EQ(s.GetGainPercent(), CRTSPServer::GainForPeak(8000));
}

// DetachAudioClient is sub-code 7 as one call; AttachVideoJPEG makes a
// video session that holds the camera and sends nothing.
TEST(RTSPServer, DetachAudioClientAndTheJPEGSession) {
  Rig rig;
  Viewer v;
  uint8_t pair[32];
  v.Pair(pair);
  rig.AttachAudio(9, 0, pair);
  EXPECT_TRUE(rig.server->HasRecorder());
  rig.server->DetachAudioClient(9);
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_FALSE(rig.server->HasRecorder());
  EXPECT_EQ(rig.server->AttachVideoJPEG("127.0.0.1", 5), 1);
  EXPECT_EQ(rig.camera.starts, 1);
  rig.server->WithClient(0, [](CRTSPClient* c) {
    EXPECT_EQ(c->GetId(), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetFlags(), 1u);
    EXPECT_FALSE(c->IsVideoClient());
    auto* jpg = dynamic_cast<CJPGClient*>(c);
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->GetAddress(), "127.0.0.1");
    EXPECT_EQ(jpg->GetValue(), 5u);
  });
  const nv12::NV12 grey = nv12::Flat(64, 48, 80, 128, 128);
  EXPECT_EQ(rig.server->OnCameraFrame(grey.Frame()), 1);  // counted, never due
  EXPECT_TRUE(v.Read(50).empty());
  rig.Send(5, {0xFFFFFFFFu});
  EXPECT_EQ(rig.server->CountClients(), 0);
  EXPECT_EQ(rig.camera.stops, 1);
  Rig refused(0, 1);
  EXPECT_EQ(refused.server->AttachVideoJPEG("127.0.0.1", 5), 0);
  EXPECT_EQ(refused.server->CountClients(), 0);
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
  const nv12::NV12 grey = nv12::Flat(64, 48, 80, 128, 128);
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
  const nv12::NV12 grey = nv12::Flat(64, 48, 80, 128, 128);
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
  const std::vector<nv12::NV12> frames = nv12::Moving(176, 144, 12);
  for (size_t i = 0; i < 12; i++) {
    rig.clock += 40;
    EXPECT_EQ(rig.server->OnCameraFrame(frames[i].Frame()), 1) << i;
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
