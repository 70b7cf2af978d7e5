// The harness itself: rows come back top first, the blend references agree
// with the driver within one level, GL errors are reported.
#include "gl/harness/glharness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using glharness::GLTest;

class HarnessTest : public GLTest {
 protected:
  // A buffer of x, y, z floats for the rectangle (x, y)-(x + w, y + h).
  static GLuint Rect(float x, float y, float w, float h) {
    const float v[12] = {x, y, 0, x, y + h, 0, x + w, y, 0, x + w, y + h, 0};
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return name;
  }
};

TEST_F(HarnessTest, RowsComeBackTopFirst) {
  float mvp[16];
  s_gl->PixelProjection(mvp);
  GLuint rect = Rect(2, 1, 3, 2);
  s_programs->DrawColour(0xFF0000FF, rect, 12, GL_TRIANGLE_STRIP, 0, 4, mvp);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  for (int y = 0; y < s_gl->Height(); y++)
    for (int x = 0; x < s_gl->Width(); x++) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      ASSERT_EQ(glharness::CHeadlessGL::PixelAt(px, s_gl->Width(), x, y), inside ? 0xFF0000FFu : 0u)
          << x << "," << y;
    }
  glDeleteBuffers(1, &rect);
}

TEST_F(HarnessTest, BlendReferencesMatchTheDriver) {
  struct {
    uint32_t dst, src;
    GLenum sf, df;
    int constantAlpha;
  } cases[] = {
      {0xFF204060, 0x80F0A010, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 255},
      {0xFF204060, 0x80783808, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 255},
      {0x40FFFFFF, 0xC0102030, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, 77},
      {0xFF808080, 0xFF404040, GL_ONE, GL_ONE, 255},
      {0xFF336699, 0x7FCCBBAA, GL_DST_COLOR, GL_ZERO, 255},
  };
  float mvp[16];
  s_gl->PixelProjection(mvp);
  GLuint rect = Rect(0, 0, 8, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.src << " over " << c.dst);
    s_gl->Clear(c.dst);
    glEnable(GL_BLEND);
    glBlendColor(0, 0, 0, c.constantAlpha / 255.0f);
    glBlendFunc(c.sf, c.df);
    s_programs->DrawColour(c.src, rect, 12, GL_TRIANGLE_STRIP, 0, 4, mvp);
    glDisable(GL_BLEND);
    const uint32_t want = glharness::FromRGBA(glharness::Blend(
        glharness::ToRGBA(c.src), glharness::ToRGBA(c.dst), c.sf, c.df, c.constantAlpha / 255.0));
    EXPECT_LE(glharness::ChannelDistance(s_gl->Pixel(4, 4), want), glharness::kOneBlend)
        << std::hex << s_gl->Pixel(4, 4) << " want " << want;
  }
  glDeleteBuffers(1, &rect);
}

TEST_F(HarnessTest, ErrorsAreReportedOnce) {
  glEnable(0x7FFF);
  EXPECT_EQ(glharness::GLErrors(), "0x0500");
  EXPECT_EQ(glharness::GLErrors(), "");
}

}  // namespace
