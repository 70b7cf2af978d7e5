// Motion JPEG assembly on RTP packets cut from the input (u16 length, then
// the packet), each complete frame decoded as the camera surface does: no
// write past the frame buffer, no read past a packet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gl/gl_es.h"
#include "media/turbojpeg.h"
#include "mediasurf/mjpegassembly.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPlatformJPEGDecoder decoder;
  CMJPEGAssembler assembler([&](const uint8_t* frame, uint32_t n) {
    if (n > CMJPEGAssembler::kFrameBufferSize) __builtin_trap();
    delete decoder.DecodePacket(frame, n, 0);
  });
  size_t pos = 0;
  while (pos + 2 <= size) {
    const size_t n = (size_t)data[pos] << 8 | data[pos + 1];
    pos += 2;
    const size_t take = n < size - pos ? n : size - pos;
    std::vector<uint8_t> packet(data + pos, data + pos + take);
    pos += take;
    assembler.AddPacket(packet.data(), packet.size());
  }
  return 0;
}
