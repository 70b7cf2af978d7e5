// CTesselation: ear clipping of a polygon into triangles.
//
// The scan is the classic one: among the remaining vertices, in stored order
// starting with the second, the first whose triangle (previous, vertex, next)
// is an ear is cut off, and the scan starts again. A vertex is an ear when it
// is a strict left turn (right turn with the clockwise flag; zero-length
// edges never are), no side of its triangle properly crosses a polygon edge,
// and no other remaining vertex lies inside or on the triangle (a vertex on a
// corner's position excepted). The predicates are exact (integer products in
// 128 bits), so no input gives an inverted or overlapping triangle.
//
// Tesselate gives the same triangles as the plain scan (TesselatePlain, kept
// for checks) in far less time: a rejected vertex stays rejected until one of
// its neighbours, or the vertex or edge that blocked it, is cut away, and
// blocking vertices and edges are looked up in a uniform grid.
//
// An object is used by one thread at a time.
#pragma once

#include <stdint.h>

#include "plan/planentity.h"

struct PlanTriangle {
  PlanPoint p[3];
};

class CTesselation {
 public:
  CTesselation();
  CTesselation(const CTesselation&) = delete;
  CTesselation& operator=(const CTesselation&) = delete;
  virtual ~CTesselation();

  // True when at least one triangle was produced; on failure (no ear left)
  // no triangle is kept. Earlier results are replaced.
  bool Tesselate(const PlanPoint* points, uint32_t n, bool clockwise);
  bool TesselatePlain(const PlanPoint* points, uint32_t n, bool clockwise);

  uint32_t GetCount() const { return m_count; }
  const PlanTriangle* GetTriangles() const { return m_triangles; }

  // Crossing parity of p over the closed triangle t[0..3] (t[3] == t[0]).
  static bool PointInTriangle(PlanPoint p, const PlanPoint t[4]);
  // The ray test of the triangle scan (integer slope in thousandths).
  static bool RayCrossesEdge(PlanPoint p, PlanPoint a, PlanPoint b);

 private:
  void Reset(uint32_t capacity);
  void Emit(PlanPoint a, PlanPoint b, PlanPoint c);
  // The last three points: kept when they turn the right way, dropped when
  // flat; false when they turn the wrong way.
  bool EmitLast(PlanPoint a, PlanPoint b, PlanPoint c, int sign);
  bool Finish(bool ok);

  PlanTriangle* m_triangles;
  uint32_t m_count;
  uint32_t m_capacity;
};
