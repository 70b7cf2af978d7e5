// `CPTSServer`: up to four presentation-time sinks that a player may notify.
#pragma once

#include <stdint.h>

class CPTSSink {
 public:
  virtual ~CPTSSink() {}
  virtual void OnPresentationTime(uint32_t value, uint64_t time) = 0;
};

class CPTSServer {
 public:
  static constexpr int kMaxSinks = 4;

  virtual ~CPTSServer() {}
  // A fifth sink is ignored.
  void AddSink(CPTSSink* sink);
  // Every occurrence.
  void RemoveSink(CPTSSink* sink);
  void Notify(uint32_t value, uint64_t time);
  int GetSinkCount() const { return m_count; }

 private:
  CPTSSink* m_sinks[kMaxSinks] = {};
  int m_count = 0;
};
