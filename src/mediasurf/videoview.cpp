#include "mediasurf/videoview.h"

#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "gl/yuv.h"

namespace {

constexpr int64_t kMaxInt = INT32_MAX;

int32_t Raised(int32_t margin, uint32_t minimum) {
  return (int32_t)std::max<int64_t>(margin, std::min<int64_t>(minimum, kMaxInt));
}

uint32_t Side(int64_t side, int64_t a, int64_t b) {
  return (uint32_t)std::clamp<int64_t>(side - a - b, 0, UINT32_MAX);
}

uint64_t ISqrt(uint64_t v) {
  uint64_t r = 0;
  for (uint64_t bit = 1ull << 62; bit; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

}  // namespace

void RaiseCrop(YUVFrameDesc* frame, const CropMinimum& m) {
  frame->left = Raised(frame->left, m.left);
  frame->right = Raised(frame->right, m.right);
  frame->top = Raised(frame->top, m.top);
  frame->bottom = Raised(frame->bottom, m.bottom);
}

VideoSize ShownSize(int64_t width, int64_t height, int64_t left, int64_t right, int64_t top,
                    int64_t bottom) {
  return {Side(width, left, right), Side(height, top, bottom)};
}

VideoSize ShownSize(const YUVFrameDesc& f) {
  return ShownSize(f.width, f.height, f.left, f.right, f.top, f.bottom);
}

VideoSize OrientedSize(VideoSize size, uint32_t mode) {
  if (mode == 3 || mode == 4) return {size.height, size.width};
  return size;
}

bool CSizeReport::Changed(VideoSize size, uint32_t mode) {
  const VideoSize oriented = OrientedSize(size, mode);
  if (oriented == m_last) return false;
  m_last = oriented;
  return true;
}

uint32_t ZoomFromLinear(uint32_t position) {
  const uint64_t d = (uint64_t)std::abs((int64_t)position - 1000);
  return (uint32_t)std::min<uint64_t>(d * d / 9000 + 1000, kMaxInt);
}

uint32_t LinearFromZoom(uint32_t zoom) {
  if (zoom <= 1000) return 1000;
  return (uint32_t)(ISqrt((uint64_t)(zoom - 1000) * 9000) + 1000);
}

ZoomView ClampZoom(ZoomView v) {
  v.zoom = std::max<uint32_t>(v.zoom, 1000);
  const int64_t half = (1000 - 1000000 / (int64_t)v.zoom) / 2;
  v.x = (uint32_t)std::clamp<int64_t>(v.x, 500 - half, 500 + half);
  v.y = (uint32_t)std::clamp<int64_t>(v.y, 500 - half, 500 + half);
  return v;
}

ZoomView PinchZoom(int32_t currentScale, int32_t centreX, int32_t centreY) {
  return ZoomView{(uint32_t)std::max<int32_t>(currentScale, 0), (uint32_t)centreX,
                  (uint32_t)centreY};
}

void TakeServerChromaOrder(YUVFrameDesc* frame) {
  // Only the planes change places: the chroma strides of a 4:2:0 picture
  // are equal.
  std::swap(frame->planeU, frame->planeV);
}
