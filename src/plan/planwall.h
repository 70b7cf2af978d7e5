// CPlanLayoutOrthoWall (type 2): a wall along a centre line of axis-parallel
// segments, drawn as a solid of fixed thickness with a top face and side
// faces. Doors (style 2) and windows (style 3) are walls too: after a layout
// is read, ordinary walls are cut where an opening's outline lies on theirs.
// Threads and ownership: see planentity.h.
#pragma once

#include <vector>

#include "plan/planentity.h"

class CPlanLayout;

class CPlanLayoutOrthoWall : public CPlanTouchEntity {
 public:
  struct Segment {
    int32_t coordinate;
    uint32_t axis;  // 0: runs parallel to x, 1: parallel to y, others draw nothing
  };
  struct Opening {
    uint32_t edge;   // outline edge index
    uint32_t style;  // the door's or window's style
    PlanPoint first, second;
  };
  struct Ring {
    uint32_t start, count;
  };
  static constexpr int32_t kHalfThickness = 6;

  CPlanLayoutOrthoWall();
  ~CPlanLayoutOrthoWall() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override;
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return !m_segments.empty(); }
  // Top face.
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  // Side faces.
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override;
  void ReleaseGL() override;
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height);

  bool HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
               const float* matrix) override;

  // Centre-line vertex i (0 .. segment count).
  PlanPoint GetVertex(uint32_t i) const;
  // 1 toward -x, 2 toward +x, 3 toward -y, 4 toward +y, 0 none.
  uint32_t GetSegmentDirection(uint32_t i) const;
  void BuildOutline();
  void SplitRings();
  // Records where the outlines of the opening walls lie on this outline.
  void CollectOpenings(CPlanLayoutOrthoWall* const* openings, uint32_t count);
  // The joining step after a layout is read: every wall's outline and rings,
  // then the openings of every ordinary wall.
  static void JoinWalls(CPlanLayout& layout);

  // Editing.
  uint64_t GetStart() const { return PackPlanPoint(m_start.x, m_start.y); }
  void SetStart(int32_t x, int32_t y) { m_start = {x, y}; }
  void AppendSegment(int32_t coordinate, uint32_t axis) {
    m_segments.push_back({coordinate, axis});
  }
  // The last vertex becomes the start; each segment, in reverse order,
  // targets the vertex it started from.
  void Reverse();
  uint64_t GetSegmentMidpoint(uint32_t i) const;
  uint32_t GetSegmentCount() const { return (uint32_t)m_segments.size(); }
  Segment GetSegment(uint32_t i) const {
    return i < m_segments.size() ? m_segments[i] : Segment{0, 0};
  }
  void ClearOutline() { m_outline.clear(); }
  uint32_t GetOutlineCount() const { return (uint32_t)m_outline.size(); }
  uint64_t GetOutlinePoint(uint32_t i) const;
  const PlanPoint* GetOutlinePoints() const { return m_outline.data(); }
  void AddOutlinePoint(int32_t x, int32_t y) { m_outline.push_back({x, y}); }

  PlanPoint m_start = {0, 0};
  std::vector<Segment> m_segments;
  std::vector<PlanPoint> m_outline;
  uint32_t m_closingIndex = 0;
  std::vector<Opening> m_openings;
  int32_t m_sideBuffer = kPlanNoBuffer;
  int32_t m_topBuffer = kPlanNoBuffer;
  uint32_t m_sideCount = 0;
  Ring m_rings[8] = {};
  uint32_t m_ringCount = 1;

 private:
  struct Heights {
    int32_t w;
    float top, bottom, height, sill, lintel, cutTop;
  };
  Heights GetHeights(int32_t base, int32_t height) const;
  void BuildTop(const PlanDrawContext& ctx, const Heights& h);
  void BuildSides(const PlanDrawContext& ctx, const Heights& h);
};
