#include "shell/traceview.h"

#include <algorithm>

int CTraceView::BarLength(int h, uint32_t n) {
  if ((int64_t)kPitch * n <= h || h <= 8) return 0;
  return (int)((int64_t)(h - 8) * h / ((int64_t)kPitch * n));
}

bool CTraceView::Compute(int w, int h, Layout* out) {
  *out = Layout();
  TraceSnapshot s;
  if (!m_manager || !m_manager->Snapshot(m_window, &s)) return false;
  const uint32_t n = (uint32_t)s.lines.size();
  const int length = BarLength(h, n);
  if (length == 0) {
    m_scrollPos = 0;
  } else {
    out->bar = true;
    out->barRect = CQVRect(w - 19, (int)m_scrollPos + 4, 15, length);
  }
  out->clearCell = CQVRect(w - 23 - kCell, h - 30, kCell, kCell);
  out->copyCell = CQVRect(w - 23 - 2 * kCell, h - 30, kCell, kCell);
  // The first (lowest) line: the newest, or while scrolled the one the
  // offset reaches back from the head the drag began at.
  const uint32_t slots = CTraceSession::kSlots;
  uint32_t first = s.newest;
  if (m_scrollPos != 0) first = (m_captureHead + slots - (m_scrollPos / kPitch) % slots) % slots;
  // Lines newer than the first one are below the view.
  uint32_t skipped = (s.newest + slots - first) % slots;
  int y = 4;
  for (uint32_t k = skipped; k < n && y <= h; ++k, y += kPitch)
    out->lines.push_back({4, y, s.lines[n - 1 - k]});
  return true;
}

CTraceView::Action CTraceView::MouseDown(int x, int y, int w, int h, std::string* copied) {
  if (m_capture) return NOTHING;
  Layout layout;
  if (!Compute(w, h, &layout)) return NOTHING;
  auto inside = [&](const CQVRect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  if (inside(layout.clearCell)) {
    m_manager->Clear(m_window);
    return CLEARED;
  }
  if (inside(layout.copyCell)) {
    *copied = m_manager->CopyAll(m_window);
    return COPIED;
  }
  if (!layout.bar || layout.lines.empty()) return NOTHING;
  CQVRect grip(w - 19, (int)m_scrollPos, 15, layout.barRect.height);
  if (!inside(grip)) return NOTHING;
  m_capture = true;
  m_captureY = y;
  m_scrollCapture = m_scrollPos;
  if (m_scrollPos == 0) {
    TraceSnapshot s;
    if (m_manager->Snapshot(m_window, &s)) m_captureHead = s.newest;
  }
  return DRAGGING;
}

bool CTraceView::MouseDragged(int y, int w, int h) {
  if (!m_capture) return false;
  TraceSnapshot s;
  if (!m_manager->Snapshot(m_window, &s)) return false;
  const int length = BarLength(h, (uint32_t)s.lines.size());
  int64_t pos = (int64_t)m_scrollCapture + (y - m_captureY);
  pos = std::min<int64_t>(pos, (int64_t)h - length - 8);
  pos = std::max<int64_t>(pos, 0);
  bool changed = (uint32_t)pos != m_scrollPos;
  m_scrollPos = (uint32_t)pos;
  return changed;
}
