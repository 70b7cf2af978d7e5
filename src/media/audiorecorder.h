// The recorders that the local media server starts for the microphone.
//
// `CAudioRecorderVoice`: capture and playback at 16 kHz mono on two audio
// devices, with echo cancelling: the microphone is cleaned against the
// intercom audio that the speaker plays. The device callbacks only move
// samples through lock-free rings; a processing thread ("AudioVoice") takes
// 320-sample frames, reads the hub's playback ring for the speaker, runs the
// echo canceller and hands the cleaned microphone to the hub. Without
// devices or canceller it falls back to the client audio player's capture,
// whose blocks take the same road (the hub hears only the processing
// thread), and the speaker alone plays the hub's ring: each callback wakes
// the processing thread, which keeps the speaker's ring a few frames deep.
// Without a microphone capture stays off and the speaker still plays.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "media/clientaudioplayer.h"
#include "media/spscring.h"

class CAudioDevice;
class CAudioDeviceFactory;
class CEchoCanceller;
class CEchoCancellerFactory;
class CIntercomHub;

class CAudioRecorder {
 public:
  explicit CAudioRecorder(CIntercomHub* owner) : m_owner(owner) {}
  virtual ~CAudioRecorder() {}
  virtual int Start() { return 0; }
  virtual int Stop() { return 0; }
  // What must answer 1 before the recorder sets up (see the voice unit);
  // recorders without a set-up ignore it.
  virtual void SetReadyCheck(std::function<int()> ready) {}

 protected:
  CIntercomHub* m_owner;
};

class CAudioRecorderVoice : public CAudioRecorder, public CAudioRecorderDelegate {
 public:
  static constexpr uint32_t kRate = 16000;
  static constexpr int kFrame = 320;  // 20 ms
  static constexpr int kTail = 4096;  // 256 ms
  static constexpr uint32_t kRingSamples = 16000;
  // How far the speaker alone is kept ahead (60 ms).
  static constexpr uint32_t kPlainDepth = 3 * kFrame;

  CAudioRecorderVoice(CIntercomHub* owner, CAudioDeviceFactory* devices,
                      CEchoCancellerFactory* cancellers, CClientAudioPlayer* fallback);
  ~CAudioRecorderVoice() override;
  CAudioRecorderVoice(const CAudioRecorderVoice&) = delete;
  CAudioRecorderVoice& operator=(const CAudioRecorderVoice&) = delete;

  // Asked (under the start lock) before the devices are set up; while it
  // answers 0 a set-up thread ("AudioRecordSetup") prints "Init Audio
  // Record failed..." and asks again every 250 ms, and a Stop ends it. None
  // (the default): the devices start at once.
  void SetReadyCheck(std::function<int()> ready) override { m_ready = std::move(ready); }
  // 1; the devices are set up once (later starts reuse them).
  int Start() override;
  int Stop() override;
  // The fallback capture's blocks (a capture device thread).
  void OnAudio(const uint8_t* bytes, uint32_t count, int level) override;

  // 1 when the voice devices run, 0 on the fallback.
  int UsesVoiceUnit() const { return m_voice; }
  // On the fallback: the speaker plays the hub's ring alone (1), and the
  // microphone could not be opened (1).
  int UsesPlainSpeaker() const { return m_plainSpeaker.load(); }
  int IsMicMissing() const { return m_micMissing; }
  uint32_t GetFramesProcessed() const { return m_frames.load(); }

 private:
  int InitVoiceUnit();
  // Sets up (once) and starts the devices and the processing thread
  // (m_lock held).
  void StartDevicesLocked();
  void SetupThread(uint32_t generation);
  void ProcessThread();
  void OnCapture(uint8_t* data, uint32_t bytes);
  void OnRender(uint8_t* data, uint32_t bytes);
  // The processing thread tops up the speaker alone from the hub.
  void FillPlainSpeaker();
  void Signal();

  CAudioDeviceFactory* m_devices;
  CEchoCancellerFactory* m_cancellers;
  CClientAudioPlayer* m_fallback;
  std::mutex m_lock;  // Start and Stop
  int m_initDone = 0;
  int m_voice = 0;
  std::atomic<int> m_plainSpeaker{0};  // read by the speaker's callback
  int m_micMissing = 0;
  int m_running = 0;
  // The devices and processing thread run (m_lock).
  int m_devicesRunning = 0;
  std::function<int()> m_ready;
  // Each start's number: a set-up thread of an earlier start never starts
  // the devices (m_lock).
  uint32_t m_generation = 0;
  std::condition_variable m_setupWake;
  std::thread m_setupThread;
  std::unique_ptr<CAudioDevice> m_mic;
  std::unique_ptr<CAudioDevice> m_speaker;
  std::unique_ptr<CEchoCanceller> m_canceller;
  CSampleRing m_micRing{kRingSamples};
  CSampleRing m_speakerRing{kRingSamples};
  std::counting_semaphore<4> m_micReady{0};
  std::atomic<int> m_signals{0};
  std::atomic<int> m_quit{0};
  std::atomic<uint32_t> m_frames{0};
  std::thread m_thread;
};
