// Wait graphics: small surfaces animated as a pure function of the
// monotonic clock. CSurfWaitGraphic2 (type codes 15 and 18; the launcher's
// spinner) turns a half ring; CSurfWaitGraphic3 (45) draws expanding,
// fading rings; CSurfWaitGraphic4 (52) a row of dots that jump one after
// another. While visible each holds a 30 ms frame-rate request with the
// scene instead of a timer.
//
// Payload values come from the controller: the per-frame loops are bounded
// (kMaxRings, kMaxDots, kMaxDotSize) and values the phase arithmetic cannot
// use draw nothing, so no payload can stall the render thread.
#pragma once

#include <stdint.h>

#include <vector>

#include "surf/surf_arc.h"

class CGLDIB;
class CVBO;

// Start and stop of the 30 ms frame-rate request.
class CSurfWaitRequest {
 public:
  void Start(const void* owner);
  void Stop(const void* owner);
  uint32_t IsRunning() const { return m_running; }

 private:
  uint32_t m_running = 0;
};

class CSurfWaitGraphic2 : public CSurfArc1 {
 public:
  CSurfWaitGraphic2(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                    uint32_t mode);
  ~CSurfWaitGraphic2() override;

  void Start() { m_request.Start(this); }
  void Stop() { m_request.Stop(this); }
  uint32_t IsRunning() const { return m_request.IsRunning(); }
  int32_t GetRate() const { return m_rate; }
  // The turn in whole degrees at monotonic time now.
  static int32_t Phase(uint32_t now, int32_t rate);

  int SetAlpha(uint32_t alpha, int noRedraw) override;
  void SetAlphaQuiet(uint32_t alpha) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  // Alpha steps (type 7) start or stop the turning; every type then goes
  // to the plain surface's operation, not to the arc's (the angles are
  // the turn's own).
  void OnAnimation(CSurfAnimation* animation) override;

 private:
  void OnAlphaStep(int32_t value);
  int32_t m_rate = 18;
  uint32_t m_mode;
  CSurfWaitRequest m_request;
};

// One ring of CSurfWaitGraphic3 at a moment.
struct SurfWaitRing {
  bool drawn = false;
  int32_t fade = 0;  // 0..255
  float scale = 0.0f;
};

// Alpha handling and request of the ring and dot graphics: alpha 0 stops,
// anything else starts.
class CSurfWaitSurface : public CSurf {
 public:
  CSurfWaitSurface(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                   uint32_t kind);
  ~CSurfWaitSurface() override;
  uint32_t IsRunning() const { return m_request.IsRunning(); }
  int SetAlpha(uint32_t alpha, int noRedraw) override;
  void SetAlphaQuiet(uint32_t alpha) override;
  // Alpha steps (type 7) start or stop the request, then the base applies
  // them.
  void OnAnimation(CSurfAnimation* animation) override;

 protected:
  void OnAlphaStep(int32_t value);
  CSurfWaitRequest m_request;
};

class CSurfWaitGraphic3 : public CSurfWaitSurface {
 public:
  static constexpr int32_t kMaxRings = 64;
  CSurfWaitGraphic3(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfWaitGraphic3() override;

  // Ring i of ringCount at monotonic time now; none drawn for values the
  // rule cannot use (ringCount below 1, period or lifetime 0).
  static SurfWaitRing Ring(int32_t i, uint32_t now, int32_t ringCount, uint32_t period,
                           uint32_t lifetime);
  static uint32_t SegmentCount(int32_t diameter);

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  // The GL context is gone: forget the ring buffer without deleting it.
  void ForgetGL() { m_ringBuffer = 0xFFFFFFFFu; }

  int32_t GetRingCount() const { return m_ringCount; }
  uint32_t GetPeriod() const { return m_period; }
  uint32_t GetLifetime() const { return m_lifetime; }

 private:
  uint32_t m_ringBuffer = 0xFFFFFFFFu;
  uint32_t m_segmentCount = 0;
  uint32_t m_colour = 0;
  int32_t m_ringCount = 3;
  uint32_t m_period = 1500;
  uint32_t m_lifetime = 1000;
  int32_t m_diameter = 0;
  int32_t m_lineWidth = 1;
};

// One dot of CSurfWaitGraphic4 at a moment.
struct SurfWaitDot {
  int32_t x = 0;     // left, from the surface's left edge
  int32_t lift = 0;  // pixels above the resting position
  uint32_t colour = 0;
};

class CSurfWaitGraphic4 : public CSurfWaitSurface {
 public:
  static constexpr int32_t kMaxDots = 256;
  static constexpr int32_t kMaxDotSize = 1024;
  CSurfWaitGraphic4(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                    uint32_t mode);
  ~CSurfWaitGraphic4() override;

  // The dot disc: side dotSize rounded up to 4, one byte per pixel.
  static std::vector<uint8_t> DotTexture(int32_t dotSize, int32_t* side);
  // Dot i at monotonic time now on a row of free width freeW and free height
  // freeH (the surface less one dot); false when the values draw nothing.
  bool Dot(int32_t i, uint32_t now, int32_t freeW, int32_t freeH, SurfWaitDot* out) const;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void ForgetGL() { m_textureReady = 0; }

  int32_t GetDotCount() const { return m_dotCount; }
  const CGLDIB* GetDotTexture() const { return m_dotTexture; }
  const CVBO* GetDotQuad() const { return m_dotQuad; }

 private:
  void BuildDot();

  uint32_t m_colour1 = 0x00808080;
  uint32_t m_colour2 = 0x00FF8080;
  int32_t m_riseTime = 1000;
  int32_t m_pause = 1000;
  int32_t m_dotCount = 5;
  int32_t m_dotSize = 32;
  int32_t m_delay = 200;
  CGLDIB* m_dotTexture = nullptr;
  CVBO* m_dotQuad = nullptr;
  uint32_t m_textureReady = 0;
};
