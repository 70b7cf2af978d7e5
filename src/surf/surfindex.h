// CSurfIdIndex: the surfaces of one scene's tree by controller id, so that a
// lookup costs a hash probe and a walk up the parents instead of a walk over
// the whole tree.
//
// Members are exactly the surfaces linked into the tree under the scene's
// root: a subtree joins when it is linked under a member and leaves when it
// is unlinked or deleted. Surfaces being built, detached, re-parented into
// a detached subtree or waiting in the garbage are not members, so a lookup
// finds what the walk over the tree finds. Ids may repeat (the controller
// keeps them unique, the reader does not insist): a lookup then picks the
// first of them in pre-order, as the walk does.
//
// Guarded by the scene's render-tree lock, like the tree itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <unordered_map>
#include <vector>

class CSurf;

class CSurfIdIndex {
 public:
  CSurfIdIndex() = default;
  CSurfIdIndex(const CSurfIdIndex&) = delete;
  CSurfIdIndex& operator=(const CSurfIdIndex&) = delete;
  ~CSurfIdIndex();

  // Makes top and every surface below it members (those that are not yet).
  void AddTree(CSurf* top);
  // Takes top and every member below it out.
  static void RemoveTree(CSurf* top);
  // Takes one surface out (its destructor).
  static void Remove(CSurf* s);
  // The first surface with the id in pre-order of top's subtree; top must
  // be a member.
  CSurf* Find(CSurf* top, uint32_t id) const;
  // Whether any member has the id.
  bool Contains(uint32_t id) const { return m_ids.count(id) != 0; }
  size_t Size() const { return m_size; }

 private:
  // The members with one id: nearly always one, the rest only for repeats.
  struct Entry {
    CSurf* first = nullptr;
    std::vector<CSurf*> more;
  };
  void Erase(CSurf* s);

  // std::hash, the id itself, on purpose: libstdc++'s bucket counts are
  // primes, whose remainder depends on every bit of the id, so strided ids
  // spread as counting ones do, and counting ids stay in neighbouring
  // buckets (lookups in id order take half the time they take with the ids
  // mixed by SurfIdHash).
  std::unordered_map<uint32_t, Entry> m_ids;
  size_t m_size = 0;
};

// Whether a comes before b in pre-order; both in one tree.
bool SurfPreorderBefore(CSurf* a, CSurf* b);
