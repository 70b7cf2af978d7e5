// CSurfAnimation and its subclasses: the running animations of a surface.
// CSurfTimer: calls a surface's OnTimer after a period, once or repeatedly.
// Surfaces never make timers themselves: the scene (CSurfScene::AddTimer)
// keeps them in its timer list and ticks them once per frame on the
// animation thread (the callbacks under the render-tree lock, not the timer
// lock, which only guards the list).
#pragma once

#include <stdint.h>

#include <atomic>

#include "surf/surfclock.h"
#include "util/qvrect.h"

class CSurf;
class CSurfClock;

class CSurfTimer {
 public:
  // The clock is read again after a repeating timer's callback, so that the
  // next period counts from the moment the callback returned.
  CSurfTimer(CSurf* surface, uint32_t periodMs, uint32_t repeat, CSurfClock* clock);
  virtual ~CSurfTimer() {}

  // One timer step at the given wall time; milliseconds until the next
  // expiry. The first tick only records the start.
  uint32_t Tick(int64_t seconds, int64_t microseconds);

  void SetNext(CSurfTimer* next);
  CSurfTimer* GetNext() const { return m_next; }
  CSurf* GetSurface() const { return m_surface.load(std::memory_order_acquire); }
  uint32_t GetPeriod() const { return m_period; }
  uint32_t IsRepeating() const { return m_repeat; }
  uint32_t IsDone() const { return m_done; }
  uint32_t IsStarted() const { return m_started; }

  // The scene's mark for a timer removed while its pass runs: it is
  // skipped and deleted after the pass.
  void Cancel() { m_surface.store(nullptr, std::memory_order_release); }

 private:
  void Restart();

  // Cancelled by RemoveTimers, possibly while a pass ticks without the
  // timer lock.
  std::atomic<CSurf*> m_surface;
  uint32_t m_period;
  uint32_t m_repeat;
  int64_t m_startSeconds;
  int64_t m_startMicroseconds;
  uint32_t m_done;
  uint32_t m_started;
  CSurfTimer* m_next;
  CSurfClock* m_clock;
};

// --- Animations -------------------------------------------------------------------
//
// One running animation of a surface: a scalar (alpha, an angle, a colour
// percentage, a coordinate) or a rectangle moving from a start to a target.
// The surface's list owns it; the scene's animation pass ticks it with one
// wall-clock reading per frame and the surface applies the value
// (CSurf::OnAnimation). Every clock read goes through the scene's clock, so
// tests run animations on a clock they advance.
//
// Arithmetic follows the wire-visible curves exactly: single-precision
// floats in the ramps, integers elsewhere. Products that can pass 32 bits
// for large spans or durations are taken in 64 (or 128) bits, so results
// equal the 32-bit ones wherever those did not overflow.
//
// No lock of its own: every access happens under the scene's animation lock.

// Easing modes.
enum : uint32_t {
  SURF_EASE_SCURVE = 0,
  SURF_EASE_OUT = 1,
  SURF_EASE_LINEAR = 2,
  SURF_EASE_DECEL = 3,
  SURF_EASE_FOLLOW = 4,
};

// Animation flag bits the surfaces read.
enum : uint32_t {
  SURF_ANIM_SCROLL = 0x1,
  SURF_ANIM_NONBLOCKING_REQUEST = 0x2,
  SURF_ANIM_ALPHA_ON = 0x400,
  SURF_ANIM_ALPHA_OFF = 0x800,
  SURF_ANIM_RAISE = 0x2000,
};

// Wall time through the process-wide scene's clock (the system clock
// without a scene).
SurfWallTime SurfAnimationNow();
// Milliseconds of a wall time, wrapping modulo 2^32.
inline uint32_t SurfWallMs(int64_t seconds, int64_t microseconds) {
  return (uint32_t)((uint64_t)seconds * 1000u + (uint64_t)(microseconds / 1000));
}
// Largest n with n * n <= value, bit by bit.
uint64_t SurfIsqrt(unsigned __int128 value);

class CSurfAnimation {
 public:
  CSurfAnimation(int index, uint32_t type, int32_t start, int32_t target, uint32_t durationMs,
                 uint32_t delayMs, uint32_t easing);
  CSurfAnimation(const CSurfAnimation&) = delete;
  CSurfAnimation& operator=(const CSurfAnimation&) = delete;
  virtual ~CSurfAnimation() {}

  // Moves the clock to a common start unless a value was applied already.
  virtual void Start(int64_t seconds, int64_t microseconds);
  // 0..1000 of the way from start to target.
  virtual int32_t GetProgress();
  virtual CQVRect GetTargetRect() { return CQVRect(); }
  virtual CQVRect GetCurrentRect() { return CQVRect(); }
  virtual uint32_t GetColor() { return 0; }
  // Restarts from the current value towards a new target; 0 when this kind
  // cannot be retargeted.
  virtual int Retarget(int32_t target, uint32_t durationMs);
  virtual int RetargetRect(const CQVRect& rect, uint32_t durationMs) { return 0; }
  // 1 when the value changed.
  virtual int Tick(int64_t seconds, int64_t microseconds);
  virtual int32_t GetVelocity();

  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  uint32_t GetKey() const { return m_key; }
  uint32_t GetSecondKey() const { return m_secondKey; }
  void SetKeys(uint32_t key, uint32_t secondKey) {
    m_key = key;
    m_secondKey = secondKey;
  }
  uint32_t GetType() const { return m_type; }
  int32_t GetValue() const { return m_current; }
  int32_t GetStart() const { return m_start; }
  int32_t GetTarget() const { return m_target; }
  uint32_t GetDuration() const { return m_duration; }
  uint32_t GetDelay() const { return m_delay; }
  uint32_t GetEasing() const { return m_easing; }
  uint32_t IsDone() const { return m_done; }
  uint32_t IsChanged() const { return m_changed; }
  int GetIndex() const { return (int)m_index; }
  uint32_t IsNonBlocking() const { return m_nonBlocking; }
  void SetNonBlocking(uint32_t v) { m_nonBlocking = v; }
  CSurfAnimation* GetNext() const { return m_next; }
  void SetNext(CSurfAnimation* next);
  // Stopped while its list is being walked: the walk deletes it without
  // ticking it or asking for a follow-up.
  void Cancel() {
    m_done = 1;
    m_cancelled = 1;
  }
  uint32_t IsCancelled() const { return m_cancelled; }
  // Ends the animation at its current value: the pass then treats it as
  // finished (its end handling runs).
  void Finish() { m_done = 1; }
  float GetCurveFactor() const { return m_curve; }
  uint32_t GetCruiseRate() const { return m_cruise; }
  uint32_t GetRampLength() const { return m_ramp; }
  uint32_t GetRampProgress() const { return m_rampProgress; }

 protected:
  // Milliseconds since the start time at the given time (0 before it).
  uint32_t Elapsed(int64_t seconds, int64_t microseconds) const;
  // Elapsed less the delay, at most the duration.
  uint32_t EasedTime(int64_t seconds, int64_t microseconds) const;
  int32_t CurveValue(uint32_t t) const;
  void SetStartTime(SurfWallTime now) {
    m_startSeconds = now.seconds;
    m_startMicroseconds = now.microseconds;
  }

  uint32_t m_flags;
  uint32_t m_key;
  uint32_t m_secondKey;
  uint32_t m_type;
  int32_t m_current;
  int32_t m_start;
  int32_t m_target;
  uint32_t m_duration;
  uint32_t m_delay;
  uint32_t m_done;
  uint32_t m_changed;
  CSurfAnimation* m_next;
  uint32_t m_easing;
  float m_curve;
  uint32_t m_cruise;
  uint32_t m_ramp;
  uint32_t m_rampProgress;
  int64_t m_startSeconds;
  int64_t m_startMicroseconds;
  uint32_t m_index;
  uint32_t m_nonBlocking;
  uint32_t m_cancelled = 0;
};

// A fling that slows to a stop between a minimum and a maximum.
class CSurfDecelAnimation : public CSurfAnimation {
 public:
  CSurfDecelAnimation(int index, uint32_t type, int32_t start, int32_t velocity,
                      int32_t deceleration, int32_t minimum, int32_t maximum);
  int Retarget(int32_t target, uint32_t durationMs) override { return 0; }
  int Tick(int64_t seconds, int64_t microseconds) override;

 private:
  int32_t m_velocity;
  int32_t m_deceleration;
  int32_t m_minimum;
  int32_t m_maximum;
};

// Continuous movement at a rate (units per second) towards a bound.
class CSurfJogAnimation : public CSurfAnimation {
 public:
  CSurfJogAnimation(int index, uint32_t type, int32_t start, int32_t bound, int32_t rate,
                    uint32_t threshold);
  void Start(int64_t seconds, int64_t microseconds) override {}
  int Tick(int64_t seconds, int64_t microseconds) override;

 private:
  int32_t m_rate;
};

// A linear percentage between two colours (0xAARRGGBB words).
class CSurfAnimationColor : public CSurfAnimation {
 public:
  CSurfAnimationColor(uint32_t type, uint32_t from, uint32_t to, uint32_t durationMs, uint32_t key);
  uint32_t GetColor() override;

 private:
  uint32_t m_from;
  uint32_t m_to;
};

// A rectangle: trapezoidal speed profile (easing 0), ease-out, linear, a
// bounce out and back (type 30) or a chase of a target that may move
// (easing 4).
class CSurfAnimationPosition : public CSurfAnimation {
 public:
  CSurfAnimationPosition(int index, uint32_t type, uint32_t flags, const CQVRect& from,
                         const CQVRect& to, uint32_t durationMs, uint32_t delayMs, uint32_t easing,
                         uint32_t nonBlocking);
  int32_t GetProgress() override { return (int32_t)m_progress; }
  CQVRect GetTargetRect() override { return m_to; }
  CQVRect GetCurrentRect() override { return m_rect; }
  int RetargetRect(const CQVRect& rect, uint32_t durationMs) override;
  int Tick(int64_t seconds, int64_t microseconds) override;

 private:
  int Finish(const CQVRect& rect);

  uint32_t m_progress;
  CQVRect m_from;
  CQVRect m_to;
  CQVRect m_rect;
};

// Moves a surface's drawn image between the screen rectangles of two
// surfaces (type 68). The surfaces are read only in Start.
class CSurfAnimationTransform : public CSurfAnimation {
 public:
  CSurfAnimationTransform(int index, CSurf* s, CSurf* t, uint32_t mode, uint32_t flags,
                          uint32_t durationMs, uint32_t delayMs, uint32_t easing,
                          uint32_t nonBlocking);
  void Start(int64_t seconds, int64_t microseconds) override;
  CQVRect GetTargetRect() override { return m_b; }
  CQVRect GetCurrentRect() override { return m_rect; }
  int Tick(int64_t seconds, int64_t microseconds) override;

 private:
  CQVRect m_a;
  CQVRect m_b;
  CQVRect m_rect;
  CSurf* m_s;  // the owner of the animation
  uint32_t m_targetId;
  uint32_t m_mode;
};
