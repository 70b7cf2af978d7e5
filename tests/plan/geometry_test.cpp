// Draw order, bounds, projection and hit tests; numpy computes the
// projections and decides which sample points lie inside the projected
// shapes.
#include <gtest/gtest.h>
#include <math.h>

#include <sstream>

#include "common/pyref.h"
#include "plan/planarc.h"
#include "plan/planlayout.h"
#include "plan/planpolygon.h"
#include "plan/plantext.h"
#include "plan/planwall.h"

namespace {

CPlanLayoutPolygon* AddPolygon(CPlanLayout& l, std::vector<PlanPoint> pts) {
  auto* p = static_cast<CPlanLayoutPolygon*>(l.CreateEntity(kPlanTypePolygon));
  for (const PlanPoint& q : pts) p->AddPoint(q.x, q.y);
  return p;
}

TEST(PlanGeometry, DrawOrderRules) {
  struct E {
    uint32_t type;
    int32_t style, alpha, fillAlpha;
    CQVRect box;
  };
  // Stored order; the expected order per quadrant names stored indices.
  const std::vector<E> entities = {
      {kPlanTypePolygon, 12, 255, 255, {0, 0, 10, 10}},   // 0: style 12, after everything
      {kPlanTypePoint, 0, 255, 255, {5, 5, 1, 1}},        // 1: point, after all but 12/13
      {kPlanTypePolygon, 0, 255, 100, {0, 50, 10, 10}},   // 2: smaller alpha product
      {kPlanTypeImage, 0, 255, 255, {0, 0, 10, 10}},      // 3: image, first
      {kPlanTypePolygon, 0, 255, 255, {0, 30, 10, 10}},   // 4
      {kPlanTypePolygon, 0, 255, 255, {20, 10, 10, 10}},  // 5
      {kPlanTypePolygon, 0, 255, 255, {40, 30, 10, 10}},  // 6: same edges as 4 in q0/q1
      {kPlanTypePolygon, 13, 255, 255, {0, 0, 10, 10}},   // 7: style 13 ties with 0
  };
  const std::vector<std::vector<int>> expected = {
      {3, 5, 4, 6, 2, 1, 0, 7},  // q0: bottom ascending, ties stored order
      {3, 4, 6, 5, 2, 1, 0, 7},  // q1: top descending
      {3, 4, 5, 6, 2, 1, 0, 7},  // q2: right ascending
      {3, 6, 5, 4, 2, 1, 0, 7},  // q3: x descending
      {3, 4, 5, 6, 2, 1, 0, 7},  // other: stored order
  };
  CPlanLayout l;
  std::vector<CPlanLayoutEntity*> made;
  for (const E& e : entities) {
    CPlanLayoutEntity* x = l.CreateEntity(e.type);
    x->m_style = e.style;
    x->m_alpha = e.alpha;
    x->m_fillAlpha = e.fillAlpha;
    if (e.type == kPlanTypePolygon) {
      auto* p = static_cast<CPlanLayoutPolygon*>(x);
      p->AddPoint(e.box.x, e.box.y);
      p->AddPoint(e.box.x + e.box.width - 1, e.box.y + e.box.height - 1);
    } else if (e.type == kPlanTypePoint) {
      static_cast<CPlanLayoutPoint*>(x)->m_position = {e.box.x, e.box.y};
    } else {
      static_cast<CPlanLayoutImage*>(x)->m_corner0 = {e.box.x, e.box.y};
      static_cast<CPlanLayoutImage*>(x)->m_corner2 = {e.box.x + 9, e.box.y + 9};
    }
    made.push_back(x);
  }
  EXPECT_EQ(l.GetDrawOrder()[0], made[0]) << "stored order before the first sort";
  for (uint32_t q = 0; q < expected.size(); q++) {
    l.SortDrawOrder(q);
    for (size_t i = 0; i < expected[q].size(); i++)
      EXPECT_EQ(l.GetDrawOrder()[i], made[expected[q][i]]) << "quadrant " << q << " place " << i;
    // Every pair answers consistently both ways.
    for (CPlanLayoutEntity* a : made)
      for (CPlanLayoutEntity* b : made)
        EXPECT_EQ(CPlanLayout::CompareDrawOrder(a, b, q), -CPlanLayout::CompareDrawOrder(b, a, q));
  }
  // The process-wide quadrant.
  SetPlanViewQuadrant(3);
  l.SortDrawOrder();
  EXPECT_EQ(l.GetDrawOrder()[1], made[6]);
  SetPlanViewQuadrant(0);
  // Removing an entity drops the sorted copy with it.
  l.RemoveEntity(made[3]);
  EXPECT_EQ(l.GetCount(), 7u);
  EXPECT_EQ(l.GetDrawOrder()[0], made[0]);
}

TEST(PlanGeometry, QuadrantFromRotation) {
  const std::pair<float, uint32_t> cases[] = {{45, 0},  {45.5f, 2}, {135, 1}, {225, 1},
                                              {300, 3}, {315, 0},   {-30, 0}, {-90, 3},
                                              {90, 2},  {720, 0},   {180, 1}};
  for (auto [phi, q] : cases) EXPECT_EQ(PlanQuadrantFromAngle(phi), q) << phi;
}

TEST(PlanGeometry, LayoutBoundsAndRotatedBounds) {
  CPlanLayout l;
  EXPECT_EQ(l.GetBounds(), CQVRect(0, 0, 1, 1));
  EXPECT_EQ(l.GetRotatedBounds(30), CQVRect(0, 0, 1, 1));
  AddPolygon(l, {{10, 20}, {110, 20}, {110, 70}});
  static_cast<CPlanLayoutText*>(l.CreateEntity(kPlanTypeText))->m_position = {-5, 300};
  EXPECT_EQ(l.GetBounds(), CQVRect(-5, 20, 116, 281));
  // Rotated bounds: only polygons give any; x' and y' start at 0 and take in
  // the points from the second on.
  const float rad = 90 * 3.14159f / 180;
  const float c = cosf(rad), s = sinf(rad);
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (PlanPoint p : {PlanPoint{110, 20}, PlanPoint{110, 70}}) {
    const float dx = (float)(p.x - 500), dy = (float)(p.y - 500);
    const int64_t x = (int64_t)(dx * c + dy * s) + 500, y = (int64_t)(-dx * s + dy * c) + 500;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  EXPECT_EQ(l.GetRotatedBounds(90),
            CQVRect((int)x0, (int)y0, (int)(x1 - x0 + 1), (int)(y1 - y0 + 1)));
  l.m_alpha = 0;
  EXPECT_EQ(l.GetRotatedBounds(90), CQVRect(0, 0, 0, 0));
  l.m_alpha = 255;
  l.GetEntity(0)->m_alpha = 0;
  EXPECT_EQ(l.GetRotatedBounds(90), CQVRect(0, 0, 1, 1));
  // Entity bounds at the extremes stay representable.
  CPlanLayoutPolygon wide;
  wide.AddPoint(INT32_MIN, 0);
  wide.AddPoint(INT32_MAX, 0);
  EXPECT_EQ(wide.GetBounds().width, INT32_MAX);
  CPlanLayoutPolygon none;
  EXPECT_EQ(none.GetBounds(), CQVRect(500, 500, 0, 0));
}

TEST(PlanGeometry, NestingCountsAndImagesFirst) {
  CPlanLayout l;
  auto* outer = AddPolygon(l, {{0, 0}, {100, 0}, {100, 100}});
  auto* inner = AddPolygon(l, {{10, 10}, {20, 10}, {20, 20}});
  auto* image = static_cast<CPlanLayoutImage*>(l.CreateEntity(kPlanTypeImage));
  l.CountOverlaps();
  EXPECT_EQ(outer->m_nesting, 0);
  EXPECT_EQ(inner->m_nesting, 1);
  EXPECT_EQ(l.GetEntity(0), image);
  EXPECT_EQ(l.GetEntity(1), outer);
  EXPECT_EQ(l.GetEntity(2), inner);
}

// A perspective view of the plan as the plan view builds it, from numpy.
const char* kPyMatrix = R"PY(
import numpy as np
f = np.float32
def frustum(l, r, b, t, n, fa):
    m = np.zeros((4, 4), dtype=f)
    m[0, 0] = 2 * n / (r - l); m[1, 1] = 2 * n / (t - b)
    m[0, 2] = (r + l) / (r - l); m[1, 2] = (t + b) / (t - b)
    m[2, 2] = -(fa + n) / (fa - n); m[2, 3] = -2 * fa * n / (fa - n); m[3, 2] = -1
    return m
def rot_x(d):
    a = np.radians(d); c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]], dtype=f)
def rot_z(d):
    a = np.radians(d); c, s = np.cos(a), np.sin(a)
    return np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], dtype=f)
def trans(x, y, z):
    m = np.eye(4, dtype=f); m[0, 3] = x; m[1, 3] = y; m[2, 3] = z
    return m
M = (frustum(-1, 1, -0.625, 0.625, 1, 10000) @ trans(0, 0, -1500) @ rot_x(-40) @ rot_z(25)
     @ trans(-500, -500, -160)).astype(f)
W, H = 1024, 640
def project(x, y, z):
    x, y, z = f(x), f(y), f(z)
    X = M[0, 0] * x + M[0, 1] * y + M[0, 2] * z + M[0, 3]
    Y = M[1, 0] * x + M[1, 1] * y + M[1, 2] * z + M[1, 3]
    Wc = M[3, 0] * x + M[3, 1] * y + M[3, 2] * z + M[3, 3]
    sx = int(W // 2) + int(np.trunc(f(W) * (X / Wc) * f(0.5)))
    sy = int(H // 2) + int(np.trunc(f(H) * (Y / Wc) * f(-0.5)))
    return sx, sy
def inside(px, py, poly):
    # Exact even-odd test on the integer screen polygon.
    c = False
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]
        if (y1 > py) != (y2 > py):
            if px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
                c = not c
    return c
def near_edge(px, py, poly, d=2.5):
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]
        vx, vy = x2 - x1, y2 - y1
        L = vx * vx + vy * vy
        t = 0 if L == 0 else max(0, min(1, ((px - x1) * vx + (py - y1) * vy) / L))
        if (px - x1 - t * vx) ** 2 + (py - y1 - t * vy) ** 2 <= d * d:
            return True
    return False
def samples(poly, k, seed):
    import random
    r = random.Random(seed)
    xs = [p[0] for p in poly]; ys = [p[1] for p in poly]
    out = []
    while len(out) < k:
        px = r.randint(min(xs) - 20, max(xs) + 20); py = r.randint(min(ys) - 20, max(ys) + 20)
        # Level with a vertex the ray test has its own rule; tested apart.
        if not near_edge(px, py, poly) and py not in ys:
            out.append((px, py, 1 if inside(px, py, poly) else 0))
    return out
print(" ".join("%r" % float(v) for v in M.T.flatten()))
)PY";

struct PyView {
  float matrix[16];
  PlanDrawContext ctx;
};

std::istringstream RunView(const std::string& body, PyView& view) {
  std::istringstream in(testref::RunPython(std::string(kPyMatrix) + body));
  for (float& m : view.matrix) in >> m;
  view.ctx.windowWidth = 1024;
  view.ctx.windowHeight = 640;
  return in;
}

TEST(PlanGeometry, ProjectionMatchesNumpy) {
  PyView v;
  auto in = RunView(R"PY(
import random
r = random.Random(3)
pts = [(r.randint(-2000, 3000), r.randint(-2000, 3000), r.randint(-100, 600)) for _ in range(200)]
for p in pts:
    print(p[0], p[1], p[2], *project(*p))
)PY",
                    v);
  int n = 0;
  int32_t x, y, z, sx, sy;
  while (in >> x >> y >> z >> sx >> sy) {
    const PlanPoint p = UnpackPlanPoint(
        CPlanLayoutEntity::ProjectToScreen(v.ctx, v.matrix, (float)x, (float)y, (float)z));
    EXPECT_NEAR(p.x, sx, 1) << x << " " << y << " " << z;
    EXPECT_NEAR(p.y, sy, 1) << x << " " << y << " " << z;
    n++;
  }
  EXPECT_EQ(n, 200);
  // W = 0 (a point in the eye plane) stays a number.
  const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  const PlanPoint p = UnpackPlanPoint(CPlanLayoutEntity::ProjectToScreen(v.ctx, flat, 5, 5, 0));
  EXPECT_EQ(p.x, INT32_MAX);
}

// Checks a hit test against samples numpy classified on the projected
// shape; `shape` is Python code that sets `poly`, the screen polygon.
void CheckHits(CPlanTouchEntity& e, const std::string& shape, int32_t base, int32_t height) {
  PyView v;
  auto in = RunView(shape + "\nfor s in samples(poly, 300, 5):\n    print(*s)\n", v);
  e.m_flags |= kPlanFlagTouchable;
  int n = 0, hits = 0;
  int32_t x, y, inside;
  while (in >> x >> y >> inside) {
    EXPECT_EQ(e.OnPointerDown(v.ctx, x, y, base, height, v.matrix), inside ? 2 : 0)
        << x << "," << y;
    n++;
    hits += inside;
  }
  EXPECT_EQ(n, 300);
  EXPECT_GT(hits, 20) << "the samples must cover the inside too";
}

TEST(PlanGeometry, PolygonHitTest) {
  CPlanLayoutPolygon p;
  for (PlanPoint q : {PlanPoint{0, 0}, {600, 0}, {600, 400}, {300, 150}, {0, 400}})
    p.AddPoint(q.x, q.y);
  p.m_elevation = 125;  // B + 160 with B 20, H 320
  CheckHits(p,
            "poly = [project(x, y, 180) for x, y in "
            "[(0, 0), (600, 0), (600, 400), (300, 150), (0, 400)]]",
            20, 320);
  // Elevation 255 hit-tests at B + 0.9 H whatever the style.
  CPlanLayoutPolygon q;
  for (PlanPoint r : {PlanPoint{-100, -100}, {200, -100}, {200, 300}}) q.AddPoint(r.x, r.y);
  q.m_style = 2;
  CheckHits(q, "poly = [project(x, y, 288) for x, y in [(-100, -100), (200, -100), (200, 300)]]", 0,
            320);
}

TEST(PlanGeometry, WallHitTest) {
  CPlanLayoutOrthoWall w;
  w.SetStart(0, 0);
  w.AppendSegment(500, 0);
  w.AppendSegment(400, 1);
  // The centre line at the top, then back along it at the floor.
  CheckHits(w,
            "v = [(0, 0), (500, 0), (500, 400)]\n"
            "poly = [project(x, y, 320) for x, y in v] + [project(x, y, 0) for x, y in v[::-1]]",
            0, 320);
}

TEST(PlanGeometry, ArcHitTest) {
  CPlanLayoutArc a;
  a.m_centre = {300, 300};
  a.m_radius = 250;
  a.m_startAngle = 0;
  a.m_endAngle = 270;
  PyView v;
  RunView("", v);
  a.m_flags |= kPlanFlagTouchable;
  EXPECT_EQ(a.OnPointerDown(v.ctx, 500, 300, 0, 320, v.matrix), 0) << "no vertex list yet";
  a.BuildVertices();
  std::string pts = "[";
  for (const PlanPoint& p : a.m_vertices)
    pts += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + "),";
  pts += "]";
  // The kept points: the ends always, the others when their screen x
  // differs from the last kept one and y by 3 or more.
  CheckHits(a,
            "raw = [project(x, y, 288) for x, y in " + pts +
                "]\n"
                "poly = [raw[0]]\n"
                "for p in raw[1:-1]:\n"
                "    if p[0] != poly[-1][0] and abs(p[1] - poly[-1][1]) >= 3: poly.append(p)\n"
                "poly.append(raw[-1])\n",
            0, 320);
}

TEST(PlanGeometry, PointerProtocol) {
  PyView v;
  RunView("", v);
  CPlanLayoutPolygon p;
  for (PlanPoint q : {PlanPoint{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}) p.AddPoint(q.x, q.y);
  const PlanPoint in =
      UnpackPlanPoint(CPlanLayoutEntity::ProjectToScreen(v.ctx, v.matrix, 500, 500, 288));
  const PlanPoint out = {5, 5};
  auto down = [&](PlanPoint q) { return p.OnPointerDown(v.ctx, q.x, q.y, 0, 320, v.matrix); };
  auto move = [&](PlanPoint q) { return p.OnPointerMove(v.ctx, q.x, q.y, 0, 320, v.matrix); };
  auto up = [&](PlanPoint q) { return p.OnPointerUp(v.ctx, q.x, q.y, 0, 320, v.matrix); };
  EXPECT_EQ(down(in), 0) << "not touchable";
  p.m_flags |= kPlanFlagTouchable;
  EXPECT_EQ(down(in), 2);
  EXPECT_EQ(down(out), 0);
  EXPECT_EQ(up(in), 0) << "up without a hitting move";
  EXPECT_EQ(move(out), 0);
  EXPECT_EQ(up(in), 0);
  EXPECT_EQ(move(in), 2);
  EXPECT_EQ(up(out), 4);
  EXPECT_EQ(up(in), 0) << "the pressed mark went with the last up";
  EXPECT_EQ(move(in), 2);
  EXPECT_EQ(up(in), 3);
  p.m_alpha = 0;
  EXPECT_EQ(down(in), 0) << "alpha 0 is untouchable";
  EXPECT_EQ(move(in), 0);
  // Texts, points, images and stairs never answer.
  CPlanLayoutText t;
  CPlanLayoutStairs s;
  t.m_flags = s.m_flags = kPlanFlagTouchable;
  EXPECT_EQ(t.OnPointerDown(v.ctx, in.x, in.y, 0, 320, v.matrix), 0);
  EXPECT_EQ(s.OnPointerMove(v.ctx, in.x, in.y, 0, 320, v.matrix), 0);
}

TEST(PlanGeometry, VertexLevelRayRule) {
  // A press exactly level with a vertex counts the edges whose y range ends
  // there: the two edges meeting at (10, 10) both count from the left.
  const PlanPoint poly[3] = {{0, 0}, {10, 10}, {0, 20}};
  EXPECT_TRUE(RayCrossesEdge({-5, 10}, poly[0], poly[1]));
  EXPECT_TRUE(RayCrossesEdge({-5, 10}, poly[1], poly[2]));
  // With the closing edge that makes three crossings left of the shape (a
  // hit) and two inside it (a miss); one unit lower the parity is plain.
  EXPECT_TRUE(PointInPolygon({-5, 10}, poly, 3));
  EXPECT_FALSE(PointInPolygon({5, 10}, poly, 3));
  EXPECT_TRUE(PointInPolygon({5, 9}, poly, 3));
  EXPECT_FALSE(PointInPolygon({-5, 9}, poly, 3));
  // The box test is inclusive: a point on its edge goes on to the parity.
  EXPECT_FALSE(ScreenPolygonHit({-5, 10}, {{0, 0}, {10, 10}, {0, 20}}));
  EXPECT_TRUE(ScreenPolygonHit({0, 15}, {{0, 0}, {10, 10}, {0, 20}}));
}

TEST(PlanGeometry, PointLineDistanceAndInsertion) {
  EXPECT_EQ(PointLineDistance({0, 0}, {10, 0}, {3, 7}), 7);
  EXPECT_EQ(PointLineDistance({0, 0}, {0, 0}, {3, 7}), -1) << "coinciding points: no line";
  EXPECT_EQ(PointLineDistance({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {0, 0}), 0);
  CPlanLayoutPolygon p;
  p.InsertPointNearestEdge({0, 0});
  EXPECT_EQ(p.GetPointCount(), 1u);
  p.AddPoint(100, 0);
  p.AddPoint(100, 100);
  p.InsertPointNearestEdge({50, -3});  // nearest edge (0, 1)
  EXPECT_EQ(p.GetPoint(1), PackPlanPoint(50, -3));
  p.InsertPointNearestEdge({40, 45});  // the closing edge: becomes the first point
  EXPECT_EQ(p.GetPoint(0), PackPlanPoint(40, 45));
  CPlanLayoutPolygon same;
  same.AddPoint(5, 5), same.AddPoint(5, 5);
  same.InsertPointNearestEdge({1, 1});
  EXPECT_EQ(same.GetPointCount(), 3u) << "a line of coinciding points is skipped";
}

}  // namespace
