// Reads arbitrary payloads as a graphic-encoder drawing and plans its frames
// at a few target sizes: reading must end (whatever the counts say), and
// every planned draw must stay inside its vertex array.
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/graphicencoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CQVMSG::kMaxLength) return 0;
  std::vector<uint8_t> frame(CQVMSG::kHeaderSize + size, 0);
  uint32_t length = (uint32_t)size;
  memcpy(frame.data() + 4, &length, 4);
  if (size) memcpy(frame.data() + CQVMSG::kHeaderSize, data, size);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  CGraphicEncoder enc;
  enc.Read(&msg);
  const int sizes[][2] = {{0, 0}, {320, 240}, {1, 65535}, {320, 240}, {-7, 3}};
  std::vector<CGraphicDraw> draws;
  for (const auto& s : sizes) {
    for (uint32_t style : {0u, 0x10000u}) {
      enc.Plan(200, style, s[0], s[1], &draws);
      for (const CGraphicDraw& d : draws)
        if (!d.vertices || d.count != d.vertices->Count() || d.alpha < 0 || d.alpha > 255)
          __builtin_trap();
    }
  }
  return 0;
}
