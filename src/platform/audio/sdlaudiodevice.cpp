#include "platform/audio/sdlaudiodevice.h"

#include <SDL2/SDL.h>
#include <stdio.h>

#include <atomic>

namespace {

class CSDLAudioDevice : public CAudioDevice {
 public:
  // reported: the factory's flag for this direction, set by the first
  // failure to open (later ones are not printed again).
  CSDLAudioDevice(int capture, std::atomic<int>* reported)
      : m_capture(capture), m_id(0), m_reported(reported) {}
  ~CSDLAudioDevice() override { Close(); }

  int Open(const CAudioSpec& spec, Callback callback) override {
    Close();
    const uint32_t frame = spec.channels * (spec.bits / 8u);
    if (!frame || !spec.rate || spec.callbackBytes < frame) return 0;
    m_callback = std::move(callback);
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(spec.rate);
    want.format = spec.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(spec.channels);
    want.samples = static_cast<Uint16>(spec.callbackBytes / frame);
    want.callback = &CSDLAudioDevice::Trampoline;
    want.userdata = this;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts, and the callback sees this format
    // and this buffer size.
    m_id = SDL_OpenAudioDevice(nullptr, m_capture, &want, &have, 0);
    if (!m_id) {
      // A machine without that device fails every sound the same way.
      if (!m_reported->exchange(1))
        fprintf(stderr, "audio: cannot open %s device (no %s): %s\n",
                m_capture ? "capture" : "output", m_capture ? "microphone" : "sound",
                SDL_GetError());
      // SDL keeps the error text per thread and frees it only for threads
      // it made; the players open devices on their own threads.
      SDL_TLSCleanup();
      return 0;
    }
    return 1;
  }
  int Start() override {
    if (!m_id) return 0;
    SDL_PauseAudioDevice(m_id, 0);
    return 1;
  }
  void Stop() override {
    // SDL pauses under the device lock: no callback runs once this returns.
    if (m_id) SDL_PauseAudioDevice(m_id, 1);
  }
  void Close() override {
    if (!m_id) return;
    SDL_CloseAudioDevice(m_id);  // joins the device thread
    m_id = 0;
  }

 private:
  static void SDLCALL Trampoline(void* user, Uint8* stream, int len) {
    auto* self = static_cast<CSDLAudioDevice*>(user);
    if (len > 0) self->m_callback(stream, static_cast<uint32_t>(len));
  }

  int m_capture;
  SDL_AudioDeviceID m_id;
  std::atomic<int>* m_reported;
  Callback m_callback;
};

}  // namespace

CSDLAudioFactory::CSDLAudioFactory() : m_ready(0) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "audio: SDL audio unavailable, no sound: %s\n", SDL_GetError());
    return;
  }
  // A driver that lists no output at all (ALSA on a machine without a
  // card) would fail every sound; -1 is a driver that cannot tell.
  if (SDL_GetNumAudioDevices(0) == 0) {
    fprintf(stderr, "audio: no sound device (SDL driver %s), no sound\n",
            SDL_GetCurrentAudioDriver());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  m_ready = 1;
}

CSDLAudioFactory::~CSDLAudioFactory() {
  if (m_ready) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<CAudioDevice> CSDLAudioFactory::Create(int capture) {
  if (!m_ready) return nullptr;
  return std::make_unique<CSDLAudioDevice>(capture, &m_openFailed[capture ? 1 : 0]);
}
