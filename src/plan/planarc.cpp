#include "plan/planarc.h"

#include <math.h>

#include <algorithm>

#include "graphics/colormap.h"
#include "util/qvfile.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

int32_t TruncClamp(double v) {
  if (v != v) return 0;
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : (int32_t)v;
}

}  // namespace

CPlanLayoutArc::CPlanLayoutArc() : CPlanTouchEntity(kPlanTypeArc) {}

CPlanLayoutArc::~CPlanLayoutArc() {
  QueueDelete(m_mainBuffer);
  QueueDelete(m_markerBuffer);
}

int CPlanLayoutArc::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  // Fields present before a cut keep their values; the rest their defaults.
  int32_t* fields[5] = {&m_centre.x, &m_centre.y, &m_radius, &m_startAngle, &m_endAngle};
  for (int32_t* field : fields)
    if (!f.ReadInt(*field)) return 0;
  return 1;
}

int CPlanLayoutArc::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode) & f.WriteInt(m_centre.x) & f.WriteInt(m_centre.y);
  return ok & f.WriteInt(m_radius) & f.WriteInt(m_startAngle) & f.WriteInt(m_endAngle);
}

void CPlanLayoutArc::Offset(int32_t dx, int32_t dy) {
  m_centre = {ClampPlan((int64_t)m_centre.x + dx), ClampPlan((int64_t)m_centre.y + dy)};
}

int32_t CPlanLayoutArc::GetStep() const {
  const int32_t g = m_radius > 0 ? 500 / m_radius : 10;
  return g < 2 ? 1 : g > 10 ? 10 : g;
}

PlanPoint CPlanLayoutArc::PointAt(int64_t a) const {
  const double r = (double)(float)m_radius, rad = (double)a * kDegree;
  return {ClampPlan((int64_t)TruncClamp(cos(rad) * r) + m_centre.x),
          ClampPlan((int64_t)TruncClamp(sin(rad) * r) + m_centre.y)};
}

// Angles are whole degrees from the controller; a span of many turns draws
// no more than two, so it is cut down by whole turns (the points stay the
// same, the list stays small).
int64_t CPlanLayoutArc::ReducedEnd() const {
  const int64_t s = m_startAngle, e = m_endAngle;
  const int64_t span = e > s ? e - s : s - e;
  if (span <= 720) return e;
  const int64_t reduced = span - (span - 720 + 359) / 360 * 360;
  return e > s ? s + reduced : s - reduced;
}

void CPlanLayoutArc::BuildVertices() {
  m_vertices.clear();
  const int64_t g = GetStep();
  const bool full = m_startAngle == m_endAngle;
  const int64_t end = ReducedEnd();
  const int64_t span = full ? 360 : end > m_startAngle ? end - m_startAngle : m_startAngle - end;
  m_vertices.reserve((size_t)(span / g + 3));
  if (!full || m_style == 12) m_vertices.push_back(m_centre);
  int64_t a = full ? 0 : m_startAngle;
  const int64_t E = full ? 360 : end;
  if (full || m_startAngle <= m_endAngle) {
    const int64_t stop = E - a >= 361 ? E - 360 : E;
    for (; a < stop; a += g) m_vertices.push_back(PointAt(a));
  } else {
    const int64_t stop = a - E >= 361 ? E + 360 : E;
    for (; a > stop; a -= g) m_vertices.push_back(PointAt(a));
  }
  const PlanPoint last = PointAt(m_endAngle);
  if (m_vertices.empty() || !(m_vertices.back() == last)) m_vertices.push_back(last);
}

CQVRect CPlanLayoutArc::GetBounds() {
  if (m_startAngle == m_endAngle) {
    const int64_t r = m_radius;
    return CQVRect(ClampPlan(m_centre.x - r), ClampPlan(m_centre.y - r), ClampPlan(2 * r + 1),
                   ClampPlan(2 * r + 1));
  }
  const int64_t end = ReducedEnd();
  const int64_t span = end > m_startAngle ? end - m_startAngle : m_startAngle - end;
  const int64_t dir = m_startAngle > m_endAngle ? -1 : 1;
  std::vector<PlanPoint> pts = {m_centre};
  for (int64_t k = 0; k <= (span - 1) / 10; k++)
    pts.push_back(PointAt(m_startAngle + dir * 10 * k));
  return PlanPointBounds(pts.data(), (uint32_t)pts.size());
}

float CPlanLayoutArc::ArcZ(int32_t base, int32_t height) const {
  return ElevationZ(base, height, (float)base + 0.9f * (float)height);
}

void CPlanLayoutArc::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (m_vertices.empty()) BuildVertices();
  const float ze = ArcZ(base, height);
  const float z = m_style >= 1 && m_style <= 3 ? (float)base : ze;
  const float cx = (float)m_centre.x, cy = (float)m_centre.y;
  if (m_style == 12 && m_markerBuffer == kPlanNoBuffer) {
    const float q = (float)(m_radius / 4);
    const float v[12] = {cx - q, cy + q, ze, cx - q, cy - q, ze,
                         cx + q, cy + q, ze, cx + q, cy - q, ze};
    m_markerBuffer = MakeBuffer(ctx, v, sizeof(v));
  }
  if (TakeRebuild()) DeleteBufferNow(m_mainBuffer);
  if (m_mainBuffer != kPlanNoBuffer || m_vertices.empty()) return;
  std::vector<float> v;
  const size_t n = m_vertices.size();
  for (size_t i = 0; i <= n; i++) {
    const PlanPoint& p = m_vertices[i % n];
    if (m_style != 12) {
      v.insert(v.end(), {(float)p.x, (float)p.y, z});
    } else {
      const bool apex = i == 0 || i == n;
      v.insert(v.end(), {(float)p.x, (float)p.y, apex ? z : (float)base, apex ? 1.0f : 0.2f});
    }
  }
  m_mainBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
}

void CPlanLayoutArc::DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                 int32_t base, int32_t height) {
  if (!ctx.gl) return;
  const Passes s = AlphaPasses(alpha);
  if (s.outline > 254 || s.fill >= 255) DrawFill(ctx, base, height);
  if (m_vertices.empty()) return;
  const uint32_t count = (uint32_t)m_vertices.size();
  if (m_style == 12) {
    ctx.gl->DepthMask(false);
    if (s.fill >= 255)
      ctx.gl->DrawShaded(matrix, (int32_t)(s.fill / 255), m_fillColour, m_mainBuffer,
                         kPlanTriangleFan, count, 16, 0, kPlanBlendAdditive);
    if (s.outline >= 255) {
      const int32_t q = m_radius / 4;
      ctx.gl->DrawSoftDisc(matrix, (int32_t)(s.outline / 255), 0xFFC8C8, (float)m_centre.x,
                           (float)m_centre.y, (float)(q - 1), (float)q, m_markerBuffer,
                           kPlanBlendAdditive);
    }
    ctx.gl->DepthMask(true);
    return;
  }
  const int32_t blend = (m_flags & kPlanFlagAdditive) ? kPlanBlendAdditive : kPlanBlendNormal;
  if (s.outline >= 255) {
    ctx.gl->LineWidth(2.5f);
    ctx.gl->DrawFill(matrix, (int32_t)(s.outline / 255), m_outlineColour, m_mainBuffer,
                     kPlanLineStrip, count + 1, 12, 0, blend);
  }
  if (s.fill >= 255)
    ctx.gl->DrawFill(matrix, (int32_t)(s.fill / 255), m_fillColour, m_mainBuffer, kPlanTriangleFan,
                     count, 12, 0, blend);
}

bool CPlanLayoutArc::HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                             int32_t height, const float* matrix) {
  if (m_vertices.empty()) return false;
  const float z = ArcZ(base, height);
  std::vector<PlanPoint> kept;
  for (size_t i = 0; i < m_vertices.size(); i++) {
    const PlanPoint p = UnpackPlanPoint(
        ProjectToScreen(ctx, matrix, (float)m_vertices[i].x, (float)m_vertices[i].y, z));
    const bool ends = i == 0 || i + 1 == m_vertices.size();
    if (!ends) {
      const PlanPoint prev = kept.back();
      const int64_t dy = (int64_t)p.y - prev.y;
      if (p.x == prev.x || (dy < 3 && dy > -3)) continue;
    }
    kept.push_back(p);
  }
  return ScreenPolygonHit({x, y}, kept);
}

void CPlanLayoutArc::Rotate(int32_t degrees) {
  m_startAngle = ClampPlan((int64_t)m_startAngle + degrees);
  m_endAngle = ClampPlan((int64_t)m_endAngle + degrees);
}

static int32_t AngleTo(PlanPoint c, PlanPoint p) {
  return (int32_t)(atan2((double)p.y - c.y, (double)p.x - c.x) / kDegree);
}

static int32_t DistanceTo(PlanPoint c, PlanPoint p) {
  const int64_t dx = (int64_t)p.x - c.x, dy = (int64_t)p.y - c.y;
  return ClampPlan((int64_t)ISqrt((__int128)dx * dx + (__int128)dy * dy));
}

void CPlanLayoutArc::SetStartFromPoint(PlanPoint p) {
  m_radius = DistanceTo(m_centre, p);
  m_startAngle = AngleTo(m_centre, p);
}

void CPlanLayoutArc::SetEndFromPoint(PlanPoint p) {
  m_radius = DistanceTo(m_centre, p);
  m_endAngle = AngleTo(m_centre, p);
}

void CPlanLayoutArc::SetRadiusFromX(int32_t x) {
  const int64_t d = std::abs((int64_t)x - m_centre.x);
  m_radius = d == 0 ? 1 : ClampPlan(d);
}

void CPlanLayoutArc::SetRadiusFromY(int32_t y) {
  const int64_t d = std::abs((int64_t)y - m_centre.y);
  m_radius = d == 0 ? 1 : ClampPlan(d);
}

uint64_t CPlanLayoutArc::GetStartPoint() const {
  const PlanPoint p = PointAt(m_startAngle);
  return PackPlanPoint(p.x, p.y);
}

uint64_t CPlanLayoutArc::GetEndPoint() const {
  const PlanPoint p = PointAt(m_endAngle);
  return PackPlanPoint(p.x, p.y);
}

bool CPlanLayoutArc::ContainsPlanPoint(PlanPoint p) const {
  if (DistanceTo(m_centre, p) > m_radius) return false;
  const int64_t d = (int64_t)AngleTo(m_centre, p) - m_startAngle;
  const int64_t s = (int64_t)m_endAngle - m_startAngle;
  return s > 0 ? d >= 0 && d <= s : s <= d && d <= 0;
}

CPlanLayoutStairs::CPlanLayoutStairs() : CPlanLayoutEntity(kPlanTypeStairs) {
  m_group = 0;
  m_variant = 0x000F010F;
  m_elevation = 0;
}

CPlanLayoutStairs::~CPlanLayoutStairs() {
  QueueDelete(m_litBuffer);
  QueueDelete(m_lineBuffer);
}

int CPlanLayoutStairs::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  int32_t* fields[4] = {&m_rect.x, &m_rect.y, &m_rect.width, &m_rect.height};
  for (int32_t* field : fields)
    if (!f.ReadInt(*field)) return 0;
  return 1;
}

int CPlanLayoutStairs::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode) & f.WriteInt(m_rect.x) & f.WriteInt(m_rect.y);
  return ok & f.WriteInt(m_rect.width) & f.WriteInt(m_rect.height);
}

void CPlanLayoutStairs::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  const uint32_t S = GetStepCount(), F = GetFirstStep(), L = GetLastStep();
  if (m_litBuffer != kPlanNoBuffer || S == 0 || L < F) return;
  const uint32_t n = L - F + 1;
  const int32_t dir = m_group;
  const bool turned = dir == 2 || dir == 3;
  const float w = (float)(turned ? m_rect.height : m_rect.width);
  const float h = (float)(turned ? m_rect.width : m_rect.height);
  const float N = turned ? 1.0f : -1.0f;
  const float B = (float)base, H = (float)height;
  const float z0 = (float)(F - 1) * H / (float)S + B;
  const float D = (float)L * H / (float)S + B - z0;
  float degrees = 0, ox = (float)m_rect.x, oy = (float)m_rect.y;
  if (dir == 1) degrees = 180, ox += w, oy += h;
  if (dir == 2) degrees = 90, oy += w;
  if (dir == 3) degrees = 270, ox += h;
  const float rad = degrees * 3.14159f / 180.0f, c = cosf(rad), s = sinf(rad);
  std::vector<float> lit, lines;
  lit.reserve((size_t)n * 24 * 6);
  lines.reserve((size_t)n * 8 * 3);
  auto turn = [&](float px, float py, float& rx, float& ry) {
    rx = px * c + py * s;
    ry = py * c - px * s;
  };
  auto vertex = [&](float x, float y, float z, float nx, float ny, float nz) {
    float rx, ry, rnx, rny;
    turn(x, y, rx, ry);
    turn(nx, ny, rnx, rny);
    lit.insert(lit.end(), {rx + ox, ry + oy, z, rnx, rny, nz});
  };
  auto line = [&](float x, float y, float z) {
    float rx, ry;
    turn(x, y, rx, ry);
    lines.insert(lines.end(), {rx + ox, ry + oy, z});
  };
  for (uint32_t k = 0; k < n; k++) {
    const float Zk = z0 + (float)k * D / (float)n, Zk1 = z0 + (float)(k + 1) * D / (float)n;
    const float Y0 = (float)(n - 1 - k) * h / (float)n, Y1 = (float)(n - k) * h / (float)n;
    // Riser, tread, right side, left side.
    vertex(0, Y1, Zk, 0, N, 0), vertex(w, Y1, Zk, 0, N, 0), vertex(0, Y1, Zk1, 0, N, 0);
    vertex(0, Y1, Zk1, 0, N, 0), vertex(w, Y1, Zk, 0, N, 0), vertex(w, Y1, Zk1, 0, N, 0);
    vertex(0, Y1, Zk1, 0, 0, -1), vertex(w, Y1, Zk1, 0, 0, -1), vertex(0, Y0, Zk1, 0, 0, -1);
    vertex(0, Y0, Zk1, 0, 0, -1), vertex(w, Y1, Zk1, 0, 0, -1), vertex(w, Y0, Zk1, 0, 0, -1);
    vertex(w, Y1, Zk1, -1, 0, 0), vertex(w, Y1, B, -1, 0, 0), vertex(w, Y0, B, -1, 0, 0);
    vertex(w, Y0, B, -1, 0, 0), vertex(w, Y0, Zk1, -1, 0, 0), vertex(w, Y1, Zk1, -1, 0, 0);
    vertex(0, Y1, Zk1, 1, 0, 0), vertex(0, Y1, B, 1, 0, 0), vertex(0, Y0, B, 1, 0, 0);
    vertex(0, Y0, B, 1, 0, 0), vertex(0, Y0, Zk1, 1, 0, 0), vertex(0, Y1, Zk1, 1, 0, 0);
    line(0, Y1, Zk1), line(0, Y0, Zk1), line(0, Y0, Zk1), line(w, Y0, Zk1);
    line(w, Y0, Zk1), line(w, Y1, Zk1), line(w, Y1, Zk1), line(0, Y1, Zk1);
  }
  m_litBuffer = MakeBuffer(ctx, lit.data(), (uint32_t)(lit.size() * sizeof(float)));
  m_lineBuffer = MakeBuffer(ctx, lines.data(), (uint32_t)(lines.size() * sizeof(float)));
  m_litCount = m_litBuffer != kPlanNoBuffer ? 24 * n : 0;
  m_lineCount = m_lineBuffer != kPlanNoBuffer ? 8 * n : 0;
}

void CPlanLayoutStairs::DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                    int32_t base, int32_t height) {
  if (!ctx.gl) return;
  const Passes s = AlphaPasses(alpha);
  if (s.outline > 254 || s.fill >= 255) DrawFill(ctx, base, height);
  ctx.gl->LineWidth(1.5f);
  ctx.gl->DrawFill(matrix, (int32_t)std::clamp<int64_t>(s.k, INT32_MIN, INT32_MAX), m_outlineColour,
                   m_lineBuffer, kPlanLines, m_lineCount, 12, 0, kPlanBlendNormal);
}

void CPlanLayoutStairs::DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                                   int32_t base, int32_t height) {
  if (!ctx.gl) return;
  const int64_t s = (int64_t)alpha * m_alpha;
  if (s < 255) return;
  DrawFill(ctx, base, height);
  int64_t a = std::min<int64_t>(s / 255, INT32_MAX);
  uint32_t colour = m_fillColour;
  RaiseByBoost(colour, a, m_fillBoost);
  ctx.gl->DrawLight(matrix, (int32_t)a, colour, m_litBuffer, GetPlanLight(), kPlanTriangles,
                    m_litCount, 24);
}

void CPlanLayoutStairs::ReleaseGL() {
  m_litBuffer = kPlanNoBuffer;
  m_lineBuffer = kPlanNoBuffer;
}

void CPlanLayoutStairs::GetCorners(PlanPoint out[4]) const {
  const int32_t r = ClampPlan(m_rect.GetRight()), b = ClampPlan(m_rect.GetBottom());
  out[0] = {m_rect.x, m_rect.y};
  out[1] = {r, m_rect.y};
  out[2] = {r, b};
  out[3] = {m_rect.x, b};
}

void CPlanLayoutStairs::SetCorner(uint32_t i, int32_t x, int32_t y) {
  CQVRect& r = m_rect;
  switch (i) {
    case 0:
      r.width = ClampPlan((int64_t)r.width + r.x - x);
      r.height = ClampPlan((int64_t)r.height + r.y - y);
      r.x = x, r.y = y;
      break;
    case 1:
      r.width = ClampPlan((int64_t)x - r.x + 1);
      r.height = ClampPlan((int64_t)r.height + r.y - y);
      r.y = y;
      break;
    case 2:
      r.width = ClampPlan((int64_t)x - r.x + 1);
      r.height = ClampPlan((int64_t)y - r.y + 1);
      break;
    case 3:
      r.width = ClampPlan((int64_t)r.width + r.x - x);
      r.x = x;
      r.height = ClampPlan((int64_t)y - r.y + 1);
      break;
  }
}
