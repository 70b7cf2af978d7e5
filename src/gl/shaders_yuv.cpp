// The video shaders: YUV to RGB while drawing, and the external-image shader.
#include "gl/shaders_yuv.h"

#include <stdio.h>
#include <string.h>

#include "gl/glapi.h"
#include "gl/shaders_common.h"

using namespace shaders;

CShaderYUV422* g_pShaderYUV422 = nullptr;
CShaderOES* g_pShaderOES = nullptr;

namespace {

// rgb = ColourMatrix x (yuv - ColourOffset); the programs differ only in
// where the samples come from and what they write.
#define YUV_FRAGMENT(SAMPLERS, CHROMA, DECLS, BODY)               \
  "uniform sampler2D SamplerY;\n" SAMPLERS                        \
  "uniform mat3 ColourMatrix;\n"                                  \
  "uniform vec3 ColourOffset;\n"                                  \
  "varying vec2 TexCoordOut;\n" DECLS                             \
  "void main() {\n"                                               \
  "  vec3 yuv = vec3(texture2D(SamplerY, TexCoordOut).r, " CHROMA \
  ");\n"                                                          \
  "  vec3 rgb = ColourMatrix * (yuv - ColourOffset);\n" BODY "}\n"

#define PLANAR_SAMPLERS "uniform sampler2D SamplerCb;\nuniform sampler2D SamplerCr;\n"
#define PLANAR_CHROMA "texture2D(SamplerCb, TexCoordOut).r, texture2D(SamplerCr, TexCoordOut).r"
#define BIPLANAR_SAMPLERS "uniform sampler2D SamplerUV;\n"
#define BIPLANAR_CHROMA "texture2D(SamplerUV, TexCoordOut).ra"
#define WITH_ALPHA "uniform float AlphaValue;\n"

const char* const kFragments[CShaderYUV422::kPrograms] = {
    YUV_FRAGMENT(PLANAR_SAMPLERS, PLANAR_CHROMA, WITH_ALPHA,
                 "  gl_FragColor = vec4(rgb, AlphaValue);\n"),
    YUV_FRAGMENT(PLANAR_SAMPLERS, PLANAR_CHROMA, "", "  gl_FragColor = vec4(rgb, 1.0);\n"),
    YUV_FRAGMENT(BIPLANAR_SAMPLERS, BIPLANAR_CHROMA, WITH_ALPHA,
                 "  gl_FragColor = vec4(rgb, AlphaValue);\n"),
    YUV_FRAGMENT(BIPLANAR_SAMPLERS, BIPLANAR_CHROMA, "", "  gl_FragColor = vec4(rgb, 1.0);\n"),
    // Obscured: the picture's brightness in blue, the colour faded in by
    // ObscureValue.
    YUV_FRAGMENT(BIPLANAR_SAMPLERS, BIPLANAR_CHROMA, WITH_ALPHA "uniform float ObscureValue;\n",
                 "  float avg = (rgb.r + rgb.g + rgb.b) / 3.0;\n"
                 "  vec3 c = rgb * AlphaValue;\n"
                 "  gl_FragColor = vec4(c.r * ObscureValue, c.g * ObscureValue,\n"
                 "                      avg * (1.0 - ObscureValue) + c.b * ObscureValue,\n"
                 "                      AlphaValue);\n"),
};

const char kOESVertex[] =
    "attribute vec4 Position;\n"
    "attribute vec2 TexCoordIn;\n"
    "varying vec2 tc_i;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform vec4 input_color;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * Position;\n"
    "  tc_i = TexCoordIn;\n"
    "}\n";
// Compiles only where the extension exists; the set builds it only there.
const char kOESFragment[] =
    "#extension GL_OES_EGL_image_external : require\n"
    "uniform samplerExternalOES s_texture;\n"
    "varying vec2 tc_i;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(s_texture, tc_i);\n"
    "}\n";

constexpr int kTexturedStride = 20;

}  // namespace

YUVConversion GetYUVConversion(YUVColourCoding coding) {
  // Luma weights of red and blue; green is the rest.
  const double kr = coding.matrix == YUVMatrix::kBT709 ? 0.2126 : 0.299;
  const double kb = coding.matrix == YUVMatrix::kBT709 ? 0.0722 : 0.114;
  const double kg = 1.0 - kr - kb;
  // Limited range: luma 16..235 and chroma 16..240 of 255 stretched to
  // full scale; chroma is centred on 128 in both ranges.
  const bool limited = coding.range != YUVRange::kFull;
  const double ys = limited ? 255.0 / 219.0 : 1.0;
  const double cs = limited ? 255.0 / 224.0 : 1.0;
  const double crR = 2.0 * (1.0 - kr), cbB = 2.0 * (1.0 - kb);
  const double cbG = -cbB * kb / kg, crG = -crR * kr / kg;
  YUVConversion out;
  // Column-major: the Y column, the Cb column, the Cr column.
  const double m[9] = {ys, ys, ys, 0.0, cbG * cs, cbB * cs, crR * cs, crG * cs, 0.0};
  for (int i = 0; i < 9; i++) out.matrix[i] = (float)m[i];
  out.offset[0] = limited ? (float)(16.0 / 255.0) : 0.0f;
  out.offset[1] = out.offset[2] = (float)(128.0 / 255.0);
  return out;
}

CShaderYUV422::CShaderYUV422() {
  for (int i = 0; i < kPrograms; i++) {
    printf("Compiling YUV Shader Program %d\n", i);
    fflush(stdout);
    Program& p = m_yuv[i];
    const bool planar = i < 2;
    const bool alpha = i == 0 || i == 2 || i == 4;
    p.name = BuildProgram(kTexturedVertex, kFragments[i], {"Position", "TexCoordIn"},
                          {{"u_MVPMatrix", &p.mvp},
                           {"SamplerY", &p.samplerY},
                           {planar ? "SamplerCb" : nullptr, &p.samplerCb},
                           {planar ? "SamplerCr" : nullptr, &p.samplerCr},
                           {planar ? nullptr : "SamplerUV", &p.samplerUV},
                           {alpha ? "AlphaValue" : nullptr, &p.alpha},
                           {i == 4 ? "ObscureValue" : nullptr, &p.obscure},
                           {"ColourMatrix", &p.colourMatrix},
                           {"ColourOffset", &p.colourOffset}},
                          {{"Position", &p.position}, {"TexCoordIn", &p.texCoord}});
  }
}

CShaderYUV422::~CShaderYUV422() {
  for (Program& p : m_yuv) {
    if (p.name != -1) glDeleteProgram((GLuint)p.name);
    p.name = -1;
  }
}

bool CShaderYUV422::Begin(int i, const float* matrix, uint32_t buffer, int alpha,
                          YUVColourCoding coding) {
  const Program& p = m_yuv[i];
  if (p.name == -1) return false;
  glUseProgram((GLuint)p.name);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Straight alpha below 255, the picture's own colour otherwise.
  if (alpha < 255) {
    BlendOn(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  FloatAttribute(p.position, 3, kTexturedStride, 0);
  FloatAttribute(p.texCoord, 2, kTexturedStride, 12);
  UniformMatrix(p.mvp, matrix);
  const YUVConversion conversion = GetYUVConversion(coding);
  glUniformMatrix3fv(p.colourMatrix, 1, GL_FALSE, conversion.matrix);
  glUniform3fv(p.colourOffset, 1, conversion.offset);
  return true;
}

void CShaderYUV422::DrawPlanar(const RenderContext* context, const float* matrix, int alpha,
                               uint32_t buffer, uint32_t textureY, uint32_t textureCb,
                               uint32_t textureCr, unsigned mode, int count,
                               YUVColourCoding coding) {
  const int i = alpha >= 255 ? 1 : 0;
  if (!Begin(i, matrix, buffer, alpha, coding)) return;
  const Program& p = m_yuv[i];
  // Higher units first, unit 0 last, so that unit 0 stays active.
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, textureCr);
  glUniform1i(p.samplerCr, 2);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, textureCb);
  glUniform1i(p.samplerCb, 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureY);
  glUniform1i(p.samplerY, 0);
  if (i == 0) glUniform1f(p.alpha, Unit(alpha));
  glDrawArrays(mode, 0, count);
}

void CShaderYUV422::DrawBiPlanar(const RenderContext* context, const float* matrix, int alpha,
                                 uint32_t buffer, uint32_t textureY, uint32_t textureUV,
                                 int obscure, unsigned mode, int count, YUVColourCoding coding) {
  const int i = obscure >= 1 ? 4 : alpha >= 255 ? 3 : 2;
  if (!Begin(i, matrix, buffer, alpha, coding)) return;
  const Program& p = m_yuv[i];
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, textureUV);
  glUniform1i(p.samplerUV, 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureY);
  glUniform1i(p.samplerY, 0);
  if (i != 3) glUniform1f(p.alpha, Unit(alpha));
  if (i == 4) glUniform1f(p.obscure, 1.0f - Unit(obscure));
  glDrawArrays(mode, 0, count);
}

bool ExternalImageAvailable() {
  const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
  if (extensions == nullptr) return false;
  // Whole names only: a longer name that starts the same is another one.
  const char kName[] = "GL_OES_EGL_image_external";
  for (const char* at = strstr(extensions, kName); at; at = strstr(at + 1, kName)) {
    const char end = at[sizeof(kName) - 1];
    if ((at == extensions || at[-1] == ' ') && (end == ' ' || end == '\0')) return true;
  }
  return false;
}

CShaderOES::CShaderOES() {
  m_programs[0] = BuildProgram(kOESVertex, kOESFragment, {"Position", "TexCoordIn"},
                               {{"u_MVPMatrix", &m_mvp}, {"s_texture", &m_sampler}},
                               {{"Position", &m_position}, {"TexCoordIn", &m_texCoord}});
}

void CShaderOES::Draw(const RenderContext* context, const float* matrix, uint32_t buffer,
                      uint32_t texture, unsigned mode, int count) {
  if (!Use(0)) return;
  glActiveTexture(GL_TEXTURE0);
  glEnable(kTextureExternal);
  glBindTexture(kTextureExternal, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  FloatAttribute(m_position, 3, kTexturedStride, 0);
  FloatAttribute(m_texCoord, 2, kTexturedStride, 12);
  UniformMatrix(m_mvp, matrix);
  glDrawArrays(mode, 0, count);
  glDisable(kTextureExternal);
}
