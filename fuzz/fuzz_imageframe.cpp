// The image stream surface's message readers on any payload: a 20125 frame
// as a relay stream carries it, and 20140 chunks (the input cut into
// messages at each 0xFF 0xFE 0xFD 0xFC), never reading past a message nor
// holding more than the largest picture.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/qvmsg.h"
#include "mediasurf/imageframe.h"

namespace {

void Check(const ImageData& d, const CQVMSG& msg) {
  if (d.bytes && d.length) {
    const uint8_t* start = msg.GetPayload();
    if (d.bytes < start || d.bytes + d.length > start + msg.GetLength()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CQVMSG::kMaxLength) return 0;
  {
    CQVMSG msg(0, 20125, (uint32_t)size, 0);
    msg.WriteRaw(data, (uint32_t)size);
    msg.Rewind();
    ImageFrame f;
    if (ReadImageFrame(&msg, &f)) Check(f.data, msg);
    msg.Rewind();
    ImageData d;
    if (ReadImageData(&msg, f.flags, &d)) Check(d, msg);
  }
  CImageChunks chunks;
  static const uint8_t kCut[4] = {0xFF, 0xFE, 0xFD, 0xFC};
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && !(end + 4 <= size && memcmp(data + end, kCut, 4) == 0)) ++end;
    CQVMSG msg(0, 20140, (uint32_t)(end - pos), 0);
    msg.WriteRaw(data + pos, (uint32_t)(end - pos));
    msg.Rewind();
    if (chunks.Add(&msg) == CImageChunks::kComplete &&
        (!chunks.Picture() || chunks.Size() > CImageChunks::kMaxTotal))
      __builtin_trap();
    pos = end + 4;
  }
  return 0;
}
