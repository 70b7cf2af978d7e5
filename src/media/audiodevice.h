// `CAudioDevice`: one audio output or capture device as the players see it,
// whatever drives it (SDL2 in the programs, a test back end that the tests
// pump). The players never learn which back end they use.
//
// Callbacks run on the device's own thread. After Stop or Close returns, no
// callback is running and none starts until the next Start; so neither may
// be called while holding a lock that the callback takes, nor from the
// callback itself.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>

struct CAudioSpec {
  uint32_t rate = 16000;
  uint16_t channels = 1;
  uint16_t bits = 16;  // 16: signed, host order; 8: unsigned
  // Bytes the device asks for (output) or hands over (capture) per callback.
  uint32_t callbackBytes = 640;
};

class CAudioDevice {
 public:
  // Output: fill `bytes` bytes at `data`. Capture: `bytes` captured bytes.
  using Callback = std::function<void(uint8_t* data, uint32_t bytes)>;

  virtual ~CAudioDevice() {}
  // Opens the device paused, with exactly this format (a back end converts
  // when the hardware differs). 0 when it cannot.
  virtual int Open(const CAudioSpec& spec, Callback callback) = 0;
  virtual int Start() = 0;
  virtual void Stop() = 0;
  // Stops and releases the device; Open may be called again.
  virtual void Close() = 0;
};

class CAudioDeviceFactory {
 public:
  virtual ~CAudioDeviceFactory() {}
  // A closed device; capture != 0 for a microphone.
  virtual std::unique_ptr<CAudioDevice> Create(int capture) = 0;
};
