#include "gl/graphicencoder.h"

#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/rendercontext.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"

namespace {

constexpr uint32_t kRectBytes = 8;   // four i16
constexpr uint32_t kPointBytes = 4;  // two i16

uint32_t BytesLeft(const CQVMSG* msg) {
  return msg->GetPosition() < msg->GetLength() ? msg->GetLength() - msg->GetPosition() : 0;
}

// Reads a u32 count of items of `itemBytes` each; false when the count does
// not read or its items cannot all be in the bytes left, so that a hostile
// count allocates nothing.
bool ReadCount(CQVMSG* msg, uint32_t itemBytes, uint32_t* count) {
  uint32_t n = 0;
  if (!msg->ReadInt(&n)) return false;
  if ((uint64_t)n * itemBytes > BytesLeft(msg)) return false;
  *count = n;
  return true;
}

bool ReadColour(CQVMSG* msg, uint32_t* colour) {
  *colour = msg->GetColor3B();
  return !msg->HasError();
}

// The two triangles of a rectangle: (x0,y0) (x1,y0) (x0,y1), (x0,y1) (x1,y0)
// (x1,y1); the top vertices get `top`, the bottom ones `bottom`.
void AddRect(CGraphicVertices& v, float x0, float y0, float x1, float y1) {
  v.Add(x0, y0), v.Add(x1, y0), v.Add(x0, y1);
  v.Add(x0, y1), v.Add(x1, y0), v.Add(x1, y1);
}

void AddRect(CGraphicVertices& v, float x0, float y0, float x1, float y1, uint32_t top,
             uint32_t bottom) {
  v.Add(x0, y0, top, 255), v.Add(x1, y0, top, 255), v.Add(x0, y1, bottom, 255);
  v.Add(x0, y1, bottom, 255), v.Add(x1, y0, top, 255), v.Add(x1, y1, bottom, 255);
}

struct RectF {
  float x0, y0, x1, y1;
};

RectF Corners(int x, int y, int width, int height) {
  return {(float)x, (float)y, (float)((int64_t)x + width), (float)((int64_t)y + height)};
}

// Reads `count` rectangles (the count has been checked against the bytes).
template <typename Each>
bool ReadRects(CQVMSG* msg, uint32_t count, Each each) {
  for (uint32_t i = 0; i < count; i++) {
    CDXYRect r = msg->GetDXYRect16();
    if (msg->HasError()) return false;
    each(r.x, r.y, r.width, r.height);
  }
  return true;
}

void AddDraw(std::vector<CGraphicDraw>* out, CGraphicDraw::Shader shader, uint32_t colour,
             int alpha, int mode, CGraphicVertices* v, float lineWidth) {
  CGraphicDraw d;
  d.shader = shader;
  d.colour = colour;
  d.alpha = alpha;
  d.mode = mode;
  d.count = v->Count();
  d.lineWidth = lineWidth;
  d.vertices = v;
  out->push_back(d);
}

}  // namespace

// --- Vertices ----------------------------------------------------------------

CGraphicVertices::~CGraphicVertices() {
  CGLDeleteQueues::DeleteBuffer(buffer);
}

void CGraphicVertices::Add(float x, float y) {
  float xyz[3] = {x, y, 0.0f};
  size_t at = bytes.size();
  bytes.resize(at + stride, 0);
  memcpy(bytes.data() + at, xyz, sizeof xyz);
}

void CGraphicVertices::Add(float x, float y, uint32_t colour, uint8_t alpha) {
  Add(x, y);
  uint8_t* rgba = bytes.data() + bytes.size() - stride + 12;
  rgba[0] = colour & 0xFF;
  rgba[1] = (colour >> 8) & 0xFF;
  rgba[2] = (colour >> 16) & 0xFF;
  rgba[3] = alpha;
}

float CGraphicVertices::X(int i) const {
  float v;
  memcpy(&v, bytes.data() + (size_t)i * stride, 4);
  return v;
}

float CGraphicVertices::Y(int i) const {
  float v;
  memcpy(&v, bytes.data() + (size_t)i * stride + 4, 4);
  return v;
}

uint32_t CGraphicVertices::Colour(int i) const {
  if (stride < 16) return 0;
  const uint8_t* p = bytes.data() + (size_t)i * stride + 12;
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// --- Type 1 ------------------------------------------------------------------

bool CFillRectPrimitive::Read(CQVMSG* msg) {
  uint32_t count = 0;
  if (!ReadColour(msg, &m_colour) || !msg->ReadInt(&m_alpha) || !ReadCount(msg, kRectBytes, &count))
    return false;
  m_vertices.bytes.reserve((size_t)count * 6 * m_vertices.stride);
  return ReadRects(msg, count, [&](int x, int y, int w, int h) {
    RectF r = Corners(x, y, w, h);
    AddRect(m_vertices, r.x0, r.y0, r.x1, r.y1);
  });
}

void CFillRectPrimitive::Plan(int alpha, const CGraphicParams&, std::vector<CGraphicDraw>* out) {
  if (!m_vertices.Count()) return;
  // The alpha field is a u32 from the controller: the product is taken in
  // 64 bits and held to the 0..255 a shader takes.
  int64_t a = (int64_t)alpha * m_alpha / 255;
  AddDraw(out, CGraphicDraw::FILL, m_colour, (int)std::min<int64_t>(a, 255),
          CGraphicDraw::TRIANGLES, &m_vertices, 0);
}

// --- Types 2 and 4 -------------------------------------------------------------

bool CGradientPrimitive::Read(CQVMSG* msg) {
  uint32_t c1 = 0, c2 = 0, c3 = 0, count = 0;
  if (!ReadColour(msg, &c1) || !ReadColour(msg, &c2)) return false;
  if (m_type == 4 && !ReadColour(msg, &c3)) return false;
  if (!ReadCount(msg, kRectBytes, &count)) return false;
  m_vertices.bytes.reserve((size_t)count * (m_type == 4 ? 12 : 6) * m_vertices.stride);
  return ReadRects(msg, count, [&](int x, int y, int w, int h) {
    RectF r = Corners(x, y, w, h);
    if (m_type == 4) {
      AddRect(m_vertices, r.x0, r.y0, r.x1, r.y1, c3, c3);
      AddRect(m_vertices, r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1, c1, c2);
    } else {
      AddRect(m_vertices, r.x0, r.y0, r.x1, r.y1, c1, c2);
    }
  });
}

void CGradientPrimitive::Plan(int alpha, const CGraphicParams&, std::vector<CGraphicDraw>* out) {
  if (!m_vertices.Count()) return;
  AddDraw(out, CGraphicDraw::COLOR, 0, (int)((int64_t)alpha * m_alphaFactor / 255),
          CGraphicDraw::TRIANGLES, &m_vertices, 0);
}

// --- Type 3 --------------------------------------------------------------------

bool CPLinePrimitive::Read(CQVMSG* msg) {
  uint32_t count = 0;
  uint8_t unused = 0;
  if (!ReadColour(msg, &m_colour) || !msg->ReadByte(&unused) ||
      !ReadCount(msg, kPointBytes, &count))
    return false;
  m_vertices.bytes.reserve((size_t)count * m_vertices.stride);
  for (uint32_t i = 0; i < count; i++) {
    int x = msg->GetShort(), y = msg->GetShort();
    if (msg->HasError()) return false;
    m_vertices.Add((float)x, (float)y);
  }
  return true;
}

void CPLinePrimitive::Plan(int alpha, const CGraphicParams&, std::vector<CGraphicDraw>* out) {
  if (!m_vertices.Count()) return;
  AddDraw(out, CGraphicDraw::FILL, m_colour, alpha, CGraphicDraw::LINE_STRIP, &m_vertices, 2.0f);
}

// --- Types 5 and 6 -------------------------------------------------------------

bool CGradientPrimitiveFixDY::Read(CQVMSG* msg) {
  uint32_t count = 0;
  uint16_t unused = 0;
  if (!ReadColour(msg, &m_colour1) || !ReadColour(msg, &m_colour2)) return false;
  if (m_type == 6 && !ReadColour(msg, &m_outlineColour)) return false;
  if (!msg->ReadShort(&unused) || !ReadCount(msg, kRectBytes, &count)) return false;
  m_rects.reserve(count);
  return ReadRects(msg, count, [&](int x, int y, int w, int h) {
    m_rects.push_back({x, y, w, h});
  });
}

namespace {

// value x target / design, integer division; a result below 2 becomes 1
// when the value was at least 1, so thin lines stay visible.
int32_t ScaleSide(int32_t value, int target, int design) {
  int64_t v = (int64_t)target * value / design;
  if (v < 2 && value >= 1) v = 1;
  return (int32_t)v;
}

int32_t ScalePos(int32_t value, int target, int design) {
  return (int32_t)((int64_t)value * target / design);
}

}  // namespace

void CGradientPrimitiveFixDY::Build(const CGraphicParams& p) {
  m_fill = std::make_unique<CGraphicVertices>(16);
  m_outline.reset();
  if (m_type == 6) m_outline = std::make_unique<CGraphicVertices>(12);
  bool scale = (p.style & 0x10000) && p.designWidth != 0 && p.designHeight != 0;
  for (Rect r : m_rects) {
    if (scale) {
      r = {ScalePos(r.x, p.targetWidth, p.designWidth),
           ScalePos(r.y, p.targetHeight, p.designHeight),
           ScaleSide(r.width, p.targetWidth, p.designWidth),
           ScaleSide(r.height, p.targetHeight, p.designHeight)};
    }
    RectF c = Corners(r.x, r.y, r.width, r.height);
    AddRect(*m_fill, c.x0, c.y0, c.x1, c.y1, m_colour1, m_colour2);
    if (m_outline) {
      m_outline->Add(c.x0, c.y0), m_outline->Add(c.x1, c.y0);
      m_outline->Add(c.x1, c.y0), m_outline->Add(c.x1, c.y1);
      m_outline->Add(c.x1, c.y1), m_outline->Add(c.x0, c.y1);
      m_outline->Add(c.x0, c.y1), m_outline->Add(c.x0, c.y0);
    }
  }
  m_builtWidth = p.targetWidth;
  m_builtHeight = p.targetHeight;
}

void CGradientPrimitiveFixDY::Plan(int alpha, const CGraphicParams& p,
                                   std::vector<CGraphicDraw>* out) {
  if (m_rects.empty() || p.targetWidth == 0 || p.targetHeight == 0) return;
  // Replaced arrays hand their buffers to the deletion queue.
  if (!m_fill || p.targetWidth != m_builtWidth || p.targetHeight != m_builtHeight) Build(p);
  AddDraw(out, CGraphicDraw::RGBA, 0, alpha, CGraphicDraw::TRIANGLES, m_fill.get(), 0);
  if (m_outline)
    AddDraw(out, CGraphicDraw::FILL, m_outlineColour, alpha, CGraphicDraw::LINES, m_outline.get(),
            1.0f);
}

// --- The encoder ---------------------------------------------------------------

namespace {

template <typename Primitive, typename... Args>
std::unique_ptr<CGraphicPrimitive> ReadPrimitive(CQVMSG* msg, Args... args) {
  auto p = std::make_unique<Primitive>(args...);
  if (!p->Read(msg)) return nullptr;
  return p;
}

}  // namespace

void CGraphicEncoder::Read(CQVMSG* msg) {
  m_list.clear();
  m_designWidth = msg->GetShort();
  m_designHeight = msg->GetShort();
  int32_t count = msg->GetInt();
  if (msg->HasError() || count < 1) return;
  for (int32_t i = 0; i < count; i++) {
    int type = msg->GetShort();
    // Every entry reads at least its type, so a huge count ends with the data.
    if (msg->HasError()) return;
    std::unique_ptr<CGraphicPrimitive> prim;
    switch (type) {
      case 1:
        prim = ReadPrimitive<CFillRectPrimitive>(msg);
        break;
      case 2:
      case 4:
        prim = ReadPrimitive<CGradientPrimitive>(msg, type);
        break;
      case 3:
        prim = ReadPrimitive<CPLinePrimitive>(msg);
        break;
      case 5:
      case 6:
        prim = ReadPrimitive<CGradientPrimitiveFixDY>(msg, type);
        break;
      default:
        continue;  // no data follows an unknown type
    }
    // A primitive that does not read whole ends the drawing: what follows
    // it cannot be found.
    if (!prim) return;
    m_list.push_back(std::move(prim));
  }
}

void CGraphicEncoder::Plan(int alpha, uint32_t style, int targetWidth, int targetHeight,
                           std::vector<CGraphicDraw>* out) {
  out->clear();
  CGraphicParams params;
  params.style = style;
  params.designWidth = m_designWidth;
  params.designHeight = m_designHeight;
  params.targetWidth = targetWidth;
  params.targetHeight = targetHeight;
  for (auto& p : m_list) p->Plan(alpha, params, out);
}

void CGraphicEncoder::Render(int alpha, const float* matrix, const RenderContext* context,
                             uint32_t style, int targetWidth, int targetHeight) {
  if (m_list.empty()) return;
  const float dx = context ? (float)context->offsetX : 0.0f;
  const float dy = context ? (float)context->offsetY : 0.0f;
  MatrixTranslate(matrix, m_matrix, dx, dy, 0.0f);
  Plan(alpha, style, targetWidth, targetHeight, &m_draws);
  for (const CGraphicDraw& d : m_draws) {
    CGraphicVertices* v = d.vertices;
    if (v->buffer == CGraphicVertices::kNoBuffer)
      CGLUploads::FillArrayBuffer(v->buffer, v->capacity, v->bytes.data(), v->bytes.size());
    if (d.lineWidth > 0) glLineWidth(d.lineWidth);
    switch (d.shader) {
      case CGraphicDraw::FILL:
        if (g_pShaderFill)
          g_pShaderFill->Draw(context, m_matrix, d.alpha, d.colour, v->buffer, (uint32_t)d.mode,
                              d.count, v->stride, 0, 0);
        break;
      case CGraphicDraw::COLOR:
        if (g_pShaderColor)
          g_pShaderColor->Draw(context, m_matrix, d.alpha, v->buffer, (uint32_t)d.mode, d.count);
        break;
      case CGraphicDraw::RGBA:
        if (g_pShaderRGBA)
          g_pShaderRGBA->Draw(context, m_matrix, d.alpha, v->buffer, (uint32_t)d.mode, d.count, 0,
                              nullptr);
        break;
    }
  }
}
