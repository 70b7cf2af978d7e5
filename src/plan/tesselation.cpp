#include "plan/tesselation.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {

// Sign of the turn a -> b -> c: 1 left (counter-clockwise, y up), -1 right,
// 0 flat. Coordinate differences take 33 bits, their products 66.
inline int Orient(PlanPoint a, PlanPoint b, PlanPoint c) {
  const __int128 v = (__int128)((int64_t)b.x - a.x) * ((int64_t)c.y - a.y) -
                     (__int128)((int64_t)b.y - a.y) * ((int64_t)c.x - a.x);
  return (v > 0) - (v < 0);
}

inline bool Convex(PlanPoint a, PlanPoint b, PlanPoint c, int sign) {
  return Orient(a, b, c) * sign > 0;
}

// Both segments cross at one point inside both; touching ends, collinear or
// parallel segments do not cross.
inline bool ProperCross(PlanPoint s, PlanPoint t, PlanPoint e1, PlanPoint e2) {
  if (std::max(s.x, t.x) <= std::min(e1.x, e2.x) || std::max(e1.x, e2.x) <= std::min(s.x, t.x) ||
      std::max(s.y, t.y) <= std::min(e1.y, e2.y) || std::max(e1.y, e2.y) <= std::min(s.y, t.y))
    return false;
  if (Orient(s, t, e1) * Orient(s, t, e2) >= 0) return false;
  return Orient(e1, e2, s) * Orient(e1, e2, t) < 0;
}

inline bool TriangleCrossed(PlanPoint a, PlanPoint b, PlanPoint c, PlanPoint e1, PlanPoint e2) {
  return ProperCross(a, b, e1, e2) || ProperCross(b, c, e1, e2) || ProperCross(c, a, e1, e2);
}

// p inside or on the triangle a, b, c (which turns the right way); a point at
// a corner's position does not block.
inline bool Blocks(PlanPoint p, PlanPoint a, PlanPoint b, PlanPoint c, int sign) {
  if (p == a || p == b || p == c) return false;
  return Orient(a, b, p) * sign >= 0 && Orient(b, c, p) * sign >= 0 && Orient(c, a, p) * sign >= 0;
}

// A uniform grid over the points' bounding box. Cells hold the vertices (each
// in one cell) and the edges (in every cell they touch); both lists are
// pruned lazily: entries of cut vertices and gone edges are skipped.
class CEarGrid {
 public:
  CEarGrid(const PlanPoint* p, uint32_t n) : m_p(p) {
    int64_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (uint32_t i = 1; i < n; i++) {
      x0 = std::min<int64_t>(x0, p[i].x);
      x1 = std::max<int64_t>(x1, p[i].x);
      y0 = std::min<int64_t>(y0, p[i].y);
      y1 = std::max<int64_t>(y1, p[i].y);
    }
    m_x0 = (double)x0;
    m_y0 = (double)y0;
    m_w = (double)(x1 - x0 + 1);
    m_h = (double)(y1 - y0 + 1);
    // About one vertex per cell, cells roughly square.
    const double aspect = m_w / m_h;
    m_gx = (int)std::clamp(sqrt((double)n * aspect), 1.0, std::min(m_w, 4096.0));
    m_gy = (int)std::clamp(sqrt((double)n / aspect), 1.0, std::min(m_h, 4096.0));
    m_eps = 1.0 + (m_w + m_h) * 1e-9;
    m_vertices.resize((size_t)m_gx * m_gy);
    m_edges.resize((size_t)m_gx * m_gy);
    for (uint32_t i = 0; i < n; i++)
      m_vertices[(size_t)CellY(p[i].y - m_y0) * m_gx + CellX(p[i].x - m_x0)].push_back((int32_t)i);
  }

  void AddEdge(int32_t from, int32_t to) {
    const PlanPoint q[2] = {m_p[from], m_p[to]};
    ForCells(q, 2, [&](size_t cell) {
      m_edges[cell].push_back({from, to});
      return false;
    });
  }

  // Calls visit(cell) for every cell the convex polygon q[0..k) touches,
  // until visit answers true; answers whether it did.
  template <class Visit>
  bool ForCells(const PlanPoint* q, int k, Visit visit) const {
    double ymin = q[0].y, ymax = q[0].y;
    for (int i = 1; i < k; i++) {
      ymin = std::min<double>(ymin, q[i].y);
      ymax = std::max<double>(ymax, q[i].y);
    }
    const int r0 = CellY(ymin - m_y0 - m_eps), r1 = CellY(ymax - m_y0 + m_eps);
    for (int r = r0; r <= r1; r++) {
      const double b0 = m_y0 + r * m_h / m_gy - m_eps, b1 = m_y0 + (r + 1) * m_h / m_gy + m_eps;
      double lo = INFINITY, hi = -INFINITY;
      for (int i = 0; i < k; i++) {
        const PlanPoint a = q[i], b = q[(i + 1) % k];
        if (a.y >= b0 && a.y <= b1) {
          lo = std::min<double>(lo, a.x);
          hi = std::max<double>(hi, a.x);
        }
        if (a.y == b.y) continue;
        for (double band : {b0, b1}) {
          if ((band < a.y && band < b.y) || (band > a.y && band > b.y)) continue;
          const double x = a.x + (band - a.y) * ((double)b.x - a.x) / ((double)b.y - a.y);
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
      if (lo > hi) continue;
      const int c0 = CellX(lo - m_x0 - m_eps), c1 = CellX(hi - m_x0 + m_eps);
      for (int c = c0; c <= c1; c++)
        if (visit((size_t)r * m_gx + c)) return true;
    }
    return false;
  }

  struct EdgeRef {
    int32_t from;
    int32_t to;
  };
  // Cell lists; their users drop entries that have gone.
  std::vector<int32_t>& Vertices(size_t cell) { return m_vertices[cell]; }
  std::vector<EdgeRef>& Edges(size_t cell) { return m_edges[cell]; }

 private:
  int CellX(double dx) const { return (int)std::clamp(floor(dx * m_gx / m_w), 0.0, m_gx - 1.0); }
  int CellY(double dy) const { return (int)std::clamp(floor(dy * m_gy / m_h), 0.0, m_gy - 1.0); }

  const PlanPoint* m_p;
  double m_x0, m_y0, m_w, m_h, m_eps;
  int m_gx, m_gy;
  std::vector<std::vector<int32_t>> m_vertices;
  std::vector<std::vector<EdgeRef>> m_edges;
};

// The scan with remembered rejections. Vertices keep their input indices; the
// remaining ones form a ring in input order, so the scan order "second
// remaining vertex first, first remaining vertex last" is increasing index
// after the first, then the first.
class CEarClipper {
 public:
  CEarClipper(const PlanPoint* p, uint32_t n, int sign)
      : m_p(p),
        m_n(n),
        m_sign(sign),
        m_grid(p, n),
        m_prev(n),
        m_next(n),
        m_cut(n, 0),
        m_unknown((n + 63) / 64, 0),
        m_reason(n, kNone),
        m_blocker(n, -1),
        m_blockerEnd(n, -1),
        m_byVertex(n, -1),
        m_byEdge(n, -1),
        m_edgeStamp(n, 0),
        m_hint(n, -1) {
    for (uint32_t i = 0; i < n; i++) {
      m_prev[i] = (int32_t)(i == 0 ? n - 1 : i - 1);
      m_next[i] = (int32_t)(i + 1 == n ? 0 : i + 1);
      SetUnknown((int32_t)i);
    }
    for (uint32_t i = 0; i < n; i++) m_grid.AddEdge((int32_t)i, m_next[i]);
  }

  // The next ear, or -1 when none is left.
  int32_t FindEar() {
    int32_t from = m_first + 1;
    for (;;) {
      int32_t v = NextUnknown(from);
      if (v < 0) {
        if (!IsUnknown(m_first)) return -1;
        v = m_first;
      }
      if (Evaluate(v)) return v;
      ClearUnknown(v);
      if (v == m_first) return -1;
      from = v + 1;
    }
  }

  int32_t Prev(int32_t v) const { return m_prev[v]; }
  int32_t Next(int32_t v) const { return m_next[v]; }
  int32_t First() const { return m_first; }

  void Cut(int32_t v) {
    const int32_t p = m_prev[v], nx = m_next[v];
    m_next[p] = nx;
    m_prev[nx] = p;
    m_cut[v] = 1;
    ClearUnknown(v);
    if (v == m_first) m_first = nx;
    SetUnknown(p);
    SetUnknown(nx);
    Wake(m_byVertex[v], kVertex, v, -1);
    m_byVertex[v] = -1;
    Wake(m_byEdge[p], kEdge, p, v);
    m_byEdge[p] = -1;
    Wake(m_byEdge[v], kEdge, v, nx);
    m_byEdge[v] = -1;
    m_grid.AddEdge(p, nx);
  }

 private:
  enum Reason : uint8_t { kNone, kFlat, kVertex, kEdge };

  bool Evaluate(int32_t v) {
    const int32_t ia = m_prev[v], ic = m_next[v];
    const PlanPoint a = m_p[ia], b = m_p[v], c = m_p[ic];
    if (!Convex(a, b, c, m_sign)) return Reject(v, kFlat, -1, -1);
    // A vertex asked again after a neighbour went is mostly blocked by what
    // blocked it before, or by that one's neighbours: try them first.
    for (int32_t w = m_hint[v], tries = 0; w >= 0 && tries < 3; tries++) {
      while (m_cut[w]) w = m_next[w];
      if (w != ia && w != v && w != ic && Blocks(m_p[w], a, b, c, m_sign))
        return Reject(v, kVertex, w, -1);
      w = m_next[w];
    }
    int32_t blocker = -1, blockerEnd = -1;
    Reason reason = kNone;
    m_stamp++;
    const PlanPoint tri[3] = {a, b, c};
    m_grid.ForCells(tri, 3, [&](size_t cell) {
      std::vector<int32_t>& vertices = m_grid.Vertices(cell);
      for (size_t i = 0; i < vertices.size();) {
        const int32_t w = vertices[i];
        if (m_cut[w]) {
          vertices[i] = vertices.back();
          vertices.pop_back();
          continue;
        }
        i++;
        if (w == ia || w == v || w == ic) continue;
        if (Blocks(m_p[w], a, b, c, m_sign)) {
          reason = kVertex;
          blocker = w;
          return true;
        }
      }
      auto& edges = m_grid.Edges(cell);
      for (size_t i = 0; i < edges.size();) {
        const int32_t k = edges[i].from, e = edges[i].to;
        if (m_cut[k] || m_next[k] != e) {
          edges[i] = edges.back();
          edges.pop_back();
          continue;
        }
        i++;
        if (m_edgeStamp[k] == m_stamp) continue;
        m_edgeStamp[k] = m_stamp;
        if (TriangleCrossed(a, b, c, m_p[k], m_p[e])) {
          reason = kEdge;
          blocker = k;
          blockerEnd = e;
          return true;
        }
      }
      return false;
    });
    if (reason == kNone) return true;
    return Reject(v, reason, blocker, blockerEnd);
  }

  bool Reject(int32_t v, Reason reason, int32_t blocker, int32_t blockerEnd) {
    if (blocker >= 0) m_hint[v] = blocker;
    m_reason[v] = reason;
    m_blocker[v] = blocker;
    m_blockerEnd[v] = blockerEnd;
    if (reason == kVertex) Link(m_byVertex[blocker], v);
    if (reason == kEdge) Link(m_byEdge[blocker], v);
    return false;
  }

  void Link(int32_t& head, int32_t v) {
    m_links.push_back({v, head});
    head = (int32_t)m_links.size() - 1;
  }

  // Candidates rejected because of a vertex or edge that has just gone are
  // asked again; entries that no longer describe their rejection are stale.
  void Wake(int32_t head, Reason reason, int32_t blocker, int32_t blockerEnd) {
    for (int32_t i = head; i >= 0; i = m_links[i].next) {
      const int32_t v = m_links[i].v;
      if (m_cut[v] || IsUnknown(v) || m_reason[v] != reason || m_blocker[v] != blocker) continue;
      if (reason == kEdge && m_blockerEnd[v] != blockerEnd) continue;
      SetUnknown(v);
    }
  }

  bool IsUnknown(int32_t v) const { return (m_unknown[v >> 6] >> (v & 63)) & 1; }
  void SetUnknown(int32_t v) {
    m_unknown[v >> 6] |= 1ull << (v & 63);
    m_reason[v] = kNone;
  }
  void ClearUnknown(int32_t v) { m_unknown[v >> 6] &= ~(1ull << (v & 63)); }
  int32_t NextUnknown(int32_t from) const {
    if (from >= (int32_t)m_n) return -1;
    size_t w = (size_t)from >> 6;
    uint64_t bits = m_unknown[w] & (~0ull << (from & 63));
    for (;;) {
      if (bits) return (int32_t)(w * 64 + __builtin_ctzll(bits));
      if (++w == m_unknown.size()) return -1;
      bits = m_unknown[w];
    }
  }

  struct LinkNode {
    int32_t v;
    int32_t next;
  };

  const PlanPoint* m_p;
  uint32_t m_n;
  int m_sign;
  CEarGrid m_grid;
  std::vector<int32_t> m_prev, m_next;
  std::vector<uint8_t> m_cut;
  std::vector<uint64_t> m_unknown;
  std::vector<Reason> m_reason;
  std::vector<int32_t> m_blocker, m_blockerEnd;
  std::vector<int32_t> m_byVertex, m_byEdge;
  std::vector<uint32_t> m_edgeStamp;
  std::vector<int32_t> m_hint;  // the last blocker of each vertex
  std::vector<LinkNode> m_links;
  uint32_t m_stamp = 0;
  int32_t m_first = 0;
};

// The plain scan's ear test on the remaining points q.
bool IsEarPlain(const std::vector<PlanPoint>& q, size_t i, int sign) {
  const size_t r = q.size(), m = (i + 1) % r, ic = (i + 2) % r;
  const PlanPoint a = q[i], b = q[m], c = q[ic];
  if (!Convex(a, b, c, sign)) return false;
  for (size_t k = 1; k <= r; k++)
    if (TriangleCrossed(a, b, c, q[k - 1], q[k % r])) return false;
  for (size_t j = 0; j < r; j++)
    if (j != i && j != m && j != ic && Blocks(q[j], a, b, c, sign)) return false;
  return true;
}

}  // namespace

CTesselation::CTesselation() : m_triangles(nullptr), m_count(0), m_capacity(0) {}

CTesselation::~CTesselation() {
  free(m_triangles);
}

void CTesselation::Reset(uint32_t n) {
  m_count = 0;
  const uint32_t want = n < 3 ? 0 : (n - 2 + 15) / 16 * 16;
  if (want <= m_capacity) return;
  free(m_triangles);
  m_triangles = (PlanTriangle*)malloc(sizeof(PlanTriangle) * want);
  m_capacity = m_triangles ? want : 0;
}

void CTesselation::Emit(PlanPoint a, PlanPoint b, PlanPoint c) {
  if (m_count < m_capacity) m_triangles[m_count++] = {{a, b, c}};
}

bool CTesselation::EmitLast(PlanPoint a, PlanPoint b, PlanPoint c, int sign) {
  const int turn = Orient(a, b, c) * sign;
  if (turn > 0) Emit(a, b, c);
  return turn >= 0;
}

bool CTesselation::Finish(bool ok) {
  if (!ok || m_capacity == 0) m_count = 0;
  return m_count > 0;
}

bool CTesselation::Tesselate(const PlanPoint* p, uint32_t n, bool clockwise) {
  Reset(n);
  if (n < 3 || !m_capacity) return false;
  const int sign = clockwise ? -1 : 1;
  if (n == 3) return Finish(EmitLast(p[0], p[1], p[2], sign));
  CEarClipper clipper(p, n, sign);
  for (uint32_t left = n; left > 3; left--) {
    const int32_t m = clipper.FindEar();
    if (m < 0) return Finish(false);
    Emit(p[clipper.Prev(m)], p[m], p[clipper.Next(m)]);
    clipper.Cut(m);
  }
  const int32_t a = clipper.First(), b = clipper.Next(a), c = clipper.Next(b);
  return Finish(EmitLast(p[a], p[b], p[c], sign));
}

bool CTesselation::TesselatePlain(const PlanPoint* p, uint32_t n, bool clockwise) {
  Reset(n);
  if (n < 3 || !m_capacity) return false;
  const int sign = clockwise ? -1 : 1;
  std::vector<PlanPoint> q(p, p + n);
  while (q.size() > 3) {
    const size_t r = q.size();
    size_t m = r;
    for (size_t i = 0; i < r && m == r; i++)
      if (IsEarPlain(q, i, sign)) m = (i + 1) % r;
    if (m == r) return Finish(false);
    Emit(q[(m + r - 1) % r], q[m], q[(m + 1) % r]);
    q.erase(q.begin() + (ptrdiff_t)m);
  }
  return Finish(EmitLast(q[0], q[1], q[2], sign));
}

bool CTesselation::RayCrossesEdge(PlanPoint p, PlanPoint a, PlanPoint b) {
  if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y) || a.y == b.y) return false;
  if (std::min(a.x, b.x) > p.x) return true;
  if (std::max(a.x, b.x) < p.x) return false;
  const __int128 k = (__int128)((int64_t)b.x - a.x) * 1000 / ((int64_t)b.y - a.y);
  return p.y * k / 1000 - b.y * k / 1000 + b.x >= p.x;
}

bool CTesselation::PointInTriangle(PlanPoint p, const PlanPoint t[4]) {
  int crossings = 0;
  for (int i = 0; i < 3; i++) crossings += RayCrossesEdge(p, t[i], t[i + 1]);
  return crossings & 1;
}
