// CIdSet: a set of 32-bit surface ids in one flat table (open addressing,
// linear probing), for the ids one reading of surface records has met:
// an insert costs a probe and no allocation of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "surf/idhash.h"

class CIdSet {
 public:
  // True when the id was not yet in the set.
  bool Insert(uint32_t id) {
    if (id == kEmpty) {
      const bool fresh = !m_hasEmptyKey;
      m_hasEmptyKey = true;
      return fresh;
    }
    if ((m_size + 1) * 4 > m_slots.size() * 3) Grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = SurfIdHash(id) & mask;; i = (i + 1) & mask) {
      if (m_slots[i] == id) return false;
      if (m_slots[i] == kEmpty) {
        m_slots[i] = id;
        ++m_size;
        return true;
      }
    }
  }
  bool Contains(uint32_t id) const {
    if (id == kEmpty) return m_hasEmptyKey;
    if (m_slots.empty()) return false;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = SurfIdHash(id) & mask;; i = (i + 1) & mask) {
      if (m_slots[i] == id) return true;
      if (m_slots[i] == kEmpty) return false;
    }
  }
  size_t Size() const { return m_size + (m_hasEmptyKey ? 1 : 0); }
  // The longest run of filled slots: what a lookup of an id that is not in
  // the set may have to probe.
  size_t LongestRun() const {
    const size_t n = m_slots.size();
    size_t lead = 0;  // the run from slot 0, which the run at the end wraps into
    while (lead < n && m_slots[lead] != kEmpty) ++lead;
    size_t longest = lead, run = 0;
    for (size_t i = lead; i < n; ++i) {
      run = m_slots[i] == kEmpty ? 0 : run + 1;
      if (run > longest) longest = run;
    }
    return run + lead > longest ? run + lead : longest;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  void Grow() {
    std::vector<uint32_t> old(m_slots.empty() ? 64 : m_slots.size() * 2, kEmpty);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (uint32_t id : old) {
      if (id == kEmpty) continue;
      size_t i = SurfIdHash(id) & mask;
      while (m_slots[i] != kEmpty) i = (i + 1) & mask;
      m_slots[i] = id;
    }
  }

  std::vector<uint32_t> m_slots;
  size_t m_size = 0;  // ids in m_slots
  bool m_hasEmptyKey = false;
};
