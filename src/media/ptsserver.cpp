#include "media/ptsserver.h"

void CPTSServer::AddSink(CPTSSink* sink) {
  std::lock_guard<std::mutex> l(m_lock);
  if (m_count < kMaxSinks) m_sinks[m_count++] = sink;
}

void CPTSServer::RemoveSink(CPTSSink* sink) {
  std::lock_guard<std::mutex> l(m_lock);
  int kept = 0;
  for (int i = 0; i < m_count; i++) {
    if (m_sinks[i] != sink) m_sinks[kept++] = m_sinks[i];
  }
  for (int i = kept; i < m_count; i++) m_sinks[i] = nullptr;
  m_count = kept;
}

void CPTSServer::Notify(uint32_t value, uint64_t time) {
  std::lock_guard<std::mutex> l(m_lock);
  for (int i = 0; i < m_count; i++) m_sinks[i]->OnPresentationTime(value, time);
}

int CPTSServer::GetSinkCount() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_count;
}
