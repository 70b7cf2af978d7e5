#include "gl/gl_vbo.h"

#include <algorithm>
#include <vector>

#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/ninecut.h"
#include "graphics/gldeletes.h"
#include "util/qvrect.h"

namespace {

// Integer sums of positions and sizes from the controller are taken in 64
// bits: hostile values give far-off vertices, never undefined arithmetic.
float Sum(int64_t a, int64_t b) {
  return (float)(a + b);
}

void PutVertex(float* v, float x, float y, float u, float tv) {
  v[0] = x;
  v[1] = y;
  v[2] = 0.0f;
  v[3] = u;
  v[4] = tv;
}

// Texture coordinates of the corners (X0, Y0), (X0, Y1), (X1, Y0), (X1, Y1)
// for each orientation, with U1, V1 the texture's scales.
void OrientedCorners(int orientation, float u1, float v1, float uv[4][2]) {
  static const float kTable[4][4][2] = {
      {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
      {{0, 1}, {1, 1}, {0, 0}, {1, 0}},
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
      {{1, 1}, {1, 0}, {0, 1}, {0, 0}},
  };
  for (int i = 0; i < 4; i++) {
    uv[i][0] = kTable[orientation][i][0] * u1;
    uv[i][1] = kTable[orientation][i][1] * v1;
  }
}

}  // namespace

CVBO::CVBO(const float* u, const float* v, const float* x, const float* y, int count) {
  if (count < 0) return;
  std::vector<float> vertices((size_t)count * kFloatsPerVertex);
  for (int i = 0; i < count; i++) PutVertex(&vertices[(size_t)i * 5], x[i], y[i], u[i], v[i]);
  m_vertexCount = count;
  m_kind = kArrays;
  Upload(vertices.data(), count);
}

CVBO::~CVBO() {
  CGLDeleteQueues::DeleteBuffer(m_bufferID);
}

void CVBO::Upload(const float* vertices, int count) {
  CGLUploads::FillArrayBuffer(m_bufferID, m_capacity, vertices,
                              (size_t)count * kFloatsPerVertex * sizeof(float));
}

void CVBO::UploadNew(const float* vertices, int count) {
  CGLDeleteQueues::DeleteBuffer(m_bufferID);
  m_bufferID = kNoBuffer;
  m_capacity = 0;
  Upload(vertices, count);
}

void CVBO::UploadQuad(float x0, float y0, float x1, float y1, const float uv[4][2]) {
  float v[4 * kFloatsPerVertex];
  PutVertex(v, x0, y0, uv[0][0], uv[0][1]);
  PutVertex(v + 5, x0, y1, uv[1][0], uv[1][1]);
  PutVertex(v + 10, x1, y0, uv[2][0], uv[2][1]);
  PutVertex(v + 15, x1, y1, uv[3][0], uv[3][1]);
  m_vertexCount = 4;
  m_mode = GL_TRIANGLE_STRIP;
  Upload(v, 4);
}

void CVBO::StoreSlice(int x, int y, int width, int height, float du, float dv, int startCap,
                      int endCap, int imageWidth, Kind kind) {
  m_texRect[2] = du;
  m_texRect[3] = dv;
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  m_startCap = startCap;
  m_endCap = endCap;
  m_imageWidth = imageWidth;
  m_kind = kind;
}

bool CVBO::Unchanged(Kind kind) const {
  return m_kind == kind && m_bufferID != kNoBuffer;
}

void CVBO::SetQuad(int x, int y, int width, int height, const CGLDIB* texture, int orientation) {
  const float u1 = texture ? texture->m_uScale : 1.0f;
  const float v1 = texture ? texture->m_vScale : 1.0f;
  if (orientation < 0 || orientation > 3) orientation = 0;
  if (Unchanged(kQuad) && x == m_x && y == m_y && width == m_width && height == m_height &&
      orientation == m_orientation && m_texRect[0] == 0.0f && m_texRect[1] == 0.0f &&
      m_texRect[2] == u1 && m_texRect[3] == v1)
    return;
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  m_orientation = orientation;
  m_texRect[0] = 0.0f;
  m_texRect[1] = 0.0f;
  m_texRect[2] = u1;
  m_texRect[3] = v1;
  m_kind = kQuad;
  float uv[4][2];
  OrientedCorners(orientation, u1, v1, uv);
  UploadQuad((float)x, (float)y, Sum(x, width), Sum(y, height), uv);
}

void CVBO::SetQuadUV(int width, int height, const float* uv) {
  const float du = uv[2] - uv[0], dv = uv[3] - uv[1];
  if (Unchanged(kQuadUV) && m_x == 0 && m_y == 0 && width == m_width && height == m_height &&
      m_texRect[0] == uv[0] && m_texRect[1] == uv[1] && m_texRect[2] == du && m_texRect[3] == dv)
    return;
  m_x = m_y = 0;
  m_width = width;
  m_height = height;
  m_orientation = 0;
  m_texRect[0] = uv[0];
  m_texRect[1] = uv[1];
  m_texRect[2] = du;
  m_texRect[3] = dv;
  m_kind = kQuadUV;
  const float corners[4][2] = {{uv[0], uv[1]}, {uv[0], uv[3]}, {uv[2], uv[1]}, {uv[2], uv[3]}};
  UploadQuad(0.0f, 0.0f, (float)width, (float)height, corners);
}

void CVBO::SetQuadSize(int width, int height, float u, float v) {
  m_x = m_y = 0;
  m_width = width;
  m_height = height;
  m_orientation = 0;
  m_kind = kQuadSize;
  const float corners[4][2] = {{0, 0}, {0, v}, {u, 0}, {u, v}};
  UploadQuad(0.0f, 0.0f, (float)width, (float)height, corners);
}

void CVBO::SetQuadSource(int x, int y, int width, int height, int sourceX, int sourceY,
                         int textureWidth, int textureHeight) {
  if (Unchanged(kQuadSource) && x == m_x && y == m_y && width == m_width && height == m_height &&
      sourceX == m_sourceX && sourceY == m_sourceY && textureWidth == m_sourceTexWidth &&
      textureHeight == m_sourceTexHeight)
    return;
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  m_sourceX = sourceX;
  m_sourceY = sourceY;
  m_sourceTexWidth = textureWidth;
  m_sourceTexHeight = textureHeight;
  m_kind = kQuadSource;
  const float tw = (float)textureWidth, th = (float)textureHeight;
  const float u0 = (float)sourceX / tw, v0 = (float)sourceY / th;
  const float u1 = Sum(sourceX, (int64_t)width - 1) / tw;
  const float v1 = Sum(sourceY, (int64_t)height - 1) / th;
  const float corners[4][2] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
  UploadQuad((float)x, (float)y, Sum(x, width), Sum(y, height), corners);
}

void CVBO::SetHStretch(int x, int y, int width, int height, const CGLDIB* texture, int startCap,
                       int endCap) {
  const int imageWidth = texture ? texture->m_imageWidth : width;
  const float U = texture ? texture->m_uScale : 1.0f;
  const float V = texture ? texture->m_vScale : 1.0f;
  StoreSlice(x, y, width, height, U, V, startCap, endCap, imageWidth, kHStretch);

  // Caps beyond what the width and the image hold are limited to them, and
  // an inverted rectangle is drawn empty: nothing lies outside it.
  const int64_t w = std::max(width, 0);
  const HeldCapPair caps = HeldCaps(startCap, endCap, w, imageWidth);
  const int64_t L = caps.start, R = caps.end;
  const float iw = (float)imageWidth;
  const float uL = (float)L / iw * U;
  const float uR = (float)((int64_t)imageWidth - R) / iw * U;
  const float xs[4] = {(float)x, Sum(x, L), Sum((int64_t)x + w, -R), Sum(x, w)};
  const float us[4] = {0.0f, uL, uR, U};
  const float y0 = (float)y, y1 = Sum(y, std::max(height, 0));
  float v[8 * kFloatsPerVertex];
  for (int i = 0; i < 4; i++) {
    PutVertex(v + 10 * i, xs[i], y0, us[i], 0.0f);
    PutVertex(v + 10 * i + 5, xs[i], y1, us[i], V);
  }
  m_vertexCount = 8;
  m_mode = GL_TRIANGLE_STRIP;
  UploadNew(v, 8);
}

void CVBO::SetNinePatch(int x, int y, int width, int height, const CGLDIB* texture, int border) {
  if (!texture) return;
  const int iw = texture->m_imageWidth, ih = texture->m_imageHeight;
  const float U = texture->m_uScale, V = texture->m_vScale;
  StoreSlice(x, y, width, height, U, V, border, border, iw, kNinePatch);
  m_vertexCount = 54;
  m_mode = GL_TRIANGLES;

  // Destination and source are cut the same way, so each patch's corners
  // match one to one. The border is cut as given up to the smallest side of
  // both (beyond half of it the corners overlap and the middle patches have
  // zero or negative size, all still inside both) and held there past it;
  // an inverted rectangle is drawn empty.
  const int w = std::max(width, 0), h = std::max(height, 0);
  const int b = std::min(HeldBorder(border, w, h), HeldBorder(border, iw, ih));
  const NinePatches d = CutNine(CQVRect(x, y, w, h), b);
  const NinePatches s = CutNine(CQVRect(0, 0, iw, ih), b);
  const CQVRect dst[9] = {d.topLeft, d.topRight, d.top,   d.bottomLeft, d.bottomRight,
                          d.bottom,  d.left,     d.right, d.centre};
  const CQVRect src[9] = {s.topLeft, s.topRight, s.top,   s.bottomLeft, s.bottomRight,
                          s.bottom,  s.left,     s.right, s.centre};

  float v[54 * kFloatsPerVertex];
  float* out = v;
  for (int p = 0; p < 9; p++) {
    const float X0 = (float)dst[p].x, Y0 = (float)dst[p].y;
    const float X1 = Sum(dst[p].x, dst[p].width), Y1 = Sum(dst[p].y, dst[p].height);
    const float U0 = (float)src[p].x / (float)iw * U, V0 = (float)src[p].y / (float)ih * V;
    const float U1 = Sum(src[p].x, src[p].width) / (float)iw * U;
    const float V1 = Sum(src[p].y, src[p].height) / (float)ih * V;
    // Two triangles: (X0, Y1), (X0, Y0), (X1, Y0) and (X0, Y1), (X1, Y0), (X1, Y1).
    const float corners[6][4] = {{X0, Y1, U0, V1}, {X0, Y0, U0, V0}, {X1, Y0, U1, V0},
                                 {X0, Y1, U0, V1}, {X1, Y0, U1, V0}, {X1, Y1, U1, V1}};
    for (const auto& c : corners) {
      PutVertex(out, c[0], c[1], c[2], c[3]);
      out += kFloatsPerVertex;
    }
  }
  UploadNew(v, 54);
}

void CScrollBarVBO::Update(int width, int height, const CGLDIB* texture, int horizontal,
                           int startCap, int endCap) {
  if (!texture) return;
  m_vertexCount = 8;
  m_mode = GL_TRIANGLE_STRIP;
  if (Unchanged(kScrollBar) && width == m_width && height == m_height &&
      startCap == m_barStartCap && endCap == m_barEndCap)
    return;
  m_width = width;
  m_height = height;
  m_barStartCap = startCap;
  m_barEndCap = endCap;
  m_kind = kScrollBar;

  // Each cap lies within the thumb and within the image (a thumb shorter
  // than both caps shows them overlapped); a negative size draws nothing.
  const int imageLength = horizontal ? texture->m_imageWidth : texture->m_imageHeight;
  const int length = std::max(horizontal ? width : height, 0);
  const int most = std::max(std::min(length, imageLength), 0);
  startCap = std::clamp(startCap, 0, most);
  endCap = std::clamp(endCap, 0, most);
  width = std::max(width, 0);
  height = std::max(height, 0);
  const float U = texture->m_uScale, V = texture->m_vScale;
  const float w = (float)width, h = (float)height, A = (float)startCap;
  float v[8 * kFloatsPerVertex];
  if (horizontal) {
    const float W = (float)texture->m_imageWidth;
    const float wB = Sum(width, -(int64_t)endCap);
    const float uA = A / W * U, uB = (float)((int64_t)texture->m_imageWidth - endCap) / W * U;
    const float xs[4] = {0.0f, A, wB, w}, us[4] = {0.0f, uA, uB, U};
    for (int i = 0; i < 4; i++) {
      PutVertex(v + 10 * i, xs[i], 0.0f, us[i], 0.0f);
      PutVertex(v + 10 * i + 5, xs[i], h, us[i], V);
    }
  } else {
    const float H = (float)texture->m_imageHeight;
    const float hB = Sum(height, -(int64_t)endCap);
    const float vA = A / H * V, vB = (float)((int64_t)texture->m_imageHeight - endCap) / H * V;
    const float ys[4] = {0.0f, A, hB, h}, vs[4] = {0.0f, vA, vB, V};
    for (int i = 0; i < 4; i++) {
      PutVertex(v + 10 * i, 0.0f, ys[i], 0.0f, vs[i]);
      PutVertex(v + 10 * i + 5, w, ys[i], U, vs[i]);
    }
  }
  Upload(v, 8);
}
