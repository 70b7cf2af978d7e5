// The test back end of CAudioDevice: devices whose callbacks the test runs
// (Pump for output, Feed for capture), with the same promise as a real back
// end: after Stop or Close no callback is running.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audiodevice.h"

struct CTestDeviceState {
  std::mutex lock;  // held while a callback runs, like a device's own lock
  int capture = 0;
  int opened = 0;
  int started = 0;
  int closed = 0;
  int startCalls = 0;
  CAudioSpec spec;
  CAudioDevice::Callback callback;

  // One output callback of `bytes` bytes; empty when the device does not run.
  std::vector<uint8_t> Pump(uint32_t bytes) {
    std::lock_guard<std::mutex> l(lock);
    if (!opened || closed || !started) return {};
    std::vector<uint8_t> out(bytes, 0xEE);
    callback(out.data(), bytes);
    return out;
  }
  // One capture callback; 0 when the device does not run.
  int Feed(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> l(lock);
    if (!opened || closed || !started) return 0;
    callback(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return 1;
  }
  int Running() {
    std::lock_guard<std::mutex> l(lock);
    return opened && started && !closed;
  }
};

class CTestAudioDevice : public CAudioDevice {
 public:
  CTestAudioDevice(std::shared_ptr<CTestDeviceState> s, int failOpen, int failStart,
                   std::function<void()> onStart)
      : m_s(std::move(s)), m_failOpen(failOpen), m_failStart(failStart), m_onStart(onStart) {}
  ~CTestAudioDevice() override { Close(); }
  int Open(const CAudioSpec& spec, Callback callback) override {
    if (m_failOpen) return 0;
    std::lock_guard<std::mutex> l(m_s->lock);
    m_s->spec = spec;
    m_s->callback = std::move(callback);
    m_s->opened = 1;
    return 1;
  }
  int Start() override {
    if (m_onStart) m_onStart();
    std::lock_guard<std::mutex> l(m_s->lock);
    m_s->startCalls++;
    if (m_failStart) return 0;
    m_s->started = 1;
    return 1;
  }
  void Stop() override {
    std::lock_guard<std::mutex> l(m_s->lock);
    m_s->started = 0;
  }
  void Close() override {
    std::lock_guard<std::mutex> l(m_s->lock);
    if (m_s->opened) m_s->closed = 1;
    m_s->started = 0;
  }

 private:
  std::shared_ptr<CTestDeviceState> m_s;
  int m_failOpen;
  int m_failStart;
  std::function<void()> m_onStart;
};

class CTestAudioFactory : public CAudioDeviceFactory {
 public:
  std::unique_ptr<CAudioDevice> Create(int capture) override {
    std::lock_guard<std::mutex> l(m_lock);
    auto s = std::make_shared<CTestDeviceState>();
    s->capture = capture;
    (capture ? m_inputs : m_outputs).push_back(s);
    return std::make_unique<CTestAudioDevice>(s, failOpen, failStart, onStart);
  }
  // The newest output / input device (null when none was made).
  std::shared_ptr<CTestDeviceState> Output() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_outputs.empty() ? nullptr : m_outputs.back();
  }
  std::shared_ptr<CTestDeviceState> Input() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_inputs.empty() ? nullptr : m_inputs.back();
  }
  size_t OutputCount() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_outputs.size();
  }
  int failOpen = 0;
  int failStart = 0;
  // Runs in every Start, before the device starts (no player lock is held).
  std::function<void()> onStart;

 private:
  std::mutex m_lock;
  std::vector<std::shared_ptr<CTestDeviceState>> m_outputs;
  std::vector<std::shared_ptr<CTestDeviceState>> m_inputs;
};
