// The SDL2 audio back end on SDL's disk driver, which writes what it plays
// to SDL_DISKAUDIOFILE and captures from SDL_DISKAUDIOFILEIN, paced like a
// sound card (one callback per buffer's duration).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "comm/qvmsg.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "common/tone.h"
#include "media/audiorecorder.h"
#include "media/audioreports.h"
#include "media/clientaudioplayer.h"
#include "media/intercomhub_double.h"
#include "platform/audio/sdlaudiodevice.h"
#include "platform/audio/speexecho.h"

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
    const Clock::time_point now = Clock::now();
    if (!m_pieces++) m_first = now;
    m_played = played;
    if (m_mark && played >= m_mark && m_markAt == Clock::time_point()) m_markAt = now;
    m_cv.notify_all();
  }
  // The time of the piece that reaches `bytes` is noted.
  void Mark(uint32_t bytes) {
    std::lock_guard<std::mutex> l(m_lock);
    m_mark = bytes;
  }
  bool WaitPlayed(uint32_t bytes, unsigned ms) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_played >= bytes; });
  }
  // Milliseconds from the first played piece to the marked one.
  double SpanMs() {
    std::lock_guard<std::mutex> l(m_lock);
    return std::chrono::duration<double, std::milli>(m_markAt - m_first).count();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  Clock::time_point m_first, m_markAt;
  uint32_t m_pieces = 0;
  uint32_t m_played = 0;
  uint32_t m_mark = 0;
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
  const std::vector<uint8_t> sweep = Sweep(16000);  // 1 s, 32000 bytes
  const uint32_t bytes = static_cast<uint32_t>(sweep.size());
  double spanMs = 0;
  {
    WatchedPlayer player(&sdl, &reports);
    CQVMSG format(0, 5067, 28, 0);
    CWaveFormat::PCM(16000, 1, 16).Write(&format);
    format.WriteInt(bytes);
    format.WriteInt(0);
    format.Rewind();
    player.OnStreamFormatMsg(&format);
    player.Mark(bytes);
    CQVMSG pcm(0, 5013, bytes, 0);
    pcm.WriteRaw(sweep.data(), bytes);
    pcm.Rewind();
    player.OnPCMMsg(&pcm);
    // Close when drained is off after a new format: silence follows the
    // sweep and pushes it through SDL's own buffers into the file.
    ASSERT_TRUE(player.WaitPlayed(bytes + 16000, 20000));
    spanMs = player.SpanMs();
  }
  // From the first 640-byte piece to the end: 31360 bytes at 32000 bytes/s.
  // Never faster than real time; a busy machine only makes the span longer
  // (the driver's thread oversleeps), so the upper bound is loose.
  EXPECT_GE(spanMs, 980.0 - 98.0);
  EXPECT_LT(spanMs, 980.0 * 1.5);
  const std::string raw = testref::ReadFileBytes(dir.File("out.raw"));
  const std::vector<uint8_t> file(raw.begin(), raw.end());
  auto at = std::search(file.begin(), file.end(), sweep.begin(), sweep.end());
  ASSERT_NE(at, file.end()) << "the sweep is not in the disk file (" << file.size() << " bytes)";
  // Around it: silence only.
  EXPECT_TRUE(std::all_of(file.begin(), at, [](uint8_t c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(at + sweep.size(), file.end(), [](uint8_t c) { return c == 0; }));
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

// The voice unit on SDL's disk driver with speexdsp: the speaker file gets
// the intercom's playback ring sample for sample, the microphone file reaches
// the hub through canceller and preprocessor at the device's pace, in
// 320-sample frames.
TEST_F(DiskDriver, VoiceUnitPlaysTheRingAndHandsOnTheMicrophone) {
  std::vector<int16_t> tone(8000);  // 500 ms of 1 kHz
  for (size_t i = 0; i < tone.size(); i++) {
    tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 16000)));
  }
  testref::WriteFileBytes(dir.File("in.raw"),
                          std::string(reinterpret_cast<const char*>(tone.data()), tone.size() * 2));
  const std::vector<uint8_t> sweep = Sweep(1600);  // 100 ms of far end
  CIntercomHubDouble hub;
  hub.WritePlayback(reinterpret_cast<const int16_t*>(sweep.data()), 1600);
  CSDLAudioFactory sdl;
  ASSERT_TRUE(sdl.IsReady());
  CSpeexEchoFactory speex;
  const Clock::time_point start = Clock::now();
  double ms = 0;
  {
    CAudioRecorderVoice voice(&hub, &sdl, &speex, nullptr);
    ASSERT_EQ(voice.Start(), 1);
    ASSERT_TRUE(voice.UsesVoiceUnit());
    ASSERT_TRUE(hub.WaitFor(20000, [](CIntercomHubDouble& h) { return h.mic.size() >= 6400; }));
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_EQ(voice.Stop(), 1);
    EXPECT_GE(voice.GetFramesProcessed(), 20u);
  }
  // 6400 samples are 400 ms of microphone.
  EXPECT_GE(ms, 360.0);
  std::vector<int16_t> mic;
  {
    std::lock_guard<std::mutex> l(hub.lock);
    EXPECT_EQ(hub.mic.size() % 320, 0u);
    mic.assign(hub.mic.begin() + 1600, hub.mic.begin() + 6400);
  }
  // The tone comes through, well above its neighbours.
  const double at1k = testref::PowerAt(mic.data(), mic.size(), 16000, 1000);
  for (double hz : {500.0, 1500.0, 2500.0, 4000.0})
    EXPECT_GT(at1k, 100 * testref::PowerAt(mic.data(), mic.size(), 16000, hz)) << hz;
  // The speaker and the microphone run apart, so silence may fall between
  // far-end frames; the far end's samples (none of them 0) come in order.
  const std::string raw = testref::ReadFileBytes(dir.File("out.raw"));
  std::vector<int16_t> played(raw.size() / 2);
  memcpy(played.data(), raw.data(), played.size() * 2);
  played.erase(std::remove(played.begin(), played.end(), 0), played.end());
  const int16_t* far = reinterpret_cast<const int16_t*>(sweep.data());
  EXPECT_EQ(played, std::vector<int16_t>(far, far + 1600));
}

// A device that cannot open (the disk driver's files cannot be made or do
// not exist) fails each time, and is told on standard error once per
// direction: a machine without the device would repeat it for every sound.
TEST_F(DiskDriver, AFailedOpenIsToldOncePerDirection) {
  setenv("SDL_DISKAUDIOFILE", dir.File("no-folder/out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", dir.File("no-such-input.raw").c_str(), 1);
  CSDLAudioFactory sdl;
  ASSERT_TRUE(sdl.IsReady());
  CAudioSpec spec;
  ::testing::internal::CaptureStderr();
  int opened = 0;
  for (int i = 0; i < 3; i++)
    for (int capture : {0, 1}) opened += sdl.Create(capture)->Open(spec, [](uint8_t*, uint32_t) {});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(opened, 0);
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1))
      n++;
    return n;
  };
  EXPECT_EQ(count("audio: cannot open output device"), 1u) << errors;
  EXPECT_EQ(count("audio: cannot open capture device"), 1u) << errors;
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
