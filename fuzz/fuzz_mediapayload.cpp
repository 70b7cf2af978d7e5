// Creation payloads of the camera and image stream surfaces on any bytes:
// the profile, relay-stream record, crops and rectangles never read past
// the message.
#include <cstddef>
#include <cstdint>

#include "comm/qvmsg.h"
#include "mediasurf/surfpayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > CQVMSG::kMaxLength) return 0;
  CQVMSG msg(0, 20117, (uint32_t)size - 1, 0);
  msg.WriteRaw(data + 1, (uint32_t)size - 1);
  msg.Rewind();
  if (data[0] & 1) {
    CameraPayload p;
    ReadCameraPayload(&msg, &p);
  } else {
    ImagePayload p;
    ReadImagePayload(&msg, data[0] & 2, &p);
  }
  if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
  return 0;
}
