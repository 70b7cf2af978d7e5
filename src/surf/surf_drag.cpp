#include "surf/surf_drag.h"

#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Each byte (b x level + a x (32 - level)) / 32.
uint32_t BlendBytes(uint32_t a, uint32_t b, uint32_t level) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 255, y = (b >> shift) & 255;
    out |= ((y * level + x * (32 - level)) / 32) << shift;
  }
  return out;
}

void ReleaseBuffer(uint32_t& name) {
  if (name != kNone) CGLDeleteQueues::DeleteBuffer(name);
  name = kNone;
}

void FillBuffer(uint32_t& name, const float* v, size_t floats) {
  size_t capacity = 0;
  CGLUploads::FillArrayBuffer(name, capacity, v, floats * sizeof(float));
}

int32_t ParentWidth(CSurf* s, int index) {
  return s->GetParent() ? s->GetParent()->GetClientRect(index).width : 0;
}

int32_t ParentHeight(CSurf* s, int index) {
  return s->GetParent() ? s->GetParent()->GetClientRect(index).height : 0;
}

uint32_t GlobalOrientation() {
  CSurfScene* scene = GetSurfScene();
  return scene ? scene->GetOrientation() : 0;
}

}  // namespace

// --- Shared --------------------------------------------------------------------------

CSurfDragBase::CSurfDragBase(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 0), m_unused(id) {}

CSurfDragBase::~CSurfDragBase() {
  ReleaseBuffer(m_outline);
}

void CSurfDragBase::Highlight() {
  StopAnimation(0, -1);
  if (m_level != 32) Invalidate();
  m_level = 32;
}

void CSurfDragBase::FadeLevel() {
  AddAnimation(0, (int32_t)m_level, 0, kFadeMs, 0, SURF_EASE_LINEAR, 1, 0, 1, 0);
}

void CSurfDragBase::OnAnimation(CSurfAnimation* animation) {
  if (animation->GetType() != 0) {
    CSurf::OnAnimation(animation);
    return;
  }
  // The level is a blend weight of 0..32.
  m_level = (uint32_t)std::min(std::max(animation->GetValue(), 0), 32);
  Invalidate();
}

uint32_t CSurfDragBase::OutlineColour() const {
  // The level is a weight of 0..32.
  return BlendBytes(m_restColour, m_activeColour, std::min(m_level, 32u));
}

void CSurfDragBase::SendReport(const int32_t* values, int n) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20185, 12 + 4 * n, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(20);
  msg.WriteInt(scene->GetOrientation());
  for (int i = 0; i < n; i++) msg.WriteInt((uint32_t)values[i]);
  scene->SendReport(&msg);
}

void CSurfDragBase::DrawOutline(int alpha, RenderContext& ctx, const float* matrix, int32_t w,
                                int32_t h, int32_t inset) {
  if (m_outline != kNone && (w != m_outlineSize[0] || h != m_outlineSize[1]))
    ReleaseBuffer(m_outline);
  if (m_outline == kNone) {
    const float a = (float)inset, r = (float)((int64_t)w - inset), b = (float)((int64_t)h - inset);
    const float v[15] = {a, a, 0, r, a, 0, r, b, 0, a, b, 0, a, a, 0};
    FillBuffer(m_outline, v, 15);
    m_outlineSize[0] = w;
    m_outlineSize[1] = h;
  }
  if (!g_pShaderFill) return;
  const uint32_t c = OutlineColour();
  glLineWidth(1.0f);
  g_pShaderFill->Draw(&ctx, matrix, (int)((c >> 24) * (uint32_t)alpha / 255), c & 0xFFFFFF,
                      m_outline, GL_LINE_STRIP, 5, 12, 0, 0);
}

// --- CSurfDragHandle ------------------------------------------------------------------

CSurfDragHandle::CSurfDragHandle(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                 const CQVRect& rect1)
    : CSurfDragBase(parent, id, rect0, rect1) {}

void CSurfDragHandle::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_axis = msg->GetInt();
  m_unused = msg->GetDWord();
  m_restColour = msg->GetDWord();
  m_activeColour = msg->GetDWord();
}

int CSurfDragHandle::QueryCursor(int index, SurfPoint p, CRectStack& clip) {
  if (!GetClientRect(index).Contains(p.x, p.y)) return 0;
  return m_axis == 1 ? 3 : m_axis == 2 ? 4 : 2;
}

int CSurfDragHandle::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (!IsVisible(index) || !GetClientRect(index).Contains(p.x, p.y)) return 2;
  Highlight();
  m_press[0] = p.x;
  m_press[1] = p.y;
  const CQVRect& r = m_rect[Idx(index)];
  m_startPos[0] = r.x;
  m_startPos[1] = r.y;
  m_dragging = 1;
  return 1;
}

int CSurfDragHandle::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_dragging || (m_axis != 1 && m_axis != 2)) return 2;
  const int a = m_axis == 1 ? 0 : 1;
  CQVRect r = m_rect[Idx(index)];
  const int64_t point = a == 0 ? p.x : p.y;
  const int64_t extent = a == 0 ? ParentWidth(this, index) : ParentHeight(this, index);
  const int64_t own = a == 0 ? r.width : r.height;
  int64_t pos = (int64_t)m_startPos[a] + point - m_press[a];
  pos = std::max<int64_t>(pos, 0);
  pos = std::min<int64_t>(pos, extent - own);  // the upper limit wins
  int32_t& current = a == 0 ? r.x : r.y;
  const int32_t next = SurfWrap(pos);
  if (next == current) return 1;
  // The point arrives in coordinates that move with the surface.
  m_press[a] = SurfWrap((int64_t)m_press[a] + current - next);
  current = next;
  SetRect(index, r, 0);
  return 1;
}

int CSurfDragHandle::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_dragging) return 2;
  FadeLevel();
  m_dragging = 0;
  const CQVRect& r = m_rect[Idx((int)GlobalOrientation())];
  const int32_t v[2] = {r.x, r.y};
  SendReport(v, 2);
  return 1;
}

void CSurfDragHandle::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
  if (r.width < 1 || r.height < 1) return;
  UpdateMatrix(matrix, ctx);
  DrawOutline(alpha, ctx, m_modelMatrix, r.width, r.height, 0);
}

// --- CSurfDragRect ---------------------------------------------------------------------

CSurfDragRect::CSurfDragRect(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurfDragBase(parent, id, rect0, rect1) {}

CSurfDragRect::~CSurfDragRect() {
  ReleaseBuffer(m_handleBuffer);
  ReleaseBuffer(m_guideBuffer[0]);
  ReleaseBuffer(m_guideBuffer[1]);
}

void CSurfDragRect::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_handleSize = msg->GetInt();
  m_unused = msg->GetDWord();
  m_restColour = msg->GetDWord();
  m_activeColour = msg->GetDWord();
  m_logical[0] = msg->GetDWord();
  m_logical[1] = msg->GetDWord();
  const int32_t x = msg->GetShort(), y = msg->GetShort();
  const int32_t w = msg->GetShort(), h = msg->GetShort();
  m_editRect = CQVRect(x, y, w, h);
}

void CSurfDragRect::OnCustomMessage(CQVMSG* msg) {
  const uint32_t sub = msg->GetDWord();
  if (sub == 29) {
    const int32_t x = msg->GetShort(), y = msg->GetShort();
    const int32_t w = msg->GetShort(), h = msg->GetShort();
    m_editRect = CQVRect(x, y, w, h);
    m_handleMode = msg->GetDWord();
    if (m_active >= 0) m_pressRect = m_editRect;
  } else if (sub == 30) {
    // Both lists are checked against the message before either is stored:
    // a count the message does not carry changes nothing. Lists longer than
    // kMaxGuides keep their first entries.
    uint32_t lists[2][kMaxGuides];
    uint32_t counts[2];
    for (int axis = 0; axis < 2; axis++) {
      const uint32_t n = msg->GetDWord();
      const uint32_t left =
          msg->GetPosition() < msg->GetLength() ? msg->GetLength() - msg->GetPosition() : 0;
      if (msg->HasError() || (uint64_t)n * 4 > left) return;
      counts[axis] = std::min(n, kMaxGuides);
      for (uint32_t i = 0; i < n; i++) {
        const uint32_t v = msg->GetDWord();
        if (i < kMaxGuides) lists[axis][i] = v;
      }
    }
    for (int axis = 0; axis < 2; axis++) {
      m_guideCount[axis] = counts[axis];
      memcpy(m_guides[axis], lists[axis], counts[axis] * sizeof(uint32_t));
    }
    UpdateGuideFlags();
  }
}

void CSurfDragRect::UpdateGuideFlags() {
  m_guideFlags = 0;
  const CQVRect& r = m_editRect;
  const uint32_t edges[4] = {(uint32_t)r.x, (uint32_t)SurfWrap((int64_t)r.x + r.width - 1),
                             (uint32_t)r.y, (uint32_t)SurfWrap((int64_t)r.y + r.height - 1)};
  for (int e = 0; e < 4; e++) {
    const int axis = e / 2;
    for (uint32_t i = 0; i < m_guideCount[axis]; i++)
      if (m_guides[axis][i] == edges[e]) m_guideFlags |= 1u << e;
  }
}

CQVRect CSurfDragRect::GetHandleRect(int i, const CQVRect& r, int32_t s) {
  const int64_t h2 = s / 2, w2 = r.width / 2, H2 = r.height / 2;
  const int32_t left = r.x, centreX = SurfWrap(r.x + w2 - h2),
                right = SurfWrap((int64_t)r.x + r.width - s - 1);
  const int32_t top = r.y, centreY = SurfWrap(r.y + H2 - h2),
                bottom = SurfWrap((int64_t)r.y + r.height - s - 1);
  static const int kColumn[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  static const int kRow[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  const int32_t xs[3] = {left, centreX, right}, ys[3] = {top, centreY, bottom};
  return CQVRect(xs[kColumn[i]], ys[kRow[i]], s, s);
}

int CSurfDragRect::HandleCursor(int i) {
  static const int kCursor[9] = {5, 3, 6, 4, 7, 4, 6, 3, 5};
  return i >= 0 && i < 9 ? kCursor[i] : 0;
}

CQVRect CSurfDragRect::GrownClient(int index) const {
  CQVRect g = GetClientRect(index);
  // The handle size and the rectangle come from the controller.
  const int64_t half = m_handleSize / 2;
  g.x = SurfWrap(g.x - half);
  g.y = SurfWrap(g.y - half);
  g.width = SurfWrap(g.width + 2 * half);
  g.height = SurfWrap(g.height + 2 * half);
  return g;
}

int CSurfDragRect::QueryCursor(int index, SurfPoint p, CRectStack& clip) {
  const CQVRect g = GrownClient(index);
  if (!g.Contains(p.x, p.y)) return 0;
  for (int i = 0; i < 9; i++)
    if (GetHandleRect(i, g, m_handleSize).Contains(p.x, p.y)) return HandleCursor(i);
  return 0;
}

int CSurfDragRect::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  const CQVRect g = GrownClient(index);
  if (!IsVisible(index) || !g.Contains(p.x, p.y)) return 2;
  for (int i = 0; i < 9; i++) {
    if (m_handleMode == 1 ? i != 4 : m_handleMode != 0) continue;
    if (!GetHandleRect(i, g, m_handleSize).Contains(p.x, p.y)) continue;
    Highlight();
    const CQVRect& own = m_rect[Idx(index)];
    m_press[0] = SurfWrap((int64_t)p.x + own.x);
    m_press[1] = SurfWrap((int64_t)p.y + own.y);
    m_pressRect = m_editRect;
    m_active = i;
    return 1;
  }
  return 2;
}

CQVRect CSurfDragRect::ToParentRect(int index) const {
  CQVRect r = m_editRect;
  const uint32_t pw = (uint32_t)ParentWidth(const_cast<CSurfDragRect*>(this), index);
  const uint32_t ph = (uint32_t)ParentHeight(const_cast<CSurfDragRect*>(this), index);
  if (m_logical[0]) {
    r.x = (int32_t)(uint32_t)((uint64_t)(uint32_t)r.x * pw / m_logical[0]);
    r.width = (int32_t)(uint32_t)((uint64_t)(uint32_t)r.width * pw / m_logical[0]);
  }
  if (m_logical[1]) {
    r.y = (int32_t)(uint32_t)((uint64_t)(uint32_t)r.y * ph / m_logical[1]);
    r.height = (int32_t)(uint32_t)((uint64_t)(uint32_t)r.height * ph / m_logical[1]);
  }
  return r;
}

int CSurfDragRect::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  if (m_active < 0) return 2;
  const CQVRect& own = m_rect[Idx(index)];
  int64_t d[2] = {(int64_t)p.x + own.x - m_press[0], (int64_t)p.y + own.y - m_press[1]};
  const int64_t parent[2] = {ParentWidth(this, index), ParentHeight(this, index)};
  int64_t range[2], minimum[2];
  for (int a = 0; a < 2; a++) {
    range[a] = m_logical[a] ? (int64_t)m_logical[a] : parent[a];
    minimum[a] = 8;
    if (m_logical[a]) {
      // A parent without extent gives no unit: the rectangle stays.
      if (parent[a] <= 0) return 2;
      d[a] = (int64_t)m_logical[a] * d[a] / parent[a];
      const double perUnit = (double)parent[a] / (double)m_logical[a];
      minimum[a] = std::max<int64_t>(8, (int64_t)(8.0 / perUnit + 0.5));
    }
  }
  const int64_t X = m_pressRect.x, Y = m_pressRect.y, W = m_pressRect.width, H = m_pressRect.height;
  int64_t nx = X, ny = Y, nw = W, nh = H;
  const int h = m_active;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); };
  if (h == 0 || h == 1 || h == 2) {
    const int64_t dd = clamp(d[0], -X, W);
    nx = X + dd;
    nw = W - dd;
    if (nw < minimum[0]) {
      nx = X + W - minimum[0] - 1;
      nw = minimum[0] + 1;
    }
  }
  if (h == 0 || h == 3 || h == 6) {
    const int64_t dd = clamp(d[1], -Y, H);
    ny = Y + dd;
    nh = H - dd;
    if (nh < minimum[1]) {
      ny = Y + H - minimum[1] - 1;
      nh = minimum[1] + 1;
    }
  }
  if (h == 6 || h == 7 || h == 8)
    nw = std::max(W + clamp(d[0], -W, range[0] - (X + W) + 1), minimum[0]);
  if (h == 2 || h == 5 || h == 8)
    nh = std::max(H + clamp(d[1], -H, range[1] - (Y + H) + 1), minimum[1]);
  if (h == 4) {
    nx = X + clamp(d[0], -X, range[0] - (X + W) + 1);
    ny = Y + clamp(d[1], -Y, range[1] - (Y + H) + 1);
  }
  if (m_logical[0]) nw = std::min<int64_t>(nw, m_logical[0]);
  if (m_logical[1]) nh = std::min<int64_t>(nh, m_logical[1]);
  m_editRect = CQVRect(SurfWrap(nx), SurfWrap(ny), SurfWrap(nw), SurfWrap(nh));
  UpdateGuideFlags();
  SetRect(index, ToParentRect((int)GlobalOrientation()), 0);
  return 2;
}

int CSurfDragRect::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  if (m_active < 0) return 2;
  FadeLevel();
  m_active = -1;
  const int32_t v[4] = {m_editRect.x, m_editRect.y, m_editRect.width, m_editRect.height};
  SendReport(v, 4);
  return 1;
}

void CSurfDragRect::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int o = (int)ctx.orientation;
  const int64_t half = m_handleSize / 2;
  const CQVRect& r = m_rect[Idx(o)];
  const int32_t gw = SurfWrap(r.width + 2 * half), gh = SurfWrap(r.height + 2 * half);
  if (gw < 1 || gh < 1) return;
  RenderContext moved = ctx;
  moved.offsetX = SurfWrap(moved.offsetX - half);
  moved.offsetY = SurfWrap(moved.offsetY - half);
  UpdateMatrix(matrix, moved);
  DrawOutline(alpha, moved, m_modelMatrix, gw, gh, half);
  if (!g_pShaderFill) return;
  if (m_active >= 0) {
    // Guides: a line over the parent's extent at each edge on a guide.
    const int32_t extent[2] = {ParentHeight(this, o), ParentWidth(this, o)};
    for (int e = 0; e < 4; e++) {
      if (!(m_guideFlags & (1u << e))) continue;
      const int axis = e / 2;  // 0: vertical line, 1: horizontal line
      if (m_guideBuffer[axis] == kNone || m_guideLength[axis] != extent[axis]) {
        ReleaseBuffer(m_guideBuffer[axis]);
        const float len = (float)extent[axis];
        const float v[6] = {0, 0, 0, axis ? len : 0, axis ? 0 : len, 0};
        FillBuffer(m_guideBuffer[axis], v, 6);
        m_guideLength[axis] = extent[axis];
      }
      float model[16];
      memcpy(model, m_modelMatrix, sizeof(model));
      const float at = (float)((e % 2) ? (axis ? gh : gw) - half : half);
      if (axis == 0) {
        MatrixTranslateInPlace(model, at, (float)(half - r.y), 0.0f);
      } else {
        MatrixTranslateInPlace(model, (float)(half - r.x), at, 0.0f);
      }
      g_pShaderFill->Draw(&ctx, model, 128 * alpha / 255, 0x0080FF, m_guideBuffer[axis],
                          GL_LINE_STRIP, 2, 12, 0, 0);
    }
  }
  if (m_handleBuffer == kNone) {
    const float s = (float)m_handleSize;
    const float v[15] = {0, 0, 0, s, 0, 0, s, s, 0, 0, s, 0, 0, 0, 0};
    FillBuffer(m_handleBuffer, v, 15);
  }
  const uint32_t c = OutlineColour();
  const CQVRect g(0, 0, gw, gh);
  for (int i = 0; i < 9; i++) {
    if (m_handleMode == 1 ? i != 4 : m_handleMode != 0) continue;
    const CQVRect hr = GetHandleRect(i, g, m_handleSize);
    float model[16];
    memcpy(model, m_modelMatrix, sizeof(model));
    MatrixTranslateInPlace(model, (float)hr.x, (float)hr.y, 0.0f);
    g_pShaderFill->Draw(&ctx, model, (int)((c >> 24) * (uint32_t)alpha / 255), c & 0xFFFFFF,
                        m_handleBuffer, GL_LINE_STRIP, 5, 12, 0, 0);
  }
}

// --- CSurfDragSurf ---------------------------------------------------------------------

CSurfDragSurf::CSurfDragSurf(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 0) {}

void CSurfDragSurf::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  const uint32_t target = msg->GetDWord();
  m_target = nullptr;
  for (CSurf* a = m_parent; a; a = a->GetParent()) {
    if (a->GetId() == target) {
      m_target = a;
      break;
    }
  }
}

int CSurfDragSurf::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (!IsVisible(index) || !GetClientRect(index).Contains(p.x, p.y) || !m_target) return 2;
  m_press[0] = p.x;
  m_press[1] = p.y;
  m_dragging = 1;
  return 1;
}

int CSurfDragSurf::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_dragging || !m_target) return 2;
  CQVRect r = m_target->GetRect(index);
  r.Offset(SurfWrap((int64_t)p.x - m_press[0]), SurfWrap((int64_t)p.y - m_press[1]));
  m_target->SetRectAt(r, index);
  Invalidate();
  return 1;
}

int CSurfDragSurf::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_dragging) return 2;
  m_dragging = 0;
  return 1;
}
