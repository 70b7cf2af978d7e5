#include "comm/recvbuffer.h"

#include <cstdlib>
#include <cstring>

#include "comm/qvmsg.h"

static_assert(CRecvBuffer::kHeaderSize == CQVMSG::kHeaderSize, "one header size");
static_assert(CRecvBuffer::kMaxFrame == CQVMSG::kMaxLength, "one frame limit");

CRecvBuffer::CRecvBuffer(uint32_t capacity)
    : m_data(static_cast<uint8_t*>(malloc(capacity))),
      m_capacity(m_data ? capacity : 0),
      m_start(0),
      m_end(0),
      m_held(0) {}

CRecvBuffer::~CRecvBuffer() {
  free(m_data);
}

void CRecvBuffer::RemoveBehindHeld(uint32_t size) {
  uint32_t at = m_start + m_held;
  if (size > m_end - at) size = m_end - at;
  if (m_held == 0) {
    m_start += size;
  } else {
    memmove(m_data + at, m_data + at + size, m_end - at - size);
    m_end -= size;
  }
  if (m_start == m_end) m_start = m_end = 0;
}

uint8_t* CRecvBuffer::Space(uint32_t* room) {
  if (m_held == 0 && m_start > 0) {
    memmove(m_data, m_data + m_start, m_end - m_start);
    m_end -= m_start;
    m_start = 0;
  }
  *room = m_capacity - m_end;
  return m_data + m_end;
}

void CRecvBuffer::Clear() {
  m_end = m_start + m_held;
  if (m_start == m_end) m_start = m_end = 0;
}
