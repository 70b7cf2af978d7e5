// The arithmetic of how a video surface shows its picture and reports it:
// crops raised to the surface's minimum, the shown size per orientation
// mode, the zoom curve of the controller's zoom commands and the clamping
// of the zoom centre. Wire values are u32; everything is computed in 64
// bits and held to the ranges the render objects take.
#pragma once

#include <stdint.h>

struct YUVFrameDesc;

// Left, right, top, bottom in pixels.
struct CropMinimum {
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// Raises each margin of the frame to at least the minimum.
void RaiseCrop(YUVFrameDesc* frame, const CropMinimum& minimum);

// A decoded VP8 picture as the camera surface shows it: the V plane as
// the first chroma plane, the U plane as the second. The VP8 encoder of
// this system's camera servers writes Cb into V and Cr into U, so the two
// ends agree; a stream in VP8's own order shows its colours swapped.
void TakeServerChromaOrder(YUVFrameDesc* frame);

struct VideoSize {
  uint32_t width = 0, height = 0;
  bool operator==(const VideoSize&) const = default;
};

// The picture without its margins; a margin pair larger than the side
// leaves 0, never a negative size.
VideoSize ShownSize(const YUVFrameDesc& frame);
VideoSize ShownSize(int64_t width, int64_t height, int64_t left, int64_t right, int64_t top,
                    int64_t bottom);

// Orientation modes: 0 none, 3 by 90 degrees, 2 by 180, 4 by 270; 3 and 4
// exchange width and height.
VideoSize OrientedSize(VideoSize size, uint32_t mode);

// The last size reported (20221): Changed stores and answers true only for
// a new pair.
class CSizeReport {
 public:
  explicit CSizeReport(VideoSize initial = {}) : m_last(initial) {}
  bool Changed(VideoSize size, uint32_t mode);
  VideoSize Last() const { return m_last; }

 private:
  VideoSize m_last;
};

// Zoom factor in thousandths from a linear position: (p - 1000)^2 / 9000
// + 1000, held to INT32_MAX.
uint32_t ZoomFromLinear(uint32_t position);
// Its inverse on factors from 1000 up: isqrt((zoom - 1000) x 9000) + 1000.
uint32_t LinearFromZoom(uint32_t zoom);

// The zoom raised to 1000 and the centre (thousandths of the picture) held
// where the zoomed window stays inside the picture.
struct ZoomView {
  uint32_t zoom = 1000, x = 500, y = 500;
};
ZoomView ClampZoom(ZoomView view);

// Where a surface's pinch leaves the picture: the base surface's current
// scale (its zoom field, which the pinch has just set) about the centre the
// pinch gives, in thousandths of the surface.
constexpr int kZoomStateCurrentScale = 3;  // CSurf::GetZoomState index
ZoomView PinchZoom(int32_t currentScale, int32_t centreX, int32_t centreY);
