// Animation scripts: the controller's messages 20122 (run and return) and
// 20121 (run with one common start time, then wait about the script's
// length), translated into the animation-list operations.
#include <stdio.h>

#include "comm/qvmsg.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

enum : uint32_t {
  kOpMove = 1,
  kOpFade = 2,
  kOpCommand = 4,
  kOpZoomTo = 8,
  kOpCursor = 32,
  kOpRotate = 34,
  kOpCursorFade = 35,
  kOpImageRect = 36,
  kOpTransform = 37,
  kOpZoomPoint = 4096,
  kOpBounce = 8192,
  kOpProperty = 32768,
};

enum : uint32_t { kStepImmediate = 0x2, kStepDelay = 0x1000 };

struct Step {
  uint32_t op, flags, surface;
  CQVRect rect;
  uint32_t a, b;
  uint32_t delay;
};

// Script duration and easing from the timing word.
void DecodeTiming(uint32_t word, uint32_t* ms, uint32_t* easing) {
  if (word & 0x80000000u) {
    *ms = word & 0xFFFF;
    *easing = SURF_EASE_SCURVE;
    return;
  }
  bool b16 = (word & (1u << 16)) != 0, b18 = (word & (1u << 18)) != 0;
  *ms = b16 && b18 ? 900 : b18 ? 450 : b16 ? 100 : 250;
  *easing = (word & 0x8000) ? SURF_EASE_OUT : SURF_EASE_SCURVE;
}

Step ReadStep(CQVMSG* msg) {
  Step s;
  s.op = msg->GetDWord();
  s.flags = msg->GetDWord();
  msg->GetDWord();  // reserved
  s.surface = msg->GetDWord();
  int32_t x = msg->GetInt(), y = msg->GetInt(), w = msg->GetInt(), h = msg->GetInt();
  s.rect = CQVRect(x, y, w, h);
  s.a = msg->GetDWord();
  s.b = msg->GetDWord();
  s.delay = (s.flags & kStepDelay) ? msg->GetWord() : 0;
  return s;
}

// The view rectangle that makes surface r fill surface s; false when s has
// no size to divide by.
bool ZoomToTarget(const CQVRect& s, const CQVRect& r, CQVRect* out) {
  if (s.width == 0 || s.height == 0) return false;
  int64_t x = ((int64_t)r.x + r.width / 2) - ((int64_t)s.x + s.width / 2);
  int64_t y = ((int64_t)r.y + r.height / 2) - ((int64_t)s.y + s.height / 2);
  *out = CQVRect(SurfWrap(x), SurfWrap(y), SurfWrap((int64_t)r.width * 1000 / s.width),
                 SurfWrap((int64_t)r.height * 1000 / s.height));
  return true;
}

}  // namespace

uint32_t CSurf::AnimateAsync(CQVMSG* msg) {
  uint32_t ms, easing;
  DecodeTiming(msg->GetDWord(), &ms, &easing);
  int32_t count = msg->GetInt();
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene && scene->GetRoot() ? scene->GetRoot() : this;
  const int index = scene && scene->GetOrientation() == 1 ? 1 : 0;
  for (int32_t i = 0; i < count; ++i) {
    Step st = ReadStep(msg);
    // Past the payload every step would read as zeros and be skipped: a
    // count far beyond it ends here instead of looping over nothing.
    if (msg->HasError()) break;
    const uint32_t stepMs = (st.flags & kStepImmediate) ? 0 : ms;
    CSurf* s = nullptr;
    if (st.op != kOpCursor && st.op != kOpCursorFade) {
      s = FindById(st.surface);
      if (!s) {
        fputs("MISSING SURF IN ANIMATEASYNC", stdout);
        fflush(stdout);
        continue;
      }
    }
    switch (st.op) {
      case kOpMove:
        s->AnimateRect(index, 6, s->GetRect(index), st.rect, st.flags, stepMs, st.delay, easing, 0);
        break;
      case kOpFade:
        if (st.flags & kStepImmediate) {
          s->StopAnimation(7, 2);
          s->SetAlphaQuiet(st.b);
        } else {
          s->AddAnimation(7, (int32_t)s->GetAlpha(), (int32_t)SurfClamp255((int32_t)st.b), stepMs,
                          st.delay, SURF_EASE_LINEAR, 1, 0, 0, 0);
        }
        break;
      case kOpCommand:
        s->Command(st.a, st.b, stepMs);
        break;
      case kOpZoomTo: {
        CQVRect target(0, 0, 1000, 1000);
        CSurf* other = root->FindById(st.a);
        if (other &&
            !ZoomToTarget(s->GetScreenRect(index, 0), other->GetScreenRect(index, 0), &target))
          break;  // a surface without size cannot be zoomed to
        s->AnimateRect(index, 9, s->GetViewRect(), target, st.flags, stepMs, st.delay, easing, 0);
        break;
      }
      case kOpCursor:
        if (scene)
          scene->MoveCursorTo(st.surface, (int32_t)st.a >> 16, st.a & 0xFFFF, (int32_t)st.b >> 16,
                              st.b & 0xFFFF, ms);
        break;
      case kOpRotate: {
        static const uint32_t kTypes[4] = {20, 21, 22, 89};
        uint32_t type = st.a < 4 ? kTypes[st.a] : 0;
        if (st.flags & kStepImmediate)
          s->SetRotation((int)st.a, (int32_t)st.b);
        else
          s->AddAnimation(type, s->GetRotation((int)st.a), (int32_t)st.b, stepMs, st.delay, easing,
                          st.flags, 0, 0, 0);
        break;
      }
      case kOpCursorFade:
        if (CSurf* cursor = scene ? scene->GetCursorSurface() : nullptr)
          cursor->AddAnimation(7, (int32_t)cursor->GetAlpha(), (int32_t)SurfClamp255((int32_t)st.a),
                               stepMs, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
        break;
      case kOpImageRect: {
        CQVRect to = st.rect;
        if (to.width == 0 && to.height == 0) to = CQVRect(0, 0, 1000, 1000);
        s->AnimateRect(index, 62, s->GetAnimationRect(62, index), to, st.flags, stepMs, st.delay,
                       easing, 0);
        break;
      }
      case kOpTransform: {
        CSurf* from = root->FindById(st.surface);
        CSurf* other = root->FindById(st.a);
        if (from && other)
          from->AddTransformAnimation(index, other, st.b, st.flags, stepMs, st.delay, easing, 0);
        break;
      }
      case kOpZoomPoint: {
        CSurf* other = root->FindById(st.a);
        if (!other) break;
        CQVRect c = other->GetRect(index);
        if (CSurfAnimation* move = other->FindAnimation(6)) c = move->GetTargetRect();
        int64_t dx = (int64_t)st.rect.x - c.width / 2, dy = (int64_t)st.rect.y - c.height / 2;
        CQVRect target(SurfWrap(dx - st.rect.width * dx / 1000),
                       SurfWrap(dy - st.rect.height * dy / 1000), st.rect.width, st.rect.height);
        other->AnimateRect(index, 9, other->GetViewRect(), target, st.flags, stepMs, st.delay,
                           easing, 0);
        break;
      }
      case kOpBounce: {
        CSurf* other = root->FindById(st.a);
        if (!other) break;
        CQVRect from = other->GetRect(index);
        CQVRect to = from;
        to.x = SurfWrap((int64_t)to.x + st.rect.x);
        to.y = SurfWrap((int64_t)to.y + st.rect.y);
        other->AnimateRect(index, 30, from, to, st.flags, stepMs, st.delay, easing, 0);
        break;
      }
      case kOpProperty:
        s->SetProperty(st.flags & 0xFFFF0000u, st.a, st.b, stepMs);
        break;
      default:
        QV_ASSERT(0);
        break;
    }
  }
  return ms;
}

uint32_t CSurf::StartScript(CQVMSG* msg, int64_t seconds, int64_t microseconds) {
  CSurfScene* scene = GetSurfScene();
  msg->Rewind();
  msg->GetDWord();  // the surface id
  if (scene) scene->ResetAnimationsDone();
  CSurfHold render(scene ? scene->GetRenderLock() : nullptr);
  CSurfHold anim(scene ? scene->GetAnimationLock() : nullptr);
  uint32_t ms = AnimateAsync(msg);
  if (scene) scene->NotifyAnimations(seconds, microseconds);
  return ms;
}

void CSurf::Animate(CQVMSG* msg) {
  SurfWallTime t0 = SurfAnimationNow();
  uint32_t ms = StartScript(msg, t0.seconds, t0.microseconds);
  if (CSurfScene* scene = GetSurfScene()) scene->FinishScript(ms);
}
