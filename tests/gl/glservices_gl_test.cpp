// The GL layer's CGLServices on a real context: textures from bitmaps and
// blocks, reuse of a large enough texture, and releases from other threads
// that make no GL call and leave their names to the next flush.
#include "gl/glservices_gl.h"

#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "gl/gl_es.h"
#include "gl/renderertest.h"
#include "graphics/dibdc.h"

namespace {

class GLServicesTest : public RendererTest {
 protected:
  static CGLServices* Services() { return GetGLServices(); }

  static std::vector<uint8_t> TextureBytes(uint32_t name, GLenum format, int bytes) {
    std::vector<uint8_t> out((size_t)bytes);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
  static GLint Level(uint32_t name, GLenum which) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
  }
  // An 8-bit block of exactly stride x rows bytes, so that a read past it is
  // an AddressSanitizer report.
  static std::vector<uint8_t> Coverage(int stride, int rows, int seed) {
    std::vector<uint8_t> b((size_t)stride * rows);
    for (size_t i = 0; i < b.size(); i++) b[i] = (uint8_t)(seed + 17 * i);
    return b;
  }
};

TEST_F(GLServicesTest, InstalledAndOneTexturePerBitmap) {
  ASSERT_NE(Services(), nullptr);
  CQVDibDC a(5, 3), b(5, 3);
  a.FillAllPixels(0x11223344);
  b.FillAllPixels(0x55667788);
  Uploads uploads;
  CGLDIB* ta = Services()->MakeTexture(&a, 0);
  CGLDIB* tb = Services()->MakeTexture(&b, CGLDIB::kNearest);
  ASSERT_TRUE(ta && tb);
  EXPECT_EQ(uploads.Textures(), 2u);
  EXPECT_NE(ta->m_textureID, tb->m_textureID);
  EXPECT_EQ(tb->m_flags, (uint32_t)CGLDIB::kNearest);
  EXPECT_EQ(TextureBytes(ta->m_textureID, GL_RGBA, 8 * 3 * 4),
            std::vector<uint8_t>((const uint8_t*)a.GetBits(), (const uint8_t*)a.GetBits() + 96));
  EXPECT_EQ(Services()->MakeTexture(nullptr, 0), nullptr);
  Services()->ReleaseDIB(ta);
  Services()->ReleaseDIB(tb);
}

TEST_F(GLServicesTest, BlockBecomesAnAlphaTextureOfStrideByRows) {
  const std::vector<uint8_t> block = Coverage(6, 3, 1);  // rows not a multiple of 4 bytes
  CGLTextureBlock desc;
  desc.pixels = block.data();
  desc.bytesPerPixel = 1;
  desc.stride = 6;
  desc.rows = 3;
  desc.usedWidth = 5;
  desc.usedHeight = 2;
  desc.centre = 7;
  Uploads uploads;
  CGLDIB* t = Services()->MakeBlockTexture(desc);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(uploads.Textures(), 1u);
  // The block's flags, and the mark that the texture is 8-bit coverage.
  EXPECT_EQ(t->m_flags, 1u | CGLDIB::kAlphaFormat);
  EXPECT_EQ(t->m_centre, 7);
  EXPECT_EQ(t->m_imageWidth, 5);
  EXPECT_EQ(t->m_textureWidth, 6);
  EXPECT_EQ(t->m_textureHeight, 3);
  EXPECT_EQ(t->m_uScale, 5.0f / 6.0f);
  EXPECT_EQ(Level(t->m_textureID, GL_TEXTURE_INTERNAL_FORMAT), GL_ALPHA);
  EXPECT_EQ(TextureBytes(t->m_textureID, GL_ALPHA, 18), block);

  // RGBA blocks too.
  std::vector<uint8_t> rgba = Coverage(4 * 3, 2, 9);
  CGLTextureBlock colour = desc;
  colour.pixels = rgba.data();
  colour.bytesPerPixel = 4;
  colour.stride = 3;
  colour.rows = 2;
  CGLDIB* c = Services()->MakeBlockTexture(colour);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(TextureBytes(c->m_textureID, GL_RGBA, 24), rgba);
  EXPECT_EQ(c->m_flags, 1u);
  Services()->ReleaseDIB(t);
  Services()->ReleaseDIB(c);
}

TEST_F(GLServicesTest, ALargeEnoughTextureIsReusedASmallOneQueued) {
  const std::vector<uint8_t> first = Coverage(16, 8, 3), second = Coverage(12, 8, 99);
  CGLTextureBlock desc;
  desc.pixels = first.data();
  desc.stride = 16;
  desc.rows = 8;
  desc.usedWidth = 14;
  desc.usedHeight = 8;
  CGLDIB* t = Services()->MakeBlockTexture(desc);
  ASSERT_NE(t, nullptr);
  const uint32_t name = t->m_textureID;
  // The caller gives its earlier texture up: the object must not delete it.
  t->DetachTexture();
  t->Release();

  Uploads uploads;
  desc.pixels = second.data();
  desc.stride = 12;
  desc.usedWidth = 11;
  desc.reuseTexture = name;
  desc.reuseWidth = 16;
  desc.reuseHeight = 8;
  desc.mayReuse = true;
  CGLDIB* reused = Services()->MakeBlockTexture(desc);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->m_textureID, name);
  EXPECT_EQ(reused->m_textureWidth, 16) << "the texture keeps its size";
  EXPECT_EQ(reused->m_uScale, 11.0f / 16.0f);
  EXPECT_EQ(uploads.Textures(), 1u);
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 0u);
  const std::vector<uint8_t> got = TextureBytes(name, GL_ALPHA, 16 * 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(got[16 * y + x], x < 12 ? second[12 * y + x] : first[16 * y + x]) << x << "," << y;
  reused->DetachTexture();
  reused->Release();

  GLuint n = name;
  glDeleteTextures(1, &n);

  // Too small, or reuse not allowed: a new texture, the old one queued.
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    GLuint old = 0;
    glGenTextures(1, &old);
    glBindTexture(GL_TEXTURE_2D, old);
    glBindTexture(GL_TEXTURE_2D, 0);
    desc.reuseTexture = old;
    desc.reuseWidth = allowed ? 8 : 16;
    desc.mayReuse = allowed;
    CGLDIB* fresh = Services()->MakeBlockTexture(desc);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->m_textureID, old);
    EXPECT_EQ(fresh->m_textureWidth, 12);
    EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 1u);
    EXPECT_TRUE(TextureAlive(old)) << "queued, not deleted, until the flush";
    CGLDeleteQueues::FlushDeletes();
    EXPECT_FALSE(TextureAlive(old));
    Services()->ReleaseDIB(fresh);
    CGLDeleteQueues::FlushDeletes();
  }
}

TEST_F(GLServicesTest, UnusableBlockGivesNullAndStillQueuesTheOldTexture) {
  GLuint old = 0;
  glGenTextures(1, &old);
  glBindTexture(GL_TEXTURE_2D, old);
  glBindTexture(GL_TEXTURE_2D, 0);
  CGLTextureBlock desc;
  desc.pixels = nullptr;
  desc.stride = 4;
  desc.rows = 4;
  desc.reuseTexture = old;
  desc.reuseWidth = desc.reuseHeight = 64;
  desc.mayReuse = true;
  EXPECT_EQ(Services()->MakeBlockTexture(desc), nullptr);
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 1u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(TextureAlive(old));
}

TEST_F(GLServicesTest, ReleaseFromAnotherThreadWaitsForTheFlush) {
  CQVDibDC dib(4, 4);
  dib.FillAllPixels(0xFF00FF00);
  std::vector<CGLDIB*> textures;
  std::vector<uint32_t> names;
  for (int i = 0; i < 3; i++) {
    textures.push_back(Services()->MakeTexture(&dib, 0));
    names.push_back(textures.back()->m_textureID);
  }
  textures[1]->AddRef();  // a second owner keeps this one
  Uploads uploads;
  std::thread other([&] {
    for (CGLDIB* t : textures) Services()->ReleaseDIB(t);
  });
  other.join();
  EXPECT_EQ(uploads.Textures(), 0u);
  for (uint32_t n : names) EXPECT_TRUE(TextureAlive(n)) << "no GL call off the render thread";
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 2u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(TextureAlive(names[0]));
  EXPECT_TRUE(TextureAlive(names[1]));
  EXPECT_FALSE(TextureAlive(names[2]));
  Services()->ReleaseDIB(textures[1]);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(TextureAlive(names[1]));
}

TEST_F(GLServicesTest, ForgottenTextureIsNeverDeleted) {
  CQVDibDC dib(4, 4);
  dib.FillAllPixels(0);
  CGLDIB* t = Services()->MakeTexture(&dib, 0);
  const uint32_t name = t->m_textureID;
  std::thread([&] { Services()->ForgetTexture(t); }).join();
  EXPECT_EQ(t->m_textureID, CGLDIB::kNoTexture);
  Services()->ReleaseDIB(t);
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 0u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_TRUE(TextureAlive(name));
  GLuint n = name;
  glDeleteTextures(1, &n);
}

TEST_F(GLServicesTest, MemoryBitmapOwnsItsBlock) {
  uint8_t* block = new uint8_t[8 * 4]();
  CGLDIB* mem = Services()->MakeMemoryDIB(7, 3, 8, 4, block);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->GetMemory(), block);
  EXPECT_EQ(mem->m_imageWidth, 7);
  EXPECT_EQ(mem->m_textureWidth, 8);
  Services()->ReleaseDIB(mem);
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 0u);
}

}  // namespace
