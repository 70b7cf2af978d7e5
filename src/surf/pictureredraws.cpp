#include "surf/pictureredraws.h"

#include <algorithm>

bool CPictureRedraws::Add(const void* source, uint32_t now) {
  std::lock_guard<std::mutex> hold(m_lock);
  Source* s = nullptr;
  for (int i = 0; i < m_count && !s; i++)
    if (m_sources[i].key == source) s = &m_sources[i];
  if (s) {
    const uint32_t d = now - s->last;
    if (d > 0 && d < kQuietMs)
      s->interval = s->interval ? (3 * s->interval + d) / 4 : d;
    else if (d >= kQuietMs)
      s->interval = 0;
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
  }
  s->last = now;
  const bool first = !m_waiting;
  if (first) m_firstWaiting = now;
  m_waiting = true;
  return first || DueInLocked(now) == 0;
}

uint32_t CPictureRedraws::DueIn(uint32_t now) {
  std::lock_guard<std::mutex> hold(m_lock);
  return DueInLocked(now);
}

void CPictureRedraws::Taken(uint32_t now) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_waiting = false;
  m_drawn = true;
  m_lastDraw = now;
}

uint32_t CPictureRedraws::WaitLimitLocked(uint32_t now) const {
  int active = 0;
  uint32_t shortest = 0;
  for (int i = 0; i < m_count; i++) {
    const Source& s = m_sources[i];
    if (now - s.last >= kQuietMs) continue;
    active++;
    if (s.interval && (!shortest || s.interval < shortest)) shortest = s.interval;
  }
  if (active < 2) return 0;
  return shortest * 3 / 4;
}

uint32_t CPictureRedraws::DueInLocked(uint32_t now) const {
  if (!m_waiting) return kNone;
  const uint32_t limit = WaitLimitLocked(now);
  if (limit == 0) return 0;
  // Due when the first waiting picture has waited its limit, but never
  // sooner than a display frame after the last frame.
  uint32_t left = now - m_firstWaiting >= limit ? 0 : limit - (now - m_firstWaiting);
  if (m_drawn && now - m_lastDraw < kDisplayFrameMs)
    left = std::max(left, kDisplayFrameMs - (now - m_lastDraw));
  return left;
}
