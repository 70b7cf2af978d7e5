// The media playback surface through the scene runner: clips made by ffmpeg,
// messages written by surfwire.py, pictures recorded by the render-object
// double and compared with ffmpeg's framemd5, reports decoded from the wire.
// Video-only media pace on the runner's clock (a wait passes at once, so the
// pictures' clock times are exact); media with audio play at real speed on
// the client audio player's test device.
#include "mediasurf/surf_mediaplayback.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "comm/qvmsg.h"
#include "common/filebytes.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "graphics/fontserver.h"
#include "media/clientaudioplayer.h"
#include "mediasurf/surf_rtsp.h"
#include "platform/audio/sdlaudiodevice.h"
#include "platform/folders.h"
#include "recording_render.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surftypes.h"
#include "testaudiodevice.h"
#include "videoclip.h"

namespace {

using videoclip::Bytes;

// Names in a folder (none when it does not exist).
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> out;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

constexpr uint32_t kId = 50;
const std::string kVideoOnly =
    "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1.2 -c:v libx264 -bf 0 -pix_fmt yuv420p";

// 1.2 s of 25 frames/s video and 440 Hz sound, in a container with the
// sound in a codec (ffmpeg's arguments).
std::string SoundClip(const testref::TempDir& dir, const std::string& name,
                      const std::string& codecs) {
  return videoclip::MakeClip(dir, name,
                             "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1.2 "
                             "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=1.2 "
                             "-c:v libx264 -pix_fmt yuv420p " +
                                 codecs);
}

// The player's test device taken as hardware takes it: 20 ms of samples
// every 20 ms on a thread of its own, until it goes. What it takes while
// marked paused is kept apart.
class CPacedDevice {
 public:
  explicit CPacedDevice(CTestAudioFactory* devices)
      : m_thread([this, devices] {
          auto next = std::chrono::steady_clock::now();
          while (!m_done.load()) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            if (devices->OutputCount() == 0) continue;
            std::vector<uint8_t> b = devices->Output()->Pump(640);
            std::lock_guard<std::mutex> l(m_lock);
            (m_paused ? m_duringPause : m_played).append(b.begin(), b.end());
          }
        }) {}
  ~CPacedDevice() { Stop(); }
  void Stop() {
    m_done.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  void MarkPaused(bool paused) {
    std::lock_guard<std::mutex> l(m_lock);
    m_paused = paused;
  }
  std::string Played() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_played;
  }
  std::string DuringPause() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_duringPause;
  }

 private:
  std::mutex m_lock;
  bool m_paused = false;
  std::string m_played, m_duringPause;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// SDL's disk driver as the sound card: what plays is written to a file,
// at the pace of the sound (SDL waits a buffer's time after each one).
class CDiskSpeaker {
 public:
  explicit CDiskSpeaker(const std::string& file) : m_file(file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    m_sdl = std::make_unique<CSDLAudioFactory>();
  }
  ~CDiskSpeaker() {
    m_sdl.reset();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  CAudioDeviceFactory* Devices() { return m_sdl.get(); }
  bool Ready() const { return m_sdl->IsReady(); }
  std::string Written() const { return testref::ReadFileBytes(m_file); }

 private:
  std::string m_file;
  std::unique_ptr<CSDLAudioFactory> m_sdl;
};

// Milliseconds from a to b.
long MsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// A render object that also notes the clock at each picture and may hold
// the decoding thread at a chosen picture until the test lets it go.
struct CGate {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;    // pictures so far
  int holdAt = -1;  // picture number to hold at
  bool held = false, released = false;
  std::vector<uint32_t> times;
  std::vector<std::chrono::steady_clock::time_point> realTimes;
  surftest::CManualClock* clock = nullptr;

  void OnPicture() {
    std::unique_lock<std::mutex> l(mutex);
    if (clock) times.push_back(clock->MonotonicMs());
    realTimes.push_back(std::chrono::steady_clock::now());
    if (count++ != holdAt) return;
    held = true;
    cv.notify_all();
    cv.wait(l, [&] { return released; });
  }
  void WaitHeld() {
    std::unique_lock<std::mutex> l(mutex);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return held; }));
  }
  // Holds the picture `index` pictures from the start of counting.
  void HoldAt(int index, bool restartCount = false) {
    std::lock_guard<std::mutex> l(mutex);
    holdAt = index;
    if (restartCount) count = 0;
    held = false;
  }
  void Release() {
    std::lock_guard<std::mutex> l(mutex);
    released = true;
    cv.notify_all();
  }
  void Rearm() {
    std::lock_guard<std::mutex> l(mutex);
    released = false;
  }
};

class CGatedObject : public videotest::CRecordingObject {
 public:
  CGatedObject(videotest::CFrameLog* log, CGate* gate) : CRecordingObject(log), m_gate(gate) {}
  void SetYUVFrame(const YUVFrameDesc& f) override {
    CRecordingObject::SetYUVFrame(f);
    m_gate->OnPicture();
  }

 private:
  CGate* m_gate;
};

class CGatedFactory : public CVideoRenderFactory {
 public:
  CGatedFactory(videotest::CFrameLog* log, CGate* gate) : m_log(log), m_gate(gate) {
    SetVideoRenderFactory(this);
  }
  ~CGatedFactory() override { SetVideoRenderFactory(nullptr); }
  CRenderObject* MakeYUV() override { return new CGatedObject(m_log, m_gate); }
  CRenderObject* MakeRGB() override { return new CGatedObject(m_log, m_gate); }

 private:
  videotest::CFrameLog* m_log;
  CGate* m_gate;
};

struct Report {
  uint32_t sub = 0;
  std::vector<uint32_t> values;
  std::string name;
};

class SurfMediaPlaybackTest : public ::testing::Test {
 protected:
  // The 25 frames-per-second video-only clip most tests play, made once for
  // the suite, with ffmpeg's frame MD5s.
  static void SetUpTestSuite() {
    s_clips = new testref::TempDir;
    s_videoOnly = videoclip::MakeClip(*s_clips, "clip.mp4", kVideoOnly);
    s_videoOnlyMD5 = videoclip::FrameMD5s(s_videoOnly, "-pix_fmt yuv420p");
  }
  static void TearDownTestSuite() {
    delete s_clips;
    s_clips = nullptr;
  }
  static testref::TempDir* s_clips;
  static std::string s_videoOnly;
  static std::vector<std::string> s_videoOnlyMD5;

  void SetUp() override {
    RegisterMediaSurfTypes();
    m_oldCache = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    m_hadCache = getenv("XDG_CACHE_HOME") != nullptr;
    setenv("XDG_CACHE_HOME", cacheHome.Path().c_str(), 1);
    // Downloaded media are kept in a folder of their own.
    cache = cacheHome.Path() + "/ovra/media";
    gate.clock = &runner.clock;
  }
  void TearDown() override {
    if (surface) {
      surface->JoinPlayback();
      runner.Root()->RemoveChild(surface);
      delete surface;
      surface = nullptr;
    }
    SetMediaAudioPlayer(nullptr);
    player.reset();
    if (m_hadCache)
      setenv("XDG_CACHE_HOME", m_oldCache.c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
  }

  // The surface from a 20113 record, as the controller makes it.
  void Create(const std::string& name, uint32_t volume = 50, uint32_t expected = 0,
              CSurfClock* clock = nullptr) {
    runner.FeedExpr("tree(INSERT_TREE, [(0, Record(" + std::to_string(kId) +
                    ", 50, (0, 0, 160, 120), payload=media_payload(" + Quote(name) + ", " +
                    std::to_string(volume) + ", " + std::to_string(expected) + ")))])");
    surface = dynamic_cast<CSurfMediaPlayback*>(runner.Find(kId));
    ASSERT_NE(surface, nullptr);
    if (clock) surface->SetClock(clock);
  }
  // The surface at full volume on the real clock, with a player on the
  // devices (the test's own by default); ffmpeg's decode of the file's sound (s16le), which the
  // device should play.
  std::string CreateWithSound(const std::string& file, CAudioDeviceFactory* on = nullptr) {
    player = std::make_unique<CClientAudioPlayer>(on ? on : &devices, nullptr);
    SetMediaAudioPlayer(player.get());
    Create(file, 100, 0, GetSystemSurfClock());
    return videoclip::Command("ffmpeg -nostdin -loglevel error -i '" + file +
                              "' -map 0:a -f s16le -");
  }
  static std::string Quote(const std::string& s) { return "'" + s + "'"; }
  void Command(uint32_t command) {
    runner.FeedExpr("media_command(" + std::to_string(kId) + ", " + std::to_string(command) + ")");
  }
  // Plays and waits for the playback thread to end.
  void PlayToEnd() {
    Command(CSurfMediaPlayback::kCommandPlay);
    surface->JoinPlayback();
  }
  void Piece(const Bytes& data, uint32_t total) {
    runner.FeedExpr("media_piece(" + std::to_string(kId) + ", bytes.fromhex('" +
                    testref::ToHex(data.data(), data.size()) + "'), " + std::to_string(total) +
                    ")");
  }
  // The 20185 reports so far.
  std::vector<Report> Reports() {
    std::vector<Report> out;
    for (const auto& frame : runner.Reports()) {
      CQVMSG msg((const QVMSG_HEADER*)frame.data());
      if (msg.GetMsgId() != 20185) continue;
      uint32_t sid = 0;
      Report r;
      msg.ReadInt(&sid);
      msg.ReadInt(&r.sub);
      EXPECT_EQ(sid, kId);
      if (r.sub == CSurfMediaPlayback::kSubRequest) {
        CQVString name;
        msg.ReadString(name);
        r.name = CFontServer::Path8(name);
      } else {
        uint32_t v;
        while (msg.ReadInt(&v)) r.values.push_back(v);
      }
      out.push_back(r);
    }
    return out;
  }
  // {state, value} of each state report.
  std::vector<std::pair<uint32_t, uint32_t>> States() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Report& r : Reports())
      if (r.sub == CSurfMediaPlayback::kSubState) out.emplace_back(r.values[0], r.values[1]);
    return out;
  }
  int Requests() {
    int n = 0;
    for (const Report& r : Reports()) n += r.sub == CSurfMediaPlayback::kSubRequest;
    return n;
  }
  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> l(log.mutex);
    return log.yuvMD5;
  }

  testref::TempDir dir, cacheHome;
  std::string cache;
  surftest::CSceneRunner runner{320, 240};
  videotest::CFrameLog log;
  CGate gate;
  CGatedFactory factory{&log, &gate};
  CSurfMediaPlayback* surface = nullptr;
  CTestAudioFactory devices;
  std::unique_ptr<CClientAudioPlayer> player;  // outlives the surface

 private:
  std::string m_oldCache;
  bool m_hadCache = false;
};

testref::TempDir* SurfMediaPlaybackTest::s_clips = nullptr;
std::string SurfMediaPlaybackTest::s_videoOnly;
std::vector<std::string> SurfMediaPlaybackTest::s_videoOnlyMD5;

TEST_F(SurfMediaPlaybackTest, TypeFiftyReadsItsPayload) {
  Create("/nowhere/clip.mp4", 70, 1234);
  bool visible = true;
  EXPECT_EQ(surface->GetStatusText(&visible), "");
  EXPECT_FALSE(visible);
  ASSERT_NE(surface->GetStatusChild(), nullptr);
  EXPECT_EQ(surface->GetStatusChild()->GetLineHeight(0), 120 / 12);
  EXPECT_EQ(surface->GetStatusChild()->GetAlpha(), 0u);
  // Unknown commands and sub-codes change nothing.
  runner.FeedExpr("media_command(50, 7)");
  runner.FeedExpr("message(CUSTOM, u32(50, 99, 1))");
  EXPECT_EQ(surface->GetState(), 0u);
  EXPECT_FALSE(surface->IsPlaying());
  // The controller may delete the surface's children, the status text too.
  runner.FeedExpr("tree(INSERT_TREE, [(50, Record(51, 6))])");
  ASSERT_NE(runner.Find(51), nullptr);
  surface->DeleteChildren();
  EXPECT_EQ(surface->GetStatusChild(), nullptr);
}

// 25 frames per second without audio: a picture every 40 ms of the clock,
// every picture shown, the position reported in whole seconds, then state 4.
TEST_F(SurfMediaPlaybackTest, VideoOnlyShowsEveryFrameEvery40Ms) {
  const std::string file = s_videoOnly;
  Create(file);
  PlayToEnd();
  EXPECT_EQ(Shown(), s_videoOnlyMD5);
  {
    std::lock_guard<std::mutex> l(gate.mutex);
    ASSERT_EQ(gate.times.size(), 30u);
    for (size_t i = 1; i < gate.times.size(); i++)
      EXPECT_EQ(gate.times[i] - gate.times[i - 1], 40u) << i;
  }
  std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  // {state, value, duration, width, height}
  EXPECT_EQ(reports[0].values, (std::vector<uint32_t>{3, 0, 1, 64, 48}));
  EXPECT_EQ(reports[1].values, (std::vector<uint32_t>{3, 1, 1, 64, 48}));
  EXPECT_EQ(reports[2].values, (std::vector<uint32_t>{4, 0, 1, 64, 48}));
  EXPECT_EQ(surface->GetState(), 0u);
  // A second play starts from the beginning.
  PlayToEnd();
  EXPECT_EQ(Shown().size(), 60u);
  EXPECT_EQ(States().back(), std::make_pair(4u, 0u));
}

TEST_F(SurfMediaPlaybackTest, PlayPauseAndStop) {
  const std::string file = s_videoOnly;
  const std::vector<std::string> want = s_videoOnlyMD5;
  Create(file);
  gate.HoldAt(4);
  Command(CSurfMediaPlayback::kCommandPlay);
  gate.WaitHeld();
  Command(CSurfMediaPlayback::kCommandPause);
  EXPECT_TRUE(surface->GetState() & CSurfMediaPlayback::kPaused);
  const uint32_t pausedAt = runner.clock.MonotonicMs();
  gate.HoldAt(9);
  gate.Release();
  // Paused: the reader waits for the next command without the clock moving.
  ASSERT_TRUE(log.WaitFor([&] { return surface->GetPausedWaits() > 0; }));
  EXPECT_EQ(Shown().size(), 5u);
  EXPECT_EQ(runner.clock.MonotonicMs(), pausedAt);
  // Play while the thread runs clears the pause and starts no second
  // thread: the pictures go on from the sixth.
  gate.Rearm();
  Command(CSurfMediaPlayback::kCommandPlay);
  EXPECT_FALSE(surface->GetState() & CSurfMediaPlayback::kPaused);
  gate.WaitHeld();
  Command(CSurfMediaPlayback::kCommandStop);
  gate.HoldAt(-1);
  gate.Release();
  surface->JoinPlayback();
  EXPECT_EQ(Shown(), std::vector<std::string>(want.begin(), want.begin() + 10));
  EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {4, 0}}));
  EXPECT_EQ(surface->GetState(), 0u);
}

// A clock whose time stands still: every timed wait lasts until its event
// is signalled (30 s at most, which no passing test comes near).
class CStillClock : public CSurfClock {
 public:
  SurfWallTime WallNow() override { return SurfWallTime{1700000000, 0}; }
  uint32_t MonotonicMs() override { return 5000; }
  void SleepMs(int) override {}
  int TimedWait(CQVSemaphore* semaphore, unsigned int) override {
    return semaphore->Wait(30000);
  }
};

// The surface goes away while its thread waits for the next picture's time
// (mode 0) or for the end of a pause (mode 1): the thread is woken and
// joined at once; without the wake the first would wait 30 s, the second
// for ever.
TEST_F(SurfMediaPlaybackTest, DeletedWhileWaitingOrPaused) {
  CStillClock still;
  for (int mode = 0; mode < 2; mode++) {
    SCOPED_TRACE(mode);
    Create(s_videoOnly, 50, 0, &still);
    gate.Rearm();
    gate.HoldAt(0, true);
    Command(CSurfMediaPlayback::kCommandPlay);
    gate.WaitHeld();
    if (mode == 1) Command(CSurfMediaPlayback::kCommandPause);
    gate.HoldAt(-1);
    gate.Release();
    if (mode == 1) ASSERT_TRUE(log.WaitFor([&] { return surface->GetPausedWaits() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// Media with audio: the audio plays on the player's own (test) device at
// real speed, its position moves the reported position, video follows it.
TEST_F(SurfMediaPlaybackTest, AudioPlaysAtRealSpeedAndMovesThePosition) {
  const std::string file = SoundClip(dir, "clip.mkv", "-bf 2 -c:a pcm_s16le");
  const std::string pcm = CreateWithSound(file);
  CPacedDevice device(&devices);
  const auto start = std::chrono::steady_clock::now();
  PlayToEnd();
  const auto took = std::chrono::steady_clock::now() - start;
  device.Stop();
  const std::string played = device.Played();
  EXPECT_EQ(Shown(), videoclip::FrameMD5s(file, "-map 0:v -pix_fmt yuv420p"));
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::milliseconds(20000));
  // The device got the file's samples (volume 100), then silence.
  ASSERT_GE(played.size(), pcm.size());
  EXPECT_EQ(played.substr(0, pcm.size()), pcm);
  // Positions: 0, then 1 s, from the audio clock; then finished.
  EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {3, 1}, {4, 0}}));
  EXPECT_EQ(player->GetSinkCount(), 1);
  runner.Root()->RemoveChild(surface);
  delete surface;
  surface = nullptr;
  EXPECT_EQ(player->GetSinkCount(), 0);
}

// Media with sound (H.264 and AAC) paused for a second on SDL's disk
// driver: while paused the picture holds and only silence is written; after
// play the sound goes on where it stopped (the file's samples, in order,
// once the pause's silence is taken out), the pictures after the pause come
// later by its length and so does the end.
TEST_F(SurfMediaPlaybackTest, PauseHoldsTheSoundAndTheEndComesLater) {
  const std::string file = SoundClip(dir, "clip.mp4", "-bf 0 -c:a aac");
  CDiskSpeaker speaker(dir.File("speaker.raw"));
  ASSERT_TRUE(speaker.Ready());
  const std::string pcm = CreateWithSound(file, speaker.Devices());
  const size_t block = 640;  // SDL's buffer: 20 ms of 16 kHz mono
  const auto start = std::chrono::steady_clock::now();
  Command(CSurfMediaPlayback::kCommandPlay);
  // Half a second of sound in, the pause.
  const long pauseMs = 1000;
  ASSERT_TRUE(log.WaitFor([&] { return speaker.Written().size() >= 16000; }, 10000));
  Command(CSurfMediaPlayback::kCommandPause);
  const size_t writtenAtPause = speaker.Written().size();
  const size_t shownAtPause = Shown().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  const size_t shownAfterPause = Shown().size();
  const size_t writtenAfterPause = speaker.Written().size();
  Command(CSurfMediaPlayback::kCommandPlay);
  surface->JoinPlayback();
  const auto took = std::chrono::steady_clock::now() - start;
  // At most the picture that was due as the pause came.
  EXPECT_LE(shownAfterPause, shownAtPause + 1);
  EXPECT_EQ(Shown(), videoclip::FrameMD5s(file, "-map 0:v -pix_fmt yuv420p"));
  // The pause's blocks (but the one under way at each end) are silence.
  const std::string written = speaker.Written();
  ASSERT_GT(writtenAfterPause, writtenAtPause + 40 * block);
  const size_t from = (writtenAtPause / block + 1) * block, to = (writtenAfterPause / block - 1) * block;
  EXPECT_EQ(written.substr(from, to - from).find_first_not_of('\0'), std::string::npos)
      << "sound during the pause";
  // Without the silent blocks, the file's sound as ffmpeg decodes it.
  std::string sounding;
  for (size_t at = 0; at + block <= written.size(); at += block)
    if (written.compare(at, block, std::string(block, '\0')) != 0)
      sounding.append(written, at, block);
  ASSERT_GE(sounding.size() + block, pcm.size());
  EXPECT_EQ(sounding.substr(0, pcm.size() - block), pcm.substr(0, pcm.size() - block));
  // 30 pictures 40 ms apart: the last comes the pause's length later than
  // the frame rate alone would have it; the end as late.
  std::vector<std::chrono::steady_clock::time_point> times;
  {
    std::lock_guard<std::mutex> l(gate.mutex);
    times = gate.realTimes;
  }
  ASSERT_EQ(times.size(), 30u);
  EXPECT_GE(MsBetween(times.front(), times.back()), 29 * 40 + pauseMs - 100);
  EXPECT_LE(MsBetween(times.front(), times.back()), 29 * 40 + pauseMs + 400);
  EXPECT_GE(took, std::chrono::milliseconds(1200 + pauseMs));
  EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {3, 1}, {4, 0}}));
}

// Media with sound on a machine without a sound device run on the wall
// clock as video-only media do: every picture on time (40 ms apart), the
// position and the end reported. Without a sound device the programs make
// no player; a player whose device does not open is the other case.
TEST_F(SurfMediaPlaybackTest, WithoutASoundDeviceSoundMediaRunOnTheWallClock) {
  const std::string file = SoundClip(dir, "clip.mp4", "-bf 0 -c:a aac");
  const std::vector<std::string> want = videoclip::FrameMD5s(file, "-map 0:v -pix_fmt yuv420p");
  for (const bool noPlayer : {true, false}) {
    SCOPED_TRACE(noPlayer ? "no player" : "no device");
    if (!noPlayer) {
      devices.failOpen = 1;
      player = std::make_unique<CClientAudioPlayer>(&devices, nullptr);
      SetMediaAudioPlayer(player.get());
    }
    {
      std::lock_guard<std::mutex> l(log.mutex);
      log.yuvMD5.clear();
    }
    {
      std::lock_guard<std::mutex> l(gate.mutex);
      gate.realTimes.clear();
    }
    runner.host.ClearReports();
    Create(file, 100, 0, GetSystemSurfClock());
    PlayToEnd();
    EXPECT_EQ(Shown(), want);
    std::vector<std::chrono::steady_clock::time_point> times;
    {
      std::lock_guard<std::mutex> l(gate.mutex);
      times = gate.realTimes;
    }
    ASSERT_EQ(times.size(), 30u);
    EXPECT_GE(MsBetween(times.front(), times.back()), 29 * 40 - 100);
    EXPECT_LE(MsBetween(times.front(), times.back()), 29 * 40 + 400);
    EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {3, 1}, {4, 0}}));
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
}

// A packet that does not fit the packet buffer even after compaction is
// dropped and counted; playback goes on. (The packets are queued for the
// video thread when the sound has a device to play on.)
TEST_F(SurfMediaPlaybackTest, OversizePacketsAreDropped) {
  const std::string file = videoclip::MakeClip(
      dir, "clip.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.6 "
      "-f lavfi -i sine=sample_rate=8000:duration=0.6 -c:v libx264 -g 5 -bf 0 -c:a aac");
  player = std::make_unique<CClientAudioPlayer>(&devices, nullptr);
  SetMediaAudioPlayer(player.get());
  Create(file);
  surface->SetPacketBufferBytes(3000);
  CPacedDevice device(&devices);
  PlayToEnd();
  EXPECT_GT(surface->GetDroppedPackets(), 0u);
  EXPECT_LT(Shown().size(), 15u);
  EXPECT_EQ(States().back(), std::make_pair(4u, 0u));
}

// Names libavformat must not open: playlists, concatenation, network and
// pipe protocols, and "http:" (five characters: not a download).
TEST_F(SurfMediaPlaybackTest, NamesOutsideTheWhitelistsFail) {
  const std::string clip = s_videoOnly;
  const std::string playlist = dir.File("list.m3u8");
  FILE* f = fopen(playlist.c_str(), "w");
  ASSERT_TRUE(f);
  fprintf(f, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.2,\n%s\n#EXT-X-ENDLIST\n", clip.c_str());
  fclose(f);
  for (const std::string& name :
       {playlist, "concat:" + clip + "|" + clip, std::string("tcp://127.0.0.1:9"),
        std::string("pipe:0"), std::string("http:")}) {
    SCOPED_TRACE(name);
    runner.host.ClearReports();
    Create(name);
    PlayToEnd();
    EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    EXPECT_EQ(Requests(), 0);
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
  EXPECT_TRUE(Shown().empty());
}

TEST(MediaNames, RemoteNamesAndLocalPaths) {
  EXPECT_TRUE(CSurfMediaPlayback::IsRemoteMediaName("http:x"));
  EXPECT_TRUE(CSurfMediaPlayback::IsRemoteMediaName("https:"));
  EXPECT_TRUE(CSurfMediaPlayback::IsRemoteMediaName("file:a"));
  EXPECT_FALSE(CSurfMediaPlayback::IsRemoteMediaName("http:"));
  EXPECT_FALSE(CSurfMediaPlayback::IsRemoteMediaName("file:"));
  EXPECT_FALSE(CSurfMediaPlayback::IsRemoteMediaName("ftp://x/y"));
  EXPECT_FALSE(CSurfMediaPlayback::IsRemoteMediaName("/tmp/http:x"));
  struct Case {
    std::string name, path;
  };
  const std::string longest(255, 'a'), tooLong(256, 'a');
  for (const Case& c : std::vector<Case>{
           {"http://ctl/media/clip.mp4", "/c/clip.mp4"},
           {"file:clip.mp4", "/c/file:clip.mp4"},
           {"http:x", "/c/http:x"},
           {"https://ctl/" + longest, "/c/" + longest},
           {"https://ctl/" + tooLong, ""},
           {"http://ctl/", ""},
           {"http://ctl/..", ""},
           {"http://ctl/.", ""},
           {"http://ctl/../x/..", ""},
           {std::string("http://ctl/a\0b", 14), ""},
       })
    EXPECT_EQ(CMediaDownload::LocalPath(c.name, "/c"), c.path) << c.name;
  EXPECT_EQ(CMediaDownload::LocalPath("http://ctl/clip.mp4", ""), "");
}

// A download through the controller: sub-code 16 asks for the file, pieces
// 17 show progress, the complete file plays; the next play reuses it.
TEST_F(SurfMediaPlaybackTest, DownloadsThenReusesTheCachedFile) {
  const std::string file = s_videoOnly;
  const std::string bytes = testref::ReadWholeFile(file);
  const std::string name = "http://ctl/media/clip.mp4";
  Create(name, 50, (uint32_t)bytes.size());
  PlayToEnd();
  std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].sub, 16u);
  EXPECT_EQ(reports[0].name, name);
  bool visible = false;
  EXPECT_EQ(surface->GetStatusText(&visible), "Downloading Content...");
  EXPECT_TRUE(visible);
  const size_t half = bytes.size() / 2;
  Piece(Bytes(bytes.begin(), bytes.begin() + half), (uint32_t)bytes.size());
  char progress[64];
  snprintf(progress, sizeof progress, "Transferring Content %.1f%%", half * 100.0 / bytes.size());
  EXPECT_EQ(surface->GetStatusText(&visible), progress);
  EXPECT_TRUE(visible);
  Piece(Bytes(bytes.begin() + half, bytes.end()), (uint32_t)bytes.size());
  surface->GetStatusText(&visible);
  EXPECT_FALSE(visible);
  surface->JoinPlayback();
  EXPECT_EQ(Shown(), s_videoOnlyMD5);
  EXPECT_EQ(testref::ReadWholeFile(cache + "/clip.mp4"), bytes);
  struct stat st;
  ASSERT_EQ(lstat((cache + "/clip.mp4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The cached file of exactly the expected size plays without asking.
  runner.host.ClearReports();
  PlayToEnd();
  EXPECT_EQ(Requests(), 0);
  EXPECT_EQ(Shown().size(), 60u);
  EXPECT_EQ(States().back(), std::make_pair(4u, 0u));
}

// A hostile controller names its media after the client's own files in the
// cache folder: they keep their bytes, the media go to the media folder.
TEST_F(SurfMediaPlaybackTest, MediaNamedAfterAClientFileLeaveItAlone) {
  const std::string bytes = testref::ReadWholeFile(s_videoOnly);
  const std::string own = cacheHome.Path() + "/ovra";
  ASSERT_EQ(MakeFolders(own, 0700), 1);
  for (const char* name : {"servers.txt", "mysystems.dat"}) {
    SCOPED_TRACE(name);
    {
      FILE* f = fopen((own + "/" + name).c_str(), "w");
      ASSERT_TRUE(f);
      fputs("own", f);
      fclose(f);
    }
    runner.host.ClearReports();
    Create(std::string("http://ctl/") + name, 50, (uint32_t)bytes.size());
    PlayToEnd();
    EXPECT_EQ(Requests(), 1);
    Piece(Bytes(bytes.begin(), bytes.end()), (uint32_t)bytes.size());
    surface->JoinPlayback();
    EXPECT_EQ(testref::ReadWholeFile(own + "/" + name), "own");
    EXPECT_EQ(testref::ReadWholeFile(cache + "/" + name), bytes);
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
}

// Something planted at the file's name: a link is never followed or reused,
// the download replaces it and the link's target stays as it was.
TEST_F(SurfMediaPlaybackTest, PlantedLinkIsNotFollowed) {
  const std::string file = s_videoOnly;
  const std::string bytes = testref::ReadWholeFile(file);
  // A victim of exactly the expected size, so a followed link would pass
  // the size check.
  const std::string victim = dir.File("victim");
  {
    FILE* f = fopen(victim.c_str(), "w");
    ASSERT_TRUE(f);
    fwrite(std::string(bytes.size(), 'v').data(), 1, bytes.size(), f);
    fclose(f);
  }
  Create("http://ctl/clip.mp4", 50, (uint32_t)bytes.size());
  ASSERT_EQ(MakeFolders(cache, 0700), 1);
  ASSERT_EQ(symlink(victim.c_str(), (cache + "/clip.mp4").c_str()), 0);
  PlayToEnd();
  EXPECT_EQ(Requests(), 1);
  Piece(Bytes(bytes.begin(), bytes.end()), (uint32_t)bytes.size());
  surface->JoinPlayback();
  EXPECT_EQ(testref::ReadWholeFile(victim), std::string(bytes.size(), 'v'));
  struct stat st;
  ASSERT_EQ(lstat((cache + "/clip.mp4").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Shown().size(), 30u);
}

// Bad names fail without a request; bytes past the expected size abandon
// the download and leave no file behind.
TEST_F(SurfMediaPlaybackTest, BadNamesAndSurplusBytesAreRefused) {
  for (const std::string& name : {std::string("http://ctl/.."), std::string("https://ctl/"),
                                  "https://ctl/" + std::string(256, 'a')}) {
    SCOPED_TRACE(name);
    runner.host.ClearReports();
    Create(name, 50, 10);
    PlayToEnd();
    EXPECT_EQ(Requests(), 0);
    EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
  struct Case {
    std::vector<uint32_t> pieces;
    uint32_t total;
  };
  // 100 bytes expected: one piece too many, two that add up to too many, and
  // a total that ends the file short.
  for (const Case& c : std::vector<Case>{{{150}, 150}, {{60, 60}, 120}, {{40}, 40}}) {
    runner.host.ClearReports();
    Create("http:x", 50, 100);
    PlayToEnd();
    EXPECT_EQ(Requests(), 1);
    for (uint32_t n : c.pieces) Piece(Bytes(n, 0x55), c.total);
    EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    // Further pieces belong to no download.
    Piece(Bytes(4, 0x55), c.total);
    EXPECT_EQ(States().size(), 1u);
    struct stat st;
    EXPECT_NE(lstat((cache + "/http:x").c_str(), &st), 0);
    EXPECT_EQ(ListDir(cache).size(), 0u) << "a temporary file was left";
    runner.Root()->RemoveChild(surface);
    delete surface;
    surface = nullptr;
  }
  // A length beyond the message is ignored.
  Create("http:x", 50, 100);
  PlayToEnd();
  runner.FeedExpr("message(CUSTOM, u32(50, 17, 1000, 100) + bytes(8))");
  bool visible = false;
  EXPECT_EQ(surface->GetStatusText(&visible), "Downloading Content...");
}

}  // namespace

namespace {

// The picture drawn by Paint through the GL render objects: a flat colour
// clip, its last picture on the screen as the BT.601 limited-range formula
// gives it from the file's own samples.
class SurfMediaPlaybackGLTest : public glharness::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateShaders();
    RegisterMediaSurfTypes();
    runner = new surftest::CSceneRunner(kScreenWidth, kScreenHeight, s_gl);
    runner->Frame();
  }
  void TearDown() override {
    if (runner) {
      delete runner;  // deletes the surface, whose thread has ended
      runner = nullptr;
      DestroyShaders();
    }
    GLTest::TearDown();
  }
  surftest::CSceneRunner* runner = nullptr;
};

TEST_F(SurfMediaPlaybackGLTest, PaintDrawsTheLastPicture) {
  testref::TempDir dir;
  const std::string file = videoclip::MakeClip(
      dir, "flat.mp4",
      "-f lavfi -i color=c=0x3060A0:size=64x48:rate=25:duration=0.2 -c:v libx264 -pix_fmt "
      "yuv420p");
  const Bytes raw = videoclip::RawFrames(file, "yuv420p");
  ASSERT_EQ(raw.size() % (64 * 48 * 3 / 2), 0u);
  const uint8_t* last = raw.data() + raw.size() - 64 * 48 * 3 / 2;
  const double y = last[24 * 64 + 32], u = last[64 * 48 + 12 * 32 + 16],
               v = last[64 * 48 + 32 * 24 + 12 * 32 + 16];
  auto level = [](double x) { return (int)std::lround(std::clamp(x, 0.0, 255.0)); };
  const int r = level(1.164 * (y - 16) + 1.596 * (v - 128));
  const int g = level(1.164 * (y - 16) - 0.392 * (u - 128) - 0.813 * (v - 128));
  const int b = level(1.164 * (y - 16) + 2.017 * (u - 128));
  runner->FeedExpr("tree(INSERT_TREE, [(0, Record(50, 50, (0, 8, 64, 48), payload=media_payload(" +
                   std::string("'") + file + "')))])");
  auto* surface = dynamic_cast<CSurfMediaPlayback*>(runner->Find(50));
  ASSERT_NE(surface, nullptr);
  runner->FeedExpr("media_command(50, 3)");
  surface->JoinPlayback();
  runner->Frame();
  const std::vector<uint8_t> pixels = runner->Frame();
  const uint32_t want = 0xFF000000u | (uint32_t)b << 16 | (uint32_t)g << 8 | (uint32_t)r;
  for (auto [px, py] : {std::pair{32, 32}, std::pair{2, 10}, std::pair{61, 53}})
    EXPECT_LE(glharness::ChannelDistance(runner->Pixel(pixels, px, py), want), 3)
        << px << "," << py << " " << std::hex << runner->Pixel(pixels, px, py) << " " << want;
  // Above and below the surface the root shows, untouched by the picture
  // and by the hidden status text.
  EXPECT_GT(glharness::ChannelDistance(runner->Pixel(pixels, 32, 4), want), 3);
  EXPECT_GT(glharness::ChannelDistance(runner->Pixel(pixels, 32, 60), want), 3);
}

}  // namespace
