#include "comm/recvbuffer.h"

#include <cstdlib>
#include <cstring>

#include "comm/qvmsg.h"

CRecvBuffer::CRecvBuffer(uint32_t capacity)
    : m_data(static_cast<uint8_t*>(malloc(capacity))),
      m_capacity(m_data ? capacity : 0),
      m_start(0),
      m_end(0),
      m_held(0) {}

CRecvBuffer::~CRecvBuffer() {
  free(m_data);
}

int CRecvBuffer::NextFrame(const uint8_t** frame, uint32_t* size) const {
  uint32_t at = m_start + m_held;
  uint32_t have = m_end - at;
  if (have < CQVMSG::kHeaderSize) return FRAME_NONE;
  const uint8_t* p = m_data + at;
  uint32_t length = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                    (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
  // Checked before the header is added, so a length near 2^32 cannot wrap
  // into a small frame.
  if (length > CQVMSG::kMaxLength - CQVMSG::kHeaderSize) return FRAME_BROKEN;
  uint32_t total = length + CQVMSG::kHeaderSize;
  if (have < total) return FRAME_NONE;
  *frame = p;
  *size = total;
  return FRAME_READY;
}

void CRecvBuffer::Remove(uint32_t size) {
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
