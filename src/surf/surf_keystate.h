// The key-state block: a 556-byte record (139 little-endian u32 words) with
// which the controller describes a text-entry request (message 21203 in the
// viewer). Values 1 to 9 arrive in that order but value 4 is stored after
// values 5 to 9; the label follows at byte 300 as wide characters.
#pragma once

#include <stdint.h>

#include "util/qvstring.h"

class CQVMSG;

struct KeyStateBlock {
  static constexpr uint32_t kSize = 556;
  static constexpr uint32_t kLabelOffset = 300;
  static constexpr int kMaxLabel = 63;  // characters, a terminating 0 follows

  uint8_t bytes[kSize] = {};

  // Little-endian word at a byte offset (a multiple of 4 below kSize).
  uint32_t Word(uint32_t offset) const;
  void SetWord(uint32_t offset, uint32_t value);
  // Value n (1..9) by its place in the block; 0 for other n.
  uint32_t Value(int n) const;
  // Value 8: the surface the entry field is placed over (0 = none).
  uint32_t AnchorId() const { return Value(8); }
  // The label, up to its terminating 0 or kMaxLabel characters.
  CQVString Label() const;
};

// Clears the block, then reads nine u32 values and a string from the
// message's position: the values to their places, the string's first
// kMaxLabel characters to the label. A missing message or block does
// nothing; a short message leaves what it does not carry at 0.
void ReadKeyState(CQVMSG* msg, KeyStateBlock* block);
