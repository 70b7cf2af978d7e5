// Helpers the shader classes share: the blend conventions, colours as
// uniforms and attribute set-up that skips what a program lacks. Render
// thread only, like the classes.
#pragma once

#include <stdint.h>

#include "gl/glapi.h"

namespace shaders {

// Alpha 255 or more: blending off. Below: on, with GL_CONSTANT_ALPHA,
// GL_ONE_MINUS_CONSTANT_ALPHA and the blend colour alpha / 255.
void ConstantAlphaBlend(int alpha);
// Blending on, then glBlendFunc(src, dst).
void BlendOn(int src, int dst);
// The blend-mode selector: 0, 1, 2 set their function (true); other values
// keep the blend function (false). The switch is the caller's.
bool BlendModeFunction(int blendMode);

// glUniform4f(location, r x k, g x k, b x k, a) of a 0x00BBGGRR colour.
void UniformColour(GLint location, uint32_t colour, float k, float a);
void UniformMatrix(GLint location, const float* matrix);

// glVertexAttribPointer + glEnableVertexAttribArray, skipped at -1 (GL
// rejects both there). `offset` is a byte offset into the bound buffer, or
// a client pointer when no buffer is bound.
void Attribute(GLint location, int size, GLenum type, bool normalise, int stride,
               const void* offset);
inline void FloatAttribute(GLint location, int size, int stride, uintptr_t offset) {
  Attribute(location, size, GL_FLOAT, false, stride, (const void*)offset);
}

// A static array buffer made from `floats` (counted as an upload).
uint32_t MakeBuffer(const float* floats, size_t count, size_t* bytes);
void DeleteBuffer(uint32_t& name);

// Vertex sources more than one class builds from.
extern const char kSubImageVertex[];  // the unit quad scaled to uOutSize
extern const char kColouredVertex[];  // a_Position, a_Color bytes -> v_Color
extern const char kTexturedVertex[];  // Position, TexCoordIn (vec2) -> TexCoordOut

inline float Unit(int value) {
  return (float)value / 255.0f;
}
inline bool PremultipliesFor(int src) {
  return src == GL_ZERO || src == GL_ONE;
}

}  // namespace shaders
