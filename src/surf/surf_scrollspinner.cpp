#include "surf/surf_scrollspinner.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/glmatrix.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kStyleNoPress = 0x20000;
constexpr uint32_t kStyleReportPassing = 0x40000;
constexpr int32_t kThreshold = 10;

// a modulo b (b > 0) in [0, b).
int64_t Mod(int64_t a, int64_t b) {
  return a - CSurfScrolling::FloorDiv(a, b) * b;
}

}  // namespace

CSurfScrollSpinner::CSurfScrollSpinner(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                       const CQVRect& rect1)
    : CSurfScrolling(parent, id, rect0, rect1, 46) {}

int CSurfScrollSpinner::CurrentIndex() const {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetOrientation() == 1 ? 1 : 0;
}

int CSurfScrollSpinner::Rows() const {
  int n = 0;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) ++n;
  return n;
}

int64_t CSurfScrollSpinner::Total(int index) {
  SurfPoint& c = m_content[Idx(index)];
  if (c.y < 1) c.y = SurfWrap((int64_t)m_rowHeight * Rows());
  return c.y;
}

int64_t CSurfScrollSpinner::Centre(int index) const {
  return (int64_t)m_rect[Idx(index)].height / 2 - m_rowHeight / 2;
}

int32_t CSurfScrollSpinner::RowAt(int index, int64_t y) {
  const int64_t n = Rows(), h = m_rowHeight, T = Total(index);
  if (n == 0 || h <= 0 || T < 1) return -1;
  const int64_t yr = Wrapping() ? Mod(y, T) : y;
  const int64_t u = Centre(index) - yr;
  int64_t r = u >= 0 ? (u + h / 2) / h : (u - h / 2) / h;
  r = Mod(r, n);
  if (!Wrapping()) r = std::min(std::max<int64_t>(r, 0), n - 1);
  return (int32_t)r;
}

void CSurfScrollSpinner::Send(uint32_t subCode, int32_t row) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20185, 12, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(subCode);
  msg.WriteInt((uint32_t)row);
  scene->SendReport(&msg);
}

// --- Geometry ------------------------------------------------------------------------------

void CSurfScrollSpinner::SetScrollPosition(int index, int32_t position, int32_t min, int32_t max) {
  // The caller's range is a divisor: an empty or inverted one moves nothing.
  if ((int64_t)max <= min) return;
  const int o = Idx(index);
  const int64_t over = (int64_t)m_content[o].x - m_rect[o].width;
  m_pos[o].x = m_target[o].x =
      SurfWrap((int64_t)((__int128)over * position / ((int64_t)max - min)));
  Invalidate();
}

// --- Payload and commands ---------------------------------------------------------------------

void CSurfScrollSpinner::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_rowHeight = msg->GetInt();
  m_selected = msg->GetInt();
  msg->GetInt();
  m_lastReported = m_selected;
  for (int o = 0; o < 2; ++o) {
    m_pos[o].y = m_target[o].y = SurfWrap(Centre(o) - (int64_t)m_rowHeight * m_selected);
  }
}

void CSurfScrollSpinner::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == kStyleNoPress) {
    m_style = value ? (m_style | kStyleNoPress) : (m_style & ~kStyleNoPress);
    return;
  }
  if (code == 0x1000000) {
    if (!FindAnimation(4) && !FindAnimation(5)) {
      SelectIndex((int32_t)value, 0);
    } else {
      StopAnimation(4, -1);
      StopAnimation(5, -1);
      SelectIndex((int32_t)value, 1);
    }
    return;
  }
  CSurf::Command(code, value, argument);
}

// --- Selection ----------------------------------------------------------------------------------

void CSurfScrollSpinner::SelectIndex(int32_t index, int forced) {
  const int o = CurrentIndex();
  const int64_t n = Rows(), h = m_rowHeight, T = Total(o);
  if (n == 0 || h <= 0 || T < 1 || index < -1) return;
  const int64_t y = m_pos[o].y, c = Centre(o);
  int64_t target;
  if (index >= 0) {
    const int64_t i = index % n;
    if (!forced && i == m_selected) return;
    target = c - h * i;
    // The shorter way round: into (y - T/2, y + T/2].
    if (Wrapping()) target += FloorDiv(y + T / 2 - target, T) * T;
    m_selected = m_lastReported = (int32_t)i;
  } else {
    const int64_t yr = Wrapping() ? (y % T > 0 ? y % T - T : y % T) : y;
    int64_t r = Mod((h / 2 + c - yr) / h, n);
    if (!Wrapping()) r = std::min(std::max<int64_t>(r, 0), n - 1);
    if (r == m_selected) return;
    m_selected = m_lastReported = (int32_t)r;
    target = y;
    if (c != h * r + yr) {
      target = y + (c - (h * r + yr));
      if (Wrapping()) target -= FloorDiv(target - (y - T / 2), T) * T;
    }
  }
  if (target != y)
    AddAnimation(4u + (uint32_t)o, SurfWrap(y), SurfWrap(target), 250, 0, SURF_EASE_LINEAR, 1, 0, 0,
                 0);
  Send(11, m_selected);
}

// --- Input ------------------------------------------------------------------------------------

int CSurfScrollSpinner::OnPointerDown(int index, SurfPoint p, uint32_t modifiers,
                                      CRectStack& clip) {
  const int o = Idx(index);
  const CQVRect& r = m_rect[o];
  if (!IsVisible(index) || (m_style & kStyleNoPress) || p.x < 0 || p.x > r.width || p.y < 0 ||
      p.y > r.height)
    return kSurfNotHandled;
  // An inert wheel (no rows or no row height) takes nothing.
  if (Rows() == 0 || m_rowHeight <= 0) return kSurfNotHandled;
  m_press = p;
  m_ring.Reset(p);
  m_posAtPress = m_pos[o];
  m_flags &= ~SCROLL_FLAG_MOVED;
  if (FindAnimation(2u + o) || FindAnimation(4u + o)) m_flags |= SCROLL_FLAG_MOVED;
  StopAnimation(2u + o, -1);
  StopAnimation(4u + o, -1);
  m_target[o] = m_pos[o];
  m_dragState = 2;
  return 1;
}

int CSurfScrollSpinner::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  const int o = Idx(index);
  if (m_dragState == 0) return MoveChildren(index, p, modifiers);
  if (Abs64((int64_t)p.x - m_press.x) > kThreshold ||
      Abs64((int64_t)p.y - m_press.y) > kThreshold) {
    m_flags |= SCROLL_FLAG_MOVED;
    if (m_flags & SCROLL_FLAG_CANCEL_CHILDREN) {
      for (CSurf* c = m_lastChild; c; c = c->GetPrev()) c->OnPointerCancel(index, ToChild(o, c, p));
      m_flags &= ~SCROLL_FLAG_CANCEL_CHILDREN;
    }
    if (m_dragState == 2) m_dragState = 3;
  }
  m_ring.Sample(p);
  int64_t y = (int64_t)m_posAtPress.y + ((int64_t)p.y - m_press.y);
  if (!Wrapping()) {
    const int64_t c = Centre(o);
    y = Clamp32(y, m_rowHeight + c - Total(o), c);
  }
  AddAnimation(2u + o, m_pos[o].x, 0, 0, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
  AddAnimation(4u + o, m_pos[o].y, SurfWrap(y), 0, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
  m_target[o] = SurfPoint{0, SurfWrap(y)};
  return 1;
}

int CSurfScrollSpinner::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  const int o = Idx(index);
  const uint32_t state = m_dragState;
  auto release = [&](bool cancel) { ReleaseChildren(index, p, modifiers, cancel); };
  if (state == 0) {
    release(false);
    return kSurfNotHandled;
  }
  release(state == 3);
  m_dragState = 0;
  SurfPoint v = m_ring.Fling();
  if (m_style & SCROLL_STYLE_NO_FLING) return 1;
  const int32_t vy = std::min(std::max(v.y, -kMaxFling), kMaxFling);
  const int64_t T = Total(o), c = Centre(o), y = m_pos[o].y;
  int64_t lo, hi;
  if (Wrapping()) {
    lo = y - 4 * T;
    hi = y + 4 * T;
  } else {
    lo = m_rowHeight + c - T;
    hi = c;
  }
  lo = std::max<int64_t>(lo, INT32_MIN);
  hi = std::min<int64_t>(hi, INT32_MAX);
  AddFlingAnimation(4u + o, SurfWrap(y), vy, 600, SurfWrap(lo), SurfWrap(hi));
  if (vy != 0) return 1;
  if (state == 3) {
    SelectIndex(-1, 0);
    return 1;
  }
  const int64_t h = m_rowHeight, n = Rows();
  if (h <= 0 || n == 0) return 1;  // rows changed under the press
  const int64_t d = (int64_t)p.y - m_rect[o].height / 2;
  int64_t i = (d > 0 ? (d + h / 2) / h : (d - h / 2) / h) + m_selected;
  i = Wrapping() ? Mod(i, n) : std::min(std::max<int64_t>(i, 0), n - 1);
  SelectIndex((int32_t)i, 0);
  return 1;
}

// --- Animations -------------------------------------------------------------------------------

void CSurfScrollSpinner::OnAnimation(CSurfAnimation* a) {
  const uint32_t type = a->GetType();
  const int32_t v = a->GetValue();
  switch (type) {
    case 2:
    case 3:
      ApplyX(a);
      break;
    case 4:
    case 5: {
      const int o = (int)type - 4;
      m_pos[o].y = v;
      if (a->IsDone()) m_target[o].y = v;
      if ((m_style & kStyleReportPassing) && Total(o) > 1) {
        const int32_t r = RowAt(o, v);
        if (r >= 0 && r != m_lastReported) {
          Send(15, r);
          m_lastReported = r;
        }
      }
      const int p = 1 - o;
      int32_t y;
      if (SurfFollowY(m_style, v, Total(o) - m_rect[o].height,
                      (int64_t)m_content[p].y - m_rect[p].height, &y))
        m_pos[p].y = m_target[p].y = y;
      break;
    }
    case 8:
    case 19:
      break;
    default:
      CSurf::OnAnimation(a);
      return;
  }
  Invalidate();
  m_flags |= SURF_FLAG_REDRAW;
}

CSurfAnimation* CSurfScrollSpinner::OnAnimationEnd(CSurfAnimation* a) {
  if (a->GetEasing() != SURF_EASE_DECEL) return CSurf::OnAnimationEnd(a);
  const int o = CurrentIndex();
  const int64_t T = Total(o);
  if (T <= 0) return nullptr;
  const int32_t r = RowAt(o, m_pos[o].y);
  if (r < 0) return nullptr;
  m_selected = m_lastReported = r;
  const int64_t y = m_pos[o].y, yr = Wrapping() ? Mod(y, T) : y;
  const int64_t c = Centre(o), off = (int64_t)m_rowHeight * r + yr;
  Send(11, r);
  if (off == c) return nullptr;
  int64_t e = c - off;
  e -= FloorDiv(e + T / 2, T) * T;
  return new CSurfAnimation(o, 4u + (uint32_t)o, SurfWrap(y), SurfWrap(y + e), 250, 0,
                            SURF_EASE_SCURVE);
}

void CSurfScrollSpinner::OnAnimationsDone() {
  if (m_dragState == 0) SelectIndex(-1, 0);
}

void CSurfScrollSpinner::OnTimer() {
  m_flags &= ~0x40000u;
}

// --- Drawing -----------------------------------------------------------------------------------

int CSurfScrollSpinner::Render(int alpha, CRectStack& clip, const float* matrix,
                               RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  const int64_t T = Total(o);
  if (!m_firstChild || m_rowHeight <= 0 || T < 1) return 0;
  if (!PresenceAlpha(ctx, &alpha)) return 0;
  if (ctx.dimLevel != 0 && (m_style & SURF_STYLE_DIMMABLE))
    alpha = (255 - ctx.dimLevel) * alpha / 255;
  const CQVRect screen = GetRenderRect(ctx);
  const bool viewChanged = (m_flags & SURF_FLAG_VIEW_CHANGED) != 0;
  const int a2 = EnterRender(alpha, clip, screen, (m_style & 0x2300) == 0x2100);
  if (!a2) return 0;
  if (viewChanged) ctx.clipLeft = ctx.clipRight = ctx.clipTop = ctx.clipBottom = 0;
  const int32_t savedX = ctx.offsetX, savedY = ctx.offsetY;
  const CQVRect b = GetBlendedRect(ctx);
  float own[16];
  const float* current = matrix;
  if (!screen.IsEmpty()) {
    const int32_t rx = m_rotation[0][o], ry = m_rotation[1][o], rz = m_rotation[2][o];
    if ((m_flags & SURF_FLAG_ZOOMED) || rx || ry || rz) {
      MatrixTranslate(matrix, own, (float)((int64_t)ctx.offsetX + b.x + b.width / 2 + m_viewRect.x),
                      (float)((int64_t)ctx.offsetY + b.y + b.height / 2 + m_viewRect.y), 0.0f);
      if (m_viewRect.width != 1000 || m_viewRect.height != 1000)
        MatrixScale(own, own, (float)m_viewRect.width / 1000.0f, (float)m_viewRect.height / 1000.0f,
                    1.0f);
      if (rx) MatrixRotateX(own, own, (float)rx);
      if (ry) MatrixRotateY(own, own, (float)ry);
      if (rz) MatrixRotateZ(own, own, (float)rz);
      MatrixTranslate(own, own, (float)(-(b.width / 2)), (float)(-(b.height / 2)), 0.0f);
      ctx.offsetX = ctx.offsetY = 0;
      current = own;
    } else {
      ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + b.x);
      ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + b.y);
    }
  }
  int stencil = 0;
  if ((m_style & 0x2300) == SURF_STYLE_CLIP) stencil = PushStencilClip(current, ctx, 3, 0);
  Paint(a2, clip, current, ctx);
  const SurfChildOrigin origin(*this, ctx);
  const int32_t savedDim = ctx.dimLevel;
  ctx.depth += 1;
  if (m_dimLevel > ctx.dimLevel) ctx.dimLevel = m_dimLevel;
  ctx.stencilDepth += 1;
  ctx.noCull += 1;
  const int64_t y = m_pos[o].y;
  const int64_t yy = Wrapping() ? y % T : y;
  const int32_t offsetY = ctx.offsetY;
  const int passes = Wrapping() ? 3 : 1;
  const int64_t extra[3] = {0, -T, T};
  const int64_t height = screen.height, width = screen.width;
  for (int pass = 0; pass < passes; ++pass) {
    ctx.offsetY = SurfWrap((int64_t)offsetY + yy + extra[pass]);
    for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
      const CQVRect& r = c->GetRect(o);
      const int64_t top = (int64_t)r.y + yy + extra[pass];
      if (top + r.height >= 0 && top <= height && (int64_t)r.x + r.width >= 0 && r.x <= width)
        c->Render(a2, clip, current, ctx);
    }
  }
  ctx.offsetY = offsetY;
  ctx.noCull -= 1;
  ctx.stencilDepth -= 1;
  ctx.dimLevel = savedDim;
  ctx.depth -= 1;
  clip.Pop();
  ctx.offsetX = savedX;
  ctx.offsetY = savedY;
  if (stencil) PopStencilClip(ctx);
  return 1;
}
