// Textures made from bitmaps, drawn 1:1 by the harness's own program and read
// back byte for byte; the wrapped and memory forms; the RGB buffer.
#include "gl/gl_es.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "gl/renderertest.h"
#include "graphics/alphadib.h"
#include "graphics/dibdc.h"

namespace {

constexpr uint32_t kPadding = 0xFFFF00FF;  // opaque magenta: must never show

// A bitmap whose every pixel differs (alpha too, so an RGBA copy shows it)
// and whose padding columns are loud.
std::unique_ptr<CQVDibDC> MakeBitmap(int width, int height, bool alpha) {
  std::unique_ptr<CQVDibDC> dib(alpha ? new CAlphaDIB(width, height) : new CQVDibDC(width, height));
  for (int y = 0; y < dib->GetRowCount(); y++) {
    uint32_t* row = dib->GetBits() + (size_t)y * dib->GetRowLength();
    for (int x = 0; x < dib->GetRowLength(); x++) {
      row[x] = x < width ? (uint32_t)(20 * x + 1) | (uint32_t)(37 * y + 5) << 8 |
                               (uint32_t)(x * 13 + y * 7 + 100) << 16 |
                               (uint32_t)(alpha ? 60 + 11 * x + 3 * y : 255 - x - y) << 24
                         : kPadding;
    }
  }
  return dib;
}

GLint TexParameter(uint32_t texture, GLenum which) {
  GLint v = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

GLint TexLevelParameter(uint32_t texture, GLenum which) {
  GLint v = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

class TextureTest : public RendererTest {};

struct DrawCase {
  int width;
  bool alpha;
  uint32_t flags;
};

TEST_F(TextureTest, DrawsOneToOneWithoutThePaddingColumns) {
  const DrawCase cases[] = {
      {10, false, CGLDIB::kNearest},
      {10, true, 0},
      {12, false, 0},
      {12, true, CGLDIB::kNearest},
      {1, false, 0},
      {1, true, CGLDIB::kNearest},
      {10, true, CGLDIB::kUploadRGB},
      {1, false, CGLDIB::kUploadRGB | CGLDIB::kNearest},
  };
  const int height = 5, x0 = 3, y0 = 4;
  float mvp[16];
  s_gl->PixelProjection(mvp);
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "width " << c.width << " alpha " << c.alpha << " flags " << c.flags);
    s_gl->Clear(0);
    auto dib = MakeBitmap(c.width, height, c.alpha);
    Uploads uploads;
    CGLDIB* texture = new CGLDIB(dib.get(), c.flags);
    EXPECT_EQ(uploads.Textures(), 1u);
    EXPECT_EQ(texture->m_imageWidth, c.width);
    EXPECT_EQ(texture->m_textureWidth, dib->GetRowLength());
    EXPECT_EQ(texture->m_textureHeight, height);
    EXPECT_EQ(texture->m_uScale, (float)c.width / (float)dib->GetRowLength());
    EXPECT_EQ(texture->m_vScale, 1.0f);
    EXPECT_EQ(texture->m_flags, c.flags | (c.alpha ? CGLDIB::kHasAlpha : 0u));

    texture->m_quad.SetQuad(x0, y0, c.width, height, texture, 0);
    s_programs->DrawTexture(texture->m_textureID, texture->m_quad.m_bufferID, GL_TRIANGLE_STRIP, 0,
                            4, mvp);
    const std::vector<uint8_t> screen = s_gl->ReadPixels();
    for (int y = 0; y < s_gl->Height(); y++) {
      for (int x = 0; x < s_gl->Width(); x++) {
        const bool inside = x >= x0 && x < x0 + c.width && y >= y0 && y < y0 + height;
        uint32_t want = 0;
        if (inside) {
          want = dib->GetPixel(x - x0, y - y0);
          if (c.flags & CGLDIB::kUploadRGB) want |= 0xFF000000;
        }
        ASSERT_EQ(glharness::CHeadlessGL::PixelAt(screen, s_gl->Width(), x, y), want)
            << "pixel " << x << "," << y;
      }
    }
    texture->Release();
  }
}

TEST_F(TextureTest, FiltersAndWrapFollowTheFlags) {
  auto dib = MakeBitmap(6, 3, false);
  for (uint32_t flags : {0u, (uint32_t)CGLDIB::kNearest, 0x40000u | CGLDIB::kNearest}) {
    CGLDIB* texture = new CGLDIB(dib.get(), flags);
    const GLint filter = (flags & CGLDIB::kNearest) ? GL_NEAREST : GL_LINEAR;
    EXPECT_EQ(TexParameter(texture->m_textureID, GL_TEXTURE_MIN_FILTER), filter);
    EXPECT_EQ(TexParameter(texture->m_textureID, GL_TEXTURE_MAG_FILTER), filter);
    EXPECT_EQ(TexParameter(texture->m_textureID, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(texture->m_textureID, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture->m_flags, flags) << "caller's bits kept, no alpha bit for a plain bitmap";
    EXPECT_EQ(TexLevelParameter(texture->m_textureID, GL_TEXTURE_WIDTH), 8);
    texture->Release();
  }
}

TEST_F(TextureTest, RGBUploadDropsEveryFourthByte) {
  auto dib = MakeBitmap(3, 2, true);
  CGLDIB* texture = new CGLDIB(dib.get(), CGLDIB::kUploadRGB);
  EXPECT_EQ(TexLevelParameter(texture->m_textureID, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
  EXPECT_EQ(TexLevelParameter(texture->m_textureID, GL_TEXTURE_ALPHA_SIZE), 0);
  std::vector<uint8_t> rgb(4 * 2 * 3);
  glBindTexture(GL_TEXTURE_2D, texture->m_textureID);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  const uint8_t* src = (const uint8_t*)dib->GetBits();
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(rgb[3 * i + k], src[4 * i + k]) << i << "," << k;
  texture->Release();
}

TEST_F(TextureTest, OwnedTextureGoesAtOnceAForgottenOneStays) {
  auto dib = MakeBitmap(4, 4, false);
  CGLDIB* owned = new CGLDIB(dib.get(), 0);
  const uint32_t ownedName = owned->m_textureID;
  ASSERT_TRUE(TextureAlive(ownedName));
  owned->Release();  // a fresh object: the first Release destroys it
  EXPECT_FALSE(TextureAlive(ownedName));

  CGLDIB* forgotten = new CGLDIB(dib.get(), 0);
  const uint32_t name = forgotten->m_textureID;
  forgotten->ForgetTexture();
  EXPECT_EQ(forgotten->m_textureID, CGLDIB::kNoTexture);
  EXPECT_TRUE(forgotten->m_flags & CGLDIB::kNotOwned);
  forgotten->AddRef();
  forgotten->Release();
  forgotten->Release();
  EXPECT_TRUE(TextureAlive(name)) << "a forgotten texture is never deleted by its object";
  GLuint n = name;
  glDeleteTextures(1, &n);
}

TEST_F(TextureTest, WrappingOwnsTheTextureWithoutAGLCall) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glBindTexture(GL_TEXTURE_2D, 0);
  Uploads uploads;
  CGLDIB* wrapped = new CGLDIB(name, 30, 10, 32, 16);
  EXPECT_EQ(wrapped->m_flags, 0u);
  EXPECT_EQ(wrapped->m_uScale, 30.0f / 32.0f);
  EXPECT_EQ(wrapped->m_vScale, 10.0f / 16.0f);
  EXPECT_EQ(wrapped->GetMemory(), nullptr);
  EXPECT_EQ(uploads.Textures(), 0u);
  wrapped->Release();
  EXPECT_FALSE(TextureAlive(name)) << "flags 0: the wrapped texture was owned";
}

TEST_F(TextureTest, MemoryTextureOwnsItsBlockAndNoTexture) {
  uint8_t* block = new uint8_t[16 * 8];
  memset(block, 0x5A, 16 * 8);
  Uploads uploads;
  CGLDIB* mem = new CGLDIBMem(13, 7, 16, 8, block);
  EXPECT_EQ(mem->GetMemory(), block);
  EXPECT_EQ(mem->m_textureID, CGLDIB::kNoTexture);
  EXPECT_TRUE(mem->m_flags & CGLDIB::kNotOwned);
  EXPECT_EQ(mem->m_uScale, 13.0f / 16.0f);
  EXPECT_EQ(mem->m_vScale, 7.0f / 8.0f);
  mem->Release();  // frees the block once (AddressSanitizer reports a second free or a leak)
  EXPECT_EQ(uploads.Textures(), 0u);
}

TEST(RGBBuf, StrideBlockAndPixelAddress) {
  CRGBBuf buf(5, 3, 3);
  EXPECT_EQ(buf.m_stride, 8);
  EXPECT_EQ(buf.GetByteSize(), 7 * 3 * 8);
  // Rows of 8 x 3 = 24 bytes: pixel (1, 2) starts 2 x 24 + 3 bytes in.
  EXPECT_EQ(buf.GetPixelPtr(1, 2) - buf.m_bits, 51);
  memset(buf.m_bits, 0, (size_t)buf.GetByteSize());  // the whole block is ours to write

  struct {
    int width, height;
    unsigned bpp;
    int stride;
  } sizes[] = {{4, 1, 1, 4}, {1, 1, 4, 4}, {8192, 2, 1, 8192}, {8191, 1, 3, 8192}, {6, 8192, 1, 8}};
  for (const auto& s : sizes) {
    CRGBBuf b(s.width, s.height, s.bpp);
    ASSERT_FALSE(b.IsEmpty()) << s.width << "x" << s.height;
    EXPECT_EQ(b.m_stride, s.stride);
    EXPECT_EQ(b.GetByteSize(), ((int64_t)s.height + 4) * s.bpp * s.stride);
    b.m_bits[b.GetByteSize() - 1] = 1;  // last byte of the spare rows
  }
}

TEST(RGBBuf, SidesOutsideTheDecoderBoundGiveAnEmptyBuffer) {
  const int bad[][2] = {
      {-1, 5}, {5, -1}, {0, 3}, {3, 0}, {8193, 1}, {1, 8193}, {-2147483647 - 1, 4}};
  for (const auto& s : bad) {
    CRGBBuf b(s[0], s[1], 3);
    EXPECT_TRUE(b.IsEmpty()) << s[0] << "x" << s[1];
    EXPECT_EQ(b.GetByteSize(), 0);
    EXPECT_EQ(b.GetPixelPtr(0, 0), nullptr);
  }
}

}  // namespace
