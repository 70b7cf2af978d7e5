// The message reader over arbitrary frames: the first byte gives the number
// of operation bytes that follow, the rest is the frame, copied into a buffer
// of exactly its size so that any read past it is caught. The operations are
// applied over and over until the frame is used up or a read fails, so long
// frames are read to their end; data blocks are read in the multiples of 4
// that the stream code reads, and in any length.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t opCount = 1 + data[0] % 32;
  if (size < 1 + opCount + CQVMSG::kHeaderSize) return 0;
  const uint8_t* ops = data + 1;
  std::vector<uint8_t> frame(data + 1 + opCount, data + size);
  // The header's length must describe the bytes that are there, as the link
  // guarantees before it wraps a frame.
  uint32_t length = static_cast<uint32_t>(frame.size() - CQVMSG::kHeaderSize);
  memcpy(frame.data() + 4, &length, 4);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  // Every step moves on by at least one byte or fails, so this bound is
  // never what ends a frame that can be read.
  const size_t maxSteps = 2 * static_cast<size_t>(length) + 2 * opCount;
  for (size_t step = 0; step < maxSteps; step++) {
    const uint8_t op = ops[step % opCount];
    const uint32_t before = msg.GetPosition();
    switch (op % 16) {
      case 0:
        msg.GetInt();
        break;
      case 1:
        msg.GetWord();
        break;
      case 2:
        msg.GetByte();
        break;
      case 3:
        msg.GetUInt64();
        break;
      case 4: {
        CQVString s;
        msg.ReadString(s);
        s.GetLength();
        break;
      }
      case 5: {
        // What the stream code reads: a whole number of 4-byte words.
        std::vector<uint8_t> block(4 * (1 + op / 16));
        msg.ReadData(block.data(), static_cast<uint32_t>(block.size()));
        break;
      }
      case 6:
        msg.GetColor3B();
        break;
      case 7: {
        uint32_t c;
        msg.ReadColor(&c);
        break;
      }
      case 8: {
        int r[4];
        msg.ReadRect(r);
        break;
      }
      case 9: {
        wchar_t* arr = nullptr;
        uint32_t n;
        msg.ReadWString(&arr, &n);
        delete[] arr;
        break;
      }
      case 10: {
        CQVMSG* rest = msg.CloneRemainder();
        rest->GetString();
        delete rest;
        msg.GetByte();
        break;
      }
      case 11: {
        std::vector<uint8_t> block(1 + op / 16);
        msg.ReadData(block.data(), static_cast<uint32_t>(block.size()));
        break;
      }
      case 12:
        msg.GetDXYRect();
        break;
      case 13:
        msg.GetDXYRect16();
        break;
      case 14:
        msg.GetColorRGBA();
        break;
      default:
        msg.GetDouble();
        break;
    }
    if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
    if (msg.HasError() || msg.GetPosition() >= msg.GetLength()) break;
    if (msg.GetPosition() == before) __builtin_trap();  // a read that took nothing
  }
  CQVMSG* copy = msg.Clone();
  if (!copy->IsEqual(msg)) __builtin_trap();
  delete copy;
  return 0;
}
