#include "util/qvarray.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <vector>

#include "util/qvdiag.h"

// ---------------------------------------------------------------- CQVObListNode

CQVObListNode* CQVObListNode::Link(CQVObListNode* next, CQVObListNode* prev, void* element) {
  CQVObListNode* node = new CQVObListNode(element);
  node->m_pPrev = prev;
  node->m_pNext = next;
  if (prev != nullptr) prev->m_pNext = node;
  if (next != nullptr) next->m_pPrev = node;
  return node;
}

CQVObListNode* CQVObListNode::Clone() const {
  return new CQVObListNode(m_pElement);
}

// -------------------------------------------------------------------- CQVObList

CQVObList::~CQVObList() {
  CQVObList::RemoveAll();
}

bool CQVObList::IsEmpty() const {
  return m_pHead == nullptr;
}

uint32_t CQVObList::GetCount() const {
  return m_nCount;
}

void* CQVObList::GetHead() const {
  return m_pHead != nullptr ? m_pHead->GetElement() : nullptr;
}

void* CQVObList::GetTail() const {
  return m_pTail != nullptr ? m_pTail->GetElement() : nullptr;
}

CQVObListNode* CQVObList::GetHeadPosition() const {
  return m_pHead;
}

CQVObListNode* CQVObList::GetTailPosition() const {
  return m_pTail;
}

void* CQVObList::GetAt(CQVObListNode* pos) const {
  return pos != nullptr ? pos->GetElement() : nullptr;
}

void* CQVObList::GetNext(CQVObListNode*& pos) const {
  QV_ASSERT(pos != nullptr);
  if (pos == nullptr) return nullptr;
  CQVObListNode* node = pos;
  pos = node->GetNext();
  return node->GetElement();
}

void* CQVObList::GetPrev(CQVObListNode*& pos) const {
  QV_ASSERT(pos != nullptr);
  if (pos == nullptr) return nullptr;
  CQVObListNode* node = pos;
  pos = node->GetPrev();
  return node->GetElement();
}

CQVObListNode* CQVObList::Find(void* element) const {
  for (CQVObListNode* node = m_pHead; node != nullptr; node = node->GetNext()) {
    if (node->GetElement() == element) return node;
  }
  return nullptr;
}

CQVObListNode* CQVObList::FindIndex(int index) const {
  if (index < 0) return m_pHead;
  uint32_t i = (uint32_t)index;
  if (i >= m_nCount) return nullptr;
  CQVObListNode* node;
  if (i < m_nCount / 2) {
    node = m_pHead;
    while (i-- > 0) node = node->GetNext();
  } else {
    node = m_pTail;
    for (uint32_t steps = m_nCount - 1 - i; steps > 0; steps--) node = node->GetPrev();
  }
  return node;
}

CQVObListNode* CQVObList::LinkAfter(CQVObListNode* anchor, void* element) {
  CQVObListNode* next = anchor != nullptr ? anchor->GetNext() : m_pHead;
  CQVObListNode* node = CQVObListNode::Link(next, anchor, element);
  if (anchor == nullptr) m_pHead = node;
  if (next == nullptr) m_pTail = node;
  m_nCount++;
  return node;
}

bool CQVObList::Fits(const CQVObListNode* pos) const {
  return m_nCount > 0 && (pos->GetPrev() == nullptr) == (pos == m_pHead) &&
         (pos->GetNext() == nullptr) == (pos == m_pTail);
}

void CQVObList::Unlink(CQVObListNode* pos) {
  CQVObListNode* prev = pos->GetPrev();
  CQVObListNode* next = pos->GetNext();
  if (prev != nullptr) {
    prev->SetNext(next);
  } else {
    m_pHead = next;
  }
  if (next != nullptr) {
    next->SetPrev(prev);
  } else {
    m_pTail = prev;
  }
  delete pos;
  m_nCount--;
}

void CQVObList::AddHead(void* element) {
  LinkAfter(nullptr, element);
}

void CQVObList::AddTail(void* element) {
  if (element == nullptr) return;
  LinkAfter(m_pTail, element);
}

void CQVObList::Add(void* element) {
  AddTail(element);
}

void CQVObList::InsertBefore(CQVObListNode* pos, void* element) {
  if (pos == nullptr) {
    AddTail(element);
    return;
  }
  QV_ASSERT(Fits(pos));
  if (!Fits(pos)) return;
  LinkAfter(pos->GetPrev(), element);
}

uint32_t CQVObList::InsertListAfter(const CQVObList* other, void* element) {
  if (other == nullptr) return 0;
  // Copy the other list's elements (and its count) first: it may be this list,
  // and walking a list while inserting into it would never reach its end.
  uint32_t count = other->GetCount();
  std::vector<void*> elements;
  for (CQVObListNode* pos = other->GetHeadPosition(); pos != nullptr;) {
    elements.push_back(other->GetNext(pos));
  }
  CQVObListNode* anchor = Find(element);
  if (anchor != nullptr) {
    for (void* e : elements) anchor = LinkAfter(anchor, e);
  } else {
    for (void* e : elements) AddTail(e);
  }
  return count;
}

bool CQVObList::Contains(void* element) const {
  return CQVObList::Find(element) != nullptr;
}

void CQVObList::Remove(void* element) {
  CQVObListNode* node = CQVObList::Find(element);
  if (node != nullptr) Unlink(node);
}

void* CQVObList::RemoveHead() {
  if (m_pHead == nullptr) return nullptr;
  void* element = m_pHead->GetElement();
  Unlink(m_pHead);
  return element;
}

void* CQVObList::RemoveTail() {
  if (m_pTail == nullptr) return nullptr;
  void* element = m_pTail->GetElement();
  Unlink(m_pTail);
  return element;
}

void CQVObList::RemoveAt(CQVObListNode* pos) {
  if (pos == nullptr) return;
  QV_ASSERT(Fits(pos));
  if (!Fits(pos)) return;
  Unlink(pos);
}

void CQVObList::RemoveAll() {
  CQVObListNode* node = m_pHead;
  while (node != nullptr) {
    CQVObListNode* next = node->GetNext();
    delete node;
    node = next;
  }
  m_pHead = m_pTail = nullptr;
  m_nCount = 0;
}

// --------------------------------------------------------------------- CQVArray

CQVArray::~CQVArray() {
  delete[] m_pData;
}

void* CQVArray::GetAt(int index) const {
  if (index < 0 || index >= m_nCount) return nullptr;
  return m_pData[index];
}

bool CQVArray::GrowForOne() {
  if (m_nCount < m_nCapacity) return true;
  int step = m_nCount <= 512 ? 8 : m_nCount <= 1024 ? 32 : 256;
  long long wanted = (long long)m_nCapacity + step;
  if (wanted > INT_MAX) wanted = INT_MAX;
  if (wanted <= m_nCount) return false;
  return SetCapacity((int)wanted) != 0;
}

int CQVArray::Add(void* element) {
  if (!GrowForOne()) return m_nCount;
  m_pData[m_nCount++] = element;
  return m_nCount;
}

int CQVArray::InsertAt(int index, void* element) {
  QV_ASSERT(index >= 0 && index <= m_nCount);
  index = std::clamp(index, 0, m_nCount);
  if (!GrowForOne()) return m_nCount;
  std::copy_backward(m_pData + index, m_pData + m_nCount, m_pData + m_nCount + 1);
  m_pData[index] = element;
  return ++m_nCount;
}

bool CQVArray::Remove(void* element) {
  int kept = 0;
  for (int i = 0; i < m_nCount; i++) {
    if (m_pData[i] != element) m_pData[kept++] = m_pData[i];
  }
  bool found = kept != m_nCount;
  m_nCount = kept;
  return found;
}

int CQVArray::SetCapacity(int n) {
  QV_ASSERT(n >= m_nCount);
  if (n < m_nCount) n = m_nCount;
  if ((size_t)n > SIZE_MAX / sizeof(void*)) return 0;
  void** data = nullptr;
  if (n > 0) {
    data = new (std::nothrow) void*[(size_t)n];
    if (data == nullptr) return 0;
  }
  std::copy(m_pData, m_pData + m_nCount, data);
  delete[] m_pData;
  m_pData = data;
  m_nCapacity = n;
  return 1;
}

void CQVArray::RemoveAll() {
  delete[] m_pData;
  m_pData = nullptr;
  m_nCapacity = m_nCount = 0;
}

void CQVArray::TakeFrom(CQVArray& other) {
  if (&other == this) return;
  delete[] m_pData;
  m_pData = other.m_pData;
  m_nCapacity = other.m_nCapacity;
  m_nCount = other.m_nCount;
  other.m_pData = nullptr;
  other.m_nCapacity = other.m_nCount = 0;
}

void** CQVArray::Detach() {
  void** data = m_pData;
  m_pData = nullptr;
  m_nCapacity = m_nCount = 0;
  return data;
}

int CQVArray::Append(const CQVArray& other) {
  int old = m_nCount;
  long long total = (long long)m_nCount + other.m_nCount;
  if (total > INT_MAX || (size_t)total > SIZE_MAX / sizeof(void*)) return old;
  void** data = nullptr;
  if (total > 0) {
    data = new (std::nothrow) void*[(size_t)total];
    if (data == nullptr) return old;
  }
  // `other` may be this array: its storage is read before it is freed.
  std::copy(m_pData, m_pData + m_nCount, data);
  std::copy(other.m_pData, other.m_pData + other.m_nCount, data + m_nCount);
  delete[] m_pData;
  m_pData = data;
  m_nCapacity = m_nCount = (int)total;
  return old;
}

// ------------------------------------------------------------------ CQVLinkList

CQVLinkList::~CQVLinkList() {
  DeleteAll();
}

bool CQVLinkList::Fits(const CQVNode* node) const {
  return m_nCount > 0 && (node->m_pPrev == nullptr) == (node == m_pHead) &&
         (node->m_pNext == nullptr) == (node == m_pTail);
}

void CQVLinkList::Unlink(CQVNode* node) {
  if (node->m_pPrev != nullptr) {
    node->m_pPrev->m_pNext = node->m_pNext;
  } else {
    m_pHead = node->m_pNext;
  }
  if (node->m_pNext != nullptr) {
    node->m_pNext->m_pPrev = node->m_pPrev;
  } else {
    m_pTail = node->m_pPrev;
  }
  node->m_pPrev = node->m_pNext = nullptr;
  m_nCount--;
}

void CQVLinkList::LinkBefore(CQVNode* node, CQVNode* before) {
  node->m_pNext = before;
  node->m_pPrev = before != nullptr ? before->m_pPrev : m_pTail;
  if (node->m_pPrev != nullptr) {
    node->m_pPrev->m_pNext = node;
  } else {
    m_pHead = node;
  }
  if (before != nullptr) {
    before->m_pPrev = node;
  } else {
    m_pTail = node;
  }
  m_nCount++;
}

void CQVLinkList::AddTail(CQVNode* node) {
  if (node == nullptr) return;
  LinkBefore(node, nullptr);
}

void CQVLinkList::AddHead(CQVNode* node) {
  if (node == nullptr) return;
  LinkBefore(node, m_pHead);
}

void CQVLinkList::InsertAt(int index, CQVNode* node) {
  if (node == nullptr) return;
  if (m_nCount == 0 || index >= m_nCount) {
    AddTail(node);
  } else if (index < 1) {
    AddHead(node);
  } else {
    LinkBefore(node, GetAt(index));
  }
}

CQVNode* CQVLinkList::GetAt(int index) const {
  if (index < 0 || index >= m_nCount) return nullptr;
  CQVNode* node;
  if (index <= m_nCount / 2) {
    node = m_pHead;
    while (index-- > 0) node = node->m_pNext;
  } else {
    node = m_pTail;
    for (int steps = m_nCount - 1 - index; steps > 0; steps--) node = node->m_pPrev;
  }
  return node;
}

int CQVLinkList::IndexOf(const CQVNode* node) const {
  int index = 0;
  for (CQVNode* n = m_pHead; n != nullptr; n = n->m_pNext, index++) {
    if (n == node) return index;
  }
  return -1;
}

void CQVLinkList::Swap(CQVNode* a, CQVNode* b) {
  if (a == nullptr || b == nullptr || a == b) return;
  QV_ASSERT(Fits(a) && Fits(b));
  if (!Fits(a) || !Fits(b)) return;
  if (a->m_pNext == b) {
    Unlink(b);
    LinkBefore(b, a);
  } else if (b->m_pNext == a) {
    Unlink(a);
    LinkBefore(a, b);
  } else {
    // Apart: each takes the other's neighbours.
    CQVNode* aPrev = a->m_pPrev;
    CQVNode* aNext = a->m_pNext;
    CQVNode* bPrev = b->m_pPrev;
    CQVNode* bNext = b->m_pNext;
    a->m_pPrev = bPrev;
    a->m_pNext = bNext;
    b->m_pPrev = aPrev;
    b->m_pNext = aNext;
    if (bPrev != nullptr)
      bPrev->m_pNext = a;
    else
      m_pHead = a;
    if (bNext != nullptr)
      bNext->m_pPrev = a;
    else
      m_pTail = a;
    if (aPrev != nullptr)
      aPrev->m_pNext = b;
    else
      m_pHead = b;
    if (aNext != nullptr)
      aNext->m_pPrev = b;
    else
      m_pTail = b;
  }
}

bool CQVLinkList::DeleteAt(int index) {
  CQVNode* node = GetAt(index);
  return node != nullptr && Delete(node);
}

bool CQVLinkList::Delete(CQVNode* node) {
  if (node == nullptr) return false;
  QV_ASSERT(Fits(node));
  if (!Fits(node)) return false;
  Unlink(node);
  delete node;
  return true;
}

void CQVLinkList::DeleteAll() {
  // Empty the list before deleting, so a node's destructor never sees a
  // half-emptied list.
  CQVNode* node = m_pHead;
  m_pHead = m_pTail = nullptr;
  m_nCount = 0;
  while (node != nullptr) {
    CQVNode* next = node->m_pNext;
    delete node;
    node = next;
  }
}
