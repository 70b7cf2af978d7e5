// The client audio player on the test back end: the controller's messages,
// the ring (start at the ninth piece, drain, silence, progress), capture with
// its reports (decoded by the scripted controller) and hostile counts.
#include "media/clientaudioplayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audiomsg.h"
#include "media/g711.h"
#include "reportrecorder.h"
#include "testaudiodevice.h"

using audiotest::Bytes;
using audiotest::Msg;
using audiotest::PeerBytes;

namespace {

struct PlayerRig {
  CTestAudioFactory devices;
  CReportRecorder reports;
  CClientAudioPlayer player{&devices, &reports};
  std::atomic<uint32_t> now{100000};

  PlayerRig() {
    player.SetClock([this] { return now.load(); });
  }

  // 16-bit mono 16 kHz with an announced length (5067).
  void Format16k(uint32_t announced) {
    player.OnStreamFormatMsg(Msg(5067, PeerBytes("c.audio_stream_format(c.wave_format(1, 1, "
                                                 "16000, 16), " +
                                                 std::to_string(announced) + ", 0)"))
                                 .get());
  }
  // Pumps 640-byte callbacks until the output device stops running (or
  // `limit` callbacks); the bytes played.
  std::vector<uint8_t> PumpAll(int limit = 2000) {
    std::vector<uint8_t> out;
    auto dev = devices.Output();
    for (int i = 0; i < limit && dev && dev->Running(); i++) {
      std::vector<uint8_t> b = dev->Pump(640);
      out.insert(out.end(), b.begin(), b.end());
      player.Flush();
    }
    return out;
  }
  std::vector<uint32_t> ProgressValues() {
    player.Flush();
    std::vector<uint32_t> v;
    for (const CRecordedReport& r : reports.Take()) {
      if (r.id == 20213) {
        EXPECT_EQ(r.handle, 0);
        EXPECT_EQ(r.payload.size(), 8u);
        v.push_back(r.Word(1));
      }
    }
    return v;
  }
};

std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// --- The cases of the player, one table ---------------------------------------------

struct PlayerCase {
  const char* name;
  std::function<void(PlayerRig&)> run;
};

class PlayerCases : public ::testing::TestWithParam<PlayerCase> {};

TEST_P(PlayerCases, Run) {
  PlayerRig rig;
  GetParam().run(rig);
}

const PlayerCase kCases[] = {
    {"Pcm5013In4000BytePieces",
     [](PlayerRig& rig) {
       rig.Format16k(8000);
       const std::vector<uint8_t> pcm = Ramp(8000);
       rig.player.OnPCMMsg(Msg(5013, pcm).get());
       EXPECT_EQ(rig.player.GetQueued(), 14);  // 2 x (6 x 640 + 160)
       // A new format leaves close when drained off until the controller's 5014.
       rig.player.OnCloseWhenDrainedMsg(Msg(5014, {}).get());
       std::vector<uint8_t> out = rig.PumpAll();
       ASSERT_GE(out.size(), pcm.size());
       EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8000), pcm);
       // Each write of 4000 bytes ends in a short piece: its progress value
       // marks the piece boundary.
       std::vector<uint32_t> want;
       for (uint32_t base : {0u, 4000u}) {
         for (uint32_t k = 1; k <= 6; k++) want.push_back(base + 640 * k);
         want.push_back(base + 4000);
       }
       EXPECT_EQ(rig.ProgressValues(), want);
       // Drained with close when drained (the default): the device is gone.
       EXPECT_FALSE(rig.player.HasOutputDevice());
       EXPECT_FALSE(rig.player.IsPlaying());
       EXPECT_EQ(rig.player.GetProgress(), 100);
     }},
    {"MuLaw6006Count3Writes6Bytes",
     [](PlayerRig& rig) {
       rig.Format16k(0);
       rig.player.OnMuLawMsg(
           Msg(6006, PeerBytes("c.audio_counted(bytes([0xFF, 0x00, 0x80]))")).get());
       ASSERT_TRUE(rig.devices.Output());
       EXPECT_EQ(rig.devices.Output()->startCalls, 1);  // fewer than 9 pieces: started at the end
       std::vector<uint8_t> out = rig.devices.Output()->Pump(6);
       ASSERT_EQ(out.size(), 6u);
       int16_t s[3];
       memcpy(s, out.data(), 6);
       EXPECT_EQ(s[0], 0);
       EXPECT_EQ(s[1], -32124);
       EXPECT_EQ(s[2], 32124);
       EXPECT_EQ(rig.player.GetBytesPlayed(), 6u);
     }},
    {"StartsAtTheNinthPieceWithinAWrite",
     [](PlayerRig& rig) {
       rig.Format16k(0);
       rig.player.Write(Ramp(640 * 8).data(), 640 * 8);
       // Eight pieces: started only by the end of the write.
       EXPECT_EQ(rig.devices.Output()->startCalls, 1);
       rig.player.SetFormat(CWaveFormat::PCM(16000, 1, 16), 100, 0, 0, 0);
       int queuedAtStart = -1;
       rig.devices.onStart = [&] { queuedAtStart = rig.player.GetQueued(); };
       rig.player.Write(Ramp(640 * 20).data(), 640 * 20);
       EXPECT_EQ(rig.devices.Output()->startCalls, 1);
       EXPECT_EQ(queuedAtStart, 9);
       EXPECT_TRUE(rig.player.IsPlaying());
     }},
    {"DrainedQueueWritesZerosWithoutCloseWhenDrained",
     [](PlayerRig& rig) {
       rig.Format16k(0);
       rig.player.SetCloseWhenDrained(0);
       std::vector<uint8_t> pcm(640, 0x11);
       rig.player.Write(pcm.data(), 640);
       auto dev = rig.devices.Output();
       EXPECT_EQ(dev->Pump(640), pcm);
       for (int i = 0; i < 3; i++) {
         EXPECT_EQ(dev->Pump(640), std::vector<uint8_t>(640, 0)) << i;
         rig.player.Flush();
         EXPECT_TRUE(dev->Running());
       }
       EXPECT_EQ(rig.player.GetBytesPlayed(), 640u * 4);
       EXPECT_TRUE(rig.player.HasOutputDevice());
     }},
    {"CaptureTimeLimitStopsAt3000msWithoutMessage",
     [](PlayerRig& rig) {
       rig.player.OnStartCaptureMsg(
           Msg(20141, PeerBytes("c.capture_start(77, 301, 302, 303, 2)")).get());
       auto in = rig.devices.Input();
       ASSERT_TRUE(in);
       EXPECT_EQ(in->spec.rate, 11025u);
       EXPECT_EQ(in->spec.bits, 8);
       EXPECT_EQ(in->spec.callbackBytes, 1000u);
       EXPECT_EQ(rig.player.GetProgress(), 0);
       rig.now += 1000;
       EXPECT_EQ(rig.player.GetProgress(), 50);  // half the time limit
       rig.now += 1999;                          // 2999 ms: not more than 2 whole seconds
       EXPECT_TRUE(in->Feed(std::vector<uint8_t>(1000, 128)));
       rig.player.Flush();
       EXPECT_TRUE(in->Running());
       rig.now += 1;  // 3000 ms
       EXPECT_TRUE(in->Feed(std::vector<uint8_t>(1000, 130)));
       rig.player.Flush();
       EXPECT_FALSE(in->Running());
       std::vector<CRecordedReport> r = rig.reports.Take();
       ASSERT_EQ(r.size(), 3u);  // started, two data, no stopped
       EXPECT_EQ(r[0].id, 301);
       EXPECT_EQ(r[1].id, 302);
       EXPECT_EQ(r[2].id, 302);
     }},
    {"FiveHundredPingAnswers",
     [](PlayerRig& rig) {
       rig.player.OnPingMsg(Msg(5500, Bytes().U32(0xABCD1234).b).get());
       rig.player.OnPingMsg(Msg(5500, {}).get());
       std::vector<CRecordedReport> r = rig.reports.Take();
       ASSERT_EQ(r.size(), 1u);
       EXPECT_EQ(r[0].id, 5510);
       EXPECT_EQ(r[0].Word(0), 0xABCD1234u);
       EXPECT_EQ(r[0].Word(1), 0u);
     }},
    {"OpenAndCloseMessages",
     [](PlayerRig& rig) {
       rig.player.OnOpenMsg(Msg(20129, PeerBytes("c.audio_open(2, 16, 22050, 88200)")).get());
       EXPECT_TRUE(rig.player.IsOpen());
       CWaveFormat f = rig.player.GetFormat();
       EXPECT_EQ(f.tag, 1);
       EXPECT_EQ(f.channels, 2);
       EXPECT_EQ(f.rate, 22050u);
       EXPECT_EQ(f.bytesPerSecond, 88200u);
       EXPECT_EQ(f.blockAlign, 2);  // bits / 8, as the controller expects
       EXPECT_EQ(f.last, 20u);
       rig.player.OnPCMMsg(Msg(5013, Ramp(22050)).get());
       EXPECT_EQ(rig.devices.Output()->spec.channels, 2);
       rig.player.OnCloseMsg(Msg(20130, {}).get());
       EXPECT_FALSE(rig.player.IsOpen());
       EXPECT_FALSE(rig.player.HasOutputDevice());
     }},
    {"FormatWithOtherTagIsIgnored",
     [](PlayerRig& rig) {
       rig.Format16k(1234);
       rig.player.OnStreamFormatMsg(
           Msg(5067, PeerBytes("c.audio_stream_format(c.wave_format(3, 2, 8000, 16), 5, 0)"))
               .get());
       EXPECT_EQ(rig.player.GetFormat().rate, 16000u);
       rig.player.OnStreamFormatNoOffsetMsg(
           Msg(5511, PeerBytes("c.audio_stream_format(c.wave_format(1, 1, 8000, 8), 9)")).get());
       EXPECT_EQ(rig.player.GetFormat().rate, 8000u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Player, PlayerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Progress, drain, hold-back --------------------------------------------------

TEST(ClientAudioPlayer, ProgressCountsTheOffsetAlreadyPlayed) {
  PlayerRig rig;
  rig.player.OnStreamFormatMsg(
      Msg(5067, PeerBytes("c.audio_stream_format(c.wave_format(1, 1, 16000, 16), 4000, 1000)"))
          .get());
  rig.player.Write(Ramp(1280).data(), 1280);
  rig.devices.Output()->Pump(640);
  EXPECT_EQ(rig.player.GetProgress(), (1000 + 640) * 100 / 4000);
  EXPECT_EQ(rig.ProgressValues(), std::vector<uint32_t>{640});
}

TEST(ClientAudioPlayer, WriterIsHeldBackAt505AndReleasedByPlayback) {
  PlayerRig rig;
  rig.Format16k(0);
  rig.player.SetWriteWaitMs(60000);  // only playback may release the writer
  std::atomic<int> done{0};
  std::thread writer([&] {
    std::vector<uint8_t> pcm = Ramp(640 * 510);
    rig.player.Write(pcm.data(), static_cast<uint32_t>(pcm.size()));
    done = 1;
  });
  // The writer stops at 505 queued pieces until the device plays.
  while (rig.player.GetQueued() < CClientAudioPlayer::kHoldBackPieces) std::this_thread::yield();
  auto dev = rig.devices.Output();
  while (!done) {
    dev->Pump(640);
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_LT(rig.player.GetQueued(), CClientAudioPlayer::kPieces);
}

TEST(ClientAudioPlayer, HeldBackWriterGivesUpAfterItsWaitAndNeverOverwrites) {
  PlayerRig rig;
  rig.Format16k(0);
  rig.player.SetWriteWaitMs(1);
  std::vector<uint8_t> pcm = Ramp(640 * 600);
  // Nothing plays: every wait runs out, the ring fills and the write fails
  // rather than overwrite queued pieces.
  EXPECT_EQ(rig.player.Write(pcm.data(), static_cast<uint32_t>(pcm.size())), 0);
  EXPECT_EQ(rig.player.GetQueued(), CClientAudioPlayer::kPieces);
  std::vector<uint8_t> out = rig.PumpAll(600);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 640 * 512),
            std::vector<uint8_t>(pcm.begin(), pcm.begin() + 640 * 512));
}

TEST(ClientAudioPlayer, NoDeviceMeansWritesFail) {
  PlayerRig rig;
  rig.devices.failOpen = 1;
  rig.Format16k(0);
  EXPECT_EQ(rig.player.Write(Ramp(100).data(), 100), 0);
  EXPECT_FALSE(rig.player.HasOutputDevice());
}

TEST(ClientAudioPlayer, StopOutputClosesAndClearsCloseWhenDrained) {
  PlayerRig rig;
  rig.Format16k(0);
  rig.player.Write(Ramp(6400).data(), 6400);
  auto dev = rig.devices.Output();
  rig.player.StopOutput();
  EXPECT_TRUE(dev->closed);
  EXPECT_FALSE(rig.player.IsPlaying());
  EXPECT_EQ(rig.player.GetQueued(), 0);
  // Close when drained is now off: the next stream keeps its device alive.
  rig.player.Write(Ramp(640).data(), 640);
  rig.devices.Output()->Pump(640);
  rig.devices.Output()->Pump(640);
  rig.player.Flush();
  EXPECT_TRUE(rig.player.HasOutputDevice());
}

TEST(ClientAudioPlayer, LevelFollowsThePlayedPiece) {
  PlayerRig rig;
  rig.Format16k(0);
  std::vector<int16_t> s(320, 16384);  // half scale
  rig.player.Write(reinterpret_cast<const uint8_t*>(s.data()), 640);
  rig.devices.Output()->Pump(640);
  int level = -1;
  EXPECT_EQ(rig.player.GetLevel(&level), 1);
  EXPECT_EQ(level, 50);
}

// --- Capture -------------------------------------------------------------------------

TEST(ClientAudioPlayer, CaptureReportsDecodedByTheController) {
  PlayerRig rig;
  rig.player.OnStartCaptureMsg(
      Msg(20141, PeerBytes("c.capture_start(9, 401, 402, 403, 30)")).get());
  auto in = rig.devices.Input();
  ASSERT_TRUE(in && in->Running());
  EXPECT_TRUE(rig.player.IsCapturing());
  in->Feed({128, 129, 130, 131, 132});
  in->Feed({1, 2, 3, 4});
  rig.player.OnStopCaptureMsg(Msg(20142, {}).get());
  EXPECT_FALSE(in->Running());
  EXPECT_FALSE(rig.player.IsCapturing());
  rig.player.Flush();
  std::string script = "lines = []\n";
  for (const CRecordedReport& r : rig.reports.Take()) {
    EXPECT_EQ(r.handle, 0);
    script += "lines.append(c.decode_audio_report(" + std::to_string(r.id) + ", bytes.fromhex('" +
              testref::ToHex(r.payload.data(), r.payload.size()) + "'), ids))\n";
  }
  const std::string out = testref::RunPython(
      "import sys\n"
      "sys.path.insert(0, '" OVRA_SOURCE_DIR
      "/tests/peers')\n"
      "import controller as c\n"
      "ids = {401: 'started', 402: 'data', 403: 'stopped'}\n" +
      script + "print('|'.join(lines))\n");
  EXPECT_EQ(out, "STARTED 9 1 1 11025 11025 1 8 20|DATA 9 8081828384|DATA 9 01020304|STOPPED 9\n");
}

TEST(ClientAudioPlayer, CaptureThatCannotOpenSendsStopped) {
  PlayerRig rig;
  rig.devices.failOpen = 1;
  EXPECT_EQ(rig.player.StartCapture(5, 1, 2, 3, 10), 0);
  rig.player.Flush();
  std::vector<CRecordedReport> r = rig.reports.Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 3);
  EXPECT_EQ(r[0].Word(0), 5u);
}

TEST(ClientAudioPlayer, CaptureThatCannotStartIsSilent) {
  PlayerRig rig;
  rig.devices.failStart = 1;
  EXPECT_EQ(rig.player.StartCapture(5, 1, 2, 3, 10), 0);
  rig.player.Flush();
  EXPECT_TRUE(rig.reports.Take().empty());
  EXPECT_FALSE(rig.player.HasInputDevice());
}

struct SinkRecorder : CAudioRecorderDelegate {
  std::vector<uint8_t> bytes;
  int calls = 0;
  void OnAudio(const uint8_t* b, uint32_t n, int level) override {
    bytes.insert(bytes.end(), b, b + n);
    calls++;
  }
};

TEST(ClientAudioPlayer, CaptureToSinkDeliversBlocksWithoutReports) {
  PlayerRig rig;
  SinkRecorder sink;
  EXPECT_EQ(rig.player.StartCaptureToSink(16000, &sink), 1);
  auto in = rig.devices.Input();
  EXPECT_EQ(in->spec.rate, 16000u);
  EXPECT_EQ(in->spec.bits, 16);
  EXPECT_EQ(in->spec.callbackBytes, 320u);
  in->Feed(std::vector<uint8_t>(320, 3));
  EXPECT_EQ(sink.calls, 1);
  rig.player.StopInput();
  EXPECT_FALSE(in->Running());
  EXPECT_FALSE(in->Feed(std::vector<uint8_t>(320, 3)));
  rig.player.Flush();
  EXPECT_TRUE(rig.reports.Take().empty());
}

// --- Hostile input ---------------------------------------------------------------------

TEST(ClientAudioPlayer, CountsLargerThanTheMessageWriteOnlyWhatCame) {
  PlayerRig rig;
  rig.Format16k(0);
  rig.player.OnPCMCountMsg(
      Msg(6004, PeerBytes("c.audio_counted(bytes(range(10)), 0xFFFFFFFF)")).get());
  EXPECT_EQ(rig.devices.Output()->Pump(10), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  rig.player.StopOutput();
  rig.player.SetCloseWhenDrained(1);
  rig.player.OnMuLawMsg(
      Msg(6006, PeerBytes("c.audio_counted(bytes([0xFF, 0x80]), 1000000)")).get());
  EXPECT_EQ(rig.player.GetQueued(), 1);
  std::vector<uint8_t> out = rig.devices.Output()->Pump(4);
  int16_t s[2];
  memcpy(s, out.data(), 4);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 32124);
  // A count with no bytes at all, and a message too short for its count.
  rig.player.OnMuLawMsg(Msg(6006, PeerBytes("c.audio_counted(b'', 77)")).get());
  rig.player.OnPCMCountMsg(Msg(6004, {1, 2}).get());
}

TEST(ClientAudioPlayer, FormatThatGivesNoBytesWritesNothing) {
  PlayerRig rig;
  for (const char* fmt : {"c.audio_open(0, 16, 16000, 0)", "c.audio_open(1, 0, 16000, 0)",
                          "c.audio_open(1, 16, 0, 0)"}) {
    rig.player.OnOpenMsg(Msg(20129, PeerBytes(fmt)).get());
    rig.player.OnPCMMsg(Msg(5013, Ramp(4096)).get());  // would loop for ever on empty pieces
    EXPECT_EQ(rig.devices.OutputCount(), 0u) << fmt;
  }
  // Huge values give one piece per message, not an overflowed size.
  rig.player.OnOpenMsg(Msg(20129, PeerBytes("c.audio_open(255, 255, 0xFFFFFFFF, 0)")).get());
  rig.player.OnPCMMsg(Msg(5013, Ramp(100)).get());
  EXPECT_EQ(rig.devices.OutputCount(), 0u);
}

TEST(ClientAudioPlayer, ShortMessagesChangeNothing) {
  PlayerRig rig;
  rig.Format16k(500);
  rig.player.OnStreamFormatMsg(Msg(5067, {1, 0, 1, 0}).get());
  rig.player.OnOpenMsg(Msg(20129, {1, 16, 0x80}).get());
  rig.player.OnStartCaptureMsg(Msg(20141, Bytes().U32(1).U32(2).b).get());
  rig.player.OnVolumeMsg(Msg(20139, {1}).get());
  EXPECT_EQ(rig.player.GetFormat().rate, 16000u);
  EXPECT_FALSE(rig.player.IsOpen());
  EXPECT_FALSE(rig.player.HasInputDevice());
  EXPECT_EQ(rig.player.GetVolume(), 100);
  rig.player.OnVolumeMsg(Msg(20139, Bytes().U32(40).U32(0).b).get());
  EXPECT_EQ(rig.player.GetVolume(), 40);
}

// --- Presentation-time sinks --------------------------------------------------------------

struct PtsRecorder : CPTSSink {
  int calls = 0;
  void OnPresentationTime(uint32_t, uint64_t) override { calls++; }
};

TEST(PTSServer, FourSinksAtMostAndRemoveTakesEveryOccurrence) {
  CPTSServer s;
  PtsRecorder a, b;
  for (int i = 0; i < 3; i++) s.AddSink(&a);
  s.AddSink(&b);
  s.AddSink(&b);  // fifth: ignored
  EXPECT_EQ(s.GetSinkCount(), 4);
  s.Notify(1, 2);
  EXPECT_EQ(a.calls, 3);
  EXPECT_EQ(b.calls, 1);
  s.RemoveSink(&a);
  EXPECT_EQ(s.GetSinkCount(), 1);
  s.Notify(1, 2);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(a.calls, 3);
}

}  // namespace
