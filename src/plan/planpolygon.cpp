#include "plan/planpolygon.h"

#include <endian.h>
#include <math.h>
#include <stddef.h>

#include <algorithm>

#include "plan/planimages.h"
#include "plan/tesselation.h"
#include "util/qvfile.h"

CPlanLayoutPolygon::CPlanLayoutPolygon() : CPlanTouchEntity(kPlanTypePolygon) {}

CPlanLayoutPolygon::CPlanLayoutPolygon(uint32_t typeCode) : CPlanTouchEntity(typeCode) {}

CPlanLayoutPolygon::~CPlanLayoutPolygon() {
  QueueDelete(m_outlineBuffer);
  QueueDelete(m_fillBuffer);
}

int CPlanLayoutPolygon::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  m_fillFailed = false;
  if (!ReadCommon(f, version, mode)) return 0;
  m_points.clear();
  int32_t count = 0;
  if (!f.ReadLong(count) || (uint32_t)count > kPlanMaxPoints) return 0;
  std::vector<int32_t> words((size_t)count * 2);
  if (count > 0 && !f.Read(words.data(), (uint32_t)count * 8)) return 0;
  m_points.resize((size_t)count);
  for (int32_t i = 0; i < count; i++) {
    m_points[i].x = (int32_t)le32toh((uint32_t)words[2 * i]);
    m_points[i].y = (int32_t)le32toh((uint32_t)words[2 * i + 1]);
  }
  return 1;
}

int CPlanLayoutPolygon::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode);
  ok &= f.WriteLong((int32_t)m_points.size());
  for (const PlanPoint& p : m_points) ok &= f.WriteInt(p.x) & f.WriteInt(p.y);
  return ok;
}

CQVRect CPlanLayoutPolygon::GetBounds() {
  if (m_points.empty()) return CQVRect(500, 500, 0, 0);
  return PlanPointBounds(m_points.data(), (uint32_t)m_points.size());
}

void CPlanLayoutPolygon::Offset(int32_t dx, int32_t dy) {
  for (PlanPoint& p : m_points) {
    p.x = ClampPlan((int64_t)p.x + dx);
    p.y = ClampPlan((int64_t)p.y + dy);
  }
}

static int32_t TruncClamp(float v) {
  if (v != v) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

CQVRect CPlanLayoutPolygon::GetScreenBounds(const PlanRotation& r) {
  if (m_points.empty()) return CQVRect(500, 500, 0, 0);
  if (m_points.size() == 1) return CQVRect(0, 0, 1, 1);
  // The extremes start at 0 and take in the points from the second on.
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (size_t i = 1; i < m_points.size(); i++) {
    const float dx = (float)((int64_t)m_points[i].x - r.cx);
    const float dy = (float)((int64_t)m_points[i].y - r.cy);
    const int64_t x = (int64_t)TruncClamp(dx * r.c + dy * r.s) + r.cx;
    const int64_t y = (int64_t)TruncClamp(-dx * r.s + dy * r.c) + r.cy;
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  return CQVRect(ClampPlan(x0), ClampPlan(y0), ClampPlan(x1 - x0 + 1), ClampPlan(y1 - y0 + 1));
}

float CPlanLayoutPolygon::DrawZ(int32_t base, int32_t height) const {
  const bool floor = m_style == 1 || m_style == 2 || m_style == 3;
  return ElevationZ(base, height, floor ? (float)base : (float)base + 0.9f * (float)height);
}

bool CPlanLayoutPolygon::HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                                 int32_t height, const float* matrix) {
  if (m_points.size() < 3) return false;
  // The hit test takes the ceiling default whatever the style.
  const float z = ElevationZ(base, height, (float)base + 0.9f * (float)height);
  std::vector<PlanPoint> screen(m_points.size());
  for (size_t i = 0; i < m_points.size(); i++)
    screen[i] = UnpackPlanPoint(
        ProjectToScreen(ctx, matrix, (float)m_points[i].x, (float)m_points[i].y, z));
  return ScreenPolygonHit({x, y}, screen);
}

void CPlanLayoutPolygon::RebuildIfAsked() {
  if (!TakeRebuild()) return;
  DeleteBufferNow(m_outlineBuffer);
  DeleteBufferNow(m_fillBuffer);
  m_triangleCount = 0;
  m_fillFailed = false;
}

bool CPlanLayoutPolygon::Triangulate(std::vector<PlanPoint>& corners) {
  if (m_fillFailed) return false;
  CTesselation tess;
  if (!tess.Tesselate(m_points.data(), (uint32_t)m_points.size(), false)) {
    // A polygon without ears stays without one until its points change; the
    // scan is not repeated every frame.
    m_fillFailed = true;
    return false;
  }
  corners.resize((size_t)tess.GetCount() * 3);
  for (uint32_t i = 0; i < tess.GetCount(); i++)
    for (int j = 0; j < 3; j++) corners[(size_t)i * 3 + j] = tess.GetTriangles()[i].p[j];
  return true;
}

void CPlanLayoutPolygon::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  RebuildIfAsked();
  const float z = DrawZ(base, height);
  if (m_outlineBuffer == kPlanNoBuffer && !m_points.empty()) {
    std::vector<float> v;
    v.reserve((m_points.size() + 1) * 3);
    for (size_t i = 0; i <= m_points.size(); i++) {
      const PlanPoint& p = m_points[i % m_points.size()];
      v.insert(v.end(), {(float)p.x, (float)p.y, z});
    }
    m_outlineBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
  }
  std::vector<PlanPoint> corners;
  if (m_fillBuffer == kPlanNoBuffer && Triangulate(corners)) {
    std::vector<float> v;
    v.reserve(corners.size() * 3);
    for (const PlanPoint& p : corners) v.insert(v.end(), {(float)p.x, (float)p.y, z});
    m_fillBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
    m_triangleCount = m_fillBuffer != kPlanNoBuffer ? (uint32_t)corners.size() / 3 : 0;
  }
}

void CPlanLayoutPolygon::DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                     int32_t base, int32_t height) {
  if (m_points.empty() || !ctx.gl) return;
  const Passes s = AlphaPasses(alpha);
  if (s.outline > 254 || s.fill >= 255) DrawFill(ctx, base, height);
  const int32_t blend = (m_flags & kPlanFlagAdditive) ? kPlanBlendAdditive : kPlanBlendNormal;
  if (m_style == 4) ctx.gl->DepthMask(false);
  if (s.outline >= 255) {
    ctx.gl->LineWidth(2.5f);
    ctx.gl->DrawFill(matrix, (int32_t)(s.outline / 255), m_outlineColour, m_outlineBuffer,
                     kPlanLineStrip, (uint32_t)m_points.size() + 1, 12, 0, blend);
  }
  if (s.fill >= 255 && m_triangleCount > 0)
    ctx.gl->DrawFill(matrix, (int32_t)(s.fill / 255), m_fillColour, m_fillBuffer, kPlanTriangles,
                     3 * m_triangleCount, 12, 0, blend);
  if (m_style == 4) ctx.gl->DepthMask(true);
}

void CPlanLayoutPolygon::ReleaseGL() {
  m_outlineBuffer = kPlanNoBuffer;
  m_fillBuffer = kPlanNoBuffer;
  m_triangleCount = 0;
}

uint32_t CPlanLayoutPolygon::AddPoint(int32_t x, int32_t y) {
  m_points.push_back({x, y});
  return (uint32_t)m_points.size() - 1;
}

void CPlanLayoutPolygon::SetPoint(uint32_t i, uint64_t packed) {
  if (i < m_points.size()) m_points[i] = UnpackPlanPoint(packed);
}

void CPlanLayoutPolygon::RemovePoint(uint32_t i) {
  if (i < m_points.size()) m_points.erase(m_points.begin() + i);
}

uint64_t CPlanLayoutPolygon::GetPoint(uint32_t i) const {
  return i < m_points.size() ? PackPlanPoint(m_points[i].x, m_points[i].y) : 0;
}

bool CPlanLayoutPolygon::ContainsPlanPoint(PlanPoint p) const {
  return PointInPolygon(p, m_points.data(), (uint32_t)m_points.size());
}

void CPlanLayoutPolygon::InsertPointNearestEdge(PlanPoint p) {
  const size_t n = m_points.size();
  if (n == 0) {
    m_points.push_back(p);
    return;
  }
  // Edges whose ends coincide have no distance and are passed over.
  int64_t best = -1;
  size_t at = n;
  for (size_t i = 0; i < n; i++) {
    const int64_t d = PointLineDistance(m_points[i], m_points[(i + 1) % n], p);
    if (d >= 0 && (best < 0 || d < best)) {
      best = d;
      at = i;
    }
  }
  if (at == n) {
    m_points.push_back(p);
  } else if (at == n - 1) {
    m_points.insert(m_points.begin(), p);  // the closing edge: p becomes the first point
  } else {
    m_points.insert(m_points.begin() + (ptrdiff_t)at + 1, p);
  }
}

CPlanLayoutPolygonImage::CPlanLayoutPolygonImage() : CPlanLayoutPolygon(kPlanTypePolygonImage) {}

CPlanLayoutPolygonImage::~CPlanLayoutPolygonImage() {
  if (m_image) m_image->Release();
}

int CPlanLayoutPolygonImage::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!CPlanLayoutPolygon::Read(f, version, mode)) return 0;
  CQVString text;
  if (!f.ReadString(&text)) return 0;
  m_digestText = text;
  ReplacePlanImage(m_image, m_digestText, true);
  return 1;
}

int CPlanLayoutPolygonImage::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = CPlanLayoutPolygon::Write(f, version, mode);
  return ok & f.WriteString(m_digestText);
}

void CPlanLayoutPolygonImage::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  RebuildIfAsked();
  std::vector<PlanPoint> corners;
  if (m_fillBuffer != kPlanNoBuffer || !Triangulate(corners)) return;
  const float z = DrawZ(base, height);
  PlanTexture tex = {0, false, 1.0f, 1.0f};
  if (!m_image || !m_image->GetTexture(&tex)) tex.su = tex.sv = 1.0f;
  const CQVRect b = GetBounds();
  std::vector<float> v;
  v.reserve(corners.size() * 5);
  for (const PlanPoint& p : corners)
    v.insert(v.end(),
             {(float)p.x, (float)p.y, z, (float)((int64_t)p.x - b.x) * tex.su / (float)b.width,
              (float)((int64_t)p.y - b.y) * tex.sv / (float)b.height});
  m_fillBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
  m_triangleCount = m_fillBuffer != kPlanNoBuffer ? (uint32_t)corners.size() / 3 : 0;
}

void CPlanLayoutPolygonImage::DrawOutline(int32_t alpha, const float* matrix,
                                          const PlanDrawContext& ctx, int32_t base,
                                          int32_t height) {
  PlanTexture tex;
  if (m_points.empty() || !m_image || !ctx.gl || !m_image->GetTexture(&tex)) return;
  const Passes s = AlphaPasses(alpha);
  if (s.outline > 254 || s.fill >= 255) DrawFill(ctx, base, height);
  if (s.fill >= 255 && m_triangleCount > 0)
    ctx.gl->DrawTexture(matrix, (int32_t)(s.fill / 255), m_fillBuffer, tex.name, kPlanTriangles,
                        3 * m_triangleCount, tex.hasAlpha ? kPlanSrcAlpha : kPlanBlendDefault,
                        tex.hasAlpha ? kPlanOneMinusSrcAlpha : kPlanBlendDefault);
}
