// The SDL2 audio back end on SDL's disk driver, which writes what it plays
// to SDL_DISKAUDIOFILE and captures from SDL_DISKAUDIOFILEIN, paced like a
// sound card (one callback per buffer's duration).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "comm/qvmsg.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "media/audioreports.h"
#include "media/clientaudioplayer.h"
#include "platform/audio/sdlaudiodevice.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoReports : public CAudioReports {
 public:
  int SendReport(CQVMSG*) override { return 1; }
};

// A player that tells the test when a byte count has been played, and when.
class WatchedPlayer : public CClientAudioPlayer {
 public:
  using CClientAudioPlayer::CClientAudioPlayer;
  void OnPlayProgress(uint32_t played) override {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_times.empty()) m_first = Clock::now();
    m_times.push_back(Clock::now());
    m_played = played;
    m_cv.notify_all();
  }
  // Waits (up to `ms`) until `bytes` were played; the time between the first
  // and the last played piece.
  bool WaitPlayed(uint32_t bytes, unsigned ms, double* spanMs) {
    std::unique_lock<std::mutex> l(m_lock);
    if (!m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_played >= bytes; }))
      return false;
    *spanMs = std::chrono::duration<double, std::milli>(m_times.back() - m_first).count();
    return true;
  }
  size_t Pieces() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_times.size();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Clock::time_point> m_times;
  Clock::time_point m_first;
  uint32_t m_played = 0;
};

class DiskDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.File("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", dir.File("in.raw").c_str(), 1);
  }
  testref::TempDir dir;
};

std::vector<uint8_t> Sweep(uint32_t samples) {
  // 200 Hz to 4 kHz; never exactly zero, so it stands out from silence.
  std::vector<uint8_t> out;
  double phase = 0;
  for (uint32_t i = 0; i < samples; i++) {
    const double f = 200 + 3800.0 * i / samples;
    phase += 2 * M_PI * f / 16000;
    int16_t s = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
    if (s == 0) s = 1;
    out.push_back(static_cast<uint8_t>(s & 0xFF));
    out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

TEST_F(DiskDriver, StreamAppearsUnchangedAndPaced) {
  CSDLAudioFactory sdl;
  ASSERT_TRUE(sdl.IsReady());
  NoReports reports;
  const std::vector<uint8_t> sweep = Sweep(16000);  // 1 s
  double spanMs = 0;
  {
    WatchedPlayer player(&sdl, &reports);
    CQVMSG format(0, 5067, 28, 0);
    CWaveFormat::PCM(16000, 1, 16).Write(&format);
    format.WriteInt(static_cast<uint32_t>(sweep.size()));
    format.WriteInt(0);
    format.Rewind();
    player.OnStreamFormatMsg(&format);
    CQVMSG end(0, 5014, 0, 0);
    player.OnCloseWhenDrainedMsg(&end);
    CQVMSG pcm(0, 5013, static_cast<uint32_t>(sweep.size()), 0);
    pcm.WriteRaw(sweep.data(), static_cast<uint32_t>(sweep.size()));
    pcm.Rewind();
    player.OnPCMMsg(&pcm);
    ASSERT_TRUE(player.WaitPlayed(static_cast<uint32_t>(sweep.size()), 20000, &spanMs));
    EXPECT_EQ(player.Pieces(), 28u);  // 4 x (6 x 640 + 160)
  }
  // 16000 bytes of 16 kHz 16-bit audio after the first piece: 968.75 ms.
  EXPECT_NEAR(spanMs, 968.75, 96.9);
  const std::string file = testref::ReadFileBytes(dir.File("out.raw"));
  auto at = std::search(file.begin(), file.end(), sweep.begin(), sweep.end());
  ASSERT_NE(at, file.end()) << "the sweep is not in the disk file (" << file.size() << " bytes)";
  // Around it: silence only.
  EXPECT_TRUE(std::all_of(file.begin(), at, [](char c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(at + sweep.size(), file.end(), [](char c) { return c == 0; }));
}

struct Collector : CAudioRecorderDelegate {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> sizes;
  void OnAudio(const uint8_t* b, uint32_t n, int) override {
    std::lock_guard<std::mutex> l(lock);
    bytes.insert(bytes.end(), b, b + n);
    sizes.push_back(n);
    cv.notify_all();
  }
};

TEST_F(DiskDriver, CaptureToSinkReadsTheInputFile) {
  const std::vector<uint8_t> sweep = Sweep(3200);  // 200 ms
  testref::WriteFileBytes(dir.File("in.raw"), std::string(sweep.begin(), sweep.end()));
  CSDLAudioFactory sdl;
  ASSERT_TRUE(sdl.IsReady());
  NoReports reports;
  Collector sink;
  CClientAudioPlayer player(&sdl, &reports);
  ASSERT_EQ(player.StartCaptureToSink(16000, &sink), 1);
  {
    std::unique_lock<std::mutex> l(sink.lock);
    ASSERT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(20),
                                 [&] { return sink.bytes.size() >= sweep.size(); }));
  }
  player.StopInput();
  std::lock_guard<std::mutex> l(sink.lock);
  EXPECT_EQ(std::vector<uint8_t>(sink.bytes.begin(), sink.bytes.begin() + sweep.size()), sweep);
  EXPECT_EQ(sink.sizes.front(), 320u);
}

TEST_F(DiskDriver, UnplayableFormatIsRefused) {
  CSDLAudioFactory sdl;
  ASSERT_TRUE(sdl.IsReady());
  auto dev = sdl.Create(0);
  CAudioSpec spec;
  spec.channels = 0;
  EXPECT_EQ(dev->Open(spec, [](uint8_t*, uint32_t) {}), 0);
}

}  // namespace
