#include "surf/surf_animation.h"

#include <math.h>

#include <algorithm>

#include "surf/surf.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

CSurfTimer::CSurfTimer(CSurf* surface, uint32_t periodMs, uint32_t repeat, CSurfClock* clock)
    : m_surface(surface),
      m_period(periodMs),
      m_repeat(repeat),
      m_startSeconds(0),
      m_startMicroseconds(0),
      m_done(0),
      m_started(0),
      m_next(nullptr),
      m_clock(clock ? clock : GetSystemSurfClock()) {}

void CSurfTimer::SetNext(CSurfTimer* next) {
  QV_ASSERT(next != this);
  if (next != this) m_next = next;
}

void CSurfTimer::Restart() {
  SurfWallTime now = m_clock->WallNow();
  m_startSeconds = now.seconds;
  m_startMicroseconds = now.microseconds;
}

uint32_t CSurfTimer::Tick(int64_t seconds, int64_t microseconds) {
  if (!m_started) {
    Restart();
    m_started = 1;
    return m_period;
  }
  // Millisecond stamps in 32 bits, compared by unsigned difference.
  uint32_t now = (uint32_t)(seconds * 1000 + microseconds / 1000);
  uint32_t start = (uint32_t)(m_startSeconds * 1000 + m_startMicroseconds / 1000);
  uint32_t elapsed = now - start;
  if (m_period > elapsed) return m_period - elapsed;
  if (CSurf* surface = GetSurface()) surface->OnTimer();
  if (m_repeat)
    Restart();
  else
    m_done = 1;
  return m_period;
}

// --- Animations -------------------------------------------------------------------
//
// The curves are fixed to the last bit (the controller lays out frames by
// them and tests compare them with an independent reference): no operation
// may be fused or reordered. The target is built with -ffp-contract=off.

namespace {

// Float to integer, truncated toward zero, saturated to 32 bits (a hostile
// span must not make the conversion undefined).
int64_t TruncF(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int64_t)v;
}

int64_t AbsDiff(int32_t a, int32_t b) {
  int64_t d = (int64_t)a - b;
  return d < 0 ? -d : d;
}

}  // namespace

SurfWallTime SurfAnimationNow() {
  CSurfScene* scene = GetSurfScene();
  return (scene ? scene->GetClock() : GetSystemSurfClock())->WallNow();
}

uint64_t SurfIsqrt(unsigned __int128 value) {
  unsigned __int128 bit = (unsigned __int128)1 << 126;
  while (bit > value) bit >>= 2;
  unsigned __int128 root = 0;
  while (bit) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return (uint64_t)root;
}

CSurfAnimation::CSurfAnimation(int index, uint32_t type, int32_t start, int32_t target,
                               uint32_t durationMs, uint32_t delayMs, uint32_t easing)
    : m_flags(1),
      m_key(0),
      m_secondKey(0),
      m_type(type),
      m_current(start),
      m_start(start),
      m_target(target),
      m_duration(start == target ? 0 : durationMs),
      m_delay(delayMs),
      m_done(0),
      m_changed(0),
      m_next(nullptr),
      m_easing(easing),
      m_curve(0.0f),
      m_cruise(0),
      m_ramp(0),
      m_rampProgress(0),
      m_index(index == 1 ? 1 : 0),
      m_nonBlocking(0) {
  SetStartTime(SurfAnimationNow());
  uint32_t d = m_duration;
  if (d > 0 && easing == SURF_EASE_SCURVE) {
    uint32_t a = d / 3;
    m_ramp = a;
    m_rampProgress = 3333;
    m_curve = a ? 66660000.0f / (float)((uint64_t)a * a) : 0.0f;
    m_cruise = 3334000u / (d - 2 * a);
  }
}

void CSurfAnimation::SetNext(CSurfAnimation* next) {
  QV_ASSERT(next != this);
  if (next != this) m_next = next;
}

void CSurfAnimation::Start(int64_t seconds, int64_t microseconds) {
  if (!m_changed) SetStartTime(SurfWallTime{seconds, microseconds});
}

uint32_t CSurfAnimation::Elapsed(int64_t seconds, int64_t microseconds) const {
  uint32_t now = SurfWallMs(seconds, microseconds);
  uint32_t start = SurfWallMs(m_startSeconds, m_startMicroseconds);
  return now >= start ? now - start : 0;
}

uint32_t CSurfAnimation::EasedTime(int64_t seconds, int64_t microseconds) const {
  uint32_t t = Elapsed(seconds, microseconds);
  t = t >= m_delay ? t - m_delay : 0;
  return t < m_duration ? t : m_duration;
}

int32_t CSurfAnimation::GetProgress() {
  if (m_start == m_target) return 1000;
  return SurfWrap(((int64_t)m_current - m_start) * 1000 / ((int64_t)m_target - m_start));
}

int32_t CSurfAnimation::CurveValue(uint32_t t) const {
  const uint32_t d = m_duration;
  const int64_t span = AbsDiff(m_target, m_start);
  switch (m_easing) {
    case SURF_EASE_SCURVE: {
      const uint32_t a = m_ramp;
      int64_t p;
      if (t < a) {
        p = TruncF(m_curve * (float)t * (float)t / 20000.0f);
      } else if (t <= d - a) {
        p = (int64_t)m_cruise * (t - a) / 1000 + 3333;
      } else {
        float r = (float)d - (float)t;
        p = 10000 - TruncF(m_curve * r * r / 20000.0f);
      }
      return SurfWrap((int64_t)m_target * p / 10000 + (10000 - p) * (int64_t)m_start / 10000);
    }
    case SURF_EASE_OUT: {
      unsigned __int128 rest = (unsigned __int128)(d - t) * (d - t);
      int64_t x = (int64_t)((unsigned __int128)span * rest / ((unsigned __int128)d * d));
      return SurfWrap(m_target > m_start ? (int64_t)m_target - x : (int64_t)m_target + x);
    }
    default: {
      int64_t step = (int64_t)((uint64_t)t * (uint64_t)span / d);
      int64_t v = (int64_t)m_target > m_start ? (int64_t)m_start + step : (int64_t)m_start - step;
      QV_ASSERT(v >= std::min<int64_t>(m_start, m_target) &&
                v <= std::max<int64_t>(m_start, m_target));
      return SurfWrap(v);
    }
  }
}

int CSurfAnimation::Tick(int64_t seconds, int64_t microseconds) {
  if (m_duration == 0) {
    m_done = 1;
    m_current = m_target;
    return 1;
  }
  uint32_t t = EasedTime(seconds, microseconds);
  int32_t value = CurveValue(t);
  int result = 0;
  if (t == m_duration) {
    value = m_target;
    m_done = 1;
    result = value != m_current;
  } else if (value != m_current) {
    if (value == m_target) m_done = 1;
    result = 1;
  }
  if (result) m_changed = 1;
  m_current = value;
  return result;
}

int CSurfAnimation::Retarget(int32_t target, uint32_t durationMs) {
  m_start = m_current;
  m_target = target;
  m_duration = m_current == target ? 0 : durationMs;
  m_done = 0;
  SetStartTime(SurfAnimationNow());
  return 1;
}

int32_t CSurfAnimation::GetVelocity() {
  SurfWallTime now = SurfAnimationNow();
  uint32_t t = EasedTime(now.seconds, now.microseconds);
  const uint32_t d = m_duration;
  if (d == 0) return 0;
  const int64_t span = AbsDiff(m_target, m_start);
  int64_t v;
  if (m_easing == SURF_EASE_SCURVE) {
    if (t < m_ramp)
      v = TruncF(m_curve * (float)t / 1000.0f);
    else if (t > d - m_ramp)
      v = TruncF(m_curve * (float)(d - t) / 1000.0f);
    else
      v = m_cruise;
  } else if (m_easing == SURF_EASE_OUT) {
    v = (int64_t)((unsigned __int128)span * (d - t) * 2 / ((unsigned __int128)d * d));
  } else {
    v = span / d;
  }
  return SurfWrap(m_start >= m_target ? -v : v);
}

// --- Fling ---------------------------------------------------------------------------

CSurfDecelAnimation::CSurfDecelAnimation(int index, uint32_t type, int32_t start, int32_t velocity,
                                         int32_t deceleration, int32_t minimum, int32_t maximum)
    : CSurfAnimation(index, type, start, start, 0, 0, SURF_EASE_DECEL),
      m_velocity(velocity),
      m_deceleration(deceleration),
      m_minimum(minimum),
      m_maximum(maximum) {
  if (deceleration > 0) {
    int64_t speed = velocity < 0 ? -(int64_t)velocity : velocity;
    m_duration = (uint32_t)std::min<int64_t>(speed * 1000 / deceleration, UINT32_MAX);
  }
}

int CSurfDecelAnimation::Tick(int64_t seconds, int64_t microseconds) {
  if (m_duration == 0) {
    m_done = 1;
    return 1;
  }
  uint32_t t = Elapsed(seconds, microseconds);
  if (t > m_duration) {
    m_done = 1;
    t = m_duration;
  }
  float ts = (float)t / 1000.0f;
  float decel = (float)(m_velocity < 0 ? -(int64_t)m_deceleration : (int64_t)m_deceleration);
  float moved = (float)m_velocity * ts + (float)m_start;
  int64_t value = TruncF(moved - decel * ts * ts * 0.5f + 0.5f);
  if (value == m_current) return 0;
  if (value > m_maximum) {
    value = m_maximum;
    if (!(m_current > m_maximum)) m_done = 1;
  } else if (value < m_minimum) {
    value = m_minimum;
    if (!(m_current < m_minimum)) m_done = 1;
  }
  m_changed = 1;
  m_current = (int32_t)value;
  return 1;
}

// --- Jog -----------------------------------------------------------------------------

CSurfJogAnimation::CSurfJogAnimation(int index, uint32_t type, int32_t start, int32_t bound,
                                     int32_t rate, uint32_t threshold)
    : CSurfAnimation(index, type, start, bound, 0, 0, SURF_EASE_LINEAR), m_rate(rate) {
  m_nonBlocking = 1;
  (void)threshold;  // the surface keeps its own report threshold
}

int CSurfJogAnimation::Tick(int64_t seconds, int64_t microseconds) {
  const uint32_t t = Elapsed(seconds, microseconds);
  const int64_t s = m_start, bound = m_target;
  const int64_t moved = (int64_t)t * m_rate / 1000;                         // signed
  const int64_t movedU = (int64_t)((uint64_t)t * (uint32_t)m_rate / 1000);  // unsigned
  int64_t value = s;
  switch (m_type) {
    case 23:
      value = s - movedU;
      if (value <= bound) value = bound, m_done = 1;
      break;
    case 24:
      value = s + movedU;
      if (value >= bound) value = bound, m_done = 1;
      break;
    case 52:
    case 53:
    case 54:
      value = SurfWrap(s - moved);
      break;
    case 86:
    case 87:
    case 88:
      if (bound > s) {
        value = s + moved;
        if (value >= bound) value = bound, m_done = 1;
      } else {
        value = s - moved;
        if (value <= bound) value = bound, m_done = 1;
      }
      break;
    default:
      break;
  }
  int32_t v = SurfWrap(value);
  if (v == m_current && !m_done) return 0;
  m_changed = 1;
  m_current = v;
  return 1;
}

// --- Colour ----------------------------------------------------------------------------

CSurfAnimationColor::CSurfAnimationColor(uint32_t type, uint32_t from, uint32_t to,
                                         uint32_t durationMs, uint32_t key)
    : CSurfAnimation(0, type, 0, 100, durationMs, 0, SURF_EASE_LINEAR), m_from(from), m_to(to) {
  m_key = key;
}

uint32_t CSurfAnimationColor::GetColor() {
  uint32_t p = (uint32_t)std::clamp(m_current, 0, 100);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t f = (m_from >> shift) & 0xFF, t = (m_to >> shift) & 0xFF;
    out |= ((t * p + f * (100 - p)) / 100) << shift;
  }
  return out;
}

// --- Rectangles ----------------------------------------------------------------------------

CSurfAnimationPosition::CSurfAnimationPosition(int index, uint32_t type, uint32_t flags,
                                               const CQVRect& from, const CQVRect& to,
                                               uint32_t durationMs, uint32_t delayMs,
                                               uint32_t easing, uint32_t nonBlocking)
    : CSurfAnimation(index, type, 0, 1000, durationMs, delayMs, easing),
      m_progress(0),
      m_from(from),
      m_to(to),
      m_rect(from) {
  m_flags = flags;
  m_nonBlocking = nonBlocking;
  const uint32_t d = durationMs;
  m_curve = 0.0f;
  m_cruise = m_ramp = m_rampProgress = 0;
  if (d == 0) return;  // refused by the list; nothing to divide by
  if (easing == SURF_EASE_OUT) {
    m_cruise = 2000000u / d;
    m_curve = (float)m_cruise / (float)d;
    m_ramp = d;
    m_rampProgress = 1000000;
  } else {
    m_cruise = 10000000u / d / 7;
    m_ramp = (uint32_t)((uint64_t)3 * d / 10);
    m_curve = m_ramp ? (float)m_cruise / (float)m_ramp : 0.0f;
    m_rampProgress = (uint32_t)TruncF(m_curve * (float)m_ramp * (float)m_ramp * 0.5f);
  }
}

int CSurfAnimationPosition::Finish(const CQVRect& rect) {
  m_progress = 1000;
  m_rect = rect;
  m_done = 1;
  m_changed = 1;
  return 1;
}

int CSurfAnimationPosition::Tick(int64_t seconds, int64_t microseconds) {
  uint32_t t = Elapsed(seconds, microseconds);
  if (m_easing == SURF_EASE_FOLLOW) {
    if (t < 10) return 0;
    int64_t dx = (int64_t)m_to.x - m_rect.x, dy = (int64_t)m_to.y - m_rect.y;
    uint64_t dist = SurfIsqrt((unsigned __int128)((__int128)dx * dx + (__int128)dy * dy));
    if (dist == 0) return Finish(m_to);
    uint64_t step = (uint64_t)t * dist / 200;
    step = std::max<uint64_t>(1, std::min(step, dist));
    auto part = [&](int64_t c) -> int64_t {
      int64_t s = (int64_t)((__int128)step * c / (__int128)dist);
      if (c > 0 && s < 1) return 1;
      if (c < 0 && s > -1) return -1;
      return s;
    };
    m_rect.x = SurfWrap((int64_t)m_rect.x + part(dx));
    m_rect.y = SurfWrap((int64_t)m_rect.y + part(dy));
    SetStartTime(SurfWallTime{seconds, microseconds});
    m_changed = 1;
    return 1;
  }
  t = t >= m_delay ? t - m_delay : 0;
  const uint32_t d = m_duration;
  if (m_type == 30) {
    m_changed = 1;
    if (t >= d) return Finish(m_from);
    double s = sin((double)t * 3.14159 / (double)d);
    CQVRect r = m_from;
    r.x = SurfWrap((int64_t)r.x + (int64_t)((double)((int64_t)m_to.x - m_from.x) * s));
    r.y = SurfWrap((int64_t)r.y + (int64_t)((double)((int64_t)m_to.y - m_from.y) * s));
    if (r == m_rect) return 0;
    m_rect = r;
    return 1;
  }
  if (t >= d) return Finish(m_to);
  int64_t f;
  const float k = m_curve;
  const uint32_t a = m_ramp;
  if (m_easing == SURF_EASE_SCURVE) {
    int64_t p;
    if (t < a)
      p = TruncF(k * (float)t * (float)t * 0.5f);
    else if (t > d - a)
      p = 1000000 - TruncF(k * (float)(d - t) * (float)(d - t) * 0.5f);
    else
      p = (int64_t)(t - a) * m_cruise + m_rampProgress;
    f = p * 1024 / 1000000;
  } else if (m_easing == SURF_EASE_OUT) {
    f = (1000000 - TruncF(k * (float)(d - t) * (float)(d - t) * 0.5f)) * 1024 / 1000000;
  } else {
    f = (int64_t)t * 1024 / d;
  }
  m_progress = (uint32_t)((f * 1000) >> 10);
  const int64_t g = 1024 - f;
  auto mix = [&](int64_t from, int64_t to) { return (from * g + to * f) >> 10; };
  int64_t left = mix(m_from.x, m_to.x), top = mix(m_from.y, m_to.y);
  int64_t right = mix((int64_t)m_from.x + m_from.width - 1, (int64_t)m_to.x + m_to.width - 1);
  int64_t bottom = mix((int64_t)m_from.y + m_from.height - 1, (int64_t)m_to.y + m_to.height - 1);
  CQVRect r(SurfWrap(left), SurfWrap(top), SurfWrap(right - left + 1), SurfWrap(bottom - top + 1));
  if (r == m_rect) return 0;
  m_changed = 1;
  m_rect = r;
  return 1;
}

int CSurfAnimationPosition::RetargetRect(const CQVRect& rect, uint32_t durationMs) {
  if (m_easing != SURF_EASE_FOLLOW) {
    if (m_easing == SURF_EASE_SCURVE) m_easing = SURF_EASE_LINEAR;
    SetStartTime(SurfAnimationNow());
    m_from = m_rect;
  }
  m_to = rect;
  return 1;
}

// --- Transform -------------------------------------------------------------------------------

CSurfAnimationTransform::CSurfAnimationTransform(int index, CSurf* s, CSurf* t, uint32_t mode,
                                                 uint32_t flags, uint32_t durationMs,
                                                 uint32_t delayMs, uint32_t easing,
                                                 uint32_t nonBlocking)
    : CSurfAnimation(index, 68, 0, 1000, durationMs, delayMs, easing),
      m_s(s),
      m_targetId(t ? t->GetId() : 0),
      m_mode(mode) {
  (void)flags;
  m_nonBlocking = nonBlocking;
}

void CSurfAnimationTransform::Start(int64_t seconds, int64_t microseconds) {
  // The second surface may have left the tree since the step named it: it
  // is looked up again, and a transform without it measures nothing.
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene ? scene->GetRoot() : nullptr;
  CSurf* t = root ? root->FindById(m_targetId) : nullptr;
  if (!m_s || !t) return;
  int o = (int)m_index;
  if (m_mode == 0) {
    m_a = t->GetScreenRect(o, 0);
    m_b = m_s->GetFinalScreenRect(o);
  } else if (m_mode == 1) {
    m_a = m_s->GetScreenRect(o, 0);
    m_b = t->GetFinalScreenRect(o);
  }
}

int CSurfAnimationTransform::Tick(int64_t seconds, int64_t microseconds) {
  uint32_t t = Elapsed(seconds, microseconds);
  int64_t f;
  if (t > m_duration || m_duration == 0) {
    m_done = 1;
    f = 1000;
  } else {
    f = (int64_t)t * 1000 / m_duration;
  }
  auto mix = [&](int32_t a, int32_t b) {
    return SurfWrap(((int64_t)a * (1000 - f) + (int64_t)b * f) / 1000);
  };
  CQVRect r(mix(m_a.x, m_b.x), mix(m_a.y, m_b.y), mix(m_a.width, m_b.width),
            mix(m_a.height, m_b.height));
  // The finishing tick is always applied, so that the surface drops its
  // transform even when the last value was shown a tick before.
  if (r == m_rect && !m_done) return 0;
  m_changed = 1;
  m_rect = r;
  return 1;
}
