// The frames that picture sources (cameras) ask for, drawn together. One
// source alone gets a frame for each of its pictures, as soon as it comes.
// With several, a picture may wait for others: the frame is due when the
// first picture that waits for it has waited three quarters of the
// shortest interval at which any source sends pictures (and never sooner
// than a display frame after the last frame). Each frame takes every
// picture that arrived since the last; as a source's next picture comes
// about its interval later, every picture is drawn before the next
// replaces it (with up to a quarter interval of jitter), and frames come
// at most about 4/3 as often as the fastest source's pictures.
// Times are monotonic millisecond stamps (wrapping u32). Any thread; a
// leaf lock of its own.
#pragma once

#include <stdint.h>

#include <mutex>

class CPictureRedraws {
 public:
  // The shortest spacing: one frame of a 60 Hz display.
  static constexpr uint32_t kDisplayFrameMs = 16;
  // A source silent this long no longer counts (a stopped camera, or one
  // deleted: the key is never dereferenced).
  static constexpr uint32_t kQuietMs = 1000;
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr int kSources = 32;

  // A new picture of `source` at `now`. True when the frame loop is to be
  // woken: the waiting pictures are due now, or this one is the first to
  // wait (the loop then shortens its wait to DueIn).
  bool Add(const void* source, uint32_t now);
  // Milliseconds until the waiting pictures are due, 0 when they are;
  // kNone when no picture waits.
  uint32_t DueIn(uint32_t now);
  // A frame is drawn at `now`: every picture that arrived is in it.
  void Taken(uint32_t now);

 private:
  struct Source {
    const void* key;
    uint32_t last;      // stamp of its latest picture
    uint32_t interval;  // smoothed time between its pictures; 0 unknown
  };
  // How long the first waiting picture may wait; 0 with fewer than two
  // sources sending.
  uint32_t WaitLimitLocked(uint32_t now) const;
  uint32_t DueInLocked(uint32_t now) const;

  std::mutex m_lock;
  Source m_sources[kSources] = {};
  int m_count = 0;
  bool m_waiting = false;       // a picture arrived after the last frame
  uint32_t m_firstWaiting = 0;  // arrival of the first picture that waits
  bool m_drawn = false;         // m_lastDraw holds a frame's stamp
  uint32_t m_lastDraw = 0;
};
