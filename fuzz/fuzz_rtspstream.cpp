// The RTSP connection splitter on arbitrary streams: each step consumes
// bytes that are present (or asks for more) and the walk always ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/rtspanswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  uint32_t known = 3u << (data[0] & 7);
  size_t pos = 0;
  int resync = 0;
  while (pos < bytes.size()) {
    CStreamItem item;
    int kind = SplitStream(bytes.data() + pos, bytes.size() - pos, known, resync, &item);
    size_t step = 0;
    if (kind == STREAM_NEED_MORE) break;
    if (kind == STREAM_FRAME) {
      step = 4 + item.length;
      if (step > bytes.size() - pos) break;
      resync = 0;
    } else {
      step = item.length;
      if (step == 0 || step > bytes.size() - pos) __builtin_trap();
      resync = kind == STREAM_GARBAGE;
    }
    pos += step;
  }
  return 0;
}
