#include "gl/shaders.h"

#include <stdio.h>

#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/rendercontext.h"
#include "gl/shaders_common.h"
#include "gl/shaders_effects.h"
#include "gl/shaders_yuv.h"

int32_t g_nPanelAlpha = 0;

CShaderAddMode* g_pShaderAddMode = nullptr;
CShaderTexture* g_pShaderTexture = nullptr;
CShaderTextureColors* g_pShaderTextureColors = nullptr;
CShaderTextureColorSwap* g_pShaderTextureColorSwap = nullptr;
CShaderText* g_pShaderText = nullptr;
CShaderTextAlphaMap* g_pShaderTextAlphaMap = nullptr;
CShaderColor* g_pShaderColor = nullptr;
CShaderFill* g_pShaderFill = nullptr;
CShaderRGBA* g_pShaderRGBA = nullptr;
CShaderColorSat* g_pShaderColorSat = nullptr;
CShaderPanel* g_pShaderPanel = nullptr;
CShaderPanelFade* g_pShaderPanelFade = nullptr;
CShaderDisc* g_pShaderDisc = nullptr;
CShaderRoundRect* g_pShaderRoundRect = nullptr;
CShaderLight* g_pShaderLight = nullptr;
CShaderLED* g_pShaderLED = nullptr;

namespace {

constexpr int kLogBytes = 1024;

template <class T>
void Drop(T*& object) {
  delete object;
  object = nullptr;
}

struct ShaderRow {
  void (*create)();
  void (*destroy)();
};

#define SHADER_ROW(global, ...)                            \
  ShaderRow {                                              \
    [] { global = new __VA_ARGS__; }, [] { Drop(global); } \
  }

// The set in creation order; DestroyShaders runs through it in the same
// order. A class joins the set by adding its row at its place here. The
// two texture classes nothing draws with (add mode, colour swap) have no
// row: their globals stay null.
const ShaderRow kShaderSet[] = {
    SHADER_ROW(g_pShaderTexture, CShaderTexture),
    SHADER_ROW(g_pShaderTextureColors, CShaderTextureColors),
    SHADER_ROW(g_pShaderText, CShaderText), SHADER_ROW(g_pShaderTextAlphaMap, CShaderTextAlphaMap),
    SHADER_ROW(g_pShaderColor, CShaderColor), SHADER_ROW(g_pShaderFill, CShaderFill),
    SHADER_ROW(g_pShaderYUV422, CShaderYUV422),
    SHADER_ROW(g_pShaderRGBA, CShaderRGBA), SHADER_ROW(g_pShaderColorSat, CShaderColorSat),
    SHADER_ROW(g_pShaderPanel, CShaderPanel(0)),
    SHADER_ROW(g_pShaderPanelFade, CShaderPanelFade(0)), SHADER_ROW(g_pShaderDisc, CShaderDisc),
    SHADER_ROW(g_pShaderRoundRect, CShaderRoundRect), SHADER_ROW(g_pShaderLight, CShaderLight),
    SHADER_ROW(g_pShaderEffects, CShaderEffects),
    SHADER_ROW(g_pShaderLED, CShaderLED),
    // Only where the extension exists (its source needs it).
    ShaderRow{[] {
                if (ExternalImageAvailable()) g_pShaderOES = new CShaderOES;
              },
              [] { Drop(g_pShaderOES); }},
};

#undef SHADER_ROW

}  // namespace

void CreateShaders() {
  for (const ShaderRow& row : kShaderSet) row.create();
}

void DestroyShaders() {
  for (const ShaderRow& row : kShaderSet) row.destroy();
}

// --- Compiling and linking -------------------------------------------------

void LogShaderError(uint32_t shader) {
  char log[kLogBytes] = {0};
  glGetShaderInfoLog(shader, kLogBytes, nullptr, log);
  printf("ERROR: %d:shader:\n%s\n\n", (int)shader, log);
  fflush(stdout);
}

uint32_t CompileShader(uint32_t type, const char* source) {
  const GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  LogShaderError(shader);
  // A failed shader is of no further use; keeping it only leaks its name.
  glDeleteShader(shader);
  return 0;
}

int32_t BuildProgram(const char* vertex, const char* fragment,
                     std::initializer_list<const char*> fixed,
                     std::initializer_list<ShaderLocation> uniforms,
                     std::initializer_list<ShaderLocation> attributes) {
  for (const ShaderLocation& l : uniforms) *l.location = -1;
  for (const ShaderLocation& l : attributes) *l.location = -1;
  const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex);
  const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment);
  if (vs == 0 || fs == 0) {
    // Linking without one of them would give a program that draws with
    // the fixed pipeline's leftovers.
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return -1;
  }
  const GLuint program = glCreateProgram();
  if (program == 0) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return -1;
  }
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  GLuint index = 0;
  for (const char* name : fixed) glBindAttribLocation(program, index++, name);
  glLinkProgram(program);
  // Attached shaders live on with the program until it is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[kLogBytes] = {0};
    glGetProgramInfoLog(program, kLogBytes, nullptr, log);
    printf("ERROR: %d:program:\n%s\n\n", (int)program, log);
    fflush(stdout);
    glDeleteProgram(program);
    return -1;
  }
  for (const ShaderLocation& l : uniforms)
    if (l.name != nullptr) *l.location = glGetUniformLocation(program, l.name);
  for (const ShaderLocation& l : attributes)
    if (l.name != nullptr) *l.location = glGetAttribLocation(program, l.name);
  return (int32_t)program;
}

// --- CGLProgram ------------------------------------------------------------

CGLProgram::CGLProgram() {
  for (int32_t& p : m_programs) p = -1;
}

CGLProgram::~CGLProgram() {
  for (int32_t p : m_programs)
    if (p != -1) glDeleteProgram((GLuint)p);
}

bool CGLProgram::Use(int index) const {
  if (m_programs[index] < 0) return false;
  glUseProgram((GLuint)m_programs[index]);
  return true;
}

void CGLProgram::SetOverrideColor(int32_t location, const RenderContext* context) {
  const uint32_t c = context ? context->tint : 0;
  glUniform4f(location, (float)(c & 255) / 255.0f, (float)((c >> 8) & 255) / 255.0f,
              (float)((c >> 16) & 255) / 255.0f, (float)(c >> 24) / 255.0f);
}

// --- Shared helpers --------------------------------------------------------

namespace shaders {

void ConstantAlphaBlend(int alpha) {
  if (alpha >= 255) {
    glDisable(GL_BLEND);
    return;
  }
  const float a = Unit(alpha);
  glEnable(GL_BLEND);
  glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
  glBlendColor(a, a, a, a);
}

void BlendOn(int src, int dst) {
  glEnable(GL_BLEND);
  glBlendFunc((GLenum)src, (GLenum)dst);
}

bool BlendModeFunction(int blendMode) {
  switch (blendMode) {
    case 0:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      return true;
    case 1:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      return true;
    case 2:
      glBlendFunc(GL_ZERO, GL_SRC_COLOR);
      return true;
    default:
      return false;
  }
}

void UniformColour(GLint location, uint32_t colour, float k, float a) {
  glUniform4f(location, Unit(colour & 255) * k, Unit((colour >> 8) & 255) * k,
              Unit((colour >> 16) & 255) * k, a);
}

void UniformMatrix(GLint location, const float* matrix) {
  glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

void Attribute(GLint location, int size, GLenum type, bool normalise, int stride,
               const void* offset) {
  if (location < 0) return;
  glVertexAttribPointer((GLuint)location, size, type, normalise ? GL_TRUE : GL_FALSE, stride,
                        offset);
  glEnableVertexAttribArray((GLuint)location);
}

uint32_t MakeBuffer(const float* floats, size_t count, size_t* bytes) {
  uint32_t name = CGLUploads::kNoName;
  *bytes = 0;
  CGLUploads::FillArrayBuffer(name, *bytes, floats, count * sizeof(float));
  return name;
}

void DeleteBuffer(uint32_t& name) {
  if (name == CGLUploads::kNoName) return;
  const GLuint n = name;
  glDeleteBuffers(1, &n);
  name = CGLUploads::kNoName;
}

}  // namespace shaders
