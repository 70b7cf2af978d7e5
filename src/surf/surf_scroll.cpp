// CSurfScroll: payload, controller commands and properties, the scroll
// animations and what follows them (linked surfaces, the pinned child, the
// other orientation), position reports, page and edge scrolling and
// scrolling a descendant into view.
#include "surf/surf_scroll.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_vbo.h"
#include "graphics/graphstore.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

// --- Velocity ring ------------------------------------------------------------------

void CSurfVelocityRing::Reset(SurfPoint p) {
  m_count = m_next = 0;
  m_last = p;
  SurfWallTime now = SurfAnimationNow();
  m_seconds = now.seconds;
  m_microseconds = now.microseconds;
}

void CSurfVelocityRing::Sample(SurfPoint p) {
  SurfWallTime now = SurfAnimationNow();
  const uint32_t elapsed =
      SurfWallMs(now.seconds, now.microseconds) - SurfWallMs(m_seconds, m_microseconds);
  if (elapsed <= 5 || elapsed > 0x7FFFFFFFu) return;
  VelocitySample& s = m_samples[m_next];
  s.vx = SurfWrap(((int64_t)p.x - m_last.x) * 1000 / elapsed);
  s.vy = SurfWrap(((int64_t)p.y - m_last.y) * 1000 / elapsed);
  s.seconds = now.seconds;
  s.microseconds = now.microseconds;
  m_next = (m_next + 1) % kSize;
  if (m_count < kSize) ++m_count;
  m_last = p;
  m_seconds = now.seconds;
  m_microseconds = now.microseconds;
}

SurfPoint CSurfVelocityRing::Fling() {
  SurfWallTime now = SurfAnimationNow();
  const uint32_t nowMs = SurfWallMs(now.seconds, now.microseconds);
  int64_t sx = 0, sy = 0, used = 0;
  while (m_count > 0) {
    const uint32_t i = (m_next + kSize - 1) % kSize;
    const VelocitySample& s = m_samples[i];
    if (nowMs - SurfWallMs(s.seconds, s.microseconds) > 100) break;
    sx += s.vx;
    sy += s.vy;
    ++used;
    --m_count;
    m_next = i;
  }
  if (!used) return SurfPoint{0, 0};
  return SurfPoint{SurfWrap(sx / used), SurfWrap(sy / used)};
}

// --- Shared base ---------------------------------------------------------------------------

SurfPoint CSurfScrolling::ChildStep(int index, int flag) {
  // The scroll position (the target's with the final flag), then the
  // container's own place as ToScreenX/Y take it.
  const SurfPoint& p = flag ? m_target[Idx(index)] : m_pos[Idx(index)];
  if (!m_parent) return p;
  const CQVRect& r = m_rect[Idx(index)];
  return SurfPoint{SurfWrap((int64_t)p.x + r.x - SelfOffsetX()),
                   SurfWrap((int64_t)p.y + r.y - SelfOffsetY())};
}

CQVRect CSurfScrolling::ScreenToLocal(int index, CQVRect& rect) {
  const SurfPoint& p = m_pos[Idx(index)];
  const CQVRect& own = m_rect[Idx(index)];
  return CQVRect(SurfWrap(-((int64_t)rect.x + p.x)), SurfWrap(-((int64_t)rect.y + p.y)), own.width,
                 own.height);
}

SurfPoint CSurfScrolling::ToChild(int index, CSurf* c, SurfPoint p) const {
  const int o = Idx(index);
  const CQVRect& r = c->GetRect(o);
  int64_t x = (int64_t)p.x - r.x - m_pos[o].x, y = (int64_t)p.y - r.y - m_pos[o].y;
  if (c->GetStyle() & SCROLL_STYLE_STICKY) {
    x += c->GetContentOffsetX();
    y += c->GetContentOffsetY();
  }
  return SurfPoint{SurfWrap(x), SurfWrap(y)};
}

void CSurfScrolling::ReleaseChildren(int index, SurfPoint p, uint32_t modifiers, bool cancel) {
  for (int pass = 0; pass < 2; ++pass) {
    for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
      const bool skip = pass == 0 ? !(c->GetStyle() & SCROLL_STYLE_STICKY)
                                  : (c->GetFlags() & SCROLL_FLAG_CHILD_INERT) != 0;
      if (skip) continue;
      const SurfPoint q = ToChild(index, c, p);
      if (cancel)
        c->OnPointerCancel(index, q);
      else
        c->OnPointerUp(index, q, modifiers);
    }
  }
}

int CSurfScrolling::MoveChildren(int index, SurfPoint p, uint32_t modifiers) {
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const int r = c->OnPointerMove(index, ToChild(index, c, p), modifiers);
    if (r != kSurfNotHandled) return r;
  }
  return kSurfNotHandled;
}

void CSurfScrolling::DropOwnTimers() {
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
}

int CSurfScrolling::OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) {
  if (m_flags & SURF_FLAG_DEFERRED_PRESS) {
    m_flags &= ~SURF_FLAG_DEFERRED_PRESS;
    DropOwnTimers();
  }
  if (m_style & SURF_STYLE_PINCH) return CSurf::OnPinchMove(index, p1, p2, modifiers);
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const int r = c->OnPinchMove(index, ToChild(index, c, p1), ToChild(index, c, p2), modifiers);
    if (r != kSurfNotHandled) return r;
  }
  return kSurfNotHandled;
}

int CSurfScrolling::OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                                 CRectStack& clip) {
  CRectStack own(GetScreenRect(index, 0));
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const int r =
        c->OnPinchBegin(index, ToChild(index, c, p1), ToChild(index, c, p2), modifiers, own);
    if (r != kSurfNotHandled) return r;
  }
  return kSurfNotHandled;
}

bool CSurfScrolling::PresenceAlpha(const RenderContext& ctx, int* alpha) const {
  if (ctx.transitionPhase == 0) {
    if (ctx.orientation > 1) return false;
    if (ctx.orientation == 1 && (m_style & SURF_STYLE_ABSENT_1)) return false;
    if (ctx.orientation == 0 && (m_style & SURF_STYLE_ABSENT_0)) return false;
    return true;
  }
  const int t = ctx.transitionPhase == 1 ? 1000 - ctx.transitionProgress : ctx.transitionProgress;
  if (m_style & SURF_STYLE_ABSENT_0) *alpha = *alpha * t / 1000;
  if (m_style & SURF_STYLE_ABSENT_1) *alpha = *alpha * (1000 - t) / 1000;
  return true;
}

int CSurfScrolling::EnterRender(int alpha, CRectStack& clip, const CQVRect& rect, bool unclipped) {
  if (unclipped)
    clip.PushUnclipped(rect);
  else
    clip.Push(rect);
  if (clip.GetTop().IsEmpty()) {
    clip.Pop();
    return 0;
  }
  const bool hidden = (m_flags & 0x4) != 0;
  m_flags = (m_flags & ~SURF_FLAG_REDRAW) | SURF_FLAG_DRAWN;
  const int a = alpha * (int)m_alpha;
  if (hidden || a < 255 || rect.IsEmpty()) {
    clip.Pop();
    return 0;
  }
  if (m_flags & SURF_FLAG_VIEW_CHANGED) m_flags &= ~SURF_FLAG_VIEW_CHANGED;
  return a / 255;
}

int CSurfScrolling::ApplyX(CSurfAnimation* a) {
  const int o = (int)a->GetType() - 2;
  m_pos[o].x = a->GetValue();
  if (a->IsDone()) m_target[o].x = a->GetValue();
  return o;
}

// --- Bar descriptor ------------------------------------------------------------------

void ScrollBarDesc::Read(CQVMSG* msg) {
  const uint32_t w0 = msg->GetDWord();
  thickness = w0 >> 24;
  outerMargin = (uint16_t)((w0 >> 16) & 0xFF);
  startMargin = (uint16_t)((w0 >> 8) & 0xFF);
  endMargin = (uint16_t)(w0 & 0xFF);
  imageId = msg->GetDWord();
  const uint32_t w2 = msg->GetDWord();
  firstCap = (uint16_t)((w2 >> 8) & 0xFF);
  secondCap = (uint16_t)(w2 & 0xFF);
  reportStep = (uint16_t)(msg->GetDWord() & 0xFFFF);
}

// --- Construction -----------------------------------------------------------------------

CSurfScroll::CSurfScroll(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                         uint32_t kind)
    : CSurfScrolling(parent, id, rect0, rect1, kind) {
  if (CSurfScene* scene = GetSurfScene()) m_deliveredAt = scene->GetClock()->MonotonicMs();
}

CSurfScroll::~CSurfScroll() {
  if (m_flags & SCROLL_FLAG_TIMER) RemoveOwnTimers();
  ReleaseBar(m_bar[0]);
  ReleaseBar(m_bar[1]);
}

void CSurfScroll::ReleaseBar(ScrollBarDesc& bar) {
  if (bar.image) bar.image->Release();
  bar.image = nullptr;
  delete bar.vbo;
  bar.vbo = nullptr;
  for (CVBO*& q : bar.indicators) {
    delete q;
    q = nullptr;
  }
}

void CSurfScroll::SetContentSize(int index, uint64_t packed) {
  m_content[Idx(index)] = SurfPoint{(int32_t)(uint32_t)packed, (int32_t)(uint32_t)(packed >> 32)};
}

// --- Small helpers ------------------------------------------------------------------------

int CSurfScroll::CurrentIndex() const {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetOrientation() == 1 ? 1 : 0;
}

int32_t CSurfScroll::View(int index, int axis) const {
  const CQVRect& r = m_rect[Idx(index)];
  return axis ? r.height : r.width;
}

int32_t CSurfScroll::Content(int index, int axis) const {
  const SurfPoint& c = m_content[Idx(index)];
  return axis ? c.y : c.x;
}

int32_t CSurfScroll::MinPos(int index, int axis) const {
  return SurfWrap(std::min<int64_t>((int64_t)View(index, axis) - Content(index, axis), 0));
}

void CSurfScroll::RemoveOwnTimers() {
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
  m_flags &= ~SCROLL_FLAG_TIMER;
}

void CSurfScroll::AnimateAxis(int index, int axis, int32_t to, uint32_t ms, uint32_t easing,
                              uint32_t flags) {
  const SurfPoint& p = m_pos[Idx(index)];
  AddAnimation(ScrollType(axis, index), axis ? p.y : p.x, to, ms, 0, easing, flags, 0, 0, 0);
}

void CSurfScroll::SetAxisNow(int index, int axis, int32_t value) {
  StopAnimation(ScrollType(axis, index), -1);
  SurfPoint& p = m_pos[Idx(index)];
  SurfPoint& t = m_target[Idx(index)];
  (axis ? p.y : p.x) = value;
  (axis ? t.y : t.x) = value;
  // A jump moves the thumb as an animated change does: the bars are laid
  // out again only when the rect or the children change.
  UpdateThumb(index, axis ? 0 : 1);
  Invalidate();
}

void CSurfScroll::JumpAxis(int index, int axis, int32_t value, bool done) {
  const int o = Idx(index);
  SetAxisNow(o, axis, value);
  if (done && axis) m_reportLead = 0;
  FollowScroll(o, axis, done, SURF_ANIM_SCROLL);
}

int CSurfScroll::IsScrolling(int index) {
  return FindAnimation(ScrollType(0, index)) || FindAnimation(ScrollType(1, index));
}

int CSurfScroll::IsAxisAnimating(int axis) {
  return FindAnimation(ScrollType(axis, 0)) || FindAnimation(ScrollType(axis, 1));
}

int32_t CSurfScroll::ThumbOffset(int index, int barIndex) {
  const ScrollBarDesc& bar = m_bar[barIndex ? 1 : 0];
  const int a = barIndex ? 0 : 1;  // the scroll axis along the bar
  const int64_t over = (int64_t)Content(index, a) - View(index, a);
  if (over <= 0) return 0;
  const int64_t track = barIndex ? bar.rect.width : bar.rect.height;
  const int64_t pos = a ? m_pos[Idx(index)].y : m_pos[Idx(index)].x;
  // A position outside the scroll range keeps the thumb on its track.
  const int64_t free = std::max<int64_t>(track - bar.thumbLength, 0);
  return SurfWrap(std::clamp<int64_t>(((int64_t)bar.thumbLength - track) * pos / over, 0, free));
}

void CSurfScroll::UpdateThumb(int index, int barIndex) {
  ScrollBarDesc& bar = m_bar[barIndex ? 1 : 0];
  if (bar.Drawable()) bar.thumbOffset = ThumbOffset(index, barIndex ? 1 : 0);
}

// --- Payload ------------------------------------------------------------------------------

void CSurfScroll::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  for (SurfPoint& c : m_content) {
    c.x = msg->GetInt();
    c.y = msg->GetInt();
  }
  m_bar[0].Read(msg);
  m_bar[1].Read(msg);
  if (headerBits & 0x2) {
    for (int o = 0; o < 2; ++o) {
      m_pos[o].x = msg->GetInt();
      m_pos[o].y = msg->GetInt();
      m_target[o] = m_pos[o];
    }
  }
  if (m_kind == 37) {
    m_clipTop = msg->GetShort();
    m_clipBottom = msg->GetShort();
  }
  if (m_kind == 30) {
    for (int o = 0; o < 2; ++o) {
      uint32_t* c = m_carousel[o];
      c[kFlat] = msg->GetWord();
      c[kRamp] = msg->GetWord();
      c[kShift] = msg->GetWord();
      c[kFarAlpha] = msg->GetByte();
      c[kTilt] = msg->GetByte();
      c[kFarScale] = msg->GetWord();
      m_edgeFade[2 * o] = msg->GetWord();
      m_edgeFade[2 * o + 1] = msg->GetWord();
      uint32_t colour = 0;
      for (int i = 0; i < 4; ++i) colour |= (uint32_t)msg->GetByte() << (8 * i);
      m_edgeColour[o] = colour;
    }
    m_dragMode = msg->GetByte();
    for (uint32_t& id : m_linkedIds) id = msg->GetDWord();
    for (CSurf*& s : m_linked) s = nullptr;
    m_dimLevel = msg->GetByte();
    if (m_edgeFade[0] || m_edgeFade[1] || m_edgeFade[2] || m_edgeFade[3]) m_renderTarget = this;
  }
  if (m_kind == 54) {
    m_clipRadius = msg->GetInt();
    m_pressDelay = msg->GetDWord();
    m_lateDrag = msg->GetDWord();
  }
  m_bar[0].enabled = (m_style & SCROLL_STYLE_VBAR) ? 1 : 0;
  m_bar[1].enabled = (m_style & SCROLL_STYLE_HBAR) ? 1 : 0;
  if (m_renderTarget) m_style |= SURF_STYLE_RENDER_TARGET;
  const int o = CurrentIndex();
  LayoutBar(o, m_bar[0], 0);
  LayoutBar(o, m_bar[1], 1);
}

// --- Geometry ----------------------------------------------------------------------------

int CSurfScroll::SetRect(int index, const CQVRect& rect, int noRedraw) {
  const int changed = CSurf::SetRect(index, rect, noRedraw);
  if (changed) m_flags |= SURF_FLAG_CHILDREN;
  return changed;
}

void CSurfScroll::SetScrollPosition(int index, int32_t position, int32_t min, int32_t max) {
  // The caller's range is a divisor: an empty or inverted one moves nothing.
  if ((int64_t)max <= min) return;
  const int64_t over = (int64_t)Content(index, 0) - View(index, 0);
  SetAxisNow(index, 0, SurfWrap((int64_t)((__int128)over * position / ((int64_t)max - min))));
}

// --- Commands and properties -------------------------------------------------------------

void CSurfScroll::Command(uint32_t code, uint32_t value, uint32_t argument) {
  switch (code) {
    case 0x100000: {
      const int o = CurrentIndex();
      const int64_t stepX = IsAxisAnimating(0) ? m_bar[1].reportStep : 0;
      const int64_t stepY = IsAxisAnimating(1) ? m_bar[0].reportStep : 0;
      if (Abs64((int64_t)m_pos[o].x - m_reported.x) <= stepX &&
          Abs64((int64_t)m_pos[o].y - m_reported.y) <= stepY) {
        m_reportArmed = 1;
      } else {
        m_reportArmed = 0;
        SendPositionReport(o);
      }
      return;
    }
    case 0x1000000: {
      if (value == m_pinnedId) return;
      if (CSurf* old = Pinned()) {
        const int o = CurrentIndex();
        CQVRect r = old->GetRect(o);
        if (r.y != 0) {
          CQVRect to = r;
          to.y = 0;
          old->AnimateRect(o, 6, r, to, 0, 250, 0, SURF_EASE_SCURVE, 0);
        }
      }
      m_pinnedId = value;
      UpdatePinnedChild(CurrentIndex());
      return;
    }
    case 0x2000000:
    case 0x4000000:
    case 0x3000000:
    case 0x5000000: {
      const int o = (code == 0x4000000 || code == 0x5000000) ? 1 : 0;
      const int axis = (code == 0x3000000 || code == 0x5000000) ? 1 : 0;
      const int32_t v = (int32_t)value;
      if (argument) {
        AnimateAxis(o, axis, v, argument, SURF_EASE_SCURVE);
        (axis ? m_target[o].y : m_target[o].x) = v;
        if (axis) ShowBars(255);
      } else if ((axis ? m_pos[o].y : m_pos[o].x) != v) {
        JumpAxis(o, axis, v, true);
      }
      return;
    }
    case 0xc000000:
      if (argument)
        AddAnimation(8, (int32_t)m_barsAlpha, (int32_t)value, argument, 0, SURF_EASE_LINEAR, 0, 0,
                     0, 0);
      else
        m_barsAlpha = value;
      Invalidate();
      return;
    case 0xd000000:
    case 0xe000000: {
      static const int kFields[6] = {kFlat, kRamp, kTilt, kFarAlpha, kFarScale, kShift};
      const uint32_t selector = (value >> 24) - 1;
      if (selector < 6) {
        m_carousel[code == 0xe000000 ? 1 : 0][kFields[selector]] = value & 0xFFFFFF;
        Invalidate();
      }
      return;
    }
    case 0xf000000:
      m_dragMode = value;
      return;
    case 0x40000000: {
      const uint32_t v = value - 0x10000000u;
      const uint32_t which = v >> 28;
      if (which < 4)
        AddAnimation(35 + which, (int32_t)m_edgeFade[which], (int32_t)(v & 0xFFFFFFF), argument, 0,
                     SURF_EASE_LINEAR, 0, 0, 0, 0);
      return;
    }
    default:
      CSurf::Command(code, value, argument);
  }
}

void CSurfScroll::SetProperty(uint32_t code, uint32_t a, uint32_t b, uint32_t ms) {
  switch (code) {
    case 0x6000000:
    case 0x8000000:
    case 0x7000000:
    case 0x9000000: {
      const int o = (code == 0x8000000 || code == 0x9000000) ? 1 : 0;
      const int axis = (code == 0x7000000 || code == 0x9000000) ? 1 : 0;
      const int64_t lo = -(int64_t)(int32_t)b, hi = -(int64_t)(int32_t)a;
      const int32_t cur = axis ? m_pos[o].y : m_pos[o].x;
      if (!ms) {
        const int32_t v = Clamp32(cur, lo, hi);
        if (v != cur) JumpAxis(o, axis, v, true);
        UpdateThumb(o, axis ? 0 : 1);
      } else if (cur < lo || cur > hi) {
        const int32_t v = SurfWrap(cur < lo ? lo : hi);
        AnimateAxis(o, axis, v, ms, SURF_EASE_LINEAR);
        (axis ? m_target[o].y : m_target[o].x) = v;
        if (axis || cur > hi) ShowBars(255);
      }
      return;
    }
    case 0xa000000:
    case 0xb000000: {
      const int o = code == 0xb000000 ? 1 : 0;
      const SurfPoint old = m_content[o];
      m_content[o] = SurfPoint{(int32_t)a, (int32_t)b};
      if ((uint32_t)o == m_geometryOrientation) {
        if (old.x != (int32_t)a) LayoutBar(o, m_bar[1], 1);
        if (old.y != (int32_t)b) LayoutBar(o, m_bar[0], 0);
      }
      Invalidate();
      return;
    }
    case 0x10000000:
      if (a < 4) {
        m_linkedIds[a] = b;
        m_linked[a] = nullptr;
      }
      return;
    default:
      CSurf::SetProperty(code, a, b, ms);
  }
}

// --- Cached surfaces -------------------------------------------------------------------

CSurf* CSurfScroll::Linked(int i) {
  CSurfScene* scene = GetSurfScene();
  if (!scene || !m_linkedIds[i]) return nullptr;
  // A deleted surface may be one of ours: every cached pointer goes.
  if (scene->GetDeletionCount() != m_linkedDeletions) {
    for (CSurf*& s : m_linked) s = nullptr;
    m_linkedDeletions = scene->GetDeletionCount();
  }
  if (!m_linked[i] && scene->GetRoot()) m_linked[i] = scene->GetRoot()->FindById(m_linkedIds[i]);
  return m_linked[i];
}

CSurf* CSurfScroll::Pinned() {
  if (!m_pinnedId) return nullptr;
  for (CSurf* c = m_firstChild; c; c = SurfNextInSubtree(c, this)) {
    if (c->GetId() == m_pinnedId) return c;
  }
  return nullptr;
}

void CSurfScroll::UpdatePinnedChild(int index) {
  CSurf* child = Pinned();
  if (!child) return;
  const int o = Idx(index);
  int64_t v = (int64_t)m_pos[o].y + child->GetRect(o).y;
  for (CSurf* a = child->GetParent(); a && a != this; a = a->GetParent()) v += a->GetRect(o).y;
  CQVRect r = child->GetRect(o);
  if (v < 0) {
    r.y = SurfWrap((int64_t)r.y - v);
  } else if (v > 0) {
    if (r.height <= 0) return;
    r.y = SurfWrap((int64_t)r.y - std::min<int64_t>(v, r.height));
  } else {
    return;
  }
  child->SetRect(o, r, 0);
}

// --- Animations ---------------------------------------------------------------------------

void CSurfScroll::OnAnimation(CSurfAnimation* a) {
  const uint32_t type = a->GetType();
  const int32_t v = a->GetValue();
  switch (type) {
    case 2:
    case 3: {
      const int o = ApplyX(a);
      FollowScroll(o, 0, a->IsDone(), a->GetFlags());
      break;
    }
    case 4:
    case 5: {
      const int o = (int)type - 4;
      m_pos[o].y = v;
      if (a->IsDone()) {
        m_target[o].y = v;
        m_reportLead = 0;
      }
      FollowScroll(o, 1, a->IsDone(), a->GetFlags());
      break;
    }
    case 8:
      m_barsAlpha = (uint32_t)v;
      break;
    case 19:
      m_barFade = (uint32_t)v;
      break;
    case 35:
    case 36:
    case 37:
    case 38:
      m_edgeFade[type - 35] = (uint32_t)v;
      break;
    case 63:
    case 64:
      m_indicatorAlpha[type - 63] = (uint32_t)v;
      break;
    default:
      CSurf::OnAnimation(a);
      return;
  }
  Invalidate();
  m_flags |= SURF_FLAG_REDRAW;
}

void CSurfScroll::FollowScroll(int o, int axis, bool done, uint32_t animationFlags) {
  if (!axis) {
    if (o == CurrentIndex()) FollowHorizontal(o);
    UpdateThumb(o, 1);
  } else {
    UpdateThumb(o, 0);
    UpdatePinnedChild(o);
    FollowVertical(o);
  }
  ReportStep(o, axis, done, animationFlags);
}

void CSurfScroll::FollowHorizontal(int o) {
  for (int i = 0; i < 4; ++i) {
    CSurf* s = Linked(i);
    if (s && s != this) s->SetScrollPosition(o, m_pos[o].x, View(o, 0), Content(o, 0));
  }
}

bool SurfFollowY(uint32_t style, int64_t y, int64_t over, int64_t otherOver, int32_t* out) {
  if (!(style & SCROLL_STYLE_FOLLOW_Y)) return false;
  if (style & SCROLL_STYLE_FOLLOW_PROPORTIONAL) {
    *out = (otherOver > 0 && over > 0) ? SurfWrap(otherOver * y / over) : 0;
    return true;
  }
  if (otherOver <= 0) return false;
  *out = SurfWrap(std::max<int64_t>(y, -otherOver));
  return true;
}

void CSurfScroll::FollowVertical(int o) {
  const int p = 1 - o;
  int32_t y;
  if (!SurfFollowY(m_style, m_pos[o].y, (int64_t)Content(o, 1) - View(o, 1),
                   (int64_t)Content(p, 1) - View(p, 1), &y))
    return;
  m_pos[p].y = y;
  m_target[p].y = y;
}

void CSurfScroll::ReportStep(int o, int axis, bool done, uint32_t animationFlags) {
  const bool dragging = m_dragState >= kDragging && m_dragState <= kThumbH;
  const int64_t step = m_bar[axis ? 0 : 1].reportStep;
  bool sent = false;
  if (step && m_reportArmed && (!axis || done || (animationFlags & SURF_ANIM_SCROLL))) {
    const int64_t limit = (done && !dragging) ? 0 : step;
    const int64_t moved =
        axis ? (int64_t)m_pos[o].y - m_reported.y : (int64_t)m_pos[o].x - m_reported.x;
    if (Abs64(moved) > limit) {
      m_reportArmed = 0;
      SendPositionReport(o);
      sent = true;
    }
  }
  if (!sent && !axis && (m_style & SCROLL_STYLE_PAGE_SNAP) && done && !dragging) {
    m_reportArmed = 0;
    SendPositionReport(o);
  }
}

void CSurfScroll::OnAnimationsDone() {
  if (m_dragState != kIdle) return;
  if (m_barFade != 64) {
    RemoveOwnTimers();
    if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, 500, 0);
    m_flags |= SCROLL_FLAG_TIMER;
  }
  m_reportLead = 0;
  const int o = CurrentIndex();
  if ((m_pos[o].x != m_reported.x || m_pos[o].y != m_reported.y) && m_reportArmed) {
    m_reportArmed = 0;
    SendPositionReport(o);
  }
}

void CSurfScroll::ShowBars(uint32_t target) {
  if (!m_bar[0].Drawable() && !m_bar[1].Drawable()) return;
  if (target == m_barFadeTarget) return;
  m_barFadeTarget = target;
  StopAnimation(19, -1);
  if (target != 64) RemoveOwnTimers();
  AddAnimation(19, (int32_t)m_barFade, (int32_t)target, 250, 2, SURF_EASE_LINEAR, 0, 0, 0, 0);
}

// --- Reports ------------------------------------------------------------------------------

void CSurfScroll::SendPositionReport(int index) {
  const int o = Idx(index);
  const int32_t x = Clamp32(m_pos[o].x, MinPos(o, 0), 0);
  const int32_t y = Clamp32((int64_t)m_pos[o].y + m_reportLead, MinPos(o, 1), 0);
  m_reported = SurfPoint{x, y};
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20202, 20, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  msg.WriteInt((uint32_t)o);
  msg.WriteInt((uint32_t)x);
  msg.WriteInt((uint32_t)y);
  scene->SendReport(&msg);
}

void CSurfScroll::SendPointerReport(uint32_t state, SurfPoint p) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20204, 20, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  msg.WriteInt(state);
  msg.WriteInt((uint32_t)p.x);
  msg.WriteInt((uint32_t)p.y);
  scene->SendReport(&msg);
}

// --- Page and edge scrolling --------------------------------------------------------------

int CSurfScroll::ScrollIntoView(CSurf* d) {
  if (m_dragMode != 0 && m_dragMode != 3 && m_dragMode != 4) return 0;
  const int o = CurrentIndex();
  CQVRect r = d ? d->GetRect(o) : CQVRect();
  CSurf* a = d ? d->GetParent() : nullptr;
  for (; a && a != this; a = a->GetParent()) r.Offset(a->GetRect(o).x, a->GetRect(o).y);
  // Only descendants can be brought into view.
  if (!d || a != this) return 0;
  int result = 0;
  const int64_t vw = View(o, 0), vh = View(o, 1);
  if (Content(o, 1) > vh) {
    const int64_t bottom = (int64_t)r.y + r.height - 1;
    int64_t header = 0, headerTop = INT64_MIN;
    for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
      const CQVRect& cr = c->GetRect(o);
      if ((c->GetStyle() & SCROLL_STYLE_STICKY) && cr.y < bottom && cr.y > headerTop) {
        headerTop = cr.y;
        header = cr.height;
      }
    }
    const int64_t ty = m_target[o].y;
    int64_t y = ty;
    if (bottom > vh - y) y = vh - bottom;
    if (r.y < header - y) y = header - r.y;
    if (y != ty) {
      StopAnimation(ScrollType(1, o), -1);
      AnimateAxis(o, 1, SurfWrap(y), 250, SURF_EASE_SCURVE, 0);
      ShowBars(255);
      m_target[o].y = SurfWrap(y);
      result = 250;
    }
  }
  if (Content(o, 0) > vw) {
    const int64_t right = (int64_t)r.x + r.width - 1, tx = m_target[o].x;
    int64_t x = tx;
    if (right > vw - tx)
      x = std::max<int64_t>(vw - right - r.width / 2, vw - Content(o, 0));
    else if (r.x < -tx)
      x = std::min<int64_t>(r.width / 2 - (int64_t)r.x, 0);
    if (x != tx) {
      AnimateAxis(o, 0, SurfWrap(x), 250, SURF_EASE_OUT);
      ShowBars(255);
      m_target[o].x = SurfWrap(x);
      result = 250;
    }
  }
  return result;
}

void CSurfScroll::ScrollPage(int index, int32_t direction) {
  const int o = Idx(index);
  const int axis = (direction == 2 || direction == 3)   ? 0
                   : (direction == 0 || direction == 1) ? 1
                                                        : -1;
  if (axis < 0 || Content(o, axis) <= View(o, axis)) return;
  const int back = direction == 0 || direction == 2;
  const int64_t cur = axis ? m_pos[o].y : m_pos[o].x;
  const int64_t v = View(o, axis);
  const int32_t to = Clamp32(back ? cur + v : cur - v, MinPos(o, axis), 0);
  AnimateAxis(o, axis, to, axis ? 500 : 250, axis ? SURF_EASE_OUT : SURF_EASE_LINEAR);
  ShowBars(255);
  (axis ? m_target[o].y : m_target[o].x) = to;
}

void CSurfScroll::SlideToEdge(int index, int32_t direction, int32_t rowHeight,
                              const CQVRect& cursor) {
  const int o = Idx(index);
  CSurfScene* scene = GetSurfScene();
  if (direction == 2 || direction == 3) {
    StopAnimation(ScrollType(0, o), -1);
    m_target[o].x = m_pos[o].x;
    if (Content(o, 0) <= View(o, 0)) return;
    const int32_t edge = direction == 2 ? 0 : MinPos(o, 0);
    const int64_t ms = std::max<int64_t>(
        1500, Abs64((int64_t)m_pos[o].x - edge) * 1500 / std::max<int64_t>(View(o, 0), 1));
    AnimateAxis(o, 0, edge, (uint32_t)std::min<int64_t>(ms, UINT32_MAX), SURF_EASE_SCURVE);
    m_target[o].x = edge;
    ShowBars(255);
    return;
  }
  if (direction == 0 || direction == 1) {
    m_target[o] = m_pos[o];
    StopAnimation(ScrollType(1, o), -1);
    if (Content(o, 1) <= View(o, 1)) return;
    const int32_t edge = direction == 0 ? 0 : MinPos(o, 1);
    const int64_t ms64 = std::max<int64_t>(
        500, Abs64((int64_t)m_pos[o].y - edge) * 500 / std::max<int64_t>(View(o, 1), 1));
    const uint32_t ms = (uint32_t)std::min<int64_t>(ms64, UINT32_MAX);
    if (scene) {
      const CQVRect screen = GetScreenRect(o, 0);
      CQVRect r = cursor;
      r.Offset(screen.x, screen.y);
      scene->SetCursorRect(r, ms);
    }
    AnimateAxis(o, 1, edge, ms, SURF_EASE_SCURVE);
    m_target[o].y = edge;
    ShowBars(255);
    return;
  }
  if (direction < 4) return;
  int32_t rate = 0;
  {
    CSurfHold anim(scene ? scene->GetAnimationLock() : nullptr);
    if (CSurfAnimation* a = FindAnimation(ScrollType(1, o))) rate = a->GetVelocity();
    if (CSurf* c = scene ? scene->GetCursorSurface() : nullptr) c->StopAnimation(18, -1);
    StopAnimation(ScrollType(0, o), -1);
    StopAnimation(ScrollType(1, o), -1);
  }
  m_target[o] = m_pos[o];
  int32_t row = 0;
  if (rowHeight > 0) {
    const int64_t centre = (int64_t)cursor.y + cursor.height / 2;
    row = SurfWrap((centre - ((int64_t)GetScreenRect(o, 0).y + m_pos[o].y)) / rowHeight);
  }
  if (rate == 0) {
    SendPositionReport(o);
    if (!scene) return;
    CQVMSG msg(0, 20214, 16, 0);
    msg.WriteInt(m_id);
    msg.WriteInt((uint32_t)row);
    msg.WriteInt((uint32_t)m_pos[o].x);
    msg.WriteInt((uint32_t)m_pos[o].y);
    scene->SendReport(&msg);
    return;
  }
  AddFlingAnimation(ScrollType(1, o), m_pos[o].y, rate, 7500, MinPos(o, 1), 0);
  ShowBars(255);
}
