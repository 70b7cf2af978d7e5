// The SDL shell's audio as its main windows get it, on SDL's disk driver
// (what plays is written to SDL_DISKAUDIOFILE, the microphone is read from
// SDL_DISKAUDIOFILEIN) and the offscreen video driver: a controller's sound
// played by the window reaches the output file, the recorder the window's
// media server would make hears the input file, and without SDL audio the
// window gets no devices and the program goes on.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "common/tone.h"
#include "media/audiorecorder.h"
#include "media/intercomhub_double.h"
#include "shell/mainwnd.h"
#include "shell/sdl/headless/headlessshell.h"
#include "shell/sdl/sdlshell.h"

namespace {

constexpr uint32_t kRate = 16000;

// Before SDL starts: the offscreen video driver (as the other headless
// tests), and no real sound card for any test that does not choose a driver.
class CAudioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
  }
};
::testing::Environment* const s_audioEnv =
    ::testing::AddGlobalTestEnvironment(new CAudioEnvironment);

class CAudioShell : public CPumpedShell {
 public:
  CAudioShell() : CPumpedShell(Options()) {}
};

// The controller's sound in a slot (20159), then played (20160).
void PlaySlotSound(CMainWnd* wnd, uint32_t slot, const std::vector<uint8_t>& wav) {
  CQVMSG set(0, 20159, (uint32_t)wav.size() + 12, 0);
  set.WriteInt(slot);
  set.WriteInt((uint32_t)wav.size());
  set.WriteRaw(wav.data(), (uint32_t)wav.size());
  set.Rewind();
  wnd->DispatchMessage(&set);
  CQVMSG play(0, 20160, 8, 0);
  play.WriteInt(slot);
  play.WriteInt(100);
  play.Rewind();
  wnd->DispatchMessage(&play);
}

class SdlShellAudio : public ::testing::Test {
 protected:
  // The shell on the given audio driver (the disk files in the test's
  // folder); false (skipped, or failed under OVRA_REQUIRE_GL=1) without GL.
  bool OpenShell(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", m_dir.File("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", m_dir.File("in.raw").c_str(), 1);
    m_shell = std::make_unique<CAudioShell>();
    bool opened = false;
    m_skip = OpenHeadlessShell(m_shell.get(), &opened);
    if (!opened) m_shell.reset();
    return opened;
  }
  void TearDown() override {
    if (m_shell) m_shell->ReleaseMainWnd();
    m_shell.reset();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }

  testref::TempDir m_dir;
  std::unique_ptr<CAudioShell> m_shell;
  std::string m_skip;
};

// A sound the controller puts in a slot and plays (20159, 20160) goes
// through the window's player to the sound device: the disk file holds the
// tone, as long as it was and at its frequency. A window remade by the same
// shell (sleep and wake) plays through the same devices.
TEST_F(SdlShellAudio, SlotSoundPlayedByTheWindowReachesTheDevice) {
  HEADLESS_OPENED_OR_END(OpenShell("disk"));
  ASSERT_NE(m_shell->Media()->audio, nullptr);
  const std::vector<uint8_t> wav = testref::ToneWav(kRate, 1000, 400, 12000);
  const size_t toneSamples = kRate * 400 / 1000;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    m_shell->CreateMainWnd();
    CMainWnd* wnd = m_shell->MainWnd();
    ASSERT_NE(wnd, nullptr);
    PlaySlotSound(wnd, 5, wav);
    // The device writes as it plays, paced like a sound card; the shell's
    // main thread runs meanwhile. The tone starts on a zero crossing: its
    // first sample is silence.
    std::vector<int16_t> sounding;
    ASSERT_TRUE(m_shell->PumpUntil([&] {
      sounding =
          testref::Sounding(testref::Samples16(testref::ReadFileBytes(m_dir.File("out.raw"))));
      return sounding.size() + 1 >= toneSamples;
    })) << "the window's sound did not reach the device ("
        << sounding.size() << " samples)";
    m_shell->ReleaseMainWnd();
    // Nothing but the tone sounds (no repeat, no noise around it).
    EXPECT_LE(sounding.size(), toneSamples);
    EXPECT_TRUE(testref::ToneDominates(sounding, kRate, 1000, {500, 1500, 3000}));
    ASSERT_EQ(unlink(m_dir.File("out.raw").c_str()), 0);
  }
}

// The microphone the window's media server asks for is the voice unit on
// the shell's devices: it hears the input file (through the echo
// canceller) and hands it to the server in 320-sample frames.
TEST_F(SdlShellAudio, RecorderTheWindowGetsHearsTheMicrophone) {
  testref::WriteFileBytes(m_dir.File("in.raw"),
                          testref::SampleBytes(testref::ToneSamples(kRate, 1000, kRate / 2, 8000)));
  HEADLESS_OPENED_OR_END(OpenShell("disk"));
  ASSERT_TRUE(m_shell->Media()->makeRecorder);
  CIntercomHubDouble hub;
  std::unique_ptr<CAudioRecorder> recorder = m_shell->Media()->makeRecorder(&hub);
  ASSERT_NE(recorder, nullptr);
  ASSERT_EQ(recorder->Start(), 1);
  auto* voice = dynamic_cast<CAudioRecorderVoice*>(recorder.get());
  ASSERT_NE(voice, nullptr);
  EXPECT_TRUE(voice->UsesVoiceUnit());
  ASSERT_TRUE(
      hub.WaitFor(kHeadlessWaitMs, [](CIntercomHubDouble& h) { return h.mic.size() >= 6400; }));
  recorder->Stop();
  std::vector<int16_t> mic;
  {
    std::lock_guard<std::mutex> l(hub.lock);
    EXPECT_EQ(hub.mic.size() % 320, 0u);
    // After the canceller's first frames have settled.
    mic.assign(hub.mic.begin() + 1600, hub.mic.begin() + 6400);
  }
  EXPECT_TRUE(testref::ToneDominates(mic, kRate, 1000, {500, 1500, 2500, 4000}));
}

// Without SDL audio, or with a driver that lists no sound device (ALSA
// with a configuration that names no card), the windows get no devices and
// no recorder; a sound the controller plays then changes nothing, and the
// window goes on.
TEST_F(SdlShellAudio, WithoutASoundDeviceTheWindowRunsSilent) {
  testref::WriteFileBytes(m_dir.File("alsa.conf"), "");
  const struct {
    const char* driver;
    const char* alsaConfig;
  } cases[] = {{"no-such-driver", nullptr}, {"alsa", "alsa.conf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    if (c.alsaConfig) setenv("ALSA_CONFIG_PATH", m_dir.File(c.alsaConfig).c_str(), 1);
    const bool opened = OpenShell(c.driver);
    unsetenv("ALSA_CONFIG_PATH");
    HEADLESS_OPENED_OR_END(opened);
    EXPECT_EQ(m_shell->Media()->audio, nullptr);
    EXPECT_FALSE(m_shell->Media()->makeRecorder);
    m_shell->CreateMainWnd();
    CMainWnd* wnd = m_shell->MainWnd();
    ASSERT_NE(wnd, nullptr);
    PlaySlotSound(wnd, 1, testref::ToneWav(kRate, 1000, 100, 12000));
    EXPECT_TRUE(wnd->IsAnimationThreadRunning());
    m_shell->ReleaseMainWnd();
    m_shell.reset();
  }
}

}  // namespace
