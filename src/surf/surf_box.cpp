#include "surf/surf_box.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"

namespace {

SurfColourVertex Vertex(int32_t x, int32_t y, uint32_t colour, uint32_t opacity, uint32_t tint) {
  SurfColourVertex v;
  v.x = (float)x;
  v.y = (float)y;
  v.z = 0.0f;
  const uint32_t c = CSurf::TintColor(tint, colour);
  v.rgba[0] = c & 255;
  v.rgba[1] = (c >> 8) & 255;
  v.rgba[2] = (c >> 16) & 255;
  v.rgba[3] = (uint8_t)opacity;
  return v;
}

}  // namespace

std::vector<SurfColourVertex> BuildColorBoxGeometry(int32_t W, int32_t H, bool mirror,
                                                    const uint32_t colours[4],
                                                    const uint32_t opacities[4], uint32_t tint) {
  const int32_t xL = mirror ? W : 0, xR = mirror ? 0 : W;
  // Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  const struct {
    int32_t x, y;
    int corner;
  } order[6] = {{xL, 0, 0}, {xL, H, 2}, {xR, 0, 1}, {xR, 0, 1}, {xL, H, 2}, {xR, H, 3}};
  std::vector<SurfColourVertex> out;
  for (const auto& o : order)
    out.push_back(Vertex(o.x, o.y, colours[o.corner], opacities[o.corner], tint));
  return out;
}

int32_t BorderBoxWidth(int32_t W, int32_t H, uint32_t border) {
  int64_t b = border;
  if (W / 2 - 1 < b) b = W / 2 - 1;
  if (H / 2 - 1 < b) b = H / 2 - 1;
  // A box one pixel wide or high has no room for a border: a width of -1
  // would put the frame a pixel outside it.
  return (int32_t)std::max<int64_t>(b, 0);
}

std::vector<SurfColourVertex> BuildBorderBoxGeometry(int32_t W, int32_t H, uint32_t border,
                                                     const uint32_t colours[6],
                                                     const uint32_t opacities[6], uint32_t tint) {
  const int32_t b = BorderBoxWidth(W, H, border);
  const int32_t Wb = W - b, Hb = H - b;
  // (x, y, entry) per vertex, three per triangle, in drawing order.
  const int32_t v[54][3] = {
      {0, 0, 0}, {b, b, 2},   {0, b, 0},  {0, 0, 0}, {b, b, 2},   {b, 0, 0},   // top-left
      {b, 0, 0}, {Wb, b, 2},  {b, b, 2},  {b, 0, 0}, {Wb, b, 2},  {Wb, 0, 0},  // top
      {W, 0, 0}, {Wb, b, 2},  {W, b, 0},  {W, 0, 0}, {Wb, b, 2},  {Wb, 0, 0},  // top-right
      {0, H, 1}, {b, Hb, 3},  {0, Hb, 1}, {0, H, 1}, {b, Hb, 3},  {b, H, 1},   // bottom-left
      {b, H, 1}, {Wb, Hb, 3}, {b, Hb, 3}, {b, H, 1}, {Wb, Hb, 3}, {Wb, H, 1},  // bottom
      {W, H, 1}, {Wb, Hb, 3}, {W, Hb, 1}, {W, H, 1}, {Wb, Hb, 3}, {Wb, H, 1},  // bottom-right
      {0, b, 0}, {b, Hb, 3},  {0, Hb, 1}, {0, b, 0}, {b, Hb, 3},  {b, b, 2},   // left
      {W, b, 0}, {Wb, Hb, 3}, {W, Hb, 1}, {W, b, 0}, {Wb, Hb, 3}, {Wb, b, 2},  // right
      {b, b, 4}, {Wb, Hb, 5}, {b, Hb, 5}, {b, b, 4}, {Wb, Hb, 5}, {Wb, b, 4},  // centre
  };
  std::vector<SurfColourVertex> out;
  out.reserve(54);
  for (const auto& p : v) out.push_back(Vertex(p[0], p[1], colours[p[2]], opacities[p[2]], tint));
  return out;
}

// --- Shared paint -------------------------------------------------------------------

CSurfBoxBase::CSurfBoxBase(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                           uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind) {}

CSurfBoxBase::~CSurfBoxBase() {
  if (m_buffer != 0xFFFFFFFFu) CGLDeleteQueues::DeleteBuffer(m_buffer);
}

void CSurfBoxBase::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  const int32_t W = m_rect[o].width, H = m_rect[o].height;
  if (W < 1 || H < 1) return;
  if (m_flags & SURF_FLAG_SIZE) m_flags = (m_flags & ~SURF_FLAG_SIZE) | SURF_FLAG_CONTENT;
  if (ctx.tint != m_tintUsed) {
    m_flags |= SURF_FLAG_CONTENT;
    m_tintUsed = ctx.tint;
  }
  if ((uint32_t)o != m_geometryOrientation) {
    m_flags |= SURF_FLAG_CONTENT;
    m_geometryOrientation = (uint32_t)o;
  }
  if (m_flags & SURF_FLAG_CONTENT) {
    if (m_buffer != 0xFFFFFFFFu) CGLDeleteQueues::DeleteBuffer(m_buffer);
    m_buffer = 0xFFFFFFFFu;
    m_flags &= ~SURF_FLAG_CONTENT;
  }
  std::vector<SurfColourVertex> geometry;
  if (m_buffer == 0xFFFFFFFFu) {
    geometry = Build(W, H);
    ++m_builds;
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(m_buffer, capacity, geometry.data(),
                                geometry.size() * sizeof(SurfColourVertex));
  }
  UpdateMatrix(matrix, ctx);
  if (g_pShaderRGBA)
    g_pShaderRGBA->Draw(&ctx, m_modelMatrix, alpha, m_buffer, GL_TRIANGLES, m_kind == 22 ? 6 : 54,
                        BlendSelector(), nullptr);
}

// --- Colour box ---------------------------------------------------------------------

CSurfColorBox::CSurfColorBox(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurfBoxBase(parent, id, rect0, rect1, 22) {}

void CSurfColorBox::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  for (int i = 0; i < 4; i++) {
    m_colours[i] = msg->GetColor3B();
    m_opacities[i] = msg->GetByte();
  }
  m_flags |= SURF_FLAG_CONTENT;
}

std::vector<SurfColourVertex> CSurfColorBox::Build(int32_t W, int32_t H) {
  return BuildColorBoxGeometry(W, H, (m_style & 0x10000) != 0, m_colours, m_opacities, m_tintUsed);
}

// --- Border box ----------------------------------------------------------------------

CSurfBorderBox::CSurfBorderBox(CSurf* parent, uint32_t id, const CQVRect& rect0,
                               const CQVRect& rect1)
    : CSurfBoxBase(parent, id, rect0, rect1, 20) {}

void CSurfBorderBox::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  for (int i = 0; i < 6; i++) {
    m_colours[i] = msg->GetColor3B();
    m_opacities[i] = msg->GetByte();
  }
  m_border = msg->GetByte();
  m_flags |= SURF_FLAG_CONTENT;
}

std::vector<SurfColourVertex> CSurfBorderBox::Build(int32_t W, int32_t H) {
  return BuildBorderBoxGeometry(W, H, m_border, m_colours, m_opacities, m_tintUsed);
}
