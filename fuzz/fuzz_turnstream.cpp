// The pulled-data reader of relay streams over arbitrary received bytes,
// arriving in chunks, with the stream's own buffer and the read size of its
// byte-stream reads (a small caller buffer when the first byte's top bit is
// set): it never copies more than the caller's buffer or the message holds,
// and never keeps more than its buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/turnstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t capacity = CTURNStream::kPacketBufferSize;
  // Allocated once: the stream's buffer is half a megabyte.
  static std::vector<uint8_t> buffer(capacity);
  static std::vector<uint8_t> out(CTURNStream::kStreamQueueSize);
  size_t fill = 0;
  uint32_t outSize = (uint32_t)out.size();
  if (size && (data[0] & 0x80)) outSize = 1 + data[0] % 64;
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
      int n = CTURNStream::TakeDataFrame(buffer.data(), &fill, capacity, out.data(), outSize);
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
