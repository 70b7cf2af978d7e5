// The link's frame splitter at its production size: the stream, fed in
// chunks of varying size, must come out as exactly the frames a plain
// reading of it finds, in order, also when frames are taken from behind a
// held one while more bytes arrive (a nested read during a dispatch); a bad
// length stops the stream at the same place. The buffer may run full only
// while a frame is held; without one, the largest frame always fits.
//
// Input: a step byte (chunk sizes), a mode byte (bit 6: nested reads, bit 7:
// large chunks), then stream records: a byte below 0x80 is followed by that
// many plus one literal bytes; a byte from 0x80 on is a frame whose payload
// length comes from the next three bytes (bit 6 set: up to just above the
// largest frame, else below 4096), its payload filled by the harness.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "comm/recvbuffer.h"

namespace {

const size_t kMaxStream = 3000000;

uint32_t Length(const uint8_t* p) {
  return static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
         (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
}

void BuildStream(const uint8_t* data, size_t size, std::vector<uint8_t>* stream) {
  size_t pos = 0;
  while (pos < size && stream->size() < kMaxStream) {
    const uint8_t tag = data[pos++];
    if (tag < 0x80) {
      size_t n = (size_t)tag + 1;
      if (n > size - pos) n = size - pos;
      stream->insert(stream->end(), data + pos, data + pos + n);
      pos += n;
      continue;
    }
    uint32_t v = 0;
    for (int i = 0; i < 3; i++) v = (v << 8) | (pos < size ? data[pos++] : 0);
    uint32_t length = (tag & 0x40) ? v % (CQVMSG::kMaxLength + 16) : v % 4096;
    const uint8_t header[8] = {tag,
                               0,
                               0x58,
                               0x02,
                               (uint8_t)length,
                               (uint8_t)(length >> 8),
                               (uint8_t)(length >> 16),
                               (uint8_t)(length >> 24)};
    stream->insert(stream->end(), header, header + 8);
    size_t payload = length;
    if (payload > kMaxStream - stream->size()) payload = kMaxStream - stream->size();
    stream->insert(stream->end(), payload, tag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t step = data[0];  // chunk sizes come from here
  const uint8_t mode = data[1];
  // Kept from run to run: megabytes are allocated once.
  static std::vector<uint8_t> input;
  input.clear();
  BuildStream(data + 2, size - 2, &input);
  const uint8_t* stream = input.data();
  const size_t total = input.size();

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

  static CRecvBuffer* buffer = new CRecvBuffer();  // the link's size
  buffer->Clear();
  size_t fed = 0, next = 0;
  bool sawBroken = false, full = false;
  unsigned chunk = 1 + step % 61;
  // 1 when bytes went in, 0 when the stream is used up, -1 when the buffer
  // has no room.
  auto feed = [&]() {
    uint32_t room;
    uint8_t* space = buffer->Space(&room);
    if (fed == total) return 0;
    if (room == 0) return -1;
    size_t n = total - fed < chunk ? total - fed : chunk;
    if (n > room) n = room;
    memcpy(space, stream + fed, n);
    buffer->Added(static_cast<uint32_t>(n));
    fed += n;
    chunk = 1 + (chunk * 7 + step) % 97;
    if (mode & 0x80) chunk *= 1021;
    return 1;
  };
  auto expect = [&](const uint8_t* frame, uint32_t fsize) {
    if (next >= frames.size() || fsize != frames[next].second ||
        memcmp(frame, stream + frames[next].first, fsize) != 0) {
      __builtin_trap();
    }
    next++;
  };
  while (!sawBroken && !full) {
    int r = feed();
    if (r == 0) break;
    if (r < 0) {
      // Nothing is held, so the front is a whole frame or a broken one.
      const uint8_t* frame;
      uint32_t fsize;
      if (buffer->NextFrame(&frame, &fsize) == CRecvBuffer::FRAME_NONE) __builtin_trap();
    }
    for (;;) {
      const uint8_t* frame;
      uint32_t fsize;
      int state = buffer->NextFrame(&frame, &fsize);
      if (state == CRecvBuffer::FRAME_BROKEN) {
        sawBroken = true;
        break;
      }
      if (state != CRecvBuffer::FRAME_READY) break;
      expect(frame, fsize);
      if ((mode & 0x40) && next < frames.size()) {
        // Hold this frame and read the one behind it, receiving more bytes
        // while it is incomplete, as a nested read does.
        const size_t heldIndex = next - 1;
        buffer->Hold(fsize);
        for (;;) {
          const uint8_t* second;
          uint32_t ssize;
          int s = buffer->NextFrame(&second, &ssize);
          if (s == CRecvBuffer::FRAME_READY) {
            expect(second, ssize);
            buffer->Remove(ssize);
            break;
          }
          if (s == CRecvBuffer::FRAME_BROKEN) {
            sawBroken = true;
            break;
          }
          int r2 = feed();
          if (r2 == 0) break;
          if (r2 < 0) {
            // Full while a frame is held: the link gives up here.
            full = true;
            break;
          }
        }
        // The held frame stayed in place.
        if (memcmp(frame, stream + frames[heldIndex].first, fsize) != 0) __builtin_trap();
        buffer->Unhold(fsize);
      }
      buffer->Remove(fsize);
      if (sawBroken || full) break;
    }
  }
  if (buffer->Held() != 0) __builtin_trap();
  // A bad length is reported only after every frame before it, and surely
  // once all bytes went in; every frame comes out once all bytes went in.
  if (sawBroken && (!broken || next != frames.size())) __builtin_trap();
  if (!full && fed == total && !sawBroken && (next != frames.size() || broken)) __builtin_trap();
  return 0;
}
