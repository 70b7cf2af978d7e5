// The key-state block reader over arbitrary message payloads: the payload is
// copied into a frame of exactly its size, so a read past it is caught; the
// block's label is then read back as the overlay reads it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "comm/qvmsg.h"
#include "surf/surf_keystate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CQVMSG::kMaxLength) return 0;
  std::vector<uint8_t> frame(CQVMSG::kHeaderSize + size);
  const uint16_t id = 21203;
  const uint32_t length = (uint32_t)size;
  memcpy(frame.data() + 2, &id, 2);
  memcpy(frame.data() + 4, &length, 4);
  if (size) memcpy(frame.data() + CQVMSG::kHeaderSize, data, size);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  KeyStateBlock block;
  ReadKeyState(&msg, &block);
  CQVString label = block.Label();
  if (label.GetLength() > KeyStateBlock::kMaxLabel) __builtin_trap();
  for (int v = 0; v <= 10; ++v) (void)block.Value(v);
  return 0;
}
