// Vertex buffers read back from GL (glGetBufferSubData) against vertex tables
// computed here from the documented formulas; upload counts; the life of
// every buffer name; a nine-slice drawn at three sizes.
#include "gl/gl_vbo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "gl/gl_es.h"
#include "gl/renderertest.h"
#include "graphics/dibdc.h"

namespace {

using Vertices = std::vector<std::vector<float>>;  // x, y, z, u, v each

void ExpectVertices(uint32_t buffer, const Vertices& want) {
  std::vector<float> got = RendererTest::BufferFloats(buffer);
  ASSERT_GE(got.size(), want.size() * 5);
  for (size_t i = 0; i < want.size(); i++)
    for (int k = 0; k < 5; k++)
      EXPECT_FLOAT_EQ(got[5 * i + k], want[i][k]) << "vertex " << i << " float " << k;
}

class VBOTest : public RendererTest {
 protected:
  // A texture whose image is `width` x `height` in a texture of
  // `texWidth` x `texHeight`, wrapping no real texture.
  static std::unique_ptr<CGLDIB> FakeTexture(int width, int height, int texWidth, int texHeight) {
    auto t = std::make_unique<CGLDIB>(CGLDIB::kNoTexture, width, height, texWidth, texHeight);
    t->ForgetTexture();
    return t;
  }
};

// Corner texture coordinates of SetQuad per orientation, from the table.
Vertices QuadTable(int x, int y, int w, int h, float U, float V, int orientation) {
  const float X0 = x, Y0 = y, X1 = x + w, Y1 = y + h;
  const float t[4][4][2] = {{{0, 0}, {0, V}, {U, 0}, {U, V}},
                            {{0, V}, {U, V}, {0, 0}, {U, 0}},
                            {{0, 0}, {U, 0}, {0, V}, {U, V}},
                            {{U, V}, {U, 0}, {0, V}, {0, 0}}};
  const float(*c)[2] = t[orientation];
  return {{X0, Y0, 0, c[0][0], c[0][1]},
          {X0, Y1, 0, c[1][0], c[1][1]},
          {X1, Y0, 0, c[2][0], c[2][1]},
          {X1, Y1, 0, c[3][0], c[3][1]}};
}

TEST_F(VBOTest, QuadInEveryOrientation) {
  auto texture = FakeTexture(9, 16, 12, 32);  // u scale 0.75, v scale 0.5
  CVBO vbo;
  uint32_t firstName = CVBO::kNoBuffer;
  for (int orientation : {0, 1, 2, 3, 7, -1}) {
    SCOPED_TRACE(orientation);
    vbo.SetQuad(5, -7, 40, 30, texture.get(), orientation);
    if (firstName == CVBO::kNoBuffer) firstName = vbo.m_bufferID;
    EXPECT_EQ(vbo.m_bufferID, firstName) << "a rebuilt quad keeps its buffer name";
    EXPECT_EQ(vbo.m_vertexCount, 4);
    EXPECT_EQ(vbo.m_mode, (uint32_t)GL_TRIANGLE_STRIP);
    EXPECT_EQ(BufferBytes(vbo.m_bufferID), 80);
    const int built = (orientation >= 0 && orientation <= 3) ? orientation : 0;
    ExpectVertices(vbo.m_bufferID, QuadTable(5, -7, 40, 30, 0.75f, 0.5f, built));
  }
  // u scale 0.75 at X1 in orientation 0, at X0 in orientation 3.
  vbo.SetQuad(0, 0, 10, 10, texture.get(), 3);
  EXPECT_FLOAT_EQ(BufferFloats(vbo.m_bufferID)[3], 0.75f);
}

TEST_F(VBOTest, QuadWithoutTextureShowsTheWholeTexture) {
  CVBO vbo;
  vbo.SetQuad(1, 2, 3, 4, nullptr, 0);
  ExpectVertices(vbo.m_bufferID, QuadTable(1, 2, 3, 4, 1.0f, 1.0f, 0));
}

TEST_F(VBOTest, UnchangedQuadUploadsNothingAndOrientationReusesTheName) {
  auto texture = FakeTexture(9, 16, 12, 32);
  CVBO vbo;
  Uploads uploads;
  vbo.SetQuad(0, 0, 20, 10, texture.get(), 0);
  const uint32_t name = vbo.m_bufferID;
  vbo.SetQuad(0, 0, 20, 10, texture.get(), 0);
  EXPECT_EQ(uploads.Buffers(), 1u);
  vbo.SetQuad(0, 0, 20, 10, texture.get(), 1);
  EXPECT_EQ(uploads.Buffers(), 2u);
  EXPECT_EQ(vbo.m_bufferID, name);
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 0u);
  // Another kind of build with the rectangle just stored is still a build.
  vbo.SetQuadSource(0, 0, 20, 10, 0, 0, 64, 64);
  vbo.SetQuadSource(0, 0, 20, 10, 0, 0, 64, 64);
  EXPECT_EQ(uploads.Buffers(), 3u);
  vbo.SetQuad(0, 0, 20, 10, texture.get(), 1);
  EXPECT_EQ(uploads.Buffers(), 4u);
  const float uv[4] = {0.0f, 0.0f, 0.75f, 0.5f};
  vbo.SetQuadUV(20, 10, uv);
  vbo.SetQuadUV(20, 10, uv);
  EXPECT_EQ(uploads.Buffers(), 5u);
  vbo.SetQuadSize(20, 10, 0.75f, 0.5f);
  vbo.SetQuadSize(20, 10, 0.75f, 0.5f);
  EXPECT_EQ(uploads.Buffers(), 7u) << "SetQuadSize always rebuilds";
  EXPECT_EQ(vbo.m_bufferID, name);
}

TEST_F(VBOTest, QuadUVSizeAndSource) {
  CVBO vbo;
  const float uv[4] = {0.125f, 0.25f, 0.625f, 0.875f};
  vbo.SetQuadUV(30, 20, uv);
  ExpectVertices(vbo.m_bufferID, {{0, 0, 0, 0.125f, 0.25f},
                                  {0, 20, 0, 0.125f, 0.875f},
                                  {30, 0, 0, 0.625f, 0.25f},
                                  {30, 20, 0, 0.625f, 0.875f}});
  EXPECT_FLOAT_EQ(vbo.m_texRect[2], 0.5f);
  EXPECT_FLOAT_EQ(vbo.m_texRect[3], 0.625f);

  vbo.SetQuadSize(7, 9, 0.3f, 0.6f);
  ExpectVertices(vbo.m_bufferID,
                 {{0, 0, 0, 0, 0}, {0, 9, 0, 0, 0.6f}, {7, 0, 0, 0.3f, 0}, {7, 9, 0, 0.3f, 0.6f}});
  EXPECT_FLOAT_EQ(vbo.m_texRect[2], 0.5f) << "SetQuadSize leaves the texture rectangle";

  vbo.SetQuadSource(0, 0, 32, 16, 32, 0, 128, 64);
  ExpectVertices(vbo.m_bufferID, {{0, 0, 0, 0.25f, 0},
                                  {0, 16, 0, 0.25f, 15.0f / 64},
                                  {32, 0, 0, 63.0f / 128, 0},
                                  {32, 16, 0, 63.0f / 128, 15.0f / 64}});
}

TEST_F(VBOTest, ArraysConstructorKeepsTheArrayOrder) {
  const float u[4] = {0.1f, 0.2f, 0.3f, 0.4f}, v[4] = {0.5f, 0.6f, 0.7f, 0.8f};
  const float x[4] = {1, 2, 3, 4}, y[4] = {-1, -2, -3, -4};
  Uploads uploads;
  CVBO vbo(u, v, x, y, 4);
  EXPECT_EQ(uploads.Buffers(), 1u);
  EXPECT_EQ(BufferBytes(vbo.m_bufferID), 80);
  EXPECT_EQ(vbo.m_vertexCount, 4);
  EXPECT_EQ(vbo.m_mode, (uint32_t)GL_TRIANGLE_STRIP);
  Vertices want;
  for (int i = 0; i < 4; i++) want.push_back({x[i], y[i], 0, u[i], v[i]});
  ExpectVertices(vbo.m_bufferID, want);
  // A quad built into a smaller buffer gets room for its 80 bytes.
  CVBO small(u, v, x, y, 2);
  small.SetQuad(0, 0, 5, 5, nullptr, 0);
  EXPECT_EQ(BufferBytes(small.m_bufferID), 80);
  ExpectVertices(small.m_bufferID, QuadTable(0, 0, 5, 5, 1, 1, 0));
}

// Expected horizontal three-slice with caps L and R.
Vertices HStretchCapsTable(int x, int y, int w, int h, int imageWidth, float U, float V, int L,
                           int R) {
  const float uL = (float)L / imageWidth * U, uR = (float)(imageWidth - R) / imageWidth * U;
  const float xs[4] = {(float)x, (float)(x + L), (float)((int64_t)x + w - R),
                       (float)((int64_t)x + w)};
  const float us[4] = {0, uL, uR, U};
  Vertices out;
  for (int i = 0; i < 4; i++) {
    out.push_back({xs[i], (float)y, 0, us[i], 0});
    out.push_back({xs[i], (float)(y + h), 0, us[i], V});
  }
  return out;
}

// Expected horizontal three-slice from the formulas.
Vertices HStretchTable(int x, int y, int w, int h, int imageWidth, float U, float V, int a, int b) {
  const int L = std::min(w / 2, a);
  const int R = std::min(w - L - 1, b);
  return HStretchCapsTable(x, y, w, h, imageWidth, U, V, L, R);
}

TEST_F(VBOTest, HStretchCapsAndANewBufferEachBuild) {
  auto texture = FakeTexture(30, 12, 32, 16);
  CVBO vbo;
  vbo.SetHStretch(4, 6, 20, 12, texture.get(), 15, 15);
  std::vector<float> f = BufferFloats(vbo.m_bufferID);
  ASSERT_EQ(f.size(), 40u);
  EXPECT_EQ(f[10] - f[0], 10.0f);  // sections of 10, 1 and 9 pixels
  EXPECT_EQ(f[20] - f[10], 1.0f);
  EXPECT_EQ(f[30] - f[20], 9.0f);
  ExpectVertices(vbo.m_bufferID, HStretchTable(4, 6, 20, 12, 30, 30.0f / 32, 0.75f, 15, 15));
  EXPECT_EQ(vbo.m_vertexCount, 8);
  EXPECT_EQ(vbo.m_startCap, 15);
  EXPECT_EQ(vbo.m_imageWidth, 30);

  const uint32_t first = vbo.m_bufferID;
  vbo.SetHStretch(4, 6, 20, 12, texture.get(), 15, 15);
  EXPECT_NE(vbo.m_bufferID, first);
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);
  EXPECT_TRUE(BufferAlive(first)) << "queued, not deleted, until the flush";
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(BufferAlive(first));
  EXPECT_TRUE(BufferAlive(vbo.m_bufferID));

  // Without a texture: image width = width, scales 1.
  vbo.SetHStretch(0, 0, 50, 8, nullptr, 6, 4);
  ExpectVertices(vbo.m_bufferID, HStretchTable(0, 0, 50, 8, 50, 1, 1, 6, 4));
}

// Caps from the controller (a graphic-store item's stretch values) are kept
// within the three-slice's own limits (half the width, the rest but one
// pixel) while each is at most the 16-pixel image's width, also when both
// together are wider (the middle then shows the image mirrored); past the
// image's width a cap is held to it, negative caps count as 0 and a
// negative width as 0, so no vertex lies outside the rectangle and no
// texture coordinate outside the image.
TEST_F(VBOTest, HStretchCapsHeldToTheWidthAndTheImage) {
  auto texture = FakeTexture(16, 16, 16, 16);
  struct {
    int w, a, b, L, R;
  } cases[] = {
      {20, 6, 5, 6, 5},
      {20, 12, 12, 10, 9},
      {80, 10, 10, 10, 10},
      {80, 16, 16, 16, 16},
      {80, 17, 17, 16, 16},
      {80, 0x7FFFFFFF, 8, 16, 8},
      {80, 8, 1000, 8, 16},
      {80, 1000, 1000, 16, 16},
      {80, -1, -5, 0, 0},
      {80, 4, INT32_MIN, 4, 0},
      {0, 4, 4, 0, 0},
      {1, 4, 4, 0, 0},
      {-10, 4, 4, 0, 0},
      {INT32_MIN, 4, 4, 0, 0},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.w << " caps " << c.a << ", " << c.b);
    CVBO vbo;
    vbo.SetHStretch(3, 4, c.w, 12, texture.get(), c.a, c.b);
    EXPECT_EQ(vbo.m_startCap, c.a);  // the caps as they were given
    EXPECT_EQ(vbo.m_endCap, c.b);
    ExpectVertices(vbo.m_bufferID,
                   HStretchCapsTable(3, 4, std::max(c.w, 0), 12, 16, 1.0f, 1.0f, c.L, c.R));
  }
}

// Expected nine-slice: the nine patches of destination and source cut alike.
Vertices NinePatchTable(int x, int y, int w, int h, int iw, int ih, float U, float V, int b) {
  auto cut = [b](int x, int y, int w, int h, int* px, int* py, int* pw, int* ph) {
    // columns: left b, right b, middle; rows: top b, bottom b, middle
    const int cx[3] = {x, x + w - b, x + b}, cw[3] = {b, b, w - 2 * b};
    const int ry[3] = {y, y + h - b, y + b}, rh[3] = {b, b, h - 2 * b};
    // order: TL, TR, TM, BL, BR, BM, L, R, C
    const int order[9][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                             {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (int i = 0; i < 9; i++) {
      px[i] = cx[order[i][0]];
      pw[i] = cw[order[i][0]];
      py[i] = ry[order[i][1]];
      ph[i] = rh[order[i][1]];
    }
  };
  int dx[9], dy[9], dw[9], dh[9], sx[9], sy[9], sw[9], sh[9];
  cut(x, y, w, h, dx, dy, dw, dh);
  cut(0, 0, iw, ih, sx, sy, sw, sh);
  Vertices out;
  for (int p = 0; p < 9; p++) {
    const float X0 = dx[p], Y0 = dy[p], X1 = dx[p] + dw[p], Y1 = dy[p] + dh[p];
    const float U0 = (float)sx[p] / iw * U, V0 = (float)sy[p] / ih * V;
    const float U1 = (float)(sx[p] + sw[p]) / iw * U, V1 = (float)(sy[p] + sh[p]) / ih * V;
    out.push_back({X0, Y1, 0, U0, V1});
    out.push_back({X0, Y0, 0, U0, V0});
    out.push_back({X1, Y0, 0, U1, V0});
    out.push_back({X0, Y1, 0, U0, V1});
    out.push_back({X1, Y0, 0, U1, V0});
    out.push_back({X1, Y1, 0, U1, V1});
  }
  return out;
}

TEST_F(VBOTest, NinePatchAlwaysFiftyFourVertices) {
  // A border is cut as given up to the smallest side of the rectangle and
  // of the image (`cut`), also above half of it: the corners then overlap
  // and the middle patches have zero or negative size, all still inside
  // both. Past that side it is cut as that side, below 0 as 0, and a
  // negative width or height as 0.
  struct {
    int x, y, w, h, iw, ih, b, cut;
  } cases[] = {{2, 3, 60, 40, 24, 20, 6, 6},
               {0, 0, 10, 8, 24, 20, 6, 6},
               {0, 0, 10, 8, 24, 20, 8, 8},
               {0, 0, 10, 8, 24, 20, 9, 8},
               {5, 5, 0, 0, 24, 20, 4, 0},
               {1, 1, 12, 12, 24, 20, 6, 6},
               {1, 1, 12, 12, 24, 20, 12, 12},
               {0, 0, 60, 40, 24, 20, 11, 11},
               {0, 0, 60, 40, 24, 20, 20, 20},
               {0, 0, 60, 40, 24, 20, 21, 20},
               {0, 0, 60, 40, 8, 30, 7, 7},
               {0, 0, 60, 40, 8, 30, 9, 8},
               {0, 0, 12, 14, 32, 32, 9, 9},
               {3, 4, 80, 40, 16, 16, 0x7FFFFFFF, 16},
               {3, 4, 80, 40, 16, 16, 1000, 16},
               {3, 4, 80, 40, 16, 16, -1, 0},
               {3, 4, 80, 40, 16, 16, INT32_MIN, 0},
               {3, 4, -10, 40, 16, 16, 4, 0},
               {3, 4, 80, INT32_MIN, 16, 16, 4, 0}};
  CVBO vbo;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " image " << c.iw << "x" << c.ih
                                    << " border " << c.b);
    auto texture = FakeTexture(c.iw, c.ih, 32, 32);
    const float U = (float)c.iw / 32, V = (float)c.ih / 32;
    const uint32_t before = vbo.m_bufferID;
    vbo.SetNinePatch(c.x, c.y, c.w, c.h, texture.get(), c.b);
    EXPECT_NE(vbo.m_bufferID, before);
    EXPECT_EQ(vbo.m_vertexCount, 54);
    EXPECT_EQ(vbo.m_mode, (uint32_t)GL_TRIANGLES);
    EXPECT_EQ(BufferBytes(vbo.m_bufferID), 1080);
    EXPECT_EQ(vbo.m_startCap, c.b);  // the border as it was given
    EXPECT_EQ(vbo.m_endCap, c.b);
    const int w = std::max(c.w, 0), h = std::max(c.h, 0);
    ExpectVertices(vbo.m_bufferID, NinePatchTable(c.x, c.y, w, h, c.iw, c.ih, U, V, c.cut));
    // Every vertex on the rectangle and every texture coordinate on the image.
    const std::vector<float> f = BufferFloats(vbo.m_bufferID);
    ASSERT_EQ(f.size(), 54u * 5);
    for (size_t i = 0; i < f.size(); i += 5) {
      EXPECT_GE(f[i], (float)c.x) << "vertex " << i / 5;
      EXPECT_LE(f[i], (float)(c.x + w)) << "vertex " << i / 5;
      EXPECT_GE(f[i + 1], (float)c.y) << "vertex " << i / 5;
      EXPECT_LE(f[i + 1], (float)(c.y + h)) << "vertex " << i / 5;
      EXPECT_GE(f[i + 3], 0.0f) << "vertex " << i / 5;
      EXPECT_LE(f[i + 3], U) << "vertex " << i / 5;
      EXPECT_GE(f[i + 4], 0.0f) << "vertex " << i / 5;
      EXPECT_LE(f[i + 4], V) << "vertex " << i / 5;
    }
  }
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), std::size(cases) - 1);
}

// A border between half the smaller side and the whole of it is cut as it
// is: (0, 0, 12, 14) of a 32 x 32 image with border 9 has x edges at 0, 9, 3
// and 12, y edges at 0, 9, 5 and 14, and texture edges at 9 / 32 and 23 / 32
// of the scales.
TEST_F(VBOTest, NinePatchBorderAboveHalfTheSideKeepsItsEdges) {
  auto texture = FakeTexture(32, 32, 64, 64);  // u and v scales 0.5
  CVBO vbo;
  vbo.SetNinePatch(0, 0, 12, 14, texture.get(), 9);
  const std::vector<float> f = BufferFloats(vbo.m_bufferID);
  ASSERT_EQ(f.size(), 54u * 5);
  // Vertex 1 of each patch is its (X0, Y0), vertex 5 its (X1, Y1).
  auto corner = [&](int patch, int vertex, int k) { return f[(6 * patch + vertex) * 5 + k]; };
  const float s = 0.5f / 32;
  struct {
    const char* patch;
    int index;
    float x0, y0, x1, y1, u0, v0, u1, v1;
  } want[] = {
      {"top-left", 0, 0, 0, 9, 9, 0, 0, 9 * s, 9 * s},
      {"top-right", 1, 3, 0, 12, 9, 23 * s, 0, 32 * s, 9 * s},
      {"top middle", 2, 9, 0, 3, 9, 9 * s, 0, 23 * s, 9 * s},
      {"bottom-left", 3, 0, 5, 9, 14, 0, 23 * s, 9 * s, 32 * s},
      {"bottom-right", 4, 3, 5, 12, 14, 23 * s, 23 * s, 32 * s, 32 * s},
      {"bottom middle", 5, 9, 5, 3, 14, 9 * s, 23 * s, 23 * s, 32 * s},
      {"left", 6, 0, 9, 9, 5, 0, 9 * s, 9 * s, 23 * s},
      {"right", 7, 3, 9, 12, 5, 23 * s, 9 * s, 32 * s, 23 * s},
      {"centre", 8, 9, 9, 3, 5, 9 * s, 9 * s, 23 * s, 23 * s},
  };
  for (const auto& p : want) {
    SCOPED_TRACE(p.patch);
    EXPECT_FLOAT_EQ(corner(p.index, 1, 0), p.x0);
    EXPECT_FLOAT_EQ(corner(p.index, 1, 1), p.y0);
    EXPECT_FLOAT_EQ(corner(p.index, 1, 3), p.u0);
    EXPECT_FLOAT_EQ(corner(p.index, 1, 4), p.v0);
    EXPECT_FLOAT_EQ(corner(p.index, 5, 0), p.x1);
    EXPECT_FLOAT_EQ(corner(p.index, 5, 1), p.y1);
    EXPECT_FLOAT_EQ(corner(p.index, 5, 3), p.u1);
    EXPECT_FLOAT_EQ(corner(p.index, 5, 4), p.v1);
  }
}

TEST_F(VBOTest, ScrollBarOnBothAxes) {
  auto texture = FakeTexture(10, 40, 16, 64);  // U 0.625, V 0.625
  CScrollBarVBO bar;
  Uploads uploads;
  bar.Update(8, 100, nullptr, 0, 6, 5);
  EXPECT_EQ(bar.m_bufferID, CVBO::kNoBuffer) << "nothing without a texture";
  bar.Update(8, 100, texture.get(), 0, 6, 5);
  const float U = 0.625f, V = 0.625f;
  ExpectVertices(bar.m_bufferID, {{0, 0, 0, 0, 0},
                                  {8, 0, 0, U, 0},
                                  {0, 6, 0, 0, 6.0f / 40 * V},
                                  {8, 6, 0, U, 6.0f / 40 * V},
                                  {0, 95, 0, 0, 35.0f / 40 * V},
                                  {8, 95, 0, U, 35.0f / 40 * V},
                                  {0, 100, 0, 0, V},
                                  {8, 100, 0, U, V}});
  const uint32_t name = bar.m_bufferID;
  auto other = FakeTexture(20, 20, 32, 32);
  bar.Update(8, 100, other.get(), 1, 6, 5);  // texture and axis are not compared
  bar.Update(8, 100, nullptr, 1, 6, 5);
  EXPECT_EQ(uploads.Buffers(), 1u);

  bar.Update(120, 8, texture.get(), 1, 4, 3);
  EXPECT_EQ(bar.m_bufferID, name);
  EXPECT_EQ(bar.m_vertexCount, 8);
  ExpectVertices(bar.m_bufferID, {{0, 0, 0, 0, 0},
                                  {0, 8, 0, 0, V},
                                  {4, 0, 0, 4.0f / 10 * U, 0},
                                  {4, 8, 0, 4.0f / 10 * U, V},
                                  {117, 0, 0, 7.0f / 10 * U, 0},
                                  {117, 8, 0, 7.0f / 10 * U, V},
                                  {120, 0, 0, U, 0},
                                  {120, 8, 0, U, V}});
  EXPECT_EQ(uploads.Buffers(), 2u);
}

// Caps beyond the thumb's length or the image's are held to them: a thumb
// of 4 pixels with caps of 255 shows both caps overlapped within it, and
// negative caps count as 0.
TEST_F(VBOTest, ScrollBarCapsHeldToTheThumbAndTheImage) {
  auto texture = FakeTexture(10, 40, 16, 64);  // U 0.625, V 0.625
  const float U = 0.625f, V = 0.625f;
  struct {
    int w, h, horizontal, a, b, A, B;
  } cases[] = {
      {8, 4, 0, 255, 255, 4, 4},        {8, 100, 0, 255, 255, 40, 40},
      {8, 100, 0, -1, INT32_MIN, 0, 0}, {8, 100, 0, 0x7FFFFFFF, 6, 40, 6},
      {120, 8, 1, 255, 3, 10, 3},       {2, 8, 1, 4, 0x7FFFFFFF, 2, 2},
      {-5, 8, 1, 4, 4, 0, 0},           {8, INT32_MIN, 0, 4, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " axis " << c.horizontal << " caps "
                                    << c.a << ", " << c.b);
    CScrollBarVBO bar;
    bar.Update(c.w, c.h, texture.get(), c.horizontal, c.a, c.b);
    EXPECT_EQ(bar.m_barStartCap, c.a);  // the caps as they were given
    const float w = (float)std::max(c.w, 0), h = (float)std::max(c.h, 0);
    const float A = (float)c.A, B = (float)c.B;
    if (c.horizontal)
      ExpectVertices(bar.m_bufferID, {{0, 0, 0, 0, 0},
                                      {0, h, 0, 0, V},
                                      {A, 0, 0, A / 10 * U, 0},
                                      {A, h, 0, A / 10 * U, V},
                                      {w - B, 0, 0, (10 - B) / 10 * U, 0},
                                      {w - B, h, 0, (10 - B) / 10 * U, V},
                                      {w, 0, 0, U, 0},
                                      {w, h, 0, U, V}});
    else
      ExpectVertices(bar.m_bufferID, {{0, 0, 0, 0, 0},
                                      {w, 0, 0, U, 0},
                                      {0, A, 0, 0, A / 40 * V},
                                      {w, A, 0, U, A / 40 * V},
                                      {0, h - B, 0, 0, (40 - B) / 40 * V},
                                      {w, h - B, 0, U, (40 - B) / 40 * V},
                                      {0, h, 0, 0, V},
                                      {w, h, 0, U, V}});
  }
}

TEST_F(VBOTest, EveryNameIsQueuedOnceAndGoneAfterTheFlush) {
  auto texture = FakeTexture(16, 16, 16, 16);
  std::vector<uint32_t> names;
  {
    CVBO quad, stretch, nine;
    CScrollBarVBO bar;
    quad.SetQuad(0, 0, 4, 4, nullptr, 0);
    quad.SetQuad(0, 0, 4, 4, nullptr, 2);
    names.push_back(quad.m_bufferID);
    stretch.SetHStretch(0, 0, 30, 8, texture.get(), 3, 3);
    names.push_back(stretch.m_bufferID);
    stretch.SetHStretch(0, 0, 31, 8, texture.get(), 3, 3);
    names.push_back(stretch.m_bufferID);
    nine.SetNinePatch(0, 0, 30, 30, texture.get(), 4);
    names.push_back(nine.m_bufferID);
    bar.Update(6, 50, texture.get(), 0, 2, 2);
    names.push_back(bar.m_bufferID);
    EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);  // the replaced three-slice
  }
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), names.size());
  for (uint32_t n : names) EXPECT_TRUE(BufferAlive(n));
  CGLDeleteQueues::FlushDeletes();
  for (uint32_t n : names) EXPECT_FALSE(BufferAlive(n)) << n;
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 0u);
}

TEST_F(VBOTest, TextureQuadIsQueuedWithItsTexture) {
  CQVDibDC dib(8, 8);
  dib.FillAllPixels(0xFF102030);
  CGLDIB* texture = new CGLDIB(&dib, 0);
  texture->m_quad.SetQuad(0, 0, 8, 8, texture, 0);
  const uint32_t buffer = texture->m_quad.m_bufferID;
  texture->Release();
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 1u);
  CGLDeleteQueues::FlushDeletes();
  EXPECT_FALSE(BufferAlive(buffer));
}

// A nine-slice of a texture with a distinct colour per corner patch keeps the
// corners pixel for pixel at any size.
TEST_F(VBOTest, NineSliceKeepsItsCornersAtThreeSizes) {
  const int iw = 12, ih = 12, b = 4;
  CQVDibDC dib(iw, ih);
  for (int y = 0; y < ih; y++)
    for (int x = 0; x < iw; x++)
      *dib.GetPixelAddress(x, y) = 0xFF000000u | (uint32_t)(x * 20 + 3) |
                                   (uint32_t)(y * 20 + 7) << 8 | (uint32_t)((x * y) % 256) << 16;
  CGLDIB* texture = new CGLDIB(&dib, CGLDIB::kNearest);
  float mvp[16];
  s_gl->PixelProjection(mvp);
  struct {
    int x, y, w, h;
  } sizes[] = {{2, 2, 12, 12}, {1, 3, 40, 20}, {10, 5, 50, 56}};
  CVBO nine;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    s_gl->Clear(0);
    nine.SetNinePatch(s.x, s.y, s.w, s.h, texture, b);
    s_programs->DrawTexture(texture->m_textureID, nine.m_bufferID, GL_TRIANGLES, 0, 54, mvp);
    const std::vector<uint8_t> screen = s_gl->ReadPixels();
    for (int cy = 0; cy < 2; cy++) {
      for (int cx = 0; cx < 2; cx++) {
        for (int j = 0; j < b; j++) {
          for (int i = 0; i < b; i++) {
            const int sx = cx ? iw - b + i : i, sy = cy ? ih - b + j : j;
            const int px = cx ? s.x + s.w - b + i : s.x + i, py = cy ? s.y + s.h - b + j : s.y + j;
            ASSERT_EQ(glharness::CHeadlessGL::PixelAt(screen, s_gl->Width(), px, py),
                      dib.GetPixel(sx, sy))
                << "corner " << cx << cy << " pixel " << i << "," << j;
          }
        }
      }
    }
    // Nothing outside the rectangle.
    EXPECT_EQ(glharness::CHeadlessGL::PixelAt(screen, s_gl->Width(), s.x + s.w, s.y), 0u);
    EXPECT_EQ(glharness::CHeadlessGL::PixelAt(screen, s_gl->Width(), s.x, s.y + s.h), 0u);
  }
  texture->Release();
}

}  // namespace
