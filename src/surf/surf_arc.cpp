#include "surf/surf_arc.h"

#include <math.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "surf/surf_animation.h"
#include "surf/surf_draw.h"
#include "surf/surf_widgetgl.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

// Degrees from radians with the client's value of pi.
constexpr float kPiDegrees = 3.1415915f;

int32_t ReduceAngle(int32_t a, int32_t turn) {
  int32_t r = a % turn;
  return r < 0 ? r + turn : r;
}

// The ring's coverage for a distance; distance and radii in sixteenths of a
// pixel (64 bits: thicknesses come from the controller).
int RingCoverage(int64_t dist, int64_t o, int64_t i) {
  if (i < dist && dist < o) return 255;
  if (o <= dist && dist < o + 16) return (int)std::min<int64_t>((o + 16 - dist) * 16, 255);
  if (i - 16 < dist && dist <= i) return (int)std::min<int64_t>((dist - i + 16) * 16, 255);
  return 0;
}

// Side of the square texture for a ring of radius r (64 bits: radii come
// from wide rectangles).
int64_t TextureSide(int64_t r) {
  return ((2 * r + 1) & ~int64_t(3)) + 4;
}

// The largest radius whose texture side stays within maxSide.
int64_t LargestRadiusFor(int64_t maxSide) {
  return ((maxSide & ~int64_t(3)) - 4) / 2 + 1;
}

// One round end: a disc of the band's width at angle `degrees` on the middle
// radius, soft over two pixels.
void DrawCap(uint8_t* bits, int n, int c, float thickness, float middle, float degrees) {
  const float r = thickness / 2.0f;
  const float t = degrees * kPiDegrees / 180.0f;
  const float cx = (float)c + middle * cosf(t);
  const float cy = (float)c - middle * sinf(t);
  const int x0 = std::max((int)(cx - r), 0), x1 = std::min((int)(cx + r + 0.5f), n - 1);
  const int y0 = std::max((int)(cy - r), 0), y1 = std::min((int)(cy + r + 0.5f), n - 1);
  const int64_t fx = (int64_t)(16.0f * cx), fy = (int64_t)(16.0f * cy);
  const int64_t limit = (int64_t)(16.0f * r);
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      const int64_t ex = 16 * (int64_t)x - fx, ey = 16 * (int64_t)y - fy;
      const int64_t dist = SurfIntSqrt((uint64_t)(ex * ex + ey * ey));
      uint8_t& px = bits[(size_t)y * n + x];
      if (dist < limit) {
        px = 255;
      } else if (dist <= 31) {
        // Below a pixel of radius the rim rule passes 255; it saturates.
        const int v = std::min<int>((int)((32 - dist) * 255 / 16), 255);
        if (v > px) px = (uint8_t)v;
      }
    }
  }
}

}  // namespace

const uint32_t* SurfArcDistances::Ensure(int h) {
  if (h != half || dist.size() != (size_t)h * h) {
    half = h;
    dist.assign((size_t)h * h, 0);
    // Along a row the root only grows: each entry steps on from the last
    // (exact integer roots without a root per pixel), mirrored about the
    // diagonal.
    for (int y = 0; y < h; y++) {
      uint64_t root = 16 * (uint64_t)y;
      for (int x = y; x < h; x++) {
        const uint64_t v = 256 * ((uint64_t)x * x + (uint64_t)y * y);
        while ((root + 1) * (root + 1) <= v) ++root;
        dist[(size_t)y * h + x] = dist[(size_t)x * h + y] = (uint32_t)root;
      }
    }
  }
  return dist.data();
}

SurfArcTexture BuildArc1Coverage(int w, int h, uint32_t thickness, int32_t start, int32_t sweep,
                                 SurfArcDistances* cache, int maxSide) {
  SurfArcTexture out;
  const int d = std::min(w, h);
  if (d < 4) return out;
  // A ring too large for the side bound is built at the largest radius that
  // fits, its band scaled alike, and drawn stretched to the rectangle.
  const int64_t fullR = d / 2;
  const int64_t R = std::min(fullR, LargestRadiusFor(maxSide));
  if (R < 2) {
    Trace("arc of %d x %d: no texture within a side of %d", w, h, maxSide);
    return out;
  }
  // Outer and inner radius in sixteenths of a pixel.
  const double ratio = (double)R / (double)fullR;
  const int64_t o = 16 * R;
  const int64_t i =
      R < fullR ? o - (int64_t)(16.0 * thickness * ratio) : o - 16 * (int64_t)thickness;
  const float band = (float)(thickness * ratio);
  const int32_t s = ReduceAngle(start, 360);
  const int32_t e = s + sweep;
  const int n = (int)TextureSide(R);
  const int c = n / 2 - 1;
  out.size = n;
  out.channels = 1;
  out.bytes.assign((size_t)n * n, 0);
  SurfArcDistances local;
  SurfArcDistances* table = cache ? cache : &local;
  // |dx| and |dy| reach c + 1 at most (the last column and row).
  const int half = c + 2;
  const uint32_t* dist = table->Ensure(half);
  for (int y = 0; y < n; y++) {
    const int dy = c - y;
    const uint32_t* row = dist + (size_t)std::abs(dy) * half;
    uint8_t* px = &out.bytes[(size_t)y * n];
    for (int x = 0; x < n; x++) {
      const int dx = x - c;
      const int cov = RingCoverage(row[std::abs(dx)], o, i);
      if (cov == 0) continue;
      int a = (int)(atan2f((float)dy, (float)dx) * 180.0f / kPiDegrees);
      if (a < 0) a += 360;
      const bool inside = e < 360 ? (s <= a && a <= e) : (a >= s || a <= e - 360);
      if (inside) px[x] = (uint8_t)cov;
    }
  }
  const float middle = (float)(i + o) / 32.0f;
  DrawCap(out.bytes.data(), n, c, band, middle, (float)s);
  DrawCap(out.bytes.data(), n, c, band, middle, (float)e);
  return out;
}

namespace {

// The colour of the first segment whose range holds angle a (tenths); false
// when none does.
bool FindSegmentColour(const SurfArcSegment* segs, uint32_t count, int32_t a, uint32_t* out) {
  for (uint32_t i = 0; i < count; i++) {
    const SurfArcSegment& g = segs[i];
    int32_t start = g.startReduced, end = g.endReduced, at = a, span;
    if (end >= start) {
      if (at < start || at > end) continue;
      span = end - start;
    } else {
      if (end < at && at < start) continue;
      if (at < start) at += 3600;
      span = end - start + 3600;
    }
    const int32_t f = span < 1 ? 0 : (at - start) * 255 / span;
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int32_t cs = (g.startColour >> shift) & 255, ce = (g.endColour >> shift) & 255;
      colour |= (uint32_t)((ce * f + cs * (255 - f)) / 255) << shift;
    }
    *out = colour;
    return true;
  }
  return false;
}

}  // namespace

SurfArcTexture BuildArc2Colours(int w, int h, int32_t thickness, SurfArcSegment* segments,
                                uint32_t count, SurfArcDistances* cache) {
  SurfArcTexture out;
  count = std::min(count, CSurfArc2::kMaxSegments);
  for (uint32_t i = 0; i < count; i++) {
    segments[i].startReduced = ReduceAngle(segments[i].start, 3600);
    segments[i].endReduced = ReduceAngle(segments[i].end, 3600);
  }
  const int d = std::min(w, h);
  const int R = d / 2;
  const int Rc = std::min(R, 128);
  int64_t t = thickness;
  // Scaled in 64 bits: the controller's thickness is a full i32.
  if (d > 1) t = (int64_t)thickness * Rc / R;
  if (Rc < 2) return out;
  const int64_t Ri = Rc - t;
  const int n = (int)TextureSide(Rc);
  const int H = n / 2;
  out.size = n;
  out.channels = 4;
  out.bytes.assign((size_t)n * n * 4, 0);
  SurfArcDistances local;
  SurfArcDistances* table = cache ? cache : &local;
  const uint32_t* dist = table->Ensure(H);
  for (int y = 0; y < n; y++) {
    const int dy = H - 1 - y;
    uint8_t* px = &out.bytes[(size_t)y * n * 4];
    for (int x = 0; x < n; x++) {
      const int dx = x + 1 - H;
      const int ax = std::abs(dx), ay = std::abs(dy);
      const uint32_t dd = (ax < H && ay < H) ? dist[(size_t)ay * H + ax] : 0;
      const int cov = RingCoverage(dd, 16 * (int64_t)Rc, 16 * Ri);
      if (cov == 0) continue;
      int32_t a = (int32_t)(atan2f((float)dy, (float)dx) * 1800.0f / kPiDegrees);
      if (a < 0) a += 3600;
      uint32_t colour;
      if (!FindSegmentColour(segments, count, a, &colour)) continue;
      px[4 * x] = colour & 255;
      px[4 * x + 1] = (colour >> 8) & 255;
      px[4 * x + 2] = (colour >> 16) & 255;
      px[4 * x + 3] = (uint8_t)cov;
    }
  }
  return out;
}

std::vector<SurfArcFanVertex> BuildArc3Fan(int w, int h, uint32_t geometryFlags, int32_t fade,
                                           int32_t thickness, const uint32_t* colours,
                                           uint32_t count) {
  std::vector<SurfArcFanVertex> out;
  if (count < 2) return out;
  float cx, cy;
  int first, base;
  if (geometryFlags & 4) {
    cx = (float)(w / 2), cy = (float)(w / 2), first = -55, base = 290;
  } else if (geometryFlags & 2) {
    cx = (float)(w / 2), cy = (float)h, first = -10, base = 200;
  } else {
    cx = (float)(w / 2), cy = (float)(h / 2), first = 0, base = 360;
  }
  const float L = ((float)fade + (float)thickness / 2.0f + (float)w / 2.0f) * 1.1f;
  out.resize((size_t)count + 1);
  auto colourOf = [](SurfArcFanVertex& v, uint32_t c) {
    v.v[7] = (float)(c & 255) / 255.0f;
    v.v[8] = (float)((c >> 8) & 255) / 255.0f;
    v.v[9] = (float)((c >> 16) & 255) / 255.0f;
    v.v[10] = 1.0f;
  };
  SurfArcFanVertex& centre = out[0];
  std::fill(std::begin(centre.v), std::end(centre.v), 0.0f);
  centre.v[0] = cx;
  centre.v[1] = cy;
  colourOf(centre, colours[0]);
  for (uint32_t i = 0; i < count; i++) {
    const int64_t deg = (int64_t)i * base / (int64_t)(count - 1) + first;
    const float t = (float)deg * 0.0174532925f;
    const float ct = cosf(t), st = sinf(t);
    SurfArcFanVertex& v = out[i + 1];
    v.v[0] = cx + L * ct;
    v.v[1] = cy - L * st;
    v.v[2] = 0.0f;
    v.v[3] = ct;
    v.v[4] = -st;
    v.v[5] = L * ct * 0.25f;
    v.v[6] = -L * st * 0.25f;
    colourOf(v, colours[i]);
  }
  return out;
}

namespace {

// Wraps built coverage or colour bytes into a texture of image size n - 1.
CGLDIB* UploadArcTexture(const SurfArcTexture& t) {
  const uint32_t format = t.channels == 1 ? GL_ALPHA : GL_RGBA;
  const uint32_t name = SurfUploadTexture(format, t.size, t.size, t.bytes.data());
  CGLDIB* dib = new CGLDIB(name, t.size - 1, t.size - 1, t.size, t.size);
  dib->m_flags |= CGLDIB::kHasAlpha;
  return dib;
}

void DestroyTexture(CGLDIB*& t) {
  delete t;
  t = nullptr;
}

// The scalar animations of the arc commands: linear, blocking, key 0.
void AnimateArc(CSurf* s, uint32_t type, int32_t from, int32_t to, uint32_t ms) {
  s->AddAnimation(type, from, to, ms, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
}

// Marks a texture rebuild on the surface and on the render target, whose
// content changes with it.
void MarkRebuild(CSurf* s) {
  CSurf* target = s->GetRenderTarget();
  if (target && target != s) target->SetFlags(target->GetFlags() | SURF_FLAG_CONTENT);
  s->SetFlags(s->GetFlags() | SURF_FLAG_CONTENT);
  s->Invalidate();
}

// The texture and quad both arc paints draw: the texture is rebuilt when a
// rebuild was asked for; a change of size alone stretches the old one.
// False when nothing is drawn this frame.
template <class Build>
bool PrepareArcQuad(CSurf* s, const CQVRect& r, int alpha, CGLDIB*& texture, CVBO*& quad,
                    Build build) {
  if (r.width < 1 || r.height < 1 || alpha < 1) return false;
  if (s->GetFlags() & SURF_FLAG_CONTENT) DestroyTexture(texture);
  if (!texture) {
    SurfArcTexture t = build();
    if (t.size == 0) return false;
    texture = UploadArcTexture(t);
  }
  if (!quad) quad = new CVBO();
  quad->SetQuad(0, 0, r.width, r.height, texture, 0);
  s->SetFlags(s->GetFlags() & ~SURF_FLAG_CONTENT);
  return true;
}

}  // namespace

// --- CSurfArc1 ----------------------------------------------------------------

CSurfArc1::CSurfArc1(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 29), m_colour{0, 0} {}

CSurfArc1::~CSurfArc1() {
  CSurfScene* scene = GetSurfScene();
  if (scene && (m_style & 0x30000)) scene->RemoveTimers(this);
  DestroyTexture(m_texture);
  delete m_quad;
}

void CSurfArc1::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  const uint32_t c0 = msg->GetColor3B(), c1 = msg->GetColor3B();
  const uint32_t thickness = msg->GetByte();
  const int32_t start = msg->GetShort(), sweep = msg->GetShort();
  if (c0 == m_colour[0] && c1 == m_colour[1] && thickness == m_thickness && start == m_start &&
      sweep == m_sweep)
    return;
  m_colour[0] = c0;
  m_colour[1] = c1;
  m_thickness = thickness;
  m_start = start;
  m_sweep = sweep;
  const bool drawn = (m_flags & SURF_FLAG_DRAWN) != 0;
  m_flags |= SURF_FLAG_CONTENT | SURF_FLAG_REDRAW;
  if (drawn) Invalidate();
}

void CSurfArc1::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 0x1000000) {
    AnimateArc(this, 32, m_start, (int32_t)value, argument);
  } else if (code == 0x2000000) {
    AnimateArc(this, 33, m_sweep, (int32_t)value, argument);
  } else {
    CSurf::Command(code, value, argument);
  }
}

void CSurfArc1::OnAnimation(CSurfAnimation* animation) {
  if (!OnArcAnimation(animation->GetType(), animation->GetValue())) CSurf::OnAnimation(animation);
}

int CSurfArc1::OnArcAnimation(uint32_t type, int32_t value) {
  if (type == 32) {
    m_start = value;
  } else if (type == 33) {
    m_sweep = value;
  } else {
    return 0;
  }
  MarkRebuild(this);
  return 1;
}

void CSurfArc1::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const CQVRect r = GetBlendedRect(ctx);
  auto build = [&] {
    const int32_t glSide = SurfMaxTextureSize();
    const int side = glSide > 0 ? std::min<int>(glSide, kSurfArcMaxSide) : kSurfArcMaxSide;
    return BuildArc1Coverage(r.width, r.height, m_thickness, m_start, m_sweep, &m_distances, side);
  };
  if (!PrepareArcQuad(this, r, alpha, m_texture, m_quad, build)) return;
  UpdateMatrix(matrix, ctx);
  if (!g_pShaderText) return;
  g_pShaderText->Draw(&ctx, m_modelMatrix, alpha, m_colour[Idx((int)ctx.orientation)],
                      m_quad->m_bufferID, m_texture->m_textureID, GL_ONE,
                      (m_style & SURF_ARC_ADDITIVE) ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

// --- CSurfArc2 ----------------------------------------------------------------

CSurfArc2::CSurfArc2(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 44) {}

CSurfArc2::~CSurfArc2() {
  CSurfScene* scene = GetSurfScene();
  if (scene && (m_style & 0x30000)) scene->RemoveTimers(this);
  DestroyTexture(m_texture);
  delete m_quad;
}

void CSurfArc2::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_thickness = msg->GetInt();
  const int32_t n = msg->GetInt();
  m_count = 0;
  for (int32_t i = 0; i < n && m_count < kMaxSegments; i++) {
    SurfArcSegment& g = m_segments[m_count++];
    g.start = msg->GetInt();
    g.end = msg->GetInt();
    g.startColour = msg->GetColor3B();
    g.endColour = msg->GetColor3B();
    g.startReduced = ReduceAngle(g.start, 3600);
    g.endReduced = ReduceAngle(g.end, 3600);
  }
  const bool drawn = (m_flags & SURF_FLAG_DRAWN) != 0;
  m_flags |= SURF_FLAG_CONTENT | SURF_FLAG_REDRAW;
  if (drawn) Invalidate();
}

void CSurfArc2::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code >= 0x3000000 && code <= 0x8000000 && (code & 0xFFFFFF) == 0) {
    const uint32_t k = (code >> 24) - 3;
    const SurfArcSegment& g = m_segments[k / 2];
    AnimateArc(this, 56 + k, k % 2 ? g.end : g.start, (int32_t)value, argument);
  } else {
    CSurf::Command(code, value, argument);
  }
}

void CSurfArc2::OnAnimation(CSurfAnimation* animation) {
  if (!OnArcAnimation(animation->GetType(), animation->GetValue())) CSurf::OnAnimation(animation);
}

int CSurfArc2::OnArcAnimation(uint32_t type, int32_t value) {
  if (type < 56 || type > 61) return 0;
  SurfArcSegment& g = m_segments[(type - 56) / 2];
  if ((type - 56) % 2 == 0) {
    g.start = value;
  } else {
    g.end = value;
  }
  MarkRebuild(this);
  return 1;
}

void CSurfArc2::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const CQVRect r = GetBlendedRect(ctx);
  auto build = [&] {
    return BuildArc2Colours(r.width, r.height, m_thickness, m_segments, m_count, &m_distances);
  };
  if (!PrepareArcQuad(this, r, alpha, m_texture, m_quad, build)) return;
  UpdateMatrix(matrix, ctx);
  if (!g_pShaderTexture) return;
  g_pShaderTexture->Draw(&ctx, m_modelMatrix, alpha, m_quad->m_bufferID, m_texture->m_textureID,
                         GL_TRIANGLE_STRIP, 4, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// --- CSurfArc3 ----------------------------------------------------------------

CSurfArc3::CSurfArc3(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 44) {}

CSurfArc3::~CSurfArc3() {
  if (m_fan != 0xFFFFFFFFu) CGLDeleteQueues::DeleteBuffer(m_fan);
}

void CSurfArc3::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_blend = msg->GetDWord();
  m_geometry = msg->GetDWord();
  m_unused = msg->GetShort();
  m_thickness = msg->GetShort();
  m_fade = msg->GetShort();
  m_start = msg->GetShort() * 10;
  m_sweep = msg->GetShort() * 10;
  m_interiorAlpha = msg->GetShort();
  // The count is signed on the wire: a negative count is an empty row.
  const int32_t n = std::max<int32_t>(msg->GetShort(), 0);
  m_colours.assign((size_t)n, 0);
  for (int32_t i = 0; i < n; i++) m_colours[i] = msg->GetColor3B();
}

void CSurfArc3::Command(uint32_t code, uint32_t value, uint32_t argument) {
  // Angles arrive in degrees and are kept in tenths.
  if (code == 0x1000000 || code == 0x2000000) {
    const uint32_t type = code == 0x1000000 ? 32 : 33;
    const int32_t to = SurfWrap((int64_t)(int32_t)value * 10);
    if ((int32_t)argument < 1) {
      OnArcAnimation(type, to);
    } else {
      AnimateArc(this, type, type == 32 ? m_start : m_sweep, to, argument);
    }
    return;
  }
  if (code == 0x3000000) {
    if ((int32_t)argument < 1) {
      for (uint32_t& c : m_colours) c = value;
      Invalidate();
    } else {
      StopAnimation(39, -1);
      // An empty colour row fades from black.
      AddColorAnimation(39, m_colours.empty() ? 0 : m_colours[0], value, argument, 0);
    }
  }
  CSurf::Command(code, value, argument);
}

void CSurfArc3::OnAnimation(CSurfAnimation* animation) {
  const uint32_t type = animation->GetType();
  const int32_t value = type == 39 ? (int32_t)animation->GetColor() : animation->GetValue();
  if (!OnArcAnimation(type, value)) CSurf::OnAnimation(animation);
}

int CSurfArc3::OnArcAnimation(uint32_t type, int32_t value) {
  if (type == 32) {
    m_start = value;
  } else if (type == 33) {
    m_sweep = value;
  } else if (type == 39) {
    m_flags |= SURF_ARC_FAN_REBUILD;
    for (uint32_t& c : m_colours) c = (uint32_t)value;
  } else {
    return 0;
  }
  Invalidate();
  return 1;
}

void CSurfArc3::GetDrawnAngles(float* start, float* sweep) const {
  const int32_t s = (m_geometry & 1) ? m_start - m_sweep : m_start;
  *start = (float)s / 10.0f;
  *sweep = (float)m_sweep / 10.0f;
}

void CSurfArc3::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
  if (r.width != m_fanSize[0] || r.height != m_fanSize[1]) m_flags |= SURF_ARC_FAN_REBUILD;
  if (m_flags & SURF_ARC_FAN_REBUILD) {
    if (m_fan != 0xFFFFFFFFu) CGLDeleteQueues::DeleteBuffer(m_fan);
    m_fan = 0xFFFFFFFFu;
    m_flags &= ~SURF_ARC_FAN_REBUILD;
  }
  if (m_colours.size() < 2) return;
  if (m_fan == 0xFFFFFFFFu) {
    std::vector<SurfArcFanVertex> fan =
        BuildArc3Fan(r.width, r.height, m_geometry, m_fade, m_thickness, m_colours.data(),
                     (uint32_t)m_colours.size());
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(m_fan, capacity, fan.data(), fan.size() * sizeof(fan[0]));
    m_fanSize[0] = r.width;
    m_fanSize[1] = r.height;
  }
  UpdateMatrix(matrix, ctx);
  if (!g_pShaderRoundRect) return;
  glEnable(GL_BLEND);
  if (m_blend == 1) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  } else if (m_blend == 2) {
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  float start, sweep;
  GetDrawnAngles(&start, &sweep);
  // Blend mode -1: the function set above stays.
  g_pShaderRoundRect->DrawArc(&ctx, m_modelMatrix, alpha, m_interiorAlpha, m_fan,
                              (float)r.width * 0.125f, (float)m_thickness * 0.25f,
                              (float)m_fade * 0.25f, start, sweep, GL_TRIANGLE_FAN,
                              (int)m_colours.size() + 1, -1);
}
