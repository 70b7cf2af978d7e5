#include "mediasurf/framepacer.h"

#include <string.h>

namespace {

void CopyPlane(std::vector<uint8_t>& out, const uint8_t* src, int stride, int width, int rows) {
  out.resize((size_t)width * rows);
  for (int y = 0; y < rows; ++y)
    memcpy(out.data() + (size_t)y * width, src + (size_t)y * stride, (size_t)width);
}

}  // namespace

void CFramePacer::SetLimit(uint32_t framesPerSecond) {
  m_limit = framesPerSecond;
  if (!m_limit) m_holding = false;
}

bool CFramePacer::IsDue(uint32_t now) const {
  return !m_limit || !m_shownOnce || (uint32_t)(now - m_lastShown) >= 1000 / m_limit;
}

bool CFramePacer::Offer(const YUVFrameDesc& frame, uint32_t now) {
  if (IsDue(now)) {
    m_holding = false;
    m_shownOnce = true;
    m_lastShown = now;
    return true;
  }
  Hold(frame);
  return false;
}

void CFramePacer::Hold(const YUVFrameDesc& f) {
  // Only the picture's own bytes: rows as wide as the picture.
  const int w = f.width > 0 ? f.width : 0, h = f.height > 0 ? f.height : 0;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (!f.planeY || !f.planeU || !f.planeV || f.strideY < w || f.strideU < cw || f.strideV < cw) {
    m_holding = false;
    return;
  }
  CopyPlane(m_y, f.planeY, f.strideY, w, h);
  CopyPlane(m_u, f.planeU, f.strideU, cw, ch);
  CopyPlane(m_v, f.planeV, f.strideV, cw, ch);
  m_held = f;
  m_held.planeY = m_y.data();
  m_held.planeU = m_u.data();
  m_held.planeV = m_v.data();
  m_held.strideY = w;
  m_held.strideU = m_held.strideV = cw;
  m_holding = true;
}

const YUVFrameDesc* CFramePacer::TakeDue(uint32_t now) {
  if (!m_holding || !IsDue(now)) return nullptr;
  m_holding = false;
  m_shownOnce = true;
  m_lastShown = now;
  return &m_held;
}

int64_t CFramePacer::WaitMs(uint32_t now) const {
  if (!m_holding) return -1;
  if (IsDue(now)) return 0;
  return (int64_t)(1000 / m_limit) - (uint32_t)(now - m_lastShown);
}
