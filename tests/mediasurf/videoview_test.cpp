// Crops, shown sizes, orientation and the zoom curve of the video surfaces.
#include "mediasurf/videoview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/yuv.h"
#include "media/vp8encoder.h"
#include "media/vpx.h"
#include "nv12frame.h"

namespace {

TEST(VideoView, CropsAndSizes) {
  struct {
    const char* name;
    int width, height;
    int left, right, top, bottom;  // the decoder's margins
    CropMinimum minimum;
    uint32_t mode;
    VideoSize shown;
  } cases[] = {
      {"720 x 576, minimum (8, 8, 0, 16)", 720, 576, 0, 0, 0, 0, {8, 8, 0, 16}, 0, {704, 560}},
      {"decoder margins above the minimum stay",
       720,
       576,
       10,
       0,
       4,
       0,
       {8, 8, 0, 16},
       0,
       {702, 556}},
      {"mode 3 exchanges the sides", 640, 480, 0, 0, 0, 0, {}, 3, {480, 640}},
      {"mode 4 too", 640, 480, 0, 0, 0, 0, {}, 4, {480, 640}},
      {"mode 2 does not", 640, 480, 0, 0, 0, 0, {}, 2, {640, 480}},
      {"crop larger than the picture gives 0", 64, 48, 0, 0, 0, 0, {40, 40, 30, 30}, 0, {0, 0}},
      {"huge minimum", 64, 48, 0, 0, 0, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, 0, {0, 48}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    YUVFrameDesc f;
    f.width = c.width;
    f.height = c.height;
    f.left = c.left;
    f.right = c.right;
    f.top = c.top;
    f.bottom = c.bottom;
    RaiseCrop(&f, c.minimum);
    EXPECT_GE(f.left, 0);
    EXPECT_GE(f.right, 0);
    EXPECT_EQ(OrientedSize(ShownSize(f), c.mode), c.shown);
  }
}

TEST(VideoView, SizeIsReportedOncePerChange) {
  CSizeReport r({320, 240});
  EXPECT_FALSE(r.Changed({320, 240}, 0));
  EXPECT_TRUE(r.Changed({640, 480}, 3));
  EXPECT_EQ(r.Last(), (VideoSize{480, 640}));
  EXPECT_FALSE(r.Changed({640, 480}, 3));
  EXPECT_FALSE(r.Changed({480, 640}, 0));
  EXPECT_TRUE(r.Changed({640, 480}, 0));
}

TEST(VideoView, ZoomCurve) {
  EXPECT_EQ(ZoomFromLinear(4000), 2000u);
  EXPECT_EQ(ZoomFromLinear(1000), 1000u);
  EXPECT_EQ(ZoomFromLinear(0), 1111u);
  // Positions whose square passes 32 (and 63) bits: held, never wrapped.
  EXPECT_EQ(ZoomFromLinear(0xFFFFFFFF), (uint32_t)INT32_MAX);
  EXPECT_EQ(ZoomFromLinear(70000), (uint32_t)((69000ull * 69000) / 9000 + 1000));
  EXPECT_EQ(LinearFromZoom(2000), 4000u);
  EXPECT_EQ(LinearFromZoom(500), 1000u);
  // The inverse within one step, against the floating-point square root.
  for (uint32_t zoom :
       {1000u, 1001u, 1500u, 2000u, 12345u, 1000000u, (uint32_t)INT32_MAX, 0xFFFFFFFFu}) {
    const double want = std::floor(std::sqrt((double)(zoom - 1000) * 9000)) + 1000;
    EXPECT_EQ(LinearFromZoom(zoom), (uint32_t)want) << zoom;
    if (zoom <= (uint32_t)INT32_MAX) {
      EXPECT_LE(ZoomFromLinear(LinearFromZoom(zoom)), zoom);
      EXPECT_GE(ZoomFromLinear(LinearFromZoom(zoom) + 1), zoom);
    }
  }
}

TEST(VideoView, ZoomCentreStaysInThePicture) {
  struct {
    ZoomView in, out;
  } cases[] = {
      {{2000, 900, 100}, {2000, 750, 250}},
      {{2000, 600, 400}, {2000, 600, 400}},
      {{1000, 900, 0}, {1000, 500, 500}},
      {{0, 900, 0}, {1000, 500, 500}},      // raised to 1000 first
      {{4000, 0, 1000}, {4000, 125, 875}},  // half = (1000 - 250) / 2
      {{0xFFFFFFFF, 0xFFFFFFFF, 0}, {0xFFFFFFFF, 1000, 0}},
  };
  for (auto& c : cases) {
    const ZoomView v = ClampZoom(c.in);
    EXPECT_EQ(v.zoom, c.out.zoom);
    EXPECT_EQ(v.x, c.out.x) << c.in.zoom << " " << c.in.x;
    EXPECT_EQ(v.y, c.out.y) << c.in.zoom << " " << c.in.y;
  }
}

// This system's camera server encodes a flat picture (Cb 0x40, Cr 0xC0);
// the camera surface's decode shows Cb in the first chroma plane and Cr in
// the second, as the picture had them.
class CPackets : public CVideoPacketSink {
 public:
  void SendVideo(uint8_t* packet, uint32_t length, uint32_t timestamp, int offset) override {
    packets.emplace_back(packet, packet + length);
  }
  std::vector<std::vector<uint8_t>> packets;
};

TEST(VideoView, ServerVP8ChromaRoundTrip) {
  const uint32_t w = 64, h = 48;
  const nv12::NV12 picture = nv12::Flat(w, h, 128, 0x40, 0xC0);
  CPackets sink;
  CVideoEncoderVPX encoder(256, &sink, [] { return 1000u; });
  ASSERT_EQ(encoder.Encode(picture.Frame()), 1);
  CVPXBuffer frames;
  CVPXFrame* done = nullptr;
  for (const auto& p : sink.packets) {
    ASSERT_GE(p.size(), 12u + kVPXFragmentHeader);
    done = frames.AddFragment(p.data() + 12, p.data() + 12 + kVPXFragmentHeader,
                              (uint32_t)(p.size() - 12 - kVPXFragmentHeader));
  }
  ASSERT_NE(done, nullptr);
  CVP8Decoder decoder;
  YUVFrameDesc frame{};
  ASSERT_EQ(decoder.Decode(done->GetData(), done->GetSize(), &frame, 0, nullptr, nullptr),
            kDecodeFrame);
  TakeServerChromaOrder(&frame);
  ASSERT_EQ(frame.width, (int)w);
  for (uint32_t y = 0; y < h / 2; y++)
    for (uint32_t x = 0; x < w / 2; x++) {
      EXPECT_NEAR(frame.planeU[y * frame.strideU + x], 0x40, 3) << x << "," << y;
      EXPECT_NEAR(frame.planeV[y * frame.strideV + x], 0xC0, 3) << x << "," << y;
    }
}

}  // namespace
