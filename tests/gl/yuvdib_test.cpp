// The YUV render object without drawing: which frames it takes, how the
// copies are laid out (read back from the textures), what it uploads and
// when, the quads it builds; the external-image query.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gl/renderobjecttest.h"
#include "gl/yuv.h"
#include "gl/yuvframe.h"

namespace {

using testyuv::TestFrame;

using YUVPtr = ObjectPtr<CYUVDIB>;

// A luminance texture's bytes and size.
std::vector<uint8_t> Luminance(uint32_t texture, int* width, int* height) {
  *width = RenderObjectTest::TexLevel(texture, GL_TEXTURE_WIDTH);
  *height = RenderObjectTest::TexLevel(texture, GL_TEXTURE_HEIGHT);
  return RenderObjectTest::TextureBytes(texture, GL_LUMINANCE, 1);
}

class YUVDIBTest : public RenderObjectTest {};

TEST_F(YUVDIBTest, NothingBeforeTheFirstFrame) {
  YUVPtr dib(new CYUVDIB(0));
  EXPECT_EQ(dib->m_layout, 0);
  EXPECT_EQ(dib->GetSize(), 0u);
  Uploads uploads;
  dib->UpdateGL();
  EXPECT_EQ(uploads.Textures(), 0u);
  RenderObjectParams p;
  EXPECT_EQ(dib->Render(CQVRect(0, 0, 8, 8), 0, nullptr, m_mvp, &p), 0);
  EXPECT_EQ(dib->RenderWithBuffer(nullptr, m_mvp, 255, 0, 3), 0);
  EXPECT_EQ(dib->GetTexture(), CRenderObject::kNoName);
}

TEST_F(YUVDIBTest, SizeLimitsKeepThePreviousFrame) {
  YUVPtr dib(new CYUVDIB);
  TestFrame big(3000, 2500);
  dib->SetYUVFrame(big.desc);
  EXPECT_EQ(dib->GetSize(), 3000u | 2500ull << 32);
  TestFrame small(8, 6);
  dib->SetYUVFrame(small.desc);
  ASSERT_EQ(dib->GetSize(), 8u | 6ull << 32);
  for (auto [w, h] : {std::pair{3001, 2500}, {3000, 2501}, {0, 6}, {8, 0}, {-8, 6}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    TestFrame frame(8, 6);
    frame.desc.width = w;
    frame.desc.height = h;
    dib->SetYUVFrame(frame.desc);
    EXPECT_EQ(dib->GetSize(), 8u | 6ull << 32);
  }
}

TEST_F(YUVDIBTest, StridesThatCannotHoldTheRowsDropTheFrame) {
  struct {
    const char* what;
    int strideY, strideU, strideV;
    bool kept;
  } cases[] = {
      {"tight", 40, 20, 20, true},
      {"wide", 4096, 4096, 4096, true},
      {"Y below the width", 39, 20, 20, false},
      {"U below half", 40, 19, 20, false},
      {"V below half", 40, 20, 19, false},
      {"Y negative", -40, 20, 20, false},
      {"U negative", 40, -20, 20, false},
      {"V zero", 40, 20, 0, false},
      {"Y over 4096", 4097, 20, 20, false},
      {"U over 4096", 40, 4097, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    YUVPtr dib(new CYUVDIB);
    TestFrame first(6, 4);
    dib->SetYUVFrame(first.desc);
    TestFrame frame(40, 10, c.strideY > 0 ? c.strideY : 40, c.strideU > 0 ? c.strideU : 20,
                    c.strideV > 0 ? c.strideV : 20);
    frame.desc.strideY = c.strideY;
    frame.desc.strideU = c.strideU;
    frame.desc.strideV = c.strideV;
    dib->SetYUVFrame(frame.desc);
    EXPECT_EQ(dib->GetSize(), c.kept ? 40u | 10ull << 32 : 6u | 4ull << 32);
  }
  for (int plane = 0; plane < 3; plane++) {
    YUVPtr dib(new CYUVDIB);
    TestFrame frame(6, 4);
    (plane == 0 ? frame.desc.planeY : plane == 1 ? frame.desc.planeU : frame.desc.planeV) = nullptr;
    dib->SetYUVFrame(frame.desc);
    EXPECT_EQ(dib->GetSize(), 0u) << "a missing plane " << plane;
  }
}

TEST_F(YUVDIBTest, CopySizesAndTexturesOfAVGAFrame) {
  YUVPtr dib(new CYUVDIB);
  TestFrame frame(640, 480);
  dib->SetYUVFrame(frame.desc);
  size_t y = 0, chroma = 0;
  dib->GetCopySizes(&y, &chroma);
  EXPECT_EQ(y, 307200u);
  EXPECT_EQ(chroma, 76800u);
  Uploads uploads;
  dib->UpdateGL();
  EXPECT_EQ(uploads.Textures(), 3u);
  int w = 0, h = 0;
  EXPECT_EQ(Luminance(dib->m_texY, &w, &h), frame.y);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  for (uint32_t texture : {dib->m_texU, dib->m_texV}) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v);
    EXPECT_EQ(v, 320);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &v);
    EXPECT_EQ(v, 240);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &v);
    EXPECT_EQ(v, GL_LUMINANCE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  EXPECT_EQ(Luminance(dib->m_texU, &w, &h), frame.u);
  EXPECT_EQ(Luminance(dib->m_texV, &w, &h), frame.v);

  // From a decoder's own buffer: the same sizes.
  CYUVBuffer buffer;
  ASSERT_TRUE(buffer.SetSize(640, 480));
  memset(buffer.m_desc.planeY, 1, buffer.m_sizeY);
  dib->SetYUVFrame(buffer.m_desc);
  dib->GetCopySizes(&y, &chroma);
  EXPECT_EQ(y, 307200u);
  EXPECT_EQ(chroma, 76800u);
}

// Odd sizes, a Y stride above the width and a V stride unlike U's: each
// plane is read with its own stride into blocks laid out as the textures,
// each row's last sample repeated past it (linear filtering at the
// picture's edge then sees no foreign colour); an odd height repeats its last luma row so
// that chroma rows pair up with luma rows. The upload reads rows of any
// length (ASan sees a read past a block).
TEST_F(YUVDIBTest, PlanesAreCopiedRowByRowIntoTextureBlocks) {
  struct {
    int width, height, strideY, strideU, strideV;
  } cases[] = {{41, 31, 64, 24, 40}, {1366, 9, 1366, 683, 700}, {7, 3, 7, 3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    YUVPtr dib(new CYUVDIB);
    TestFrame frame(c.width, c.height, c.strideY, c.strideU, c.strideV);
    dib->SetYUVFrame(frame.desc);
    GLint alignment = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    dib->UpdateGL();
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8) << "the caller's unpack alignment is restored";
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    const int tw = c.strideY + (c.strideY & 1), th = c.height + (c.height & 1);
    const int cw = tw / 2, ch = th / 2, chromaWidth = (c.width + 1) / 2;
    int w = 0, h = 0;
    const std::vector<uint8_t> y = Luminance(dib->m_texY, &w, &h);
    ASSERT_EQ(w, tw);
    ASSERT_EQ(h, th);
    for (int row = 0; row < th; row++) {
      const int from = row < c.height ? row : c.height - 1;
      for (int x = 0; x < tw; x++) {
        const uint8_t want = frame.Y(std::min(x, c.width - 1), from);
        ASSERT_EQ(y[(size_t)row * tw + x], want) << "Y " << x << "," << row;
      }
    }
    for (int plane = 1; plane <= 2; plane++) {
      const std::vector<uint8_t> got = Luminance(plane == 1 ? dib->m_texU : dib->m_texV, &w, &h);
      ASSERT_EQ(w, cw);
      ASSERT_EQ(h, ch);
      const int copied = std::min(chromaWidth, plane == 1 ? c.strideU : c.strideV);
      for (int row = 0; row < ch; row++) {
        for (int x = 0; x < cw; x++) {
          const int at = std::min(x, copied - 1);
          const uint8_t want = plane == 1 ? frame.U(at, row) : frame.V(at, row);
          ASSERT_EQ(got[(size_t)row * cw + x], want) << "plane " << plane << " " << x << "," << row;
        }
      }
    }
  }
}

TEST_F(YUVDIBTest, UploadsOnlyWhatChanged) {
  YUVPtr dib(new CYUVDIB);
  TestFrame frame(16, 8);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  const uint32_t names[3] = {dib->m_texY, dib->m_texU, dib->m_texV};
  {
    Uploads uploads;
    dib->UpdateGL();
    EXPECT_EQ(uploads.Textures(), 0u) << "an unchanged frame uploads nothing";
  }
  {
    TestFrame next(16, 8, 16, 8, 8, 77);
    dib->SetYUVFrame(next.desc);
    Uploads uploads;
    dib->UpdateGL();
    EXPECT_EQ(uploads.Textures(), 3u);
    EXPECT_EQ(dib->m_texY, names[0]) << "the same size updates in place";
    EXPECT_EQ(dib->m_texU, names[1]);
    EXPECT_EQ(dib->m_texV, names[2]);
    int w, h;
    EXPECT_EQ(Luminance(dib->m_texY, &w, &h), next.y);
  }
  {
    TestFrame other(32, 8);
    dib->SetYUVFrame(other.desc);
    dib->UpdateGL();
    for (uint32_t name : names) EXPECT_FALSE(TextureAlive(name)) << "a new size: deleted at once";
    int w, h;
    EXPECT_EQ(Luminance(dib->m_texY, &w, &h), other.y);
    EXPECT_EQ(w, 32);
  }
  {
    // A wider stride at the same picture size is a new texture size too.
    TestFrame wider(32, 8, 48, 24, 24);
    dib->SetYUVFrame(wider.desc);
    dib->UpdateGL();
    int w, h;
    Luminance(dib->m_texY, &w, &h);
    EXPECT_EQ(w, 48);
  }
}

TEST_F(YUVDIBTest, ForgetGLThenTheCopyIsUploadedAgain) {
  YUVPtr dib(new CYUVDIB);
  TestFrame frame(16, 8);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  RenderObjectParams p;
  dib->Render(CQVRect(0, 0, 16, 8), 0, nullptr, m_mvp, &p);
  const uint32_t names[3] = {dib->m_texY, dib->m_texU, dib->m_texV};
  const uint32_t quad = dib->m_vertexBuffer;
  dib->ForgetGL();
  EXPECT_EQ(dib->m_texY, CRenderObject::kNoName);
  EXPECT_EQ(dib->m_texU, CRenderObject::kNoName);
  EXPECT_EQ(dib->m_texV, CRenderObject::kNoName);
  EXPECT_EQ(dib->m_vertexBuffer, quad) << "the vertex buffer name stays";
  EXPECT_EQ(dib->Render(CQVRect(0, 0, 16, 8), 0, nullptr, m_mvp, &p), 0);
  for (uint32_t name : names) EXPECT_TRUE(TextureAlive(name));
  Uploads uploads;
  dib->UpdateGL();
  EXPECT_EQ(uploads.Textures(), 3u);
  int w, h;
  EXPECT_EQ(Luminance(dib->m_texY, &w, &h), frame.y);
  for (uint32_t name : names) {
    GLuint n = name;
    glDeleteTextures(1, &n);
  }
}

TEST_F(YUVDIBTest, DestructorDeletesTexturesAndQueuesTheQuad) {
  CYUVDIB* dib = new CYUVDIB;
  TestFrame frame(16, 8);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  RenderObjectParams p;
  dib->Render(CQVRect(0, 0, 16, 8), 0, nullptr, m_mvp, &p);
  const uint32_t names[3] = {dib->m_texY, dib->m_texU, dib->m_texV};
  const uint32_t quad = dib->m_vertexBuffer;
  dib->Release();
  for (uint32_t name : names) EXPECT_FALSE(TextureAlive(name));
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(BufferAlive(quad));
}

// Each texture corner's position for an orientation, from the documented
// table; vertices carry the corners (U0,V0) (U0,V1) (U1,V0) (U1,V1).
std::vector<float> ExpectedQuad(const CQVRect& r, int orientation, float u0, float v0, float u1,
                                float v1) {
  const float X0 = (float)r.x, Y0 = (float)r.y, X1 = (float)(r.x + r.width),
              Y1 = (float)(r.y + r.height);
  float at[4][2];
  const float table[6][4][2] = {
      {{X0, Y0}, {X0, Y1}, {X1, Y0}, {X1, Y1}},  // 0
      {{X0, Y0}, {X0, Y1}, {X1, Y0}, {X1, Y1}},  // 1 is resolved before; unused
      {{X1, Y1}, {X1, Y0}, {X0, Y1}, {X0, Y0}},  // 2
      {{X1, Y0}, {X0, Y0}, {X1, Y1}, {X0, Y1}},  // 3
      {{X0, Y1}, {X1, Y1}, {X0, Y0}, {X1, Y0}},  // 4
      {{X1, Y0}, {X1, Y1}, {X0, Y0}, {X0, Y1}},  // 5
  };
  memcpy(at, table[orientation >= 0 && orientation <= 5 ? orientation : 0], sizeof(at));
  const float us[4] = {u0, u0, u1, u1}, vs[4] = {v0, v1, v0, v1};
  std::vector<float> out;
  for (int i = 0; i < 4; i++) out.insert(out.end(), {at[i][0], at[i][1], 0.0f, us[i], vs[i]});
  return out;
}

void ExpectFloats(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-6f) << "float " << i;
}

TEST_F(YUVDIBTest, QuadsForOrientationMarginsCropAndZoom) {
  YUVPtr dib(new CYUVDIB);
  TestFrame frame(40, 20, 64, 32, 32);
  frame.desc.left = 4, frame.desc.right = 6, frame.desc.top = 2, frame.desc.bottom = 0;
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  const CQVRect rect(2, 3, 30, 18);
  RenderObjectParams p;
  auto quad = [&](int o) {
    dib->Render(rect, o, nullptr, m_mvp, &p);
    return BufferFloats(dib->m_vertexBuffer);
  };
  // U over the Y texture's width (the stride), V over its height.
  const float u0 = 4.0f / 64, u1 = 34.0f / 64, v0 = 2.0f / 20, v1 = 1.0f;
  for (int o : {0, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(o);
    ExpectFloats(quad(o), ExpectedQuad(rect, o, u0, v0, u1, v1));
  }
  quad(5);
  SCOPED_TRACE("1 repeats the last");
  ExpectFloats(quad(1), ExpectedQuad(rect, 5, u0, v0, u1, v1));

  // The owner's crop of the visible 30 x 18 picture.
  p.cropLeft = 500, p.cropTop = 0, p.cropRight = 1000, p.cropBottom = 500;
  ExpectFloats(quad(0), ExpectedQuad(rect, 0, 19.0f / 64, v0, u1, 11.0f / 20));
  p = RenderObjectParams();
  dib->SetZoom(2000, 500, 500);
  const float cu = (u0 + u1) / 2, cv = (v0 + v1) / 2, hu = (u1 - u0) / 4, hv = (v1 - v0) / 4;
  ExpectFloats(quad(0), ExpectedQuad(rect, 0, cu - hu, cv - hv, cu + hu, cv + hv));
}

TEST_F(YUVDIBTest, QuadIsRebuiltForNewInputsAndANewPictureSize) {
  YUVPtr dib(new CYUVDIB);
  TestFrame frame(16, 8);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  RenderObjectParams p;
  const CQVRect rect(0, 0, 16, 8);
  dib->Render(rect, 0, nullptr, m_mvp, &p);
  {
    Uploads uploads;
    dib->Render(rect, 0, nullptr, m_mvp, &p);
    dib->Render(rect, 1, nullptr, m_mvp, &p);
    EXPECT_EQ(uploads.Buffers(), 0u);
  }
  {
    Uploads uploads;
    p.cropRight = 500, p.cropBottom = 1000;
    dib->Render(rect, 0, nullptr, m_mvp, &p);
    EXPECT_EQ(uploads.Buffers(), 1u) << "a crop";
    dib->SetRotation(180);
    dib->Render(rect, 0, nullptr, m_mvp, &p);
    EXPECT_EQ(uploads.Buffers(), 2u) << "a rotation";
  }
  // A frame of another size: the old texture coordinates are wrong for it.
  p = RenderObjectParams();
  dib->SetRotation(0);
  dib->Render(rect, 0, nullptr, m_mvp, &p);
  TestFrame wider(12, 8, 16, 8, 8);
  dib->SetYUVFrame(wider.desc);
  dib->UpdateGL();
  dib->Render(rect, 0, nullptr, m_mvp, &p);
  ExpectFloats(BufferFloats(dib->m_vertexBuffer), ExpectedQuad(rect, 0, 0, 0, 12.0f / 16, 1));
}

TEST(ExternalImage, QueryClearsItsDescriptorAndAnswersNo) {
  uint8_t block[48];
  for (int round = 0; round < 2; round++) {
    memset(block, 0xA5, sizeof(block));
    EXPECT_EQ(KHRImageAvailable(block), 0);
    for (int i = 0; i < 40; i++) ASSERT_EQ(block[i], 0) << i;
    for (int i = 40; i < 48; i++) ASSERT_EQ(block[i], 0xA5) << "byte " << i << " is not ours";
  }
}

}  // namespace
