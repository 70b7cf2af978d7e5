// Frames handed over from a decoder thread while the render thread (the test
// thread, which owns the context) uploads, draws and probes: every picture
// is one whole frame, numbers never go back, the newest frame arrives last
// and nothing leaks. Also run under ThreadSanitizer (scripts/tsan.sh).
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gl/gl_es.h"
#include "gl/renderobjecttest.h"
#include "gl/shadertest.h"
#include "gl/yuv.h"

namespace {

constexpr int kRGBFrames = 2000;
constexpr int kYUVFrames = 500;

// Frame n of the RGB stream: its size changes every 100 frames; every pixel
// carries n in red and green.
int RGBWidth(int n) {
  return 16 + (n / 100 % 2) * 8;
}
uint32_t RGBPixel(int n) {
  return 0xFF5A0000u | (uint32_t)(n >> 8) << 8 | (uint32_t)(n & 0xFF);
}
// Frame n of the YUV stream: one value per plane.
void YUVSamples(int n, uint8_t* y, uint8_t* u, uint8_t* v) {
  *y = (uint8_t)(n & 0xFF);
  *u = (uint8_t)(n >> 8);
  *v = (uint8_t)(n * 7);
}

class RenderObjectHandOver : public ShaderTest {
 protected:
  // Every pixel of (0, 0, w, h) on the screen; all equal for a whole frame.
  static void ExpectUniform(int w, int h, uint32_t want) {
    const std::vector<uint8_t> screen = s_gl->ReadPixels();
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        ASSERT_EQ(glharness::CHeadlessGL::PixelAt(screen, W, x, y), want) << x << "," << y;
  }
};

TEST_F(RenderObjectHandOver, RGBFramesArriveWholeAndInOrder) {
  ObjectPtr<CRGBDIB> dib(new CRGBDIB);
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    for (int n = 1; n <= kRGBFrames; n++) {
      CRGBBuf* buffer = new CRGBBuf(RGBWidth(n), 8, 4);
      uint32_t* pixels = (uint32_t*)buffer->m_bits;
      for (int i = 0; i < buffer->m_stride * 8; i++) pixels[i] = RGBPixel(n);
      dib->SetRGBBuffer(buffer);
      // The size a decoder asks while the render thread uploads.
      const uint64_t size = dib->GetSize();
      EXPECT_TRUE((uint32_t)size == 16 || (uint32_t)size == 24 || size == (1u | 1ull << 32));
    }
    done.store(true, std::memory_order_release);
  });

  RenderObjectParams p;
  int last = 0, probes = 0;
  bool finished = false;
  while (!finished && !HasFailure()) {
    finished = done.load(std::memory_order_acquire);
    dib->UpdateGL();
    if (dib->GetTexture() == CRenderObject::kNoName) continue;
    const int width = RenderObjectTest::TexLevel(dib->GetTexture(), GL_TEXTURE_WIDTH);
    const std::vector<uint8_t> bytes =
        RenderObjectTest::TextureBytes(dib->GetTexture(), GL_RGBA, 4);
    const uint32_t* texels = (const uint32_t*)bytes.data();
    const int n = (int)(texels[0] & 0xFF) | (int)(texels[0] >> 8 & 0xFF) << 8;
    ASSERT_GE(n, last) << "numbers never go back";
    ASSERT_EQ(width, RGBWidth(n)) << "frame " << n;
    for (size_t i = 0; i < bytes.size() / 4; i++) ASSERT_EQ(texels[i], RGBPixel(n)) << i;
    ASSERT_EQ(dib->Render(CQVRect(0, 0, width, 8), 0, nullptr, m_pixels, &p), 1);
    ExpectUniform(width, 8, RGBPixel(n));
    last = n;
    probes++;
  }
  decoder.join();
  EXPECT_EQ(last, kRGBFrames) << "the newest frame is the last shown";
  EXPECT_GT(probes, 0);
}

TEST_F(RenderObjectHandOver, YUVFramesArriveWholeAndInOrder) {
  ObjectPtr<CYUVDIB> dib(new CYUVDIB);
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    CYUVBuffer buffer;
    for (int n = 1; n <= kYUVFrames; n++) {
      // Two sizes, so that uploads also remake the textures.
      const int w = n / 50 % 2 ? 48 : 32;
      ASSERT_TRUE(buffer.SetSize(w, 16));
      uint8_t y, u, v;
      YUVSamples(n, &y, &u, &v);
      memset(buffer.m_desc.planeY, y, buffer.m_sizeY);
      memset(buffer.m_desc.planeU, u, buffer.m_sizeChroma);
      memset(buffer.m_desc.planeV, v, buffer.m_sizeChroma);
      dib->SetYUVFrame(buffer.m_desc);
      EXPECT_EQ(dib->GetSize(), (uint64_t)w | 16ull << 32);
    }
    done.store(true, std::memory_order_release);
  });

  RenderObjectParams p;
  int last = 0;
  bool finished = false;
  while (!finished && !HasFailure()) {
    finished = done.load(std::memory_order_acquire);
    dib->UpdateGL();
    if (dib->m_texY == CRenderObject::kNoName) continue;
    const std::vector<uint8_t> y = RenderObjectTest::TextureBytes(dib->m_texY, GL_LUMINANCE, 1);
    const std::vector<uint8_t> u = RenderObjectTest::TextureBytes(dib->m_texU, GL_LUMINANCE, 1);
    const std::vector<uint8_t> v = RenderObjectTest::TextureBytes(dib->m_texV, GL_LUMINANCE, 1);
    // Y carries the low byte, U the high byte of the number.
    const int n = y[0] | u[0] << 8;
    ASSERT_GE(n, last) << "numbers never go back";
    uint8_t wantY, wantU, wantV;
    YUVSamples(n, &wantY, &wantU, &wantV);
    ASSERT_EQ(y.size(), (size_t)(n / 50 % 2 ? 48 : 32) * 16) << "frame " << n;
    for (uint8_t b : y) ASSERT_EQ(b, wantY);
    for (uint8_t b : u) ASSERT_EQ(b, wantU);
    for (uint8_t b : v) ASSERT_EQ(b, wantV);
    const int width = (int)y.size() / 16;
    ASSERT_EQ(dib->Render(CQVRect(0, 0, width, 16), 0, nullptr, m_pixels, &p), 1);
    ExpectUniform(width, 16, s_gl->Pixel(0, 0));
    last = n;
  }
  decoder.join();
  EXPECT_EQ(last, kYUVFrames);
}

}  // namespace
