#include "graphics/shadepoly.h"

#include <limits.h>
#include <string.h>

#include <new>

#include "util/qvdiag.h"

namespace {

// Lists grow in fixed steps; the arrays stay small for the circle and span
// shapes they describe.
const int kGrowStep = 128;

// New array of `capacity` entries holding the first `count` of `old` (when
// present). Null when memory ran out.
int* GrowArray(const int* old, int count, int capacity) {
  int* p = new (std::nothrow) int[capacity];
  if (p != nullptr && old != nullptr && count > 0) memcpy(p, old, sizeof(int) * count);
  return p;
}

}  // namespace

CEdgeList::CEdgeList(uint32_t kind, int capacity) : m_kind(kind) {
  if (capacity >= 1) {
    m_pX = new (std::nothrow) int[capacity];
    m_pY = new (std::nothrow) int[capacity];
    m_pLen = new (std::nothrow) int[capacity];
    if (m_pX != nullptr && m_pY != nullptr && m_pLen != nullptr) {
      m_capacity = capacity;
    } else {
      delete[] m_pX;
      delete[] m_pY;
      delete[] m_pLen;
      m_pX = m_pY = m_pLen = nullptr;
    }
  }
}

CEdgeList::CEdgeList(const CEdgeList& other) : m_kind(other.m_kind) {
  if (other.m_count > 0) {
    m_pX = GrowArray(other.m_pX, other.m_count, other.m_count);
    m_pY = GrowArray(other.m_pY, other.m_count, other.m_count);
    m_pLen = GrowArray(other.m_pLen, other.m_count, other.m_count);
    if (m_pX != nullptr && m_pY != nullptr && m_pLen != nullptr) {
      m_count = m_capacity = other.m_count;
    }
  }
}

CEdgeList::~CEdgeList() {
  delete[] m_pX;
  delete[] m_pY;
  delete[] m_pLen;
}

int CEdgeList::AddSpan(int x, int y, int length) {
  if (length < 1) return 1;
  if (m_count >= m_capacity) {
    if (m_capacity > INT_MAX - kGrowStep) return 0;
    int capacity = m_capacity + kGrowStep;
    int* nx = GrowArray(m_pX, m_count, capacity);
    int* ny = GrowArray(m_pY, m_count, capacity);
    int* nl = GrowArray(m_pLen, m_count, capacity);
    if (nx == nullptr || ny == nullptr || nl == nullptr) {
      AssertFailed(__FILE__, __LINE__, 1);
      delete[] nx;
      delete[] ny;
      delete[] nl;
      return 0;
    }
    delete[] m_pX;
    delete[] m_pY;
    delete[] m_pLen;
    m_pX = nx;
    m_pY = ny;
    m_pLen = nl;
    m_capacity = capacity;
  }
  m_pX[m_count] = x;
  m_pY[m_count] = y;
  m_pLen[m_count] = length;
  m_count++;
  return 1;
}

CQVRect CEdgeList::GetBounds() const {
  if (m_count < 1) return CQVRect(0, 0, 0, 0);
  int64_t x0 = m_pX[0], y0 = m_pY[0];
  int64_t x1 = (int64_t)m_pX[0] + m_pLen[0] - 1, y1 = m_pY[0];
  for (int i = 1; i < m_count; i++) {
    if (m_pX[i] < x0) x0 = m_pX[i];
    if (m_pY[i] < y0) y0 = m_pY[i];
    int64_t r = (int64_t)m_pX[i] + m_pLen[i] - 1;
    if (r > x1) x1 = r;
    if (m_pY[i] > y1) y1 = m_pY[i];
  }
  return CQVRect((int)x0, (int)y0, (int)(x1 - x0 + 1), (int)(y1 - y0 + 1));
}

int CEdgeList::FindRow(int y) const {
  for (int i = 0; i < m_count; i++) {
    if (m_pY[i] == y) return i;
  }
  return 0;
}

void CEdgeList::Offset(int dx, int dy) {
  for (int i = 0; i < m_count; i++) {
    m_pX[i] += dx;
    m_pY[i] += dy;
  }
}

bool CEdgeList::Contains(int x, int y) const {
  for (int i = 0; i < m_count; i++) {
    if (m_pY[i] == y && m_pX[i] <= x && (int64_t)x <= (int64_t)m_pX[i] + m_pLen[i]) return true;
  }
  return false;
}

void CEdgeList::Mirror(int width, int height, int horizontal, int vertical) {
  for (int i = 0; i < m_count; i++) {
    if (horizontal) m_pX[i] = (int)((int64_t)width - m_pX[i] - m_pLen[i]);
    if (vertical) m_pY[i] = (int)((int64_t)height - 1 - m_pY[i]);
  }
  if (!vertical) return;
  for (int i = 0, j = m_count - 1; i < j; i++, j--) {
    int t = m_pX[i];
    m_pX[i] = m_pX[j];
    m_pX[j] = t;
    t = m_pY[i];
    m_pY[i] = m_pY[j];
    m_pY[j] = t;
    t = m_pLen[i];
    m_pLen[i] = m_pLen[j];
    m_pLen[j] = t;
  }
}

CPointList::~CPointList() {
  Clear();
}

int CPointList::GetX(int i) const {
  if (i < 0 || i >= m_count) {
    AssertFailed(__FILE__, __LINE__, 1);
    return 0;
  }
  return m_pX[i];
}

int CPointList::GetY(int i) const {
  if (i < 0 || i >= m_count) {
    AssertFailed(__FILE__, __LINE__, 1);
    return 0;
  }
  return m_pY[i];
}

void CPointList::SetX(int i, int v) {
  if (i < 0 || i >= m_count) {
    AssertFailed(__FILE__, __LINE__, 1);
    return;
  }
  m_pX[i] = v;
}

void CPointList::SetY(int i, int v) {
  if (i < 0 || i >= m_count) {
    AssertFailed(__FILE__, __LINE__, 1);
    return;
  }
  m_pY[i] = v;
}

bool CPointList::Grow() {
  if (m_count < m_capacity) return true;
  if (m_capacity > INT_MAX - kGrowStep) return false;
  int capacity = m_capacity + kGrowStep;
  int* nx = GrowArray(m_pX, m_count, capacity);
  int* ny = GrowArray(m_pY, m_count, capacity);
  if (nx == nullptr || ny == nullptr) {
    AssertFailed(__FILE__, __LINE__, 1);
    delete[] nx;
    delete[] ny;
    return false;
  }
  delete[] m_pX;
  delete[] m_pY;
  m_pX = nx;
  m_pY = ny;
  m_capacity = capacity;
  return true;
}

int CPointList::Add(int x, int y) {
  if (!Grow()) return 0;
  m_pX[m_count] = x;
  m_pY[m_count] = y;
  m_count++;
  return 1;
}

int CPointList::InsertByY(int x, int y) {
  if (!Grow()) return 0;
  int at = 0;
  while (at < m_count && m_pY[at] >= y) at++;
  for (int i = m_count; i > at; i--) {
    m_pX[i] = m_pX[i - 1];
    m_pY[i] = m_pY[i - 1];
  }
  m_pX[at] = x;
  m_pY[at] = y;
  m_count++;
  return 1;
}

void CPointList::RemoveAt(int i) {
  if (i < 0 || i >= m_count) {
    AssertFailed(__FILE__, __LINE__, 1);
    return;
  }
  for (int k = i; k + 1 < m_count; k++) {
    m_pX[k] = m_pX[k + 1];
    m_pY[k] = m_pY[k + 1];
  }
  m_count--;
}

void CPointList::RemoveLast() {
  if (m_count > 0) m_count--;
}

void CPointList::RemoveRepeats() {
  int i = 1;
  while (i < m_count) {
    if (m_pX[i] == m_pX[i - 1] && m_pY[i] == m_pY[i - 1]) {
      RemoveAt(i);
    } else {
      i++;
    }
  }
}

void CPointList::Clear() {
  delete[] m_pX;
  delete[] m_pY;
  m_pX = m_pY = nullptr;
  m_count = m_capacity = 0;
}
