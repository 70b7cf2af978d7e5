// The link's frame splitter: the input, fed in chunks of varying size, must
// come out as exactly the frames a plain reading of the stream finds, in
// order, also when frames are taken from behind a held one; a bad length
// stops the stream at the same place.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "comm/recvbuffer.h"

namespace {

uint32_t Length(const uint8_t* p) {
  return static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
         (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t step = data[0];  // chunk sizes and take order come from here
  const uint8_t mode = data[1];
  const uint8_t* stream = data + 2;
  size_t total = size - 2;

  // Reference: the frames a straight reading finds, and where it breaks.
  std::vector<std::pair<size_t, uint32_t>> frames;
  size_t at = 0;
  bool broken = false;
  while (total - at >= 8) {
    uint32_t len = Length(stream + at);
    if (len > CQVMSG::kMaxLength - 8) {
      broken = true;
      break;
    }
    if (total - at < 8 + static_cast<size_t>(len)) break;
    frames.push_back({at, len + 8});
    at += len + 8;
  }

  // A small buffer so that filling and compaction happen often.
  CRecvBuffer buffer(4096 + (mode & 0x3F) * 64);
  size_t fed = 0, next = 0;
  bool sawBroken = false;
  unsigned chunk = 1 + step % 61;
  while (!sawBroken) {
    uint32_t room;
    uint8_t* space = buffer.Space(&room);
    size_t n = total - fed < chunk ? total - fed : chunk;
    if (n > room) n = room;
    if (n == 0 && (fed == total || room == 0)) break;
    memcpy(space, stream + fed, n);
    buffer.Added(static_cast<uint32_t>(n));
    fed += n;
    chunk = 1 + (chunk * 7 + step) % 97;
    for (;;) {
      const uint8_t* frame;
      uint32_t fsize;
      int state = buffer.NextFrame(&frame, &fsize);
      if (state == CRecvBuffer::FRAME_BROKEN) {
        sawBroken = true;
        break;
      }
      if (state != CRecvBuffer::FRAME_READY) break;
      if (next >= frames.size() || fsize != frames[next].second ||
          memcmp(frame, stream + frames[next].first, fsize) != 0) {
        __builtin_trap();
      }
      next++;
      if ((mode & 0x40) && next < frames.size()) {
        // Hold this frame and take the one behind it, as a nested read does.
        buffer.Hold(fsize);
        const uint8_t* second;
        uint32_t ssize;
        if (buffer.NextFrame(&second, &ssize) == CRecvBuffer::FRAME_READY) {
          if (ssize != frames[next].second ||
              memcmp(second, stream + frames[next].first, ssize) != 0) {
            __builtin_trap();
          }
          buffer.Remove(ssize);
          next++;
        }
        buffer.Unhold(fsize);
      }
      buffer.Remove(fsize);
    }
  }
  // A bad length is reported only after every frame before it, and surely
  // once all bytes went in; every frame comes out once all bytes went in.
  if (sawBroken && (!broken || next != frames.size())) __builtin_trap();
  if (fed == total && !sawBroken && (next != frames.size() || broken)) __builtin_trap();
  return 0;
}
