#include "util/qvmemfile.h"

#include <string.h>

#include <new>
#include <string>

#include "platform/atomicfile.h"
#include "util/qvdiag.h"

namespace {

const uint32_t kMinCapacity = 1024;
const uint32_t kDelayWriteStep = 32000;

}  // namespace

CMemoryFile::CMemoryFile(uint32_t initialCapacity, uint32_t growStep, uint32_t expectedLength)
    : CMemoryFile(CQVString(""), initialCapacity, growStep, expectedLength) {}

CMemoryFile::CMemoryFile(const CQVString& path, uint32_t initialCapacity, uint32_t growStep,
                         uint32_t expectedLength)
    : CQVFile(path),
      m_pData(nullptr),
      m_nCapacity(0),
      m_nSize(0),
      m_nReadPos(0),
      m_nGrowStep(growStep),
      m_nExpectedLength(expectedLength),
      m_nReadEnd(0) {
  QV_ASSERT(growStep >= 1);
  if (m_nGrowStep < 1) m_nGrowStep = kMinCapacity;
  uint32_t capacity = initialCapacity <= kMinCapacity ? kMinCapacity : initialCapacity;
  m_pData = new (std::nothrow) uint8_t[capacity];
  if (m_pData) m_nCapacity = capacity;
}

CMemoryFile::~CMemoryFile() {
  delete[] m_pData;
}

void CMemoryFile::Release() {
  delete[] m_pData;
  m_pData = nullptr;
  m_nCapacity = 0;
  m_nSize = 0;
  m_nReadPos = 0;
}

int CMemoryFile::HasReadPastEnd() const {
  return m_nReadEnd > m_nSize;
}

int CMemoryFile::IsComplete() const {
  return m_nExpectedLength != 0 && m_nReadPos >= m_nExpectedLength;
}

uint32_t CMemoryFile::GetSize() {
  return m_nExpectedLength ? m_nExpectedLength : m_nSize;
}

int CMemoryFile::Open(int) {
  m_nReadPos = 0;
  return 1;
}

int CMemoryFile::Close() {
  return 1;
}

long CMemoryFile::SeekPosition(long offset, int whence) {
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      if (__builtin_add_overflow((int64_t)m_nReadPos, (int64_t)offset, &target))
        target = offset < 0 ? 0 : UINT32_MAX;
      break;
    case 2:
      if (__builtin_sub_overflow((int64_t)m_nSize, (int64_t)offset, &target))
        target = offset < 0 ? UINT32_MAX : 0;
      break;
    default:
      return m_nReadPos;
  }
  // A position past the written data is kept (reads there fail and mark
  // HasReadPastEnd); one before the start is 0, and one beyond what the
  // 32-bit field holds stops at its top rather than wrapping.
  if (target < 0) target = 0;
  if (target > UINT32_MAX) target = UINT32_MAX;
  m_nReadPos = (uint32_t)target;
  return m_nReadPos;
}

long CMemoryFile::Seek(long offset, int whence) {
  return SeekPosition(offset, whence);
}

long CMemoryFile::GetPosition() const {
  return m_nReadPos;
}

int CMemoryFile::ReadBuffered(void* buffer, uint32_t n) {
  uint64_t end = (uint64_t)m_nReadPos + n;
  uint32_t end32 = end > UINT32_MAX ? UINT32_MAX : (uint32_t)end;
  if (end32 > m_nReadEnd) m_nReadEnd = end32;
  if (end > m_nSize) return 0;
  if (n > 0) memcpy(buffer, m_pData + m_nReadPos, n);
  m_nReadPos += n;
  return 1;
}

int CMemoryFile::Read(void* buffer, uint32_t n) {
  return ReadBuffered(buffer, n);
}

int CMemoryFile::IsOpen() const {
  return 1;
}

int CMemoryFile::Reserve(uint32_t n) {
  if (m_pData && m_nCapacity > n) return 1;
  uint64_t capacity = m_nCapacity;
  if (capacity < n)
    capacity += ((uint64_t)n - capacity + m_nGrowStep - 1) / m_nGrowStep * m_nGrowStep;
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  if (capacity == 0) capacity = m_nGrowStep;
  uint8_t* fresh = new (std::nothrow) uint8_t[capacity];
  if (!fresh) return 0;
  if (m_nSize > 0) memcpy(fresh, m_pData, m_nSize);
  delete[] m_pData;
  m_pData = fresh;
  m_nCapacity = (uint32_t)capacity;
  return 1;
}

int CMemoryFile::Write(const void* buffer, uint32_t n) {
  if (n == 0) return 1;
  uint64_t size = (uint64_t)m_nSize + n;
  if (size > UINT32_MAX || !Reserve((uint32_t)size)) return 0;
  memcpy(m_pData + m_nSize, buffer, n);
  m_nSize = (uint32_t)size;
  return 1;
}

int CMemoryFile::SetDataSize(uint32_t n) {
  if (n > m_nCapacity) return 0;
  m_nSize = n;
  if (m_nReadPos > n) m_nReadPos = n;
  return 1;
}

CDelayWriteFile::CDelayWriteFile(const CQVString& path)
    : CMemoryFile(path, kDelayWriteStep, kDelayWriteStep, 0) {}

CDelayWriteFile::~CDelayWriteFile() {
  if (m_nSize != 0) Commit();
}

int CDelayWriteFile::Open(int mode) {
  if (mode != MODE_WRITE) return 0;
  m_nReadPos = 0;
  return 1;
}

int CDelayWriteFile::Close() {
  return m_nSize != 0 ? Commit() : 1;
}

int CDelayWriteFile::Commit() {
  if (m_nSize == 0 || !m_pData || m_nSize > m_nCapacity) return 0;
  CQVString path = m_path;
  if (!WriteFileAtomic((const char*)path, m_pData, m_nSize, 0600)) return 0;
  Release();
  return 1;
}
