// `CPTSServer`: up to four presentation-time sinks that a player may notify.
#pragma once

#include <stdint.h>

#include <mutex>

class CPTSSink {
 public:
  virtual ~CPTSSink() {}
  virtual void OnPresentationTime(uint32_t value, uint64_t time) = 0;
};

// Sinks are added, removed and notified under one lock: once RemoveSink
// returns, no call to that sink is running or will start. A sink must not
// add or remove sinks from its notification.
class CPTSServer {
 public:
  static constexpr int kMaxSinks = 4;

  virtual ~CPTSServer() {}
  // A fifth sink is ignored.
  void AddSink(CPTSSink* sink);
  // Every occurrence.
  void RemoveSink(CPTSSink* sink);
  void Notify(uint32_t value, uint64_t time);
  int GetSinkCount();

 private:
  std::mutex m_lock;
  CPTSSink* m_sinks[kMaxSinks] = {};
  int m_count = 0;
};
