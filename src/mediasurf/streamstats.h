// Throughput of a video surface: the bit rate and frame rate reported to
// the controller (20218) every 5001 ms, and the 75-frame ring behind the
// statistics text. Times are the caller's millisecond stamps (wrapping u32),
// so tests drive them by hand. Used by one thread at a time.
#pragma once

#include <stdint.h>

class CStreamStats {
 public:
  static constexpr int kRingSize = 75;
  static constexpr uint32_t kPeriod = 5001;  // ms between rate computations

  explicit CStreamStats(uint32_t now) : m_bytesSince(now), m_framesSince(now) {}

  // n received bytes (into the ring entry too when `ring`). True when a
  // period has passed: the bit rate is then new and the report due.
  bool CountReceivedBytes(uint32_t n, uint32_t now, bool ring);
  // One frame drawn; the frame rate is recomputed once a period.
  void CountDisplayedFrame(uint32_t now);
  // Closes the current ring entry at `now` and moves to the next. False
  // while the ring spans no time; else the rates over the ring.
  bool UpdateRing(uint32_t now, double* framesPerSecond, double* kbitPerSecond);

  uint32_t KbitPerSecond() const { return m_kbps; }
  uint32_t FrameRate100() const { return m_frameRate100; }
  void SetFrameRate100(uint32_t v) { m_frameRate100 = v; }

 private:
  struct Entry {
    uint32_t time = 0, bytes = 0;
  };
  Entry m_ring[kRingSize];
  int m_index = 0;
  uint64_t m_bytes = 0;
  uint32_t m_bytesSince, m_framesSince;
  uint32_t m_frames = 0;
  uint32_t m_kbps = 0, m_frameRate100 = 0;
};
