// Wall outlines, opening cuts and wall buffers through the recording GL.
#include <gtest/gtest.h>

#include "plan/planlayout.h"
#include "plan/planwall.h"
#include "plantest.h"

namespace {

std::vector<PlanPoint> Outline(const CPlanLayoutOrthoWall& w) {
  return std::vector<PlanPoint>(w.GetOutlinePoints(), w.GetOutlinePoints() + w.GetOutlineCount());
}

CPlanLayoutOrthoWall* AddWall(CPlanLayout& l, PlanPoint start,
                              std::vector<CPlanLayoutOrthoWall::Segment> segs, int32_t style = 0) {
  auto* w = static_cast<CPlanLayoutOrthoWall*>(l.CreateEntity(kPlanTypeWall));
  w->SetStart(start.x, start.y);
  for (auto s : segs) w->AppendSegment(s.coordinate, s.axis);
  w->m_style = style;
  return w;
}

TEST(PlanWalls, OutlinesOfTheCentreLine) {
  struct Case {
    PlanPoint start;
    std::vector<CPlanLayoutOrthoWall::Segment> segs;
    std::vector<PlanPoint> outline;
  };
  const std::vector<Case> cases = {
      // L shape.
      {{0, 0},
       {{100, 0}, {100, 1}},
       {{0, -6}, {0, 6}, {94, 6}, {94, 100}, {106, 100}, {106, -6}, {0, -6}}},
      // One segment.
      {{0, 0}, {{100, 0}}, {{0, -6}, {0, 6}, {100, 6}, {100, -6}, {0, -6}}},
      // Toward -y.
      {{50, 50}, {{-50, 1}}, {{44, 50}, {56, 50}, {56, -50}, {44, -50}, {44, 50}}},
      // A closed rectangle: the inner ring, a slit at the start, the outer
      // ring; the list starts with the second point.
      {{0, 0},
       {{100, 0}, {100, 1}, {0, 0}, {0, 1}},
       {{0, 6},
        {94, 6},
        {94, 94},
        {6, 94},
        {6, 0},
        {-6, 0},
        {-6, 106},
        {106, 106},
        {106, -6},
        {0, -6}}},
      // A segment of another axis draws nothing.
      {{0, 0}, {{100, 7}}, {}},
  };
  for (const Case& c : cases) {
    CPlanLayout l;
    auto* w = AddWall(l, c.start, c.segs);
    w->BuildOutline();
    EXPECT_EQ(Outline(*w), c.outline) << "wall from " << c.start.x << "," << c.start.y;
  }
  // Bounds: start and the outline from its second point on.
  CPlanLayout l;
  auto* w = AddWall(l, {0, 0}, {{100, 0}, {100, 1}});
  EXPECT_EQ(w->GetBounds(), CQVRect(0, 0, 1, 1)) << "before the outline exists";
  w->BuildOutline();
  EXPECT_EQ(w->GetBounds(), CQVRect(0, -6, 107, 107));
}

TEST(PlanWalls, TopFaceOfOneSegment) {
  plantest::RecordingGL gl;  // outlives the entities
  CPlanLayout l;
  auto* w = AddWall(l, {0, 0}, {{100, 0}});
  CPlanLayoutOrthoWall::JoinWalls(l);
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  w->DrawOutline(255, m, ctx, 10, 300);
  const std::vector<float>& top = gl.Buffer(w->m_topBuffer);
  ASSERT_EQ(top.size(), 18u);
  const float expect[18] = {0, 6,  310, 100, 6, 310, 0,   -6, 310,
                            0, -6, 310, 100, 6, 310, 100, -6, 310};
  for (int i = 0; i < 18; i++) EXPECT_EQ(top[i], expect[i]) << i;
  ASSERT_EQ(gl.m_calls.size(), 1u);
  EXPECT_EQ(gl.m_calls[0].count, 6u);
  EXPECT_EQ(gl.m_calls[0].mode, kPlanTriangles);
}

// The side quads of a wall as (first end, second end, low z, high z).
struct Quad {
  PlanPoint p, q;
  float z0, z1;
  bool operator==(const Quad& o) const { return p == o.p && q == o.q && z0 == o.z0 && z1 == o.z1; }
};

std::vector<Quad> Quads(const std::vector<float>& v) {
  std::vector<Quad> out;
  for (size_t i = 0; i + 36 <= v.size(); i += 36) {
    const float* a = &v[i];  // (p, z1), (p, z2), (q, z1), ...
    out.push_back({{(int32_t)a[0], (int32_t)a[1]},
                   {(int32_t)a[12], (int32_t)a[13]},
                   std::min(a[2], a[8]),
                   std::max(a[2], a[8])});
  }
  return out;
}

struct Cut {
  std::vector<Quad> sides;
  CPlanLayoutOrthoWall* door = nullptr;
};

// An ordinary wall along x from 0 to 300 with openings at the given x
// ranges (style 2 or 3), in the order given.
Cut CutWall(std::vector<std::tuple<int32_t, int32_t, int32_t>> openings, float H,
            plantest::RecordingGL& gl, CPlanLayout& l) {
  auto* wall = AddWall(l, {0, 0}, {{300, 0}});
  Cut cut;
  for (auto [x0, x1, style] : openings) cut.door = AddWall(l, {x0, 0}, {{x1, 0}}, style);
  CPlanLayoutOrthoWall::JoinWalls(l);
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  wall->DrawDetail(255, m, ctx, 0, (int32_t)H);
  cut.sides = Quads(gl.Buffer(wall->m_sideBuffer));
  return cut;
}

TEST(PlanWalls, DoorAndWindowCuts) {
  const float H = 300;
  const float sill = 0.3f * H, lintel = 0.9f * H;
  {
    plantest::RecordingGL gl;
    CPlanLayout l;
    Cut c = CutWall({{100, 160, 2}}, H, gl, l);
    const std::vector<Quad> expect = {
        {{0, -6}, {0, 6}, 0, H},         {{0, 6}, {100, 6}, 0, H},
        {{100, 6}, {160, 6}, lintel, H},  // above the door
        {{160, 6}, {300, 6}, 0, H},      {{300, 6}, {300, -6}, 0, H},
        {{300, -6}, {160, -6}, 0, H},    {{160, -6}, {100, -6}, lintel, H},
        {{100, -6}, {0, -6}, 0, H},
    };
    EXPECT_EQ(c.sides, expect);
    ASSERT_EQ(gl.m_calls.back().kind, "fill");
    EXPECT_EQ(gl.m_calls.back().stride, 24u);
    // The door itself: 8 units thick, 0.9 H high.
    PlanDrawContext ctx;
    ctx.gl = &gl;
    const float m[16] = {};
    c.door->DrawOutline(255, m, ctx, 0, (int32_t)H);
    const std::vector<float>& top = gl.Buffer(c.door->m_topBuffer);
    EXPECT_EQ(top[1], 4.0f);
    EXPECT_EQ(top[7], -4.0f);
    EXPECT_EQ(top[2], lintel);
    c.door->DrawDetail(255, m, ctx, 0, (int32_t)H);
    const std::vector<float>& side = gl.Buffer(c.door->m_sideBuffer);
    EXPECT_EQ(side[2], lintel) << "strip: top then bottom of each outline point";
    EXPECT_EQ(side[5], 0.0f);
  }
  {
    plantest::RecordingGL gl;
    CPlanLayout l;
    Cut c = CutWall({{100, 160, 3}}, H, gl, l);
    ASSERT_EQ(c.sides.size(), 10u);
    EXPECT_EQ(c.sides[1], (Quad{{0, 6}, {100, 6}, 0, H}));
    EXPECT_EQ(c.sides[2], (Quad{{100, 6}, {160, 6}, 0, sill}));    // below the window
    EXPECT_EQ(c.sides[3], (Quad{{100, 6}, {160, 6}, lintel, H}));  // above it
    EXPECT_EQ(c.sides[4], (Quad{{160, 6}, {300, 6}, 0, H}));
    PlanDrawContext ctx;
    ctx.gl = &gl;
    const float m[16] = {};
    c.door->DrawDetail(255, m, ctx, 0, (int32_t)H);
    const std::vector<float>& side = gl.Buffer(c.door->m_sideBuffer);
    EXPECT_EQ(side[2], sill + 0.6f * H) << "the window spans 0.3 H to 0.9 H";
    EXPECT_EQ(side[5], sill);
  }
}

TEST(PlanWalls, OpeningsInEitherReadOrder) {
  plantest::RecordingGL gl1, gl2;
  CPlanLayout l1, l2;
  const Cut a = CutWall({{40, 80, 2}, {150, 200, 3}}, 320, gl1, l1);
  const Cut b = CutWall({{150, 200, 3}, {40, 80, 2}}, 320, gl2, l2);
  EXPECT_EQ(a.sides, b.sides);
  // Along the +x edge the door comes first; along the -x edge the window.
  ASSERT_GE(a.sides.size(), 8u);
  EXPECT_EQ(a.sides[2].p, (PlanPoint{40, 6}));
  EXPECT_EQ(a.sides[4].p, (PlanPoint{150, 6}));
  EXPECT_EQ(a.sides[4].z1, 0.3f * 320);
}

TEST(PlanWalls, LitSidesWithoutOpenings) {
  plantest::RecordingGL gl;  // outlives the entities
  CPlanLayout l;
  auto* w = AddWall(l, {0, 0}, {{100, 0}});
  w->m_flags |= kPlanFlagLit;
  CPlanLayoutOrthoWall::JoinWalls(l);
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  w->DrawDetail(255, m, ctx, 0, 320);
  ASSERT_EQ(gl.m_calls.back().kind, "light");
  EXPECT_EQ(gl.m_calls.back().stride, 24u);
  EXPECT_EQ(gl.m_calls.back().count, 24u) << "four quads of six vertices";
  const std::vector<float>& v = gl.Buffer(w->m_sideBuffer);
  // The quad from (0, 6) to (100, 6) runs toward +x: normal (0, -1).
  EXPECT_EQ(v[36 + 3], 0.0f);
  EXPECT_EQ(v[36 + 4], -1.0f);
  // Without flag 7: a strip with the given blend factors.
  CPlanLayout l2;
  auto* plain = AddWall(l2, {0, 0}, {{100, 0}});
  CPlanLayoutOrthoWall::JoinWalls(l2);
  plain->DrawDetail(255, m, ctx, 0, 320);
  EXPECT_EQ(gl.m_calls.back().kind, "strip");
  EXPECT_EQ(gl.m_calls.back().count, 10u);
  EXPECT_EQ(gl.m_calls.back().blend, kPlanOne);
  EXPECT_EQ(gl.m_calls.back().dst, kPlanOneMinusSrcAlpha);
}

TEST(PlanWalls, RingsAndEditing) {
  CPlanLayout l;
  auto* w = AddWall(l, {0, 0}, {{100, 0}, {100, 1}});
  w->BuildOutline();
  w->SplitRings();
  EXPECT_EQ(w->m_ringCount, 1u);
  EXPECT_EQ(w->m_rings[0].count, w->GetOutlineCount());
  EXPECT_EQ(w->GetSegmentDirection(0), 2u);
  EXPECT_EQ(w->GetSegmentDirection(1), 4u);
  EXPECT_EQ(w->GetSegmentDirection(2), 0u);
  EXPECT_EQ(w->GetSegmentMidpoint(0), PackPlanPoint(50, 0));
  w->Reverse();
  EXPECT_EQ(w->GetStart(), PackPlanPoint(100, 100));
  EXPECT_EQ(w->GetVertex(1).x, 100);
  EXPECT_EQ(w->GetVertex(1).y, 0);
  EXPECT_EQ(w->GetVertex(2).x, 0);
  EXPECT_EQ(w->GetVertex(2).y, 0);
  // Offset moves the centre line only.
  const uint32_t n = w->GetOutlineCount();
  w->Offset(10, 20);
  EXPECT_EQ(w->GetStart(), PackPlanPoint(110, 120));
  EXPECT_EQ(w->GetSegment(0).coordinate, 20);
  EXPECT_EQ(w->GetSegment(1).coordinate, 10);
  EXPECT_EQ(w->GetOutlineCount(), n);
  // Coordinates at the limits stay in range.
  CPlanLayout l2;
  auto* edge = AddWall(l2, {INT32_MAX, INT32_MIN}, {{INT32_MIN, 0}, {INT32_MAX, 1}});
  edge->BuildOutline();
  ASSERT_GE(edge->GetOutlineCount(), 2u);
  EXPECT_EQ(edge->GetOutlinePoints()[0].y, INT32_MIN + 6);
  EXPECT_EQ(edge->GetOutlinePoints()[1].y, INT32_MIN) << "clamped, not wrapped";
}

TEST(PlanWalls, RebuildFlagAndRelease) {
  plantest::RecordingGL gl;  // outlives the entities
  CPlanLayout l;
  auto* w = AddWall(l, {0, 0}, {{100, 0}});
  CPlanLayoutOrthoWall::JoinWalls(l);
  PlanDrawContext ctx;
  ctx.gl = &gl;
  const float m[16] = {};
  w->DrawOutline(255, m, ctx, 0, 320);
  w->DrawDetail(255, m, ctx, 0, 320);
  const int32_t top = w->m_topBuffer, side = w->m_sideBuffer;
  w->m_flags |= kPlanFlagRebuild;
  w->DrawOutline(255, m, ctx, 0, 320);
  EXPECT_EQ(gl.m_deleted, (std::vector<int32_t>{side, top}));
  EXPECT_NE(w->m_topBuffer, top);
  EXPECT_EQ(w->m_flags & kPlanFlagRebuild, 0u);
  // After a context loss the names are forgotten, not deleted.
  w->ReleaseGL();
  EXPECT_EQ(w->m_topBuffer, kPlanNoBuffer);
  w->DrawDetail(255, m, ctx, 0, 320);
  const std::vector<int32_t> live = {w->m_sideBuffer, w->m_topBuffer};
  l.RemoveAll();
  EXPECT_EQ(gl.m_queued, live) << "the destructor only queues";
}

}  // namespace
