// A recording double of CIntercomHub: every playback call, with waits on
// what arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "media/intercomhub.h"
#include "media/waveformat.h"

class CIntercomHubDouble : public CIntercomHub {
 public:
  void StartPlayback(const CWaveFormat& format, int volume) override {
    std::lock_guard<std::mutex> l(lock);
    starts++;
    if (stops) startsAfterStop++;
    lastFormat = format;
    cv.notify_all();
  }
  void WritePlayback(const int16_t* samples, uint32_t count) override {
    std::lock_guard<std::mutex> l(lock);
    writes.push_back(count);
    this->samples.insert(this->samples.end(), samples, samples + count);
    cv.notify_all();
  }
  void StopPlayback() override {
    std::lock_guard<std::mutex> l(lock);
    stops++;
    cv.notify_all();
  }
  uint32_t ReadPlayback(int16_t* out, uint32_t count) override {
    std::lock_guard<std::mutex> l(lock);
    uint32_t n = 0;
    for (; n < count && readPos < samples.size(); n++) out[n] = samples[readPos++];
    return n;
  }
  void OnMicAudio(int kind, const int16_t* s, uint32_t count) override {
    std::lock_guard<std::mutex> l(lock);
    mic.insert(mic.end(), s, s + count);
    micCalls++;
    cv.notify_all();
  }
  // Waits up to ms for a condition on the double (called with the lock).
  template <class Pred>
  bool WaitFor(unsigned ms, Pred pred) {
    std::unique_lock<std::mutex> l(lock);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(*this); });
  }

  std::mutex lock;
  std::condition_variable cv;
  int starts = 0;  // once before every read of a stream
  int stops = 0;
  int startsAfterStop = 0;
  int micCalls = 0;
  CWaveFormat lastFormat;
  std::vector<uint32_t> writes;
  std::vector<int16_t> samples;
  std::vector<int16_t> mic;
  size_t readPos = 0;
};
