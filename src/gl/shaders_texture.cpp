// The texture shaders: image quads (plain, faded, recoloured, masked, cut to
// a circle, sub-rectangles), text tinted with a colour.
#include "gl/glapi.h"
#include "gl/rendercontext.h"
#include "gl/shaders.h"
#include "gl/shaders_common.h"

using namespace shaders;

namespace {

// --- Sources ---------------------------------------------------------------

#define COMMON_VERTEX(TEXCOORD)               \
  "attribute vec4 Position;\n"                \
  "attribute " TEXCOORD                       \
  " TexCoordIn;\n"                            \
  "varying " TEXCOORD                         \
  " TexCoordOut;\n"                           \
  "uniform mat4 u_MVPMatrix;\n"               \
  "void main() {\n"                           \
  "  gl_Position = u_MVPMatrix * Position;\n" \
  "  TexCoordOut = TexCoordIn;\n"             \
  "}\n"

const char kCommonVertex[] = COMMON_VERTEX("vec2");
const char kCommonVertex3[] = COMMON_VERTEX("vec3");

#define TEXTURE_FRAGMENT(DECLS, BODY) \
  "uniform sampler2D texture;\n"      \
  "varying vec2 TexCoordOut;\n" DECLS \
  "void main() {\n"                   \
  "  vec4 t = texture2D(texture, TexCoordOut);\n" BODY "}\n"

const char kAlphaFragment[] =
    TEXTURE_FRAGMENT("uniform float AlphaValue;\n", "  gl_FragColor = t * AlphaValue;\n");
const char kPlainFragment[] = TEXTURE_FRAGMENT("", "  gl_FragColor = t;\n");
const char kBlendColorFragment[] =
    TEXTURE_FRAGMENT("uniform float BlendLevel;\nuniform vec4 BlendColor;\n",
                     "  gl_FragColor = mix(BlendColor, t, BlendLevel);\n");
const char kOverrideFragment[] = TEXTURE_FRAGMENT(
    "uniform float AlphaValue;\nuniform vec4 overrideColor;\n",
    "  vec3 tinted = overrideColor.rgb * t.a * length(t.rgb);\n"
    "  gl_FragColor = vec4(mix(t.rgb, tinted, overrideColor.a), t.a) * AlphaValue;\n");

const char kPanelVertex[] =
    "attribute vec4 Position;\n"
    "attribute vec2 TexCoordIn;\n"
    "varying vec2 TexCoordOut;\n"
    "varying vec2 PanelCoordOut;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "void main() {\n"
    "  vec4 p = u_MVPMatrix * Position;\n"
    "  gl_Position = p;\n"
    "  PanelCoordOut = vec2((p.x / p.w + 1.0) / 2.0, (1.0 - p.y / p.w) / 2.0);\n"
    "  TexCoordOut = TexCoordIn;\n"
    "}\n";
const char kPanelFragment[] =
    "uniform sampler2D texture;\n"
    "uniform sampler2D panel;\n"
    "uniform float AlphaValue;\n"
    "varying vec2 TexCoordOut;\n"
    "varying vec2 PanelCoordOut;\n"
    "void main() {\n"
    "  float a = texture2D(texture, TexCoordOut).a * AlphaValue * 4.0;\n"
    "  gl_FragColor = vec4(texture2D(panel, PanelCoordOut).rgb, a);\n"
    "}\n";

const char kVertexAlphaFragment[] =
    "uniform sampler2D texture;\n"
    "uniform float AlphaValue;\n"
    "varying vec3 TexCoordOut;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texture, TexCoordOut.xy) * AlphaValue * TexCoordOut.z;\n"
    "}\n";

const char kRoundVertex[] =
    "attribute vec4 Position;\n"
    "attribute vec2 TexCoordIn;\n"
    "attribute vec2 RadCoordIn;\n"
    "varying vec2 TexCoordOut;\n"
    "varying vec2 RadCoordOut;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * Position;\n"
    "  TexCoordOut = TexCoordIn;\n"
    "  RadCoordOut = RadCoordIn;\n"
    "}\n";
// when_lt(x, 1): a fragment exactly on the circle is outside.
const char kRoundFragment[] =
    "uniform sampler2D texture;\n"
    "uniform float AlphaValue;\n"
    "varying vec2 TexCoordOut;\n"
    "varying vec2 RadCoordOut;\n"
    "void main() {\n"
    "  vec4 t = texture2D(texture, TexCoordOut);\n"
    "  float inside = max(sign(1.0 - length(RadCoordOut)), 0.0);\n"
    "  gl_FragColor = vec4(t.rgb, AlphaValue * inside);\n"
    "}\n";

}  // namespace

const char shaders::kTexturedVertex[] = COMMON_VERTEX("vec2");
const char shaders::kSubImageVertex[] =
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTexCoordIn;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform vec2 uOutSize;\n"
    "uniform vec4 uTexSize;\n"
    "varying vec2 vTexCoordOut;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * (aPosition * vec4(uOutSize, 1.0, 1.0));\n"
    "  vTexCoordOut = aTexCoordIn * uTexSize.xy + (1.0 - aTexCoordIn) * uTexSize.zw;\n"
    "}\n";

namespace {

const char kSubImageFragment[] =
    "uniform sampler2D texture;\n"
    "uniform float uAlphaValue;\n"
    "varying vec2 vTexCoordOut;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texture, vTexCoordOut) * uAlphaValue;\n"
    "}\n";

const char kTextFragment[] =
    "uniform sampler2D texture;\n"
    "uniform vec4 input_color;\n"
    "varying vec2 TexCoordOut;\n"
    "void main() {\n"
    "  gl_FragColor = input_color * texture2D(texture, TexCoordOut).a;\n"
    "}\n";
const char kGlyphVertex[] =
    "attribute vec4 aPosition;\n"
    "uniform mat4 uMVPMatrix;\n"
    "uniform vec2 uDXDY;\n"
    "uniform vec2 uTexXY;\n"
    "uniform vec2 uTexDXDY;\n"
    "varying vec2 TexCoordOut;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * (aPosition * vec4(uDXDY, 1.0, 1.0));\n"
    "  TexCoordOut = aPosition.xy * uTexDXDY + uTexXY;\n"
    "}\n";

enum { kAlpha, kPlain, kBlendColor, kPanelMask, kVertexAlpha, kOverride, kRoundMask, kSubImage };

constexpr int kTexturedStride = 20;

}  // namespace

// --- CShaderTexture --------------------------------------------------------

CShaderTexture::CShaderTexture() {
  struct Source {
    const char* vertex;
    const char* fragment;
  };
  const Source sources[8] = {
      {kCommonVertex, kAlphaFragment},        {kCommonVertex, kPlainFragment},
      {kCommonVertex, kBlendColorFragment},   {kPanelVertex, kPanelFragment},
      {kCommonVertex3, kVertexAlphaFragment}, {kCommonVertex, kOverrideFragment},
      {kRoundVertex, kRoundFragment},         {kSubImageVertex, kSubImageFragment},
  };
  for (int i = 0; i < 8; i++) {
    Locations& l = m_loc[i];
    const bool sub = i == kSubImage;
    m_programs[i] =
        BuildProgram(sources[i].vertex, sources[i].fragment,
                     sub ? std::initializer_list<const char*>{"aPosition", "aTexCoordIn"}
                         : std::initializer_list<const char*>{"Position", "TexCoordIn"},
                     {{"u_MVPMatrix", &l.mvp},
                      {sub ? "uAlphaValue" : "AlphaValue", &l.alpha},
                      {i == kOverride ? "overrideColor" : "BlendColor", &l.colour},
                      {"BlendLevel", &l.level},
                      {"texture", &l.texture},
                      {"panel", &l.panel},
                      {"uOutSize", &l.outSize},
                      {"uTexSize", &l.texSize}},
                     {{sub ? "aPosition" : "Position", &l.position},
                      {sub ? "aTexCoordIn" : "TexCoordIn", &l.texCoord},
                      {"RadCoordIn", &l.radius}});
  }
  const float quad[20] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1};
  m_quad = MakeBuffer(quad, 20, &m_quadBytes);
}

CShaderTexture::~CShaderTexture() {
  DeleteBuffer(m_quad);
}

void CShaderTexture::Setup(int index, const float* matrix, int stride, int texComponents) const {
  const Locations& l = m_loc[index];
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, stride, 0);
  FloatAttribute(l.texCoord, texComponents, stride, 12);
}

void CShaderTexture::Draw(const RenderContext* context, const float* matrix, int alpha,
                          uint32_t buffer, uint32_t texture, uint32_t mode, int count, int src,
                          int dst) {
  if (alpha <= 0) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  int index;
  if (context != nullptr && context->tint >= 0x1000000) {
    if (!Use(kOverride)) return;
    if (src != -1) glBlendFunc((GLenum)src, (GLenum)dst);
    index = kOverride;
    glUniform1f(m_loc[index].alpha, Unit(alpha));
    SetOverrideColor(m_loc[index].colour, context);
  } else if (src == -1) {
    if (!Use(kPlain)) return;
    ConstantAlphaBlend(alpha);
    index = kPlain;
  } else {
    index = alpha < 255 ? kAlpha : kPlain;
    if (!Use(index)) return;
    BlendOn(src, dst);
    if (index == kAlpha) glUniform1f(m_loc[index].alpha, Unit(alpha));
  }
  Setup(index, matrix, kTexturedStride, 2);
  glDrawArrays(mode, 0, count);
}

void CShaderTexture::DrawSubImage(const RenderContext* context, const float* matrix, int alpha,
                                  const SubImageRect& rect, uint32_t texture, uint32_t mode,
                                  int count, int src, int dst) {
  if (alpha <= 0 || !Use(kSubImage)) return;
  const Locations& l = m_loc[kSubImage];
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, m_quad);
  BlendOn(src, dst);
  glUniform1f(l.alpha, Unit(alpha));
  glUniform2f(l.outSize, (float)rect.outWidth, (float)rect.outHeight);
  glUniform4f(l.texSize, rect.u1, rect.v1, rect.u0, rect.v0);
  Setup(kSubImage, matrix, kTexturedStride, 2);
  glDrawArrays(mode, 0, count);
}

void CShaderTexture::DrawVertexAlpha(const RenderContext* context, const float* matrix, int alpha,
                                     uint32_t buffer, uint32_t texture, uint32_t mode, int count,
                                     int src, int dst) {
  if (alpha <= 0 || !Use(kVertexAlpha)) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  BlendOn(src, dst);
  glUniform1f(m_loc[kVertexAlpha].alpha, Unit(alpha));
  Setup(kVertexAlpha, matrix, 24, 3);
  glDrawArrays(mode, 0, count);
}

void CShaderTexture::DrawBlendColor(const RenderContext* context, const float* matrix, int alpha,
                                    uint32_t buffer, uint32_t texture, uint32_t mode, int count,
                                    uint32_t colour) {
  if (alpha <= 0) return;
  if (alpha >= 255) {
    Draw(context, matrix, 255, buffer, texture, mode, count, -1, -1);
    return;
  }
  if (!Use(kBlendColor)) return;
  const Locations& l = m_loc[kBlendColor];
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glDisable(GL_BLEND);
  UniformColour(l.colour, colour, 1.0f, 1.0f);
  glUniform1f(l.level, Unit(alpha));
  Setup(kBlendColor, matrix, kTexturedStride, 2);
  glDrawArrays(mode, 0, count);
}

void CShaderTexture::DrawPanelMask(const RenderContext* context, const float* matrix, int alpha,
                                   int alpha2, uint32_t buffer, uint32_t texture,
                                   uint32_t panelTexture, uint32_t mode, int count) {
  const int effective = alpha * g_nPanelAlpha;
  if (effective < 255 || !Use(kPanelMask)) return;
  const Locations& l = m_loc[kPanelMask];
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, panelTexture);
  glUniform1i(l.panel, 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(l.texture, 0);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glUniform1f(l.alpha, (float)(effective / 255) * Unit(alpha2) / 255.0f);
  BlendOn(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Setup(kPanelMask, matrix, kTexturedStride, 2);
  glDrawArrays(mode, 0, count);
}

void CShaderTexture::DrawRoundMask(const RenderContext* context, const float* matrix, int alpha,
                                   uint32_t buffer, uint32_t texture, uint32_t mode, int count,
                                   int src, int dst) {
  if (alpha <= 0 || !Use(kRoundMask)) return;
  const Locations& l = m_loc[kRoundMask];
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  BlendOn(src, dst);
  glUniform1f(l.alpha, Unit(alpha));
  Setup(kRoundMask, matrix, 28, 2);
  FloatAttribute(l.radius, 2, 28, 20);
  glDrawArrays(mode, 0, count);
}

// --- CShaderText -----------------------------------------------------------

CShaderText::CShaderText() {
  Locations& q = m_loc[0];
  m_programs[0] = BuildProgram(kCommonVertex, kTextFragment, {"Position", "TexCoordIn"},
                               {{"u_MVPMatrix", &q.mvp}, {"input_color", &q.colour}},
                               {{"Position", &q.position}, {"TexCoordIn", &q.texCoord}});
  Locations& g = m_loc[1];
  m_programs[1] = BuildProgram(kGlyphVertex, kTextFragment, {"aPosition"},
                               {{"uMVPMatrix", &g.mvp},
                                {"input_color", &g.colour},
                                {"uDXDY", &g.dxdy},
                                {"uTexXY", &g.texXY},
                                {"uTexDXDY", &g.texDXDY}},
                               {{"aPosition", &g.position}});
}

void CShaderText::Draw(const RenderContext* context, const float* matrix, int alpha,
                       uint32_t colour, uint32_t buffer, uint32_t texture, int src, int dst) {
  if (!Use(0)) return;
  const Locations& l = m_loc[0];
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  if (colour != m_lastColour || alpha != m_lastAlpha) {
    const float a = Unit(alpha);
    UniformColour(l.colour, colour, a, a);
    m_lastColour = colour;
    m_lastAlpha = alpha;
  }
  BlendOn(src, dst);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, kTexturedStride, 0);
  FloatAttribute(l.texCoord, 2, kTexturedStride, 12);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void CShaderText::DrawGlyph(const RenderContext* context, const float* matrix, int alpha,
                            uint32_t colour, uint32_t texture, const GlyphCell& cell) {
  if (g_pShaderFill == nullptr || !Use(1)) return;
  const Locations& l = m_loc[1];
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform2f(l.dxdy, (float)cell.width, (float)cell.height);
  glUniform2f(l.texXY, cell.texX, cell.texY);
  glUniform2f(l.texDXDY, cell.texWidth, cell.texHeight);
  UniformColour(l.colour, colour, 1.0f, Unit(alpha));
  glBindBuffer(GL_ARRAY_BUFFER, g_pShaderFill->UnitQuad());
  BlendOn(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, 12, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
