// The voice unit on the test back end: microphone frames go through the
// echo canceller with the far end the speaker plays, and reach the hub only
// from the processing thread; without devices the player's capture serves.
#include "media/audiorecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "intercomhub_double.h"
#include "media/echocanceller.h"
#include "reportrecorder.h"
#include "testaudiodevice.h"

namespace {

// Subtracts the far end, so a test sees which far frame went with which
// microphone frame.
class SubtractingCanceller : public CEchoCanceller {
 public:
  void Process(const int16_t* mic, const int16_t* far, int16_t* out) override {
    for (int i = 0; i < 320; i++) out[i] = static_cast<int16_t>(mic[i] - far[i]);
  }
  int FrameSize() const override { return 320; }
};

class SubtractingFactory : public CEchoCancellerFactory {
 public:
  std::unique_ptr<CEchoCanceller> Create(int rate, int frame, int tail) override {
    created++;
    lastFrame = frame;
    lastTail = tail;
    return fail ? nullptr : std::make_unique<SubtractingCanceller>();
  }
  int created = 0, lastFrame = 0, lastTail = 0, fail = 0;
};

// A hub that also notes the thread OnMicAudio runs on.
class ThreadNotingHub : public CIntercomHubDouble {
 public:
  void OnMicAudio(int kind, const int16_t* s, uint32_t count) override {
    {
      std::lock_guard<std::mutex> l(lock);
      micThreads.push_back(std::this_thread::get_id());
      kinds.push_back(kind);
    }
    CIntercomHubDouble::OnMicAudio(kind, s, count);
  }
  std::vector<std::thread::id> micThreads;
  std::vector<int> kinds;
};

std::vector<uint8_t> Frame(int16_t value, int samples = 320) {
  std::vector<int16_t> s(samples, value);
  return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(s.data()),
                              reinterpret_cast<uint8_t*>(s.data()) + s.size() * 2);
}

TEST(VoiceUnit, MicThroughTheCancellerAgainstWhatTheSpeakerPlays) {
  CTestAudioFactory devices;
  SubtractingFactory cancellers;
  ThreadNotingHub hub;
  // The intercom's playback ring holds one frame of 100s.
  const std::vector<int16_t> playback(320, 100);
  hub.WritePlayback(playback.data(), 320);
  CAudioRecorderVoice voice(&hub, &devices, &cancellers, nullptr);
  EXPECT_EQ(voice.Start(), 1);
  EXPECT_TRUE(voice.UsesVoiceUnit());
  EXPECT_EQ(cancellers.lastFrame, 320);
  EXPECT_EQ(cancellers.lastTail, 4096);
  auto mic = devices.Input();
  auto speaker = devices.Output();
  ASSERT_TRUE(mic && speaker);
  EXPECT_EQ(mic->spec.rate, 16000u);
  EXPECT_EQ(mic->spec.callbackBytes, 640u);
  // Half a frame, then the rest: one frame reaches the hub.
  EXPECT_TRUE(mic->Feed(Frame(1000, 160)));
  EXPECT_TRUE(mic->Feed(Frame(1000, 160)));
  ASSERT_TRUE(hub.WaitFor(5000, [](CIntercomHubDouble& h) { return h.mic.size() >= 320; }));
  {
    std::lock_guard<std::mutex> l(hub.lock);
    EXPECT_EQ(hub.mic, std::vector<int16_t>(320, 900));  // 1000 minus the far end's 100
    EXPECT_NE(hub.micThreads[0], std::this_thread::get_id());
    EXPECT_EQ(hub.kinds[0], 1);
  }
  // The speaker plays that far end.
  EXPECT_EQ(speaker->Pump(640), Frame(100));
  // Second frame: the ring is empty now, the far end silent.
  mic->Feed(Frame(5));
  ASSERT_TRUE(hub.WaitFor(5000, [](CIntercomHubDouble& h) { return h.mic.size() >= 640; }));
  EXPECT_EQ(speaker->Pump(640), Frame(0));
  EXPECT_EQ(voice.Stop(), 1);
  EXPECT_FALSE(mic->Running());
  EXPECT_FALSE(speaker->Running());
  // A second start reuses the unit.
  EXPECT_EQ(voice.Start(), 1);
  EXPECT_EQ(cancellers.created, 1);
  EXPECT_TRUE(mic->Running());
}

TEST(VoiceUnit, FallsBackToThePlayersCapture) {
  CTestAudioFactory devices;
  SubtractingFactory cancellers;
  cancellers.fail = 1;
  ThreadNotingHub hub;
  CReportRecorder reports;
  CClientAudioPlayer player(&devices, &reports);
  CAudioRecorderVoice voice(&hub, &devices, &cancellers, &player);
  EXPECT_EQ(voice.Start(), 1);
  EXPECT_FALSE(voice.UsesVoiceUnit());
  auto in = devices.Input();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->spec.callbackBytes, 320u);  // the player's 320-byte capture buffers
  EXPECT_TRUE(player.IsCapturing());
  in->Feed(Frame(7, 160));
  in->Feed(Frame(7, 160));
  ASSERT_TRUE(hub.WaitFor(5000, [](CIntercomHubDouble& h) { return h.mic.size() >= 320; }));
  {
    std::lock_guard<std::mutex> l(hub.lock);
    EXPECT_EQ(hub.mic, std::vector<int16_t>(320, 7));
    EXPECT_NE(hub.micThreads[0], std::this_thread::get_id());
  }
  voice.Stop();
  EXPECT_FALSE(player.IsCapturing());
  EXPECT_FALSE(in->Running());
}

TEST(VoiceUnit, StopsAgainstRunningCallbacks) {
  CTestAudioFactory devices;
  SubtractingFactory cancellers;
  CIntercomHubDouble hub;
  CAudioRecorderVoice voice(&hub, &devices, &cancellers, nullptr);
  voice.Start();
  auto mic = devices.Input();
  auto speaker = devices.Output();
  std::atomic<int> quit{0};
  std::thread m([&] {
    while (!quit) mic->Feed(Frame(3));
  });
  std::thread s([&] {
    while (!quit) speaker->Pump(640);
  });
  auto micFrames = [&hub] {
    std::lock_guard<std::mutex> l(hub.lock);
    return hub.micCalls;
  };
  ASSERT_TRUE(hub.WaitFor(10000, [](CIntercomHubDouble& h) { return h.micCalls > 0; }));
  for (int i = 0; i < 20; i++) {
    voice.Stop();
    voice.Start();
  }
  // Still processing after all that.
  const int before = micFrames();
  EXPECT_TRUE(hub.WaitFor(10000, [before](CIntercomHubDouble& h) { return h.micCalls > before; }));
  quit = 1;
  m.join();
  s.join();
  voice.Stop();
}

}  // namespace

// The set-up waits while the shell is not ready: no device is made until it
// is, and a Stop during the wait ends it without making any.
TEST(VoiceUnit, WaitsForTheShellBeforeMakingTheDevices) {
  CTestAudioFactory devices;
  SubtractingFactory cancellers;
  CIntercomHubDouble hub;
  CAudioRecorderVoice voice(&hub, &devices, &cancellers, nullptr);
  std::mutex lock;
  std::condition_variable changed;
  int asked = 0;
  bool ready = false;
  voice.SetReadyCheck([&] {
    std::lock_guard<std::mutex> l(lock);
    asked++;
    changed.notify_all();
    return ready ? 1 : 0;
  });
  // Asked at the start and then by the set-up thread, which asks again.
  auto waitAsked = [&](int n) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(10), [&] { return asked >= n; });
  };
  EXPECT_EQ(voice.Start(), 1);
  ASSERT_TRUE(waitAsked(3));
  voice.Stop();
  EXPECT_EQ(cancellers.created, 0);
  EXPECT_EQ(devices.Input(), nullptr);
  int before;
  {
    std::lock_guard<std::mutex> l(lock);
    before = asked;
  }
  EXPECT_EQ(voice.Start(), 1);
  ASSERT_TRUE(waitAsked(before + 2));
  {
    std::lock_guard<std::mutex> l(lock);
    ready = true;
    before = asked;
  }
  // The answer that says ready and the start after it are one step under
  // the recorder's lock, which Stop takes.
  ASSERT_TRUE(waitAsked(before + 1));
  voice.Stop();
  EXPECT_EQ(cancellers.created, 1);
  EXPECT_NE(devices.Input(), nullptr);
  EXPECT_TRUE(voice.UsesVoiceUnit());
}
