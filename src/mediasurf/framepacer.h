// The frame-rate limit of an image stream surface without stalling the
// thread that decodes: a picture that comes before its time is copied and
// held (a newer one replaces it), and the scene's timer hands the held
// picture over when it is due. Times are millisecond stamps (wrapping
// u32). Used by one thread at a time; the surface takes its own lock
// around it when the decoder and the timer run on different threads.
#pragma once

#include <stdint.h>

#include <vector>

#include "gl/yuv.h"

class CFramePacer {
 public:
  // Frames per second; 0 lifts the limit (and drops a held picture).
  void SetLimit(uint32_t framesPerSecond);
  uint32_t Limit() const { return m_limit; }

  // A decoded picture. True: it may be shown now (counted as shown; the
  // caller hands it over). False: a copy is held until it is due.
  bool Offer(const YUVFrameDesc& frame, uint32_t now);
  // The held picture once it is due (counted as shown; valid until the
  // next call), else null.
  const YUVFrameDesc* TakeDue(uint32_t now);
  // Milliseconds until the held picture is due; -1 when none is held.
  int64_t WaitMs(uint32_t now) const;
  bool Holding() const { return m_holding; }

 private:
  bool IsDue(uint32_t now) const;
  void Hold(const YUVFrameDesc& frame);

  uint32_t m_limit = 0;
  bool m_shownOnce = false;
  uint32_t m_lastShown = 0;
  bool m_holding = false;
  YUVFrameDesc m_held;
  std::vector<uint8_t> m_y, m_u, m_v;
};
