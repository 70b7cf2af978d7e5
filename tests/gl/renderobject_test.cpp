// Render objects: the base's zoom, corner orders, rotation and crop; the RGB
// render object's hand-over, uploads and vertex builds, read back from GL.
#include "gl/renderobject.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "common/inert_render_object.h"
#include "gl/gl_es.h"
#include "gl/renderobjecttest.h"
#include "graphics/alphadib.h"
#include "graphics/dibdc.h"

namespace {

// A render object that only counts its destruction.
class CountedObject : public CInertRenderObject {
 public:
  explicit CountedObject(int* deaths) : m_deaths(deaths) {}
  using CRenderObject::BuildQuad;

 protected:
  ~CountedObject() override { ++*m_deaths; }

 private:
  int* m_deaths;
};

TEST(RenderObject, ReleaseDestroysAtTheLastReference) {
  int deaths = 0;
  CountedObject* fresh = new CountedObject(&deaths);
  fresh->Release();
  EXPECT_EQ(deaths, 1);

  CountedObject* shared = new CountedObject(&deaths);
  shared->AddRef();
  shared->Release();
  EXPECT_EQ(deaths, 1);
  shared->Release();
  EXPECT_EQ(deaths, 2);
}

TEST(RenderObject, ZoomCentreFollowsAQuarterTurn) {
  struct {
    int rotation, zoom, x, y;
    int wantX, wantY;
  } cases[] = {
      {90, 2000, 250, 500, 500, 750},
      {180, 2000, 250, 500, 250, 500},
      {0, 1500, 100, 900, 100, 900},
      {270, 2000, 250, 500, 250, 500},
  };
  int deaths = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    CountedObject* object = new CountedObject(&deaths);
    object->SetRotation(c.rotation);
    object->m_changed = 0;
    object->SetZoom(c.zoom, c.x, c.y);
    EXPECT_EQ(object->m_zoom, c.zoom);
    EXPECT_EQ(object->m_centreX, c.wantX);
    EXPECT_EQ(object->m_centreY, c.wantY);
    EXPECT_EQ(object->m_changed, 1);
    object->m_changed = 0;
    object->SetZoom(c.zoom, c.x, c.y);
    EXPECT_EQ(object->m_changed, 0) << "the same zoom and centre change nothing";
    object->SetRotation(c.rotation);
    EXPECT_EQ(object->m_changed, 0) << "the same rotation changes nothing";
    object->SetRotation(c.rotation + 1);
    EXPECT_EQ(object->m_changed, 1);
    EXPECT_EQ(object->GetRotation(), c.rotation + 1);
    object->Release();
  }
}

TEST(RenderObject, CornerOrders) {
  using Order = CRenderObject::CornerOrder;
  EXPECT_EQ(CRenderObject::GetCornerOrder(90), (Order{1, 3, 0, 2}));
  EXPECT_EQ(CRenderObject::GetCornerOrder(180), (Order{3, 2, 1, 0}));
  EXPECT_EQ(CRenderObject::GetCornerOrder(270), (Order{2, 0, 3, 1}));
  for (int angle : {0, 45, 360, -90, 450})
    EXPECT_EQ(CRenderObject::GetCornerOrder(angle), (Order{0, 1, 2, 3})) << angle;
}

TEST(RenderObject, CropMargins) {
  auto params = [](int l, int t, int r, int b) {
    RenderObjectParams p;
    p.cropLeft = l, p.cropTop = t, p.cropRight = r, p.cropBottom = b;
    return p;
  };
  struct {
    PictureMargins in;
    int width, height;
    RenderObjectParams p;
    PictureMargins want;
  } cases[] = {
      {{0, 0, 0, 0}, 1000, 500, params(100, 0, 900, 1000), {100, 100, 0, 0}},
      // Crops of the visible picture, inside the decoder's margins.
      {{10, 30, 4, 6}, 1000, 500, params(500, 250, 1000, 750), {490, 30, 126, 129}},
      // Rounded down: 333 x 100 / 1000 = 33.3.
      {{0, 0, 0, 0}, 100, 100, params(333, 0, 667, 1000), {33, 34, 0, 0}},
      // Right not above left, bottom not above top, an empty picture.
      {{1, 2, 3, 4}, 1000, 500, params(500, 0, 500, 1000), {1, 2, 3, 4}},
      {{1, 2, 3, 4}, 1000, 500, params(0, 600, 1000, 200), {1, 2, 3, 4}},
      {{1, 2, 3, 4}, 0, 500, params(100, 0, 900, 1000), {1, 2, 3, 4}},
      {{1, 2, 3, 4}, 1000, 0, params(100, 0, 900, 1000), {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const PictureMargins got = CRenderObject::CropMargins(c.in, c.width, c.height, &c.p);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.bottom, c.want.bottom);
  }
  const PictureMargins kept = CRenderObject::CropMargins({5, 6, 7, 8}, 100, 100, nullptr);
  EXPECT_TRUE(kept == (PictureMargins{5, 6, 7, 8})) << "no parameters: unchanged";
}

// ---- GL: the RGB render object ----

using Floats = std::vector<float>;

// The quad the draw builds for a rectangle: the documented vertex positions,
// each vertex's texture corner (U0,V0) (U0,V1) (U1,V0) (U1,V1).
Floats ExpectedQuad(const CQVRect& r, bool halfTurn, float u0, float v0, float u1, float v1) {
  const float x0 = (float)r.x, y0 = (float)r.y, x1 = (float)(r.x + r.width),
              y1 = (float)(r.y + r.height);
  if (halfTurn) return {x1, y1, 0, u0, v0, x1, y0, 0, u0, v1, x0, y1, 0, u1, v0, x0, y0, 0, u1, v1};
  return {x0, y0, 0, u0, v0, x0, y1, 0, u0, v1, x1, y0, 0, u1, v0, x1, y1, 0, u1, v1};
}

void ExpectFloats(const Floats& got, const Floats& want, float tolerance = 1e-6f) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_NEAR(got[i], want[i], tolerance) << "float " << i << " (vertex " << i / 5 << ")";
}

// A buffer of `bpp` bytes a pixel whose every byte differs.
CRGBBuf* MakeBuffer(int width, int height, unsigned bpp, uint8_t seed = 0) {
  CRGBBuf* buffer = new CRGBBuf(width, height, bpp);
  for (int64_t i = 0; i < buffer->GetByteSize(); i++)
    buffer->m_bits[i] = (uint8_t)(i * 7 + seed + i / 251);
  return buffer;
}

using RGBPtr = ObjectPtr<CRGBDIB>;

class RGBDIBTest : public RenderObjectTest {
 protected:
  // Draws and returns the quad the draw used.
  Floats Draw(CRGBDIB& dib, const CQVRect& rect, int orientation, const RenderObjectParams& p) {
    dib.Render(rect, orientation, nullptr, m_mvp, &p);
    return BufferFloats(dib.m_vertexBuffer);
  }
};

TEST_F(RGBDIBTest, NothingToDrawBeforeTheFirstFrame) {
  RGBPtr dib(new CRGBDIB);
  RenderObjectParams p;
  dib->UpdateGL();
  EXPECT_EQ(dib->Render(CQVRect(0, 0, 10, 10), 0, nullptr, m_mvp, &p), 0);
  EXPECT_EQ(dib->RenderWithBuffer(nullptr, m_mvp, 255, 0, 3), 0);
  EXPECT_EQ(dib->GetSize(), 1u | 1ull << 32);
  EXPECT_EQ(dib->GetTexture(), CRenderObject::kNoName);
  EXPECT_EQ(dib->m_vertexBuffer, CRenderObject::kNoName);
}

TEST_F(RGBDIBTest, BuffersUploadAsTheirPixelSize) {
  const struct {
    unsigned bpp;
    GLenum format;
  } cases[] = {{4, GL_RGBA}, {3, GL_RGB}, {1, GL_LUMINANCE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    RGBPtr dib(new CRGBDIB);
    CRGBBuf* buffer = MakeBuffer(10, 5, c.bpp);
    std::vector<uint8_t> want(buffer->m_bits, buffer->m_bits + 12 * 5 * c.bpp);
    dib->SetRGBBuffer(buffer);
    EXPECT_EQ(dib->GetSize(), 12u | 5ull << 32) << "the stride while pending";
    Uploads uploads;
    dib->UpdateGL();
    EXPECT_EQ(uploads.Textures(), 1u);
    EXPECT_EQ(dib->GetSize(), 12u | 5ull << 32);
    EXPECT_EQ(dib->m_uScale, 10.0f / 12.0f);
    EXPECT_EQ(dib->m_flags, 0u);
    ASSERT_NE(dib->GetTexture(), CRenderObject::kNoName);
    EXPECT_EQ(TexLevel(dib->GetTexture(), GL_TEXTURE_INTERNAL_FORMAT), (GLint)c.format);
    EXPECT_EQ(TextureBytes(dib->GetTexture(), c.format, (int)c.bpp), want);

    // The same size again replaces the pixels in place.
    const uint32_t name = dib->GetTexture();
    CRGBBuf* next = MakeBuffer(10, 5, c.bpp, 99);
    std::vector<uint8_t> want2(next->m_bits, next->m_bits + 12 * 5 * c.bpp);
    dib->SetRGBBuffer(next);
    dib->UpdateGL();
    EXPECT_EQ(dib->GetTexture(), name);
    EXPECT_EQ(TextureBytes(name, c.format, (int)c.bpp), want2);
    EXPECT_EQ(uploads.Textures(), 2u);

    // Nothing pending: nothing uploaded.
    dib->UpdateGL();
    EXPECT_EQ(uploads.Textures(), 2u);
  }
}

TEST_F(RGBDIBTest, OnlyTheNewestFrameIsUploaded) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(10, 5, 3, 1));  // freed by the next hand-over (LeakSanitizer)
  CRGBBuf* second = MakeBuffer(10, 5, 3, 2);
  std::vector<uint8_t> want(second->m_bits, second->m_bits + 12 * 5 * 3);
  dib->SetRGBBuffer(second);
  Uploads uploads;
  dib->UpdateGL();
  EXPECT_EQ(uploads.Textures(), 1u);
  EXPECT_EQ(TextureBytes(dib->GetTexture(), GL_RGB, 3), want);

  // A bitmap and a buffer replace each other.
  dib->SetDIB(new CQVDibDC(4, 4));
  dib->SetRGBBuffer(MakeBuffer(6, 2, 4));
  dib->UpdateGL();
  EXPECT_EQ(dib->GetSize(), 8u | 2ull << 32);
}

TEST_F(RGBDIBTest, ANewSizeMakesANewTextureAndQuad) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(10, 5, 3));
  dib->UpdateGL();
  const uint32_t texture = dib->GetTexture();
  RenderObjectParams p;
  Draw(*dib, CQVRect(0, 0, 10, 5), 0, p);
  const uint32_t quad = dib->m_vertexBuffer;
  dib->SetRGBBuffer(MakeBuffer(20, 5, 3));
  dib->UpdateGL();
  EXPECT_FALSE(TextureAlive(texture)) << "deleted at once";
  EXPECT_NE(dib->GetTexture(), CRenderObject::kNoName);
  EXPECT_EQ(dib->m_vertexBuffer, CRenderObject::kNoName);
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(BufferAlive(quad));
  EXPECT_EQ(TexLevel(dib->GetTexture(), GL_TEXTURE_WIDTH), 20);
}

TEST_F(RGBDIBTest, EmptyOrOddBuffersKeepThePicture) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(10, 5, 3));
  dib->UpdateGL();
  const uint32_t texture = dib->GetTexture();
  Uploads uploads;
  dib->SetRGBBuffer(new CRGBBuf(0, 5, 3));  // a failed decode: no pixels
  dib->UpdateGL();
  EXPECT_EQ(dib->GetTexture(), texture);
  EXPECT_EQ(dib->GetSize(), 12u | 5ull << 32);
  dib->SetRGBBuffer(MakeBuffer(10, 5, 2));  // two bytes a pixel is no GL format here
  dib->UpdateGL();
  EXPECT_EQ(uploads.Textures(), 0u);
}

TEST_F(RGBDIBTest, BitmapsUploadTheirWholeBlock) {
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha);
    RGBPtr dib(new CRGBDIB);
    CQVDibDC* bitmap = alpha ? new CAlphaDIB(5, 3) : new CQVDibDC(5, 3);
    const int rowLength = bitmap->GetRowLength();
    for (int i = 0; i < rowLength * 3; i++) bitmap->GetBits()[i] = 0x01020304u * (uint32_t)(i + 1);
    std::vector<uint8_t> want((uint8_t*)bitmap->GetBits(),
                              (uint8_t*)(bitmap->GetBits() + rowLength * 3));
    dib->SetDIB(bitmap);
    Uploads uploads;
    dib->UpdateGL();
    EXPECT_EQ(uploads.Textures(), 1u);
    EXPECT_EQ(dib->m_flags, alpha ? (uint32_t)CRGBDIB::kHasAlpha : 0u);
    EXPECT_EQ(dib->GetSize(), 5u | 3ull << 32);
    EXPECT_EQ(dib->m_uScale, 5.0f / (float)rowLength);
    EXPECT_EQ(dib->m_vScale, 1.0f);
    EXPECT_EQ(TexLevel(dib->GetTexture(), GL_TEXTURE_WIDTH), rowLength);
    EXPECT_EQ(TextureBytes(dib->GetTexture(), GL_RGBA, 4), want);
  }
  // An opaque bitmap after an alpha one is not premultiplied.
  RGBPtr dib(new CRGBDIB);
  dib->SetDIB(new CAlphaDIB(4, 4));
  dib->UpdateGL();
  dib->SetDIB(new CQVDibDC(4, 4));
  dib->UpdateGL();
  EXPECT_EQ(dib->m_flags, 0u);
}

TEST_F(RGBDIBTest, QuadsForOrientationCropAndZoom) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(10, 4, 4));  // u scale 10/12
  dib->UpdateGL();
  const float us = 10.0f / 12.0f;
  const CQVRect rect(3, 4, 20, 10);
  RenderObjectParams p;
  ExpectFloats(Draw(*dib, rect, 0, p), ExpectedQuad(rect, false, 0, 0, us, 1));
  ExpectFloats(Draw(*dib, rect, 2, p), ExpectedQuad(rect, true, 0, 0, us, 1));
  // 1 repeats the last orientation; 3 is drawn unturned by this object.
  ExpectFloats(Draw(*dib, rect, 1, p), ExpectedQuad(rect, true, 0, 0, us, 1));
  ExpectFloats(Draw(*dib, rect, 3, p), ExpectedQuad(rect, false, 0, 0, us, 1));

  // Crops in thousandths over 999; the whole picture is no crop.
  p.cropRight = 500, p.cropBottom = 1000;
  ExpectFloats(Draw(*dib, rect, 0, p), ExpectedQuad(rect, false, 0, 0, 499 * us / 999, 1));
  p.cropLeft = 250, p.cropTop = 100, p.cropRight = 750, p.cropBottom = 600;
  ExpectFloats(Draw(*dib, rect, 0, p), ExpectedQuad(rect, false, 250 * us / 999, 100.0f / 999,
                                                    749 * us / 999, 599.0f / 999));
  p.cropLeft = p.cropTop = 0, p.cropRight = p.cropBottom = 1000;
  ExpectFloats(Draw(*dib, rect, 0, p), ExpectedQuad(rect, false, 0, 0, us, 1));

  // Zoom 2000 around (250, 500): half the picture around its centre point.
  dib->SetZoom(2000, 250, 500);
  const float cu = 250 * us / 1000, hu = 0.5f * us * 1000 / 2000, hv = 0.5f * 1000 / 2000;
  ExpectFloats(Draw(*dib, rect, 0, p),
               ExpectedQuad(rect, false, cu - hu, 0.5f - hv, cu + hu, 0.5f + hv));
  // Zoom 1000 shows the whole picture.
  dib->SetZoom(1000, 250, 500);
  ExpectFloats(Draw(*dib, rect, 0, p), ExpectedQuad(rect, false, 0, 0, us, 1));
}

TEST_F(RGBDIBTest, QuadIsRebuiltOnlyWhenItsInputsChange) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(8, 8, 4));
  dib->UpdateGL();
  RenderObjectParams p;
  const CQVRect rect(0, 0, 8, 8);
  Draw(*dib, rect, 0, p);
  const uint32_t first = dib->m_vertexBuffer;
  Uploads uploads;
  Draw(*dib, rect, 0, p);
  Draw(*dib, rect, 1, p);
  p.alpha = 100;
  Draw(*dib, rect, 0, p);
  EXPECT_EQ(uploads.Buffers(), 0u) << "an unchanged quad uploads nothing";
  EXPECT_EQ(dib->m_vertexBuffer, first);

  const struct {
    const char* what;
    void (*change)(CRGBDIB&, CQVRect&, int&, RenderObjectParams&);
  } changes[] = {
      {"rectangle", [](CRGBDIB&, CQVRect& r, int&, RenderObjectParams&) { r.x++; }},
      {"orientation", [](CRGBDIB&, CQVRect&, int& o, RenderObjectParams&) { o = 2; }},
      {"crop", [](CRGBDIB&, CQVRect&, int&,
                  RenderObjectParams& q) { q.cropRight = 500, q.cropBottom = 900; }},
      {"zoom", [](CRGBDIB& d, CQVRect&, int&, RenderObjectParams&) { d.SetZoom(3000, 500, 500); }},
      {"rotation", [](CRGBDIB& d, CQVRect&, int&, RenderObjectParams&) { d.SetRotation(90); }},
  };
  CQVRect r = rect;
  int o = 0;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const uint32_t before = dib->m_vertexBuffer;
    Uploads one;
    c.change(*dib, r, o, p);
    Draw(*dib, r, o, p);
    EXPECT_EQ(one.Buffers(), 1u);
    EXPECT_EQ(dib->m_changed, 0);
    EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u) << "the old quad is queued";
    CGLDeleteQueues::FlushDeletes();
    EXPECT_FALSE(BufferAlive(before));
  }
}

// The texture coordinates of each vertex after a rotation, read back from the
// buffer the draw filled, against the documented rule: at 90, 180 and 270
// each vertex takes its corner order's coordinate; in between the mean.
TEST_F(RGBDIBTest, RotationTurnsTheTextureCoordinates) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(8, 8, 4));  // u and v scale 1: corners (0,0) (0,1) (1,0) (1,1)
  dib->UpdateGL();
  const float corner[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const struct {
    int rotation, stored;
    int a[4], b[4];  // orders mixed (1 - t) : t
    float t;
  } cases[] = {
      {0, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, 0},
      {90, 90, {1, 3, 0, 2}, {1, 3, 0, 2}, 0},
      {180, 180, {3, 2, 1, 0}, {3, 2, 1, 0}, 0},
      {270, 270, {2, 0, 3, 1}, {2, 0, 3, 1}, 0},
      {45, 45, {0, 1, 2, 3}, {1, 3, 0, 2}, 0.5f},
      {405, 45, {0, 1, 2, 3}, {1, 3, 0, 2}, 0.5f},
      {135, 135, {1, 3, 0, 2}, {3, 2, 1, 0}, 0.5f},
      {300, 300, {2, 0, 3, 1}, {0, 1, 2, 3}, 1.0f / 3},
      {-90, 270, {2, 0, 3, 1}, {2, 0, 3, 1}, 0},
      {360, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, 0},
  };
  RenderObjectParams p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    dib->SetRotation(c.rotation);
    const Floats quad = Draw(*dib, CQVRect(0, 0, 8, 8), 0, p);
    ASSERT_EQ(quad.size(), 20u);
    EXPECT_EQ(dib->GetRotation(), c.stored);
    for (int i = 0; i < 4; i++) {
      for (int k = 0; k < 2; k++) {
        const float want = (1 - c.t) * corner[c.a[i]][k] + c.t * corner[c.b[i]][k];
        EXPECT_NEAR(quad[5 * i + 3 + k], want, 1e-6f) << "vertex " << i << " component " << k;
      }
    }
  }
}

TEST_F(RGBDIBTest, ForgetGLDeletesNothing) {
  RGBPtr dib(new CRGBDIB);
  dib->SetRGBBuffer(MakeBuffer(8, 8, 4));
  dib->UpdateGL();
  RenderObjectParams p;
  Draw(*dib, CQVRect(0, 0, 8, 8), 0, p);
  const uint32_t texture = dib->GetTexture(), quad = dib->m_vertexBuffer;
  dib->ForgetGL();
  EXPECT_EQ(dib->GetTexture(), CRenderObject::kNoName);
  EXPECT_EQ(dib->m_vertexBuffer, CRenderObject::kNoName);
  EXPECT_EQ(dib->Render(CQVRect(0, 0, 8, 8), 0, nullptr, m_mvp, &p), 0);
  dib.reset();
  CGLDeleteQueues::FlushDeletes();
  EXPECT_TRUE(TextureAlive(texture));
  EXPECT_TRUE(BufferAlive(quad));

  // The next frame of the same size makes a new texture.
  RGBPtr again(new CRGBDIB);
  again->SetRGBBuffer(MakeBuffer(8, 8, 4));
  again->UpdateGL();
  again->ForgetGL();
  again->SetRGBBuffer(MakeBuffer(8, 8, 4));
  Uploads uploads;
  again->UpdateGL();
  EXPECT_NE(again->GetTexture(), CRenderObject::kNoName);
  EXPECT_EQ(TexLevel(again->GetTexture(), GL_TEXTURE_WIDTH), 8);
  GLuint names[2] = {texture, quad};
  glDeleteTextures(1, &names[0]);
  glDeleteBuffers(1, &names[1]);
}

TEST_F(RGBDIBTest, DestructorDeletesTheTextureAndQueuesTheQuad) {
  CRGBDIB* dib = new CRGBDIB;
  dib->SetRGBBuffer(MakeBuffer(8, 8, 4));
  dib->UpdateGL();
  RenderObjectParams p;
  dib->Render(CQVRect(0, 0, 8, 8), 0, nullptr, m_mvp, &p);
  const uint32_t texture = dib->GetTexture(), quad = dib->m_vertexBuffer;
  dib->SetRGBBuffer(MakeBuffer(8, 8, 4));  // pending at destruction: freed too
  dib->Release();
  EXPECT_FALSE(TextureAlive(texture));
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(BufferAlive(quad));
}

}  // namespace
