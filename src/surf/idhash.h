// SurfIdHash: the hash of a controller id for tables of our own keyed by ids
// (the reader's set of ids met).
//
// Controllers number their surfaces in patterns: counting, in steps of 256
// (one page after another), with a kind packed into the low byte. A table
// that took its slot from the id's low bits, or from the low bits of a
// product (which only the id's low bits reach), would crowd such ids into a
// fraction of its slots. This is the finalizer of MurmurHash3: every bit of
// the result depends on every bit of the id, so any bits of it (a mask or a
// remainder) make a slot, and it is a bijection, so distinct ids never share
// a hash.
//
// The scene's id index, a std::unordered_map, keeps std::hash (surfindex.h).
#pragma once

#include <stdint.h>

inline uint32_t SurfIdHash(uint32_t id) {
  id ^= id >> 16;
  id *= 0x85EBCA6Bu;
  id ^= id >> 13;
  id *= 0xC2B2AE35u;
  id ^= id >> 16;
  return id;
}
