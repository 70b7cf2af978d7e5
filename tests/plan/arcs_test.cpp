// Arc vertex lists, bounds and buffers; stairs geometry.
#include <gtest/gtest.h>
#include <math.h>

#include "plan/planarc.h"
#include "plantest.h"

namespace {

PlanPoint At(PlanPoint c, int32_t r, double degrees) {
  const double a = degrees * M_PI / 180.0;
  return {(int32_t)(cos(a) * r) + c.x, (int32_t)(sin(a) * r) + c.y};
}

void Set(CPlanLayoutArc& a, PlanPoint c, int32_t r, int32_t start, int32_t end, int32_t style = 0) {
  a.m_centre = c;
  a.m_radius = r;
  a.m_startAngle = start;
  a.m_endAngle = end;
  a.m_style = style;
}

TEST(PlanArcs, StepFollowsTheRadius) {
  const std::pair<int32_t, int32_t> cases[] = {{50, 10}, {300, 1}, {100, 5}, {20, 10},
                                               {251, 1}, {250, 2}, {1, 10},  {INT32_MAX, 1}};
  for (auto [r, g] : cases) {
    CPlanLayoutArc a;
    Set(a, {0, 0}, r, 0, 90);
    EXPECT_EQ(a.GetStep(), g) << r;
  }
}

TEST(PlanArcs, QuarterArcAndItsBounds) {
  const PlanPoint c = {1000, -2000};
  CPlanLayoutArc a;
  Set(a, c, 100, 0, 90);
  a.BuildVertices();
  std::vector<PlanPoint> expect = {c};
  for (int d = 0; d < 90; d += 5) expect.push_back(At(c, 100, d));
  expect.push_back(At(c, 100, 90));
  EXPECT_EQ(a.m_vertices, expect);
  // Bounds: the centre and the points at 0, 10, ..., 80 degrees.
  int32_t x0 = c.x, x1 = c.x, y0 = c.y, y1 = c.y;
  for (int d = 0; d <= 80; d += 10) {
    const PlanPoint p = At(c, 100, d);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  EXPECT_EQ(a.GetBounds(), CQVRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
  // Turning the other way samples downward from the start.
  CPlanLayoutArc back;
  Set(back, c, 100, 90, 0);
  back.BuildVertices();
  EXPECT_EQ(back.m_vertices[1], At(c, 100, 90));
  EXPECT_EQ(back.m_vertices.back(), At(c, 100, 0));
  EXPECT_EQ(back.m_vertices.size(), 20u);
}

TEST(PlanArcs, FullCircles) {
  const PlanPoint c = {0, 0};
  // Start and end 0: no centre, 0 to 350, then the 0-degree point again.
  CPlanLayoutArc a;
  Set(a, c, 50, 0, 0);
  a.BuildVertices();
  ASSERT_EQ(a.m_vertices.size(), 37u);
  EXPECT_EQ(a.m_vertices.front(), At(c, 50, 0));
  EXPECT_EQ(a.m_vertices[35], At(c, 50, 350));
  EXPECT_EQ(a.m_vertices.back(), At(c, 50, 0));
  EXPECT_EQ(a.GetBounds(), CQVRect(-50, -50, 101, 101));
  // Start and end 90: still from 0, ending at the 90-degree point.
  CPlanLayoutArc b;
  Set(b, c, 100, 90, 90);
  b.BuildVertices();
  ASSERT_EQ(b.m_vertices.size(), 73u);
  EXPECT_EQ(b.m_vertices.front(), At(c, 100, 0));
  EXPECT_EQ(b.m_vertices[71], At(c, 100, 355));
  EXPECT_EQ(b.m_vertices.back(), At(c, 100, 90));
  // The end point is not repeated when it equals the last one: radius 1 at
  // 350 degrees rounds to the same cell as the last sample.
  CPlanLayoutArc tiny;
  Set(tiny, c, 1, 350, 350);
  tiny.BuildVertices();
  EXPECT_EQ(tiny.m_vertices.size(), 36u);
  // Style 12 puts the centre first even for a full circle.
  CPlanLayoutArc cone;
  Set(cone, c, 50, 0, 0, 12);
  cone.BuildVertices();
  EXPECT_EQ(cone.m_vertices.front(), c);
  // Bounds of 2r + 1 at the limits stay in range.
  CPlanLayoutArc huge;
  Set(huge, {INT32_MAX, INT32_MIN}, INT32_MAX, 5, 5);
  EXPECT_EQ(huge.GetBounds().width, INT32_MAX);
}

TEST(PlanArcs, HugeSpansStaySmall) {
  for (int32_t end : {1000000000, -1000000000, INT32_MAX, INT32_MIN}) {
    CPlanLayoutArc a;
    Set(a, {0, 0}, 50, 0, end);
    a.BuildVertices();
    EXPECT_LE(a.m_vertices.size(), 720u / 10 + 3) << end;
    const CQVRect b = a.GetBounds();
    EXPECT_GE(b.x, -50);
    EXPECT_LE(b.GetRight(), 50);
    // The same points as the span cut down to between one and two turns.
    const int64_t span = std::abs((int64_t)end);
    const int64_t cut = span - (span - 720 + 359) / 360 * 360;
    CPlanLayoutArc same;
    Set(same, {0, 0}, 50, 0, (int32_t)(end > 0 ? cut : -cut));
    EXPECT_EQ(b, same.GetBounds()) << end;
  }
}

TEST(PlanArcs, BuffersAndDraws) {
  plantest::RecordingGL gl;
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  CPlanLayoutArc a;
  Set(a, {10, 20}, 100, 0, 90);
  a.m_flags = kPlanFlagAdditive;
  a.DrawOutline(255, m, ctx, 5, 300);
  const uint32_t n = (uint32_t)a.m_vertices.size();
  const std::vector<float>& v = gl.Buffer(a.m_mainBuffer);
  ASSERT_EQ(v.size(), (n + 1) * 3);
  EXPECT_EQ(v[2], 5 + 0.9f * 300) << "z_e for elevation 255";
  EXPECT_EQ(v[3 * n], v[0]) << "the last vertex repeats the first";
  ASSERT_EQ(gl.m_calls.size(), 3u);
  EXPECT_EQ(gl.m_calls[0].kind, "width");
  EXPECT_EQ(gl.m_calls[1].mode, kPlanLineStrip);
  EXPECT_EQ(gl.m_calls[1].count, n + 1);
  EXPECT_EQ(gl.m_calls[1].blend, kPlanBlendAdditive);
  EXPECT_EQ(gl.m_calls[2].mode, kPlanTriangleFan);
  EXPECT_EQ(gl.m_calls[2].count, n);

  // Style 1 lies on the floor base whatever the elevation.
  CPlanLayoutArc floor;
  Set(floor, {0, 0}, 100, 0, 90, 1);
  floor.m_elevation = 100;
  floor.DrawOutline(255, m, ctx, 5, 300);
  EXPECT_EQ(gl.Buffer(floor.m_mainBuffer)[2], 5.0f);

  // Style 12: a shaded fan with its apex at z_e, the rim on the floor, and
  // the marker disc; no depth writes, additive.
  gl.m_calls.clear();
  CPlanLayoutArc cone;
  Set(cone, {0, 0}, 100, 0, 0, 12);
  cone.m_elevation = 125;
  cone.DrawOutline(255, m, ctx, 0, 320);
  const std::vector<float>& w = gl.Buffer(cone.m_mainBuffer);
  const uint32_t k = (uint32_t)cone.m_vertices.size();
  ASSERT_EQ(w.size(), (k + 1) * 4);
  EXPECT_EQ(w[2], 160.0f);
  EXPECT_EQ(w[3], 1.0f);
  EXPECT_EQ(w[6], 0.0f);
  EXPECT_EQ(w[7], 0.2f);
  EXPECT_EQ(w[4 * k + 3], 1.0f);
  ASSERT_EQ(gl.m_calls.size(), 4u);
  EXPECT_EQ(gl.m_calls[0].kind, "depth");
  EXPECT_EQ(gl.m_calls[0].value, 0);
  EXPECT_EQ(gl.m_calls[1].kind, "shaded");
  EXPECT_EQ(gl.m_calls[1].stride, 16u);
  EXPECT_EQ(gl.m_calls[1].blend, kPlanBlendAdditive);
  EXPECT_EQ(gl.m_calls[2].kind, "disc");
  EXPECT_EQ(gl.m_calls[2].colour, 0xFFC8C8u);
  EXPECT_EQ(gl.m_calls[2].value, 24.0f);
  EXPECT_EQ(gl.m_calls[2].value2, 25.0f);
  EXPECT_EQ(gl.Buffer(cone.m_markerBuffer).size(), 12u);
  EXPECT_EQ(gl.m_calls[3].value, 1);

  // Flag bit 29 rebuilds the main buffer only; the vertex list stays.
  const int32_t main = cone.m_mainBuffer, marker = cone.m_markerBuffer;
  cone.m_flags |= kPlanFlagRebuild;
  cone.DrawOutline(255, m, ctx, 0, 320);
  EXPECT_EQ(gl.m_deleted, std::vector<int32_t>{main});
  EXPECT_EQ(cone.m_markerBuffer, marker);
  EXPECT_EQ(cone.m_vertices.size(), k);
}

std::vector<float> Column(const std::vector<float>& v, size_t stride, size_t at) {
  std::vector<float> out;
  for (size_t i = at; i < v.size(); i += stride) out.push_back(v[i]);
  return out;
}

TEST(PlanStairs, FifteenStepsOfTwenty) {
  plantest::RecordingGL gl;
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  CPlanLayoutStairs s;
  s.m_rect = CQVRect(100, 200, 90, 150);
  s.DrawDetail(255, m, ctx, 40, 300);
  ASSERT_EQ(s.m_litCount, 24u * 15);
  ASSERT_EQ(s.m_lineCount, 8u * 15);
  const std::vector<float>& lit = gl.Buffer(s.m_litBuffer);
  for (uint32_t k = 0; k < 15; k++) {
    // The tread of step k at z = B + 20 (k + 1), its band 10 units deep.
    const float* tread = &lit[(k * 24 + 6) * 6];
    EXPECT_FLOAT_EQ(tread[2], 40 + 20.0f * (k + 1)) << k;
    EXPECT_EQ(tread[5], -1.0f);
  }
  // Direction 0 rises toward -y: the lowest step is at the far (+y) end,
  // and the flight covers the whole rectangle.
  const std::vector<float> xs = Column(lit, 6, 0), ys = Column(lit, 6, 1);
  EXPECT_FLOAT_EQ(*std::min_element(xs.begin(), xs.end()), 100);
  EXPECT_FLOAT_EQ(*std::max_element(xs.begin(), xs.end()), 190);
  EXPECT_FLOAT_EQ(*std::min_element(ys.begin(), ys.end()), 200);
  EXPECT_FLOAT_EQ(*std::max_element(ys.begin(), ys.end()), 350);
  EXPECT_FLOAT_EQ(lit[1], 350) << "first step's riser at the +y end";
  EXPECT_EQ(gl.m_calls.back().kind, "light");
  EXPECT_EQ(gl.m_calls.back().count, 24u * 15);

  // Steps six to ten: from B + 100 to B + 200 over the whole rectangle.
  CPlanLayoutStairs part;
  part.m_rect = CQVRect(0, 0, 50, 100);
  part.SetFirstStep(6);
  part.SetLastStep(10);
  part.DrawDetail(255, m, ctx, 0, 300);
  ASSERT_EQ(part.m_litCount, 24u * 5);
  const std::vector<float>& p = gl.Buffer(part.m_litBuffer);
  const std::vector<float> zs = Column(p, 6, 2);
  EXPECT_FLOAT_EQ(*std::max_element(zs.begin(), zs.end()), 200);
  EXPECT_FLOAT_EQ(p[2], 100) << "the lowest riser starts at B + 100";
  const std::vector<float> py = Column(p, 6, 1);
  EXPECT_FLOAT_EQ(*std::min_element(py.begin(), py.end()), 0);
  EXPECT_FLOAT_EQ(*std::max_element(py.begin(), py.end()), 100);
}

TEST(PlanStairs, DirectionsTurnTheFlight) {
  plantest::RecordingGL gl;
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  for (int32_t dir : {1, 2, 3}) {
    CPlanLayoutStairs s;
    s.m_rect = CQVRect(100, 200, 90, 150);
    s.m_group = dir;
    s.DrawDetail(255, m, ctx, 0, 300);
    const std::vector<float>& lit = gl.Buffer(s.m_litBuffer);
    const std::vector<float> xs = Column(lit, 6, 0), ys = Column(lit, 6, 1);
    // Turned by 90 degrees the roles of width and height swap, so the
    // flight still covers the footprint.
    EXPECT_NEAR(*std::min_element(xs.begin(), xs.end()), 100, 0.05) << dir;
    EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 190, 0.05) << dir;
    EXPECT_NEAR(*std::min_element(ys.begin(), ys.end()), 200, 0.05) << dir;
    EXPECT_NEAR(*std::max_element(ys.begin(), ys.end()), 350, 0.05) << dir;
  }
}

TEST(PlanStairs, LinePassAndNoSteps) {
  plantest::RecordingGL gl;
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  CPlanLayoutStairs s;
  s.m_alpha = 128;
  s.DrawOutline(255, m, ctx, 0, 300);
  ASSERT_EQ(gl.m_calls.size(), 2u);
  EXPECT_EQ(gl.m_calls[0].value, 1.5f);
  EXPECT_EQ(gl.m_calls[1].mode, kPlanLines);
  EXPECT_EQ(gl.m_calls[1].alpha, 128) << "alpha k without the outline alpha";
  EXPECT_EQ(gl.m_calls[1].count, 8u * 15);
  // No steps: still a line draw, of nothing.
  gl.m_calls.clear();
  CPlanLayoutStairs none;
  none.SetStepCount(0);
  none.DrawOutline(255, m, ctx, 0, 300);
  ASSERT_EQ(gl.m_calls.size(), 2u);
  EXPECT_EQ(gl.m_calls[1].count, 0u);
  EXPECT_EQ(gl.m_calls[1].buffer, kPlanNoBuffer);
  // Fill boost raises the lit colour and alpha.
  gl.m_calls.clear();
  CPlanLayoutStairs lit;
  lit.m_fillColour = 0x10F020;
  lit.m_fillBoost = 20;
  lit.m_alpha = 200;
  lit.DrawDetail(255, m, ctx, 0, 300);
  EXPECT_EQ(gl.m_calls.back().colour, 0x24FF34u);
  EXPECT_EQ(gl.m_calls.back().alpha, 220);
  // Corners.
  PlanPoint c[4];
  lit.GetCorners(c);
  EXPECT_EQ(c[2], (PlanPoint{99, 199}));
  lit.SetCorner(2, 49, 49);
  EXPECT_EQ(lit.GetBounds(), CQVRect(0, 0, 50, 50));
}

}  // namespace
