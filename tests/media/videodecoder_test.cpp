// What the decoder base gives callers when a decoder overrides nothing.
#include "media/videodecoder.h"

#include <gtest/gtest.h>

#include "media/turbojpeg.h"

namespace {

class CBareDecoder : public CVideoDecoder {};

TEST(VideoDecoder, BaseDecodesNothing) {
  CBareDecoder d;
  const uint8_t data[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  YUVFrameDesc f;
  EXPECT_EQ(d.Decode(data, sizeof data, &f, 0, nullptr, nullptr), kDecodeNothing);
  EXPECT_EQ(f.planeY, nullptr);
  EXPECT_EQ(d.DecodePacket(data, sizeof data, 0), nullptr);
  EXPECT_TRUE(d.DecodesToYUV());
  EXPECT_EQ(d.IsHardware(), 0);
  EXPECT_EQ(d.OutputKind(), 0);
  EXPECT_EQ(d.Reserved7(), 0);
}

TEST(VideoDecoder, JPEGDecodersSayWhichCallTheyServe) {
  CTurboJPEGDecoder rgb(0), yuv(2);
  CPlatformJPEGDecoder platform;
  EXPECT_FALSE(rgb.DecodesToYUV());
  EXPECT_TRUE(yuv.DecodesToYUV());
  EXPECT_FALSE(platform.DecodesToYUV());
  EXPECT_EQ(yuv.OutputKind(), 1);
  EXPECT_EQ(platform.OutputKind(), 0);
}

}  // namespace
