// The SDL2 back end of CAudioDevice: SDL audio devices in callback mode,
// opened with exactly the format asked for (SDL converts for the hardware).
// SDL's audio subsystem is initialised while a factory exists; the driver
// is SDL's choice, or SDL_AUDIODRIVER's (tests use "disk").
#pragma once

#include <memory>

#include "media/audiodevice.h"

class CSDLAudioFactory : public CAudioDeviceFactory {
 public:
  CSDLAudioFactory();
  ~CSDLAudioFactory() override;
  CSDLAudioFactory(const CSDLAudioFactory&) = delete;
  CSDLAudioFactory& operator=(const CSDLAudioFactory&) = delete;

  // 1 when SDL's audio subsystem started.
  int IsReady() const { return m_ready; }
  std::unique_ptr<CAudioDevice> Create(int capture) override;

 private:
  int m_ready;
};
