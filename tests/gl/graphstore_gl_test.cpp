// Image items of the graphic store on the GL layer's services and a real
// context: the bitmap becomes one texture on first use, drawn 1:1, and a last
// release from another thread leaves the texture to the next flush.
#include <gtest/gtest.h>

#include <thread>

#include "gl/gl_es.h"
#include "gl/renderertest.h"
#include "graphics/alphadib.h"
#include "graphics/graphstore.h"

namespace {

class ImageItemGLTest : public RendererTest {};

TEST_F(ImageItemGLTest, BitmapBecomesOneTextureAndLeavesThroughTheQueue) {
  CAlphaDIB* bitmap = new CAlphaDIB(6, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++)
      *bitmap->GetPixelAddress(x, y) = 0x80000000u | (uint32_t)(40 * x) | (uint32_t)(60 * y) << 8;
  const uint32_t corner = bitmap->GetPixel(5, 3);
  CDIBDC32* item = new CDIBDC32(bitmap);
  Uploads uploads;
  CGLDIB* texture = item->GetRenderObject();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(item->GetRenderObject(), texture);
  EXPECT_EQ(uploads.Textures(), 1u) << "one texture per bitmap, made once";
  EXPECT_EQ(texture->m_flags, (uint32_t)CGLDIB::kHasAlpha);
  EXPECT_EQ(texture->m_uScale, 6.0f / 8.0f);

  float mvp[16];
  s_gl->PixelProjection(mvp);
  texture->m_quad.SetQuad(10, 20, 6, 4, texture, 0);
  s_programs->DrawTexture(texture->m_textureID, texture->m_quad.m_bufferID, GL_TRIANGLE_STRIP, 0, 4,
                          mvp);
  EXPECT_EQ(s_gl->Pixel(15, 23), corner);
  EXPECT_EQ(s_gl->Pixel(16, 23), 0u);

  const uint32_t name = texture->m_textureID, buffer = texture->m_quad.m_bufferID;
  std::thread([item] { item->Release(); }).join();
  EXPECT_TRUE(TextureAlive(name)) << "no GL call off the render thread";
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 1u);
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(TextureAlive(name));
  EXPECT_FALSE(BufferAlive(buffer));
}

TEST_F(ImageItemGLTest, DroppedTextureIsForgottenNotDeleted) {
  CQVDibDC* bitmap = new CQVDibDC(4, 4);
  bitmap->FillAllPixels(0xFF0000FF);
  CDIBDC32* item = new CDIBDC32(bitmap);
  CGLDIB* texture = item->GetRenderObject();
  ASSERT_NE(texture, nullptr);
  const uint32_t name = texture->m_textureID;
  item->DropTexture();
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 0u);
  item->Release();
  CGLDeleteQueues::FlushDeletes();
  EXPECT_TRUE(TextureAlive(name)) << "a name of a lost context is never deleted";
  GLuint n = name;
  glDeleteTextures(1, &n);
}

}  // namespace
