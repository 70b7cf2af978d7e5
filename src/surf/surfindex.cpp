#include "surf/surfindex.h"

#include <algorithm>

#include "surf/surf.h"

namespace {

int Depth(CSurf* s) {
  int d = 0;
  for (CSurf* p = s->GetParent(); p; p = p->GetParent()) ++d;
  return d;
}

bool IsInSubtree(CSurf* s, CSurf* top) {
  for (; s; s = s->GetParent())
    if (s == top) return true;
  return false;
}

}  // namespace

bool SurfPreorderBefore(CSurf* a, CSurf* b) {
  if (a == b) return false;
  int da = Depth(a), db = Depth(b);
  // An ancestor comes before everything below it.
  CSurf* x = a;
  CSurf* y = b;
  for (; da > db; --da) x = x->GetParent();
  for (; db > da; --db) y = y->GetParent();
  if (x == y) return x == a;
  while (x->GetParent() != y->GetParent()) {
    x = x->GetParent();
    y = y->GetParent();
  }
  // Siblings: whichever the list reaches first.
  for (CSurf* s = x->GetNext(); s; s = s->GetNext())
    if (s == y) return true;
  return false;
}

CSurfIdIndex::~CSurfIdIndex() {
  // Members outliving the index (a root the scene did not delete) must not
  // reach it afterwards.
  for (auto& [id, e] : m_ids) {
    if (e.first) e.first->m_index = nullptr;
    for (CSurf* s : e.more) s->m_index = nullptr;
  }
}

void CSurfIdIndex::AddTree(CSurf* top) {
  for (CSurf* s = top; s; s = SurfNextInSubtree(s, top)) {
    if (s->m_index) continue;
    s->m_index = this;
    Entry& e = m_ids[s->m_id];
    if (!e.first)
      e.first = s;
    else
      e.more.push_back(s);
    ++m_size;
  }
}

void CSurfIdIndex::RemoveTree(CSurf* top) {
  for (CSurf* s = top; s; s = SurfNextInSubtree(s, top)) Remove(s);
}

void CSurfIdIndex::Remove(CSurf* s) {
  if (CSurfIdIndex* index = s->m_index) index->Erase(s);
}

void CSurfIdIndex::Erase(CSurf* s) {
  s->m_index = nullptr;
  auto it = m_ids.find(s->m_id);
  if (it == m_ids.end()) return;
  Entry& e = it->second;
  if (e.first == s) {
    if (e.more.empty()) {
      m_ids.erase(it);
    } else {
      e.first = e.more.back();
      e.more.pop_back();
    }
  } else {
    auto m = std::find(e.more.begin(), e.more.end(), s);
    if (m == e.more.end()) return;
    e.more.erase(m);
  }
  --m_size;
}

CSurf* CSurfIdIndex::Find(CSurf* top, uint32_t id) const {
  auto it = m_ids.find(id);
  if (it == m_ids.end()) return nullptr;
  const Entry& e = it->second;
  // A member without a parent is the tree's root: every member lies below.
  const bool whole = !top->GetParent();
  CSurf* best = whole || IsInSubtree(e.first, top) ? e.first : nullptr;
  for (CSurf* s : e.more) {
    if ((whole || IsInSubtree(s, top)) && (!best || SurfPreorderBefore(s, best))) best = s;
  }
  return best;
}
