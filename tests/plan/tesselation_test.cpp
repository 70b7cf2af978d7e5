// Ear clipping against mapbox_earcut (Debian's python3-mapbox-earcut) on
// random simple polygons, and the plain scan against the fast one.
#include "plan/tesselation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/cputime.h"
#include "common/pyref.h"

namespace {

struct RefPolygon {
  std::vector<PlanPoint> points;
  uint32_t earcutTriangles = 0;
  struct Sample {
    PlanPoint p;
    int inside;
  };
  std::vector<Sample> samples;
};

std::vector<RefPolygon> MakePolygons(const std::string& kind, int count, const std::string& sizes,
                                     int seed, int samples) {
  const std::string script = "KIND = '" + kind + "'\nCOUNT = " + std::to_string(count) +
                             "\nSIZES = '" + sizes + "'\nSEED = " + std::to_string(seed) +
                             "\nSAMPLES = " + std::to_string(samples) + "\n" +
                             testref::ReadWholeFile(OVRA_SOURCE_DIR "/tests/plan/polygons.py");
  std::istringstream in(testref::RunPython(script));
  std::vector<RefPolygon> out;
  std::string tag;
  while (in >> tag) {
    if (tag == "P") {
      out.emplace_back();
      size_t n = 0;
      in >> n;
      out.back().points.resize(n);
      for (PlanPoint& p : out.back().points) in >> p.x >> p.y;
    } else if (tag == "T") {
      in >> out.back().earcutTriangles;
    } else if (tag == "S") {
      size_t n = 0;
      in >> n;
      out.back().samples.resize(n);
      for (auto& s : out.back().samples) in >> s.p.x >> s.p.y >> s.inside;
    }
  }
  EXPECT_EQ((int)out.size(), count);
  return out;
}

__int128 Cross(PlanPoint o, PlanPoint a, PlanPoint b) {
  return (__int128)((int64_t)a.x - o.x) * ((int64_t)b.y - o.y) -
         (__int128)((int64_t)a.y - o.y) * ((int64_t)b.x - o.x);
}

bool OnSegment(PlanPoint p, PlanPoint a, PlanPoint b) {
  return Cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
         std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// Every property a correct fill has, with earcut deciding which samples lie
// inside the polygon.
void CheckFill(const RefPolygon& poly, const CTesselation& t, const std::string& what) {
  const size_t n = poly.points.size();
  ASSERT_EQ(t.GetCount(), n - 2) << what;
  ASSERT_EQ(poly.earcutTriangles, n - 2) << what;
  __int128 area2 = 0, sum2 = 0;
  for (size_t i = 0; i < n; i++) area2 += Cross({0, 0}, poly.points[i], poly.points[(i + 1) % n]);
  for (uint32_t i = 0; i < t.GetCount(); i++) {
    const PlanTriangle& tri = t.GetTriangles()[i];
    const __int128 a = Cross(tri.p[0], tri.p[1], tri.p[2]);
    ASSERT_GT(a, 0) << what << " triangle " << i << " is not counter-clockwise";
    sum2 += a;
  }
  ASSERT_TRUE(sum2 == area2) << what << ": triangle areas do not add up to the polygon's";
  for (const auto& s : poly.samples) {
    int inside = 0;
    bool edge = false;
    for (uint32_t i = 0; i < t.GetCount() && !edge; i++) {
      const PlanTriangle& tri = t.GetTriangles()[i];
      if (OnSegment(s.p, tri.p[0], tri.p[1]) || OnSegment(s.p, tri.p[1], tri.p[2]) ||
          OnSegment(s.p, tri.p[2], tri.p[0])) {
        edge = true;
      } else {
        inside += Cross(tri.p[0], tri.p[1], s.p) > 0 && Cross(tri.p[1], tri.p[2], s.p) > 0 &&
                  Cross(tri.p[2], tri.p[0], s.p) > 0;
      }
    }
    if (edge) continue;
    ASSERT_EQ(inside, s.inside) << what << " sample (" << s.p.x << ", " << s.p.y << ")";
  }
}

void CheckKind(const std::string& kind, int count, const std::string& sizes, int seed,
               size_t plainUpTo) {
  const auto polys = MakePolygons(kind, count, sizes, seed, 60);
  int index = 0;
  for (const RefPolygon& poly : polys) {
    const std::string what = kind + " #" + std::to_string(index++) + " (" +
                             std::to_string(poly.points.size()) + " points)";
    CTesselation fast;
    ASSERT_TRUE(fast.Tesselate(poly.points.data(), (uint32_t)poly.points.size(), false)) << what;
    CheckFill(poly, fast, what);
    if (poly.points.size() > plainUpTo) continue;
    CTesselation plain;
    ASSERT_TRUE(plain.TesselatePlain(poly.points.data(), (uint32_t)poly.points.size(), false));
    ASSERT_EQ(plain.GetCount(), fast.GetCount()) << what;
    ASSERT_EQ(0, memcmp(plain.GetTriangles(), fast.GetTriangles(),
                        sizeof(PlanTriangle) * fast.GetCount()))
        << what << ": the remembered rejections changed the triangles";
  }
}

TEST(Tesselation, RandomStarsMatchEarcut) {
  CheckKind("star", 134, "3,300", 1, 300);
}

TEST(Tesselation, LargeStarsMatchEarcut) {
  CheckKind("star", 4, "1500,2047", 2, 0);
}

TEST(Tesselation, RectilinearRoomsMatchEarcut) {
  CheckKind("rooms", 60, "4,400", 3, 400);
}

TEST(Tesselation, CombsMatchEarcut) {
  CheckKind("comb", 6, "10,2047", 4, 200);
}

TEST(Tesselation, TenThousandPointCombHasNoInvertedSliver) {
  CheckKind("comb", 1, "10002,10002", 5, 0);
}

TEST(Tesselation, PartCases) {
  CTesselation t;
  const PlanPoint tri[3] = {{0, 0}, {10, 0}, {0, 10}};
  ASSERT_TRUE(t.Tesselate(tri, 3, false));
  ASSERT_EQ(t.GetCount(), 1u);
  EXPECT_TRUE(t.GetTriangles()[0].p[0] == tri[0] && t.GetTriangles()[0].p[1] == tri[1] &&
              t.GetTriangles()[0].p[2] == tri[2]);

  const PlanPoint ccw[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ASSERT_TRUE(t.Tesselate(ccw, 4, false));
  ASSERT_EQ(t.GetCount(), 2u);
  // The scan's first ear is vertex 1: (0, 0), (10, 0), (10, 10).
  EXPECT_TRUE(t.GetTriangles()[0].p[1] == ccw[1]);

  const PlanPoint cw[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_FALSE(t.Tesselate(cw, 4, false));
  EXPECT_EQ(t.GetCount(), 0u);
  // The same square with the clockwise flag.
  ASSERT_TRUE(t.Tesselate(cw, 4, true));
  EXPECT_EQ(t.GetCount(), 2u);

  EXPECT_FALSE(t.Tesselate(ccw, 2, false));
}

TEST(Tesselation, DegenerateInputs) {
  CTesselation t;
  // A clockwise triangle was emitted unchecked; it is a failed fill now.
  const PlanPoint cwTri[3] = {{0, 0}, {0, 10}, {10, 0}};
  EXPECT_FALSE(t.Tesselate(cwTri, 3, false));
  // All points on one line: no ear, no fill.
  const PlanPoint line[5] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  EXPECT_FALSE(t.Tesselate(line, 5, false));
  // Coinciding points are never a convex corner, but the area is still filled.
  const PlanPoint dup[5] = {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}};
  ASSERT_TRUE(t.Tesselate(dup, 5, false));
  __int128 sum = 0;
  for (uint32_t i = 0; i < t.GetCount(); i++)
    sum += Cross(t.GetTriangles()[i].p[0], t.GetTriangles()[i].p[1], t.GetTriangles()[i].p[2]);
  EXPECT_TRUE(sum == 8);
  // Extreme coordinates: products pass 64 bits.
  const PlanPoint big[4] = {{INT32_MIN, INT32_MIN},
                            {INT32_MAX, INT32_MIN},
                            {INT32_MAX, INT32_MAX},
                            {INT32_MIN, INT32_MAX}};
  ASSERT_TRUE(t.Tesselate(big, 4, false));
  EXPECT_EQ(t.GetCount(), 2u);
  // A self-crossing bow tie: whatever comes out, both scans agree.
  const PlanPoint bow[6] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}, {-5, 5}, {-5, 0}};
  CTesselation plain;
  const bool a = t.Tesselate(bow, 6, false), b = plain.TesselatePlain(bow, 6, false);
  EXPECT_EQ(a, b);
  ASSERT_EQ(t.GetCount(), plain.GetCount());
  if (t.GetCount() > 0)
    EXPECT_EQ(0,
              memcmp(t.GetTriangles(), plain.GetTriangles(), sizeof(PlanTriangle) * t.GetCount()));
}

TEST(Tesselation, ScanStaysCloseToLinearOnLargeStars) {
  // 2047 points: the draw that first shows a plan must not stall the render
  // thread (a scan without remembered rejections takes seconds here).
  const auto polys = MakePolygons("star", 1, "2047,2047", 7, 0);
  CTesselation t;
  // The thread's own CPU time: a busy machine stretches the wall clock, not
  // the work.
  const double start = testref::ThreadCpuMs();
  ASSERT_TRUE(t.Tesselate(polys[0].points.data(), (uint32_t)polys[0].points.size(), false));
  const double ms = testref::ThreadCpuMs() - start;
  // Generous: sanitizer builds run several times slower than the bench.
  EXPECT_LT(ms, 1500.0);
}

TEST(Tesselation, PointInTriangleCountsRayCrossings) {
  const PlanPoint t[4] = {{0, 0}, {100, 0}, {0, 100}, {0, 0}};
  EXPECT_TRUE(CTesselation::PointInTriangle({10, 10}, t));
  EXPECT_FALSE(CTesselation::PointInTriangle({90, 90}, t));
  EXPECT_FALSE(CTesselation::PointInTriangle({-1, 10}, t));
}

}  // namespace
