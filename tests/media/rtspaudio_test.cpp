// The intercom receiver against the scripted camera (payloads from files
// written here) and GStreamer's RTSP server, with a recording hub.
#include "media/rtspaudio.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "comm/turnstream.h"
#include "common/child_process.h"
#include "common/filebytes.h"
#include "common/netns.h"
#include "common/pyref.h"
#include "gst_peer.h"
#include "intercomhub_double.h"
#include "intercomstart.h"
#include "loopback.h"
#include "media/clientaudioplayer.h"
#include "media/g711.h"
#include "media/rtspprofile.h"
#include "media/rtspserver.h"
#include "reportrecorder.h"
#include "serverrig.h"
#include "testaudiodevice.h"
#include "util/qvtime.h"

namespace {

using intercomtest::Addressing;
using intercomtest::StartMsg;
using intercomtest::StopMsg;

struct Rig {
  CIntercomHubDouble hub;
  CTestAudioFactory devices;
  CReportRecorder reports;
  CClientAudioPlayer player{&devices, &reports};
  CRTSPAudio audio{&hub, &player, &reports};
  testref::TempDir dir;

  // The clock runs `speed` times faster than real time.
  void FastClock(uint32_t speed) {
    const uint32_t base = GetTickCount();
    audio.SetClock([base, speed] { return (GetTickCount() - base) * speed; });
  }
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    testref::WriteFileBytes(dir.File(name), std::string(bytes.begin(), bytes.end()));
    return dir.File(name);
  }
  bool WaitSamples(size_t n, unsigned ms = 20000) {
    return hub.WaitFor(ms, [n](CIntercomHubDouble& h) { return h.samples.size() >= n; });
  }
};

std::vector<uint8_t> Codes(size_t n) {
  std::vector<uint8_t> c(n);
  uint32_t x = 12345;
  for (auto& b : c) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return c;
}

// G.711 codes expanded and doubled to 16 kHz (each sample after the mean
// of it and the one before), as the receiver should hand them on.
std::vector<int16_t> Doubled(const std::vector<uint8_t>& codes, int16_t (*expand)(uint8_t)) {
  std::vector<int16_t> want;
  int prev = 0;
  for (uint8_t b : codes) {
    const int s = expand(b);
    want.push_back(static_cast<int16_t>((prev + s) / 2));
    want.push_back(static_cast<int16_t>(s));
    prev = s;
  }
  return want;
}

struct LawCase {
  const char* name;
  const char* kind;
  uint32_t codec;
  int16_t (*expand)(uint8_t);
};

class IntercomLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(IntercomLaw, ExpandedAndDoubledTo16kHz) {
  const LawCase& c = GetParam();
  Rig rig;
  const std::vector<uint8_t> codes = Codes(1600);  // ten 20 ms packets
  CCameraPeer cam({"--media", std::string(c.kind) + ":" + rig.File("law.raw", codes)});
  rig.audio.OnMessage(StartMsg(cam.URL(), c.codec, 8, CRTSPAudio::CONTEXT_RTSP, 55).get());
  ASSERT_TRUE(rig.WaitSamples(3200));
  rig.audio.OnMessage(StopMsg().get());
  EXPECT_FALSE(rig.audio.IsAudioThreadRunning());
  const std::vector<int16_t> want = Doubled(codes, c.expand);
  std::lock_guard<std::mutex> l(rig.hub.lock);
  ASSERT_GE(rig.hub.samples.size(), 3200u);
  EXPECT_EQ(std::vector<int16_t>(rig.hub.samples.begin(), rig.hub.samples.begin() + 3200),
            std::vector<int16_t>(want.begin(), want.begin() + 3200));
  // Two 160-byte packets make one 640-sample write.
  for (uint32_t w : rig.hub.writes) EXPECT_EQ(w, 640u);
  EXPECT_EQ(rig.hub.lastFormat, CWaveFormat::PCM(16000, 1, 16));
  EXPECT_EQ(rig.hub.stops, 1);
  // The message's volume went to the main window's keeper.
  EXPECT_EQ(rig.player.GetVolume(), 55);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, IntercomLaw,
    ::testing::Values(LawCase{"PCMU", "pcmu", CRTSPProfile::CODEC_PCMU, &MuLawToLinearSample},
                      LawCase{"PCMA", "pcma", CRTSPProfile::CODEC_PCMA, &ALawToLinearSample}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Intercom, L16ArrivesBigEndianAt16kHz) {
  Rig rig;
  std::vector<int16_t> s(3200);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<int16_t>(i * 37 - 30000);
  std::vector<uint8_t> be;
  for (int16_t v : s) {
    be.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    be.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  CCameraPeer cam({"--media", "l16:" + rig.File("l16.raw", be), "--l16-rate", "16000"});
  rig.audio.OnMessage(
      StartMsg(cam.URL(), CRTSPProfile::CODEC_L16, 16, CRTSPAudio::CONTEXT_RTSP).get());
  ASSERT_TRUE(rig.WaitSamples(3200));
  rig.audio.Reset();
  std::lock_guard<std::mutex> l(rig.hub.lock);
  EXPECT_EQ(std::vector<int16_t>(rig.hub.samples.begin(), rig.hub.samples.begin() + 3200), s);
  for (uint32_t w : rig.hub.writes) EXPECT_EQ(w, 640u);  // 320-sample packets, two per write
}

// The strongest frequency of 16 kHz samples, by numpy.
double PeakHz(const std::vector<int16_t>& s) {
  const std::string out = testref::RunPython(
      "import numpy as np\n"
      "x = np.frombuffer(bytes.fromhex('" +
      testref::ToHex(s.data(), s.size() * 2) +
      "'), dtype='<i2').astype(float)\n"
      "f = np.abs(np.fft.rfft(x * np.hanning(len(x))))\n"
      "print(np.argmax(f) * 16000.0 / len(x))\n");
  return std::stod(out.empty() ? "0" : out);
}

TEST(Intercom, OpusFramesAt16kHz) {
  Rig rig;
  const std::string ogg = rig.dir.File("tone.opus");
  testref::RunPython(
      "import subprocess\n"
      "subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-f', 'lavfi', "
      "'-i', 'sine=frequency=1000:sample_rate=16000:duration=1', '-c:a', 'libopus', "
      "'-frame_duration', '20', '-ar', '16000', '-ac', '1', '" +
      ogg + "'], check=True)\n");
  CCameraPeer cam({"--media", "opus:" + ogg});
  rig.audio.OnMessage(
      StartMsg(cam.URL(), CRTSPProfile::CODEC_OPUS, 16, CRTSPAudio::CONTEXT_RTSP).get());
  ASSERT_TRUE(rig.WaitSamples(6400));
  rig.audio.Reset();
  std::vector<int16_t> got;
  {
    std::lock_guard<std::mutex> l(rig.hub.lock);
    for (uint32_t w : rig.hub.writes) EXPECT_EQ(w, 640u);  // two 320-sample frames each
    got.assign(rig.hub.samples.begin() + 1600, rig.hub.samples.begin() + 6400);
  }
  EXPECT_NEAR(PeakHz(got), 1000.0, 10.0);
}

TEST(Intercom, EveryGStreamerAudioMountGivesItsTone) {
  CGstPeer gst;
  ASSERT_GT(gst.Port(), 0);
  struct Mount {
    const char* path;
    uint32_t codec;
    uint32_t rate;
  };
  for (const Mount& m :
       {Mount{"/pcmu", CRTSPProfile::CODEC_PCMU, 8}, Mount{"/pcma", CRTSPProfile::CODEC_PCMA, 8},
        Mount{"/l16k", CRTSPProfile::CODEC_L16, 16},
        Mount{"/opus", CRTSPProfile::CODEC_OPUS, 16}}) {
    Rig rig;
    rig.audio.OnMessage(StartMsg(gst.URL(m.path), m.codec, m.rate, CRTSPAudio::CONTEXT_RTSP).get());
    ASSERT_TRUE(rig.WaitSamples(8000)) << m.path;
    rig.audio.Reset();
    std::vector<int16_t> got;
    {
      std::lock_guard<std::mutex> l(rig.hub.lock);
      got.assign(rig.hub.samples.begin() + 1600, rig.hub.samples.begin() + 8000);
    }
    EXPECT_NEAR(PeakHz(got), 440.0, 6.0) << m.path;
  }
}

TEST(Intercom, UnknownCodecReadsAndStaysAlive) {
  Rig rig;
  rig.FastClock(40);  // 10 s of silence would end the stream in 250 ms
  CCameraPeer cam({"--media", "pcmu:" + rig.File("law.raw", Codes(1600))});
  rig.audio.OnMessage(StartMsg(cam.URL(), 6, 8, CRTSPAudio::CONTEXT_RTSP).get());
  ASSERT_TRUE(rig.hub.WaitFor(10000, [](CIntercomHubDouble& h) { return h.starts >= 1; }));
  // A second of packets (40 s on the receiver's clock): still the first stream.
  EXPECT_FALSE(rig.hub.WaitFor(1000, [](CIntercomHubDouble& h) { return h.stops > 0; }));
  EXPECT_EQ(rig.audio.GetStreamsStarted(), 1u);
  EXPECT_EQ(rig.audio.GetPacketsDecoded(), 0u);
  std::lock_guard<std::mutex> l(rig.hub.lock);
  EXPECT_TRUE(rig.hub.samples.empty());
}

TEST(Intercom, BareHeaderPacketsKeepTheStreamButAreNotDecoded) {
  Rig rig;
  rig.FastClock(40);
  CCameraPeer cam({"--media", "pcmu:" + rig.File("law.raw", Codes(1600))});
  cam.Command("empty 1");
  rig.audio.OnMessage(
      StartMsg(cam.URL(), CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP).get());
  ASSERT_TRUE(rig.hub.WaitFor(10000, [](CIntercomHubDouble& h) { return h.starts >= 1; }));
  EXPECT_FALSE(rig.hub.WaitFor(1000, [](CIntercomHubDouble& h) { return h.stops > 0; }));
  EXPECT_EQ(rig.audio.GetStreamsStarted(), 1u);
  EXPECT_EQ(rig.audio.GetPacketsDecoded(), 0u);
  // Payloads again: decoded.
  cam.Command("empty 0");
  EXPECT_TRUE(rig.WaitSamples(640));
}

TEST(Intercom, SilenceStartsANewConnection) {
  Rig rig;
  rig.FastClock(40);
  CCameraPeer cam({"--media", "pcmu:" + rig.File("law.raw", Codes(1600))});
  rig.audio.OnMessage(
      StartMsg(cam.URL(), CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP).get());
  ASSERT_TRUE(rig.WaitSamples(640));
  cam.Command("pause");
  ASSERT_TRUE(rig.hub.WaitFor(
      20000, [](CIntercomHubDouble& h) { return h.stops >= 1 && h.startsAfterStop >= 1; }));
  EXPECT_EQ(rig.audio.GetStreamsStarted(), 2u);
  // The old session ended without TEARDOWN; a new one asked for PLAY again.
  int plays = 0, teardowns = 0;
  for (const std::string& r : cam.Lines("REQ ")) {
    plays += r.rfind("PLAY", 0) == 0;
    teardowns += r.rfind("TEARDOWN", 0) == 0;
  }
  EXPECT_EQ(plays, 2);
  EXPECT_EQ(teardowns, 0);
}

TEST(Intercom, RemoteContextWaitsForTheControllersAnswer) {
  Rig rig;
  CCameraPeer cam({"--media", "pcmu:" + rig.File("law.raw", Codes(1600))});
  rig.audio.OnMessage(
      StartMsg(cam.URL(), CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_REMOTE).get());
  EXPECT_FALSE(rig.audio.IsRunning());
  EXPECT_FALSE(rig.audio.IsAudioThreadRunning());
  // Other sub-codes are not the answer.
  uint8_t pair[32] = {};
  CQVMSG other(0, 20300, 32, 0);
  other.WriteRaw(pair, 32);
  other.Rewind();
  rig.audio.OnSTUNReply(2, &other);
  EXPECT_FALSE(rig.audio.IsRunning());
  // The relay set-up message went out: {0, 0, 1, stream id, own pair}.
  ASSERT_TRUE(rig.reports.WaitCount(1, 5000));
  std::vector<CRecordedReport> sent = rig.reports.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, 20300);
  EXPECT_EQ(sent[0].handle, 0);
  ASSERT_EQ(sent[0].payload.size(), 48u);
  EXPECT_EQ(sent[0].Word(2), 1u);
  EXPECT_EQ(sent[0].Word(3), 42u);
  CQVMSG answer(0, 20300, 32, 0);
  answer.WriteRaw(pair, 32);
  answer.Rewind();
  rig.audio.OnSTUNReply(3, &answer);
  EXPECT_TRUE(rig.audio.IsRunning());
  EXPECT_TRUE(rig.WaitSamples(640));
  // A short answer starts nothing.
  rig.audio.Reset();
  CQVMSG shortAnswer(0, 20300, 8, 0);
  shortAnswer.WriteRaw(pair, 8);
  shortAnswer.Rewind();
  rig.audio.OnSTUNReply(3, &shortAnswer);
  EXPECT_FALSE(rig.audio.IsRunning());
}

// 21225: the stream comes through a relay stream (context 7); RTSP is not
// spoken, the relay's data messages are the RTP packets.
TEST(Intercom, RelayStreamCarriesThePackets) {
  CChildProcess relay;
  const int port = StartRelayStreamPeer(&relay);
  ASSERT_GT(port, 0);
  CTURNStream::ClearAddressCache();
  Rig rig;
  CRTSPProfile p;
  p.m_url = CQVString("rtsp://127.0.0.1/door");
  p.m_codec = CRTSPProfile::CODEC_PCMU;
  p.m_params[4] = 8;
  CQVMSG msg(0, 21225, 256, 0);
  msg.WriteInt(1);
  p.Write(&msg);
  const std::vector<uint8_t> id(CTURNStream::kIdSize, 0x5C);
  msg.WriteInt(1);
  msg.WriteInt(static_cast<uint32_t>(port));
  msg.WriteData(id.data(), static_cast<uint32_t>(id.size()));
  msg.WriteString(CQVString("127.0.0.1"));
  msg.WriteInt(77);  // stream id
  msg.WriteInt(30);  // volume
  msg.Rewind();
  rig.audio.OnMessage(&msg);
  EXPECT_TRUE(rig.audio.IsRunning());
  ASSERT_FALSE(relay.WaitFor("CONNECT 0", 10000).empty());
  const std::vector<uint8_t> codes = Codes(320);
  for (int k = 0; k < 2; k++) {
    std::vector<uint8_t> rtp = {0x80, 0x00, 0x00, static_cast<uint8_t>(k), 0, 0, 0, 0, 1, 2, 3, 4};
    rtp.insert(rtp.end(), codes.begin() + 160 * k, codes.begin() + 160 * (k + 1));
    relay.WriteLine("data 0 " + testref::ToHex(rtp.data(), rtp.size()));
  }
  ASSERT_TRUE(rig.WaitSamples(640));
  rig.audio.Reset();
  const std::vector<int16_t> want = Doubled(codes, &MuLawToLinearSample);
  std::lock_guard<std::mutex> l(rig.hub.lock);
  EXPECT_EQ(rig.hub.samples, want);
  EXPECT_EQ(rig.player.GetVolume(), 30);
}

// A UDP socket bound to 127.0.0.1 (port chosen by the system) that sends
// multicast through the loopback.
struct MulticastSender {
  uint16_t port = 0;
  int fd = BoundUDP(&port);
  sockaddr_in at{};
  MulticastSender() {
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    in_addr loop{htonl(INADDR_LOOPBACK)};
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof loop);
  }
  ~MulticastSender() { close(fd); }
  // RTP packets of PT 0 with 160 codes each, numbered from `first`.
  void SendCodes(const std::vector<uint8_t>& codes, const char* to, uint16_t port,
                 uint16_t first = 0) {
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    inet_pton(AF_INET, to, &dst.sin_addr);
    for (size_t i = 0; i + 160 <= codes.size(); i += 160) {
      const uint16_t seq = static_cast<uint16_t>(first + i / 160);
      std::vector<uint8_t> p = {
          0x80, 0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0, 0, 0,
          0,    7};
      p.insert(p.end(), codes.begin() + i, codes.begin() + i + 160);
      sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    }
  }
};

// Context 2 in a network namespace of the test's own with loopback
// multicast: the receiver joins the group on the interface of the message;
// only the peer pair's datagrams to the group are played (a stranger's to
// the group and the peer's to the unicast address are not).
TEST(Intercom, MulticastContextPlaysOnlyThePeersGroupDatagrams) {
  testref::CLoopbackNamespace ns("omc");
  if (!ns.Ok()) GTEST_SKIP() << ns.Why();
  Rig rig;
  const std::vector<uint8_t> codes = Codes(1600);
  const uint16_t port = 5004;
  testref::InNamespace(ns.Name(), [&] {
    MulticastSender peer, stranger;
    Addressing at;
    at.port = port;
    PutSockAddrBlock(at.bytes, peer.at);
    PutSockAddrBlock(at.bytes + 16, peer.at);
    const in_addr iface{htonl(INADDR_LOOPBACK)};
    memcpy(at.bytes + 32, &iface.s_addr, 4);
    inet_pton(AF_INET, "239.7.7.7", at.bytes + 36);
    rig.audio.OnMessage(StartMsg("rtsp://239.7.7.7/audio", CRTSPProfile::CODEC_PCMU, 8,
                                 CRTSPAudio::CONTEXT_MULTICAST, -1, at)
                            .get());
    ASSERT_GE(rig.audio.GetSocket(), 0);
    // The socket has joined: what is sent now waits in it.
    stranger.SendCodes(std::vector<uint8_t>(800, 0x00), "239.7.7.7", port);
    peer.SendCodes(std::vector<uint8_t>(800, 0x80), "127.0.0.1", port);
    peer.SendCodes(codes, "239.7.7.7", port);
    ASSERT_TRUE(rig.WaitSamples(3200));
  });
  rig.audio.OnMessage(StopMsg().get());
  EXPECT_FALSE(rig.audio.IsAudioThreadRunning());
  const std::vector<int16_t> want = Doubled(codes, &MuLawToLinearSample);
  std::lock_guard<std::mutex> l(rig.hub.lock);
  EXPECT_EQ(rig.hub.samples, want);
}

TEST(Intercom, StopAndResetEndTheThreadAtOnce) {
  Rig rig;
  CCameraPeer cam({"--media", "pcmu:" + rig.File("law.raw", Codes(1600))});
  for (int i = 0; i < 3; i++) {
    rig.audio.OnMessage(
        StartMsg(cam.URL(), CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP).get());
    ASSERT_TRUE(rig.hub.WaitFor(10000, [i](CIntercomHubDouble& h) { return h.starts > i; }));
    CQVTimer t;
    if (i % 2) {
      rig.audio.Reset();
    } else {
      rig.audio.OnMessage(StopMsg().get());
    }
    EXPECT_LT(t.QVTickCount(), 1000u);
    EXPECT_FALSE(rig.audio.IsAudioThreadRunning());
  }
  // A session that cannot connect is stopped as quickly.
  rig.audio.OnMessage(
      StartMsg("rtsp://127.0.0.1:1/none", CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP)
          .get());
  rig.audio.Reset();
  EXPECT_FALSE(rig.audio.IsAudioThreadRunning());
}

// A stop (20158 {0}) and a reset (20169, a disconnect) end the open session
// with TEARDOWN: GStreamer's server sees it with the session id it gave.
// A camera that never answers the TEARDOWN, or one that hangs during the
// set-up, does not hold the stop beyond its limit.
TEST(Intercom, StopAndResetTearTheSessionDown) {
  CGstPeer gst;
  ASSERT_GT(gst.Port(), 0);
  testref::TempDir dir;
  const std::string codes = dir.File("law.raw");
  testref::WriteFileBytes(codes, std::string(1600, '\x55'));
  struct Case {
    const char* name;
    const char* silentOn;  // scripted camera silent on this request; null: GStreamer
    bool reset;
    unsigned limitMs;
  };
  const Case cases[] = {
      {"stop", nullptr, false, 1000},
      {"reset", nullptr, true, 2000},
      {"stop, TEARDOWN unanswered", "TEARDOWN", false, 1000},
      {"reset, TEARDOWN unanswered", "TEARDOWN", true, 2000},
      {"stop during DESCRIBE", "DESCRIBE", false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::unique_ptr<CCameraPeer> cam;
    if (c.silentOn) cam = std::make_unique<CCameraPeer>(std::vector<std::string>{
                        "--media", "pcmu:" + codes, "--silent-on", c.silentOn});
    const std::string url = cam ? cam->URL() : gst.URL("/pcmu");
    rig.audio.OnMessage(
        StartMsg(url, CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP).get());
    std::string session;
    if (!cam) {
      const std::string play = gst.WaitFor("REQ PLAY ", 10000);
      ASSERT_FALSE(play.empty());
      session = play.substr(9);
      ASSERT_NE(session, "-");
    }
    if (c.silentOn && std::string(c.silentOn) == "DESCRIBE") {
      ASSERT_FALSE(cam->WaitFor("REQ DESCRIBE", 5000).empty());
    } else {
      ASSERT_TRUE(rig.WaitSamples(1600));
    }
    CQVTimer t;
    if (c.reset) {
      rig.audio.Reset();
    } else {
      rig.audio.OnMessage(StopMsg().get());
    }
    const uint32_t took = t.QVTickCount();
    printf("%s: stopped in %u ms\n", c.name, took);
    EXPECT_LT(took, c.limitMs);
    EXPECT_FALSE(rig.audio.IsAudioThreadRunning());
    if (!cam) {
      EXPECT_EQ(gst.WaitFor("REQ TEARDOWN ", 5000), "REQ TEARDOWN " + session);
    } else if (std::string(c.silentOn) == "TEARDOWN") {
      EXPECT_FALSE(cam->WaitFor("REQ TEARDOWN", 5000).empty());
    }
  }
}

// The local media server could not start a recorder for the stream's first
// read (it could make none): a later read asks again, and the recorder
// started then carries the stream's audio to the speaker's ring.
TEST(Intercom, ARecorderThatCouldNotStartIsAskedForAgain) {
  servertest::CameraDouble camera;
  servertest::IndicatorDouble indicator;
  CReportRecorder reports;
  std::atomic<int> made{0}, recStarts{0}, recStops{0};
  CRTSPServer::Deps deps;
  deps.camera = &camera;
  deps.indicator = &indicator;
  deps.reports = &reports;
  deps.makeRecorder = [&](CIntercomHub* hub) -> std::unique_ptr<CAudioRecorder> {
    if (made++ == 0) return nullptr;
    return std::make_unique<servertest::CountingRecorder>(hub, &recStarts, &recStops);
  };
  CRTSPServer server(std::move(deps));
  CTestAudioFactory devices;
  CClientAudioPlayer player{&devices, &reports};
  CRTSPAudio audio{&server, &player, &reports};
  testref::TempDir dir;
  const std::vector<uint8_t> codes = Codes(1600);
  const std::string file = dir.File("law.raw");
  testref::WriteFileBytes(file, std::string(codes.begin(), codes.end()));
  CCameraPeer cam({"--media", "pcmu:" + file});
  audio.OnMessage(StartMsg(cam.URL(), CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP).get());
  // The ring read as the recorder's speaker reads it.
  std::vector<int16_t> heard;
  CQVTimer waited;
  while (heard.size() < 3200 && waited.QVTickCount() < 10000) {
    int16_t block[320];
    const uint32_t n = server.ReadPlayback(block, 320);
    heard.insert(heard.end(), block, block + n);
    if (!n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  audio.OnMessage(StopMsg().get());
  EXPECT_GE(made.load(), 2);
  EXPECT_EQ(recStarts.load(), 1);
  EXPECT_EQ(recStops.load(), 1);
  ASSERT_GE(heard.size(), 3200u);
  // The camera repeats its codes: what was heard is one stretch of them,
  // expanded and doubled, in order.
  std::vector<uint8_t> looped;
  for (int i = 0; i < 4; i++) looped.insert(looped.end(), codes.begin(), codes.end());
  const std::vector<int16_t> want = Doubled(looped, &MuLawToLinearSample);
  EXPECT_NE(std::search(want.begin(), want.end(), heard.begin(), heard.begin() + 3200), want.end());
}

TEST(Intercom, ShortStartMessageStartsNothing) {
  Rig rig;
  auto m = StartMsg("rtsp://127.0.0.1:1/x", CRTSPProfile::CODEC_PCMU, 8, CRTSPAudio::CONTEXT_RTSP);
  CQVMSG cut(0, 20158, 0, 0);
  cut.WriteRaw(m->GetPayload(), m->GetLength() - 10);
  cut.Rewind();
  rig.audio.OnMessage(&cut);
  EXPECT_FALSE(rig.audio.IsRunning());
}

}  // namespace
