#include "plan/planwall.h"

#include <algorithm>

#include "plan/planlayout.h"
#include "util/qvfile.h"

namespace {

constexpr int32_t kT = CPlanLayoutOrthoWall::kHalfThickness;

PlanPoint At(int64_t x, int64_t y) {
  return {ClampPlan(x), ClampPlan(y)};
}

bool Within(int64_t v, int64_t a, int64_t b) {
  return v >= std::min(a, b) && v <= std::max(a, b);
}

bool SegmentLiesOn(PlanPoint p1, PlanPoint p2, PlanPoint q1, PlanPoint q2) {
  if (p1.x != p2.x)
    return q1.y == p1.y && q2.y == p2.y && Within(q1.x, p1.x, p2.x) && Within(q2.x, p1.x, p2.x);
  return q1.x == p1.x && q2.x == p1.x && Within(q1.y, p1.y, p2.y) && Within(q2.y, p1.y, p2.y);
}

void AddWallQuad(std::vector<float>& v, PlanPoint p, PlanPoint q, float z1, float z2) {
  const float nx = p.x != q.x ? 0.0f : q.y > p.y ? -1.0f : 1.0f;
  const float ny = p.x == q.x ? 0.0f : q.x > p.x ? -1.0f : 1.0f;
  const PlanPoint pts[6] = {p, p, q, q, p, q};
  const float zs[6] = {z1, z2, z1, z1, z2, z2};
  for (int i = 0; i < 6; i++)
    v.insert(v.end(), {(float)pts[i].x, (float)pts[i].y, zs[i], nx, ny, 0.0f});
}

}  // namespace

CPlanLayoutOrthoWall::CPlanLayoutOrthoWall() : CPlanTouchEntity(kPlanTypeWall) {}

CPlanLayoutOrthoWall::~CPlanLayoutOrthoWall() {
  QueueDelete(m_sideBuffer);
  QueueDelete(m_topBuffer);
}

int CPlanLayoutOrthoWall::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  if (!ReadCommon(f, version, mode)) return 0;
  m_segments.clear();
  int32_t x = 0, y = 0, count = 0;
  if (!f.ReadLong(x)) return 0;
  m_start.x = x;
  if (!f.ReadLong(y)) return 0;
  m_start.y = y;
  if (!f.ReadLong(count) || (uint32_t)count > 2047) return 0;
  std::vector<Segment> segments((size_t)count);
  for (Segment& s : segments)
    if (!f.ReadInt(s.coordinate) || !f.ReadDWord(s.axis)) return 0;
  m_segments = std::move(segments);
  return 1;
}

int CPlanLayoutOrthoWall::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = WriteCommon(f, version, mode);
  ok &= f.WriteLong(m_start.x) & f.WriteLong(m_start.y) & f.WriteLong((int32_t)m_segments.size());
  for (const Segment& s : m_segments) ok &= f.WriteInt(s.coordinate) & f.WriteDWord(s.axis);
  return ok;
}

CQVRect CPlanLayoutOrthoWall::GetBounds() {
  int64_t x0 = m_start.x, x1 = m_start.x, y0 = m_start.y, y1 = m_start.y;
  for (size_t i = 1; i < m_outline.size(); i++) {
    x0 = std::min<int64_t>(x0, m_outline[i].x);
    x1 = std::max<int64_t>(x1, m_outline[i].x);
    y0 = std::min<int64_t>(y0, m_outline[i].y);
    y1 = std::max<int64_t>(y1, m_outline[i].y);
  }
  return CQVRect((int32_t)x0, (int32_t)y0, ClampPlan(x1 - x0 + 1), ClampPlan(y1 - y0 + 1));
}

void CPlanLayoutOrthoWall::Offset(int32_t dx, int32_t dy) {
  m_start = At((int64_t)m_start.x + dx, (int64_t)m_start.y + dy);
  for (Segment& s : m_segments) {
    if (s.axis == 0) s.coordinate = ClampPlan((int64_t)s.coordinate + dx);
    if (s.axis == 1) s.coordinate = ClampPlan((int64_t)s.coordinate + dy);
  }
}

PlanPoint CPlanLayoutOrthoWall::GetVertex(uint32_t i) const {
  if (i == 0 || i > m_segments.size()) return m_start;
  const Segment& s = m_segments[i - 1];
  const int32_t other =
      i == 1 ? (s.axis == 0 ? m_start.y : m_start.x) : m_segments[i - 2].coordinate;
  if (s.axis == 0) return {s.coordinate, other};
  if (s.axis == 1) return {other, s.coordinate};
  return {s.coordinate, s.coordinate};
}

uint32_t CPlanLayoutOrthoWall::GetSegmentDirection(uint32_t i) const {
  if (i >= m_segments.size()) return 0;
  const Segment& s = m_segments[i];
  const PlanPoint v = GetVertex(i);
  if (s.axis == 0) return s.coordinate > v.x ? 2 : 1;
  if (s.axis == 1) return s.coordinate > v.y ? 4 : 3;
  return 0;
}

void CPlanLayoutOrthoWall::BuildOutline() {
  m_outline.clear();
  m_closingIndex = 0;
  const uint32_t count = (uint32_t)m_segments.size();
  if (count == 0) return;
  const PlanPoint S = m_start, E = GetVertex(count);
  auto emit = [&](int64_t x, int64_t y) { m_outline.push_back(At(x, y)); };
  auto horizontal = [](uint32_t d) { return d == 1 || d == 2; };
  auto vertical = [](uint32_t d) { return d == 3 || d == 4; };
  switch (GetSegmentDirection(0)) {
    case 1:
      emit(S.x, (int64_t)S.y + kT), emit(S.x, (int64_t)S.y - kT);
      break;
    case 2:
      emit(S.x, (int64_t)S.y - kT), emit(S.x, (int64_t)S.y + kT);
      break;
    case 3:
      emit((int64_t)S.x - kT, S.y), emit((int64_t)S.x + kT, S.y);
      break;
    case 4:
      emit((int64_t)S.x + kT, S.y), emit((int64_t)S.x - kT, S.y);
      break;
  }
  // A corner needs a point before it; a centre line that starts with a
  // segment of another axis has none.
  for (uint32_t i = 0; i < count && !m_outline.empty(); i++) {
    const uint32_t p = GetSegmentDirection(i), n = GetSegmentDirection(i + 1);
    const int64_t c = m_segments[i].coordinate;
    const PlanPoint last = m_outline.back();
    if (horizontal(p) && vertical(n))
      emit(n == 4 ? c - kT : c + kT, last.y);
    else if (vertical(p) && horizontal(n))
      emit(last.x, n == 2 ? c + kT : c - kT);
  }
  if (S == E) m_closingIndex = (uint32_t)m_outline.size();
  switch (GetSegmentDirection(count - 1)) {
    case 1:
      emit(E.x, (int64_t)E.y - kT), emit(E.x, (int64_t)E.y + kT);
      break;
    case 2:
      emit(E.x, (int64_t)E.y + kT), emit(E.x, (int64_t)E.y - kT);
      break;
    case 3:
      emit((int64_t)E.x + kT, E.y), emit((int64_t)E.x - kT, E.y);
      break;
    case 4:
      emit((int64_t)E.x - kT, E.y), emit((int64_t)E.x + kT, E.y);
      break;
  }
  for (uint32_t i = count - 1; i >= 1 && !m_outline.empty(); i--) {
    const uint32_t c = GetSegmentDirection(i), q = GetSegmentDirection(i - 1);
    const PlanPoint V = GetVertex(i), last = m_outline.back();
    if (horizontal(c) && vertical(q))
      emit(q == 4 ? (int64_t)V.x + kT : (int64_t)V.x - kT, last.y);
    else if (vertical(c) && horizontal(q))
      emit(last.x, q == 2 ? (int64_t)V.y - kT : (int64_t)V.y + kT);
  }
  if (m_outline.empty()) return;
  m_outline.push_back(m_outline.front());
  if (S == E) m_outline.erase(m_outline.begin());
}

void CPlanLayoutOrthoWall::SplitRings() {
  const uint32_t n = (uint32_t)m_outline.size();
  if (n < 4) return;
  m_ringCount = 0;
  uint32_t r = 0;
  auto add = [&](uint32_t start, uint32_t count) {
    if (m_ringCount < 8) m_rings[m_ringCount++] = {start, count};
  };
  for (uint32_t i = 0; i + 1 < n; i++) {
    const PlanPoint a = m_outline[i], b = m_outline[i + 1];
    for (uint32_t j = i + 2; j <= n; j++) {
      const PlanPoint c = m_outline[j - 1], d = m_outline[j % n];
      if ((a == c && b == d) || (a == d && b == c)) {
        add(r, i + 1 - r);
        r = i + 1;
        break;
      }
    }
  }
  if (r < n) add(r, n - r);
}

void CPlanLayoutOrthoWall::CollectOpenings(CPlanLayoutOrthoWall* const* walls, uint32_t count) {
  m_openings.clear();
  const size_t n = m_outline.size();
  for (uint32_t k = 0; k < count; k++) {
    const CPlanLayoutOrthoWall* b = walls[k];
    if (!b || b->m_outline.size() < 2) continue;
    for (size_t i = 0; i + 1 < n; i++)
      for (size_t j = 0; j + 1 < b->m_outline.size(); j++)
        if (SegmentLiesOn(m_outline[i], m_outline[i + 1], b->m_outline[j], b->m_outline[j + 1]))
          m_openings.push_back(
              {(uint32_t)i, (uint32_t)b->m_style, b->m_outline[j], b->m_outline[j + 1]});
  }
  // By edge, then along the edge's own direction; openings read in any
  // order are cut in the same order.
  std::stable_sort(m_openings.begin(), m_openings.end(),
                   [](const Opening& a, const Opening& b) { return a.edge < b.edge; });
  for (size_t s = 0; s < m_openings.size();) {
    size_t e = s + 1;
    while (e < m_openings.size() && m_openings[e].edge == m_openings[s].edge) e++;
    const PlanPoint p = m_outline[m_openings[s].edge], q = m_outline[m_openings[s].edge + 1];
    const bool vertical = p.y != q.y;
    const bool up = vertical ? q.y > p.y : q.x > p.x;
    std::stable_sort(m_openings.begin() + (ptrdiff_t)s, m_openings.begin() + (ptrdiff_t)e,
                     [&](const Opening& a, const Opening& b) {
                       const int32_t va = vertical ? a.first.y : a.first.x;
                       const int32_t vb = vertical ? b.first.y : b.first.x;
                       return up ? va < vb : va > vb;
                     });
    s = e;
  }
}

void CPlanLayoutOrthoWall::JoinWalls(CPlanLayout& layout) {
  std::vector<CPlanLayoutOrthoWall*> ordinary, openings;
  for (uint32_t i = 0; i < layout.GetCount(); i++) {
    CPlanLayoutEntity* e = layout.GetEntity(i);
    if (e->m_type != kPlanTypeWall) continue;
    auto* w = static_cast<CPlanLayoutOrthoWall*>(e);
    w->BuildOutline();
    w->SplitRings();
    (w->m_style == 0 ? ordinary : openings).push_back(w);
  }
  for (CPlanLayoutOrthoWall* w : ordinary)
    w->CollectOpenings(openings.data(), (uint32_t)openings.size());
}

CPlanLayoutOrthoWall::Heights CPlanLayoutOrthoWall::GetHeights(int32_t base, int32_t height) const {
  const float B = (float)base, H = (float)height;
  Heights h;
  const bool opening = m_style == 2 || m_style == 3;
  h.w = opening ? 4 : kT;
  h.top = opening ? B + 0.9f * H : B + H;
  h.bottom = m_style == 3 ? B + 0.3f * H : B;
  h.height = m_style == 3 ? 0.6f * H : m_style == 2 ? 0.9f * H : H;
  h.sill = h.bottom + 0.9f * H - 0.6f * H;
  h.lintel = h.bottom + 0.9f * H;
  h.cutTop = h.bottom + h.height;
  return h;
}

void CPlanLayoutOrthoWall::BuildTop(const PlanDrawContext& ctx, const Heights& h) {
  const size_t count = m_segments.size();
  std::vector<float> v(count * 6 * 3, 0.0f);
  int64_t cx = m_start.x, cy = m_start.y;
  const int64_t w = h.w;
  for (size_t i = 0; i < count; i++) {
    const bool last = i + 1 == count;
    const Segment& s = m_segments[i];
    float* out = &v[i * 18];
    auto put = [&](int k, int64_t x, int64_t y) {
      out[k * 3] = (float)ClampPlan(x);
      out[k * 3 + 1] = (float)ClampPlan(y);
      out[k * 3 + 2] = h.top;
    };
    if (s.axis == 0) {
      const int64_t X = s.coordinate, X2 = last ? X : X > cx ? X + w : X - w;
      put(0, cx, cy + w), put(1, X2, cy + w), put(2, cx, cy - w);
      put(3, cx, cy - w), put(4, X2, cy + w), put(5, X2, cy - w);
      if (!last) cy = m_segments[i + 1].coordinate > cy ? cy + w : cy - w;
      cx = X;
    } else if (s.axis == 1) {
      const int64_t Y = s.coordinate, Y2 = last ? Y : Y > cy ? Y + w : Y - w;
      put(0, cx - w, cy), put(1, cx - w, Y2), put(2, cx + w, Y2);
      put(3, cx - w, cy), put(4, cx + w, Y2), put(5, cx + w, cy);
      cy = Y;
      if (!last) cx = m_segments[i + 1].coordinate > cx ? cx + w : cx - w;
    }
  }
  m_topBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
}

void CPlanLayoutOrthoWall::BuildSides(const PlanDrawContext& ctx, const Heights& h) {
  std::vector<float> v;
  if (m_openings.empty() && !(m_flags & kPlanFlagLit)) {
    v.reserve(m_outline.size() * 6);
    for (const PlanPoint& p : m_outline)
      v.insert(v.end(),
               {(float)p.x, (float)p.y, h.bottom + h.height, (float)p.x, (float)p.y, h.bottom});
    m_sideBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
    m_sideCount = m_sideBuffer != kPlanNoBuffer ? (uint32_t)m_outline.size() * 2 : 0;
    return;
  }
  v.reserve((3 * m_openings.size() + m_outline.size()) * 36);
  size_t next = 0;
  for (size_t i = 0; i + 1 < m_outline.size(); i++) {
    PlanPoint P = m_outline[i];
    const bool vertical = m_outline[i].y != m_outline[i + 1].y;
    while (next < m_openings.size() && m_openings[next].edge < i) next++;
    for (; next < m_openings.size() && m_openings[next].edge == i; next++) {
      const Opening& o = m_openings[next];
      auto dist = [&](PlanPoint e) {
        const int64_t d = vertical ? (int64_t)e.y - P.y : (int64_t)e.x - P.x;
        return d < 0 ? -d : d;
      };
      const bool firstNearer = dist(o.first) <= dist(o.second);
      const PlanPoint a = firstNearer ? o.first : o.second, b = firstNearer ? o.second : o.first;
      AddWallQuad(v, P, a, h.cutTop, h.bottom);
      if (o.style == 3) {
        AddWallQuad(v, a, b, h.sill, h.bottom);
        AddWallQuad(v, a, b, h.lintel, h.cutTop);
      } else if (o.style == 2) {
        AddWallQuad(v, a, b, h.cutTop, h.lintel);
      }
      P = b;
    }
    AddWallQuad(v, P, m_outline[i + 1], h.bottom, h.cutTop);
  }
  m_sideBuffer = MakeBuffer(ctx, v.data(), (uint32_t)(v.size() * sizeof(float)));
  m_sideCount = m_sideBuffer != kPlanNoBuffer ? (uint32_t)(v.size() / 6) : 0;
}

void CPlanLayoutOrthoWall::DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) {
  bool top = m_topBuffer == kPlanNoBuffer;
  if (TakeRebuild()) {
    DeleteBufferNow(m_sideBuffer);
    DeleteBufferNow(m_topBuffer);
    m_sideCount = 0;
    top = true;
  }
  const Heights h = GetHeights(base, height);
  if (top && !m_segments.empty()) BuildTop(ctx, h);
  if (m_sideBuffer == kPlanNoBuffer && !m_outline.empty()) BuildSides(ctx, h);
}

void CPlanLayoutOrthoWall::DrawOutline(int32_t alpha, const float* matrix,
                                       const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (m_outline.empty() || !ctx.gl) return;
  const int64_t s = Strength(alpha) * m_outlineAlpha;
  if (s < 255) return;
  DrawFill(ctx, base, height);
  int64_t a = s / 255;
  uint32_t colour = m_outlineColour;
  RaiseByBoost(colour, a, m_outlineBoost);
  if (m_topBuffer != kPlanNoBuffer)
    ctx.gl->DrawFill(matrix, (int32_t)a, colour, m_topBuffer, kPlanTriangles,
                     6 * (uint32_t)m_segments.size(), 12, 0, kPlanBlendNormal);
}

void CPlanLayoutOrthoWall::DrawDetail(int32_t alpha, const float* matrix,
                                      const PlanDrawContext& ctx, int32_t base, int32_t height) {
  if (m_outline.empty() || !ctx.gl) return;
  const int64_t s = Strength(alpha) * m_fillAlpha;
  if (s < 255) return;
  DrawFill(ctx, base, height);
  int64_t a = s / 255;
  uint32_t colour = m_fillColour;
  RaiseByBoost(colour, a, m_fillBoost);
  if (m_flags & kPlanFlagLit)
    ctx.gl->DrawLight(matrix, (int32_t)a, colour, m_sideBuffer, GetPlanLight(), kPlanTriangles,
                      m_sideCount, 24);
  else if (!m_openings.empty())
    ctx.gl->DrawFill(matrix, (int32_t)a, colour, m_sideBuffer, kPlanTriangles, m_sideCount, 24, 0,
                     kPlanBlendNormal);
  else
    ctx.gl->DrawStrip(matrix, (int32_t)a, colour, m_sideBuffer, 12, kPlanOne, kPlanOneMinusSrcAlpha,
                      m_sideCount);
}

void CPlanLayoutOrthoWall::ReleaseGL() {
  m_sideBuffer = kPlanNoBuffer;
  m_topBuffer = kPlanNoBuffer;
  m_sideCount = 0;
}

bool CPlanLayoutOrthoWall::HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                                   int32_t height, const float* matrix) {
  const uint32_t count = (uint32_t)m_segments.size();
  if (count == 0) return false;
  std::vector<PlanPoint> screen;
  screen.reserve(2 * count + 3);
  const float top = (float)base + (float)height, floor = (float)base;
  auto project = [&](uint32_t i, float z) {
    const PlanPoint v = GetVertex(i);
    screen.push_back(UnpackPlanPoint(ProjectToScreen(ctx, matrix, (float)v.x, (float)v.y, z)));
  };
  for (uint32_t i = 0; i <= count; i++) project(i, top);
  for (uint32_t i = count + 1; i-- > 0;) project(i, floor);
  screen.push_back(screen.front());
  return ScreenPolygonHit({x, y}, screen);
}

void CPlanLayoutOrthoWall::Reverse() {
  const uint32_t count = (uint32_t)m_segments.size();
  if (count == 0) return;
  std::vector<PlanPoint> vertices(count + 1);
  for (uint32_t i = 0; i <= count; i++) vertices[i] = GetVertex(i);
  std::vector<Segment> reversed;
  reversed.reserve(count);
  for (uint32_t i = count; i-- > 0;) {
    const Segment& s = m_segments[i];
    reversed.push_back({s.axis == 1 ? vertices[i].y : vertices[i].x, s.axis});
  }
  m_start = vertices[count];
  m_segments = std::move(reversed);
}

uint64_t CPlanLayoutOrthoWall::GetSegmentMidpoint(uint32_t i) const {
  const PlanPoint a = GetVertex(i), b = GetVertex(i + 1);
  return PackPlanPoint((int32_t)(((int64_t)a.x + b.x) / 2), (int32_t)(((int64_t)a.y + b.y) / 2));
}

uint64_t CPlanLayoutOrthoWall::GetOutlinePoint(uint32_t i) const {
  return i < m_outline.size() ? PackPlanPoint(m_outline[i].x, m_outline[i].y) : 0;
}
