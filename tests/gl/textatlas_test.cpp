// The text atlas: nothing before an image, the quad kept for a bitmap of the
// same size and rebuilt for another, and premultiplied content composited
// "over" the screen as the CPU computes it.
#include "gl/textatlas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/shadertest.h"
#include "graphics/dibdc.h"

namespace {

using namespace shadertest;

class TextAtlasTest : public ShaderTest {
 protected:
  // A w x h bitmap of premultiplied pixels (colour x coverage, alpha =
  // coverage) from pixel(x, y).
  static std::unique_ptr<CQVDibDC> Bitmap(int w, int h, uint32_t (*pixel)(int, int)) {
    auto dib = std::make_unique<CQVDibDC>(w, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) *dib->GetPixelAddress(x, y) = pixel(x, y);
    return dib;
  }
  static uint32_t Premultiplied(int x, int y) {
    const uint32_t a = (uint32_t)(x * 37 + y * 11) & 255;  // coverage 0..255
    const uint32_t r = 0xFF * a / 255, g = 0x80 * a / 255, b = 0x20 * a / 255;
    return r | g << 8 | b << 16 | a << 24;
  }
};

TEST_F(TextAtlasTest, NothingIsDrawnBeforeAnImage) {
  CTextAtlas atlas;
  EXPECT_TRUE(atlas.IsDirty());
  s_gl->Clear(kBackground);
  atlas.Render(m_pixels, 255);
  EXPECT_EQ(atlas.m_quad, nullptr);
  ExpectPixels(0, 0, nullptr, 0);
}

TEST_F(TextAtlasTest, TheQuadStaysForTheSameSizeAndIsRebuiltForAnother) {
  CTextAtlas atlas;
  atlas.m_x = 3;
  atlas.m_y = 5;
  auto first = Bitmap(12, 6, Premultiplied);
  atlas.SetImage(first.get());
  atlas.Render(m_pixels, 255);
  ASSERT_NE(atlas.m_quad, nullptr);
  const uint32_t buffer = atlas.m_quad->m_bufferID;
  const uint32_t texture = atlas.m_texture->m_textureID;
  // Same size, new content: a new texture, the same quad.
  auto second = Bitmap(12, 6, [](int, int) { return 0xFF0000FFu; });
  atlas.m_x = 20;  // a position change alone does not move the quad
  atlas.SetImage(second.get());
  EXPECT_NE(atlas.m_texture->m_textureID, texture);
  EXPECT_FALSE(glIsTexture(texture)) << "the old texture is deleted";
  atlas.Render(m_pixels, 255);
  EXPECT_EQ(atlas.m_quad->m_bufferID, buffer);
  EXPECT_EQ(BufferFloats(buffer)[0], 3.0f);
  // Another size: a new quad at the current position with the new size.
  auto third = Bitmap(8, 9, Premultiplied);
  atlas.SetImage(third.get());
  EXPECT_EQ(atlas.m_quad, nullptr);
  atlas.Render(m_pixels, 255);
  ASSERT_NE(atlas.m_quad, nullptr);
  EXPECT_NE(atlas.m_quad->m_bufferID, buffer);
  const std::vector<float> quad = BufferFloats(atlas.m_quad->m_bufferID);
  EXPECT_EQ(quad[0], 20.0f);
  EXPECT_EQ(quad[1], 5.0f);
  EXPECT_EQ(quad[15], 28.0f) << "x + width";
  EXPECT_EQ(quad[16], 14.0f) << "y + height";
  EXPECT_EQ(atlas.m_width, 8u);
  EXPECT_EQ(atlas.m_height, 9u);
}

TEST_F(TextAtlasTest, PremultipliedContentGoesOverTheScreen) {
  const int w = 16, h = 10;
  auto dib = Bitmap(w, h, Premultiplied);
  CTextAtlas atlas;
  atlas.SetImage(dib.get());
  for (int alpha : {255, 128}) {
    SCOPED_TRACE(alpha);
    s_gl->Clear(kBackground);
    atlas.Render(m_pixels, alpha);
    const GLState s = State();
    EXPECT_TRUE(s.blend);
    EXPECT_EQ(s.src, GL_ONE);
    EXPECT_EQ(s.dst, GL_ONE_MINUS_SRC_ALPHA);
    ExpectPixels(
        w, h,
        [&](int x, int y) {
          const RGBA src = Scale(ToRGBA(Premultiplied(x, y)), alpha / 255.0);
          const RGBA dst = ToRGBA(kBackground);
          // Porter-Duff "over" for premultiplied colour.
          return FromRGBA({src.r + dst.r * (1 - src.a), src.g + dst.g * (1 - src.a),
                           src.b + dst.b * (1 - src.a), src.a + dst.a * (1 - src.a)});
        },
        alpha == 255 ? glharness::kOneBlend : glharness::kShaderBlend);
  }
}

}  // namespace
