#include "comm/socketsink.h"

#include "comm/qvserver.h"

CSocketSink::CSocketSink() : m_sinkId(0) {
  NewSinkID();
}

void CSocketSink::NewSinkID() {
  CQVServer* link = GetQVServer();
  m_sinkId = link ? link->AllocSinkID() : 0;
}

void CSocketSink::SwapSinkID(CSocketSink* other) {
  if (!other) return;
  uint16_t id = other->m_sinkId;
  other->m_sinkId = m_sinkId;
  m_sinkId = id;
}
