// The RGB render object drawn through the shader set and read back: 1:1
// pictures exact, premultiplied and faded bitmaps against the blend
// equations, the half turn, the blend-colour mode, the caller's triangles.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gl/gl_es.h"
#include "gl/renderobjecttest.h"
#include "gl/shadertest.h"
#include "graphics/alphadib.h"
#include "graphics/dibdc.h"

namespace {

using glharness::Blend;
using glharness::ChannelDistance;
using glharness::CHeadlessGL;
using glharness::FromRGBA;
using glharness::ToRGBA;

class RGBDrawTest : public ShaderTest {
 protected:
  // The screen inside (x0, y0, w, h) against want(x, y), outside against
  // the clear colour.
  template <class Want>
  void ExpectScreen(int x0, int y0, int w, int h, uint32_t clear, int tolerance, Want want) {
    const std::vector<uint8_t> screen = s_gl->ReadPixels();
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) {
        const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        const uint32_t expected = inside ? want(x - x0, y - y0) : clear;
        const uint32_t got = CHeadlessGL::PixelAt(screen, W, x, y);
        ASSERT_LE(ChannelDistance(got, expected), tolerance)
            << "pixel " << x << "," << y << " got " << std::hex << got << " want " << expected;
      }
    }
  }
};

// Pixels of every kind of buffer, each byte different.
CRGBBuf* PatternBuffer(int width, int height, unsigned bpp) {
  CRGBBuf* buffer = new CRGBBuf(width, height, bpp);
  for (int64_t i = 0; i < buffer->GetByteSize(); i++) buffer->m_bits[i] = (uint8_t)(i * 37 + 11);
  return buffer;
}

uint32_t BufferPixel(CRGBBuf& b, int x, int y) {
  const uint8_t* p = b.GetPixelPtr(x, y);
  switch (b.m_bytesPerPixel) {
    case 4:
      return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
    case 3:
      return p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
    default:
      return p[0] * 0x010101u | 0xFF000000u;
  }
}

TEST_F(RGBDrawTest, BuffersDrawOneToOneExactly) {
  for (unsigned bpp : {4u, 3u, 1u}) {
    SCOPED_TRACE(bpp);
    s_gl->Clear(0);
    ObjectPtr<CRGBDIB> dib(new CRGBDIB);
    std::unique_ptr<CRGBBuf> copy(PatternBuffer(10, 5, bpp));
    dib->SetRGBBuffer(PatternBuffer(10, 5, bpp));
    dib->UpdateGL();
    RenderObjectParams p;
    ASSERT_EQ(dib->Render(CQVRect(3, 4, 10, 5), 0, nullptr, m_pixels, &p), 1);
    ExpectScreen(3, 4, 10, 5, 0, glharness::kExact,
                 [&](int x, int y) { return BufferPixel(*copy, x, y); });
  }
}

TEST_F(RGBDrawTest, HalfTurnAndItsRepeat) {
  ObjectPtr<CRGBDIB> dib(new CRGBDIB);
  std::unique_ptr<CRGBBuf> copy(PatternBuffer(10, 5, 4));
  dib->SetRGBBuffer(PatternBuffer(10, 5, 4));
  dib->UpdateGL();
  RenderObjectParams p;
  for (int orientation : {2, 1}) {
    SCOPED_TRACE(orientation);
    s_gl->Clear(0);
    ASSERT_EQ(dib->Render(CQVRect(3, 4, 10, 5), orientation, nullptr, m_pixels, &p), 1);
    ExpectScreen(3, 4, 10, 5, 0, glharness::kExact,
                 [&](int x, int y) { return BufferPixel(*copy, 9 - x, 4 - y); });
  }
}

// A bitmap of straight colours and alphas 40..250 for the alpha cases.
CQVDibDC* AlphaBitmap(bool alpha) {
  CQVDibDC* dib = alpha ? new CAlphaDIB(6, 4) : new CQVDibDC(6, 4);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < dib->GetRowLength(); x++) {
      const uint32_t a = alpha ? 40 + 30 * x + 10 * y : 255;
      // Premultiplied for the alpha bitmap: no channel above its alpha.
      const uint32_t r = (uint32_t)(x * 20 + 7) * a / 255, g = (uint32_t)(y * 50 + 3) * a / 255,
                     b = (uint32_t)(200 - x * 10) * a / 255;
      dib->GetBits()[y * dib->GetRowLength() + x] = r | g << 8 | b << 16 | a << 24;
    }
  }
  return dib;
}

TEST_F(RGBDrawTest, BitmapsBlendByTheirKind) {
  const uint32_t background = 0xFF336699;
  struct {
    bool alpha;
    int drawAlpha;
    GLenum src, dst;
    double constant;
    int tolerance;
  } cases[] = {
      // An alpha bitmap is premultiplied: GL_ONE, faded in the shader.
      {true, 255, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 1.0, glharness::kOneBlend},
      {true, 128, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 1.0, glharness::kShaderBlend},
      // An opaque one fades by constant alpha.
      {false, 255, GL_ONE, GL_ZERO, 1.0, glharness::kExact},
      {false, 128, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, 128 / 255.0,
       glharness::kOneBlend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha bitmap " << c.alpha << " draw alpha " << c.drawAlpha);
    s_gl->Clear(background);
    ObjectPtr<CRGBDIB> dib(new CRGBDIB);
    std::unique_ptr<CQVDibDC> copy(AlphaBitmap(c.alpha));
    dib->SetDIB(AlphaBitmap(c.alpha));
    dib->UpdateGL();
    RenderObjectParams p;
    p.alpha = c.drawAlpha;
    ASSERT_EQ(dib->Render(CQVRect(5, 6, 6, 4), 0, nullptr, m_pixels, &p), 1);
    ExpectScreen(5, 6, 6, 4, background, c.tolerance, [&](int x, int y) {
      glharness::RGBA src = ToRGBA(copy->GetPixel(x, y));
      if (c.alpha && c.drawAlpha < 255) {
        const double k = c.drawAlpha / 255.0;
        src = {src.r * k, src.g * k, src.b * k, src.a * k};
      }
      return FromRGBA(Blend(src, ToRGBA(background), c.src, c.dst, c.constant));
    });
  }
}

TEST_F(RGBDrawTest, BlendColourModeFadesOpaquelyTowardsTheColour) {
  const uint32_t colour = 0x00204080;
  ObjectPtr<CRGBDIB> dib(new CRGBDIB);
  std::unique_ptr<CRGBBuf> copy(PatternBuffer(10, 5, 3));
  dib->SetRGBBuffer(PatternBuffer(10, 5, 3));
  dib->UpdateGL();
  s_gl->Clear(0xFFFFFFFF);
  RenderObjectParams p;
  p.alpha = 128;
  p.drawMode = 1;
  p.blendColor = colour;
  ASSERT_EQ(dib->Render(CQVRect(0, 0, 10, 5), 0, nullptr, m_pixels, &p), 1);
  const double k = 128 / 255.0;
  ExpectScreen(0, 0, 10, 5, 0xFFFFFFFF, glharness::kOneBlend, [&](int x, int y) {
    const glharness::RGBA t = ToRGBA(BufferPixel(*copy, x, y)), b = ToRGBA(colour | 0xFF000000);
    return FromRGBA({b.r + (t.r - b.r) * k, b.g + (t.g - b.g) * k, b.b + (t.b - b.b) * k, 1.0});
  });
}

TEST_F(RGBDrawTest, CallersTrianglesCarryTheirOwnCoordinates) {
  ObjectPtr<CRGBDIB> dib(new CRGBDIB);
  std::unique_ptr<CRGBBuf> copy(PatternBuffer(8, 4, 4));  // stride 8: u over the whole width
  dib->SetRGBBuffer(PatternBuffer(8, 4, 4));
  dib->UpdateGL();
  // The picture's right half, as two triangles at (20, 10).
  const float x0 = 20, y0 = 10, x1 = 24, y1 = 14;
  const std::vector<float> triangles = {x0, y0, 0, 0.5f, 0, x0, y1, 0, 0.5f, 1, x1, y0, 0, 1, 0,
                                        x1, y0, 0, 1,    0, x0, y1, 0, 0.5f, 1, x1, y1, 0, 1, 1};
  const GLuint buffer = Buffer(triangles);
  s_gl->Clear(0);
  ASSERT_EQ(dib->RenderWithBuffer(nullptr, m_pixels, 255, buffer, 6), 1);
  ExpectScreen(20, 10, 4, 4, 0, glharness::kExact,
               [&](int x, int y) { return BufferPixel(*copy, x + 4, y); });
}

}  // namespace
