// A surface's animation list: adding, retargeting, finding and stopping
// animations, the pass that ticks them, the application of each value, the
// jog gesture and the clean-up before a subtree is discarded.
//
// Every list operation takes the scene's animation lock for its whole run;
// callers that hold the render-tree lock take it after that one.
#include <stdlib.h>

#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

CQVCritical* AnimationLock() {
  CSurfScene* scene = GetSurfScene();
  return scene ? scene->GetAnimationLock() : nullptr;
}

int CurrentIndex() {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetOrientation() == 1 ? 1 : 0;
}

bool AnyIndex(int index) {
  return index < 0 || index == 2;
}

}  // namespace

template <typename Pred>
void CSurf::DeleteAnimationsIf(Pred pred) {
  CSurfAnimation* prev = nullptr;
  CSurfAnimation* a = m_animations;
  while (a) {
    CSurfAnimation* next = a->GetNext();
    if (!pred(a)) {
      prev = a;
    } else if (m_animationPass) {
      a->Cancel();  // the running pass holds it; it deletes it
      prev = a;
    } else {
      if (prev)
        prev->SetNext(next);
      else
        m_animations = next;
      delete a;
    }
    a = next;
  }
}

void CSurf::PushAnimation(CSurfAnimation* animation) {
  bool wasEmpty = m_animations == nullptr;
  animation->SetNext(m_animations);
  m_animations = animation;
  CSurfScene* scene = GetSurfScene();
  if (wasEmpty && scene) scene->AddAnimatingSurface(this);
}

void CSurf::AddAnimation(uint32_t type, int32_t from, int32_t to, uint32_t ms, uint32_t delay,
                         uint32_t easing, uint32_t flags, uint32_t key, uint32_t nonBlocking,
                         uint32_t secondKey) {
  CSurfHold anim(AnimationLock());
  bool retargeted = false;
  DeleteAnimationsIf([&](CSurfAnimation* a) {
    if (retargeted || a->IsCancelled() || a->GetType() != type || a->GetKey() != key ||
        a->GetSecondKey() != secondKey)
      return false;
    if (a->GetTarget() == to || a->Retarget(to, ms)) {
      retargeted = true;
      return false;
    }
    return true;  // a fling is replaced by a plain animation
  });
  if (retargeted || from == to) return;
  CSurfAnimation* a = new CSurfAnimation(CurrentIndex(), type, from, to, ms, delay, easing);
  a->SetKeys(key, secondKey);
  a->SetNonBlocking(nonBlocking);
  if (flags & SURF_ANIM_NONBLOCKING_REQUEST) {
    a->SetNonBlocking(1);
    flags &= ~SURF_ANIM_NONBLOCKING_REQUEST;
  }
  a->SetFlags(flags);
  PushAnimation(a);
}

void CSurf::FadeTo(uint32_t alpha, uint32_t ms) {
  AddAnimation(7, (int32_t)m_alpha, (int32_t)SurfClamp255((int32_t)alpha), ms, 0, SURF_EASE_LINEAR,
               0, 0, 0, 0);
}

void CSurf::AnimateRect(int index, uint32_t type, const CQVRect& from, const CQVRect& to,
                        uint32_t flags, uint32_t ms, uint32_t delay, uint32_t easing,
                        uint32_t nonBlocking) {
  CSurfHold anim(AnimationLock());
  for (CSurfAnimation* a = m_animations; a; a = a->GetNext()) {
    if (!a->IsCancelled() && a->GetType() == type && a->GetIndex() == Idx(index)) {
      a->RetargetRect(to, ms);
      return;
    }
  }
  if (from == to) return;
  if (ms > 0) {
    PushAnimation(new CSurfAnimationPosition(Idx(index), type, flags, from, to, ms, delay, easing,
                                             nonBlocking));
  } else if (type == 9) {
    SetViewRect(to);
  } else {
    SetRect(index, to, 1);
  }
}

void CSurf::AnimateViewRect(int index, const CQVRect& to, uint32_t ms) {
  AnimateRect(index, 9, m_viewRect, to, 0, ms, 0, SURF_EASE_LINEAR, 0);
}

void CSurf::AddJogAnimation(int index, uint32_t type, int32_t start, int32_t bound, int32_t rate,
                            uint32_t threshold) {
  CSurfHold anim(AnimationLock());
  DeleteAnimationsIf([&](CSurfAnimation* a) { return a->GetType() == type; });
  PushAnimation(new CSurfJogAnimation(Idx(index), type, start, bound, rate, threshold));
}

void CSurf::AddFlingAnimation(uint32_t type, int32_t start, int32_t velocity, int32_t deceleration,
                              int32_t minimum, int32_t maximum) {
  CSurfHold anim(AnimationLock());
  DeleteAnimationsIf([&](CSurfAnimation* a) { return a->GetType() == type; });
  PushAnimation(new CSurfDecelAnimation(CurrentIndex(), type, start, velocity, deceleration,
                                        minimum, maximum));
}

void CSurf::AddColorAnimation(uint32_t type, uint32_t from, uint32_t to, uint32_t ms,
                              uint32_t key) {
  if (from == to) return;
  CSurfHold anim(AnimationLock());
  PushAnimation(new CSurfAnimationColor(type, from, to, ms, key));
}

void CSurf::AddTransformAnimation(int index, CSurf* t, uint32_t mode, uint32_t flags, uint32_t ms,
                                  uint32_t delay, uint32_t easing, uint32_t nonBlocking) {
  CSurfHold anim(AnimationLock());
  PushAnimation(new CSurfAnimationTransform(Idx(index), this, t, mode, flags, ms, delay, easing,
                                            nonBlocking));
}

void CSurf::StopAnimation(uint32_t type, int index) {
  if (!m_animations) return;
  CSurfHold anim(AnimationLock());
  DeleteAnimationsIf([&](CSurfAnimation* a) {
    return a->GetType() == type && (AnyIndex(index) || a->GetIndex() == index);
  });
}

void CSurf::StopAnimationByKey(uint32_t type, uint32_t key, int index) {
  if (!m_animations) return;
  CSurfHold anim(AnimationLock());
  DeleteAnimationsIf([&](CSurfAnimation* a) {
    return a->GetType() == type && a->GetKey() == key &&
           (AnyIndex(index) || a->GetIndex() == index);
  });
}

CSurfAnimation* CSurf::FindAnimation(uint32_t type) {
  return FindNextAnimation(type, nullptr);
}

CSurfAnimation* CSurf::FindNextAnimation(uint32_t type, CSurfAnimation* after) {
  if (!m_animations) return nullptr;
  CSurfHold anim(AnimationLock());
  for (CSurfAnimation* a = m_animations; a; a = a->GetNext()) {
    if (a != after && !a->IsCancelled() && a->GetType() == type) return a;
  }
  return nullptr;
}

int CSurf::GetMoveTarget(int index, CQVRect* out) {
  if (!m_animations) return 0;
  CSurfHold anim(AnimationLock());
  for (CSurfAnimation* a = m_animations; a; a = a->GetNext()) {
    if (!a->IsCancelled() && a->GetType() == 6 && a->GetIndex() == Idx(index)) {
      *out = a->GetTargetRect();
      return 1;
    }
  }
  return 0;
}

int CSurf::GetAlphaTarget(uint32_t* out) {
  CSurfAnimation* a = FindAnimation(7);
  if (!a) return 0;
  *out = (uint32_t)a->GetTarget();
  return 1;
}

void CSurf::SetAnimationStartTime(int64_t seconds, int64_t microseconds) {
  for (CSurfAnimation* a = m_animations; a; a = a->GetNext()) a->Start(seconds, microseconds);
}

int CSurf::HasBlockingAnimation() {
  CSurfHold anim(AnimationLock());
  for (CSurfAnimation* a = m_animations; a; a = a->GetNext()) {
    if (!a->IsCancelled() && !a->IsNonBlocking()) return 1;
  }
  return 0;
}

int CSurf::RunAnimations(int64_t seconds, int64_t microseconds) {
  CSurfHold anim(AnimationLock());
  if (m_flags & SURF_FLAG_FROZEN) return m_animations ? 1 : 0;
  int result = 0;
  ++m_animationPass;
  CSurfAnimation* a = m_animations;
  while (a) {
    if (!a->IsCancelled() && a->Tick(seconds, microseconds)) OnAnimation(a);
    if (!a->IsDone()) {
      if (!a->IsNonBlocking())
        result = 1;
      else if (result != 1)
        result = 2;
      a = a->GetNext();
      continue;
    }
    CSurfAnimation* follow = a->IsCancelled() ? nullptr : OnAnimationEnd(a);
    // OnAnimation and OnAnimationEnd may have put new animations at the
    // head: the predecessor is looked up again.
    CSurfAnimation* next = a->GetNext();
    CSurfAnimation* prev = nullptr;
    for (CSurfAnimation* p = m_animations; p != a; p = p->GetNext()) prev = p;
    CSurfAnimation* replacement = follow ? follow : next;
    if (follow) follow->SetNext(next);
    if (prev)
      prev->SetNext(replacement);
    else
      m_animations = replacement;
    delete a;
    a = replacement;  // a follow-up is ticked in the same pass
  }
  --m_animationPass;
  // Animations stopped from within the pass are counted above only while
  // not done; they go now.
  if (!m_animationPass) DeleteAnimationsIf([](CSurfAnimation* x) { return x->IsCancelled(); });
  return result;
}

CSurfAnimation* CSurf::OnAnimationEnd(CSurfAnimation* animation) {
  if (animation->GetType() == 7) OnVisibilityChanged();
  return nullptr;
}

void CSurf::ApplyRotationFlags(CSurfAnimation* a, int axis) {
  uint32_t flags = a->GetFlags();
  if (!(flags & (SURF_ANIM_ALPHA_ON | SURF_ANIM_ALPHA_OFF))) return;
  int64_t start = a->GetStart(), target = a->GetTarget(), v = a->GetValue();
  int64_t mid = (start + target) / 2;
  bool passed = target > start ? v > mid : v < mid;
  if (!passed) return;
  if (flags & SURF_ANIM_ALPHA_ON) {
    m_alpha = 255;
    flags &= ~SURF_ANIM_ALPHA_ON;
  } else {
    m_alpha = 0;
    flags &= ~SURF_ANIM_ALPHA_OFF;
  }
  a->SetFlags(flags);
}

void CSurf::JogReportCheck(int index) {
  const CQVRect& r = m_rect[Idx(index)];
  if (m_jogThreshold == 0) return;
  if (llabs((int64_t)r.x - m_reportedPos[0]) <= (int64_t)(uint32_t)m_jogThreshold) return;
  if (m_flags & SURF_FLAG_REPORT_OUT) {
    m_flags |= SURF_FLAG_REPORT_WAIT;
    return;
  }
  m_flags |= SURF_FLAG_REPORT_OUT;
  SendActionReport(index, 1);
  m_reportedPos[0] = r.x;
  m_reportedPos[1] = r.y;
}

void CSurf::OnAnimation(CSurfAnimation* a) {
  const uint32_t type = a->GetType();
  const int32_t value = a->GetValue();
  const int index = a->GetIndex();
  bool invalidate = true;
  switch (type) {
    case 6:
    case 30:
      SetRect(index, a->GetCurrentRect(), 0);
      invalidate = false;
      if ((a->GetFlags() & SURF_ANIM_RAISE) && a->GetProgress() >= 501) {
        if (m_parent && m_parent->m_lastChild != this)
          m_parent->SwapChildren(this, m_parent->m_lastChild);
        a->SetFlags(a->GetFlags() & ~SURF_ANIM_RAISE);
      }
      break;
    case 7:
      QV_ASSERT(value < 256);
      m_alpha = SurfClamp255(value);
      break;
    case 9:
      if (SetViewRect(a->GetCurrentRect()) && m_parent) m_parent->Invalidate();
      invalidate = false;
      break;
    case 20:
    case 21:
    case 22:
      ApplyRotationFlags(a, (int)type - 20);
      m_rotation[type - 20][0] = m_rotation[type - 20][1] = value;
      break;
    case 23:
    case 24:
      m_rect[Idx(index)].x = value;
      Invalidate();
      JogReportCheck(index);
      invalidate = false;
      break;
    case 34:
      m_dimLevel = (int32_t)SurfClamp255(value);
      m_flags |= SURF_FLAG_CONTENT;
      break;
    case 67:
      m_tintStrength = SurfClamp255(value);
      break;
    case 68:
      m_transformRect = a->GetCurrentRect();
      m_flags |= SURF_FLAG_ZOOMED;
      if (a->IsDone()) {
        m_flags &= ~SURF_FLAG_ZOOMED;
        m_transformRect = CQVRect();
      }
      break;
    case 69:
    case 70:
    case 71:
    case 72:
      m_rotation[1][0] = m_rotation[1][1] = value;
      if (type == 69 && value < 90) m_alpha = 255;
      if (type == 70 && value < -90) m_alpha = 0;
      if (type == 71 && value > -90) m_alpha = 255;
      if (type == 72 && value >= 91) m_alpha = 0;
      break;
    case 73:
    case 74:
    case 75:
      m_rotation[type - 73][0] = value;
      break;
    case 76:
    case 77:
    case 78:
      m_rotation[type - 76][1] = value;
      break;
    default:
      invalidate = false;
      break;
  }
  if (invalidate) Invalidate();
  if (m_renderTarget && m_renderTarget != this)
    m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
}

void CSurf::OnAnimatedCommand(uint32_t code, uint32_t value, uint32_t argument) {
  auto animate = [&](uint32_t type, int32_t from, int32_t to) {
    AddAnimation(type, from, to, argument, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
  };
  // Alpha, tint strength and dim level run within 0..255 (see SurfClamp255).
  const int32_t level = (int32_t)SurfClamp255((int32_t)value);
  switch (code) {
    case 1:
      animate(7, (int32_t)m_alpha, level);
      break;
    case 0x400000:
      animate(67, (int32_t)m_tintStrength, level);
      break;
    case 0x800000: {
      static const int32_t kFlips[4][3] = {
          {69, 180, 0}, {70, 0, -180}, {71, -180, 0}, {72, 0, 180}};
      if (value < 4) animate((uint32_t)kFlips[value][0], kFlips[value][1], kFlips[value][2]);
      break;
    }
    case 0x20000000:
      animate(34, m_dimLevel, level);
      break;
    default:
      break;
  }
}

void CSurf::AnimateRotation(int index, int32_t degrees, uint32_t ms, uint32_t flags) {
  if (index < 0 || index > 2) return;
  AddAnimation(20 + (uint32_t)index, GetRotation(index), degrees, ms, 0, SURF_EASE_LINEAR, flags, 0,
               0, 0);
}

CQVRect CSurf::GetAnimationRect(uint32_t kind, int index) {
  return kind == 6 ? m_rect[Idx(index)] : CQVRect();
}

void CSurf::Jog(const uint32_t* block) {
  const int index = Idx((int)block[0]);
  const uint32_t command = block[1];
  const CQVRect& r = m_rect[index];
  m_reportedPos[0] = r.x;
  m_reportedPos[1] = r.y;
  m_jogThreshold = (int32_t)block[5];
  switch (command) {
    case 2:
      AddJogAnimation(index, 23, r.x, (int32_t)block[2], (int32_t)block[4], block[5]);
      break;
    case 3:
      AddJogAnimation(index, 24, r.x, (int32_t)block[3], (int32_t)block[4], block[5]);
      break;
    case 0xFFFFFFFFu:
      StopAnimation(24, 2);
      StopAnimation(23, 2);
      SendActionReport(index, 0);
      m_flags &= ~(SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT);
      break;
    default:
      break;
  }
}

void CSurf::DetachTree() {
  CSurfScene* scene = GetSurfScene();
  CSurfHold anim(AnimationLock());
  for (CSurf* s = this; s; s = SurfNextInSubtree(s, this)) {
    if (scene) {
      scene->RemoveAnimatingSurface(s);
      scene->RemoveTimers(s);
    }
    s->DeleteAnimationsIf([](CSurfAnimation*) { return true; });
  }
}
