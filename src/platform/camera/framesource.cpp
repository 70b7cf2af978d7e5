#include "platform/camera/framesource.h"

namespace {

constexpr uint32_t kFileFps = 15;

}  // namespace

std::unique_ptr<CFrameSource> CFrameSource::Open(const std::string& device) {
  if (device.compare(0, 5, "file:") == 0)
    return OpenFileSource(device.substr(5), kWidth, kHeight, kFileFps);
  std::string path = device.empty() ? FindV4L2Camera() : device;
  if (path.empty()) return nullptr;
  return OpenV4L2Source(path);
}

void YUYVToNV12(const uint8_t* yuyv, size_t stride, uint32_t width, uint32_t height, uint8_t* y,
                uint8_t* uv) {
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* in = yuyv + row * stride;
    uint8_t* out = y + (size_t)row * width;
    for (uint32_t x = 0; x < width; ++x) out[x] = in[2 * x];
  }
  for (uint32_t row = 0; row + 1 < height; row += 2) {
    const uint8_t* a = yuyv + row * stride;
    const uint8_t* b = a + stride;
    uint8_t* out = uv + (size_t)(row / 2) * width;
    // Cb at byte 1 and Cr at byte 3 of every four.
    for (uint32_t x = 0; x + 1 < width; x += 2) {
      out[x] = (uint8_t)((a[2 * x + 1] + b[2 * x + 1] + 1) / 2);
      out[x + 1] = (uint8_t)((a[2 * x + 3] + b[2 * x + 3] + 1) / 2);
    }
  }
}
