// A render object's picture inside a rounded rectangle: the texture runs
// from 0 at the shape's outer left/top edge to the object's texture scale
// at its outer right/bottom edge, mixed with the shape's colour by the image
// alpha and cut by the one-unit rim at the corners. Expected pixels from
// that formula in double at each pixel centre.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gl/gl_es.h"
#include "gl/glmatrix.h"
#include "gl/renderobjecttest.h"
#include "gl/shadertest.h"

namespace {

using glharness::ChannelDistance;

class RoundImageTest : public ShaderTest {};

TEST_F(RoundImageTest, PictureSpansTheShapeAndMixesByImageAlpha) {
  // A picture of 10 x 8 (stride 12, so u runs to 10/12) fills the outer
  // shape of (6 + 2 x 2) x (4 + 2 x 2) exactly: one texel per pixel.
  const int width = 6, height = 4, radius = 2, outerW = 10, outerH = 8, x0 = 5, y0 = 7;
  CRGBBuf* buffer = new CRGBBuf(outerW, outerH, 4);
  std::vector<uint32_t> picture((size_t)outerW * outerH);
  for (int y = 0; y < outerH; y++) {
    for (int x = 0; x < buffer->m_stride; x++) {
      const uint32_t texel = x < outerW ? (uint32_t)(x * 23 + 10) | (uint32_t)(y * 29 + 5) << 8 |
                                              (uint32_t)(200 - x * 9 - y * 7) << 16 | 0xFF000000u
                                        : 0xFFFF00FFu;  // padding: never shown
      ((uint32_t*)buffer->m_bits)[y * buffer->m_stride + x] = texel;
      if (x < outerW) picture[(size_t)y * outerW + x] = texel;
    }
  }
  ObjectPtr<CRGBDIB> image(new CRGBDIB);
  image->SetRGBBuffer(buffer);
  image->UpdateGL();
  ASSERT_EQ(image->m_uScale, 10.0f / 12.0f);

  // The shape's outer top-left corner at (x0, y0).
  float matrix[16];
  MatrixTranslate(m_pixels, matrix, (float)(x0 + radius), (float)(y0 + radius), 0.0f);
  const uint32_t colour = 0xFF3060C0;
  for (int imageAlpha : {255, 0, 100}) {
    SCOPED_TRACE(imageAlpha);
    s_gl->Clear(0);
    glDisable(GL_BLEND);
    g_pShaderRoundRect->DrawRoundImage(nullptr, matrix, colour, image.get(), imageAlpha, width,
                                       height, radius, -1);
    const double k = imageAlpha / 255.0;
    const glharness::RGBA c = glharness::ToRGBA(colour);
    for (int y = 0; y < outerH; y++) {
      for (int x = 0; x < outerW; x++) {
        // The rim: distance from the nearest inner corner point, in the
        // corner squares only.
        const double px = x + 0.5 - radius, py = y + 0.5 - radius;
        const double dx = px < 0 ? px : px > width ? px - width : 0;
        const double dy = py < 0 ? py : py > height ? py - height : 0;
        const double edge = std::clamp(radius + 1.0 - sqrt(dx * dx + dy * dy), 0.0, 1.0);
        const glharness::RGBA t = glharness::ToRGBA(picture[(size_t)y * outerW + x]);
        const uint32_t want =
            glharness::FromRGBA({(c.r + (t.r - c.r) * k) * edge, (c.g + (t.g - c.g) * k) * edge,
                                 (c.b + (t.b - c.b) * k) * edge, (c.a + (t.a - c.a) * k) * edge});
        const uint32_t got = s_gl->Pixel(x0 + x, y0 + y);
        ASSERT_LE(ChannelDistance(got, want), glharness::kOneBlend)
            << "pixel " << x << "," << y << std::hex << " got " << got << " want " << want;
      }
    }
    EXPECT_EQ(s_gl->Pixel(x0 - 1, y0 + 4), 0u) << "nothing outside the shape";
    EXPECT_EQ(s_gl->Pixel(x0 + outerW, y0 + 4), 0u);
  }
}

TEST_F(RoundImageTest, AnObjectWithoutATextureDrawsNothing) {
  ObjectPtr<CRGBDIB> image(new CRGBDIB);
  s_gl->Clear(0);
  g_pShaderRoundRect->DrawRoundImage(nullptr, m_pixels, 0xFFFFFFFF, image.get(), 255, 10, 10, 2, 0);
  g_pShaderRoundRect->DrawRoundImage(nullptr, m_pixels, 0xFFFFFFFF, nullptr, 255, 10, 10, 2, 0);
  EXPECT_EQ(s_gl->Pixel(5, 5), 0u);
}

}  // namespace
