#include "surf/surf_rect.h"

#include <algorithm>
#include <atomic>

#include "comm/qvmsg.h"
#include "gl/gl_vbo_shapes.h"
#include "surf/surf_animation.h"
#include "surf/surf_draw.h"
#include "surf/surfscene.h"

namespace {

std::atomic<CSurfLevelSource*> g_levels{nullptr};

bool IsBar(uint32_t style) {
  return (style & (SURF_RECT_LEVEL_BAR | SURF_RECT_PROGRESS_BAR)) != 0;
}

}  // namespace

CSurfLevelSource* GetSurfLevelSource() {
  return g_levels.load();
}
void SetSurfLevelSource(CSurfLevelSource* source) {
  g_levels.store(source);
}

CSurfRect::CSurfRect(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                     uint32_t colour, uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind),
      m_radius(0),
      m_border(0),
      m_ringOffset(0),
      m_shape(nullptr),
      m_shapeParam(-1),
      m_alpha0(255),
      m_alpha1(255) {
  m_color[0] = m_color[1] = colour;
}

CSurfRect::~CSurfRect() {
  CSurfScene* scene = GetSurfScene();
  if (scene && IsBar(m_style)) scene->RemoveTimers(this);
  delete m_shape;
}

void CSurfRect::SetStyle(uint32_t style) {
  CSurf::SetStyle(style);
  CSurfScene* scene = GetSurfScene();
  if (scene && IsBar(style)) scene->AddTimer(this, 125, 1);
}

void CSurfRect::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (m_kind == 0 || !msg) return;
  uint32_t c0 = msg->GetColor3B();
  uint32_t c1 = msg->GetColor3B();
  int32_t radius = msg->GetByte();
  int32_t border = m_border, ringOffset = m_ringOffset;
  switch (m_kind) {
    case 41:
      border = msg->GetInt();
      break;
    case 47:
      m_shapeParam = msg->GetInt();
      break;
    case 58:
      border = msg->GetInt();
      m_shapeParam = msg->GetInt();
      ringOffset = msg->GetInt();
      break;
    case 69:
      border = msg->GetInt();
      m_shapeParam = msg->GetInt();
      m_alpha0 = SurfClamp255(msg->GetInt());
      m_alpha1 = SurfClamp255(msg->GetInt());
      break;
    default:
      break;
  }
  if (c0 == m_color[0] && c1 == m_color[1] && radius == m_radius && border == m_border &&
      ringOffset == m_ringOffset)
    return;
  m_color[0] = c0;
  m_color[1] = c1;
  m_radius = radius;
  m_border = border;
  m_ringOffset = ringOffset;
  m_flags |= SURF_FLAG_CONTENT | SURF_FLAG_REDRAW;
  if (msg->GetMsgId() == 20117) Invalidate();
}

int32_t CSurfRect::FitRadius(int32_t radius, int32_t w, int32_t h) {
  int32_t half = (w < h ? w : h) / 2;
  return radius < half ? radius : half - 1;
}

int32_t CSurfRect::DrawnBorder(int32_t r, int32_t w, int32_t h) const {
  const int32_t border = m_border >= 2 ? m_border : 1;
  // A ring's width is held to what the rectangle holds: kind 58's ring
  // of r + b lies inside it, so r + b is at most half its smaller side;
  // the ring style's shape reaches b beyond it, b at most that half.
  const int32_t half = std::min(w, h) / 2;
  if (m_kind == 58) return std::min(border, half - r);
  if (m_style & SURF_RECT_RING) return std::min(border, half);
  return border;
}

int32_t CSurfRect::RingReach(int32_t w, int32_t h) const {
  const int32_t r = FitRadius(m_radius, w, h);
  if (m_kind != 58 || m_radius <= 0 || r < 2) return 0;
  // In quarter pixels; the offset's codes 1 and 2 hold for 0.25 and 1.
  const int64_t border = std::max(DrawnBorder(r, w, h), 0);
  const int64_t offset = m_ringOffset == 1   ? 1
                         : m_ringOffset == 2 ? 4
                                             : 4 * (int64_t)std::max(m_ringOffset, 0);
  // Every pixel that depth reaches into: the screen's projection places
  // the ring's edge a fraction of a pixel off the grid, and where the ring
  // bends into its corners its inner fade runs a little deeper.
  return (int32_t)std::min<int64_t>((8 * border + offset + 3) / 4, INT32_MAX);
}

void CSurfRect::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_id == 0) {
    if (m_flags & SURF_FLAG_CONTENT) {
      SurfSetClearColour(m_color[0]);
      m_flags &= ~SURF_FLAG_CONTENT;
    }
    return;
  }
  CQVRect b = GetBlendedRect(ctx);
  if (b.width <= 0 || b.height <= 0 || alpha <= 0) return;
  uint32_t c = GetTintedColor(&ctx, m_color[Idx((int)ctx.orientation)]);
  const CQVRect& lr = m_rect[Idx((int)ctx.orientation)];
  if (m_radius > 0) {
    UpdateMatrix(matrix, ctx);
    int32_t r = FitRadius(m_radius, lr.width, lr.height);
    if (r >= 2) {
      SurfRoundRect shape;
      shape.width = lr.width;
      shape.height = lr.height;
      shape.border = DrawnBorder(r, lr.width, lr.height);
      shape.colour1 = m_alpha0 << 24 | c;
      shape.colour2 = m_alpha1 << 24 | c;
      shape.shapeParam = m_shapeParam;
      shape.additive = (m_style & SURF_RECT_ADDITIVE) ? 1 : 0;
      if (m_kind == 58) {
        shape.radius = r + shape.border;
        shape.edge = 0;
        shape.fill = 0;
        shape.dims[0] = r + shape.border;
        shape.dims[1] = m_ringOffset;
        shape.dims[2] = shape.border;
        shape.dims[3] = shape.border;
      } else if (!(m_style & SURF_RECT_RING)) {
        shape.radius = r;
        shape.edge = 0;
        shape.fill = 1;
        shape.dims[0] = r;
        shape.dims[1] = 1;
        shape.dims[2] = shape.border;
        shape.dims[3] = 1;
      } else {
        shape.radius = r + shape.border;
        shape.edge = shape.border;
        shape.fill = 0;
        shape.dims[0] = r;
        shape.dims[1] = 1;
        shape.dims[2] = shape.border;
        shape.dims[3] = 1;
      }
      if (!m_shape) m_shape = new CRoundRectVBO();
      SurfDrawRoundRect(ctx, m_modelMatrix, alpha, *m_shape, shape);
      return;
    }
  }
  UpdateMatrix(matrix, ctx);
  SurfBlend blend = SURF_BLEND_ALPHA;
  if (m_style & SURF_RECT_ADDITIVE)
    blend = SURF_BLEND_ADD;
  else if (m_style & SURF_RECT_DARKEN)
    blend = SURF_BLEND_DARKEN;
  SurfDrawRect(ctx, m_modelMatrix, alpha, b.width, b.height, c, blend);
}

void CSurfRect::OnTimer() {
  // A clickable, zoomable rectangle has the base's timers too: the deferred
  // press and the trailing zoom report.
  CSurf::OnTimer();
  CSurfLevelSource* src = GetSurfLevelSource();
  if (!src || !m_parent) return;
  int player = src->IsPlayerActive();
  int server = src->IsServerActive();
  if (!player && !server) return;
  CSurfScene* scene = GetSurfScene();
  int o = scene ? Idx((int)scene->GetOrientation()) : 0;
  int32_t level = 0;
  uint32_t ms = 0;
  if (m_style & SURF_RECT_LEVEL_BAR) {
    if (server)
      src->GetServerLevel(&level);
    else
      src->GetPlayerLevel(&level);
    ms = 125;
  } else if (m_style & SURF_RECT_PROGRESS_BAR) {
    level = src->GetPlayerProgress();
    ms = 50;
  }
  CQVRect r = m_rect[o];
  const CQVRect& pr = m_parent->GetRect(o);
  if (r.height <= 0) {
    r.width = SurfWrap((int64_t)r.x + r.width - 1);
    r.x = 1;
    m_radius = (int32_t)(((int64_t)pr.height - 2) / 2);
  }
  level = level < 0 ? 0 : (level > 100 ? 100 : level);
  int32_t target = (int32_t)((int64_t)level * pr.width / 100);
  if (target == r.width) return;
  AnimateBar(o, r, CQVRect(r.x, 0, target, pr.height), target > r.width ? 50 : ms);
}

void CSurfRect::AnimateBar(int index, const CQVRect& from, const CQVRect& target, uint32_t ms) {
  AnimateRect(index, 6, from, target, 0, ms, 0, SURF_EASE_SCURVE, 0);
}
