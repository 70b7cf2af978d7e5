// The rest of the set: colour saturation, texture colours, alpha-map text,
// RGBA from client memory, light, panels, discs, rounded rectangles, rings,
// arcs, masked shapes and the LED meter. Each fragment formula is computed
// here in double at every pixel centre and blended with the draw's factors.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gl/gl_vbo_shapes.h"
#include "gl/harness/ledref.h"
#include "gl/rendercontext.h"
#include "gl/shaders.h"
#include "gl/shadertest.h"
#include "graphics/dibdc.h"

namespace {

using namespace shadertest;

constexpr double kPi = 3.14159;

double Clamp(double v, double lo, double hi) {
  return std::min(std::max(v, lo), hi);
}

class ShapeShaderTest : public ShaderTest {
 protected:
  void TearDown() override {
    // The LED item holds a texture made through the GL services, which the
    // base fixture removes.
    if (s_reason->empty() && g_pShaderLED != nullptr) g_pShaderLED->PrepareTexture(0, 0);
    ShaderTest::TearDown();
  }

  // The pixel matrix moved by (dx, dy) pixels.
  void Translated(float* m, float dx, float dy) const {
    memcpy(m, m_pixels, 16 * sizeof(float));
    m[12] += dx * m_pixels[0];
    m[13] += dy * m_pixels[5];
  }
};

// --- Texture classes ---------------------------------------------------------

TEST_F(ShapeShaderTest, SaturationZeroIsGreyAndFullKeepsTheImage) {
  const std::vector<uint32_t> texels = {0xFF0000FF, 0x80804020, 0xFFFFFFFF, 0x40102030};
  const GLuint tex = Texture(2, 2, texels);
  const SubImageRect rect = {2, 2, 1, 1, 0, 0};
  for (int sat : {0, 255, 100}) {
    SCOPED_TRACE(sat);
    s_gl->Clear(kBackground);
    g_pShaderColorSat->Draw(nullptr, m_pixels, 200, sat, rect, tex, GL_TRIANGLE_STRIP, 4, GL_ONE,
                            GL_ONE_MINUS_SRC_ALPHA);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderColorSat->m_programs[0]);
    EXPECT_EQ(s.buffer, (GLint)g_pShaderTexture->UnitQuad());
    const double k = sat / 255.0;
    ExpectScreen(
        [&](int x, int y) {
          if (x >= 2 || y >= 2) return kBackground;
          const RGBA t = Scale(ToRGBA(texels[2 * y + x]), 200 / 255.0);
          const double avg = (t.r + t.g + t.b) / 3;
          const RGBA out = {avg * (1 - k) + t.r * k, avg * (1 - k) + t.g * k,
                            avg * (1 - k) + t.b * k, t.a};
          return FromRGBA(Blend(out, ToRGBA(kBackground), GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
        },
        glharness::kShaderBlend);
  }
}

TEST_F(ShapeShaderTest, TextureColoursMultiplyTheAlphaByTheVertexColour) {
  const std::vector<uint8_t> coverage = {255, 128, 64, 0};
  const GLuint tex = AlphaTexture(2, 2, coverage);
  // One premultiplied colour on every corner of a 2 x 2 quad.
  const float c[4] = {0.4f, 0.2f, 0.1f, 0.5f};
  const GLuint quad = Quad(0, 0, 2, 2, 1, 1,
                           {{c[0], c[1], c[2], c[3]},
                            {c[0], c[1], c[2], c[3]},
                            {c[0], c[1], c[2], c[3]},
                            {c[0], c[1], c[2], c[3]}});
  s_gl->Clear(kBackground);
  g_pShaderTextureColors->Draw(nullptr, m_pixels, quad, tex, GL_ONE, GL_ONE_MINUS_SRC_ALPHA,
                               GL_TRIANGLE_STRIP, 4);
  EXPECT_EQ(State().program, g_pShaderTextureColors->m_programs[0]);
  ExpectScreen(
      [&](int x, int y) {
        if (x >= 2 || y >= 2) return kBackground;
        const RGBA src = Scale({c[0], c[1], c[2], c[3]}, coverage[2 * y + x] / 255.0);
        return FromRGBA(Blend(src, ToRGBA(kBackground), GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
}

TEST_F(ShapeShaderTest, TwoColoursRecolourGreyFromDarkToBright) {
  // Grey levels 0, 85, 170, 255 with alphas 255, 255, 128, 255.
  const std::vector<uint32_t> texels = {0xFF000000, 0xFF555555, 0x80AAAAAA, 0xFFFFFFFF};
  const GLuint tex = Texture(2, 2, texels);
  const SubImageRect rect = {2, 2, 1, 1, 0, 0};
  const uint32_t dark = 0x00200040, bright = 0x0080FFC0;
  s_gl->Clear(kBackground);
  g_pShaderTextureColors->DrawTwoColor(nullptr, m_pixels, 204, dark, bright, rect, tex,
                                       GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_TRIANGLE_STRIP, 4);
  EXPECT_EQ(State().program, g_pShaderTextureColors->m_programs[1]);
  ExpectScreen(
      [&](int x, int y) {
        if (x >= 2 || y >= 2) return kBackground;
        const RGBA t = ToRGBA(texels[2 * y + x]);
        const double a = 204 / 255.0;
        const RGBA c1 = WithAlpha(ToRGBA(dark), a), c2 = WithAlpha(ToRGBA(bright), a);
        const RGBA c = {c1.r + (c2.r - c1.r) * t.r, c1.g + (c2.g - c1.g) * t.r,
                        c1.b + (c2.b - c1.b) * t.r, a};
        return FromRGBA(
            Blend(Scale(c, t.a * a), ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
}

TEST_F(ShapeShaderTest, AlphaMapTextIsPremultipliedAndScaledByTheThirdCoordinate) {
  const std::vector<uint8_t> coverage = {255, 200, 100, 30};
  const GLuint tex = AlphaTexture(2, 2, coverage);
  std::vector<float> v;
  const float corners[4][2] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}};
  for (auto& p : corners) v.insert(v.end(), {p[0], p[1], 0, p[0] / 2, p[1] / 2, 0.75f});
  const GLuint buffer = Buffer(v);
  CShaderTextAlphaMap& map = *g_pShaderTextAlphaMap;
  const GLuint program = (GLuint)map.m_programs[0];
  const GLint location = glGetUniformLocation(program, "input_color");
  const uint32_t colour = 0x00FF8020;
  s_gl->Clear(kBackground);
  map.Draw(nullptr, m_pixels, 170, colour, buffer, 4, tex, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  ExpectScreen(
      [&](int x, int y) {
        if (x >= 2 || y >= 2) return kBackground;
        const RGBA in = Scale(ToRGBA(colour | 0xFF000000u), 170 / 255.0);
        return FromRGBA(Blend(Scale(in, coverage[2 * y + x] / 255.0 * 0.75), ToRGBA(kBackground),
                              GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
  glUseProgram(program);
  glUniform4f(location, 0.5f, 0.5f, 0.5f, 0.5f);
  map.Draw(nullptr, m_pixels, 170, colour, buffer, 4, tex, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  GLfloat got[4];
  glGetUniformfv(program, location, got);
  EXPECT_FLOAT_EQ(got[0], 0.5f) << "an unchanged colour is not sent again";
}

// --- Coloured vertices and light ---------------------------------------------

struct ColouredVertex {
  float x, y, z;
  uint8_t rgba[4];
};

TEST_F(ShapeShaderTest, RGBADrawsFromClientMemoryWithoutABuffer) {
  const std::vector<ColouredVertex> v = {{0, 0, 0, {255, 0, 0, 200}},
                                         {0, 4, 0, {255, 0, 0, 200}},
                                         {6, 0, 0, {255, 0, 0, 200}},
                                         {6, 4, 0, {255, 0, 0, 200}}};
  const GLuint other = Buffer(std::vector<float>(16, 0.0f));
  for (bool client : {true, false}) {
    SCOPED_TRACE(client);
    s_gl->Clear(kBackground);
    SentinelBlend(false);
    glBindBuffer(GL_ARRAY_BUFFER, other);
    const GLuint buffer = client ? other : Buffer(v.data(), v.size() * sizeof(ColouredVertex));
    g_pShaderRGBA->Draw(nullptr, m_pixels, 128, buffer, GL_TRIANGLE_STRIP, 4, 1,
                        client ? v.data() : nullptr);
    const GLState s = State();
    EXPECT_EQ(s.buffer, client ? 0 : (GLint)buffer);
    EXPECT_TRUE(s.blend);
    EXPECT_EQ(s.src, GL_SRC_ALPHA);
    EXPECT_EQ(s.dst, GL_ONE);
    const RGBA src = {1, 0, 0, 200 / 255.0 * 128 / 255.0};
    const uint32_t want = FromRGBA(Blend(src, ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE));
    ExpectScreen([&](int x, int y) { return x < 6 && y < 4 ? want : kBackground; },
                 glharness::kShaderBlend);
  }
}

TEST_F(ShapeShaderTest, LightFollowsTheVertexFormulaAcrossAFlatTriangle) {
  // A right triangle with its normal towards +z; the colour of each vertex
  // from the documented formula, interpolated linearly between them.
  const double P[3][3] = {{0, 0, 0}, {40, 0, 0}, {0, 40, 0}};
  std::vector<float> v;
  for (auto& p : P)
    v.insert(v.end(), {(float)p[0], (float)p[1], (float)p[2], 0.0f, 0.0f, 1.0f, 9.0f});
  const GLuint buffer = Buffer(v);  // stride 28: a spare float per vertex
  const LightPosition light = {10, 12, 20, 90};
  const uint32_t colour = 0x00406080;
  for (int alpha : {255, 128}) {
    SCOPED_TRACE(alpha);
    const double a = alpha / 255.0;
    RGBA vc[3];
    for (int i = 0; i < 3; i++) {
      const double lx = light.x - P[i][0], ly = light.y - P[i][1], lz = light.z - P[i][2];
      const double dist = std::sqrt(lx * lx + ly * ly + lz * lz);
      const double n = std::max(lz / dist, 0.0);  // normal (0, 0, 1)
      const double d = 0.5 - dist / light.w;
      const RGBA in = Scale(ToRGBA(colour | 0xFF000000u), a);
      vc[i] = {(in.r + d) * (n + d), (in.g + d) * (n + d), (in.b + d) * (n + d),
               (in.a + d) * (n + d)};
    }
    s_gl->Clear(kBackground);
    SentinelBlend(true);
    g_pShaderLight->Draw(nullptr, m_pixels, alpha, colour, buffer, light, GL_TRIANGLES, 3, 28, 0);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderLight->m_programs[0]);
    EXPECT_EQ(s.blend, alpha < 255);
    if (alpha < 255) EXPECT_EQ(s.src, GL_CONSTANT_ALPHA);
    ExpectScreen(
        [&](int x, int y) {
          const double u = (x + 0.5) / 40, w = (y + 0.5) / 40;
          if (u + w >= 1) return kBackground;
          auto lerp = [&](double c0, double c1, double c2) {
            return Clamp(c0 + (c1 - c0) * u + (c2 - c0) * w, 0, 1);
          };
          const RGBA out = {lerp(vc[0].r, vc[1].r, vc[2].r), lerp(vc[0].g, vc[1].g, vc[2].g),
                            lerp(vc[0].b, vc[1].b, vc[2].b), lerp(vc[0].a, vc[1].a, vc[2].a)};
          return alpha == 255 ? FromRGBA(out)
                              : FromRGBA(Blend(out, ToRGBA(kBackground), GL_CONSTANT_ALPHA,
                                               GL_ONE_MINUS_CONSTANT_ALPHA, a));
        },
        glharness::kShaderBlend,
        [](int x, int y) { return std::fabs((x + 0.5) + (y + 0.5) - 40) < 1.0; });
  }
}

// --- Panels ------------------------------------------------------------------

TEST_F(ShapeShaderTest, PanelsShowTheScreenSizedImageAtTheirScreenPosition) {
  std::vector<uint32_t> panel(W * H);
  for (int i = 0; i < W * H; i++) panel[i] = 0xFF000000u | (uint32_t)((i * 2654435761u) >> 8);
  const GLuint tex = Texture(W, H, panel);
  const std::vector<float> square = {10, 20, 0, 10, 28, 0, 22, 20, 0, 22, 28, 0};
  const GLuint buffer = Buffer(square);
  const int saved = g_nPanelAlpha;
  for (int panelAlpha : {255, 0, 128}) {
    SCOPED_TRACE(panelAlpha);
    g_nPanelAlpha = panelAlpha;
    s_gl->Clear(kBackground);
    SentinelBlend(true);
    g_pShaderPanel->Draw(nullptr, m_pixels, 255, buffer, tex);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderPanel->m_programs[0]);
    EXPECT_EQ(s.blend, panelAlpha < 255);
    const double a = (255 * panelAlpha / 255) / 255.0;
    if (panelAlpha < 255) EXPECT_NEAR(s.blendColour[3], a, 1e-6);
    ExpectScreen(
        [&](int x, int y) {
          if (x < 10 || x >= 22 || y < 20 || y >= 28) return kBackground;
          return FromRGBA(Blend(ToRGBA(panel[W * y + x]), ToRGBA(kBackground), GL_CONSTANT_ALPHA,
                                GL_ONE_MINUS_CONSTANT_ALPHA, a));
        },
        glharness::kOneBlend);
  }
  // The fade variant: a strip of six with alphas 1, 1, 0.5, 0.5, 0, 0 from
  // left to right.
  g_nPanelAlpha = 255;
  const std::vector<float> strip = {0,  0, 0, 1,    0,  8, 0, 1, 16, 0, 0, 0.5f,
                                    16, 8, 0, 0.5f, 32, 0, 0, 0, 32, 8, 0, 0};
  const GLuint fade = Buffer(strip);
  s_gl->Clear(kBackground);
  g_pShaderPanelFade->Draw(nullptr, m_pixels, 204, fade, tex);
  const GLState s = State();
  EXPECT_EQ(s.program, g_pShaderPanelFade->m_programs[0]);
  EXPECT_EQ(s.src, GL_SRC_ALPHA);
  ExpectScreen(
      [&](int x, int y) {
        if (x >= 32 || y >= 8) return kBackground;
        const double px = x + 0.5;
        const double va = px < 16 ? 1 - 0.5 * px / 16 : 0.5 - 0.5 * (px - 16) / 16;
        const RGBA src = WithAlpha(ToRGBA(panel[W * y + x]), va * (204 * 255 / 255) / 255.0);
        return FromRGBA(Blend(src, ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
  g_nPanelAlpha = saved;
}

// --- Discs -------------------------------------------------------------------

TEST_F(ShapeShaderTest, HardDiscBlendModesAndPremultiplication) {
  float m[16];
  Translated(m, 32, 32);
  const uint32_t colour = 0x004080C0;
  struct Case {
    int mode;
    GLenum src, dst;
    bool premultiplied;
  } cases[] = {{0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false},
               {1, GL_ONE, GL_ONE, true},
               {2, GL_ZERO, GL_SRC_COLOR, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    s_gl->Clear(kBackground);
    g_pShaderDisc->DrawDisc(nullptr, m, 128, colour, c.mode, 10.0f);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderDisc->m_programs[1]);
    EXPECT_EQ(s.src, (GLint)c.src);
    EXPECT_EQ(s.dst, (GLint)c.dst);
    GLfloat input[4];
    glGetUniformfv((GLuint)s.program, glGetUniformLocation((GLuint)s.program, "u_InputColor"),
                   input);
    const RGBA want = Scale(ToRGBA(colour), c.premultiplied ? 128 / 255.0 : 1.0);
    EXPECT_NEAR(input[0], want.r, 1e-6);
    EXPECT_NEAR(input[3], 128 / 255.0, 1e-6);
    const RGBA src = WithAlpha(want, 128 / 255.0);
    ExpectScreen(
        [&](int x, int y) {
          const double r = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
          return r < 10 ? FromRGBA(Blend(src, ToRGBA(kBackground), c.src, c.dst)) : kBackground;
        },
        glharness::kShaderBlend,
        [](int x, int y) { return std::fabs(std::hypot(x + 0.5 - 32, y + 0.5 - 32) - 10) < 0.05; });
  }
  // Any other mode leaves blending as it was.
  SentinelBlend(false);
  g_pShaderDisc->DrawDisc(nullptr, m, 128, colour, 5, 10.0f);
  EXPECT_FALSE(State().blend);
  EXPECT_EQ(State().src, GL_DST_COLOR);
}

TEST_F(ShapeShaderTest, SoftDiscFadesFromInnerToOuterRadius) {
  const std::vector<float> square = {4, 4, 0, 4, 44, 0, 44, 4, 0, 44, 44, 0};
  const GLuint buffer = Buffer(square);
  const uint32_t colour = 0x00FFC080;
  s_gl->Clear(kBackground);
  g_pShaderDisc->DrawSoftDisc(nullptr, m_pixels, 255, colour, 24, 24, 8, 18, buffer, 0);
  EXPECT_EQ(State().program, g_pShaderDisc->m_programs[0]);
  ExpectScreen(
      [&](int x, int y) {
        if (x < 4 || x >= 44 || y < 4 || y >= 44) return kBackground;
        const double f = Clamp((18 - std::hypot(x + 0.5 - 24, y + 0.5 - 24)) / (18 - 8), 0, 1);
        return FromRGBA(Blend(Scale(ToRGBA(colour | 0xFF000000u), f), ToRGBA(kBackground),
                              GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
}

// --- Rounded rectangles ------------------------------------------------------

class RoundRectTest : public ShapeShaderTest {
 protected:
  // v_Vector at the centre of pixel (x, y) in a top-left corner patch of a
  // rectangle at (ox, oy) with radius r and outset e.
  static double CornerDistance(int x, int y, double ox, double oy, int r, int e) {
    return std::hypot(x + 0.5 - (ox - e + r), y + 0.5 - (oy - e + r));
  }
};

TEST_F(RoundRectTest, RingEdgeAndFillFollowTheirFormulasAlongACornerDiagonal) {
  const int w = 40, h = 30, r = 12, e = 0;
  const uint32_t colour = 0xFF2080F0;  // one colour top and bottom
  CRoundRectVBO vbo;
  vbo.Update(w, h, r, colour, colour, e, 1, 15);
  float m[16];
  Translated(m, 8, 8);
  const RGBA c = ToRGBA(colour);
  const double alpha = 200 / 255.0;
  struct Case {
    int code;
    double offset;
  } codes[] = {{1, 0.25}, {2, 1.0}, {3, 3.0}};
  for (const Case& k : codes) {
    SCOPED_TRACE(k.code);
    const RoundRectParams p = {r, k.code, 3, 2};
    const double X = 3, Y = k.offset, Z = r - 3, Wd = 2;
    s_gl->Clear(kBackground);
    g_pShaderRoundRect->Draw(nullptr, m, 200, p, &vbo, 0);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderRoundRect->m_programs[CShaderRoundRect::kRing]);
    GLfloat dims[4];
    glGetUniformfv((GLuint)s.program, glGetUniformLocation((GLuint)s.program, "u_CircleDims"),
                   dims);
    EXPECT_FLOAT_EQ(dims[1], (float)k.offset);
    const std::vector<uint8_t> px = s_gl->ReadPixels();
    for (int i = 0; i < r; i++) {
      const int x = 8 + i, y = 8 + i;
      const double d = CornerDistance(x, y, 8, 8, r, e) - Z;
      const double f = d > 0 ? std::max((X - d) / X, 0.0) : Clamp((Y + Wd + d) / Wd, 0, 1);
      const uint32_t want = FromRGBA(Blend(WithAlpha(c, c.a * alpha * f), ToRGBA(kBackground),
                                           GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
      EXPECT_LE(ChannelDistance(glharness::CHeadlessGL::PixelAt(px, W, x, y), want),
                glharness::kShaderBlend)
          << "diagonal " << i << " d " << d;
    }
  }
  // The filled draw: the soft outer edge over the border, the centre plain.
  const RoundRectParams p = {r, 0, 4, 1};
  s_gl->Clear(kBackground);
  g_pShaderRoundRect->DrawFilled(nullptr, m, 200, p, &vbo, 0);
  EXPECT_EQ(State().program, g_pShaderRoundRect->m_programs[CShaderRoundRect::kFill]);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  for (int i = 0; i < r + 4; i++) {
    const int x = 8 + i, y = 8 + i;
    double f = 1.0;
    if (i < r) {
      const double d = Clamp(CornerDistance(x, y, 8, 8, r, e) - (r - 4), 0, 4);
      f = 1 - d / 4;
    }
    const uint32_t want = FromRGBA(Blend(WithAlpha(c, c.a * alpha * f), ToRGBA(kBackground),
                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_LE(ChannelDistance(glharness::CHeadlessGL::PixelAt(px, W, x, y), want),
              glharness::kShaderBlend)
        << "diagonal " << i;
  }
}

TEST_F(RoundRectTest, NullObjectsDrawNothingAndAnEdgeOnlyObjectOnePass) {
  s_gl->Clear(kBackground);
  glUseProgram(0);
  const RoundRectParams p = {8, 0, 2, 1};
  g_pShaderRoundRect->Draw(nullptr, m_pixels, 255, p, nullptr, 0);
  g_pShaderRoundRect->DrawFilled(nullptr, m_pixels, 255, p, nullptr, 0);
  EXPECT_EQ(State().program, 0);
  CRoundRectVBO edges;
  edges.Update(30, 20, 8, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 15);
  ASSERT_EQ(edges.m_totalCount, edges.m_edgeCount);
  g_pShaderRoundRect->DrawFilled(nullptr, m_pixels, 255, p, &edges, 0);
  EXPECT_EQ(State().program, g_pShaderRoundRect->m_programs[CShaderRoundRect::kEdge])
      << "no fill pass";
}

TEST_F(RoundRectTest, ClipShapeWritesTheStencilInsideTheCorners) {
  const int w = 40, h = 30, r = 10;
  CRoundRectVBO vbo;
  vbo.Update(w, h, r, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 15);
  float m[16];
  Translated(m, 4, 6);
  s_gl->Clear(kBackground);
  SentinelBlend(true);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  g_pShaderRoundRect->DrawVBO(nullptr, m, (float)r, vbo.m_bufferID, vbo.m_totalCount);
  const GLState s = State();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
  EXPECT_EQ(s.program, g_pShaderRoundRect->m_programs[CShaderRoundRect::kClip]);
  EXPECT_TRUE(s.blend) << "blending untouched";
  EXPECT_EQ(s.src, GL_DST_COLOR);
  std::vector<uint8_t> stencil(W * H);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  int bad = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const double px = x + 0.5 - 4, py = y + 0.5 - 6;
      // Distance outside the inner rectangle (r..w - r, r..h - r).
      const double dx = std::max({r - px, px - (w - r), 0.0});
      const double dy = std::max({r - py, py - (h - r), 0.0});
      const bool inBox = px > 0 && px < w && py > 0 && py < h;
      const double dist = std::hypot(dx, dy);
      if (inBox && std::fabs(dist - r) < 1e-3) continue;
      const bool want = inBox && dist <= r;
      const bool got = stencil[(size_t)(H - 1 - y) * W + x] == 1;  // rows bottom-up
      if (got != want && bad++ < 5) ADD_FAILURE() << x << "," << y << " dist " << dist;
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(RoundRectTest, RoundQuadHasARimOneUnitWideAtTheCorners) {
  const int w = 20, h = 12, r = 6;
  const uint32_t colour = 0xC04080F0;
  float m[16];
  Translated(m, 10, 10);
  s_gl->Clear(kBackground);
  SentinelBlend(false);
  g_pShaderRoundRect->DrawRoundQuad(nullptr, m, colour, w, h, r, 0);
  const GLState s = State();
  EXPECT_EQ(s.program, g_pShaderRoundRect->m_programs[CShaderRoundRect::kRoundQuad]);
  EXPECT_EQ(s.buffer, (GLint)g_pShaderRoundRect->RoundQuadBuffer());
  EXPECT_TRUE(s.blend);
  ExpectScreen(
      [&](int x, int y) {
        const double px = x + 0.5 - 10, py = y + 0.5 - 10;
        if (px < -r || px > w + r || py < -r || py > h + r) return kBackground;
        const double vx = px - Clamp(px, 0, w), vy = py - Clamp(py, 0, h);
        const double edge = Clamp(r + 1 - std::hypot(vx, vy), 0, 1);
        return FromRGBA(Blend(Scale(ToRGBA(colour), edge), ToRGBA(kBackground), GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
}

// An inner size below 0 (a radius above half the outer rectangle) draws
// the shape of the outer rectangle, (-r, -r) to (w + r, h + r), with the
// radius held to half its smaller side; a negative radius counts as 0 and
// an empty outer rectangle draws nothing.
TEST_F(RoundRectTest, RoundQuadsPastTheirOuterRectangleKeepToIt) {
  const uint32_t colour = 0xC04080F0;
  const struct {
    const char* what;
    int w, h, r;           // drawn at (40, 40)
    bool empty;            // draws nothing
    int x, y, rw, rh, rr;  // else the same as this shape
  } cases[] = {
      // Outer rectangle (10, 10) to (30, 22): radius 6, inner 8 x 0.
      {"inner -40 x -48", -40, -48, 30, false, 16, 16, 8, 0, 6},
      {"negative radius", 10, 6, -5, false, 40, 40, 10, 6, 0},
      {"outer width below 0", -20, 6, 4, true},
      {"the most negative width", -0x7FFFFFFF - 1, 10, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    float m[16];
    Translated(m, 40, 40);
    s_gl->Clear(kBackground);
    g_pShaderRoundRect->DrawRoundQuad(nullptr, m, colour, c.w, c.h, c.r, 0);
    const std::vector<uint8_t> got = s_gl->ReadPixels();
    s_gl->Clear(kBackground);
    if (!c.empty) {
      Translated(m, (float)c.x, (float)c.y);
      g_pShaderRoundRect->DrawRoundQuad(nullptr, m, colour, c.rw, c.rh, c.rr, 0);
    }
    const std::vector<uint8_t> want = s_gl->ReadPixels();
    EXPECT_TRUE(got == want);
    if (!c.empty) EXPECT_NE(glharness::CHeadlessGL::PixelAt(want, W, c.x, c.y), kBackground);
  }
}

// u_CircleDims.z is radius - outer fade for any two values a record holds.
TEST_F(RoundRectTest, CircleDimsOfTheWidestRecords) {
  CRoundRectVBO vbo;
  vbo.Update(20, 20, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, -1);
  const struct {
    RoundRectParams p;
    float z;
  } cases[] = {
      {{-0x7FFFFFFF - 1, 1, 1, 1}, -2147483649.0f},
      {{0x7FFFFFFF, 1, -0x7FFFFFFF - 1, 1}, 4294967295.0f},
      {{4, 1, 1, 1}, 3.0f},
  };
  float m[16];
  Translated(m, 8, 8);
  for (const auto& c : cases) {
    g_pShaderRoundRect->Draw(nullptr, m, 255, c.p, &vbo, 0);
    const GLState s = State();
    GLfloat dims[4];
    glGetUniformfv((GLuint)s.program, glGetUniformLocation((GLuint)s.program, "u_CircleDims"),
                   dims);
    EXPECT_EQ(dims[2], c.z);
  }
}

TEST_F(RoundRectTest, TheRoundQuadGridFollowsItsCellOrder) {
  glBindBuffer(GL_ARRAY_BUFFER, g_pShaderRoundRect->RoundQuadBuffer());
  float grid[54 * 4];
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof grid, grid);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const std::vector<float> quad0 = {0, 0, -1, -1, 0, 0, -1, 0, 0, 0, 0, -1,
                                    0, 0, 0,  -1, 0, 0, -1, 0, 0, 0, 0, 0};
  const std::vector<float> quad4 = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0,
                                    1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(std::vector<float>(grid, grid + 24), quad0);
  EXPECT_EQ(std::vector<float>(grid + 4 * 24, grid + 5 * 24), quad4);
  // The last vertex: the bottom-right corner's outer point.
  EXPECT_EQ(std::vector<float>(grid + 53 * 4, grid + 54 * 4), (std::vector<float>{1, 1, 1, 1}));
}

// Arc-layout vertices of a square (cx - s, cy - s)-(cx + s, cy + s) whose
// angle and radius vectors are the position relative to the centre.
std::vector<float> ArcSquare(float cx, float cy, float s) {
  std::vector<float> v;
  const float corners[4][2] = {{-s, -s}, {-s, s}, {s, -s}, {s, s}};
  for (auto& c : corners)
    v.insert(v.end(), {cx + c[0], cy + c[1], 0, c[0], c[1], c[0], c[1], 1, 1, 1, 1});
  return v;
}

TEST_F(RoundRectTest, ArcsAtHalfATurnAndJustBeyondWithTheirEndCaps) {
  const GLuint buffer = Buffer(ArcSquare(32, 32, 30));
  const float radius = 18, thickness = 4, fade = 2;
  for (float sweep : {180.0f, 180.5f, 90.0f, 270.0f}) {
    SCOPED_TRACE(sweep);
    const float start = 30;
    s_gl->Clear(0xFF000000);
    g_pShaderRoundRect->DrawArc(nullptr, m_pixels, 230, 51, buffer, radius, thickness, fade, start,
                                sweep, GL_TRIANGLE_STRIP, 4, 0);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderRoundRect->m_arcPrograms[sweep > 180.0f ? 1 : 0]);
    const float sa = start * (float)kPi / 180.0f, ea = (start + sweep) * (float)kPi / 180.0f;
    const double ax = radius * std::sin(sa), ay = radius * std::cos(sa);
    const double bx = radius * std::sin(ea), by = radius * std::cos(ea);
    auto dotA = [&](double x, double y) { return ay * x - ax * y; };   // NA = (A.y, -A.x)
    auto dotB = [&](double x, double y) { return -by * x + bx * y; };  // NB = (-B.y, B.x)
    ExpectScreen(
        [&](int x, int y) {
          const double vx = x + 0.5 - 32, vy = y + 0.5 - 32;
          const double r = std::hypot(vx, vy);
          const double curve =
              Clamp(fade - (std::fabs(r - radius) - thickness / 2), 0, fade) / fade;
          double a = std::max(curve, r < radius ? 51 / 255.0 : 0.0);
          const double inA = dotA(vx, vy) > 0, inB = dotB(vx, vy) > 0;
          a *= sweep > 180 ? Clamp(inA + inB, 0, 1) : inA * inB;
          const double cap = std::min(std::hypot(vx - ax, vy - ay), std::hypot(vx - bx, vy - by));
          a = std::max(a, Clamp(fade - (cap - thickness / 2), 0, fade) / fade);
          return FromRGBA(Blend({1, 1, 1, a * 230 / 255.0}, ToRGBA(0xFF000000u), GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_ALPHA));
        },
        glharness::kShaderBlend,
        [&](int x, int y) {
          const double vx = x + 0.5 - 32, vy = y + 0.5 - 32;
          return std::fabs(dotA(vx, vy)) < 0.05 || std::fabs(dotB(vx, vy)) < 0.05;
        });
  }
}

TEST_F(RoundRectTest, MaskedCornersRoundOnlyWhereTheirBitIsSet) {
  const float L = 12, T = 12, R = 40, B = 36, radius = 8, fade = 3;
  std::vector<ColouredVertex> v;
  for (auto p : {std::pair{0, 0}, {0, 64}, {64, 0}, {64, 64}})
    v.push_back({(float)p.first, (float)p.second, 0, {40, 200, 120, 255}});
  const GLuint buffer = Buffer(v.data(), v.size() * sizeof(ColouredVertex));
  const RGBA c = {40 / 255.0, 200 / 255.0, 120 / 255.0, 1};
  for (int mask : {0, 15, 2 | 8, 1 | 4}) {
    SCOPED_TRACE(mask);
    s_gl->Clear(kBackground);
    g_pShaderRoundRect->DrawMasked(nullptr, m_pixels, 220, mask, L, T, R, B, radius, fade, buffer,
                                   4, GL_TRIANGLE_STRIP, 0);
    EXPECT_EQ(State().program, g_pShaderRoundRect->m_programs[CShaderRoundRect::kMasked]);
    // The rectangle as the shader sees it: top - 0.5 and right + 0.5.
    const double l = L, t = T - 0.5, rr = R + 0.5, b = B;
    auto distance = [&](double px, double py) {
      const double dx = std::max({l - px, px - rr, 0.0}), dy = std::max({t - py, py - b, 0.0});
      const bool left = px < l, top = py < t;
      const int bit = left ? (top ? 2 : 1) : (top ? 4 : 8);
      return (mask & bit) ? std::hypot(dx, dy) : std::max(dx, dy);
    };
    ExpectScreen(
        [&](int x, int y) {
          const double d = distance(x + 0.5, y + 0.5) - (radius - fade);
          if (d > fade) return kBackground;
          double a = 220 / 255.0;
          if (d > 0) a *= (fade - d) / fade;
          return FromRGBA(
              Blend(WithAlpha(c, a), ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
        },
        glharness::kShaderBlend,
        [&](int x, int y) { return std::fabs(distance(x + 0.5, y + 0.5) - radius) < 1e-3; });
  }
}

// --- LED meter ---------------------------------------------------------------

using glharness::LEDTexel;

TEST_F(ShapeShaderTest, LEDBitmapForTenLEDs) {
  const int n = 10;
  CQVDibDC* dib = CShaderLED::BuildBitmap(n, 180);
  ASSERT_EQ(dib->GetWidth(), 32);
  ASSERT_EQ(dib->GetRowCount(), 40);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 32; x++)
      ASSERT_EQ(*dib->GetPixelAddress(x, y), LEDTexel(n, 180, x, y)) << x << "," << y;
  // Thresholds in the blue byte of the first dot: LED 0 5/6, LED 9 4/6,
  // LED 5 0 (lit at any level above 0).
  EXPECT_EQ((*dib->GetPixelAddress(1, 1) >> 16) & 255, 212u);
  EXPECT_EQ((*dib->GetPixelAddress(1, 37) >> 16) & 255, 170u);
  EXPECT_EQ((*dib->GetPixelAddress(1, 21) >> 16) & 255, 0u);
  delete dib;
  // One LED: the glow divides by 1, not by 0.
  dib = CShaderLED::BuildBitmap(1, 255);
  EXPECT_EQ((*dib->GetPixelAddress(1, 1) >> 8) & 255, 255u);
  delete dib;
}

TEST_F(ShapeShaderTest, LEDsLightFromTheMiddleAndGlowElsewhere) {
  const int n = 10, brightness = 60;
  const Uploads uploads;
  g_pShaderLED->PrepareTexture(n, brightness);
  CDIBDC32* item = g_pShaderLED->m_item;
  ASSERT_NE(item, nullptr);
  g_pShaderLED->PrepareTexture(n, brightness);
  EXPECT_EQ(g_pShaderLED->m_item, item) << "same arguments, same texture";
  EXPECT_EQ(uploads.Textures(), 1u);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_GT(bound, 0);
  const uint32_t colour = 0x0060C0FF;
  const float level = 0.5f;
  s_gl->Clear(0xFF000000);
  // 18 x 40 pixels: one texel per pixel, so LINEAR samples texel centres.
  g_pShaderLED->Draw(m_pixels, 200, 18, 4 * n, colour, level, GL_ONE, GL_ONE);
  const GLState s = State();
  EXPECT_EQ(s.program, g_pShaderLED->m_program);
  EXPECT_EQ(s.src, GL_ONE);
  EXPECT_EQ(s.dst, GL_ONE);
  const RGBA c = WithAlpha(ToRGBA(colour), 200 / 255.0);
  ExpectScreen(
      [&](int x, int y) {
        if (x >= 18 || y >= 4 * n) return 0xFF000000u;
        const RGBA t = ToRGBA(LEDTexel(n, brightness, x, y));
        const double lit = t.b < level ? 1 : 0;
        const double k = t.r * (t.g + lit) * c.a;
        return FromRGBA(Blend(Scale(c, k), ToRGBA(0xFF000000u), GL_ONE, GL_ONE));
      },
      glharness::kShaderBlend);
  // A new count replaces the item; more than 100 LEDs are 100; none draw
  // nothing.
  g_pShaderLED->PrepareTexture(150, brightness);
  EXPECT_EQ(g_pShaderLED->m_count, 100);
  EXPECT_EQ(uploads.Textures(), 2u);
  g_pShaderLED->PrepareTexture(0, brightness);
  EXPECT_EQ(g_pShaderLED->m_item, nullptr);
  s_gl->Clear(0xFF000000);
  g_pShaderLED->Draw(m_pixels, 200, 18, 40, colour, level, GL_ONE, GL_ONE);
  ExpectScreen([](int, int) { return 0xFF000000u; }, 0);
}

// --- Classes without their programs ------------------------------------------

TEST_F(ShapeShaderTest, ShapeClassesWithoutTheirProgramsDrawNothing) {
  s_gl->Clear(kBackground);
  const GLuint tex = Texture(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  const GLuint quad = Quad(0, 0, 16, 16);
  CShaderColorSat sat;
  CShaderTextureColors colours;
  CShaderTextAlphaMap map;
  CShaderRGBA rgba;
  CShaderLight light;
  CShaderPanel panel(0);
  CShaderPanelFade panelFade(1);
  CShaderDisc disc;
  CShaderRoundRect round;
  CShaderLED led;
  for (CGLProgram* p : std::vector<CGLProgram*>{&sat, &colours, &map, &rgba, &light, &panel,
                                                &panelFade, &disc, &round, &led})
    for (int32_t& name : p->m_programs)
      if (name != -1) {
        glDeleteProgram((GLuint)name);
        name = -1;
      }
  for (int32_t& name : round.m_arcPrograms) {
    glDeleteProgram((GLuint)name);
    name = -1;
  }
  glDeleteProgram((GLuint)led.m_program);
  led.m_program = -1;
  const int saved = g_nPanelAlpha;
  g_nPanelAlpha = 255;
  const SubImageRect rect = {16, 16, 1, 1, 0, 0};
  const std::vector<uint8_t> client(64, 0xFF);
  CRoundRectVBO vbo;
  vbo.Update(16, 16, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 15);
  const RoundRectParams params = {4, 0, 1, 1};
  sat.Draw(nullptr, m_pixels, 255, 255, rect, tex, GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ZERO);
  colours.Draw(nullptr, m_pixels, quad, tex, GL_ONE, GL_ZERO, GL_TRIANGLE_STRIP, 4);
  colours.DrawTwoColor(nullptr, m_pixels, 255, 0xFF, 0xFF00, rect, tex, GL_ONE, GL_ZERO,
                       GL_TRIANGLE_STRIP, 4);
  map.Draw(nullptr, m_pixels, 255, 0xFF, quad, 4, tex, GL_ONE, GL_ZERO);
  rgba.Draw(nullptr, m_pixels, 255, 0, GL_TRIANGLE_STRIP, 4, 0, client.data());
  light.Draw(nullptr, m_pixels, 255, 0xFF, quad, {0, 0, 1, 10}, GL_TRIANGLE_STRIP, 4, 20, 0);
  panel.Draw(nullptr, m_pixels, 255, quad, tex);
  panelFade.Draw(nullptr, m_pixels, 255, quad, tex);
  disc.DrawDisc(nullptr, m_pixels, 255, 0xFF, 0, 8);
  disc.DrawSoftDisc(nullptr, m_pixels, 255, 0xFF, 8, 8, 2, 8, quad, 0);
  round.Draw(nullptr, m_pixels, 255, params, &vbo, 0);
  round.DrawFilled(nullptr, m_pixels, 255, params, &vbo, 0);
  round.DrawVBO(nullptr, m_pixels, 4, vbo.m_bufferID, vbo.m_totalCount);
  round.DrawRoundQuad(nullptr, m_pixels, 0xFFFFFFFF, 16, 16, 4, 0);
  round.DrawArc(nullptr, m_pixels, 255, 255, quad, 8, 2, 1, 0, 90, GL_TRIANGLE_STRIP, 4, 0);
  round.DrawArc(nullptr, m_pixels, 255, 255, quad, 8, 2, 1, 0, 270, GL_TRIANGLE_STRIP, 4, 0);
  round.DrawMasked(nullptr, m_pixels, 255, 15, 2, 2, 14, 14, 4, 1, quad, 4, GL_TRIANGLE_STRIP, 0);
  led.PrepareTexture(4, 255);
  led.Draw(m_pixels, 255, 16, 16, 0xFF, 1.0f, GL_ONE, GL_ZERO);
  g_nPanelAlpha = saved;
  led.PrepareTexture(0, 0);
  EXPECT_EQ(glharness::GLErrors(), "");
  ExpectScreen([](int, int) { return kBackground; }, 0);
}

}  // namespace
