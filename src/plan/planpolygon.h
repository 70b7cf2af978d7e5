// Polygon entities: rooms, zones and floor areas (type 0) drawn as an outline
// and a flat fill at one height, and the same polygon filled with a resource
// image (type 7). Threads and ownership: see planentity.h.
#pragma once

#include <vector>

#include "plan/planentity.h"
#include "util/qvstring.h"

class CPlanImage;

constexpr uint32_t kPlanMaxPoints = 2047;

class CPlanLayoutPolygon : public CPlanTouchEntity {
 public:
  CPlanLayoutPolygon();
  ~CPlanLayoutPolygon() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override;
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return m_points.size() >= 3; }
  CQVRect GetScreenBounds(const PlanRotation& rotation) override;
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override {}
  void ReleaseGL() override;
  // Builds the missing buffers (after deleting them when flag bit 29 is set).
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height);

  bool HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
               const float* matrix) override;

  // Point editing; the array keeps its order.
  uint32_t AddPoint(int32_t x, int32_t y);
  uint32_t AddPoint(uint64_t packed) {
    return AddPoint(UnpackPlanPoint(packed).x, UnpackPlanPoint(packed).y);
  }
  void SetPoint(uint32_t i, uint64_t packed);
  void RemovePoint(uint32_t i);
  uint32_t GetPointCount() const { return (uint32_t)m_points.size(); }
  const PlanPoint* GetPoints() const { return m_points.data(); }
  uint64_t GetPoint(uint32_t i) const;
  void Reserve(uint32_t n) { m_points.reserve(n); }
  bool ContainsPlanPoint(PlanPoint p) const;
  void InsertPointNearestEdge(PlanPoint p);

  // A tesselation failed and waits for new points (flag bit 29 or a read).
  bool FillFailed() const { return m_fillFailed; }
  // z of the fill and outline.
  float DrawZ(int32_t base, int32_t height) const;

  int32_t m_outlineBuffer = kPlanNoBuffer;
  int32_t m_fillBuffer = kPlanNoBuffer;
  uint32_t m_triangleCount = 0;

 protected:
  explicit CPlanLayoutPolygon(uint32_t typeCode);
  // Deletes the buffers when flag bit 29 asks for a rebuild; a failed
  // tesselation is then tried again.
  void RebuildIfAsked();
  // Triangulates the points; false (and remembered until the geometry
  // changes) when no fill can be made.
  bool Triangulate(std::vector<PlanPoint>& corners);

  std::vector<PlanPoint> m_points;
  bool m_fillFailed = false;
};

class CPlanLayoutPolygonImage : public CPlanLayoutPolygon {
 public:
  CPlanLayoutPolygonImage();
  ~CPlanLayoutPolygonImage() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height) override;

  CQVString m_digestText;
  CPlanImage* m_image = nullptr;
};
