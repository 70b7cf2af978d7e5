// The player against callbacks that run all the time on threads of their
// own, as a real device's do: writes, stops, format changes and captures
// while output and capture callbacks fire. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/clientaudioplayer.h"
#include "reportrecorder.h"
#include "testaudiodevice.h"

namespace {

struct Sink : CAudioRecorderDelegate {
  std::atomic<int> calls{0};
  void OnAudio(const uint8_t*, uint32_t, int) override { calls++; }
};

TEST(AudioPlayerThreads, WritesStopsAndCapturesAgainstRunningCallbacks) {
  CTestAudioFactory devices;
  CReportRecorder reports;
  Sink sink;
  std::atomic<int> quit{0};
  {
    CClientAudioPlayer player(&devices, &reports);
    player.SetWriteWaitMs(2);
    std::thread out([&] {
      while (!quit) {
        if (auto d = devices.Output()) d->Pump(640);
        std::this_thread::yield();
      }
    });
    std::thread in([&] {
      while (!quit) {
        if (auto d = devices.Input()) d->Feed(std::vector<uint8_t>(320, 128));
        std::this_thread::yield();
      }
    });
    std::vector<uint8_t> pcm(640 * 12, 3);
    for (int i = 0; i < 60; i++) {
      player.SetFormat(CWaveFormat::PCM(16000, 1, 16), 100, 100000, 0, 0);
      player.SetCloseWhenDrained(i % 2);
      player.Write(pcm.data(), static_cast<uint32_t>(pcm.size()));
      int level;
      player.GetLevel(&level);
      player.GetProgress();
      if (i % 3 == 0) player.StopOutput();
      if (i % 5 == 0) player.StartCapture(i, 1, 2, 3, 0);
      if (i % 5 == 2) player.StopCapture();
      if (i % 7 == 0) player.StartCaptureToSink(16000, &sink);
      if (i % 7 == 3) player.StopInput();
    }
    player.Flush();
    quit = 1;
    out.join();
    in.join();
  }
  EXPECT_GT(reports.Take().size(), 0u);
}

}  // namespace
