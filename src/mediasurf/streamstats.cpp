#include "mediasurf/streamstats.h"

bool CStreamStats::CountReceivedBytes(uint32_t n, uint32_t now, bool ring) {
  if (ring) m_ring[m_index].bytes += n;
  m_bytes += n;
  const uint32_t elapsed = now - m_bytesSince;
  if (elapsed < kPeriod) return false;
  m_kbps = (uint32_t)(m_bytes * 8 / elapsed);
  m_bytes = 0;
  m_bytesSince = now;
  return true;
}

void CStreamStats::CountDisplayedFrame(uint32_t now) {
  ++m_frames;
  const uint32_t elapsed = now - m_framesSince;
  if (elapsed < kPeriod) return;
  m_frameRate100 = (uint32_t)((uint64_t)m_frames * 100000 / elapsed);
  m_frames = 0;
  m_framesSince = now;
}

bool CStreamStats::UpdateRing(uint32_t now, double* framesPerSecond, double* kbitPerSecond) {
  m_ring[m_index].time = now;
  m_index = (m_index + 1) % kRingSize;
  uint64_t bytes = 0;
  for (const Entry& e : m_ring) bytes += e.bytes;
  const uint32_t oldest = m_ring[m_index].time;
  m_ring[m_index].bytes = 0;
  if (now == oldest) return false;
  const double seconds = (double)(uint32_t)(now - oldest) / 1000.0;
  *framesPerSecond = kRingSize / seconds;
  *kbitPerSecond = (double)bytes * 8 / seconds / 1000;
  return true;
}
