// Pointer routing, hit testing, the wheel, the deferred press of zoomable
// surfaces, two-pointer zoom and the zoom reports.
//
// Presses, releases, cancels, wheel steps, hit tests, cursor queries and
// pinch starts go to the children from the top (last) down; moves and
// pinch moves from the bottom (first) up. A child gets the point less its
// position.
#include <algorithm>

#include "comm/qvmsg.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"

namespace {

constexpr uint32_t kDeferredPressMs = 100;
constexpr uint32_t kZoomReportMs = 250;
// Two pointers closer than this at the start of a pinch change nothing.
constexpr uint64_t kMinPinchSpan = 10;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo) v = lo;  // the lower bound first, then the upper
  if (v > hi) v = hi;
  return v;
}

uint64_t Distance(SurfPoint a, SurfPoint b) {
  int64_t dx = (int64_t)a.x - b.x, dy = (int64_t)a.y - b.y;
  return SurfIsqrt((unsigned __int128)((__int128)dx * dx + (__int128)dy * dy));
}

}  // namespace

// Message 20204; the modifiers are left out where the report carries none.
static void SendPointerReport(CSurf* s, uint32_t state, SurfPoint q, const uint32_t* modifiers) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20204, modifiers ? 24 : 20, 0);
  msg.WriteInt(s->GetParent() ? s->GetParent()->GetId() : 0);
  msg.WriteInt(s->GetId());
  msg.WriteInt(state);
  msg.WriteInt((uint32_t)q.x);
  msg.WriteInt((uint32_t)q.y);
  if (modifiers) msg.WriteInt(*modifiers);
  scene->SendReport(&msg);
}

SurfPoint CSurf::ViewToLocal(SurfPoint p) {
  if (!(m_flags & SURF_FLAG_ZOOMED)) return p;
  SurfPoint q = SurfMinus(p, m_viewRect);
  if (m_viewRect.width > 0 && m_viewRect.height > 0) {
    CSurfScene* scene = GetSurfScene();
    const CQVRect& r = m_rect[Idx(scene ? (int)scene->GetOrientation() : 0)];
    int64_t hw = r.width / 2, hh = r.height / 2;
    q.x = SurfWrap(hw + ((int64_t)q.x - hw) * 1000 / m_viewRect.width);
    q.y = SurfWrap(hh + ((int64_t)q.y - hh) * 1000 / m_viewRect.height);
  }
  return q;
}

CQVRect CSurf::PushLocalClip(int index, CRectStack& clip) {
  CQVRect screen = GetScreenRect(index, 0);
  clip.Push(screen);
  CQVRect local = clip.GetTop();
  // Screen positions come from the wire: the shift wraps, as every other
  // position sum does, instead of negating INT_MIN.
  local.x = SurfWrap((int64_t)local.x - screen.x);
  local.y = SurfWrap((int64_t)local.y - screen.y);
  return local;
}

int CSurf::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (m_alpha < 1) return SURF_HIT_NONE;
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return SURF_HIT_NONE;
  }
  int best = SURF_HIT_NONE;
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    int r = c->HitTest(index, SurfMinus(p, c->m_rect[Idx(index)]), clip);
    if (r == SURF_HIT_BLOCK) {
      if (best == SURF_HIT_NONE) {
        clip.Pop();
        return SURF_HIT_BLOCK;
      }
      continue;  // a blocker below a hit does not count
    }
    if (r > best) best = r;
  }
  clip.Pop();
  if (best > SURF_HIT_NONE) return best;
  if (!IsVisible(index) || !(m_style & SURF_STYLE_CLICKABLE)) return SURF_HIT_NONE;
  if (m_style & SURF_STYLE_BLOCK) return SURF_HIT_BLOCK;
  if (m_style & SURF_STYLE_HIT2) return SURF_HIT_2;
  return SURF_HIT;
}

int CSurf::OnMouseWheel(int index, SurfPoint screen, int16_t delta) {
  if (!IsVisible(index)) return 0;
  if (!GetScreenRect(index, 0).Contains(screen.x, screen.y)) return 0;
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    if (c->OnMouseWheel(index, screen, delta)) return 1;
  }
  return 0;
}

int CSurf::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (!IsVisible(index)) return kSurfNotHandled;
  SurfPoint q = ViewToLocal(p);
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return kSurfNotHandled;
  }
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    int r = c->OnPointerDown(index, SurfMinus(q, c->m_rect[Idx(index)]), modifiers, clip);
    if (r != kSurfNotHandled) {
      clip.Pop();
      return r;
    }
  }
  clip.Pop();
  m_pointerState[0] = q.x;
  m_pointerState[1] = q.y;
  if (!(m_style & SURF_STYLE_CLICKABLE)) return kSurfNotHandled;
  if (m_style & SURF_STYLE_PINCH) {
    // A second pointer may still turn this press into a pinch.
    if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, kDeferredPressMs, 0);
    m_flags |= SURF_FLAG_DEFERRED_PRESS;
  } else {
    SendPointerReport(this, 1, q, &modifiers);
    m_flags |= SURF_FLAG_PRESSED;
  }
  return (m_style & SURF_STYLE_PASS_PRESS) ? kSurfNotHandled : 1;
}

int CSurf::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  SurfPoint q = ViewToLocal(p);
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    int r = c->OnPointerMove(index, SurfMinus(q, c->m_rect[Idx(index)]), modifiers);
    if (r != kSurfNotHandled) return r;
  }
  if ((m_style & SURF_STYLE_CLICKABLE) &&
      (m_flags & (SURF_FLAG_DEFERRED_PRESS | SURF_FLAG_PRESSED)) == SURF_FLAG_PRESSED)
    SendPointerReport(this, 1, q, &modifiers);
  return kSurfNotHandled;
}

int CSurf::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  SurfPoint q = ViewToLocal(p);
  CSurfScene* scene = GetSurfScene();
  int deferred = (m_flags & SURF_FLAG_DEFERRED_PRESS) != 0;
  if (deferred) {
    if (scene) scene->RemoveTimers(this);
    m_flags &= ~SURF_FLAG_DEFERRED_PRESS;
  }
  if (m_flags & SURF_FLAG_PINCH) {
    SendZoomReport(0);
    m_flags &= ~SURF_FLAG_PINCH;
  }
  m_flags &= ~SURF_FLAG_ZOOM_REPORT;
  if (m_style & SURF_STYLE_CLICKABLE) {
    if (deferred) {
      SendPointerReport(this, 1, GetPressPoint(), &modifiers);
      m_flags |= SURF_FLAG_PRESSED;
    }
    if (m_flags & SURF_FLAG_PRESSED) {
      SendPointerReport(this, 0, q, nullptr);
      m_flags &= ~SURF_FLAG_PRESSED;
    }
  }
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    int r = c->OnPointerUp(index, SurfMinus(q, c->m_rect[Idx(index)]), modifiers);
    if (r != kSurfNotHandled) return r;
  }
  return kSurfNotHandled;
}

int CSurf::OnPointerCancel(int index, SurfPoint p) {
  m_flags &= ~SURF_FLAG_PRESSED;
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    int r = c->OnPointerCancel(index, SurfMinus(p, c->m_rect[Idx(index)]));
    if (r != kSurfNotHandled) return r;
  }
  return kSurfNotHandled;
}

void CSurf::OnTimer() {
  if (m_flags & SURF_FLAG_DEFERRED_PRESS) {
    SendPointerReport(this, 1, GetPressPoint(), nullptr);
    m_flags = (m_flags & ~(SURF_FLAG_DEFERRED_PRESS | SURF_FLAG_PRESSED)) | SURF_FLAG_PRESSED;
  }
  if (m_flags & SURF_FLAG_ZOOM_REPORT) {
    SendZoomReport(1);
    m_flags &= ~SURF_FLAG_ZOOM_REPORT;
  }
}

int CSurf::OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                        CRectStack& clip) {
  if (m_flags & SURF_FLAG_DEFERRED_PRESS) {
    if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
    m_flags &= ~SURF_FLAG_DEFERRED_PRESS;
  }
  if (m_alpha < 1) return kSurfNotHandled;
  CQVRect local = PushLocalClip(index, clip);
  if (!local.Contains(p1.x, p1.y) || !local.Contains(p2.x, p2.y)) {
    clip.Pop();
    return kSurfNotHandled;
  }
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    const CQVRect& r = c->m_rect[Idx(index)];
    int answer = c->OnPinchBegin(index, SurfMinus(p1, r), SurfMinus(p2, r), modifiers, clip);
    if (answer != kSurfNotHandled) {
      clip.Pop();
      return answer;
    }
  }
  clip.Pop();
  m_pointerState[0] = p1.x;
  m_pointerState[1] = p1.y;
  m_pointerState[2] = p2.x;
  m_pointerState[3] = p2.y;
  m_zoomState[0] = m_zoomState[3];
  m_zoomState[1] = m_zoomState[4];
  m_zoomState[2] = m_zoomState[5];
  if (m_style & SURF_STYLE_PINCH) m_flags |= SURF_FLAG_PINCH;
  return kSurfNotHandled;
}

int CSurf::OnPinchMove(int index, SurfPoint p, SurfPoint q, uint32_t modifiers) {
  if (m_flags & SURF_FLAG_DEFERRED_PRESS) {
    m_flags &= ~SURF_FLAG_DEFERRED_PRESS;
    if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
  }
  if (!(m_style & SURF_STYLE_PINCH)) {
    for (CSurf* c = m_firstChild; c; c = c->m_next) {
      const CQVRect& r = c->m_rect[Idx(index)];
      int answer = c->OnPinchMove(index, SurfMinus(p, r), SurfMinus(q, r), modifiers);
      if (answer != kSurfNotHandled) return answer;
    }
    return kSurfNotHandled;
  }
  const SurfPoint a{m_pointerState[0], m_pointerState[1]};
  const SurfPoint b{m_pointerState[2], m_pointerState[3]};
  const int64_t s0 = m_zoomState[0];
  const int64_t w = m_rect[Idx(index)].width, h = m_rect[Idx(index)].height;
  const uint64_t d0 = Distance(a, b);
  if (d0 < kMinPinchSpan) return 1;
  const uint64_t d = Distance(p, q);
  int64_t s = (int64_t)((__int128)d * s0 / (__int128)d0);
  s = Clamp(s, m_pinchLimits[0], m_pinchLimits[1]);
  // Zoom limits of 0 would make the scale a divisor of 0.
  if (s < 1) s = 1;
  m_zoomState[3] = SurfWrap(s);
  if (w == 0 || h == 0) return 1;  // nothing to pan a surface without size over
  const int64_t dmx = ((int64_t)p.x + q.x) / 2 - ((int64_t)a.x + b.x) / 2;
  const int64_t dmy = ((int64_t)p.y + q.y) / 2 - ((int64_t)a.y + b.y) / 2;
  const int64_t hx = (w - ((int64_t)a.x + b.x)) / 2;
  const int64_t hy = (h - ((int64_t)a.y + b.y)) / 2;
  // Hostile points and limits reach past 64 bits in these products.
  using Wide = __int128;
  const Wide tx = (Wide)hx * s / 1000 - (Wide)hx * s0 / 1000 + dmx;
  const Wide ty = (Wide)hy * s / 1000 - (Wide)hy * s0 / 1000 + dmy;
  auto pan = [&](Wide t, int64_t start, int64_t size) {
    Wide v = t * 1000 / s + start;
    Wide limit = ((Wide)size - (Wide)size * 1000 / s) / 2;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return (int64_t)v;  // within the surface's size
  };
  const int64_t panX = pan(tx, m_zoomState[1], w), panY = pan(ty, m_zoomState[2], h);
  m_zoomState[4] = SurfWrap(panX);
  m_zoomState[5] = SurfWrap(panY);
  SetZoom(SurfWrap(s), SurfWrap(500 - (Wide)panX * 1000 / w), SurfWrap(500 - (Wide)panY * 1000 / h),
          SurfWrap((int64_t)tx), SurfWrap((int64_t)ty), index);
  return 1;
}

void CSurf::SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX, int32_t panY,
                    int index) {
  const int32_t* l = m_zoomLimits;  // x max, x min, y max, y min; pans likewise
  int32_t sx = (int32_t)Clamp(scale, l[1], l[0]);
  int32_t sy = (int32_t)Clamp(scale, l[3], l[2]);
  int32_t px = (int32_t)Clamp(panX, l[5], l[4]);
  int32_t py = (int32_t)Clamp(panY, l[7], l[6]);
  SetViewRect(CQVRect(px, py, sx, sy));
  CSurfScene* scene = GetSurfScene();
  if (scene && !(m_flags & SURF_FLAG_ZOOM_REPORT)) {
    uint32_t now = scene->GetClock()->MonotonicMs();
    if (now - m_reportTime >= kZoomReportMs) {
      SendZoomReport(1);
      m_reportTime = now;
    } else {
      // The last change of a burst is reported by the timer.
      scene->AddTimer(this, kZoomReportMs, 0);
      m_flags |= SURF_FLAG_ZOOM_REPORT;
    }
  }
  Invalidate();
}

void CSurf::ReadZoomLimits(CQVMSG* msg) {
  uint32_t v[8];
  for (uint32_t& x : v) x = msg->GetDWord();
  // The message has minimum before maximum; the fields hold maximum first.
  const int order[8] = {1, 0, 3, 2, 5, 4, 7, 6};
  bool open = false;
  for (int i = 0; i < 8; ++i) {
    m_zoomLimits[order[i]] = (int32_t)v[i];
    open = open || v[i] != 1000;
  }
  m_style &= ~SURF_STYLE_PINCH;
  if (open) {
    m_style |= SURF_STYLE_PINCH;
    m_pinchLimits[0] = std::min(m_zoomLimits[1], m_zoomLimits[3]);
    m_pinchLimits[1] = std::max(m_zoomLimits[0], m_zoomLimits[2]);
  } else {
    m_pinchLimits[0] = 1000;
    m_pinchLimits[1] = 20000;
  }
}

int CSurf::QueryCursor(int index, SurfPoint p, CRectStack& clip) {
  if (!IsVisible(index)) return 0;
  SurfPoint q = ViewToLocal(p);
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return 0;
  }
  for (CSurf* c = m_lastChild; c; c = c->m_prev) {
    int r = c->QueryCursor(index, SurfMinus(q, c->m_rect[Idx(index)]), clip);
    if (r) {
      clip.Pop();
      return r;
    }
  }
  clip.Pop();
  return (m_style & SURF_STYLE_CLICKABLE) ? 1 : 0;
}

void CSurf::SendZoomReport(int continues) {
  CSurfScene* scene = GetSurfScene();
  if (!scene || !m_parent) return;
  CQVMSG msg(0, 20223, 28, 0);
  msg.WriteInt(m_parent->GetId());
  msg.WriteInt(m_id);
  msg.WriteInt(continues ? 1 : 0);
  msg.WriteInt((uint32_t)m_viewRect.width);
  msg.WriteInt((uint32_t)m_viewRect.height);
  msg.WriteInt((uint32_t)m_viewRect.x);
  msg.WriteInt((uint32_t)m_viewRect.y);
  scene->SendReport(&msg);
}
