// CSurfScroll input: whether a press belongs to a child or to the container
// (with the deferred press for clickable children), dragging with velocity
// samples, the fling, centre and page snapping, bar presses and thumb drags,
// the wheel, the hit test while the content moves and the pinch routes.
#include <algorithm>

#include "surf/surf_animation.h"
#include "surf/surf_scroll.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"

namespace {

constexpr int32_t kFlingDeceleration = 600;
constexpr int32_t kCentreSnapBelow = 200;
constexpr int32_t kPageSnapBelow = 50;

bool Inert(CSurf* c) {
  return (c->GetFlags() & SCROLL_FLAG_CHILD_INERT) != 0;
}

bool Sticky(CSurf* c) {
  return (c->GetStyle() & SCROLL_STYLE_STICKY) != 0;
}

uint32_t NowMs() {
  CSurfScene* scene = GetSurfScene();
  return scene ? scene->GetClock()->MonotonicMs() : 0;
}

}  // namespace

int32_t CSurfScroll::Threshold(int index, int axis) const {
  const bool over = Content(index, axis) > View(index, axis);
  const uint32_t mode = axis ? 3 : 4;
  return (over || m_dragMode == mode) ? 10 : 100;
}

CQVRect CSurfScroll::PressClip(int index) {
  CQVRect r = GetScreenRect(index, 0);
  if (CSurf* pinned = Pinned()) {
    const CQVRect& pr = pinned->GetRect(index);
    if (pr.y > 0) r.SplitTop(pr.height, 0, 1);
  }
  return r;
}

SurfPoint CSurfScroll::ToPinned(int index, SurfPoint p) {
  CSurf* pinned = Pinned();
  if (!pinned) return p;
  return SurfPoint{SurfWrap((int64_t)ToScreenX(index, p.x, 0) - pinned->ToScreenX(index, 0, 0)),
                   SurfWrap((int64_t)ToScreenY(index, p.y, 0) - pinned->ToScreenY(index, 0, 0))};
}

// Press step 6. Answers 1 with *answer set when a child took the press and
// its answer is final; otherwise 0 and *answer holds the remembered result.
int CSurfScroll::RouteToChildren(int index, SurfPoint p, uint32_t modifiers, int* answer) {
  CRectStack clip(PressClip(index));
  int remembered = 0;
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    if (!Sticky(c)) continue;
    const SurfPoint q = ToChild(index, c, p);
    const int r = c->HitTest(index, q, clip);
    if (r == 1 || r == 2) {
      *answer = c->OnPointerDown(index, q, modifiers, clip);
      if (r == 1) {
        m_dragState = kDragging;
        m_flags |= SCROLL_FLAG_CANCEL_CHILDREN;
      }
      return 1;
    }
    if (r == 3) {
      c->OnPointerDown(index, q, modifiers, clip);
      remembered = 3;
      break;
    }
    if (r == 4) {
      remembered = 4;
      break;
    }
  }
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    if (Inert(c)) continue;
    const SurfPoint q = ToChild(index, c, p);
    const int r = c->HitTest(index, q, clip);
    if (r == 2) {
      *answer = c->OnPointerDown(index, q, modifiers, clip);
      return 1;
    }
    if (r == 3) {
      c->OnPointerDown(index, q, modifiers, clip);
      remembered = 3;
    } else if (r == 1) {
      remembered = 1;
    } else if (r == 4 && remembered == 0) {
      remembered = 4;
    }
  }
  if (remembered == 0) {
    if (CSurf* pinned = Pinned()) {
      const SurfPoint q = ToPinned(index, p);
      CRectStack screen(GetScreenRect(index, 0));
      const int r = pinned->HitTest(index, q, screen);
      if (r == 3) {
        pinned->OnPointerDown(index, q, modifiers, screen);
      } else if (r == 2) {
        *answer = pinned->OnPointerDown(index, q, modifiers, screen);
        return 1;
      }
    }
  }
  *answer = remembered;
  return 0;
}

CSurf* CSurfScroll::FindTapChild(int index, SurfPoint p) {
  CRectStack clip(PressClip(index));
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    if (!Inert(c) && c->HitTest(index, ToChild(index, c, p), clip) != 0) return c;
  }
  return nullptr;
}

int CSurfScroll::OfferPinned(int index, SurfPoint p, uint32_t modifiers, int* answer) {
  CSurf* pinned = Pinned();
  if (!pinned) return 0;
  CRectStack clip(GetScreenRect(index, 0));
  *answer = pinned->OnPointerDown(index, ToPinned(index, p), modifiers, clip);
  return 1;
}

// --- Press -------------------------------------------------------------------------------

int CSurfScroll::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  const int o = Idx(index);
  const int64_t vw = View(o, 0), vh = View(o, 1);
  const bool inX = p.x >= 0 && p.x <= vw, inY = p.y >= 0 && p.y <= vh;
  const bool inRange = m_dragMode == 3 ? inY : m_dragMode == 4 ? inX : (inX && inY);
  if (!IsVisible(index) || !inRange) return kSurfNotHandled;
  m_press = p;
  m_ring.Reset(p);
  m_posAtPress = m_pos[o];
  m_flags &= ~SCROLL_FLAG_MOVED;
  const bool stopped = IsScrolling(o) != 0;
  if (stopped) m_flags |= SCROLL_FLAG_MOVED;
  m_reportLead = 0;
  StopAnimation(ScrollType(0, o), -1);
  StopAnimation(ScrollType(1, o), -1);
  m_target[o] = m_pos[o];
  if (PressBar(o, p, m_bar[0], 0) || PressBar(o, p, m_bar[1], 1)) return 1;
  const bool fits = Content(o, 0) <= vw && Content(o, 1) <= vh;
  if (fits || m_dragMode == 2) {
    clip.Push(GetScreenRect(o, 0));
    int answer = kSurfNotHandled;
    for (CSurf* c = m_lastChild; c && answer == kSurfNotHandled; c = c->GetPrev()) {
      if (!Inert(c)) answer = c->OnPointerDown(index, ToChild(o, c, p), modifiers, clip);
    }
    clip.Pop();
    return answer;
  }
  if (m_dragMode == 0 || m_dragMode == 3 || m_dragMode == 4) {
    if (!stopped) {
      int answer = 0;
      if (RouteToChildren(o, p, modifiers, &answer)) return answer;
      if (answer == 1) {
        RemoveOwnTimers();
        m_dragState = kPressed;
        if (m_pressDelay == 0) {
          OnTimer();
        } else {
          m_flags |= SCROLL_FLAG_TIMER;
          if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, m_pressDelay, 0);
        }
        return 1;
      }
    }
  }
  if (m_style & SURF_STYLE_CLICKABLE) SendPointerReport(1, p);
  m_dragState = kDragging;
  return 1;
}

int CSurfScroll::PressBar(int index, SurfPoint p, ScrollBarDesc& bar, int axis) {
  if (m_style & (SCROLL_STYLE_BARS_NO_PRESS | SCROLL_STYLE_INDICATORS)) return 0;
  if (!bar.image && bar.kind != 1) return 0;
  if (bar.kind == 1 && bar.thumbLength < 1) return 0;
  const CQVRect& r = bar.rect;
  if ((int64_t)p.x < r.x || (int64_t)p.x > (int64_t)r.x + r.width || (int64_t)p.y < r.y ||
      (int64_t)p.y > (int64_t)r.y + r.height)
    return 0;
  const int o = Idx(index);
  const int64_t along = axis ? (int64_t)p.x - r.x : (int64_t)p.y - r.y;
  const int a = axis ? 0 : 1;  // the scroll axis the bar moves
  const int64_t cur = a ? m_pos[o].y : m_pos[o].x, view = View(o, a);
  if (along < bar.thumbOffset || along >= (int64_t)bar.thumbOffset + bar.thumbLength) {
    const bool back = along < bar.thumbOffset;
    const int32_t to = back ? SurfWrap(std::min<int64_t>(cur + view, 0))
                            : SurfWrap(std::max<int64_t>(cur - view, view - Content(o, a)));
    AnimateAxis(o, a, to, 250, SURF_EASE_LINEAR);
    (a ? m_target[o].y : m_target[o].x) = to;
    if (a) m_reportLead = SurfWrap(back ? view : -view);
  } else {
    m_dragState = axis ? kThumbH : kThumbV;
  }
  return 1;
}

// --- Deferred press and bar fade ------------------------------------------------------------

void CSurfScroll::DeferredPress() {
  const int o = CurrentIndex();
  if (m_style & SURF_STYLE_CLICKABLE) SendPointerReport(1, m_press);
  m_dragState = kDragging;
  CRectStack clip(PressClip(o));
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    if (Inert(c)) continue;
    if (c->OnPointerDown(o, ToChild(o, c, m_press), 0, clip) != kSurfNotHandled) {
      if (m_lateDrag == 0) {
        m_dragState = kIdle;
      } else {
        m_dragState = kChildHolds;
        m_deliveredAt = NowMs();
      }
      return;
    }
  }
  m_flags |= SCROLL_FLAG_CANCEL_CHILDREN;
  int answer = 0;
  OfferPinned(o, m_press, 0, &answer);
}

void CSurfScroll::OnTimer() {
  m_flags &= ~SCROLL_FLAG_TIMER;
  if (m_dragState == kPressed) {
    DeferredPress();
    if (m_dragState != kDragging) return;  // a child took it
  }
  if (m_barFade != 64) ShowBars(64);
}

// --- Move ----------------------------------------------------------------------------------

int CSurfScroll::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  const int o = Idx(index);
  if (m_dragState == kChildHolds && NowMs() - m_deliveredAt > m_lateDrag) m_dragState = kIdle;
  auto toChildren = [&]() { return MoveChildren(index, p, modifiers); };
  if (m_dragState == kIdle) return toChildren();
  int64_t dx = (int64_t)p.x - m_press.x, dy = (int64_t)p.y - m_press.y;
  const bool beyond = Abs64(dx) > Threshold(o, 0) || Abs64(dy) > Threshold(o, 1);
  if (beyond) {
    m_flags |= SCROLL_FLAG_MOVED;
    if (m_dragState == kPressed) {
      if (m_dragMode == 4 && Abs64(dx) > Abs64(dy)) {
        OnTimer();
        RemoveOwnTimers();
        return 1;
      }
      if (m_dragMode == 3 && Abs64(dy) > Abs64(dx)) {
        OnTimer();
        RemoveOwnTimers();
        toChildren();
        return 1;
      }
      RemoveOwnTimers();
    }
    if (m_flags & SCROLL_FLAG_CANCEL_CHILDREN) {
      for (CSurf* c = m_lastChild; c; c = c->GetPrev()) c->OnPointerCancel(index, ToChild(o, c, p));
      m_flags &= ~SCROLL_FLAG_CANCEL_CHILDREN;
    }
    if (m_dragState == kPressed) {
      m_dragState = kDragging;
      RemoveOwnTimers();
    } else if (m_dragState == kChildHolds) {
      m_dragState = kDragging;
      RemoveOwnTimers();
      m_flags |= SCROLL_FLAG_CANCEL_CHILDREN;
    }
    if (m_dragState == kDragging) m_dragState = kSampling;
  } else if (m_dragState == kPressed) {
    return 1;
  } else if (m_dragState == kChildHolds) {
    return toChildren();
  }
  if (m_dragState == kDragging || m_dragState == kSampling) m_ring.Sample(p);
  if (m_dragState == kThumbH) {
    const int64_t w = m_bar[1].rect.width;
    dx = w ? -(dx * Content(o, 0) / w) : 0;
  } else if (m_dragState == kThumbV) {
    const int64_t h = m_bar[0].rect.height;
    dy = h ? -(dy * Content(o, 1) / h) : 0;
  }
  const int32_t nx = Clamp32((int64_t)m_posAtPress.x + dx, MinPos(o, 0), 0);
  const int32_t ny = Clamp32((int64_t)m_posAtPress.y + dy, MinPos(o, 1), 0);
  AnimateAxis(o, 0, nx, 0, SURF_EASE_LINEAR);
  AnimateAxis(o, 1, ny, 0, SURF_EASE_LINEAR);
  m_reportLead = 0;
  ShowBars(255);
  m_target[o] = SurfPoint{nx, ny};
  return 1;
}

// --- Release -------------------------------------------------------------------------------

int32_t CSurfScroll::CentreValue(int index, CSurf** nearest) {
  const int o = Idx(index);
  const int64_t centre = View(o, 0) / 2;
  CSurf* best = nullptr;
  int64_t bestDist = 0;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    const CQVRect& r = c->GetRect(o);
    const int64_t d = Abs64((int64_t)r.x + r.width / 2 + m_pos[o].x - centre);
    if (!best || d < bestDist) {
      best = c;
      bestDist = d;
    }
  }
  if (nearest) *nearest = best;
  if (!best) return 0;
  const CQVRect& r = best->GetRect(o);
  return SurfWrap(centre - r.x - r.width / 2);
}

void CSurfScroll::SnapToPage(uint32_t type, int32_t position, int32_t page, int32_t velocity,
                             int32_t range) {
  // A page of 0 has no pages to snap to.
  if (page <= 0) return;
  const int64_t pg = page;
  const int64_t atPress = type >= 4 ? m_posAtPress.y : m_posAtPress.x;
  int64_t target;
  if (Abs64(velocity) < kPageSnapBelow) {
    target = FloorDiv(pg / 2 - position, pg) * pg;
  } else {
    const int64_t from = (-atPress + pg / 2) / pg;
    target = (from + (velocity < 0 ? 1 : -1)) * pg;
  }
  target = Clamp32(target, 0, std::max<int64_t>(-(int64_t)range, 0));
  const int o = (int)(type & 1);
  AddAnimation(type, position, SurfWrap(-target), 250, 0, SURF_EASE_LINEAR, SURF_ANIM_SCROLL, 0, 0,
               0);
  (type >= 4 ? m_target[o].y : m_target[o].x) = SurfWrap(-target);
}

int CSurfScroll::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  const int o = Idx(index);
  const uint32_t state = m_dragState;
  if ((state == kDragging || state == kSampling) && (m_style & SURF_STYLE_CLICKABLE))
    SendPointerReport(0, p);
  auto release = [&](bool cancel) { ReleaseChildren(index, p, modifiers, cancel); };
  switch (state) {
    case kIdle:
      release(false);
      return kSurfNotHandled;
    case kPressed:
    case kChildHolds: {
      RemoveOwnTimers();
      CRectStack clip(PressClip(o));
      if (CSurf* c = FindTapChild(o, p)) {
        const SurfPoint q = ToChild(o, c, p);
        c->OnPointerDown(index, q, modifiers, clip);
        c->OnPointerUp(index, q, modifiers);
      } else if (CSurf* pinned = Pinned()) {
        const SurfPoint q = ToPinned(o, p);
        CRectStack screen(GetScreenRect(o, 0));
        if (pinned->HitTest(index, q, screen) != 0) {
          pinned->OnPointerDown(index, q, modifiers, screen);
          pinned->OnPointerUp(index, q, modifiers);
        }
      }
      m_dragState = kIdle;
      return 1;
    }
    case kThumbV:
    case kThumbH:
      if (m_bar[0].kind == 1 || m_bar[1].kind == 1) ShowBars(64);
      m_dragState = kIdle;
      return 1;
    case kDragging:
    case kSampling:
      break;
    default:
      m_dragState = kIdle;
      return 1;
  }
  release(state == kSampling);
  m_dragState = kIdle;
  SurfPoint v = GetFlingVelocity();
  const uint32_t mode = m_dragMode > 4 ? 1 : m_dragMode;
  if ((mode == 1 || mode == 3 || mode == 4) && !(m_flags & SCROLL_FLAG_MOVED)) {
    SendPositionReport(o);
    SendPointerReport(0, p);
  }
  if (m_style & SCROLL_STYLE_NO_FLING) {
    SendPositionReport(o);
    return 1;
  }
  const int32_t vw = View(o, 0), vh = View(o, 1);
  if (m_style & SCROLL_STYLE_PAGE_SNAP) {
    SnapToPage(ScrollType(0, o), m_pos[o].x, vw, v.x, SurfWrap((int64_t)vw - Content(o, 0)));
    SnapToPage(ScrollType(1, o), m_pos[o].y, vh, v.y, SurfWrap((int64_t)vh - Content(o, 1)));
    ShowBars(255);
    return 1;
  }
  v.x = std::min(std::max(v.x, -kMaxFling), kMaxFling);
  v.y = std::min(std::max(v.y, -kMaxFling), kMaxFling);
  CSurf* nearest = nullptr;
  if (m_carousel[o][kFlat] != 0 && Abs64(v.x) < kCentreSnapBelow && m_firstChild) {
    CentreValue(o, &nearest);
    for (int k = 0; k < 2 && nearest; ++k) {
      const CQVRect& r = nearest->GetRect(k);
      const int32_t to = SurfWrap((int64_t)View(k, 0) / 2 - r.x - r.width / 2);
      AnimateAxis(k, 0, to, 250, SURF_EASE_SCURVE);
      m_target[k].x = to;
    }
    return 1;
  }
  if (Content(o, 0) > vw)
    AddFlingAnimation(ScrollType(0, o), m_pos[o].x, v.x, kFlingDeceleration, MinPos(o, 0), 0);
  if (Content(o, 1) > vh)
    AddFlingAnimation(ScrollType(1, o), m_pos[o].y, v.y, kFlingDeceleration, MinPos(o, 1), 0);
  ShowBars(255);
  m_reportLead = v.y > 0 ? vh / 2 : -(vh / 2);
  return 1;
}

CSurfAnimation* CSurfScroll::OnAnimationEnd(CSurfAnimation* a) {
  const int o = CurrentIndex();
  const uint32_t type = a->GetType();
  if (a->GetEasing() != SURF_EASE_DECEL || (type != 2u + o && type != 4u + o) ||
      m_carousel[o][kFlat] == 0)
    return CSurf::OnAnimationEnd(a);
  CSurf* nearest = nullptr;
  const int32_t to = CentreValue(o, &nearest);
  if (!nearest) return nullptr;
  const int p = 1 - o;
  const CQVRect& r = nearest->GetRect(p);
  m_pos[p].x = m_target[p].x = SurfWrap((int64_t)View(p, 0) / 2 - r.x - r.width / 2);
  m_target[o].x = to;
  return new CSurfAnimation(o, 2u + (uint32_t)o, m_pos[o].x, to, 250, 0, SURF_EASE_SCURVE);
}

// --- Wheel, hit test, pinch ----------------------------------------------------------------

int CSurfScroll::OnMouseWheel(int index, SurfPoint screen, int16_t delta) {
  const int o = Idx(index);
  if (!IsVisible(index) || !GetScreenRect(o, 0).Contains(screen.x, screen.y)) return 0;
  if (Content(o, 1) <= View(o, 1)) return CSurf::OnMouseWheel(index, screen, delta);
  const int32_t y = Clamp32((int64_t)m_pos[o].y + delta, MinPos(o, 1), 0);
  // The desktop's main way to scroll: each notch is a step of a moving
  // list, with everything an animated step brings (pinned child, the
  // other orientation, the report past the step).
  if (y != m_pos[o].y)
    JumpAxis(o, 1, y, false);
  else
    ReportStep(o, 1, false, SURF_ANIM_SCROLL);
  UpdateThumb(o, 0);
  Invalidate();
  return 1;
}

int CSurfScroll::HitTest(int index, SurfPoint p, CRectStack& clip) {
  const int o = Idx(index);
  const bool inside = PushLocalClip(o, clip).Contains(p.x, p.y);
  if (IsScrolling(o)) {
    clip.Pop();
    return inside ? 2 : 0;
  }
  int best = SURF_HIT_NONE;
  bool blocked = false;
  if (m_alpha >= 1 && inside) {
    for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
      if (Inert(c)) continue;
      const int r = c->HitTest(o, ToChild(o, c, p), clip);
      if (r == SURF_HIT_BLOCK) {
        if (best == SURF_HIT_NONE) {
          blocked = true;
          break;
        }
        continue;
      }
      if (r > best) best = r;
    }
  }
  clip.Pop();
  if (blocked) return SURF_HIT_BLOCK;
  if (best > SURF_HIT_NONE) return best;
  if (IsVisible(index) && (m_style & SURF_STYLE_CLICKABLE)) {
    if (m_style & SURF_STYLE_BLOCK) return SURF_HIT_BLOCK;
    return (m_style & SURF_STYLE_HIT2) ? SURF_HIT_2 : SURF_HIT;
  }
  const bool larger = Content(o, 0) > View(o, 0) || Content(o, 1) > View(o, 1);
  return larger && inside ? SURF_HIT : SURF_HIT_NONE;
}
