// The pulled-data reader of relay streams over arbitrary received bytes,
// arriving in chunks: it never copies more than the caller's buffer or the
// message holds, and never keeps more than its buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/turnstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t capacity = 4096;
  std::vector<uint8_t> buffer(capacity);
  size_t fill = 0;
  uint8_t out[64];
  uint32_t outSize = size ? 1 + data[0] % 64 : 16;
  size_t pos = 0;
  while (pos < size) {
    size_t chunk = 1 + data[pos] % 97;
    if (chunk > size - pos) chunk = size - pos;
    if (chunk > capacity - fill) chunk = capacity - fill;
    memcpy(buffer.data() + fill, data + pos, chunk);
    fill += chunk;
    pos += chunk;
    for (;;) {
      size_t before = fill;
      int n = CTURNStream::TakeDataFrame(buffer.data(), &fill, capacity, out, outSize);
      if (n < 0 || (uint32_t)n > outSize || fill > before ||
          (n > 0 && before - fill < 12 + (size_t)n))
        __builtin_trap();
      if (n == 0) break;
    }
    // A full buffer that yields nothing would stall the reader.
    if (fill == capacity) __builtin_trap();
  }
  return 0;
}
