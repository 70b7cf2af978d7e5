// Decodes arbitrary text; the decoded bytes must stay within bounds and survive
// an encode/decode round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > Base64Coder::kMaxInput) return 0;
  Base64Coder coder;
  if (!coder.Decode(reinterpret_cast<const char*>(data), (uint32_t)size)) __builtin_trap();
  const uint32_t n = coder.GetDecodedLength();
  if (n > (size + 3) / 4 * 3 || coder.GetDecoded()[n] != 0) __builtin_trap();

  const uint8_t* p = reinterpret_cast<const uint8_t*>(coder.GetDecoded());
  std::vector<uint8_t> bytes(p, p + n);
  if (!coder.Encode(bytes.data(), n) || coder.GetEncodedLength() != (n + 2) / 3 * 4)
    __builtin_trap();
  if (!coder.Decode(coder.GetEncoded()) || coder.GetDecodedLength() != n ||
      (n && std::memcmp(coder.GetDecoded(), bytes.data(), n) != 0))
    __builtin_trap();
  return 0;
}
