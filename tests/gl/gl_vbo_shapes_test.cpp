// Shape buffers read back from GL against vertex tables computed here from the
// documented cutting, colour and corner-vector rules; upload counts and the
// life of every buffer name.
#include "gl/gl_vbo_shapes.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gl/gl_es.h"
#include "gl/renderertest.h"

namespace {

class ShapeVBOTest : public RendererTest {};

// --- Expected rounded-rectangle geometry ----------------------------------

struct Patch {
  int x, y, w, h, kind;  // kind: 0 TL, 1 TR, 2 top, 3 left, 4 right, 5 BL, 6 BR, 7 bottom, 8 centre
};

// Corner vectors in radii at (X0, Y0), (X1, Y0), (X0, Y1), (X1, Y1).
const int kVectors[9][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}, {{0, -1}, {1, -1}, {0, 0}, {1, 0}},
    {{0, -1}, {0, -1}, {0, 0}, {0, 0}},   {{-1, 0}, {0, 0}, {-1, 0}, {0, 0}},
    {{0, 0}, {1, 0}, {0, 0}, {1, 0}},     {{-1, 0}, {0, 0}, {-1, 1}, {0, 1}},
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},     {{0, 0}, {0, 0}, {0, 1}, {0, 1}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
};
const int kMaskBit[9] = {2, 4, 0, 0, 0, 1, 8, 0, 0};  // 0: not a corner

// Patches of an (ox, oy, W, H) rectangle with radius r, in buffer order.
std::vector<Patch> Patches(int ox, int oy, int W, int H, int r, bool centre) {
  const int cx[3] = {ox, ox + W - r, ox + r}, cw[3] = {r, r, W - 2 * r};
  const int ry[3] = {oy, oy + H - r, oy + r}, rh[3] = {r, r, H - 2 * r};
  auto at = [&](int c, int row, int kind) { return Patch{cx[c], ry[row], cw[c], rh[row], kind}; };
  std::vector<Patch> out = {at(0, 0, 0), at(1, 0, 1)};
  if (cw[2] > 0) out.push_back(at(2, 0, 2));
  if (r > 0 && rh[2] > 0) out.push_back(at(0, 2, 3));
  if (r > 0 && rh[2] > 0) out.push_back(at(1, 2, 4));
  out.push_back(at(0, 1, 5));
  out.push_back(at(1, 1, 6));
  if (cw[2] > 0) out.push_back(at(2, 1, 7));
  if (centre && cw[2] > 0 && rh[2] > 0) out.push_back(at(2, 2, 8));
  return out;
}

// Corner (0 X0Y0, 1 X1Y0, 2 X0Y1, 3 X1Y1) of each of the six vertices.
const int kTriangles[6] = {2, 0, 1, 2, 1, 3};

uint32_t Lerp(uint32_t a, uint32_t b, int64_t t, int64_t n) {
  if (n < 1) return a;
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
    out |= (uint32_t)((((a >> s) & 255) * (n - t) + ((b >> s) & 255) * t) / n) << s;
  return out;
}

std::vector<float> RoundRectTable(int w, int h, int r, uint32_t top, uint32_t bottom, int e,
                                  int fill, int mask, int* edges) {
  const uint32_t cA = Lerp(top, bottom, r, h), cB = Lerp(top, bottom, h - r, h);
  const std::vector<Patch> ps = Patches(-e, -e, w + 2 * e, h + 2 * e, r, fill != 0);
  std::vector<float> out(54 * 9, 0.0f);
  *edges = 0;
  size_t i = 0;
  for (const Patch& p : ps) {
    if (p.kind != 8) *edges += 6;
    uint32_t up = cA, low = cB;
    if (p.kind <= 2) up = top, low = cA;
    if (p.kind >= 5 && p.kind <= 7) up = cB, low = bottom;
    const bool rounded = kMaskBit[p.kind] == 0 || (mask & kMaskBit[p.kind]);
    for (int corner : kTriangles) {
      float* v = &out[9 * i++];
      v[0] = (float)((corner & 1) ? p.x + p.w : p.x);
      v[1] = (float)((corner & 2) ? p.y + p.h : p.y);
      v[3] = rounded ? (float)(kVectors[p.kind][corner][0] * r) : 0.0f;
      v[4] = rounded ? (float)(kVectors[p.kind][corner][1] * r) : 0.0f;
      const uint32_t c = (corner & 2) ? low : up;
      for (int k = 0; k < 4; k++) v[5 + k] = (float)((c >> (8 * k)) & 255) / 255.0f;
    }
  }
  return out;
}

void ExpectFloats(const std::vector<float>& got, const std::vector<float>& want, int perVertex) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_FLOAT_EQ(got[i], want[i]) << "vertex " << i / perVertex << " float " << i % perVertex;
}

struct RoundCase {
  const char* name;
  int w, h, r;
  uint32_t top, bottom;
  int e, fill, mask, edges, total;
};

TEST_F(ShapeVBOTest, RoundRectPatchesColoursAndVectors) {
  const RoundCase cases[] = {
      {"all nine", 100, 40, 10, 0xFFFFFFFF, 0xFF000000, 0, 1, -1, 48, 54},
      {"fill 0", 100, 40, 10, 0xFFFFFFFF, 0xFF000000, 0, 0, -1, 48, 48},
      {"no middles", 20, 40, 10, 0xFF2040C0, 0x80FF0010, 0, 1, -1, 36, 36},
      {"square and flat", 20, 20, 10, 0xFF2040C0, 0x80FF0010, 0, 1, -1, 24, 24},
      {"mask 2", 60, 30, 8, 0xFF0000FF, 0xFFFF0000, 0, 1, 2, 48, 54},
      {"mask 9", 60, 30, 8, 0xFF0000FF, 0xFFFF0000, 0, 1, 9, 48, 54},
      {"outset 1", 50, 30, 6, 0xC0102030, 0x40302010, 1, 1, -1, 48, 54},
      {"radius 0", 50, 30, 0, 0xFF808080, 0xFF404040, 0, 1, -1, 36, 42},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRoundRectVBO vbo;
    vbo.Update(c.w, c.h, c.r, c.top, c.bottom, c.e, c.fill, c.mask);
    int edges = 0;
    const std::vector<float> want =
        RoundRectTable(c.w, c.h, c.r, c.top, c.bottom, c.e, c.fill, c.mask, &edges);
    EXPECT_EQ(vbo.m_edgeCount, c.edges);
    EXPECT_EQ(vbo.m_totalCount, c.total);
    EXPECT_EQ(edges, c.edges);
    EXPECT_EQ(BufferBytes(vbo.m_bufferID), 1944);
    ExpectFloats(BufferFloats(vbo.m_bufferID), want, 9);
  }
}

TEST_F(ShapeVBOTest, RoundRectSpotChecks) {
  CRoundRectVBO vbo;
  vbo.Update(100, 40, 10, 0xFFFFFFFF, 0xFF000000, 0, 1, -1);
  std::vector<float> f = BufferFloats(vbo.m_bufferID);
  // The left patch (fourth, vertices 18..23) runs from the colour at 10 to
  // the colour at 30 of 40: 255 x 30 / 40 = 191, 255 x 10 / 40 = 63.
  const float* upper = &f[9 * 19];  // (X0, Y0)
  const float* lower = &f[9 * 18];  // (X0, Y1)
  EXPECT_EQ(upper[1], 10.0f);
  EXPECT_EQ(lower[1], 30.0f);
  EXPECT_FLOAT_EQ(upper[5], 191 / 255.0f);
  EXPECT_FLOAT_EQ(lower[5], 63 / 255.0f);

  CRoundRectVBO out;
  out.Update(50, 30, 6, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, -1);
  f = BufferFloats(out.m_bufferID);
  EXPECT_EQ(f[9 * 1 + 0], -1.0f) << "top-left patch starts at (-1, -1)";
  EXPECT_EQ(f[9 * 1 + 1], -1.0f);
}

// Whatever sizes a shape is given, its vertices stay within width x height
// (negative sizes count as 0) grown by at most the larger side, and its
// corner vectors are at most half the smaller side of what it covers, so
// corners never overlap or reach past the shape.
TEST_F(ShapeVBOTest, RoundRectsOfAnySizeStayInsideTheirRectangle) {
  const int kMin = -0x7FFFFFFF - 1, kMax = 0x7FFFFFFF;
  const struct {
    int w, h, r, e;
  } cases[] = {
      {80, 40, 1000, 0},        {80, 40, 1001, 0},    {80, 40, 1000, 65535}, {400, 300, 1020, 0},
      {80, 40, kMax, kMax},     {80, 40, kMin, kMin}, {-5, 40, 10, 2},       {0, 0, 1, 1},
      {kMax, kMax, kMax, kMax}, {kMax, 10, 3, kMax},  {kMin, kMin, 4, 4},    {1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.r << " e " << c.e);
    CRoundRectVBO vbo;
    vbo.Update(c.w, c.h, c.r, 0xFFFFFFFF, 0xFF000000, c.e, 1, -1);
    const std::vector<float> f = BufferFloats(vbo.m_bufferID);
    const double w = std::max(c.w, 0), h = std::max(c.h, 0), grow = std::max(w, h);
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30}, vector = 0;
    for (int i = 0; i < vbo.m_totalCount; i++) {
      const float* v = &f[9 * i];
      EXPECT_GE(v[0], -grow);
      EXPECT_LE(v[0], w + grow);
      EXPECT_GE(v[1], -grow);
      EXPECT_LE(v[1], h + grow);
      for (int k = 0; k < 2; k++) {
        lo[k] = std::min(lo[k], (double)v[k]);
        hi[k] = std::max(hi[k], (double)v[k]);
        vector = std::max(vector, std::fabs((double)v[3 + k]));
      }
    }
    EXPECT_LE(vector, std::min(hi[0] - lo[0], hi[1] - lo[1]) / 2);
  }
}

TEST(RoundRectLerp, EndsAndLargeHeights) {
  const uint32_t a = 0x80FF4010, b = 0x20008040;
  EXPECT_EQ(CRoundRectVBO::LerpColor(a, b, 5, 0), a);
  EXPECT_EQ(CRoundRectVBO::LerpColor(a, b, 5, -3), a);
  EXPECT_EQ(CRoundRectVBO::LerpColor(a, b, 0, 40), a);
  EXPECT_EQ(CRoundRectVBO::LerpColor(a, b, 40, 40), b);
  EXPECT_EQ(CRoundRectVBO::LerpColor(0xFFFFFFFF, 0xFF000000, 10, 40), 0xFFBFBFBFu);
  // Heights from the controller beyond 2^31 / 255 no longer overflow.
  const int n = 1 << 30;
  EXPECT_EQ(CRoundRectVBO::LerpColor(a, b, n, n), b);
  EXPECT_EQ(CRoundRectVBO::LerpColor(a, b, n / 2, n), Lerp(a, b, n / 2, n));
  EXPECT_EQ(CRoundRectVBO::LerpColor(0xFFFFFFFF, 0, n / 4, n), 0xBFBFBFBFu);
}

TEST_F(ShapeVBOTest, RoundDIBPatchesAndTextureCoordinates) {
  struct {
    int w, h, r, mask, count;
  } cases[] = {{80, 40, 10, -1, 54}, {20, 20, 10, 4, 24}, {30, 20, 10, 8, 36}, {16, 60, 0, -1, 42}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
    CRoundDIBVBO vbo;
    vbo.Update(c.w, c.h, c.r, c.mask);
    EXPECT_EQ(vbo.m_vertexCount, c.count);
    EXPECT_EQ(BufferBytes(vbo.m_bufferID), 1512);
    std::vector<float> want(54 * 7, 0.0f);
    size_t i = 0;
    for (const Patch& p : Patches(0, 0, c.w, c.h, c.r, true)) {
      const bool rounded = kMaskBit[p.kind] == 0 || (c.mask & kMaskBit[p.kind]);
      for (int corner : kTriangles) {
        float* v = &want[7 * i++];
        v[0] = (float)((corner & 1) ? p.x + p.w : p.x);
        v[1] = (float)((corner & 2) ? p.y + p.h : p.y);
        v[3] = v[0] / (float)c.w;
        v[4] = v[1] / (float)c.h;
        v[5] = rounded ? (float)kVectors[p.kind][corner][0] : 0.0f;
        v[6] = rounded ? (float)kVectors[p.kind][corner][1] : 0.0f;
      }
    }
    EXPECT_EQ((int)i, c.count);
    ExpectFloats(BufferFloats(vbo.m_bufferID), want, 7);
  }
}

TEST_F(ShapeVBOTest, GradientCornersAndAlpha) {
  CGradientVBO vbo;
  const uint32_t c1 = 0x11223344, c2 = 0x55667788, c3 = 0x99AABBCC, c4 = 0xDDEEFF00;
  for (int useAlpha : {0, 1}) {
    SCOPED_TRACE(useAlpha);
    CGradientVBO g;
    g.Update(CQVRect(3, 4, 20, 10), c1, c2, c3, c4, useAlpha);
    ASSERT_EQ(BufferBytes(g.m_bufferID), 64);
    std::vector<float> f = BufferFloats(g.m_bufferID);
    const float pos[4][2] = {{3, 4}, {3, 14}, {23, 4}, {23, 14}};
    const uint32_t colours[4] = {c1, c3, c2, c4};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(f[4 * i], pos[i][0]);
      EXPECT_EQ(f[4 * i + 1], pos[i][1]);
      EXPECT_EQ(f[4 * i + 2], 0.0f);
      uint32_t packed;
      memcpy(&packed, &f[4 * i + 3], 4);
      const uint32_t want = useAlpha ? colours[i] : (colours[i] | 0xFF000000u);
      EXPECT_EQ(packed, want) << "vertex " << i;
    }
  }
}

TEST_F(ShapeVBOTest, TextureColorPremultipliesAndEndsOnePixelShort) {
  CGLDIB texture(CGLDIB::kNoTexture, 30, 20, 32, 32);
  texture.ForgetTexture();
  CTextureColorVBO vbo;
  const uint32_t white[4] = {0xFFFFFFFF, 0x00FFFFFF, 0x80FFFFFF, 0x12FFFFFF};
  vbo.Update(CQVRect(10, 20, 30, 40), white, 128, &texture, nullptr);
  std::vector<float> f = BufferFloats(vbo.m_bufferID);
  ASSERT_EQ(f.size(), 36u);
  const float pos[4][4] = {{10, 20, 0, 0},
                           {10, 59, 0, 20.0f / 32},
                           {39, 20, 30.0f / 32, 0},
                           {39, 59, 30.0f / 32, 20.0f / 32}};
  for (int i = 0; i < 4; i++) {
    for (int k = 0; k < 2; k++) EXPECT_EQ(f[9 * i + k], pos[i][k]);
    EXPECT_EQ(f[9 * i + 2], 0.0f);
    EXPECT_FLOAT_EQ(f[9 * i + 3], pos[i][2]);
    EXPECT_FLOAT_EQ(f[9 * i + 4], pos[i][3]);
    for (int k = 5; k < 9; k++) EXPECT_NEAR(f[9 * i + k], 0.502, 0.0005) << i;
  }
  // Colours in the corner order top-left, bottom-left, top-right, bottom-right;
  // a source rectangle in texture pixels.
  const uint32_t four[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00808080};
  const CQVRect source(8, 4, 16, 8);
  CTextureColorVBO part;
  part.Update(CQVRect(0, 0, 5, 5), four, 255, &texture, &source);
  f = BufferFloats(part.m_bufferID);
  EXPECT_FLOAT_EQ(f[3], 0.25f);
  EXPECT_FLOAT_EQ(f[4], 0.125f);
  EXPECT_FLOAT_EQ(f[9 * 3 + 3], 0.75f);
  EXPECT_FLOAT_EQ(f[9 * 3 + 4], 0.375f);
  EXPECT_FLOAT_EQ(f[5], 1.0f);
  EXPECT_FLOAT_EQ(f[9 + 6], 1.0f);
  EXPECT_FLOAT_EQ(f[18 + 7], 1.0f);
  EXPECT_FLOAT_EQ(f[27 + 5], 128 / 255.0f);
  EXPECT_FLOAT_EQ(f[27 + 8], 1.0f);

  CTextureColorVBO none;
  none.Update(CQVRect(0, 0, 5, 5), four, 255, nullptr, nullptr);
  EXPECT_EQ(none.m_bufferID, CTextureColorVBO::kNoBuffer);
}

TEST_F(ShapeVBOTest, EqualInputsUploadNothingAndNamesStay) {
  CGLDIB texture(CGLDIB::kNoTexture, 16, 16, 16, 16);
  texture.ForgetTexture();
  const uint32_t colours[4] = {1, 2, 3, 4};
  CGradientVBO gradient;
  CRoundRectVBO round;
  CRoundDIBVBO roundDib;
  CTextureColorVBO textured;
  auto buildAll = [&](int w) {
    gradient.Update(CQVRect(0, 0, w, 10), 1, 2, 3, 4, 1);
    round.Update(w, 20, 4, 5, 6, 0, 1, -1);
    roundDib.Update(w, 20, 4, -1);
    textured.Update(CQVRect(0, 0, w, 10), colours, 200, &texture, nullptr);
  };
  Uploads uploads;
  buildAll(30);
  EXPECT_EQ(uploads.Buffers(), 4u);
  const uint32_t names[4] = {gradient.m_bufferID, round.m_bufferID, roundDib.m_bufferID,
                             textured.m_bufferID};
  buildAll(30);
  EXPECT_EQ(uploads.Buffers(), 4u) << "an unchanged frame uploads nothing";
  buildAll(31);
  EXPECT_EQ(uploads.Buffers(), 8u);
  const uint32_t after[4] = {gradient.m_bufferID, round.m_bufferID, roundDib.m_bufferID,
                             textured.m_bufferID};
  EXPECT_EQ(memcmp(names, after, sizeof(names)), 0) << "rebuilt in place";
  // A zero-sized first build is still a build.
  CTextureColorVBO zero;
  const uint32_t none[4] = {0, 0, 0, 0};
  zero.Update(CQVRect(), none, 0, &texture, nullptr);
  EXPECT_NE(zero.m_bufferID, CTextureColorVBO::kNoBuffer);
}

TEST_F(ShapeVBOTest, DestroyedShapesQueueTheirNamesOnce) {
  CGLDIB texture(CGLDIB::kNoTexture, 16, 16, 16, 16);
  texture.ForgetTexture();
  const uint32_t colours[4] = {1, 2, 3, 4};
  std::vector<uint32_t> names;
  {
    CGradientVBO gradient;
    CRoundRectVBO round;
    CRoundDIBVBO roundDib;
    CTextureColorVBO textured;
    CRoundRectVBO unused;  // never built: nothing to queue
    gradient.Update(CQVRect(0, 0, 9, 9), 1, 2, 3, 4, 0);
    round.Update(40, 20, 4, 5, 6, 0, 1, -1);
    round.Update(41, 20, 4, 5, 6, 0, 1, -1);
    roundDib.Update(40, 20, 4, -1);
    textured.Update(CQVRect(0, 0, 9, 9), colours, 255, &texture, nullptr);
    names = {gradient.m_bufferID, round.m_bufferID, roundDib.m_bufferID, textured.m_bufferID};
    EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 0u);
  }
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 4u);
  CGLDeleteQueues::FlushDeletes();
  for (uint32_t n : names) EXPECT_FALSE(BufferAlive(n)) << n;
}

}  // namespace

namespace {

// Each shape's geometry drawn in one flat colour covers exactly its area:
// no gap and nothing outside, whatever the patches.
TEST_F(ShapeVBOTest, GeometryCoversItsAreaExactly) {
  float mvp[16];
  s_gl->PixelProjection(mvp);
  CGLDIB texture(CGLDIB::kNoTexture, 16, 16, 16, 16);
  texture.ForgetTexture();
  const uint32_t colours[4] = {1, 2, 3, 4};
  CGradientVBO gradient;
  gradient.Update(CQVRect(3, 5, 20, 11), 1, 2, 3, 4, 1);
  CRoundRectVBO round;
  round.Update(30, 24, 6, 0xFFFFFFFF, 0xFF000000, 0, 1, -1);
  CRoundRectVBO outset;
  outset.Update(30, 24, 6, 0xFFFFFFFF, 0xFF000000, 2, 1, 5);
  CRoundDIBVBO roundDib;
  roundDib.Update(25, 9, 4, -1);
  CTextureColorVBO textured;
  textured.Update(CQVRect(7, 2, 12, 30), colours, 255, &texture, nullptr);
  struct {
    const char* name;
    uint32_t buffer;
    int stride;
    GLenum mode;
    int count;
    CQVRect area;
  } kinds[] = {
      {"gradient", gradient.m_bufferID, 16, GL_TRIANGLE_STRIP, 4, CQVRect(3, 5, 20, 11)},
      {"round rect", round.m_bufferID, 36, GL_TRIANGLES, round.m_totalCount, CQVRect(0, 0, 30, 24)},
      {"round rect outset", outset.m_bufferID, 36, GL_TRIANGLES, outset.m_totalCount,
       CQVRect(-2, -2, 34, 28)},
      {"round image", roundDib.m_bufferID, 28, GL_TRIANGLES, roundDib.m_vertexCount,
       CQVRect(0, 0, 25, 9)},
      {"texture colour", textured.m_bufferID, 36, GL_TRIANGLE_STRIP, 4, CQVRect(7, 2, 11, 29)},
  };
  float shifted[16];
  memcpy(shifted, mvp, sizeof(mvp));
  // Moved 4 pixels right and down so that an outset stays on the screen.
  shifted[12] += 4 * mvp[0];
  shifted[13] += 4 * mvp[5];
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    s_gl->Clear(0);
    s_programs->DrawColour(0xFF00FF00, k.buffer, k.stride, k.mode, 0, k.count, shifted);
    const std::vector<uint8_t> px = s_gl->ReadPixels();
    for (int y = 0; y < s_gl->Height(); y++)
      for (int x = 0; x < s_gl->Width(); x++) {
        const bool inside = k.area.Contains(x - 4, y - 4);
        ASSERT_EQ(glharness::CHeadlessGL::PixelAt(px, s_gl->Width(), x, y),
                  inside ? 0xFF00FF00u : 0u)
            << x - 4 << "," << y - 4;
      }
  }
}

}  // namespace
