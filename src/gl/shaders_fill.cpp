// Untextured geometry: vertex-coloured meshes, flat colours on rectangles,
// boxes, strips and meshes.
#include "gl/glapi.h"
#include "gl/shaders.h"
#include "gl/shaders_common.h"

using namespace shaders;

const char shaders::kColouredVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec4 a_Color;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "  v_Color = a_Color;\n"
    "}\n";

namespace {

const char kFadedFragment[] =
    "uniform vec4 input_color;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(v_Color.rgb, input_color.a * v_Color.a);\n"
    "}\n";
const char kOpaqueFragment[] =
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  gl_FragColor = v_Color;\n"
    "}\n";

const char kFlatVertex[] =
    "attribute vec4 a_Position;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";
const char kFlatFragment[] =
    "uniform vec4 input_color;\n"
    "void main() {\n"
    "  gl_FragColor = input_color;\n"
    "}\n";
const char kShadedVertex[] =
    "attribute vec4 a_Position;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying float factor;\n"
    "void main() {\n"
    "  factor = a_Position.w;\n"
    "  gl_Position = u_MVPMatrix * vec4(a_Position.xyz, 1.0);\n"
    "}\n";
const char kShadedFragment[] =
    "uniform vec4 input_color;\n"
    "varying float factor;\n"
    "void main() {\n"
    "  gl_FragColor = input_color * factor;\n"
    "}\n";
const char kRectVertex[] =
    "attribute vec4 aPosition;\n"
    "uniform mat4 uMVPMatrix;\n"
    "uniform vec2 uDXDY;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * (aPosition * vec4(uDXDY, 1.0, 1.0));\n"
    "}\n";
const char kBoxVertex[] =
    "attribute vec4 aPosition;\n"
    "uniform mat4 uMVPMatrix;\n"
    "uniform vec3 uBoxDims;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * (aPosition * vec4(uBoxDims, 1.0));\n"
    "}\n";
const char kUniformColourFragment[] =
    "uniform vec4 uColor;\n"
    "void main() {\n"
    "  gl_FragColor = uColor;\n"
    "}\n";

constexpr int kColouredStride = 16;

// k of the rectangle and box draws: premultiplied for GL_ZERO and GL_ONE
// below full alpha.
float RectK(int alpha, int src) {
  return PremultipliesFor(src) && alpha < 255 ? Unit(alpha) : 1;
}

}  // namespace

// --- CShaderColor ----------------------------------------------------------

CShaderColor::CShaderColor() {
  const char* fragments[2] = {kFadedFragment, kOpaqueFragment};
  for (int i = 0; i < 2; i++) {
    Locations& l = m_loc[i];
    m_programs[i] = BuildProgram(kColouredVertex, fragments[i], {"a_Position", "a_Color"},
                                 {{"u_MVPMatrix", &l.mvp}, {"input_color", &l.colour}},
                                 {{"a_Position", &l.position}, {"a_Color", &l.vertexColour}});
  }
}

void CShaderColor::Setup(int index, const float* matrix, uint32_t buffer) const {
  const Locations& l = m_loc[index];
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, kColouredStride, 0);
  Attribute(l.vertexColour, 4, GL_UNSIGNED_BYTE, true, kColouredStride, (const void*)12);
}

void CShaderColor::Draw(const RenderContext* context, const float* matrix, int alpha,
                        uint32_t buffer, uint32_t mode, int count) {
  const int index = alpha < 255 ? 0 : 1;
  if (!Use(index)) return;
  if (index == 0) {
    BlendOn(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUniform4f(m_loc[0].colour, 1, 1, 1, Unit(alpha));
  } else {
    glDisable(GL_BLEND);
  }
  Setup(index, matrix, buffer);
  glDrawArrays(mode, 0, count);
}

void CShaderColor::DrawBlendMode(const float* matrix, int alpha, uint32_t buffer, int count,
                                 uint32_t mode, int blendMode) {
  if (!Use(0)) return;
  glEnable(GL_BLEND);
  BlendModeFunction(blendMode);
  glUniform4f(m_loc[0].colour, 1, 1, 1, Unit(alpha));
  Setup(0, matrix, buffer);
  glDrawArrays(mode, 0, count);
}

// --- CShaderFill -----------------------------------------------------------

CShaderFill::CShaderFill() {
  struct Source {
    const char* vertex;
    const char* fragment;
    const char* position;
    const char* mvp;
    const char* colour;
    const char* scale;
  };
  const Source sources[4] = {
      {kFlatVertex, kFlatFragment, "a_Position", "u_MVPMatrix", "input_color", nullptr},
      {kShadedVertex, kShadedFragment, "a_Position", "u_MVPMatrix", "input_color", nullptr},
      {kRectVertex, kUniformColourFragment, "aPosition", "uMVPMatrix", "uColor", "uDXDY"},
      {kBoxVertex, kUniformColourFragment, "aPosition", "uMVPMatrix", "uColor", "uBoxDims"},
  };
  for (int i = 0; i < 4; i++) {
    const Source& s = sources[i];
    Locations& l = m_loc[i];
    m_programs[i] = BuildProgram(s.vertex, s.fragment, {s.position},
                                 {{s.mvp, &l.mvp}, {s.colour, &l.colour}, {s.scale, &l.scale}},
                                 {{s.position, &l.position}});
  }
  const float quad[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  m_quad = MakeBuffer(quad, 12, &m_quadBytes);
  // The square z = 0, the square z = 1, then the four vertical edges.
  float cube[24 * 3];
  const int square[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  float* v = cube;
  for (int z = 0; z < 2; z++)
    for (int e = 0; e < 4; e++)
      for (int end = 0; end < 2; end++) {
        *v++ = (float)square[e + end][0];
        *v++ = (float)square[e + end][1];
        *v++ = (float)z;
      }
  for (int e = 0; e < 4; e++)
    for (int z = 0; z < 2; z++) {
      *v++ = (float)square[e][0];
      *v++ = (float)square[e][1];
      *v++ = (float)z;
    }
  m_cube = MakeBuffer(cube, 24 * 3, &m_cubeBytes);
}

CShaderFill::~CShaderFill() {
  DeleteBuffer(m_quad);
  DeleteBuffer(m_cube);
}

void CShaderFill::DrawUnit(int index, const float* matrix, int alpha, const float* scale,
                           uint32_t colour, int src, int dst, uint32_t buffer, uint32_t mode,
                           int count) {
  if (!Use(index)) return;
  const Locations& l = m_loc[index];
  if (index == kRect)
    glUniform2f(l.scale, scale[0], scale[1]);
  else
    glUniform3f(l.scale, scale[0], scale[1], scale[2]);
  UniformColour(l.colour, colour, RectK(alpha, src), Unit(alpha));
  BlendOn(src, dst);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, 12, 0);
  glDrawArrays(mode, 0, count);
}

void CShaderFill::DrawRect(const RenderContext* context, const float* matrix, int alpha, int width,
                           int height, uint32_t colour, int src, int dst) {
  const float scale[2] = {(float)width, (float)height};
  DrawUnit(kRect, matrix, alpha, scale, colour, src, dst, m_quad, GL_TRIANGLE_STRIP, 4);
}

void CShaderFill::DrawBox(const RenderContext* context, const float* matrix, int alpha, int sizeX,
                          int sizeY, int sizeZ, uint32_t colour, int src, int dst) {
  const float scale[3] = {(float)sizeX, (float)sizeY, (float)sizeZ};
  DrawUnit(kBox, matrix, alpha, scale, colour, src, dst, m_cube, GL_LINES, 24);
}

void CShaderFill::DrawStrip(const RenderContext* context, const float* matrix, int alpha,
                            uint32_t colour, uint32_t buffer, int stride, int src, int dst,
                            int count) {
  if (!Use(kFlat)) return;
  const Locations& l = m_loc[kFlat];
  float k = 1.0f;
  if (alpha < 255) {
    BlendOn(src, dst);
    if (PremultipliesFor(src)) k = Unit(alpha);
  } else {
    glDisable(GL_BLEND);
  }
  UniformColour(l.colour, colour, k, Unit(alpha));
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, stride, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
}

void CShaderFill::DrawFlat(int index, const float* matrix, int alpha, uint32_t colour,
                           uint32_t buffer, uint32_t mode, int count, int stride, int first,
                           int blendMode) {
  if (!Use(index)) return;
  const Locations& l = m_loc[index];
  glEnable(GL_BLEND);
  BlendModeFunction(blendMode);
  UniformColour(l.colour, colour, 1.0f, Unit(alpha));
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, index == kShaded ? 4 : 3, stride, 0);
  glDrawArrays(mode, first, count);
}

void CShaderFill::Draw(const RenderContext* context, const float* matrix, int alpha,
                       uint32_t colour, uint32_t buffer, uint32_t mode, int count, int stride,
                       int first, int blendMode) {
  DrawFlat(kFlat, matrix, alpha, colour, buffer, mode, count, stride, first, blendMode);
}

void CShaderFill::DrawShaded(const RenderContext* context, const float* matrix, int alpha,
                             uint32_t colour, uint32_t buffer, uint32_t mode, int count, int stride,
                             int first, int blendMode) {
  DrawFlat(kShaded, matrix, alpha, colour, buffer, mode, count, stride, first, blendMode);
}
