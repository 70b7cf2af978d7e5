// The machine's camera as a source of 4:2:0 bi-planar frames (NV12: a luma
// plane, then one plane of interleaved Cb, Cr pairs at half the resolution),
// delivered on the source's own capture thread. Back ends: V4L2 devices
// (v4l2source.cpp) and raw NV12 files played at a steady rate
// (filesource.cpp) for tests and demonstrations.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

// One frame; the bytes belong to the source and are valid during the call
// that receives it.
struct NV12Image {
  uint32_t width = 0, height = 0;
  const uint8_t* y = nullptr;
  uint32_t strideY = 0;
  const uint8_t* uv = nullptr;
  uint32_t strideUV = 0;
};

class CFrameSource {
 public:
  using Sink = std::function<void(const NV12Image&)>;
  static constexpr uint32_t kWidth = 352, kHeight = 288;

  virtual ~CFrameSource() {}
  // Starts the capture thread; frames go to sink on it until Stop. False
  // (nothing running) when the source cannot capture.
  virtual bool Start(Sink sink) = 0;
  // Ends and joins the capture thread; nothing when none runs.
  virtual void Stop() = 0;

  // The source a camera_device setting names: "file:<path>" a raw NV12 file
  // of kWidth x kHeight frames; a device path; "" the first /dev/video*
  // that captures NV12 or YUYV. Null when there is none.
  static std::unique_ptr<CFrameSource> Open(const std::string& device);
};

std::unique_ptr<CFrameSource> OpenV4L2Source(const std::string& path);
// The first /dev/videoN (N < 64) that captures NV12 or YUYV; "" for none.
std::string FindV4L2Camera();
// Raw NV12 frames of width x height from path, fps frames a second, from
// the start again after the last.
std::unique_ptr<CFrameSource> OpenFileSource(const std::string& path, uint32_t width,
                                             uint32_t height, uint32_t fps);

// Packed 4:2:2 (Y0 Cb Y1 Cr) to NV12: luma copied, chroma of each row pair
// averaged (rounded up). Even width and height; y has width bytes a row, uv
// width bytes a row and height / 2 rows.
void YUYVToNV12(const uint8_t* yuyv, size_t stride, uint32_t width, uint32_t height, uint8_t* y,
                uint8_t* uv);
