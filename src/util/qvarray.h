// Small containers of the foundation library: a list of untyped pointers
// (CQVObList), a growable pointer array (CQVArray) and an intrusive list that
// owns its nodes (CQVLinkList).
//
// None of them locks: each owner guards its containers with its own lock.
// CQVObList and CQVArray never touch their elements; CQVLinkList deletes its
// nodes.
#pragma once

#include <cstdint>

// One node of a CQVObList. A "position" handed out by the list is a pointer to
// one of these; null means none.
class CQVObListNode {
 public:
  explicit CQVObListNode(void* element) : m_pElement(element) {}
  ~CQVObListNode() {}

  // A new node holding `element`, linked between `prev` and `next` (either may
  // be null). The caller keeps its list's head, tail and count in step.
  static CQVObListNode* Link(CQVObListNode* next, CQVObListNode* prev, void* element);
  // A new unlinked node holding the same element.
  CQVObListNode* Clone() const;

  void SetPrev(CQVObListNode* prev) { m_pPrev = prev; }
  void SetNext(CQVObListNode* next) { m_pNext = next; }
  CQVObListNode* GetPrev() const { return m_pPrev; }
  CQVObListNode* GetNext() const { return m_pNext; }
  void* GetElement() const { return m_pElement; }

 private:
  CQVObListNode* m_pPrev = nullptr;
  CQVObListNode* m_pNext = nullptr;
  void* m_pElement;
};

// Doubly linked list of untyped element pointers. Every operation is virtual so
// that a subclass can change any of them; operations that are defined in terms
// of others call those through the virtual table.
//
// Positions passed in must come from this list (or be null). A position whose
// links contradict this list's head and tail is ignored by the operations that
// unlink or insert.
class CQVObList {
 public:
  CQVObList() = default;
  CQVObList(const CQVObList&) = delete;
  CQVObList& operator=(const CQVObList&) = delete;
  virtual ~CQVObList();

  virtual bool IsEmpty() const;
  virtual uint32_t GetCount() const;
  // Element of the head or tail node; null when empty.
  virtual void* GetHead() const;
  virtual void* GetTail() const;
  virtual CQVObListNode* GetHeadPosition() const;
  virtual CQVObListNode* GetTailPosition() const;
  // Element at a position; null for a null position.
  virtual void* GetAt(CQVObListNode* pos) const;
  // Element at `pos`, and `pos` moves to the next (previous) node, null past
  // the end. A null position returns null and stays null.
  virtual void* GetNext(CQVObListNode*& pos) const;
  virtual void* GetPrev(CQVObListNode*& pos) const;
  // First node from the head holding `element`, or null.
  virtual CQVObListNode* Find(void* element) const;
  // Node at `index`: null when index >= count, the head node when index < 0.
  virtual CQVObListNode* FindIndex(int index) const;
  // Prepends a node, for a null element too.
  virtual void AddHead(void* element);
  // Appends a node; a null element is ignored.
  virtual void AddTail(void* element);
  virtual void Add(void* element);
  // Inserts before `pos` (a null element too); a null position appends through
  // AddTail.
  virtual void InsertBefore(CQVObListNode* pos, void* element);
  // Inserts every element of `other` after the node holding `element`, or
  // appends the non-null ones when no node holds it. `other` is not changed
  // (it may be this list). Returns other's count (0 for a null list).
  virtual uint32_t InsertListAfter(const CQVObList* other, void* element);
  virtual bool Contains(void* element) const;
  // Unlinks and frees the first node holding `element`, if any.
  virtual void Remove(void* element);
  // Unlinks and frees the head (tail) node and returns its element; null when
  // empty.
  virtual void* RemoveHead();
  virtual void* RemoveTail();
  // Unlinks and frees the node at `pos`; nothing for a null position.
  virtual void RemoveAt(CQVObListNode* pos);
  virtual void RemoveAll();

 private:
  // Links a new node after `anchor` (at the head for a null anchor).
  CQVObListNode* LinkAfter(CQVObListNode* anchor, void* element);
  // Whether `pos` can be one of this list's nodes, judged from its links.
  bool Fits(const CQVObListNode* pos) const;
  void Unlink(CQVObListNode* pos);

  CQVObListNode* m_pHead = nullptr;
  CQVObListNode* m_pTail = nullptr;
  uint32_t m_nCount = 0;
};

// Growable array of untyped pointers. It owns its storage, not the elements.
class CQVArray {
 public:
  CQVArray() = default;
  CQVArray(const CQVArray&) = delete;
  CQVArray& operator=(const CQVArray&) = delete;
  virtual ~CQVArray();

  int GetCount() const { return m_nCount; }
  int GetCapacity() const { return m_nCapacity; }
  // Element at `index`, or null outside 0 to count - 1.
  void* GetAt(int index) const;
  // Appends; returns the new count (the old count when the array cannot grow).
  int Add(void* element);
  // Inserts at `index`, moving the rest up; an index below 0 inserts at the
  // front and one above the count appends. Returns the new count (the old count
  // when the array cannot grow).
  int InsertAt(int index, void* element);
  // Removes every occurrence, keeping the order of the rest; true when one was
  // found.
  bool Remove(void* element);
  // Reallocates to `n` slots; never below the count, so no element is lost.
  // 1 on success, 0 when the storage cannot be allocated.
  int SetCapacity(int n);
  void RemoveAll();
  // Takes over the other array's storage; the other array becomes empty.
  void TakeFrom(CQVArray& other);
  // Returns the storage (release it with delete[]) and leaves the array empty.
  void** Detach();
  // Appends the other's elements, reallocating to exactly the sum of both
  // counts; returns the old count. Nothing changes when the sum does not fit.
  int Append(const CQVArray& other);

 private:
  // Makes room for one more element; false when the capacity cannot grow.
  bool GrowForOne();

  void** m_pData = nullptr;
  int m_nCapacity = 0;
  int m_nCount = 0;
};

// Base of every object kept in a CQVLinkList.
class CQVNode {
 public:
  CQVNode() = default;
  CQVNode(const CQVNode&) = delete;
  CQVNode& operator=(const CQVNode&) = delete;
  virtual ~CQVNode() {}

  CQVNode* GetNext() const { return m_pNext; }
  CQVNode* GetPrev() const { return m_pPrev; }

 private:
  friend class CQVLinkList;
  CQVNode* m_pNext = nullptr;
  CQVNode* m_pPrev = nullptr;
};

// Intrusive doubly linked list that owns its nodes: emptying or destroying it
// deletes each node, head to tail. A node may be in one list at a time; nodes
// passed in must be this list's (or free ones where a node is added). A node
// whose links contradict this list's head and tail is ignored.
class CQVLinkList {
 public:
  CQVLinkList() = default;
  CQVLinkList(const CQVLinkList&) = delete;
  CQVLinkList& operator=(const CQVLinkList&) = delete;
  ~CQVLinkList();

  int GetCount() const { return m_nCount; }
  CQVNode* GetHead() const { return m_pHead; }
  CQVNode* GetTail() const { return m_pTail; }

  // A null node is ignored by the adding operations.
  void AddTail(CQVNode* node);
  void AddHead(CQVNode* node);
  // index >= count appends, index < 1 prepends, otherwise inserts before the
  // node now at index.
  void InsertAt(int index, CQVNode* node);
  // Node at `index`, or null outside 0 to count - 1.
  CQVNode* GetAt(int index) const;
  // Index of the node, or -1.
  int IndexOf(const CQVNode* node) const;
  // Exchanges the places of two nodes of this list.
  void Swap(CQVNode* a, CQVNode* b);
  // Deletes the node at `index`; true when there was one.
  bool DeleteAt(int index);
  // Unlinks and deletes the node; true when it was deleted.
  bool Delete(CQVNode* node);
  void DeleteAll();

 private:
  bool Fits(const CQVNode* node) const;
  void Unlink(CQVNode* node);
  // Links a free node before `before` (appends for a null `before`).
  void LinkBefore(CQVNode* node, CQVNode* before);

  CQVNode* m_pHead = nullptr;
  CQVNode* m_pTail = nullptr;
  int m_nCount = 0;
};
