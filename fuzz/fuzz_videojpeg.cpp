// Both JPEG decoders of the video path on arbitrary bytes: YUV planes (raw
// and reduced layouts), RGB at each scale, and the platform decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gl_es.h"
#include "media/turbojpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> b(data + 1, data + size);
  const uint8_t mode = data[0];
  if (mode & 1) {
    CTurboJPEGDecoder d(1);
    YUVFrameDesc f;
    if (d.Decode(b.data(), (uint32_t)b.size(), &f, 0, nullptr, nullptr) == kDecodeFrame) {
      // The whole picture must be readable.
      uint8_t sum = 0;
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) sum ^= f.planeY[(size_t)y * f.strideY + x];
      volatile uint8_t sink = sum;
      (void)sink;
    }
  } else if (mode & 2) {
    CPlatformJPEGDecoder d;
    delete d.DecodePacket(b.data(), (uint32_t)b.size(), 0);
  } else {
    CTurboJPEGDecoder d(0);
    const uint64_t max = (mode >> 2) ? (uint64_t)(mode * 7) << 32 | (uint64_t)(mode * 9) : 0;
    delete d.DecodePacket(b.data(), (uint32_t)b.size(), max);
  }
  return 0;
}
