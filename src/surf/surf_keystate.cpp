#include "surf/surf_keystate.h"

#include <string.h>

#include "comm/qvmsg.h"

namespace {
// Byte offset of values 1..9.
constexpr uint32_t kValueOffset[9] = {0, 4, 8, 32, 12, 16, 20, 24, 28};
}  // namespace

uint32_t KeyStateBlock::Word(uint32_t offset) const {
  if (offset + 4 > kSize) return 0;
  const uint8_t* p = bytes + offset;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void KeyStateBlock::SetWord(uint32_t offset, uint32_t value) {
  if (offset + 4 > kSize) return;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = (uint8_t)(value >> (8 * i));
}

uint32_t KeyStateBlock::Value(int n) const {
  return n >= 1 && n <= 9 ? Word(kValueOffset[n - 1]) : 0;
}

CQVString KeyStateBlock::Label() const {
  wchar_t text[kMaxLabel + 1];
  int n = 0;
  for (; n < kMaxLabel; ++n) {
    uint32_t c = Word(kLabelOffset + 4 * (uint32_t)n);
    if (!c) break;
    text[n] = (wchar_t)c;
  }
  text[n] = 0;
  return CQVString(text);
}

void ReadKeyState(CQVMSG* msg, KeyStateBlock* block) {
  if (!msg || !block) return;
  memset(block->bytes, 0, sizeof(block->bytes));
  for (uint32_t offset : kValueOffset) block->SetWord(offset, msg->GetDWord());
  CQVString label = msg->GetString();
  const wchar_t* w = label;
  int length = label.GetLength();
  for (int i = 0; i < length && i < KeyStateBlock::kMaxLabel; ++i)
    block->SetWord(KeyStateBlock::kLabelOffset + 4 * (uint32_t)i, (uint32_t)w[i]);
}
