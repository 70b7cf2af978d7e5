#include "gl/shaders_effects.h"

#include <string.h>

#include <vector>

#include "gl/glapi.h"
#include "gl/livebg.h"
#include "gl/shaders_common.h"

using namespace shaders;

CShaderEffects* g_pShaderEffects = nullptr;

namespace {

const char kEffectVertex[] =
    "uniform mat4 u_MVPMatrix;\n"
    "attribute vec2 TexCoordIn;\n"
    "attribute vec4 Position;\n"
    "attribute vec3 InputColor1;\n"
    "attribute vec3 InputColor2;\n"
    "varying vec2 TexCoordOut;\n"
    "varying vec3 InputColor1Out;\n"
    "varying vec3 InputColor2Out;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * Position;\n"
    "  TexCoordOut = TexCoordIn;\n"
    "  InputColor1Out = InputColor1;\n"
    "  InputColor2Out = InputColor2;\n"
    "}\n";

}  // namespace

std::string DesktopShaderSource(const char* source) {
  std::vector<char> text(source, source + strlen(source) + 1);
  StripPrecision(text.data());
  return std::string("#define lowp\n#define mediump\n#define highp\n") + text.data();
}

CShaderEffects::~CShaderEffects() {
  for (Slot& s : m_slots)
    if (s.program != -1) glDeleteProgram((GLuint)s.program);
}

int CShaderEffects::Find(const uint8_t* id) const {
  for (int i = 0; i < kSlots; i++)
    if (m_slots[i].used && memcmp(m_slots[i].id, id, 16) == 0) return i;
  return -1;
}

int CShaderEffects::Compile(const uint8_t* id, const char* fragment) {
  int index = -1;
  for (int i = 0; i < kSlots && index < 0; i++)
    if (!m_slots[i].used) index = i;
  for (int i = 0; i < kSlots && index < 0; i++)
    if (m_slots[i].refCount == 0) index = i;
  if (index < 0) return -1;
  Slot& s = m_slots[index];
  if (s.program != -1) glDeleteProgram((GLuint)s.program);
  const int32_t count = s.refCount;
  s = Slot();
  s.refCount = count;
  s.used = true;
  memcpy(s.id, id, 16);
  // A shader that does not build is reported (and deleted) by the builder;
  // the slot then holds the effect without a program and draws nothing.
  const std::string source = DesktopShaderSource(fragment ? fragment : "");
  // Position at location 0: a compatibility context draws nothing unless
  // array 0 is enabled.
  s.program = BuildProgram(kEffectVertex, source.c_str(), {"Position"},
                           {{"u_MVPMatrix", &s.mvp}, {"time", &s.time}},
                           {{"Position", &s.position},
                            {"TexCoordIn", &s.texCoord},
                            {"InputColor1", &s.colour1},
                            {"InputColor2", &s.colour2}});
  return index;
}

void CShaderEffects::AddRef(const uint8_t* id) {
  const int i = Find(id);
  if (i >= 0) m_slots[i].refCount++;
}

void CShaderEffects::Release(const uint8_t* id) {
  const int i = Find(id);
  if (i >= 0) m_slots[i].refCount--;
}

void CShaderEffects::Draw(const RenderContext* context, const float* matrix, int slot, int alpha,
                          uint32_t buffer, uint32_t timeMs, int blendMode) {
  if (slot < 0 || slot >= kSlots) return;
  const Slot& s = m_slots[slot];
  if (s.program < 0) return;
  glUseProgram((GLuint)s.program);
  if (s.time >= 0) glUniform1f(s.time, (float)(timeMs / 1000.0));
  switch (blendMode) {
    case 3:
      ConstantAlphaBlend(alpha);
      break;
    case 0:
    case 1:
      glEnable(GL_BLEND);
      BlendModeFunction(blendMode);
      break;
    default:
      glEnable(GL_BLEND);
      break;
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  FloatAttribute(s.position, 3, kStride, 0);
  FloatAttribute(s.texCoord, 2, kStride, 12);
  FloatAttribute(s.colour1, 3, kStride, 20);
  FloatAttribute(s.colour2, 3, kStride, 32);
  if (s.mvp >= 0) UniformMatrix(s.mvp, matrix);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
