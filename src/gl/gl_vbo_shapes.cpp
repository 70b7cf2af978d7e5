#include "gl/gl_vbo_shapes.h"

#include <string.h>

#include <algorithm>

#include "gl/gl_es.h"
#include "gl/glupload.h"
#include "gl/ninecut.h"
#include "graphics/gldeletes.h"

namespace {

// Patches of the rounded shapes, in buffer order.
enum PatchKind {
  kTopLeft,
  kTopRight,
  kTop,
  kLeft,
  kRight,
  kBottomLeft,
  kBottomRight,
  kBottom,
  kCentre
};

struct RoundPatch {
  CQVRect rect;
  PatchKind kind;
};

// The patches written for a rounded shape of radius r over `outer`: corners
// always, edges and the centre only where they have an area (the centre
// only when wanted). Returns the count; `edges` counts those before the
// centre.
int RoundPatches(const CQVRect& outer, int r, bool withCentre, RoundPatch* out, int& edges) {
  const NinePatches p = CutNine(outer, r);
  int n = 0;
  auto add = [&](const CQVRect& rect, PatchKind kind, bool when) {
    if (when) out[n++] = {rect, kind};
  };
  auto hasArea = [](const CQVRect& q) { return q.width > 0 && q.height > 0; };
  add(p.topLeft, kTopLeft, true);
  add(p.topRight, kTopRight, true);
  add(p.top, kTop, p.top.width > 0);
  add(p.left, kLeft, hasArea(p.left));
  add(p.right, kRight, hasArea(p.right));
  add(p.bottomLeft, kBottomLeft, true);
  add(p.bottomRight, kBottomRight, true);
  add(p.bottom, kBottom, p.bottom.width > 0);
  edges = n;
  add(p.centre, kCentre, withCentre && hasArea(p.centre));
  return n;
}

// Corner vectors in radii at (X0, Y0), (X1, Y0), (X0, Y1), (X1, Y1): from the
// centre of the corner's circle to the vertex.
const signed char kCornerVectors[9][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},  // top-left
    {{0, -1}, {1, -1}, {0, 0}, {1, 0}},    // top-right
    {{0, -1}, {0, -1}, {0, 0}, {0, 0}},    // top
    {{-1, 0}, {0, 0}, {-1, 0}, {0, 0}},    // left
    {{0, 0}, {1, 0}, {0, 0}, {1, 0}},      // right
    {{-1, 0}, {0, 0}, {-1, 1}, {0, 1}},    // bottom-left
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},      // bottom-right
    {{0, 0}, {0, 0}, {0, 1}, {0, 1}},      // bottom
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}},      // centre
};

// A corner patch whose corner is not rounded is drawn square.
bool CornerRounded(PatchKind kind, int mask) {
  switch (kind) {
    case kTopLeft:
      return (mask & 2) != 0;
    case kTopRight:
      return (mask & 4) != 0;
    case kBottomLeft:
      return (mask & 1) != 0;
    case kBottomRight:
      return (mask & 8) != 0;
    default:
      return true;
  }
}

// The six vertices of a patch (two triangles) as corner indices:
// (X0, Y1), (X0, Y0), (X1, Y0), (X0, Y1), (X1, Y0), (X1, Y1).
const int kTriangleCorners[6] = {2, 0, 1, 2, 1, 3};

void CornerPosition(const CQVRect& r, int corner, float& x, float& y) {
  x = (float)((corner & 1) ? (int64_t)r.x + r.width : r.x);
  y = (float)((corner & 2) ? (int64_t)r.y + r.height : r.y);
}

float Channel(uint32_t colour, int shift) {
  return (float)((colour >> shift) & 0xFF) / 255.0f;
}

}  // namespace

// --- CGradientVBO ----------------------------------------------------------

CGradientVBO::~CGradientVBO() {
  CGLDeleteQueues::DeleteBuffer(m_bufferID);
}

void CGradientVBO::Update(const CQVRect& rect, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, int useAlpha) {
  const uint32_t colours[4] = {colour1, colour2, colour3, colour4};
  if (m_bufferID != kNoBuffer && rect == m_rect && memcmp(colours, m_colours, sizeof(colours)) == 0)
    return;
  m_rect = rect;
  memcpy(m_colours, colours, sizeof(colours));

  const float x0 = (float)rect.x, y0 = (float)rect.y;
  const float x1 = (float)((int64_t)rect.x + rect.width - 1) + 1.0f;
  const float y1 = (float)((int64_t)rect.y + rect.height - 1) + 1.0f;
  // Strip order (x0, y0), (x0, y1), (x1, y0), (x1, y1): colours 1, 3, 2, 4.
  const float pos[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
  const uint32_t order[4] = {colour1, colour3, colour2, colour4};
  unsigned char bytes[4 * kVertexBytes];
  for (int i = 0; i < 4; i++) {
    const float xyz[3] = {pos[i][0], pos[i][1], 0.0f};
    unsigned char* v = bytes + i * kVertexBytes;
    memcpy(v, xyz, sizeof(xyz));
    v[12] = order[i] & 0xFF;
    v[13] = (order[i] >> 8) & 0xFF;
    v[14] = (order[i] >> 16) & 0xFF;
    v[15] = useAlpha ? (order[i] >> 24) & 0xFF : 0xFF;
  }
  CGLUploads::FillArrayBuffer(m_bufferID, m_capacity, bytes, sizeof(bytes));
}

// --- CRoundRectVBO ---------------------------------------------------------

CRoundRectVBO::~CRoundRectVBO() {
  CGLDeleteQueues::DeleteBuffer(m_bufferID);
}

uint32_t CRoundRectVBO::LerpColor(uint32_t c1, uint32_t c2, int t, int n) {
  if (n < 1) return c1;
  // 64-bit products: a height or radius from the controller above 2^31 / 255
  // would overflow 32 bits; in-range results are the same.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    const int64_t v = (a * ((int64_t)n - t) + b * t) / n;
    out |= (shift < 24 ? (uint32_t)(v & 0xFF) : (uint32_t)v) << shift;
  }
  return out;
}

int32_t CRoundRectVBO::HeldOutset(int64_t outset, int64_t width, int64_t height) {
  const int64_t w = std::max<int64_t>(width, 0), h = std::max<int64_t>(height, 0);
  const int64_t side = std::max(w, h);
  const int64_t fit = (INT32_MAX - side) / 2;
  return (int32_t)std::clamp<int64_t>(outset, 0, std::min(side, fit));
}

int32_t CRoundRectVBO::HeldRadius(int64_t radius, int64_t width, int64_t height, int64_t outset) {
  const int64_t e = HeldOutset(outset, width, height);
  const int64_t side = std::min(std::max<int64_t>(width, 0), std::max<int64_t>(height, 0)) + 2 * e;
  return (int32_t)std::clamp<int64_t>(radius, 0, side / 2);
}

void CRoundRectVBO::Update(int width, int height, int radius, uint32_t topColour,
                           uint32_t bottomColour, int outset, int fill, int cornerMask) {
  if (m_bufferID != kNoBuffer && width == m_width && height == m_height && radius == m_radius &&
      topColour == m_topColour && bottomColour == m_bottomColour && outset == m_outset &&
      fill == m_fill && cornerMask == m_cornerMask)
    return;
  m_width = width;
  m_height = height;
  m_radius = radius;
  m_topColour = topColour;
  m_bottomColour = bottomColour;
  m_outset = outset;
  m_fill = fill;
  m_cornerMask = cornerMask;

  // Sizes a controller sent beyond the shape are held to it.
  const int e = HeldOutset(outset, width, height);
  radius = HeldRadius(radius, width, height, outset);
  width = std::max(width, 0);
  height = std::max(height, 0);
  const uint32_t cA = LerpColor(topColour, bottomColour, radius, height);
  const uint32_t cB = LerpColor(topColour, bottomColour, height - radius, height);
  const CQVRect outer(-e, -e, width + 2 * e, height + 2 * e);
  RoundPatch patches[9];
  int edges = 0;
  const int n = RoundPatches(outer, radius, fill != 0, patches, edges);

  float v[kMaxVertices * kFloatsPerVertex] = {};
  float* out = v;
  const float r = (float)radius;
  for (int i = 0; i < n; i++) {
    const PatchKind kind = patches[i].kind;
    uint32_t upper = cA, lower = cB;
    if (kind == kTopLeft || kind == kTopRight || kind == kTop) {
      upper = topColour;
      lower = cA;
    } else if (kind == kBottomLeft || kind == kBottomRight || kind == kBottom) {
      upper = cB;
      lower = bottomColour;
    }
    const bool rounded = CornerRounded(kind, cornerMask);
    for (int corner : kTriangleCorners) {
      CornerPosition(patches[i].rect, corner, out[0], out[1]);
      out[2] = 0.0f;
      const signed char* unit = kCornerVectors[kind][corner];
      out[3] = rounded && unit[0] ? unit[0] * r : 0.0f;
      out[4] = rounded && unit[1] ? unit[1] * r : 0.0f;
      const uint32_t c = (corner & 2) ? lower : upper;
      for (int k = 0; k < 4; k++) out[5 + k] = Channel(c, 8 * k);
      out += kFloatsPerVertex;
    }
  }
  m_edgeCount = 6 * edges;
  m_totalCount = 6 * n;
  CGLUploads::FillArrayBuffer(m_bufferID, m_capacity, v, sizeof(v));
}

// --- CRoundDIBVBO ----------------------------------------------------------

CRoundDIBVBO::~CRoundDIBVBO() {
  CGLDeleteQueues::DeleteBuffer(m_bufferID);
}

void CRoundDIBVBO::Update(int width, int height, int radius, int cornerMask) {
  if (m_bufferID != kNoBuffer && width == m_width && height == m_height && radius == m_radius &&
      cornerMask == m_cornerMask)
    return;
  m_width = width;
  m_height = height;
  m_radius = radius;
  m_cornerMask = cornerMask;

  radius = CRoundRectVBO::HeldRadius(radius, width, height);
  width = std::max(width, 0);
  height = std::max(height, 0);
  RoundPatch patches[9];
  int edges = 0;
  const int n = RoundPatches(CQVRect(0, 0, width, height), radius, true, patches, edges);
  float v[kMaxVertices * kFloatsPerVertex] = {};
  float* out = v;
  for (int i = 0; i < n; i++) {
    const bool rounded = CornerRounded(patches[i].kind, cornerMask);
    for (int corner : kTriangleCorners) {
      CornerPosition(patches[i].rect, corner, out[0], out[1]);
      out[2] = 0.0f;
      out[3] = out[0] / (float)width;
      out[4] = out[1] / (float)height;
      const signed char* unit = kCornerVectors[patches[i].kind][corner];
      out[5] = rounded ? (float)unit[0] : 0.0f;
      out[6] = rounded ? (float)unit[1] : 0.0f;
      out += kFloatsPerVertex;
    }
  }
  m_vertexCount = 6 * n;
  CGLUploads::FillArrayBuffer(m_bufferID, m_capacity, v, sizeof(v));
}

// --- CTextureColorVBO ------------------------------------------------------

CTextureColorVBO::~CTextureColorVBO() {
  CGLDeleteQueues::DeleteBuffer(m_bufferID);
}

void CTextureColorVBO::Update(const CQVRect& rect, const uint32_t* colours, int alpha,
                              const CGLDIB* texture, const CQVRect* source) {
  if (!texture) return;
  const bool same = m_bufferID != kNoBuffer && rect == m_rect && alpha == m_alpha &&
                    memcmp(colours, m_colours, sizeof(m_colours)) == 0 &&
                    texture->m_uScale == m_uScale && texture->m_vScale == m_vScale;
  m_rect = rect;
  m_alpha = alpha;
  memcpy(m_colours, colours, sizeof(m_colours));
  m_uScale = texture->m_uScale;
  m_vScale = texture->m_vScale;
  if (same) return;

  const float x0 = (float)rect.x, y0 = (float)rect.y;
  const float x1 = (float)((int64_t)rect.x + rect.width - 1);
  const float y1 = (float)((int64_t)rect.y + rect.height - 1);
  float u0 = 0.0f, v0 = 0.0f, u1 = m_uScale, v1 = m_vScale;
  if (source && texture->m_textureWidth > 0 && texture->m_textureHeight > 0) {
    const float tw = (float)texture->m_textureWidth, th = (float)texture->m_textureHeight;
    u0 = (float)source->x / tw;
    v0 = (float)source->y / th;
    u1 = (float)((int64_t)source->x + source->width) / tw;
    v1 = (float)((int64_t)source->y + source->height) / th;
  }
  const double a = alpha / 255.0;
  const float corners[4][4] = {
      {x0, y0, u0, v0}, {x0, y1, u0, v1}, {x1, y0, u1, v0}, {x1, y1, u1, v1}};
  float v[4 * kFloatsPerVertex];
  for (int i = 0; i < 4; i++) {
    float* out = v + i * kFloatsPerVertex;
    out[0] = corners[i][0];
    out[1] = corners[i][1];
    out[2] = 0.0f;
    out[3] = corners[i][2];
    out[4] = corners[i][3];
    for (int k = 0; k < 3; k++) out[5 + k] = (float)(((colours[i] >> (8 * k)) & 0xFF) * a / 255);
    out[8] = (float)a;
  }
  CGLUploads::FillArrayBuffer(m_bufferID, m_capacity, v, sizeof(v));
}
