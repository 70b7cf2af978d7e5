// The configurator's sound: the controller's sounds (a slot's sound, the
// click sound of a pressed button) play on the program's audio device, and
// the microphone reaches another viewer the controller attaches. SDL's disk
// driver stands in for the sound card: what plays is written to a file in
// the test's folder, which the test reads back as samples, and the
// microphone is read from a file the test writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/filebytes.h"
#include "common/pyref.h"
#include "common/tone.h"
#include "e2e/common/audioviewer.h"
#include "e2e/configurator/configuratortest.h"

namespace e2e {
namespace {

class ConfiguratorSound : public ConfiguratorTest {
 protected:
  void SetUp() override {
    ConfiguratorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_env.insert(m_env.end(), {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Speaker(),
                               "SDL_DISKAUDIOFILEIN=" + Microphone()});
  }
  std::string Speaker() { return m_tmp.File("speaker.raw"); }
  std::string Microphone() { return m_tmp.File("microphone.raw"); }
  std::string Errors() { return m_tmp.File("errors.txt"); }
  // The session, with the program's standard error in a file (it inherits
  // the test's).
  void StartSessionWithErrorsIn(const std::string& errors) {
    const int saved = dup(2);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    StartSession();
    dup2(saved, 2);
    close(saved);
    close(file);
  }
  // The intercom started (twice) on the scripted camera's 500 Hz L16
  // stream: the tone reaches the speaker, with the microphone's input file
  // or without it; standard error tells of a missing microphone once. Each
  // session ends with TEARDOWN: the restart's, then the stop's (stopFirst)
  // or the reset's of the controller's 20169.
  void PlayIntercom(bool microphone, bool stopFirst) {
    const int rate = 16000;
    // Three seconds of 500 Hz as the station sends it (big-endian L16).
    std::string station;
    for (int16_t v : testref::ToneSamples(rate, 500, 3 * rate, 10000)) {
      station.push_back((char)((uint16_t)v >> 8));
      station.push_back((char)(v & 0xFF));
    }
    testref::WriteFileBytes(m_tmp.File("station.raw"), station);
    // A quiet microphone, or none.
    if (microphone) testref::WriteFileBytes(Microphone(), std::string(8 * rate, '\0'));
    CChildProcess camera;
    ASSERT_TRUE(camera.StartPeer(
        "rtsp_camera.py", {"--media", "l16:" + m_tmp.File("station.raw"), "--l16-rate", "16000"}));
    const std::string port = camera.WaitFor("PORT ", kWaitMs);
    ASSERT_NE(port, "");
    ASSERT_NO_FATAL_FAILURE(StartSessionWithErrorsIn(Errors()));
    // Codec 7 (L16), rate 16, volume 100. The camera says PLAYING when it
    // has answered PLAY, which the program may not have read yet: the
    // restart waits for the first session's sound, so that it ends a
    // session that plays (one still being set up is dropped without
    // TEARDOWN).
    size_t first = 0;
    for (int start = 0; start < 2; start++) {
      ASSERT_TRUE(
          m_ctl.WriteLine("intercom rtsp://127.0.0.1:" + port.substr(5) + "/door 7 16 100"));
      ASSERT_NE(camera.WaitFor("PLAYING", kWaitMs), "");
      if (start == 0) {
        const std::vector<int16_t> heard = testref::WaitSounding(Speaker(), rate / 10, kWaitMs);
        first = (size_t)std::count_if(heard.begin(), heard.end(), [](int16_t v) { return v; });
        ASSERT_GT(first, 0u) << "the first session did not reach the speaker";
      }
    }
    // A second of the station's tone on the speaker after the first
    // session's; the speaker and the microphone run apart, so silence may
    // fall between the tone's frames.
    std::vector<int16_t> played;
    const long end = NowMs() + kWaitMs;
    size_t sounding = 0;
    while (sounding < first + (size_t)rate && NowMs() < end) {
      usleep(50000);
      played = testref::Sounding(testref::Samples16(testref::ReadFileBytes(Speaker())));
      sounding = (size_t)std::count_if(played.begin(), played.end(), [](int16_t v) { return v; });
    }
    ASSERT_GE(sounding, first + (size_t)rate) << "the intercom did not reach the speaker";
    EXPECT_TRUE(testref::ToneDominates(played, rate, 500, {250, 1000, 2000, 4000}));
    // The second start ended the first session with TEARDOWN, and the
    // stop (or the controller's 20169, which resets the intercom) ends the
    // second one so.
    const std::vector<std::string>& seen = camera.Seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "TEARDOWN"), 1);
    if (stopFirst) ASSERT_TRUE(m_ctl.WriteLine("intercomstop"));
    ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
    EXPECT_NE(camera.WaitFor("TEARDOWN", kWaitMs), "");
    EXPECT_EQ(ExitStatus(kWaitMs), 0) << ReadFile(Errors());
    camera.Stop(kWaitMs);
    std::vector<std::string> told;
    std::istringstream lines(ReadFile(Errors()));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("intercom:", 0) == 0) told.push_back(line);
    const std::vector<std::string> missing = {
        "intercom: no microphone, the station is heard but not answered"};
    EXPECT_EQ(told, microphone ? std::vector<std::string>{} : missing);
  }
  // A tone made by Python's wave module, in a file for the controller.
  std::string ToneFile(const std::string& name, int rate, int hz, int ms) {
    const std::vector<uint8_t> wav = testref::ToneWav(rate, hz, ms, 12000);
    testref::WriteFileBytes(m_tmp.File(name), std::string(wav.begin(), wav.end()));
    return m_tmp.File(name);
  }
};

// A sound put in a slot and played by the controller comes out of the
// speaker at its own rate, as long as it was and at its frequency; the
// click sound then plays when the user presses a button.
TEST_F(ConfiguratorSound, ControllerSoundsPlayOnTheSpeaker) {
  const int rate = 22050;
  const std::string slot = ToneFile("slot.wav", rate, 880, 500);
  const std::string click = ToneFile("click.wav", rate, 2500, 150);
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));

  ASSERT_TRUE(m_ctl.WriteLine("sound 4 @" + slot));
  ASSERT_TRUE(m_ctl.WriteLine("playsound 4 100"));
  // The tone starts on a zero crossing: its first sample is silence.
  const size_t slotSamples = (size_t)rate / 2;
  std::vector<int16_t> played = testref::WaitSounding(Speaker(), slotSamples - 1, kWaitMs);
  ASSERT_GE(played.size(), slotSamples - 1) << "the speaker played no slot sound";
  EXPECT_LE(played.size(), slotSamples);
  EXPECT_TRUE(testref::ToneDominates(played, rate, 880, {440, 1320, 2500}));

  // The click sound plays only once the player has closed after the slot's
  // sound; a press that came too early is answered but silent, so the test
  // presses again until the click sounds.
  ASSERT_TRUE(m_ctl.WriteLine("clicksound 100 @" + click));
  const size_t clickSamples = (size_t)rate * 150 / 1000;
  const long end = NowMs() + kWaitMs;
  std::vector<int16_t> clicked;
  do {
    Xdo({"mousemove", "--window", m_window, "700", "350", "click", "1"});
    ASSERT_NE(Expect("RECV 0 20201 "), "");
    // A device reopened for the click starts a fresh speaker file.
    clicked = testref::WaitSounding(Speaker(), clickSamples - 1, 2000);
  } while (!testref::ToneDominates(clicked, rate, 2500, {880, 1250, 5000}) && NowMs() < end);
  EXPECT_TRUE(testref::ToneDominates(clicked, rate, 2500, {880, 1250, 5000}))
      << "no click sound (" << clicked.size() << " samples of sound)";
  EXPECT_LE(clicked.size(), clickSamples);

  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

// The controller attaches another viewer to this machine's microphone (raw
// PCM over UDP on loopback): the microphone, through the echo canceller,
// reaches it at 16 kHz with the tone it heard.
TEST_F(ConfiguratorSound, MicrophoneReachesAnAudioViewer) {
  const int rate = 16000;
  // Four seconds of 700 Hz, more than the test listens to.
  testref::WriteFileBytes(Microphone(),
                          testref::SampleBytes(testref::ToneSamples(rate, 700, 4 * rate, 8000)));
  CRawAudioViewer viewer;
  ASSERT_NE(viewer.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // Flags 2: raw PCM, no encoding.
  ASSERT_TRUE(m_ctl.WriteLine("audioviewer 9 127.0.0.1 " + std::to_string(viewer.Port()) + " 2"));
  const std::vector<int16_t> settled = viewer.ReadSettledSecond(rate, kWaitMs);
  ASSERT_FALSE(settled.empty()) << "the audio viewer heard too little";
  EXPECT_TRUE(testref::ToneDominates(settled, rate, 700, {350, 1050, 2000, 4000}));
  ASSERT_TRUE(m_ctl.WriteLine("audioviewerend 9"));
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
}

// The controller starts the intercom on a door station's RTSP stream (L16
// at 16 kHz from the scripted camera): the voice unit plays it on the
// speaker while it listens to the microphone.
TEST_F(ConfiguratorSound, IntercomPlaysOnTheSpeaker) { PlayIntercom(true, true); }

// On a machine without a microphone (SDL cannot open the capture device:
// its input file is missing) the station is still heard, on the speaker
// alone, and the program says once on standard error that the microphone
// is missing.
TEST_F(ConfiguratorSound, IntercomWithoutAMicrophonePlaysOnTheSpeaker) {
  PlayIntercom(false, false);
}

// On a machine without a sound card (ALSA with a configuration that names
// none) the program says once on standard error that it has no sound, and
// the controller's sounds change nothing else: the session goes on and ends
// as usual.
TEST_F(ConfiguratorSound, WithoutASoundCardTheProgramSaysSoOnceAndGoesOn) {
  testref::WriteFileBytes(m_tmp.File("alsa.conf"), "");
  m_env = {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + m_tmp.File("alsa.conf")};
  const std::string slot = ToneFile("slot.wav", 16000, 880, 100);
  const std::string errors = Errors();
  ASSERT_NO_FATAL_FAILURE(StartSessionWithErrorsIn(errors));
  ASSERT_NO_FATAL_FAILURE(ShowTree());
  // The button is pressed once it is on the screen (a press before the
  // tree arrived meets no surface).
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  ASSERT_TRUE(m_ctl.WriteLine("sound 2 @" + slot));
  ASSERT_TRUE(m_ctl.WriteLine("clicksound 100 @" + slot));
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(m_ctl.WriteLine("playsound 2 100"));
    Xdo({"mousemove", "--window", m_window, "700", "350", "click", "1"});
    ASSERT_NE(Expect("RECV 0 20201 "), "");
  }
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(20169)"));
  EXPECT_EQ(ExitStatus(kWaitMs), 0);
  std::vector<std::string> audio;
  std::istringstream lines(ReadFile(errors));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("audio:", 0) == 0 || line.find("ALSA") != std::string::npos)
      audio.push_back(line);
  EXPECT_EQ(audio, std::vector<std::string>{"audio: no sound device (SDL driver alsa), no sound"});
}

}  // namespace
}  // namespace e2e
