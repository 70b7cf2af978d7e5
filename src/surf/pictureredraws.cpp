#include "surf/pictureredraws.h"

#include <algorithm>

bool CPictureRedraws::Add(const void* source, uint32_t now) {
  std::lock_guard<std::mutex> hold(m_lock);
  const uint32_t before = DueInLocked(now);
  Source* s = nullptr;
  for (int i = 0; i < m_count && !s; i++)
    if (m_sources[i].key == source) s = &m_sources[i];
  if (s) {
    const uint32_t d = now - s->last;
    if (d >= kQuietMs || (s->interval && d > s->interval * 3 / 2)) {
      // A pause or lost pictures: the rate is learned afresh.
      s->interval = 0;
    } else if (d > 0 && !s->interval) {
      s->interval = d;
      s->jitter = 0;
      s->learned = 1;
    } else if (d > 0) {
      const uint32_t off = d > s->interval ? d - s->interval : s->interval - d;
      // The largest deviation lately: it fades by 1/32 a picture (about
      // two seconds at 15 fps).
      s->jitter = std::max(off * kJitterUnit, s->jitter - s->jitter / 32);
      s->interval = (3 * s->interval + d) / 4;
      if (s->learned < kLearnIntervals) s->learned++;
    }
  } else {
    // A new source takes a free place, else the one silent longest.
    if (m_count < kSources) {
      s = &m_sources[m_count++];
    } else {
      s = &m_sources[0];
      for (int i = 1; i < m_count; i++)
        if (now - m_sources[i].last > now - s->last) s = &m_sources[i];
    }
    s->key = source;
    s->interval = 0;
    s->jitter = 0;
  }
  s->last = now;
  s->waiting = true;
  m_waiting = true;
  const uint32_t after = DueInLocked(now);
  return after == 0 || after < before;
}

uint32_t CPictureRedraws::DueIn(uint32_t now) {
  std::lock_guard<std::mutex> hold(m_lock);
  return DueInLocked(now);
}

void CPictureRedraws::Taken(uint32_t now) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < m_count; i++) m_sources[i].waiting = false;
  m_waiting = false;
  m_drawn = true;
  m_lastDraw = now;
}

uint32_t CPictureRedraws::DueInLocked(uint32_t now) const {
  if (!m_waiting) return kNone;
  // The latest time the waiting pictures may wait for, as ms from now: the
  // earliest expected next picture of a waiting source, less its margin (at
  // once for a source whose rate is not known yet).
  int64_t left = INT32_MAX;
  int active = 0;
  for (int i = 0; i < m_count; i++) {
    const Source& s = m_sources[i];
    if (now - s.last < kQuietMs) active++;
    if (!s.waiting) continue;
    // Until its timing is known, a quarter of its interval.
    const uint32_t margin = s.learned < kLearnIntervals
                                ? s.interval / 4
                                : std::min(s.interval / 4, s.jitter / kJitterUnit + kSlackMs);
    const int64_t due = s.interval ? (int64_t)(int32_t)(s.last + s.interval - margin - now) : 0;
    left = std::min(left, due);
  }
  if (active < 2) return 0;
  left = std::max<int64_t>(left, 0);
  // Waiting longer only helps while a source that has not sent a picture
  // since the last frame is expected to send one before then.
  bool complete = true;
  for (int i = 0; i < m_count && complete; i++) {
    const Source& s = m_sources[i];
    if (s.waiting || !s.interval || now - s.last >= kQuietMs) continue;
    if ((int32_t)(s.last + s.interval - now) < left) complete = false;
  }
  uint32_t due = complete ? 0 : (uint32_t)left;
  // Never sooner than a display frame after the last frame.
  if (m_drawn && now - m_lastDraw < kDisplayFrameMs)
    due = std::max(due, kDisplayFrameMs - (now - m_lastDraw));
  return due;
}
