#include "surf/surf_wait.h"

#include <math.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "surf/surf_animation.h"
#include "surf/surf_widgetgl.h"
#include "surf/surfclock.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kFrameIntervalMs = 30;

uint32_t MonotonicNow() {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetClock() ? scene->GetClock()->MonotonicMs() : 0;
}

void RemoveTimersOf(CSurf* s) {
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(s);
}

}  // namespace

void CSurfWaitRequest::Start(const void* owner) {
  if (m_running) return;
  m_running = 1;
  if (CSurfScene* scene = GetSurfScene()) scene->AddFrameRateRequest(owner, kFrameIntervalMs);
}

void CSurfWaitRequest::Stop(const void* owner) {
  if (!m_running) return;
  m_running = 0;
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveFrameRateRequest(owner);
}

// --- CSurfWaitGraphic2 ------------------------------------------------------------------

CSurfWaitGraphic2::CSurfWaitGraphic2(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                     const CQVRect& rect1, uint32_t mode)
    : CSurfArc1(parent, id, rect0, rect1), m_mode(mode) {
  m_colour[0] = m_colour[1] = 0x00FF6464;
  CSurfScene* scene = GetSurfScene();
  const CQVRect& r = m_rect[Idx(scene ? (int)scene->GetOrientation() : 0)];
  const int32_t side = std::min(r.width, r.height) / 8;
  m_thickness = (uint32_t)std::max(side, 0);
  m_start = 0;
  m_sweep = 180;
  if (mode == 1) m_rate = 0;
  if (mode == 0) Start();
}

CSurfWaitGraphic2::~CSurfWaitGraphic2() {
  RemoveTimersOf(this);
  Stop();
}

int32_t CSurfWaitGraphic2::Phase(uint32_t now, int32_t rate) {
  return (int32_t)(((int64_t)(now % 3600) * rate / 30) % 360);
}

int CSurfWaitGraphic2::SetAlpha(uint32_t alpha, int noRedraw) {
  // Started or stopped by the alpha as it is stored (held to the byte).
  alpha = SurfClamp255((int32_t)alpha);
  if (alpha < 1) {
    Stop();
  } else if (m_rate != 0) {
    Start();
  }
  return CSurf::SetAlpha(alpha, noRedraw);
}

void CSurfWaitGraphic2::SetAlphaQuiet(uint32_t alpha) {
  alpha = SurfClamp255((int32_t)alpha);
  if (alpha < 1) {
    Stop();
  } else {
    Start();
  }
  CSurf::SetAlphaQuiet(alpha);
}

void CSurfWaitGraphic2::OnAlphaStep(int32_t value) {
  if (value < 1) {
    Stop();
  } else if (m_rate != 0) {
    Start();
  }
}

void CSurfWaitGraphic2::OnAnimation(CSurfAnimation* animation) {
  if (animation->GetType() == 7) OnAlphaStep(animation->GetValue());
  CSurf::OnAnimation(animation);
}

void CSurfWaitGraphic2::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (m_mode != 1) return;
  m_colour[0] = m_colour[1] = msg->GetColor3B();
  msg->GetDWord();
  m_flags |= SURF_FLAG_REDRAW;
}

void CSurfWaitGraphic2::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 0x10000) {
    m_rate = (int32_t)value;
    if (value != 0 && m_alpha >= 1) {
      Start();
    } else {
      Stop();
    }
    return;
  }
  if (code == 1 && (int32_t)value >= 1) Start();
  CSurf::Command(code, value, argument);
}

void CSurfWaitGraphic2::Paint(int alpha, CRectStack& clip, const float* matrix,
                              RenderContext& ctx) {
  const int32_t phase = Phase(MonotonicNow(), m_rate);
  m_rotation[2][0] = m_rotation[2][1] = phase;
  CSurfArc1::Paint(alpha, clip, matrix, ctx);
}

// --- Ring and dot graphics -----------------------------------------------------------

CSurfWaitSurface::CSurfWaitSurface(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                   const CQVRect& rect1, uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind) {}

CSurfWaitSurface::~CSurfWaitSurface() {
  RemoveTimersOf(this);
  m_request.Stop(this);
}

int CSurfWaitSurface::SetAlpha(uint32_t alpha, int noRedraw) {
  alpha = SurfClamp255((int32_t)alpha);
  OnAlphaStep((int32_t)alpha);
  return CSurf::SetAlpha(alpha, noRedraw);
}

void CSurfWaitSurface::SetAlphaQuiet(uint32_t alpha) {
  alpha = SurfClamp255((int32_t)alpha);
  OnAlphaStep((int32_t)alpha);
  CSurf::SetAlphaQuiet(alpha);
}

void CSurfWaitSurface::OnAlphaStep(int32_t value) {
  if (value < 1) {
    m_request.Stop(this);
  } else {
    m_request.Start(this);
  }
}

void CSurfWaitSurface::OnAnimation(CSurfAnimation* animation) {
  if (animation->GetType() == 7) OnAlphaStep(animation->GetValue());
  CSurf::OnAnimation(animation);
}

// --- CSurfWaitGraphic3 -------------------------------------------------------------------

CSurfWaitGraphic3::CSurfWaitGraphic3(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                     const CQVRect& rect1)
    : CSurfWaitSurface(parent, id, rect0, rect1, 45) {}

CSurfWaitGraphic3::~CSurfWaitGraphic3() {
  if (m_ringBuffer != 0xFFFFFFFFu) CGLDeleteQueues::DeleteBuffer(m_ringBuffer);
}

uint32_t CSurfWaitGraphic3::SegmentCount(int32_t diameter) {
  return (uint32_t)std::min(std::max(diameter, 16), 128);
}

SurfWaitRing CSurfWaitGraphic3::Ring(int32_t i, uint32_t now, int32_t ringCount, uint32_t period,
                                     uint32_t lifetime) {
  SurfWaitRing ring;
  if (ringCount < 1 || period == 0 || lifetime == 0) return ring;
  const uint32_t step = lifetime / (uint32_t)ringCount;
  const uint32_t t = now + (uint32_t)i * step;
  const uint64_t p = t % period;
  if (p > lifetime) return ring;
  const uint64_t q = (uint64_t)lifetime * 25 / 100, h = (uint64_t)lifetime * 50 / 100;
  if (p < q) {
    ring.fade = (int32_t)(p * 255 / q);
  } else if (p > h) {
    ring.fade = (int32_t)(((uint64_t)lifetime - p) * 255 / ((uint64_t)lifetime - h));
  } else {
    ring.fade = 255;
  }
  ring.scale = (float)((double)(p * 750 / lifetime + 250) / 1000.0);
  ring.drawn = true;
  return ring;
}

void CSurfWaitGraphic3::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_colour = msg->GetColor3B();
  m_ringCount = msg->GetInt();
  m_period = (uint32_t)msg->GetInt();
  m_lifetime = (uint32_t)msg->GetInt();
  m_diameter = msg->GetInt();
  m_lineWidth = msg->GetInt();
}

void CSurfWaitGraphic3::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 1 && (int32_t)value >= 1) m_request.Start(this);
  CSurf::Command(code, value, argument);
}

void CSurfWaitGraphic3::Paint(int alpha, CRectStack& clip, const float* matrix,
                              RenderContext& ctx) {
  if (m_ringBuffer == 0xFFFFFFFFu) {
    m_segmentCount = SegmentCount(m_diameter);
    std::vector<float> points((size_t)m_segmentCount * 3);
    const double radius = (double)(m_diameter / 2);
    for (uint32_t i = 0; i < m_segmentCount; i++) {
      const double a = (double)i * 6.28318 / (double)(m_segmentCount - 1);
      points[3 * i] = (float)(cos(a) * radius);
      points[3 * i + 1] = (float)(sin(a) * radius);
      points[3 * i + 2] = 0.0f;
    }
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(m_ringBuffer, capacity, points.data(),
                                points.size() * sizeof(float));
  }
  if (m_ringCount < 1 || m_period == 0 || m_lifetime == 0 || !g_pShaderFill) return;
  glLineWidth((float)std::min(std::max(m_lineWidth, 1), 64));
  float local[16];
  MatrixTranslate(matrix, local, (float)ctx.offsetX, (float)ctx.offsetY, 0.0f);
  const uint32_t now = MonotonicNow();
  const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
  const int32_t rings = std::min(m_ringCount, kMaxRings);
  for (int32_t i = 0; i < rings; i++) {
    const SurfWaitRing ring = Ring(i, now, m_ringCount, m_period, m_lifetime);
    if (!ring.drawn || ring.scale <= 0.0f) continue;
    float scaled[16], model[16];
    MatrixScale(local, scaled, ring.scale, ring.scale, 1.0f);
    MatrixTranslate(scaled, model, (float)(r.width / 2) / ring.scale,
                    (float)(r.height / 2) / ring.scale, 0.0f);
    g_pShaderFill->Draw(&ctx, model, ring.fade * alpha / 255, m_colour, m_ringBuffer, GL_LINE_STRIP,
                        (int)m_segmentCount, 12, 0, 0);
  }
  glLineWidth(1.0f);
}

// --- CSurfWaitGraphic4 -------------------------------------------------------------------

CSurfWaitGraphic4::CSurfWaitGraphic4(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                     const CQVRect& rect1, uint32_t mode)
    : CSurfWaitSurface(parent, id, rect0, rect1, 52) {
  if (mode == 0) m_request.Start(this);
}

CSurfWaitGraphic4::~CSurfWaitGraphic4() {
  delete m_dotTexture;
  delete m_dotQuad;
}

std::vector<uint8_t> CSurfWaitGraphic4::DotTexture(int32_t dotSize, int32_t* side) {
  const int32_t size = std::min(std::max(dotSize, 0), kMaxDotSize);
  const int32_t s = (size + 3) & ~3;
  *side = s;
  std::vector<uint8_t> block((size_t)s * s, 0);
  const int64_t R = s / 2, inner = (R - 1) * (R - 1), outer = R * R;
  for (int32_t y = 0; y < s; y++) {
    for (int32_t x = 0; x < s; x++) {
      const int64_t d = (x - R) * (x - R) + (y - R) * (y - R);
      uint8_t v = 0;
      if (d <= inner) {
        v = 255;
      } else if (d <= outer) {
        v = (uint8_t)((outer - d) * 255 / (outer - inner));
      }
      block[(size_t)y * s + x] = v;
    }
  }
  return block;
}

bool CSurfWaitGraphic4::Dot(int32_t i, uint32_t now, int32_t freeW, int32_t freeH,
                            SurfWaitDot* out) const {
  const int32_t n = m_dotCount;
  const uint32_t cycle = (uint32_t)m_riseTime + (uint32_t)m_pause;
  if (n < 1 || cycle == 0) return false;
  // One dot sits in the middle of the row.
  out->x = n == 1 ? freeW / 2 : (int32_t)((int64_t)i * freeW / (n - 1));
  const uint32_t p = (now - (uint32_t)i * (uint32_t)m_delay) % cycle;
  if (m_riseTime > 0 && p < (uint32_t)m_riseTime) {
    const double s = sin((double)p * 3.14159 / (double)m_riseTime);
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double c1 = (double)((m_colour1 >> shift) & 255);
      const double c2 = (double)((m_colour2 >> shift) & 255);
      colour |= (uint32_t)(int32_t)(c1 + (c2 - c1) * s) << shift;
    }
    out->colour = colour;
    out->lift = (int32_t)(s * (double)freeH);
  } else {
    out->colour = m_colour1;
    out->lift = 0;
  }
  return true;
}

void CSurfWaitGraphic4::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_colour1 = msg->GetColor3B();
  m_colour2 = msg->GetColor3B();
  m_riseTime = msg->GetInt();
  m_pause = msg->GetInt();
  m_dotCount = msg->GetInt();
  m_dotSize = msg->GetInt();
  m_delay = msg->GetInt();
}

void CSurfWaitGraphic4::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 0x10000) return;
  if (code == 1 && (int32_t)value >= 1) m_request.Start(this);
  CSurf::Command(code, value, argument);
}

void CSurfWaitGraphic4::BuildDot() {
  int32_t s = 0;
  std::vector<uint8_t> block = DotTexture(m_dotSize, &s);
  delete m_dotTexture;
  delete m_dotQuad;
  m_dotTexture = nullptr;
  m_dotQuad = nullptr;
  if (s == 0) return;
  const uint32_t name = SurfUploadTexture(GL_ALPHA, s, s, block.data());
  m_dotTexture = new CGLDIB(name, s, s, s, s);
  m_dotTexture->m_flags = 1;
  m_dotQuad = new CVBO();
  const int32_t size = std::min(std::max(m_dotSize, 0), kMaxDotSize);
  m_dotQuad->SetQuad(0, 0, size, size, m_dotTexture, 0);
}

void CSurfWaitGraphic4::Paint(int alpha, CRectStack& clip, const float* matrix,
                              RenderContext& ctx) {
  if (!m_textureReady) {
    BuildDot();
    m_textureReady = 1;
  }
  if (!m_dotTexture || !m_dotQuad || !g_pShaderText) return;
  const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
  const int32_t size = std::min(std::max(m_dotSize, 0), kMaxDotSize);
  const int32_t freeW = r.width - size, freeH = r.height - size, half = size / 2;
  const uint32_t now = MonotonicNow();
  const int32_t n = std::min(m_dotCount, kMaxDots);
  for (int32_t i = 0; i < n; i++) {
    SurfWaitDot dot;
    if (!Dot(i, now, freeW, freeH, &dot)) return;
    const int32_t cx = dot.x + half + ctx.offsetX;
    const int32_t cy = half + freeH - dot.lift + ctx.offsetY;
    float model[16];
    MatrixTranslate(matrix, model, (float)(cx - m_dotTexture->m_imageWidth / 2),
                    (float)(cy - m_dotTexture->m_imageHeight / 2), 0.0f);
    g_pShaderText->Draw(&ctx, model, alpha, dot.colour, m_dotQuad->m_bufferID,
                        m_dotTexture->m_textureID, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
}
