// CSurfButton: presses, releases, auto-repeat, sliders, the knob slide and
// the reports.
#include "comm/qvmsg.h"
#include "graphics/graphstore.h"
#include "surf/surf_animation.h"
#include "surf/surf_button.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kSliderBits = BUTTON_STYLE_HSLIDER | BUTTON_STYLE_VSLIDER;
constexpr uint32_t kTakesPress =
    BUTTON_STYLE_REPEAT | BUTTON_STYLE_REPORT_PRESS | BUTTON_STYLE_HSLIDER | BUTTON_STYLE_VSLIDER;
constexpr uint32_t kEasingLinear = 2;
constexpr uint32_t kFadeMs = 250;
constexpr uint32_t kKnobTimerMs = 250;
constexpr int32_t kSlideStop = -1;

SurfPoint Minus(SurfPoint p, const CQVRect& r) {
  return SurfPoint{SurfWrap((int64_t)p.x - r.x), SurfWrap((int64_t)p.y - r.y)};
}

CSurfHost* Host() {
  CSurfScene* scene = GetSurfScene();
  return scene ? scene->GetHost() : nullptr;
}

}  // namespace

CQVRect CSurfButton::LocalHitRect(int index) const {
  const CQVRect& r = m_rect[Idx(index)];
  return CQVRect(SurfWrap(-(int64_t)m_margins[0]), SurfWrap(-(int64_t)m_margins[2]),
                 SurfWrap((int64_t)r.width + m_margins[0] + m_margins[1]),
                 SurfWrap((int64_t)r.height + m_margins[2] + m_margins[3]));
}

CQVRect CSurfButton::PushHitClip(int index, CRectStack& clip) {
  CQVRect screen = GetScreenRect(index, 0);
  CQVRect hit = LocalHitRect(index);
  hit.Offset(screen.x, screen.y);
  clip.Push(hit);
  CQVRect local = clip.GetTop();
  // Screen positions and margins come from the wire: shifts wrap instead
  // of negating INT_MIN.
  local.x = SurfWrap((int64_t)local.x - screen.x);
  local.y = SurfWrap((int64_t)local.y - screen.y);
  return local;
}

void CSurfButton::SendButtonReport(uint32_t state, const uint32_t* pointerFlags) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20201, pointerFlags ? 16 : 12, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  msg.WriteInt(state);
  if (pointerFlags) msg.WriteInt(*pointerFlags);
  scene->SendReport(&msg);
}

void CSurfButton::AnimateLevel(uint32_t type, int32_t from, int32_t to, uint32_t ms,
                               int nonBlocking) {
  AddAnimation(type, from, to, ms, 0, kEasingLinear, 1, 0, nonBlocking ? 1 : 0, 0);
}

void CSurfButton::OnAnimation(CSurfAnimation* animation) {
  if (!animation || !ApplyLevel(animation->GetType(), animation->GetValue()))
    CSurf::OnAnimation(animation);
}

void CSurfButton::OnTimer() {
  if (m_pressed) SendButtonReport(1, nullptr);
}

int CSurfButton::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (!IsVisible(index)) return SURF_HIT_NONE;
  if (!PushHitClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return SURF_HIT_NONE;
  }
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    int r = c->HitTest(index, Minus(p, c->GetRect(index)), clip);
    if (r != SURF_HIT_NONE) {
      clip.Pop();
      return r;
    }
  }
  clip.Pop();
  return (m_style & (BUTTON_STYLE_HIT2 | BUTTON_STYLE_HIT2_B)) ? SURF_HIT_2 : SURF_HIT;
}

int CSurfButton::QueryCursor(int index, SurfPoint p, CRectStack& clip) {
  const CQVRect& r = m_rect[Idx(index)];
  return CQVRect(0, 0, r.width, r.height).Contains(p.x, p.y) && IsVisible(index) ? 1 : 0;
}

int CSurfButton::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (!IsVisible(index)) return kSurfNotHandled;
  if (!PushHitClip(index, clip).Contains(p.x, p.y) ||
      (m_images[0] && !m_images[0]->HitTest(p.x, p.y))) {
    clip.Pop();
    return kSurfNotHandled;
  }
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    int r = c->OnPointerDown(index, Minus(p, c->GetRect(index)), modifiers, clip);
    if (r != kSurfNotHandled) {
      clip.Pop();
      return r;
    }
  }
  clip.Pop();
  if (!(m_style & (BUTTON_STYLE_TOGGLE | BUTTON_STYLE_NO_HIGHLIGHT))) {
    StopAnimation(BUTTON_ANIM_PRESS, 2);
    ApplyLevel(BUTTON_ANIM_PRESS, 32);
  }
  m_pressed = 1;
  CSurfHost* host = Host();
  if (host && !(m_style & (BUTTON_STYLE_NO_CLICK | BUTTON_STYLE_CLICK_ON_RELEASE)))
    host->PlayClickSound();
  if (!(m_style & kTakesPress)) return kSurfNotHandled;
  CSurfScene* scene = GetSurfScene();
  if ((m_style & BUTTON_STYLE_REPORT_PRESS) && scene && !scene->IsUserInputRecent()) {
    if (m_style & BUTTON_STYLE_LOCKOUT) scene->MarkUserInput();
    SendButtonReport(1, &modifiers);
  }
  if ((m_style & BUTTON_STYLE_REPEAT) && scene) scene->AddTimer(this, m_repeatPeriod, 1);
  if (m_style & kSliderBits) {
    const CQVRect& r = m_rect[Idx(index)];
    m_dragOrigin[0] = r.x;
    m_dragOrigin[1] = r.y;
    m_dragOrigin[2] = p.x;
    m_dragOrigin[3] = p.y;
  }
  return 1;
}

int CSurfButton::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_pressed) {
    for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
      int r = c->OnPointerMove(index, Minus(p, c->GetRect(index)), modifiers);
      if (r != kSurfNotHandled) return r;
    }
    return kSurfNotHandled;
  }
  int o = Idx(index);
  CQVRect r = m_rect[o];
  bool moved = false;
  // A parent no wider (taller) than the knob leaves no travel: the knob
  // stays and no volume follows from it.
  if ((m_style & BUTTON_STYLE_HSLIDER) && m_parent) {
    int64_t travel = (int64_t)m_parent->GetRect(o).width - r.width;
    if (travel > 0) {
      int64_t x = (int64_t)m_dragOrigin[0] + p.x - m_dragOrigin[2];
      x = x < 0 ? 0 : (x > travel ? travel : x);
      if (x != r.x) {
        CSurfHost* host = Host();
        if ((m_style & BUTTON_STYLE_VOLUME) && host)
          host->SetVolume((int)m_volumeChannel, (int)(x * 100 / travel));
        m_dragOrigin[2] = SurfWrap((int64_t)m_dragOrigin[2] + r.x - x);
        r.x = (int32_t)x;
        moved = true;
      }
    }
  } else if ((m_style & BUTTON_STYLE_VSLIDER) && m_parent) {
    int64_t travel = (int64_t)m_parent->GetRect(o).height - r.height;
    if (travel > 0) {
      int64_t y = (int64_t)m_dragOrigin[1] + p.y - m_dragOrigin[3];
      y = y < 0 ? 0 : (y > travel ? travel : y);
      if (y != r.y) {
        m_dragOrigin[3] = SurfWrap((int64_t)m_dragOrigin[3] + r.y - y);
        r.y = (int32_t)y;
        moved = true;
      }
    }
  }
  if (moved) {
    SetRect(o, r, 0);
    SendActionReport(o, 0);
    return 1;
  }
  return (m_style & kSliderBits) ? 1 : kSurfNotHandled;
}

int CSurfButton::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    int r = c->OnPointerUp(index, Minus(p, c->GetRect(index)), modifiers);
    if (r != kSurfNotHandled) return r;
  }
  if (!m_pressed) return kSurfNotHandled;
  CSurfScene* scene = GetSurfScene();
  if ((m_style & BUTTON_STYLE_REPEAT) && scene) scene->RemoveTimers(this);
  bool inside = LocalHitRect(index).Contains(p.x, p.y);
  if (inside && (m_style & BUTTON_STYLE_TOGGLE))
    AddAnimation(BUTTON_ANIM_TOGGLE, m_toggleLevel, 32, 0, 0, kEasingLinear, 1, 0, 1, 0);
  CSurfHost* host = Host();
  if (inside && host &&
      (m_style & (BUTTON_STYLE_CLICK_ON_RELEASE | BUTTON_STYLE_NO_CLICK)) ==
          BUTTON_STYLE_CLICK_ON_RELEASE)
    host->PlayClickSound();
  m_pressed = 0;
  if (m_style & BUTTON_STYLE_REPORT_RELEASE) SendButtonReport(inside ? 0 : 2, &modifiers);
  AnimateLevel(BUTTON_ANIM_PRESS, m_pressLevel, 0, kFadeMs, 1);
  return 1;
}

int CSurfButton::OnPointerCancel(int index, SurfPoint p) {
  if (m_pressed) {
    if (!(m_style & BUTTON_STYLE_TOGGLE))
      AnimateLevel(BUTTON_ANIM_PRESS, m_pressLevel, 0, kFadeMs, 0);
    SendButtonReport(2, nullptr);
    m_pressed = 0;
    // A repeat timer left running would tick every frame for nothing.
    CSurfScene* scene = GetSurfScene();
    if ((m_style & BUTTON_STYLE_REPEAT) && scene) scene->RemoveTimers(this);
  }
  int answer = kSurfNotHandled;
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    int r = c->OnPointerCancel(index, Minus(p, c->GetRect(index)));
    if (r != kSurfNotHandled) answer = r;
  }
  return answer;
}

void CSurfButton::SlideToEdge(int index, int32_t direction, int32_t speed, const CQVRect& cursor) {
  StopAnimation(6, 2);
  CSurfScene* scene = GetSurfScene();
  if (direction == kSlideStop) {
    SendActionReport(index, 0);
    if (scene) scene->RemoveTimers(this);
    return;
  }
  if (scene) scene->AddTimer(this, kKnobTimerMs, 1);
  if (!m_parent) return;
  const CQVRect from = m_rect[Idx(index)];
  const CQVRect& pr = m_parent->GetRect(index);
  CQVRect to = from;
  int64_t travel = 0, distance = 0;
  switch (direction) {
    case 0:
    case 1:
      travel = (int64_t)pr.height - from.height;
      to.y = direction == 0 ? 0 : SurfWrap(travel);
      distance = (int64_t)to.y - from.y;
      break;
    case 2:
    case 3:
      travel = (int64_t)pr.width - from.width;
      to.x = direction == 2 ? 0 : SurfWrap(travel);
      distance = (int64_t)to.x - from.x;
      break;
    default:
      break;
  }
  if (distance < 0) distance = -distance;
  // Speed is the time for the whole travel; a knob without travel, or
  // already there, takes the timer's period.
  int64_t ms = kKnobTimerMs;
  if (distance != 0 && travel > 0) ms = distance * speed / travel;
  if (ms < 0) ms = 0;
  AnimateRect(index, 6, from, to, 0, (uint32_t)ms, 0, kEasingLinear, 0);
}
