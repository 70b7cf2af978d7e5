// Decodes arbitrary TQF blocks into a bitmap of the header's size. A decoded
// image must survive an encode/decode round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/tqf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  int w = 0, h = 0;
  if (!TQFGetSize(data, size, &w, &h)) return 0;
  // Larger headers are still decoded (they must fail or finish), but into a
  // small buffer: a stride below the width must be refused. Images up to
  // 2^14 pixels get the full decode and round trip, which keeps the fuzzer
  // at thousands of inputs a second.
  if (w < 1 || h < 1 || (int64_t)w * h > (1 << 14)) {
    std::vector<uint32_t> small(16);
    if (w > 16 && TQFDecode(small.data(), 16, data, size)) __builtin_trap();
    return 0;
  }
  std::vector<uint32_t> px((size_t)w * h, 0);
  if (!TQFDecode(px.data(), w, data, size)) return 0;
  std::vector<uint8_t> block;
  if (!TQFEncode(px.data(), w, h, w, 0, block)) return 0;  // too many colours
  std::vector<uint32_t> again((size_t)w * h, 1);
  if (!TQFDecode(again.data(), w, block.data(), block.size()) || again != px) __builtin_trap();
  return 0;
}
