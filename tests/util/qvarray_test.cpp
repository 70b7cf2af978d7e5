#include "util/qvarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

// Elements are small integers passed as pointers; 0 is the null element.
void* E(int v) {
  return reinterpret_cast<void*>((uintptr_t)v);
}

// ------------------------------------------------------------------ CQVObList

enum class ObOp {
  kAddHead,       // a: element
  kAddTail,       // a: element
  kAdd,           // a: element
  kInsertBefore,  // a: index of the position (-1: null position), b: element
  kInsertList,    // a: element to insert after, b: size of the other list (-1: this list)
  kRemove,        // a: element
  kRemoveHead,
  kRemoveTail,
  kRemoveAt,   // a: index (-1: null position)
  kFindIndex,  // a: index
  kFind,       // a: element
  kRemoveAll,
};

struct ObStep {
  ObOp op;
  int a = 0;
  int b = 0;
};

// Checks the list's links both ways, its count, head and tail against the model.
void ExpectSame(const CQVObList& list, const std::list<void*>& model, const std::string& where) {
  SCOPED_TRACE(where);
  std::vector<void*> fwd, back;
  for (CQVObListNode* pos = list.GetHeadPosition(); pos != nullptr && fwd.size() <= model.size();)
    fwd.push_back(list.GetNext(pos));
  for (CQVObListNode* pos = list.GetTailPosition(); pos != nullptr && back.size() <= model.size();)
    back.push_back(list.GetPrev(pos));
  std::vector<void*> want(model.begin(), model.end());
  EXPECT_EQ(fwd, want);
  EXPECT_EQ(back, std::vector<void*>(want.rbegin(), want.rend()));
  EXPECT_EQ(list.GetCount(), model.size());
  EXPECT_EQ(list.IsEmpty(), model.empty());
  EXPECT_EQ(list.GetHead(), model.empty() ? nullptr : model.front());
  EXPECT_EQ(list.GetTail(), model.empty() ? nullptr : model.back());
  if (list.GetHeadPosition() != nullptr) EXPECT_EQ(list.GetHeadPosition()->GetPrev(), nullptr);
  if (list.GetTailPosition() != nullptr) EXPECT_EQ(list.GetTailPosition()->GetNext(), nullptr);
}

// Applies one step to the list and to the model, comparing what each returns.
void Apply(CQVObList& list, std::list<void*>& model, const ObStep& s) {
  auto at = [&](int i) { return std::next(model.begin(), i); };
  auto find = [&](void* e) {
    for (auto it = model.begin(); it != model.end(); ++it)
      if (*it == e) return it;
    return model.end();
  };
  switch (s.op) {
    case ObOp::kAddHead:
      list.AddHead(E(s.a));
      model.push_front(E(s.a));
      break;
    case ObOp::kAddTail:
    case ObOp::kAdd:
      if (s.op == ObOp::kAdd)
        list.Add(E(s.a));
      else
        list.AddTail(E(s.a));
      if (s.a != 0) model.push_back(E(s.a));
      break;
    case ObOp::kInsertBefore:
      if (s.a < 0) {
        list.InsertBefore(nullptr, E(s.b));
        if (s.b != 0) model.push_back(E(s.b));
      } else {
        list.InsertBefore(list.FindIndex(s.a), E(s.b));
        model.insert(at(s.a), E(s.b));
      }
      break;
    case ObOp::kInsertList: {
      std::vector<void*> other;
      CQVObList otherList;
      if (s.b < 0) {
        other.assign(model.begin(), model.end());
      } else {
        // Every third element of the other list is null.
        for (int i = 0; i < s.b; i++) {
          void* e = i % 3 == 1 ? nullptr : E(100 + i);
          other.push_back(e);
          otherList.AddHead(e);  // AddHead keeps nulls; built back to front
        }
        std::reverse(other.begin(), other.end());
      }
      uint32_t n = list.InsertListAfter(s.b < 0 ? &list : &otherList, E(s.a));
      auto it = find(E(s.a));
      if (it != model.end()) {
        model.insert(std::next(it), other.begin(), other.end());
      } else {
        for (void* e : other)
          if (e != nullptr) model.push_back(e);
      }
      EXPECT_EQ(n, other.size());
      break;
    }
    case ObOp::kRemove: {
      list.Remove(E(s.a));
      auto it = find(E(s.a));
      if (it != model.end()) model.erase(it);
      break;
    }
    case ObOp::kRemoveHead:
      EXPECT_EQ(list.RemoveHead(), model.empty() ? nullptr : model.front());
      if (!model.empty()) model.pop_front();
      break;
    case ObOp::kRemoveTail:
      EXPECT_EQ(list.RemoveTail(), model.empty() ? nullptr : model.back());
      if (!model.empty()) model.pop_back();
      break;
    case ObOp::kRemoveAt:
      if (s.a < 0) {
        list.RemoveAt(nullptr);
      } else {
        list.RemoveAt(list.FindIndex(s.a));
        model.erase(at(s.a));
      }
      break;
    case ObOp::kFindIndex: {
      CQVObListNode* pos = list.FindIndex(s.a);
      if (s.a >= (int)model.size()) {
        EXPECT_EQ(pos, nullptr);
      } else if (s.a < 0) {
        EXPECT_EQ(pos, list.GetHeadPosition());
      } else {
        ASSERT_NE(pos, nullptr);
        EXPECT_EQ(list.GetAt(pos), *at(s.a));
        // The node found is the index-th one, not just one with the same element.
        CQVObListNode* walk = list.GetHeadPosition();
        for (int i = 0; i < s.a; i++) walk = walk->GetNext();
        EXPECT_EQ(pos, walk);
      }
      break;
    }
    case ObOp::kFind: {
      CQVObListNode* pos = list.Find(E(s.a));
      bool present = find(E(s.a)) != model.end();
      EXPECT_EQ(pos != nullptr, present);
      EXPECT_EQ(list.Contains(E(s.a)), present);
      if (pos != nullptr) {
        EXPECT_EQ(list.GetAt(pos), E(s.a));
        // First occurrence: no earlier node holds the element.
        for (CQVObListNode* p = pos->GetPrev(); p != nullptr; p = p->GetPrev())
          EXPECT_NE(p->GetElement(), E(s.a));
      }
      break;
    }
    case ObOp::kRemoveAll:
      list.RemoveAll();
      model.clear();
      break;
  }
}

struct ObCase {
  const char* name;
  std::vector<ObStep> steps;
};

TEST(CQVObList, OperationTables) {
  using O = ObOp;
  const std::vector<ObCase> cases = {
      {"null element: AddTail and Add ignore it, AddHead keeps it",
       {{O::kAddTail, 0}, {O::kAdd, 0}, {O::kAddHead, 0}, {O::kAddTail, 1}, {O::kAdd, 2}}},
      {"removing from an empty list",
       {{O::kRemoveHead}, {O::kRemoveTail}, {O::kRemoveAt, -1}, {O::kRemove, 5}}},
      {"one element removed from each end leaves head and tail null",
       {{O::kAddTail, 1}, {O::kRemoveHead}, {O::kAddTail, 2}, {O::kRemoveTail}, {O::kAddHead, 3}}},
      {"FindIndex bounds: count gives null, -1 the head",
       {{O::kFindIndex, -1},
        {O::kFindIndex, 0},
        {O::kAddTail, 1},
        {O::kAddTail, 2},
        {O::kAddTail, 3},
        {O::kFindIndex, -1},
        {O::kFindIndex, 3},
        {O::kFindIndex, 100}}},
      {"FindIndex from both ends on odd and even counts",
       {{O::kAddTail, 1},
        {O::kAddTail, 2},
        {O::kAddTail, 3},
        {O::kAddTail, 4},
        {O::kFindIndex, 0},
        {O::kFindIndex, 1},
        {O::kFindIndex, 2},
        {O::kFindIndex, 3},
        {O::kAddTail, 5},
        {O::kFindIndex, 1},
        {O::kFindIndex, 2},
        {O::kFindIndex, 4}}},
      {"InsertBefore head, middle, null position, null element",
       {{O::kAddTail, 1},
        {O::kInsertBefore, 0, 2},
        {O::kInsertBefore, 1, 3},
        {O::kInsertBefore, -1, 4},
        {O::kInsertBefore, -1, 0},
        {O::kInsertBefore, 2, 0},
        {O::kInsertBefore, 4, 5}}},
      {"InsertListAfter an element in the middle and at the tail (nulls inserted)",
       {{O::kAddTail, 1}, {O::kAddTail, 2}, {O::kInsertList, 1, 4}, {O::kInsertList, 2, 3}}},
      {"InsertListAfter an absent element appends the non-null ones",
       {{O::kAddTail, 1}, {O::kInsertList, 9, 5}, {O::kInsertList, 9, 0}}},
      {"InsertListAfter into an empty list", {{O::kInsertList, 1, 4}}},
      {"InsertListAfter with this list as the other list",
       {{O::kAddTail, 1},
        {O::kAddTail, 2},
        {O::kInsertList, 2, -1},
        {O::kInsertList, 1, -1},
        {O::kInsertList, 9, -1}}},
      {"Remove takes the first occurrence only",
       {{O::kAddTail, 1},
        {O::kAddTail, 2},
        {O::kAddTail, 1},
        {O::kAddTail, 3},
        {O::kFind, 1},
        {O::kRemove, 1},
        {O::kFind, 1},
        {O::kRemove, 7},
        {O::kRemove, 3},
        {O::kFind, 3}}},
      {"RemoveAt head, middle, tail",
       {{O::kAddTail, 1},
        {O::kAddTail, 2},
        {O::kAddTail, 3},
        {O::kAddTail, 4},
        {O::kRemoveAt, 0},
        {O::kRemoveAt, 1},
        {O::kRemoveAt, 1},
        {O::kRemoveAt, 0}}},
      {"RemoveAll then reuse",
       {{O::kAddTail, 1}, {O::kAddHead, 0}, {O::kRemoveAll}, {O::kRemoveAll}, {O::kAddTail, 2}}},
  };
  for (const ObCase& c : cases) {
    CQVObList list;
    std::list<void*> model;
    for (size_t i = 0; i < c.steps.size(); i++) {
      Apply(list, model, c.steps[i]);
      ExpectSame(list, model, std::string(c.name) + ", step " + std::to_string(i));
    }
  }
}

TEST(CQVObList, RandomOperationsMatchModel) {
  std::mt19937 rng(1234);
  CQVObList list;
  std::list<void*> model;
  for (int i = 0; i < 3000; i++) {
    int n = (int)model.size();
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    ObStep s{(ObOp)pick(0, (int)ObOp::kRemoveAll), pick(0, 12), pick(0, 12)};
    switch (s.op) {
      case ObOp::kInsertBefore:
        s.a = n == 0 ? -1 : pick(-1, n - 1);
        break;
      case ObOp::kRemoveAt:
        s.a = n == 0 ? -1 : pick(-1, n - 1);
        break;
      case ObOp::kFindIndex:
        s.a = pick(-2, n + 1);
        break;
      case ObOp::kInsertList:
        s.b = n > 20 ? pick(0, 3) : pick(-1, 4);
        break;
      case ObOp::kRemoveAll:
        if (pick(0, 10) != 0) s.op = ObOp::kRemoveHead;
        break;
      default:
        break;
    }
    Apply(list, model, s);
    ExpectSame(list, model, "step " + std::to_string(i));
    if (HasFailure()) break;
  }
}

TEST(CQVObList, ForeignPositionsAreIgnored) {
  CQVObList list, other;
  for (int i = 1; i <= 3; i++) list.AddTail(E(i));
  other.AddTail(E(10));
  other.AddTail(E(11));
  CQVObListNode loose(E(20));

  list.RemoveAt(other.GetHeadPosition());
  list.RemoveAt(other.GetTailPosition());
  list.RemoveAt(&loose);
  list.InsertBefore(other.GetHeadPosition(), E(30));
  list.InsertBefore(&loose, E(31));
  ExpectSame(list, {E(1), E(2), E(3)}, "list");
  ExpectSame(other, {E(10), E(11)}, "other");

  // A position handed to an empty list cannot be one of its nodes.
  CQVObList empty;
  empty.RemoveAt(list.FindIndex(1));
  empty.InsertBefore(list.FindIndex(1), E(40));
  ExpectSame(empty, {}, "empty");
  ExpectSame(list, {E(1), E(2), E(3)}, "list after");

  CQVObListNode* pos = nullptr;
  EXPECT_EQ(list.GetNext(pos), nullptr);
  EXPECT_EQ(list.GetPrev(pos), nullptr);
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(list.GetAt(nullptr), nullptr);
  EXPECT_EQ(list.InsertListAfter(nullptr, E(1)), 0u);
}

// Operations defined through others go through the virtual table.
class CCountingList : public CQVObList {
 public:
  void AddTail(void* element) override {
    m_nAddTail++;
    CQVObList::AddTail(element);
  }
  CQVObListNode* Find(void* element) const override {
    m_nFind++;
    return CQVObList::Find(element);
  }
  int m_nAddTail = 0;
  mutable int m_nFind = 0;
};

TEST(CQVObList, DerivedOperationsUseTheTable) {
  CCountingList list;
  CQVObList other;
  other.AddTail(E(5));
  other.AddHead(nullptr);
  other.AddTail(E(6));
  list.Add(E(1));
  list.InsertBefore(nullptr, E(2));
  EXPECT_EQ(list.m_nAddTail, 2);
  EXPECT_EQ(list.InsertListAfter(&other, E(9)), 3u);  // absent: appended through AddTail
  EXPECT_EQ(list.m_nAddTail, 5);
  EXPECT_EQ(list.m_nFind, 1);
  ExpectSame(list, {E(1), E(2), E(5), E(6)}, "counting list");
}

TEST(CQVObListNode, LinkAndClone) {
  CQVObListNode* a = CQVObListNode::Link(nullptr, nullptr, E(1));
  CQVObListNode* c = CQVObListNode::Link(nullptr, a, E(3));
  CQVObListNode* b = CQVObListNode::Link(c, a, E(2));
  EXPECT_EQ(a->GetNext(), b);
  EXPECT_EQ(b->GetPrev(), a);
  EXPECT_EQ(b->GetNext(), c);
  EXPECT_EQ(c->GetPrev(), b);
  CQVObListNode* copy = b->Clone();
  EXPECT_EQ(copy->GetElement(), E(2));
  EXPECT_EQ(copy->GetPrev(), nullptr);
  EXPECT_EQ(copy->GetNext(), nullptr);
  delete a;
  delete b;
  delete c;
  delete copy;
}

// -------------------------------------------------------------------- CQVArray

std::vector<void*> Contents(const CQVArray& a) {
  std::vector<void*> v;
  for (int i = 0; i < a.GetCount(); i++) v.push_back(a.GetAt(i));
  return v;
}

enum class ArOp { kAdd, kInsertAt, kRemove, kSetCapacity, kRemoveAll, kAppendSelf, kTakeSelf };

struct ArStep {
  ArOp op;
  int a = 0;
  int b = 0;
};

TEST(CQVArray, OperationTables) {
  using O = ArOp;
  struct Case {
    const char* name;
    std::vector<ArStep> steps;
  };
  const std::vector<Case> cases = {
      {"InsertAt front, middle, end",
       {{O::kAdd, 1}, {O::kInsertAt, 0, 2}, {O::kInsertAt, 1, 3}, {O::kInsertAt, 3, 4}}},
      {"InsertAt beyond the count appends, below 0 inserts at the front",
       {{O::kInsertAt, 5, 1},
        {O::kInsertAt, -3, 2},
        {O::kInsertAt, 100, 3},
        {O::kInsertAt, -1, 4}}},
      {"InsertAt into a full array grows it",
       {{O::kAdd, 1},
        {O::kAdd, 2},
        {O::kAdd, 3},
        {O::kAdd, 4},
        {O::kAdd, 5},
        {O::kAdd, 6},
        {O::kAdd, 7},
        {O::kAdd, 8},
        {O::kInsertAt, 4, 9}}},
      {"Remove takes every occurrence and keeps the order",
       {{O::kAdd, 1},
        {O::kAdd, 2},
        {O::kAdd, 1},
        {O::kAdd, 3},
        {O::kAdd, 1},
        {O::kRemove, 1},
        {O::kRemove, 9}}},
      {"SetCapacity below the count keeps every element",
       {{O::kAdd, 1},
        {O::kAdd, 2},
        {O::kAdd, 3},
        {O::kSetCapacity, 1},
        {O::kSetCapacity, -5},
        {O::kAdd, 4},
        {O::kSetCapacity, 40},
        {O::kSetCapacity, 0}}},
      {"Append and TakeFrom with the array itself",
       {{O::kAppendSelf},
        {O::kAdd, 1},
        {O::kAdd, 2},
        {O::kAppendSelf},
        {O::kTakeSelf},
        {O::kAdd, 3}}},
      {"RemoveAll then reuse", {{O::kAdd, 1}, {O::kRemoveAll}, {O::kRemoveAll}, {O::kAdd, 2}}},
  };
  for (const Case& c : cases) {
    CQVArray array;
    std::vector<void*> model;
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
      const ArStep& s = c.steps[i];
      switch (s.op) {
        case O::kAdd:
          model.push_back(E(s.a));
          EXPECT_EQ(array.Add(E(s.a)), (int)model.size());
          break;
        case O::kInsertAt: {
          int at = std::clamp(s.a, 0, (int)model.size());
          model.insert(model.begin() + at, E(s.b));
          EXPECT_EQ(array.InsertAt(s.a, E(s.b)), (int)model.size());
          break;
        }
        case O::kRemove: {
          bool had = std::find(model.begin(), model.end(), E(s.a)) != model.end();
          std::erase(model, E(s.a));
          EXPECT_EQ(array.Remove(E(s.a)), had);
          break;
        }
        case O::kSetCapacity:
          EXPECT_EQ(array.SetCapacity(s.a), 1);
          EXPECT_EQ(array.GetCapacity(), std::max(s.a, (int)model.size()));
          break;
        case O::kRemoveAll:
          array.RemoveAll();
          model.clear();
          EXPECT_EQ(array.GetCapacity(), 0);
          break;
        case O::kAppendSelf: {
          int old = (int)model.size();
          model.insert(model.end(), model.begin(), model.begin() + old);
          EXPECT_EQ(array.Append(array), old);
          EXPECT_EQ(array.GetCapacity(), (int)model.size());
          break;
        }
        case O::kTakeSelf:
          array.TakeFrom(array);
          break;
      }
      EXPECT_EQ(Contents(array), model);
      EXPECT_GE(array.GetCapacity(), array.GetCount());
      EXPECT_EQ(array.GetAt(-1), nullptr);
      EXPECT_EQ(array.GetAt(array.GetCount()), nullptr);
    }
  }
}

TEST(CQVArray, GrowthSteps) {
  // (elements already held, capacity before the add) -> capacity after.
  struct Case {
    int count;
    int capacity;
    int grown;
  };
  const Case cases[] = {
      {0, 0, 8},          {8, 8, 16},         {512, 512, 520}, {513, 513, 545},
      {1024, 1024, 1056}, {1025, 1025, 1281}, {100, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    CQVArray array;
    ASSERT_EQ(array.SetCapacity(c.capacity), 1);
    for (int i = 0; i < c.count; i++) array.Add(E(i + 1));
    ASSERT_EQ(array.GetCapacity(), c.capacity);
    EXPECT_EQ(array.Add(E(7)), c.count + 1);
    EXPECT_EQ(array.GetCapacity(), c.grown);
    EXPECT_EQ(array.GetAt(c.count), E(7));
    if (c.count > 0) EXPECT_EQ(array.GetAt(c.count - 1), E(c.count));
  }
}

TEST(CQVArray, StorageHandOver) {
  CQVArray a, b;
  for (int i = 1; i <= 5; i++) a.Add(E(i));
  b.Add(E(9));
  EXPECT_EQ(b.Append(a), 1);
  EXPECT_EQ(b.GetCapacity(), 6);
  EXPECT_EQ(Contents(b), (std::vector<void*>{E(9), E(1), E(2), E(3), E(4), E(5)}));

  b.TakeFrom(a);
  EXPECT_EQ(Contents(b), (std::vector<void*>{E(1), E(2), E(3), E(4), E(5)}));
  EXPECT_EQ(b.GetCapacity(), 8);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetAt(0), nullptr);

  void** data = b.Detach();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[4], E(5));
  EXPECT_EQ(b.GetCount(), 0);
  EXPECT_EQ(b.Detach(), nullptr);
  delete[] data;

  CQVArray empty;
  EXPECT_EQ(empty.Append(empty), 0);
  EXPECT_EQ(empty.GetCapacity(), 0);
}

// ------------------------------------------------------------------ CQVLinkList

class CTestNode : public CQVNode {
 public:
  CTestNode(int id, std::vector<int>* deleted) : m_nId(id), m_pDeleted(deleted) {}
  ~CTestNode() override { m_pDeleted->push_back(m_nId); }
  int m_nId;
  std::vector<int>* m_pDeleted;
};

int Id(const CQVNode* n) {
  return n != nullptr ? static_cast<const CTestNode*>(n)->m_nId : 0;
}

void ExpectSame(const CQVLinkList& list, const std::vector<int>& model, const std::string& where) {
  SCOPED_TRACE(where);
  std::vector<int> fwd, back;
  for (CQVNode* n = list.GetHead(); n != nullptr && fwd.size() <= model.size(); n = n->GetNext())
    fwd.push_back(Id(n));
  for (CQVNode* n = list.GetTail(); n != nullptr && back.size() <= model.size(); n = n->GetPrev())
    back.push_back(Id(n));
  EXPECT_EQ(fwd, model);
  EXPECT_EQ(back, std::vector<int>(model.rbegin(), model.rend()));
  EXPECT_EQ(list.GetCount(), (int)model.size());
  for (int i = -1; i <= (int)model.size(); i++) {
    bool in = i >= 0 && i < (int)model.size();
    EXPECT_EQ(Id(list.GetAt(i)), in ? model[(size_t)i] : 0) << "GetAt " << i;
    if (in) EXPECT_EQ(list.IndexOf(list.GetAt(i)), i);
  }
}

enum class LkOp { kAddTail, kAddHead, kInsertAt, kSwap, kDeleteAt, kDeleteAll };

TEST(CQVLinkList, OperationTables) {
  using O = LkOp;
  struct Step {
    O op;
    int a = 0;
    int b = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Ids of new nodes count up from 1 in each case.
  const std::vector<Case> cases = {
      {"AddHead and AddTail on empty and filled lists",
       {{O::kAddHead}, {O::kDeleteAt, 0}, {O::kAddTail}, {O::kAddHead}, {O::kAddTail}}},
      {"InsertAt 0 makes the head, count appends, middle goes before",
       {{O::kInsertAt, 0},
        {O::kInsertAt, 0},
        {O::kInsertAt, 2},
        {O::kInsertAt, 1},
        {O::kInsertAt, 3},
        {O::kInsertAt, -4},
        {O::kInsertAt, 99}}},
      {"Swap head and tail of a two-node list", {{O::kAddTail}, {O::kAddTail}, {O::kSwap, 0, 1}}},
      {"Swap neighbours either way round, apart, same node, ends",
       {{O::kAddTail},
        {O::kAddTail},
        {O::kAddTail},
        {O::kAddTail},
        {O::kAddTail},
        {O::kSwap, 1, 2},
        {O::kSwap, 3, 2},
        {O::kSwap, 0, 4},
        {O::kSwap, 1, 3},
        {O::kSwap, 2, 2},
        {O::kSwap, 4, 3},
        {O::kSwap, 0, 1}}},
      {"DeleteAt ends, middle and outside",
       {{O::kAddTail},
        {O::kAddTail},
        {O::kAddTail},
        {O::kAddTail},
        {O::kDeleteAt, 4},
        {O::kDeleteAt, -1},
        {O::kDeleteAt, 3},
        {O::kDeleteAt, 1},
        {O::kDeleteAt, 0},
        {O::kDeleteAt, 0},
        {O::kDeleteAt, 0}}},
      {"DeleteAll then reuse", {{O::kAddTail}, {O::kAddTail}, {O::kDeleteAll}, {O::kAddTail}}},
  };
  for (const Case& c : cases) {
    std::vector<int> deleted, wantDeleted;
    int next = 1;
    {
      CQVLinkList list;
      std::vector<int> model;
      for (size_t i = 0; i < c.steps.size(); i++) {
        const Step& s = c.steps[i];
        int n = (int)model.size();
        switch (s.op) {
          case O::kAddTail:
            list.AddTail(new CTestNode(next, &deleted));
            model.push_back(next++);
            break;
          case O::kAddHead:
            list.AddHead(new CTestNode(next, &deleted));
            model.insert(model.begin(), next++);
            break;
          case O::kInsertAt:
            list.InsertAt(s.a, new CTestNode(next, &deleted));
            model.insert(model.begin() + std::clamp(s.a, 0, n), next++);
            break;
          case O::kSwap:
            list.Swap(list.GetAt(s.a), list.GetAt(s.b));
            std::swap(model[(size_t)s.a], model[(size_t)s.b]);
            break;
          case O::kDeleteAt: {
            bool in = s.a >= 0 && s.a < n;
            EXPECT_EQ(list.DeleteAt(s.a), in);
            if (in) {
              wantDeleted.push_back(model[(size_t)s.a]);
              model.erase(model.begin() + s.a);
            }
            break;
          }
          case O::kDeleteAll:
            list.DeleteAll();
            wantDeleted.insert(wantDeleted.end(), model.begin(), model.end());
            model.clear();
            break;
        }
        ExpectSame(list, model, std::string(c.name) + ", step " + std::to_string(i));
        EXPECT_EQ(deleted, wantDeleted);
      }
      // The destructor deletes the rest, head to tail.
      wantDeleted.insert(wantDeleted.end(), model.begin(), model.end());
    }
    EXPECT_EQ(deleted, wantDeleted) << c.name;
  }
}

TEST(CQVLinkList, ForeignNodesAreIgnored) {
  std::vector<int> deleted;
  CQVLinkList list, other;
  for (int i = 1; i <= 3; i++) list.AddTail(new CTestNode(i, &deleted));
  other.AddTail(new CTestNode(10, &deleted));
  other.AddTail(new CTestNode(11, &deleted));
  CTestNode loose(20, &deleted);

  EXPECT_FALSE(list.Delete(other.GetHead()));
  EXPECT_FALSE(list.Delete(other.GetTail()));
  EXPECT_FALSE(list.Delete(&loose));
  EXPECT_FALSE(list.Delete(nullptr));
  list.Swap(list.GetHead(), other.GetTail());
  list.Swap(&loose, list.GetTail());
  list.Swap(nullptr, list.GetHead());
  list.AddTail(nullptr);
  list.AddHead(nullptr);
  list.InsertAt(1, nullptr);
  EXPECT_EQ(list.IndexOf(other.GetHead()), -1);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  ExpectSame(list, {1, 2, 3}, "list");
  ExpectSame(other, {10, 11}, "other");

  CQVLinkList empty;
  EXPECT_FALSE(empty.Delete(list.GetAt(1)));
  EXPECT_FALSE(empty.DeleteAt(0));
  ExpectSame(list, {1, 2, 3}, "list after");
  EXPECT_TRUE(deleted.empty());
}

}  // namespace
