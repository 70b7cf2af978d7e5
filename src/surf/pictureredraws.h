// The frames that picture sources (cameras) ask for, drawn together. One
// source alone gets a frame for each of its pictures, as soon as it comes.
// With several, each frame takes every picture that arrived since the last,
// and a waiting picture is drawn before its source's next one is expected:
// a source's next picture is due about its interval after its latest, and
// the frame is due at the earliest of those times less a margin (a quarter
// interval while the source's timing is learned, then its recent largest
// deviation from its interval and kSlackMs, at most a quarter interval; a
// source that skipped pictures learns its rate anew),
// or at once when every source that would send another picture before then
// has sent one since the last frame. Sources at one rate thus share one
// frame per interval whatever their phases, faster ones set the pace, and
// no picture is replaced before a frame took it unless a source's timing
// is off by more than its margin. Never sooner than a display frame after
// the last frame.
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
  // Added to each source's margin: the clock's and the loop's wake-up
  // granularity.
  static constexpr uint32_t kSlackMs = 2;
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr int kSources = 32;
  // Intervals a source's timing is learned over (about a second at 15 fps).
  static constexpr uint32_t kLearnIntervals = 16;
  static constexpr uint32_t kJitterUnit = 16;

  // A new picture of `source` at `now`. True when the frame loop is to be
  // woken: the waiting pictures are due now, or sooner than before (the
  // loop then shortens its wait to DueIn).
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
    uint32_t jitter;    // recent largest deviation from the interval, in
                        // 1/kJitterUnit ms
    uint32_t learned;   // intervals seen since the rate was learned afresh
    bool waiting;       // its latest picture is not drawn yet
  };
  uint32_t DueInLocked(uint32_t now) const;

  std::mutex m_lock;
  Source m_sources[kSources] = {};
  int m_count = 0;
  bool m_waiting = false;  // a picture arrived after the last frame
  bool m_drawn = false;    // m_lastDraw holds a frame's stamp
  uint32_t m_lastDraw = 0;
};
