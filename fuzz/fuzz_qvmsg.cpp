// The message reader over arbitrary frames: the first bytes choose a sequence
// of reads, the rest is the frame, copied into a buffer of exactly its size so
// that any read past it is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t kOps = 12;
  if (size < kOps + CQVMSG::kHeaderSize) return 0;
  const uint8_t* ops = data;
  std::vector<uint8_t> frame(data + kOps, data + size);
  // The header's length must describe the bytes that are there, as the link
  // guarantees before it wraps a frame.
  uint32_t length = static_cast<uint32_t>(frame.size() - CQVMSG::kHeaderSize);
  memcpy(frame.data() + 4, &length, 4);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  uint8_t block[64];
  for (size_t i = 0; i < kOps; i++) {
    switch (ops[i] % 12) {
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
      case 5:
        msg.ReadData(block, ops[i] % 64);
        break;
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
        break;
      }
      default:
        msg.GetDouble();
        break;
    }
    if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
  }
  CQVMSG* copy = msg.Clone();
  if (!copy->IsEqual(msg)) __builtin_trap();
  delete copy;
  return 0;
}
