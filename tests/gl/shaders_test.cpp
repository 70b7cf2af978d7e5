// The shader set's base: building and tearing down the set, the compiler's
// and the program builder's failures, the texture, text, colour and fill
// draws against the blend equations with the documented factors, and the
// state each draw leaves behind.
#include "gl/shaders.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gl/rendercontext.h"
#include "gl/shadertest.h"

namespace {

using glharness::Blend;
using glharness::ChannelDistance;
using glharness::FromRGBA;
using glharness::RGBA;
using glharness::ToRGBA;

constexpr uint32_t kBackground = 0xFF306090;  // opaque, distinct channels

// 4 x 4 texels with varied alphas, straight and premultiplied alike.
std::vector<uint32_t> Texels() {
  return {0xFF0000FF, 0x80808080, 0x00000000, 0x40102030, 0xFFFFFFFF, 0xC0C08040,
          0x200A1020, 0xFF00FF00, 0x7F7F0000, 0x01010101, 0xFE10FE10, 0x80FF00FF,
          0xFFFF0000, 0x3F3F3F3F, 0x90407010, 0xFF123456};
}

RGBA Scale(RGBA c, double k) {
  return {c.r * k, c.g * k, c.b * k, c.a * k};
}

class ShaderSetTest : public ShaderTest {
 protected:
  // Every pixel of the w x h block at the top-left against expect(x, y);
  // the rest of the screen keeps the background.
  void ExpectPixels(int w, int h, const std::function<uint32_t(int, int)>& expect, int tolerance) {
    const std::vector<uint8_t> px = s_gl->ReadPixels();
    int bad = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const uint32_t want = (x < w && y < h) ? expect(x, y) : kBackground;
        const uint32_t got = glharness::CHeadlessGL::PixelAt(px, W, x, y);
        if (ChannelDistance(got, want) > tolerance && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << got << " want "
                        << want;
      }
    EXPECT_EQ(bad, 0);
  }
};

// --- The set and the builder -----------------------------------------------

TEST_F(ShaderSetTest, EveryProgramOfTheSetBuildsWithoutAMessage) {
  DestroyShaders();
  ::testing::internal::CaptureStdout();
  CreateShaders();
  // The YUV shader announces each of its five programs; nothing else speaks.
  std::string announced;
  for (int i = 0; i < 5; i++)
    announced += "Compiling YUV Shader Program " + std::to_string(i) + "\n";
  EXPECT_EQ(CaptureOut(), announced);
  struct Row {
    const char* name;
    CGLProgram* object;
    int programs;
  } rows[] = {{"texture", g_pShaderTexture, 8},
              {"text", g_pShaderText, 2},
              {"colour", g_pShaderColor, 2},
              {"fill", g_pShaderFill, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.object, nullptr);
    for (int i = 0; i < CGLProgram::kMaxPrograms; i++) {
      const int32_t p = r.object->m_programs[i];
      if (i < r.programs) {
        EXPECT_TRUE(p > 0 && glIsProgram((GLuint)p)) << "program " << i;
        GLint linked = 0;
        if (p > 0) glGetProgramiv((GLuint)p, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << "program " << i;
      } else {
        EXPECT_EQ(p, -1) << "unused slot " << i;
      }
    }
  }
  EXPECT_EQ(g_pShaderAddMode, nullptr);
  EXPECT_EQ(g_pShaderTextureColorSwap, nullptr);
}

TEST_F(ShaderSetTest, DestroyTwiceDeletesOnceAndNullsTheGlobals) {
  const int32_t texture = g_pShaderTexture->m_programs[0];
  const int32_t fill = g_pShaderFill->m_programs[2];
  const uint32_t quad = g_pShaderFill->UnitQuad();
  DestroyShaders();
  EXPECT_FALSE(glIsProgram((GLuint)texture));
  EXPECT_FALSE(glIsProgram((GLuint)fill));
  EXPECT_FALSE(glIsBuffer(quad)) << "the fill shader's own buffers go with it";
  DestroyShaders();
  EXPECT_EQ(g_pShaderTexture, nullptr);
  EXPECT_EQ(g_pShaderText, nullptr);
  EXPECT_EQ(g_pShaderColor, nullptr);
  EXPECT_EQ(g_pShaderFill, nullptr);
  CreateShaders();
  ASSERT_NE(g_pShaderTexture, nullptr);
}

TEST_F(ShaderSetTest, ABrokenShaderIsReportedAndDeleted) {
  ::testing::internal::CaptureStdout();
  const uint32_t name = CompileShader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = x; }\n");
  const std::string out = CaptureOut();
  EXPECT_EQ(name, 0u);
  int shader = 0;
  ASSERT_EQ(sscanf(out.c_str(), "ERROR: %d:shader:\n", &shader), 1) << out;
  const std::string head = "ERROR: " + std::to_string(shader) + ":shader:\n";
  ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
  EXPECT_NE(out.find("x"), std::string::npos) << "the compiler's log names the fault: " << out;
  EXPECT_GT(out.size(), head.size() + 2) << "a log follows the head";
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
  EXPECT_FALSE(glIsShader((GLuint)shader)) << "the failed shader is gone";
}

TEST_F(ShaderSetTest, AFailedLinkLeavesNoProgram) {
  const char vs[] =
      "attribute vec4 p;\nvarying vec2 v;\n"
      "void main() { v = p.xy; gl_Position = p; }\n";
  const char fs[] = "varying vec3 v;\nvoid main() { gl_FragColor = vec4(v, 1.0); }\n";
  int32_t uniform = 7, attribute = 7;
  // The next program name is the one the failed link would have kept.
  const GLuint probe = glCreateProgram();
  glDeleteProgram(probe);
  ::testing::internal::CaptureStdout();
  const int32_t program = BuildProgram(vs, fs, {"p"}, {{"u", &uniform}}, {{"p", &attribute}});
  const std::string out = CaptureOut();
  EXPECT_EQ(program, -1);
  EXPECT_EQ(uniform, -1);
  EXPECT_EQ(attribute, -1);
  int name = 0;
  ASSERT_EQ(sscanf(out.c_str(), "ERROR: %d:program:\n", &name), 1) << out;
  EXPECT_GT(out.size(), std::string("ERROR: 1:program:\n\n\n").size()) << "with the link log";
  EXPECT_FALSE(glIsProgram((GLuint)name));
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_NE(current, name);
}

TEST_F(ShaderSetTest, TheBuilderBindsTheFixedNamesInOrder) {
  const char vs[] =
      "attribute vec4 b;\nattribute vec4 a;\nuniform mat4 m;\n"
      "void main() { gl_Position = m * (a + b); }\n";
  const char fs[] = "uniform vec4 c;\nvoid main() { gl_FragColor = c; }\n";
  int32_t m = -5, c = -5, missing = 5, a = -5, b = -5;
  const int32_t program = BuildProgram(
      vs, fs, {"a", "b"}, {{"m", &m}, {"c", &c}, {"nothere", &missing}}, {{"a", &a}, {"b", &b}});
  ASSERT_GT(program, 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(m, glGetUniformLocation((GLuint)program, "m"));
  EXPECT_GE(c, 0);
  EXPECT_EQ(missing, -1);
  GLint shaders = -1;
  glGetProgramiv((GLuint)program, GL_ATTACHED_SHADERS, &shaders);
  GLuint attached[2] = {0, 0};
  glGetAttachedShaders((GLuint)program, 2, nullptr, attached);
  glDeleteProgram((GLuint)program);
  EXPECT_FALSE(glIsShader(attached[0])) << "shaders go with their program";
}

// Every class whose program is -1 draws nothing and raises no GL error.
TEST_F(ShaderSetTest, AClassWithoutItsProgramDrawsNothing) {
  s_gl->Clear(kBackground);
  const GLuint tex = Texture(4, 4, Texels());
  const GLuint quad = Quad(0, 0, 16, 16);
  const std::vector<uint8_t> coloured(4 * 16, 0xFF);
  const GLuint cbuf = Buffer(coloured.data(), coloured.size());
  CShaderTexture texture;
  CShaderText text;
  CShaderColor colour;
  CShaderFill fill;
  for (CGLProgram* p : std::vector<CGLProgram*>{&texture, &text, &colour, &fill})
    for (int32_t& name : p->m_programs)
      if (name != -1) {
        glDeleteProgram((GLuint)name);
        name = -1;
      }
  RenderContext tinted;
  tinted.tint = 0xFF0000FF;
  for (int alpha : {128, 255}) {
    texture.Draw(nullptr, m_pixels, alpha, quad, tex, GL_TRIANGLE_STRIP, 4, -1, -1);
    texture.Draw(&tinted, m_pixels, alpha, quad, tex, GL_TRIANGLE_STRIP, 4, -1, -1);
    texture.Draw(nullptr, m_pixels, alpha, quad, tex, GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ZERO);
    const SubImageRect r = {16, 16, 1, 1, 0, 0};
    texture.DrawSubImage(nullptr, m_pixels, alpha, r, tex, GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ZERO);
    texture.DrawBlendColor(nullptr, m_pixels, alpha, quad, tex, GL_TRIANGLE_STRIP, 4, 0xFF);
    text.Draw(nullptr, m_pixels, alpha, 0xFF, quad, tex, GL_ONE, GL_ZERO);
    const GlyphCell cell = {16, 16, 1, 1, 0, 0};
    text.DrawGlyph(nullptr, m_pixels, alpha, 0xFF, tex, cell);
    colour.Draw(nullptr, m_pixels, alpha, cbuf, GL_TRIANGLE_STRIP, 4);
    colour.DrawBlendMode(m_pixels, alpha, cbuf, 4, GL_TRIANGLE_STRIP, 0);
    fill.DrawRect(nullptr, m_pixels, alpha, 16, 16, 0xFF, GL_ONE, GL_ZERO);
    fill.DrawBox(nullptr, m_pixels, alpha, 16, 16, 0, 0xFF, GL_ONE, GL_ZERO);
    fill.DrawStrip(nullptr, m_pixels, alpha, 0xFF, quad, 20, GL_ONE, GL_ZERO, 4);
    fill.Draw(nullptr, m_pixels, alpha, 0xFF, quad, GL_TRIANGLE_STRIP, 4, 20, 0, 0);
    fill.DrawShaded(nullptr, m_pixels, alpha, 0xFF, quad, GL_TRIANGLE_STRIP, 4, 20, 0, 0);
  }
  EXPECT_EQ(glharness::GLErrors(), "");
  ExpectPixels(0, 0, nullptr, 0);
}

// --- CShaderTexture ---------------------------------------------------------

struct TextureCase {
  int alpha, src, dst;
  int program;  // expected program index, -1: nothing drawn
};

TEST_F(ShaderSetTest, TextureDrawBlendsAsItsFactorsSay) {
  const std::vector<uint32_t> texels = Texels();
  const GLuint tex = Texture(4, 4, texels);
  const GLuint quad = Quad(0, 0, 4, 4);
  const TextureCase cases[] = {
      {0, -1, -1, -1},
      {-3, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, -1},
      {254, -1, -1, 1},
      {255, -1, -1, 1},
      {128, -1, -1, 1},
      {254, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 0},
      {255, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 1},
      {55, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0},
      {255, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1},
      {300, GL_ONE, GL_ONE, 1},
  };
  for (const TextureCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha << " src " << c.src);
    s_gl->Clear(kBackground);
    SentinelBlend(true);
    glUseProgram(0);
    g_pShaderTexture->Draw(nullptr, m_pixels, c.alpha, quad, tex, GL_TRIANGLE_STRIP, 4, c.src,
                           c.dst);
    const GLState s = State();
    if (c.program < 0) {
      EXPECT_EQ(s.program, 0) << "no program was made current";
      EXPECT_EQ(s.src, GL_DST_COLOR);
      ExpectPixels(0, 0, nullptr, 0);
      continue;
    }
    EXPECT_EQ(s.program, g_pShaderTexture->m_programs[c.program]);
    EXPECT_EQ(s.buffer, (GLint)quad);
    EXPECT_EQ(s.texture, (GLint)tex);
    const double a = std::min(c.alpha, 255) / 255.0;
    if (c.src == -1) {
      EXPECT_EQ(s.blend, c.alpha < 255);
      if (c.alpha < 255) {
        EXPECT_EQ(s.src, GL_CONSTANT_ALPHA);
        EXPECT_EQ(s.dst, GL_ONE_MINUS_CONSTANT_ALPHA);
        for (float f : s.blendColour) EXPECT_NEAR(f, a, 1e-6);
      }
    } else {
      EXPECT_TRUE(s.blend);
      EXPECT_EQ(s.src, c.src);
      EXPECT_EQ(s.dst, c.dst);
    }
    ExpectPixels(
        4, 4,
        [&](int x, int y) {
          const RGBA t = ToRGBA(texels[4 * y + x]);
          const RGBA d = ToRGBA(kBackground);
          if (c.src == -1)
            return c.alpha >= 255
                       ? FromRGBA(t)
                       : FromRGBA(Blend(t, d, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, a));
          const RGBA src = c.program == 0 ? Scale(t, a) : t;
          return FromRGBA(Blend(src, d, (GLenum)c.src, (GLenum)c.dst));
        },
        glharness::kShaderBlend);
  }
}

TEST_F(ShaderSetTest, TheTintDrawsASilhouetteAndAZeroStrengthDoesNot) {
  const std::vector<uint32_t> texels = Texels();
  const GLuint tex = Texture(4, 4, texels);
  const GLuint quad = Quad(0, 0, 4, 4);
  struct Case {
    bool context;
    uint32_t tint;
    int alpha;
    int src;
  } cases[] = {{false, 0, 200, -1},
               {true, 0x00FFFFFF, 200, -1},
               {true, 0xFF0000FF, 255, -1},
               {true, 0x80FF8000, 200, GL_ONE},
               {true, 0x01FFFFFF, 255, GL_SRC_ALPHA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.tint << std::dec << " alpha " << c.alpha);
    s_gl->Clear(kBackground);
    SentinelBlend(false);
    RenderContext context;
    context.tint = c.tint;
    g_pShaderTexture->Draw(c.context ? &context : nullptr, m_pixels, c.alpha, quad, tex,
                           GL_TRIANGLE_STRIP, 4, c.src, GL_ONE_MINUS_SRC_ALPHA);
    const GLState s = State();
    const bool tinted = c.context && c.tint >= 0x1000000;
    const double a = c.alpha / 255.0;
    if (tinted) {
      EXPECT_EQ(s.program, g_pShaderTexture->m_programs[5]);
      EXPECT_FALSE(s.blend) << "the tint leaves the blend switch alone";
      EXPECT_EQ(s.src, c.src == -1 ? GL_DST_COLOR : c.src);
      GLfloat got[4];
      glGetUniformfv((GLuint)s.program, glGetUniformLocation((GLuint)s.program, "overrideColor"),
                     got);
      const RGBA want = ToRGBA(c.tint);
      EXPECT_NEAR(got[0], want.r, 1e-6);
      EXPECT_NEAR(got[3], want.a, 1e-6);
    } else {
      EXPECT_EQ(s.program, g_pShaderTexture->m_programs[1]);
    }
    ExpectPixels(
        4, 4,
        [&](int x, int y) {
          const RGBA t = ToRGBA(texels[4 * y + x]);
          if (!tinted)
            return FromRGBA(
                Blend(t, ToRGBA(kBackground), GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, a));
          const RGBA o = ToRGBA(c.tint);
          const double len = std::sqrt(t.r * t.r + t.g * t.g + t.b * t.b);
          auto mix = [&](double tc, double oc) { return tc + (oc * t.a * len - tc) * o.a; };
          const RGBA out = {mix(t.r, o.r), mix(t.g, o.g), mix(t.b, o.b), t.a};
          return FromRGBA(Scale(out, a));  // blending off
        },
        glharness::kShaderBlend);
  }
}

TEST_F(ShaderSetTest, BlendColorFadesOpaquelyTowardsTheColour) {
  const std::vector<uint32_t> texels = Texels();
  const GLuint tex = Texture(4, 4, texels);
  const GLuint quad = Quad(0, 0, 4, 4);
  const uint32_t colour = 0x00204080;
  for (int alpha : {128, 1, 255}) {
    SCOPED_TRACE(alpha);
    s_gl->Clear(kBackground);
    SentinelBlend(true);
    g_pShaderTexture->DrawBlendColor(nullptr, m_pixels, alpha, quad, tex, GL_TRIANGLE_STRIP, 4,
                                     colour);
    const GLState s = State();
    EXPECT_FALSE(s.blend);
    EXPECT_EQ(s.program, g_pShaderTexture->m_programs[alpha < 255 ? 2 : 1]);
    ExpectPixels(
        4, 4,
        [&](int x, int y) {
          const RGBA t = ToRGBA(texels[4 * y + x]);
          RGBA c = ToRGBA(colour);
          c.a = 1.0;
          const double k = alpha / 255.0;
          return FromRGBA({c.r + (t.r - c.r) * k, c.g + (t.g - c.g) * k, c.b + (t.b - c.b) * k,
                           c.a + (t.a - c.a) * k});
        },
        glharness::kShaderBlend);
  }
}

TEST_F(ShaderSetTest, PanelMaskShowsThePanelThroughTheTexturesAlpha) {
  // Alphas up to 63 keep alpha x 4 below 1.
  std::vector<uint32_t> texels = {0x10FFFFFF, 0x3F000000, 0x00FFFFFF, 0x20808080};
  std::vector<uint32_t> panel(W * H);
  for (int i = 0; i < W * H; i++) panel[i] = 0xFF000000u | (uint32_t)((i * 2654435761u) >> 8);
  const GLuint tex = Texture(2, 2, texels);
  const GLuint panelTex = Texture(W, H, panel);
  const GLuint quad = Quad(0, 0, 2, 2);
  const int saved = g_nPanelAlpha;
  for (int panelAlpha : {0, 255}) {
    SCOPED_TRACE(panelAlpha);
    g_nPanelAlpha = panelAlpha;
    s_gl->Clear(kBackground);
    SentinelBlend(false);
    glUseProgram(0);
    g_pShaderTexture->DrawPanelMask(nullptr, m_pixels, 255, 128, quad, tex, panelTex,
                                    GL_TRIANGLE_STRIP, 4);
    if (panelAlpha == 0) {
      EXPECT_FALSE(State().blend);
      ExpectPixels(0, 0, nullptr, 0);
      continue;
    }
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderTexture->m_programs[3]);
    EXPECT_TRUE(s.blend);
    EXPECT_EQ(s.src, GL_SRC_ALPHA);
    EXPECT_EQ(s.texture, (GLint)tex);
    GLint unit = 0, onOne = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0) << "unit 0 is left active";
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &onOne);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(onOne, (GLint)panelTex);
    // AlphaValue = (255 x 255 / 255) x (128 / 255) / 255.
    const double alphaValue = 255.0 * (128.0 / 255.0) / 255.0;
    ExpectPixels(
        2, 2,
        [&](int x, int y) {
          RGBA src = ToRGBA(panel[W * y + x]);
          src.a = std::min(1.0, ToRGBA(texels[2 * y + x]).a * alphaValue * 4.0);
          return FromRGBA(Blend(src, ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
        },
        glharness::kShaderBlend);
  }
  g_nPanelAlpha = saved;
}

TEST_F(ShaderSetTest, RoundMaskCutsAtTheUnitCircle) {
  std::vector<uint32_t> texels(16 * 16, 0x80FF4020);
  const GLuint tex = Texture(16, 16, texels);
  // Radius vectors from (-1, -1) at the top-left to (1, 1) at the bottom-
  // right corner of a 16 x 16 quad.
  const GLuint quad = Quad(0, 0, 16, 16, 1, 1, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}});
  s_gl->Clear(kBackground);
  g_pShaderTexture->DrawRoundMask(nullptr, m_pixels, 200, quad, tex, GL_TRIANGLE_STRIP, 4,
                                  GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(State().program, g_pShaderTexture->m_programs[6]);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const double rx = (x + 0.5) / 8.0 - 1.0, ry = (y + 0.5) / 8.0 - 1.0;
      const double r = std::sqrt(rx * rx + ry * ry);
      if (std::fabs(r - 1.0) < 1e-3) continue;
      RGBA src = ToRGBA(texels[0]);
      src.a = r < 1.0 ? 200 / 255.0 : 0.0;
      const uint32_t want =
          FromRGBA(Blend(src, ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
      EXPECT_LE(ChannelDistance(glharness::CHeadlessGL::PixelAt(px, W, x, y), want),
                glharness::kShaderBlend)
          << x << "," << y << " r " << r;
    }
  // A radius vector of exactly 1 everywhere is outside: nothing shows.
  const GLuint rim = Quad(0, 0, 16, 16, 1, 1, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
  s_gl->Clear(kBackground);
  g_pShaderTexture->DrawRoundMask(nullptr, m_pixels, 255, rim, tex, GL_TRIANGLE_STRIP, 4,
                                  GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  ExpectPixels(0, 0, nullptr, 0);
}

TEST_F(ShaderSetTest, SubImageScalesTheUnitQuadAndSamplesTheRecordsRectangle) {
  // 8 x 8 texels; the record shows texels (2..5, 4..7) on a 4 x 4 output,
  // mirrored horizontally by giving corner (1, 1) the smaller u.
  std::vector<uint32_t> texels(64);
  for (int i = 0; i < 64; i++) texels[i] = 0xFF000000u | (uint32_t)(i * 0x030507);
  const GLuint tex = Texture(8, 8, texels);
  const SubImageRect rect = {4, 4, 2 / 8.0f, 8 / 8.0f, 6 / 8.0f, 4 / 8.0f};
  s_gl->Clear(kBackground);
  g_pShaderTexture->DrawSubImage(nullptr, m_pixels, 255, rect, tex, GL_TRIANGLE_STRIP, 4, GL_ONE,
                                 GL_ZERO);
  const GLState s = State();
  EXPECT_EQ(s.program, g_pShaderTexture->m_programs[7]);
  EXPECT_EQ(s.buffer, (GLint)g_pShaderTexture->UnitQuad());
  ExpectPixels(
      4, 4, [&](int x, int y) { return texels[8 * (4 + y) + (5 - x)]; }, glharness::kExact);
}

TEST_F(ShaderSetTest, VertexAlphaScalesByTheThirdTextureCoordinate) {
  const std::vector<uint32_t> texels = Texels();
  const GLuint tex = Texture(4, 4, texels);
  // x, y, z, u, v, factor: the factor 0.5 on every corner.
  std::vector<float> v;
  const float c[4][2] = {{0, 0}, {0, 4}, {4, 0}, {4, 4}};
  for (auto& p : c) v.insert(v.end(), {p[0], p[1], 0, p[0] / 4, p[1] / 4, 0.5f});
  const GLuint buffer = Buffer(v);
  s_gl->Clear(kBackground);
  g_pShaderTexture->DrawVertexAlpha(nullptr, m_pixels, 204, buffer, tex, GL_TRIANGLE_STRIP, 4,
                                    GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(State().program, g_pShaderTexture->m_programs[4]);
  ExpectPixels(
      4, 4,
      [&](int x, int y) {
        const RGBA t = Scale(ToRGBA(texels[4 * y + x]), 204 / 255.0 * 0.5);
        return FromRGBA(Blend(t, ToRGBA(kBackground), GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
      },
      glharness::kShaderBlend);
}

// --- CShaderText -------------------------------------------------------------

TEST_F(ShaderSetTest, TextIsPremultipliedAndARepeatedColourSendsNothing) {
  const std::vector<uint8_t> coverage = {0, 64, 128, 255};
  const GLuint tex = AlphaTexture(2, 2, coverage);
  const GLuint quad = Quad(0, 0, 2, 2);
  CShaderText& text = *g_pShaderText;
  const GLuint program = (GLuint)text.m_programs[0];
  const GLint location = glGetUniformLocation(program, "input_color");
  ASSERT_GE(location, 0);
  const uint32_t colour = 0x0040C0FF;
  auto draw = [&](uint32_t c, int alpha) {
    s_gl->Clear(kBackground);
    text.Draw(nullptr, m_pixels, alpha, c, quad, tex, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  };
  auto expect = [&](uint32_t c, int alpha) {
    const double a = alpha / 255.0;
    ExpectPixels(
        2, 2,
        [&](int x, int y) {
          const double t = coverage[2 * y + x] / 255.0;
          const RGBA in = Scale(ToRGBA(c | 0xFF000000u), a);  // (r a, g a, b a, a)
          return FromRGBA(Blend(Scale(in, t), ToRGBA(kBackground), GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
        },
        glharness::kShaderBlend);
  };
  draw(colour, 153);
  expect(colour, 153);
  const GLState s = State();
  EXPECT_EQ(s.program, (GLint)program);
  EXPECT_TRUE(s.blend);
  EXPECT_EQ(s.src, GL_ONE);
  // A sentinel written into the uniform survives a draw with the same
  // colour and alpha: the uniform was not sent again.
  glUseProgram(program);
  glUniform4f(location, 0.125f, 0.25f, 0.375f, 0.5f);
  draw(colour, 153);
  GLfloat got[4];
  glGetUniformfv(program, location, got);
  EXPECT_FLOAT_EQ(got[0], 0.125f);
  EXPECT_FLOAT_EQ(got[3], 0.5f);
  // A new alpha, then a new colour, are sent.
  draw(colour, 255);
  expect(colour, 255);
  draw(0x00FF0000, 255);
  expect(0x00FF0000, 255);
  glGetUniformfv(program, location, got);
  EXPECT_FLOAT_EQ(got[2], 1.0f);
  EXPECT_EQ(text.m_lastColour, 0x00FF0000u);
  EXPECT_EQ(text.m_lastAlpha, 255);
}

TEST_F(ShaderSetTest, GlyphCellsComeFromTheirPartOfTheAtlas) {
  // An 8 x 4 atlas; the cell at texel (4, 0), 4 x 4, drawn at (3, 2).
  std::vector<uint8_t> atlas(32);
  for (int i = 0; i < 32; i++) atlas[i] = (uint8_t)(i * 8);
  const GLuint tex = AlphaTexture(8, 4, atlas);
  const GlyphCell cell = {4, 4, 0.5f, 1.0f, 0.5f, 0.0f};
  float m[16];
  memcpy(m, m_pixels, sizeof m);
  m[12] += 3 * m_pixels[0];
  m[13] += 2 * m_pixels[5];
  s_gl->Clear(kBackground);
  SentinelBlend(false);
  const uint32_t colour = 0x00FF8040;
  g_pShaderText->DrawGlyph(nullptr, m, 128, colour, tex, cell);
  const GLState s = State();
  EXPECT_EQ(s.program, g_pShaderText->m_programs[1]);
  EXPECT_EQ(s.buffer, (GLint)g_pShaderFill->UnitQuad());
  EXPECT_TRUE(s.blend);
  EXPECT_EQ(s.src, GL_ONE);
  EXPECT_EQ(s.dst, GL_ONE_MINUS_SRC_ALPHA);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t want = kBackground;
      if (x >= 3 && x < 7 && y >= 2 && y < 6) {
        const double t = atlas[8 * (y - 2) + 4 + (x - 3)] / 255.0;
        RGBA in = ToRGBA(colour);
        in.a = 128 / 255.0;  // straight colour
        want = FromRGBA(Blend(Scale(in, t), ToRGBA(kBackground), GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
      }
      ASSERT_LE(ChannelDistance(glharness::CHeadlessGL::PixelAt(px, W, x, y), want),
                glharness::kShaderBlend)
          << x << "," << y;
    }
}

// --- CShaderColor ------------------------------------------------------------

struct ColouredVertex {
  float x, y, z;
  uint8_t rgba[4];
};

TEST_F(ShaderSetTest, ColourDrawsVertexColoursOpaqueOrFadedByTheVertexAlpha) {
  const uint8_t rgba[4] = {200, 100, 50, 128};
  std::vector<ColouredVertex> v;
  for (auto p : {std::pair{0, 0}, {0, 8}, {8, 0}, {8, 8}})
    v.push_back({(float)p.first, (float)p.second, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}});
  const GLuint buffer = Buffer(v.data(), v.size() * sizeof(ColouredVertex));
  const RGBA c = {200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0};
  for (int alpha : {255, 254, 0}) {
    SCOPED_TRACE(alpha);
    s_gl->Clear(kBackground);
    SentinelBlend(true);
    g_pShaderColor->Draw(nullptr, m_pixels, alpha, buffer, GL_TRIANGLE_STRIP, 4);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderColor->m_programs[alpha < 255 ? 0 : 1]);
    EXPECT_EQ(s.blend, alpha < 255);
    if (alpha < 255) EXPECT_EQ(s.src, GL_SRC_ALPHA);
    RGBA src = c;
    src.a = c.a * alpha / 255.0;
    const uint32_t want =
        alpha >= 255
            ? FromRGBA(c)
            : FromRGBA(Blend(src, ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    ExpectPixels(
        8, 8, [&](int, int) { return want; }, glharness::kShaderBlend);
  }
}

TEST_F(ShaderSetTest, BlendModesSelectTheirFunctionsAndOthersKeepIt) {
  std::vector<ColouredVertex> v;
  for (auto p : {std::pair{0, 0}, {0, 4}, {4, 0}, {4, 4}})
    v.push_back({(float)p.first, (float)p.second, 0, {255, 128, 0, 255}});
  const GLuint buffer = Buffer(v.data(), v.size() * sizeof(ColouredVertex));
  struct Case {
    int mode;
    GLenum src, dst;
  } cases[] = {{0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
               {1, GL_SRC_ALPHA, GL_ONE},
               {2, GL_ZERO, GL_SRC_COLOR},
               {7, GL_DST_COLOR, GL_SRC_COLOR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    s_gl->Clear(kBackground);
    SentinelBlend(false);
    g_pShaderColor->DrawBlendMode(m_pixels, 100, buffer, 4, GL_TRIANGLE_STRIP, c.mode);
    const GLState s = State();
    EXPECT_TRUE(s.blend) << "always on";
    EXPECT_EQ(s.src, (GLint)c.src);
    EXPECT_EQ(s.dst, (GLint)c.dst);
    const RGBA src = {1.0, 128 / 255.0, 0.0, 100 / 255.0};
    const uint32_t want = FromRGBA(Blend(src, ToRGBA(kBackground), c.src, c.dst));
    ExpectPixels(
        4, 4, [&](int, int) { return want; }, glharness::kShaderBlend);
  }
}

// --- CShaderFill -------------------------------------------------------------

TEST_F(ShaderSetTest, RectanglesPremultiplyForOneAndZeroBelowFullAlpha) {
  const uint32_t colour = 0x00C08040;
  struct Case {
    int alpha;
    GLenum src, dst;
    double k;  // expected rgb scale
  } cases[] = {{128, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 128 / 255.0},
               {128, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1.0},
               {255, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 1.0},
               {77, GL_ZERO, GL_SRC_COLOR, 77 / 255.0},
               {0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alpha << " " << c.src);
    s_gl->Clear(kBackground);
    SentinelBlend(false);
    g_pShaderFill->DrawRect(nullptr, m_pixels, c.alpha, 5, 3, colour, (int)c.src, (int)c.dst);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderFill->m_programs[CShaderFill::kRect]);
    EXPECT_EQ(s.buffer, (GLint)g_pShaderFill->UnitQuad());
    EXPECT_TRUE(s.blend);
    EXPECT_EQ(s.src, (GLint)c.src);
    RGBA src = Scale(ToRGBA(colour), c.k);
    src.a = c.alpha / 255.0;
    const uint32_t want = FromRGBA(Blend(src, ToRGBA(kBackground), c.src, c.dst));
    ExpectPixels(
        5, 3, [&](int, int) { return want; }, glharness::kShaderBlend);
  }
}

TEST_F(ShaderSetTest, BoxIsTheUnitCubesEdgesScaled) {
  float m[16];
  memcpy(m, m_pixels, sizeof m);
  m[12] += 0.5f * m_pixels[0];  // lines through pixel centres
  m[13] += 0.5f * m_pixels[5];
  s_gl->Clear(kBackground);
  g_pShaderFill->DrawBox(nullptr, m, 255, 10, 6, 0, 0x0000FF00, GL_ONE, GL_ZERO);
  EXPECT_EQ(State().program, g_pShaderFill->m_programs[CShaderFill::kBox]);
  // The cube's buffer: 24 vertices, the z = 0 square first.
  glBindBuffer(GL_ARRAY_BUFFER, (GLuint)State().buffer);
  GLint bytes = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
  EXPECT_EQ(bytes, 24 * 12);
  float first[6];
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof first, first);
  EXPECT_EQ(std::vector<float>(first, first + 6), (std::vector<float>{0, 0, 0, 1, 0, 0}));
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  auto at = [&](int x, int y) { return glharness::CHeadlessGL::PixelAt(px, W, x, y); };
  for (int x = 1; x < 9; x++) {
    EXPECT_EQ(at(x, 0), 0xFF00FF00u) << "top edge " << x;
    EXPECT_EQ(at(x, 6), 0xFF00FF00u) << "bottom edge " << x;
  }
  for (int y = 1; y < 5; y++) {
    EXPECT_EQ(at(0, y), 0xFF00FF00u) << "left edge " << y;
    EXPECT_EQ(at(10, y), 0xFF00FF00u) << "right edge " << y;
    EXPECT_EQ(at(5, y), kBackground) << "inside " << y;
  }
}

TEST_F(ShaderSetTest, StripBlendsOnlyBelowFullAlpha) {
  const std::vector<float> v = {0, 0, 0, 7, 0, 4, 0, 7, 4, 0, 0, 7, 4, 4, 0, 7};  // stride 16
  const GLuint buffer = Buffer(v);
  const uint32_t colour = 0x00FF8000;
  for (int alpha : {255, 100}) {
    SCOPED_TRACE(alpha);
    s_gl->Clear(kBackground);
    SentinelBlend(true);
    g_pShaderFill->DrawStrip(nullptr, m_pixels, alpha, colour, buffer, 16, GL_ONE,
                             GL_ONE_MINUS_SRC_ALPHA, 4);
    const GLState s = State();
    EXPECT_EQ(s.program, g_pShaderFill->m_programs[CShaderFill::kFlat]);
    EXPECT_EQ(s.blend, alpha < 255) << "full alpha switches blending off despite the factors";
    RGBA src = Scale(ToRGBA(colour), alpha / 255.0);
    src.a = alpha / 255.0;
    const uint32_t want =
        alpha == 255 ? (colour | 0xFF000000u)
                     : FromRGBA(Blend(src, ToRGBA(kBackground), GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
    ExpectPixels(
        4, 4, [&](int, int) { return want; }, glharness::kShaderBlend);
  }
}

TEST_F(ShaderSetTest, FlatAndShadedDrawsUseStraightColourAndTheFourthComponent) {
  // x, y, z, factor at stride 20 (one spare float), first vertex 1.
  const std::vector<float> v = {9,    9, 9, 9, 9, 0,    0, 0, 0.5f, 0, 0,    4, 0,
                                0.5f, 0, 4, 0, 0, 0.5f, 0, 4, 4,    0, 0.5f, 0};
  const GLuint buffer = Buffer(v);
  const uint32_t colour = 0x00FF8040;
  for (bool shaded : {false, true}) {
    SCOPED_TRACE(shaded);
    s_gl->Clear(kBackground);
    SentinelBlend(false);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (shaded)
      g_pShaderFill->DrawShaded(nullptr, m_pixels, 200, colour, buffer, GL_TRIANGLE_STRIP, 4, 20, 1,
                                7);
    else
      g_pShaderFill->Draw(nullptr, m_pixels, 200, colour, buffer, GL_TRIANGLE_STRIP, 4, 20, 1, 7);
    const GLState s = State();
    EXPECT_TRUE(s.blend);
    EXPECT_EQ(s.src, GL_SRC_ALPHA) << "blend mode 7 keeps the function";
    RGBA src = ToRGBA(colour);
    src.a = 200 / 255.0;
    if (shaded) src = Scale(src, 0.5);
    const uint32_t want =
        FromRGBA(Blend(src, ToRGBA(kBackground), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    ExpectPixels(
        4, 4, [&](int, int) { return want; }, glharness::kShaderBlend);
  }
}

}  // namespace
