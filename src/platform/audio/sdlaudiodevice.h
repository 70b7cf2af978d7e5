// The SDL2 back end of CAudioDevice: SDL audio devices in callback mode,
// opened with exactly the format asked for (SDL converts for the hardware).
// SDL's audio subsystem is initialised while a factory exists; the driver
// is SDL's choice, or SDL_AUDIODRIVER's (tests use "disk"). A subsystem
// that cannot start or has no output device at all, and the first device of
// each direction that cannot open, are told once on standard error; the
// program goes on silent. Devices are counted once, at construction.
#pragma once

#include <atomic>
#include <memory>

#include "media/audiodevice.h"

class CSDLAudioFactory : public CAudioDeviceFactory {
 public:
  CSDLAudioFactory();
  ~CSDLAudioFactory() override;
  CSDLAudioFactory(const CSDLAudioFactory&) = delete;
  CSDLAudioFactory& operator=(const CSDLAudioFactory&) = delete;

  // 1 when SDL's audio subsystem started with an output device.
  int IsReady() const { return m_ready; }
  std::unique_ptr<CAudioDevice> Create(int capture) override;

 private:
  int m_ready;
  // Output [0] and capture [1]: a failed open has been reported.
  std::atomic<int> m_openFailed[2] = {0, 0};
};
