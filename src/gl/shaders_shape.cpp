// Shapes whose edges are computed per fragment: panel backgrounds, discs,
// rounded rectangles, rings and arcs, and the LED level meter.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "gl/gl_es.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/renderobject.h"
#include "gl/shaders.h"
#include "gl/shaders_common.h"
#include "graphics/dibdc.h"
#include "graphics/graphstore.h"

using namespace shaders;

namespace {

// --- Panels ----------------------------------------------------------------

// The screen position of the clip-space point p as a texture coordinate:
// variant 0 upright, 1 turned a quarter.
const char* const kPanelCoord[2] = {
    "  vec2 ndc = p.xy / p.w;\n"
    "  TexCoordOut = vec2((ndc.x + 1.0) / 2.0, (1.0 - ndc.y) / 2.0);\n",
    "  vec2 ndc = p.xy / p.w;\n"
    "  TexCoordOut = vec2((1.0 - ndc.y) / 2.0, (1.0 - ndc.x) / 2.0);\n",
};

const char kPanelVertexHead[] =
    "attribute vec4 Position;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 TexCoordOut;\n"
    "void main() {\n"
    "  vec4 p = u_MVPMatrix * Position;\n"
    "  gl_Position = p;\n";
const char kPanelFragment[] =
    "uniform sampler2D texture;\n"
    "varying vec2 TexCoordOut;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texture, TexCoordOut);\n"
    "}\n";

const char kPanelFadeVertexHead[] =
    "attribute vec4 Position;\n"
    "attribute float VertexAlpha;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform float FixedAlpha;\n"
    "varying vec2 TexCoordOut;\n"
    "varying float VertexAlphaOut;\n"
    "void main() {\n"
    "  VertexAlphaOut = VertexAlpha * FixedAlpha;\n"
    "  vec4 p = u_MVPMatrix * Position;\n"
    "  gl_Position = p;\n";
const char kPanelFadeFragment[] =
    "uniform sampler2D texture;\n"
    "varying vec2 TexCoordOut;\n"
    "varying float VertexAlphaOut;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(texture2D(texture, TexCoordOut).rgb, VertexAlphaOut);\n"
    "}\n";

std::string PanelVertex(const char* head, int variant) {
  return std::string(head) + kPanelCoord[variant == 1 ? 1 : 0] + "}\n";
}

// (alpha x g_nPanelAlpha) / 255, 0..255; 0 when nothing is to be drawn.
int PanelAlpha(int alpha) {
  return alpha <= 0 ? 0 : alpha * g_nPanelAlpha / 255;
}

// --- Discs -----------------------------------------------------------------

const char kSoftDiscVertex[] =
    "attribute vec4 a_Position;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_WorldCoord;\n"
    "void main() {\n"
    "  v_WorldCoord = a_Position.xy;\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";
const char kSoftDiscFragment[] =
    "uniform vec4 u_InputColor;\n"
    "uniform vec4 u_CircleDims;\n"
    "varying vec2 v_WorldCoord;\n"
    "void main() {\n"
    "  float f = clamp((u_CircleDims.w - length(v_WorldCoord - u_CircleDims.xy)) /\n"
    "                  (u_CircleDims.w - u_CircleDims.z), 0.0, 1.0);\n"
    "  gl_FragColor = u_InputColor * f;\n"
    "}\n";
const char kHardDiscVertex[] =
    "attribute vec4 a_Position;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform float u_Radius;\n"
    "varying vec2 v_Vect;\n"
    "void main() {\n"
    "  v_Vect = a_Position.xy;\n"
    "  gl_Position = u_MVPMatrix * (a_Position * vec4(u_Radius, u_Radius, 1.0, 1.0));\n"
    "}\n";
const char kHardDiscFragment[] =
    "uniform vec4 u_InputColor;\n"
    "varying vec2 v_Vect;\n"
    "void main() {\n"
    "  if (length(v_Vect) > 1.0) discard;\n"
    "  gl_FragColor = u_InputColor;\n"
    "}\n";

// --- Rounded rectangles ----------------------------------------------------

const char kMaskedVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec4 a_Color;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec4 v_Color;\n"
    "varying vec2 v_WorldCoord;\n"
    "void main() {\n"
    "  v_Color = a_Color;\n"
    "  v_WorldCoord = a_Position.xy;\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";
// Distance to the rectangle (left, top, right, bottom), y down; a corner
// region measures to the corner point only where its mask component is set
// (x top-left, y bottom-left, z top-right, w bottom-right).
const char kMaskedFragment[] =
    "uniform float u_Alpha;\n"
    "uniform vec4 u_RectDims;\n"
    "uniform vec2 u_Radius;\n"
    "uniform bvec4 u_Mask;\n"
    "varying vec4 v_Color;\n"
    "varying vec2 v_WorldCoord;\n"
    "void main() {\n"
    "  vec2 p = v_WorldCoord;\n"
    "  float dx = max(max(u_RectDims.x - p.x, p.x - u_RectDims.z), 0.0);\n"
    "  float dy = max(max(u_RectDims.y - p.y, p.y - u_RectDims.w), 0.0);\n"
    "  bool left = p.x < u_RectDims.x;\n"
    "  bool top = p.y < u_RectDims.y;\n"
    "  bool rounded = left ? (top ? u_Mask.x : u_Mask.y) : (top ? u_Mask.z : u_Mask.w);\n"
    "  float dist = rounded ? length(vec2(dx, dy)) : max(dx, dy);\n"
    "  float d = dist - u_Radius.x;\n"
    "  if (d > u_Radius.y) discard;\n"
    "  float a = u_Alpha;\n"
    "  if (d > 0.0) a *= (u_Radius.y - d) / u_Radius.y;\n"
    "  gl_FragColor = vec4(v_Color.rgb, v_Color.a * a);\n"
    "}\n";

const char kShapeVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_Vector;\n"
    "attribute vec4 a_Color;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform float u_Alpha;\n"
    "varying vec2 v_Vector;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  v_Vector = a_Vector;\n"
    "  v_Color = vec4(a_Color.rgb, a_Color.a * u_Alpha);\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";
// when_gt(d, 0) = max(sign(d), 0): d = 0 counts as inside.
const char kRingFragment[] =
    "uniform vec4 u_CircleDims;\n"
    "varying vec2 v_Vector;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  float d = length(v_Vector) - u_CircleDims.z;\n"
    "  float outside = max(sign(d), 0.0);\n"
    "  float fOut = max((u_CircleDims.x - d) / u_CircleDims.x, 0.0);\n"
    "  float fIn = clamp((u_CircleDims.y + u_CircleDims.w + d) / u_CircleDims.w, 0.0, 1.0);\n"
    "  float f = outside * fOut + (1.0 - outside) * fIn;\n"
    "  gl_FragColor = vec4(v_Color.rgb, v_Color.a * f);\n"
    "}\n";
const char kEdgeFragment[] =
    "uniform vec4 u_CircleDims;\n"
    "varying vec2 v_Vector;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  float d = clamp(length(v_Vector) - u_CircleDims.z, 0.0, u_CircleDims.x);\n"
    "  gl_FragColor = vec4(v_Color.rgb, v_Color.a * (1.0 - d / u_CircleDims.x));\n"
    "}\n";
const char kClipFragment[] =
    "uniform float u_Radius;\n"
    "varying vec2 v_Vector;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  if (length(v_Vector) > u_Radius) discard;\n"
    "  gl_FragColor = vec4(v_Color.rgb, 1.0);\n"
    "}\n";
const char kFillFragment[] =
    "varying vec2 v_Vector;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  gl_FragColor = v_Color;\n"
    "}\n";

const char kRoundQuadVertex[] =
    "attribute vec4 aPosition;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform vec2 uOutSize;\n"
    "uniform float uRadius;\n"
    "varying vec2 vVector;\n"
    "varying vec2 vPlace;\n"
    "void main() {\n"
    "  vec2 place = aPosition.xy * uOutSize + aPosition.zw * uRadius;\n"
    "  vVector = aPosition.zw * uRadius;\n"
    "  vPlace = place;\n"
    "  gl_Position = u_MVPMatrix * vec4(place, 0.0, 1.0);\n"
    "}\n";
const char kRoundQuadFragment[] =
    "uniform vec4 uColor;\n"
    "uniform float uRadius;\n"
    "varying vec2 vVector;\n"
    "varying vec2 vPlace;\n"
    "void main() {\n"
    "  float edge = clamp(uRadius + 1.0 - length(vVector), 0.0, 1.0);\n"
    "  gl_FragColor = uColor * edge;\n"
    "}\n";
// The texture runs from 0 at the shape's outer left/top edge to uTexSize
// at its outer right/bottom edge.
const char kRoundImageFragment[] =
    "uniform sampler2D uTexture;\n"
    "uniform vec4 uColor;\n"
    "uniform float uRadius;\n"
    "uniform vec2 uOutSize;\n"
    "uniform float uImageAlpha;\n"
    "uniform vec2 uTexSize;\n"
    "varying vec2 vVector;\n"
    "varying vec2 vPlace;\n"
    "void main() {\n"
    "  float edge = clamp(uRadius + 1.0 - length(vVector), 0.0, 1.0);\n"
    "  vec2 t = (vPlace + uRadius) / (uOutSize + 2.0 * uRadius) * uTexSize;\n"
    "  gl_FragColor = mix(uColor, texture2D(uTexture, t), uImageAlpha) * edge;\n"
    "}\n";

const char kArcVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_AngVector;\n"
    "attribute vec2 a_RadVector;\n"
    "attribute vec4 a_Color;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_AngVector;\n"
    "varying vec2 v_RadVector;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  v_AngVector = a_AngVector;\n"
    "  v_RadVector = a_RadVector;\n"
    "  v_Color = a_Color;\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";
// The two arcs differ in how the end half-planes combine: both (short arc)
// or either (long arc).
#define ARC_FRAGMENT(COMBINE)                                                                  \
  "uniform float u_Thickness;\n"                                                               \
  "uniform float u_InteriorAlpha;\n"                                                           \
  "uniform float u_Rad;\n"                                                                     \
  "uniform float u_Fade;\n"                                                                    \
  "uniform vec2 u_EndPointA;\n"                                                                \
  "uniform vec2 u_EndPointB;\n"                                                                \
  "uniform float u_Alpha;\n"                                                                   \
  "varying vec2 v_AngVector;\n"                                                                \
  "varying vec2 v_RadVector;\n"                                                                \
  "varying vec4 v_Color;\n"                                                                    \
  "void main() {\n"                                                                            \
  "  float r = length(v_RadVector);\n"                                                         \
  "  float halfT = u_Thickness / 2.0;\n"                                                       \
  "  float curve = clamp(u_Fade - (abs(r - u_Rad) - halfT), 0.0, u_Fade) / u_Fade;\n"          \
  "  float interior = r < u_Rad ? u_InteriorAlpha : 0.0;\n"                                    \
  "  float a = max(curve, interior);\n"                                                        \
  "  vec2 na = vec2(u_EndPointA.y, -u_EndPointA.x);\n"                                         \
  "  vec2 nb = vec2(-u_EndPointB.y, u_EndPointB.x);\n"                                         \
  "  float inA = max(sign(dot(na, v_AngVector)), 0.0);\n"                                      \
  "  float inB = max(sign(dot(nb, v_AngVector)), 0.0);\n"                                      \
  "  a *= " COMBINE                                                                            \
  ";\n"                                                                                        \
  "  float cap = min(length(v_RadVector - u_EndPointA), length(v_RadVector - u_EndPointB));\n" \
  "  float c = clamp(u_Fade - (cap - halfT), 0.0, u_Fade) / u_Fade;\n"                         \
  "  a = max(a, c);\n"                                                                         \
  "  gl_FragColor = vec4(v_Color.rgb, v_Color.a * a * u_Alpha);\n"                             \
  "}\n"

const char* const kArcFragments[2] = {ARC_FRAGMENT("inA * inB"),
                                      ARC_FRAGMENT("clamp(inA + inB, 0.0, 1.0)")};

#undef ARC_FRAGMENT

constexpr int kShapeStride = 36;
constexpr int kArcStride = 44;

// The round-rectangle draws: modes 0..2 switch blending on with their
// function, others leave blending alone.
void ShapeBlend(int blendMode) {
  if (blendMode < 0 || blendMode > 2) return;
  glEnable(GL_BLEND);
  BlendModeFunction(blendMode);
}

// The 54-vertex grid: 3 x 3 quads, row-major, two triangles each. Column
// c spans (selector, direction) from kSpan[c][0] to kSpan[c][1]; rows
// likewise.
void RoundQuadGrid(float* out) {
  const float kSpan[3][2][2] = {{{0, -1}, {0, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}};
  // Corners of the two triangles: (left or right, top or bottom).
  const int kCorners[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      for (const auto& c : kCorners) {
        const float* x = kSpan[col][c[0]];
        const float* y = kSpan[row][c[1]];
        *out++ = x[0];
        *out++ = y[0];
        *out++ = x[1];
        *out++ = y[1];
      }
}

float InnerOffset(int code) {
  if (code == 2) return 1.0f;
  if (code == 1) return 0.25f;
  return (float)code;
}

// --- LED meter -------------------------------------------------------------

const char kLEDVertex[] =
    "attribute vec4 aPosition;\n"
    "attribute vec3 aTexCoord;\n"
    "uniform mat4 uMVPMatrix;\n"
    "uniform vec2 uDXDY;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "  vTexCoord = aTexCoord.xy;\n"
    "  gl_Position = uMVPMatrix * (aPosition * vec4(uDXDY, 1.0, 1.0));\n"
    "}\n";
const char kLEDFragment[] =
    "uniform sampler2D texture;\n"
    "uniform vec4 uColor;\n"
    "uniform float uTheLevel;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "  vec4 t = texture2D(texture, vTexCoord);\n"
    "  float lit = t.b < uTheLevel ? 1.0 : 0.0;\n"
    "  gl_FragColor = uColor * t.r * (t.g + lit) * uColor.a;\n"
    "}\n";

uint8_t ByteOf(double v) {
  const double b = std::floor(v * 255.0);
  return (uint8_t)std::clamp(b, 0.0, 255.0);
}

}  // namespace

// --- CShaderPanel ----------------------------------------------------------

CShaderPanel::CShaderPanel(int variant) {
  const std::string vertex = PanelVertex(kPanelVertexHead, variant);
  m_programs[0] = BuildProgram(vertex.c_str(), kPanelFragment, {"Position"},
                               {{"u_MVPMatrix", &m_loc.mvp}}, {{"Position", &m_loc.position}});
}

void CShaderPanel::Draw(const RenderContext* context, const float* matrix, int alpha,
                        uint32_t buffer, uint32_t texture) {
  if (alpha <= 0 || !Use(0)) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  ConstantAlphaBlend(PanelAlpha(alpha));
  UniformMatrix(m_loc.mvp, matrix);
  FloatAttribute(m_loc.position, 3, 12, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// --- CShaderPanelFade ------------------------------------------------------

CShaderPanelFade::CShaderPanelFade(int variant) {
  const std::string vertex = PanelVertex(kPanelFadeVertexHead, variant);
  Locations& l = m_loc;
  m_programs[0] = BuildProgram(vertex.c_str(), kPanelFadeFragment, {"Position", "VertexAlpha"},
                               {{"u_MVPMatrix", &l.mvp}, {"FixedAlpha", &l.alpha}},
                               {{"Position", &l.position}, {"VertexAlpha", &l.vertexAlpha}});
}

void CShaderPanelFade::Draw(const RenderContext* context, const float* matrix, int alpha,
                            uint32_t buffer, uint32_t texture) {
  if (alpha <= 0 || !Use(0)) return;
  const Locations& l = m_loc;
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  BlendOn(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, 16, 0);
  FloatAttribute(l.vertexAlpha, 1, 16, 12);
  glUniform1f(l.alpha, Unit(PanelAlpha(alpha)));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 6);
}

// --- CShaderDisc -----------------------------------------------------------

CShaderDisc::CShaderDisc() {
  Locations& s = m_loc[0];
  m_programs[0] = BuildProgram(
      kSoftDiscVertex, kSoftDiscFragment, {"a_Position"},
      {{"u_MVPMatrix", &s.mvp}, {"u_InputColor", &s.colour}, {"u_CircleDims", &s.dims}},
      {{"a_Position", &s.position}});
  Locations& h = m_loc[1];
  m_programs[1] =
      BuildProgram(kHardDiscVertex, kHardDiscFragment, {"a_Position"},
                   {{"u_MVPMatrix", &h.mvp}, {"u_InputColor", &h.colour}, {"u_Radius", &h.dims}},
                   {{"a_Position", &h.position}});
  const float square[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
  m_square = MakeBuffer(square, 12, &m_squareBytes);
}

CShaderDisc::~CShaderDisc() {
  DeleteBuffer(m_square);
}

void CShaderDisc::SetColour(int index, int alpha, uint32_t colour, int blendMode) const {
  float k = 1.0f;
  switch (blendMode) {
    case 0:
      BlendOn(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case 1:
      BlendOn(GL_ONE, GL_ONE);
      k = Unit(alpha);
      break;
    case 2:
      BlendOn(GL_ZERO, GL_SRC_COLOR);
      k = Unit(alpha);
      break;
    default:
      break;
  }
  UniformColour(m_loc[index].colour, colour, k, Unit(alpha));
}

void CShaderDisc::DrawSoftDisc(const RenderContext* context, const float* matrix, int alpha,
                               uint32_t colour, float centreX, float centreY, float innerRadius,
                               float outerRadius, uint32_t buffer, int blendMode) {
  if (!Use(0)) return;
  const Locations& l = m_loc[0];
  SetColour(0, alpha, colour, blendMode);
  glUniform4f(l.dims, centreX, centreY, innerRadius, outerRadius);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, 12, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void CShaderDisc::DrawDisc(const RenderContext* context, const float* matrix, int alpha,
                           uint32_t colour, int blendMode, float radius) {
  if (!Use(1)) return;
  const Locations& l = m_loc[1];
  SetColour(1, alpha, colour, blendMode);
  glUniform1f(l.dims, radius);
  glBindBuffer(GL_ARRAY_BUFFER, m_square);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, 12, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// --- CShaderRoundRect ------------------------------------------------------

CShaderRoundRect::CShaderRoundRect() {
  {
    Locations& l = m_loc[kMasked];
    m_programs[kMasked] = BuildProgram(kMaskedVertex, kMaskedFragment, {"a_Position", "a_Color"},
                                       {{"u_MVPMatrix", &l.mvp},
                                        {"u_Alpha", &l.alpha},
                                        {"u_RectDims", &l.dims},
                                        {"u_Radius", &l.radius},
                                        {"u_Mask", &l.mask}},
                                       {{"a_Position", &l.position}, {"a_Color", &l.vertexColour}});
  }
  const char* shapes[4] = {kRingFragment, kEdgeFragment, kClipFragment, kFillFragment};
  for (int i = kRing; i <= kFill; i++) {
    Locations& l = m_loc[i];
    m_programs[i] = BuildProgram(
        kShapeVertex, shapes[i - kRing], {"a_Position"},
        {{"u_MVPMatrix", &l.mvp},
         {"u_Alpha", &l.alpha},
         {"u_CircleDims", &l.dims},
         {"u_Radius", &l.radius}},
        {{"a_Position", &l.position}, {"a_Vector", &l.vector}, {"a_Color", &l.vertexColour}});
  }
  for (int i = kRoundQuad; i <= kRoundImage; i++) {
    Locations& l = m_loc[i];
    int32_t sampler = -1;
    m_programs[i] = BuildProgram(
        kRoundQuadVertex, i == kRoundQuad ? kRoundQuadFragment : kRoundImageFragment, {"aPosition"},
        {{"u_MVPMatrix", &l.mvp},
         {"uColor", &l.colour},
         {"uOutSize", &l.outSize},
         {"uRadius", &l.radius},
         {"uImageAlpha", &l.imageAlpha},
         {"uTexSize", &l.texSize},
         {"uTexture", &sampler}},
        {{"aPosition", &l.position}});
  }
  for (int i = kShortArc; i <= kLongArc; i++) {
    ArcLocations& l = m_arc[i];
    m_arcPrograms[i] = BuildProgram(kArcVertex, kArcFragments[i], {},
                                    {{"u_MVPMatrix", &l.mvp},
                                     {"u_Thickness", &l.thickness},
                                     {"u_InteriorAlpha", &l.interior},
                                     {"u_Rad", &l.radius},
                                     {"u_Fade", &l.fade},
                                     {"u_EndPointA", &l.endA},
                                     {"u_EndPointB", &l.endB},
                                     {"u_Alpha", &l.alpha}},
                                    {{"a_Position", &l.position},
                                     {"a_AngVector", &l.angle},
                                     {"a_RadVector", &l.radial},
                                     {"a_Color", &l.colour}});
  }
  float grid[54 * 4];
  RoundQuadGrid(grid);
  m_quad = MakeBuffer(grid, 54 * 4, &m_quadBytes);
}

CShaderRoundRect::~CShaderRoundRect() {
  for (int32_t p : m_arcPrograms)
    if (p != -1) glDeleteProgram((GLuint)p);
  DeleteBuffer(m_quad);
}

// Program, blending, matrix and u_Alpha of a shape-layout draw; false
// (nothing done) without the program.
bool CShaderRoundRect::UseShape(int index, const float* matrix, int alpha, int blendMode) const {
  if (!Use(index)) return false;
  const Locations& l = m_loc[index];
  ShapeBlend(blendMode);
  UniformMatrix(l.mvp, matrix);
  glUniform1f(l.alpha, Unit(alpha));
  FloatAttribute(l.position, 3, kShapeStride, 0);
  FloatAttribute(l.vector, 2, kShapeStride, 12);
  FloatAttribute(l.vertexColour, 4, kShapeStride, 20);
  return true;
}

void CShaderRoundRect::CircleDims(int index, const RoundRectParams& p) const {
  // The difference in 64 bits: any two radii a controller sent have one.
  glUniform4f(m_loc[index].dims, (float)p.outerFade, InnerOffset(p.innerCode) * p.innerScale,
              (float)((int64_t)p.radius - p.outerFade), (float)p.innerFade);
}

void CShaderRoundRect::Draw(const RenderContext* context, const float* matrix, int alpha,
                            const RoundRectParams& params, const CRoundRectVBO* vbo,
                            int blendMode) {
  if (vbo == nullptr || vbo->m_bufferID == CRoundRectVBO::kNoBuffer) return;
  glBindBuffer(GL_ARRAY_BUFFER, vbo->m_bufferID);
  if (!UseShape(kRing, matrix, alpha, blendMode)) return;
  CircleDims(kRing, params);
  glDrawArrays(GL_TRIANGLES, 0, vbo->m_totalCount);
}

void CShaderRoundRect::DrawFilled(const RenderContext* context, const float* matrix, int alpha,
                                  const RoundRectParams& params, const CRoundRectVBO* vbo,
                                  int blendMode) {
  if (vbo == nullptr || vbo->m_bufferID == CRoundRectVBO::kNoBuffer) return;
  glBindBuffer(GL_ARRAY_BUFFER, vbo->m_bufferID);
  if (UseShape(kEdge, matrix, alpha, blendMode)) {
    CircleDims(kEdge, params);
    glDrawArrays(GL_TRIANGLES, 0, vbo->m_edgeCount);
  }
  if (vbo->m_totalCount != vbo->m_edgeCount && UseShape(kFill, matrix, alpha, blendMode))
    glDrawArrays(GL_TRIANGLES, vbo->m_edgeCount, vbo->m_totalCount - vbo->m_edgeCount);
}

void CShaderRoundRect::DrawVBO(const RenderContext* context, const float* matrix, float radius,
                               uint32_t buffer, int count) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Blend mode -1: blending untouched; the clip program has no alpha.
  if (!UseShape(kClip, matrix, 255, -1)) return;
  glUniform1f(m_loc[kClip].radius, radius);
  glDrawArrays(GL_TRIANGLES, 0, count);
}

void CShaderRoundRect::DrawRoundQuad(const RenderContext* context, const float* matrix,
                                     uint32_t colourABGR, int width, int height, int radius,
                                     int blendMode) {
  if (!Use(kRoundQuad)) return;
  DrawRoundGrid(kRoundQuad, matrix, colourABGR, width, height, radius, blendMode);
}

void CShaderRoundRect::DrawRoundImage(const RenderContext* context, const float* matrix,
                                      uint32_t colourABGR, CRenderObject* image, int imageAlpha,
                                      int width, int height, int radius, int blendMode) {
  if (image == nullptr || image->GetTexture() == CRenderObject::kNoName) return;
  if (!Use(kRoundImage)) return;
  const Locations& l = m_loc[kRoundImage];
  glBindTexture(GL_TEXTURE_2D, image->GetTexture());
  glUniform1f(l.imageAlpha, Unit(imageAlpha));
  glUniform2f(l.texSize, image->m_uScale, image->m_vScale);
  DrawRoundGrid(kRoundImage, matrix, colourABGR, width, height, radius, blendMode);
}

void CShaderRoundRect::DrawRoundGrid(int index, const float* matrix, uint32_t colourABGR, int width,
                                     int height, int radius, int blendMode) const {
  const Locations& l = m_loc[index];
  // The shape never leaves its outer rectangle, (-radius, -radius) to
  // (width + radius, height + radius): a negative radius counts as 0, and
  // a radius above half the outer rectangle's smaller side (an inner size
  // below 0) is held to it, the inner size growing back to 0 or more.
  const int64_t r = std::max(radius, 0);
  const int64_t outW = (int64_t)width + 2 * r, outH = (int64_t)height + 2 * r;
  if (outW <= 0 || outH <= 0) return;
  const int64_t held = std::min(r, std::min(outW, outH) / 2);
  float moved[16];
  if (held != r) {
    MatrixTranslate(matrix, moved, (float)(held - r), (float)(held - r), 0.0f);
    matrix = moved;
  }
  ShapeBlend(blendMode);
  glBindBuffer(GL_ARRAY_BUFFER, m_quad);
  UniformColour(l.colour, colourABGR, 1.0f, Unit(colourABGR >> 24));
  glUniform1f(l.radius, (float)held);
  glUniform2f(l.outSize, (float)(outW - 2 * held), (float)(outH - 2 * held));
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 4, 16, 0);
  glDrawArrays(GL_TRIANGLES, 0, 54);
}

void CShaderRoundRect::DrawArc(const RenderContext* context, const float* matrix, int alpha,
                               int interiorAlpha, uint32_t buffer, float radius, float thickness,
                               float fade, float start, float sweep, uint32_t mode, int count,
                               int blendMode) {
  const int index = sweep > 180.0f ? kLongArc : kShortArc;
  if (m_arcPrograms[index] < 0) return;
  const ArcLocations& l = m_arc[index];
  ShapeBlend(blendMode);
  glUseProgram((GLuint)m_arcPrograms[index]);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  UniformMatrix(l.mvp, matrix);
  glUniform1f(l.thickness, thickness);
  glUniform1f(l.interior, Unit(interiorAlpha));
  glUniform1f(l.radius, radius);
  glUniform1f(l.fade, fade);
  glUniform1f(l.alpha, Unit(alpha));
  const float kPi = 3.14159f;
  const float s = start * kPi / 180.0f, e = (start + sweep) * kPi / 180.0f;
  glUniform2f(l.endA, radius * sinf(s), radius * cosf(s));
  glUniform2f(l.endB, radius * sinf(e), radius * cosf(e));
  FloatAttribute(l.position, 3, kArcStride, 0);
  FloatAttribute(l.angle, 2, kArcStride, 12);
  FloatAttribute(l.radial, 2, kArcStride, 20);
  FloatAttribute(l.colour, 4, kArcStride, 28);
  glDrawArrays(mode, 0, count);
}

void CShaderRoundRect::DrawMasked(const RenderContext* context, const float* matrix, int alpha,
                                  int mask, float left, float top, float right, float bottom,
                                  float radius, float fade, uint32_t buffer, int count,
                                  uint32_t mode, int blendMode) {
  if (!Use(kMasked)) return;
  const Locations& l = m_loc[kMasked];
  ShapeBlend(blendMode);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glUniform1f(l.alpha, Unit(alpha));
  glUniform4f(l.dims, left, top - 0.5f, right + 0.5f, bottom);
  glUniform2f(l.radius, radius - fade, fade);
  glUniform4i(l.mask, (mask & 2) ? 1 : 0, (mask & 1) ? 1 : 0, (mask & 4) ? 1 : 0,
              (mask & 8) ? 1 : 0);
  UniformMatrix(l.mvp, matrix);
  FloatAttribute(l.position, 3, 16, 0);
  Attribute(l.vertexColour, 4, GL_UNSIGNED_BYTE, true, 16, (const void*)12);
  glDrawArrays(mode, 0, count);
}

// --- CShaderLED ------------------------------------------------------------

CShaderLED::CShaderLED() {
  Locations& l = m_loc;
  m_program = BuildProgram(
      kLEDVertex, kLEDFragment, {"aPosition"},
      {{"uMVPMatrix", &l.mvp}, {"uColor", &l.colour}, {"uDXDY", &l.dxdy}, {"uTheLevel", &l.level}},
      {{"aPosition", &l.position}, {"aTexCoord", &l.texCoord}});
  const float u = 18.0f / 32.0f;
  const float quad[24] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, u, 0, 0, 1, 1, 0, u, 1, 0};
  m_quad = MakeBuffer(quad, 24, &m_quadBytes);
}

CShaderLED::~CShaderLED() {
  if (m_item != nullptr) m_item->Release();
  if (m_program != -1) glDeleteProgram((GLuint)m_program);
  DeleteBuffer(m_quad);
}

CQVDibDC* CShaderLED::BuildBitmap(int count, int brightness) {
  const int n = std::clamp(count, 1, kMaxLEDs);
  CQVDibDC* dib = new CQVDibDC(32, 4 * n);
  uint32_t* bits = dib->GetBits();
  if (bits == nullptr) return dib;
  const int stride = dib->GetRowLength();
  memset(bits, 0, sizeof(uint32_t) * (size_t)stride * (size_t)(4 * n));
  const int half = n / 2;
  // One LED has no middle to light from: its glow divides by 1.
  const double glowScale = (double)std::max(half, 1);
  for (int k = 0; k < n; k++) {
    const double a = std::abs(half - k) / (double)(half + 1);
    const double b = std::max(a - 0.02, 0.0);
    const int g = k < half ? k + 1 : n - k + 1;
    const uint8_t glow = ByteOf(g / glowScale * brightness / 255.0);
    const uint8_t thresholds[6] = {ByteOf(a), ByteOf(b), ByteOf(b), ByteOf(a), 255, 255};
    for (int dot = 0; dot < 6; dot++)
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
          const bool edgeX = x == 0 || x == 3, edgeY = y == 0 || y == 3;
          const uint32_t shape = edgeX && edgeY ? 0x32 : (edgeX || edgeY ? 0x80 : 0xFF);
          bits[(size_t)(4 * k + y) * stride + 3 * dot + x] =
              shape | (uint32_t)glow << 8 | (uint32_t)thresholds[dot] << 16;
        }
  }
  return dib;
}

void CShaderLED::PrepareTexture(int count, int brightness) {
  if (count <= 0) {
    // Nothing to show: Draw stays silent until a real count comes.
    if (m_item != nullptr) m_item->Release();
    m_item = nullptr;
    m_count = m_brightness = 0;
    return;
  }
  count = std::min(count, kMaxLEDs);
  if (m_item == nullptr || count != m_count || brightness != m_brightness) {
    if (m_item != nullptr) m_item->Release();
    m_item = new CDIBDC32(BuildBitmap(count, brightness));
    m_count = count;
    m_brightness = brightness;
  }
  CGLDIB* texture = m_item->GetRenderObject();
  if (texture != nullptr) glBindTexture(GL_TEXTURE_2D, texture->m_textureID);
}

void CShaderLED::Draw(const float* matrix, int alpha, int width, int height, uint32_t colour,
                      float level, int src, int dst) {
  if (m_program < 0 || m_item == nullptr || m_item->GetRenderObject() == nullptr) return;
  const Locations& l = m_loc;
  glUseProgram((GLuint)m_program);
  glUniform2f(l.dxdy, (float)width, (float)height);
  UniformColour(l.colour, colour, 1.0f, Unit(alpha));
  glUniform1f(l.level, level);
  glBindBuffer(GL_ARRAY_BUFFER, m_quad);
  BlendOn(src, dst);
  FloatAttribute(l.position, 3, 24, 0);
  FloatAttribute(l.texCoord, 3, 24, 12);
  UniformMatrix(l.mvp, matrix);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
