#include "media/audiorecorder.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "media/audiodevice.h"
#include "media/echocanceller.h"
#include "media/intercomhub.h"

CAudioRecorderVoice::CAudioRecorderVoice(CIntercomHub* owner, CAudioDeviceFactory* devices,
                                         CEchoCancellerFactory* cancellers,
                                         CClientAudioPlayer* fallback)
    : CAudioRecorder(owner), m_devices(devices), m_cancellers(cancellers), m_fallback(fallback) {}

CAudioRecorderVoice::~CAudioRecorderVoice() {
  Stop();
  std::lock_guard<std::mutex> l(m_lock);
  if (m_mic) m_mic->Close();
  if (m_speaker) m_speaker->Close();
}

int CAudioRecorderVoice::InitVoiceUnit() {
  if (!m_devices) return 0;
  CAudioSpec spec;
  spec.rate = kRate;
  spec.channels = 1;
  spec.bits = 16;
  spec.callbackBytes = kFrame * 2;
  m_canceller = m_cancellers ? m_cancellers->Create(static_cast<int>(kRate), kFrame, kTail)
                             : nullptr;
  m_mic = m_devices->Create(1);
  const bool mic = m_mic && m_mic->Open(spec, [this](uint8_t* d, uint32_t n) { OnCapture(d, n); });
  m_speaker = m_devices->Create(0);
  const bool speaker =
      m_speaker && m_speaker->Open(spec, [this](uint8_t* d, uint32_t n) { OnRender(d, n); });
  if (m_canceller && mic && speaker) return 1;
  // Nothing half-made is kept but the speaker: the station is still heard
  // on it (without a microphone there is no echo to cancel), and a
  // microphone the unit could not use is taken by the fallback capture.
  if (m_mic) m_mic->Close();
  m_mic.reset();
  m_canceller.reset();
  if (speaker) {
    m_plainSpeaker = 1;
  } else {
    m_speaker.reset();
  }
  m_micMissing = !mic;
  if (m_micMissing) {
    static std::atomic<int> told{0};
    if (!told.exchange(1))
      fprintf(stderr, "intercom: no microphone, the station is heard but not answered\n");
  }
  return 0;
}

int CAudioRecorderVoice::Start() {
  std::lock_guard<std::mutex> l(m_lock);
  if (m_running) return 1;
  m_running = 1;
  ++m_generation;
  if (m_ready && !m_ready()) {
    // Stop takes the thread of an earlier start with it, so none is kept.
    const uint32_t generation = m_generation;
    m_setupThread = std::thread([this, generation] { SetupThread(generation); });
    return 1;
  }
  StartDevicesLocked();
  return 1;
}

void CAudioRecorderVoice::SetupThread(uint32_t generation) {
  std::unique_lock<std::mutex> l(m_lock);
  auto cancelled = [&] { return !m_running || m_generation != generation; };
  while (!cancelled() && !m_ready()) {
    printf("Init Audio Record failed...\n");
    if (m_setupWake.wait_for(l, std::chrono::milliseconds(250), cancelled)) return;
  }
  if (!cancelled()) StartDevicesLocked();
}

void CAudioRecorderVoice::StartDevicesLocked() {
  if (!m_initDone) {
    m_voice = InitVoiceUnit();
    m_initDone = 1;
  }
  m_devicesRunning = 1;
  m_quit = 0;
  m_thread = std::thread([this] { ProcessThread(); });
  if (m_voice) {
    m_speaker->Start();
    m_mic->Start();
    return;
  }
  if (m_plainSpeaker) m_speaker->Start();
  // Without a microphone capture stays off.
  if (m_fallback && !m_micMissing) m_fallback->StartCaptureToSink(kRate, this);
}

int CAudioRecorderVoice::Stop() {
  std::thread setup;
  {
    std::lock_guard<std::mutex> l(m_lock);
    setup = std::move(m_setupThread);
    if (!m_running) {
      // Nothing runs; an ended set-up thread is only joined.
    } else {
      m_running = 0;
      m_setupWake.notify_all();
      if (m_devicesRunning) {
        m_devicesRunning = 0;
        // Devices first, so no callback feeds the rings any more.
        if (m_voice) {
          m_mic->Stop();
          m_speaker->Stop();
        } else {
          if (m_plainSpeaker) m_speaker->Stop();
          if (m_fallback && !m_micMissing) m_fallback->StopInput();
        }
        m_quit = 1;
        m_micReady.release();
        m_thread.join();
      }
    }
  }
  // Outside the lock, which the set-up thread takes to end.
  if (setup.joinable()) setup.join();
  return 1;
}

void CAudioRecorderVoice::Signal() {
  // At most one wake-up outstanding: the thread clears the count before it
  // drains the ring, so nothing pushed after that waits unseen.
  if (m_signals.fetch_add(1) == 0) m_micReady.release();
}

void CAudioRecorderVoice::OnCapture(uint8_t* data, uint32_t bytes) {
  m_micRing.Push(reinterpret_cast<const int16_t*>(data), bytes / 2);
  Signal();
}

void CAudioRecorderVoice::OnAudio(const uint8_t* bytes, uint32_t count, int level) {
  std::vector<int16_t> s(count / 2);
  if (!s.empty()) memcpy(s.data(), bytes, s.size() * 2);
  m_micRing.Push(s.data(), static_cast<uint32_t>(s.size()));
  Signal();
}

void CAudioRecorderVoice::OnRender(uint8_t* data, uint32_t bytes) {
  const uint32_t n = bytes / 2;
  const uint32_t got = m_speakerRing.Pop(reinterpret_cast<int16_t*>(data), n);
  memset(data + got * 2, 0, bytes - got * 2);
  // The speaker alone paces the processing thread, which refills its ring.
  if (m_plainSpeaker) Signal();
}

void CAudioRecorderVoice::FillPlainSpeaker() {
  int16_t far[kFrame];
  while (m_speakerRing.Available() < kPlainDepth) {
    const uint32_t got = m_owner ? m_owner->ReadPlayback(far, kFrame) : 0;
    if (!got) return;
    m_speakerRing.Push(far, got);
  }
}

void CAudioRecorderVoice::ProcessThread() {
  int16_t mic[kFrame], far[kFrame], out[kFrame];
  for (;;) {
    m_micReady.acquire();
    if (m_quit) return;
    m_signals = 0;
    if (m_plainSpeaker) FillPlainSpeaker();
    while (m_micRing.Available() >= static_cast<uint32_t>(kFrame)) {
      m_micRing.Pop(mic, kFrame);
      if (m_voice) {
        // The far end of this frame is what the speaker gets now.
        memset(far, 0, sizeof far);
        if (m_owner) m_owner->ReadPlayback(far, kFrame);
        m_speakerRing.Push(far, kFrame);
        m_canceller->Process(mic, far, out);
      } else {
        memcpy(out, mic, sizeof out);
      }
      if (m_owner) m_owner->OnMicAudio(CIntercomHub::MIC_INTERCOM, out, kFrame);
      m_frames++;
    }
  }
}
