// Arcs (type 4: a circle, a sector or, with style 12, a soft cone drawn
// after everything else) and stairs (type 8: a lit flight of steps over a
// rectangle). Threads and ownership: see planentity.h.
#pragma once

#include <vector>

#include "plan/planentity.h"

class CPlanLayoutArc : public CPlanTouchEntity {
 public:
  CPlanLayoutArc();
  ~CPlanLayoutArc() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override;
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return m_radius > 0; }
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override {}
  void ReleaseGL() override { m_mainBuffer = kPlanNoBuffer; }
  // Builds the vertex list once, then the missing buffers.
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height);

  bool HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
               const float* matrix) override;
  // The vertex list on its own (DrawFill builds it the same way).
  void BuildVertices();
  // Angular step in degrees for the radius.
  int32_t GetStep() const;
  // The arc point at an angle in degrees.
  PlanPoint PointAt(int64_t degrees) const;
  // The end angle, brought within two turns of the start angle.
  int64_t ReducedEnd() const;

  // Editing.
  void SetCentre(int32_t x, int32_t y) { m_centre = {x, y}; }
  uint64_t GetCentre() const { return PackPlanPoint(m_centre.x, m_centre.y); }
  int32_t GetStartAngle() const { return m_startAngle; }
  int32_t GetEndAngle() const { return m_endAngle; }
  void Rotate(int32_t degrees);
  void SetStartFromPoint(PlanPoint p);
  void SetEndFromPoint(PlanPoint p);
  void SetRadiusFromX(int32_t x);
  void SetRadiusFromY(int32_t y);
  uint64_t GetStartPoint() const;
  uint64_t GetEndPoint() const;
  bool ContainsPlanPoint(PlanPoint p) const;

  PlanPoint m_centre = {0, 0};
  int32_t m_radius = 50;
  int32_t m_startAngle = 0;
  int32_t m_endAngle = 90;
  std::vector<PlanPoint> m_vertices;
  int32_t m_mainBuffer = kPlanNoBuffer;
  int32_t m_markerBuffer = kPlanNoBuffer;

 private:
  float ArcZ(int32_t base, int32_t height) const;
};

class CPlanLayoutStairs : public CPlanLayoutEntity {
 public:
  CPlanLayoutStairs();
  ~CPlanLayoutStairs() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override { return m_rect; }
  void Offset(int32_t dx, int32_t dy) override { m_rect.Offset(dx, dy); }
  bool IsValid() override { return true; }
  // Tread lines.
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  // Lit steps.
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override;
  void ReleaseGL() override;
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height);

  // Step count, first and last step drawn: the three low bytes of the
  // variant word; the direction is the group field.
  uint32_t GetStepCount() const { return m_variant & 0xFF; }
  uint32_t GetFirstStep() const { return (m_variant >> 8) & 0xFF; }
  uint32_t GetLastStep() const { return (m_variant >> 16) & 0xFF; }
  void SetStepCount(uint32_t n) { m_variant = (m_variant & ~0xFFu) | (n & 0xFF); }
  void SetFirstStep(uint32_t n) { m_variant = (m_variant & ~0xFF00u) | ((n & 0xFF) << 8); }
  void SetLastStep(uint32_t n) { m_variant = (m_variant & ~0xFF0000u) | ((n & 0xFF) << 16); }
  // (x, y), (x + w - 1, y), (x + w - 1, y + h - 1), (x, y + h - 1).
  void GetCorners(PlanPoint out[4]) const;
  // Moves corner 0-3, keeping the opposite corner.
  void SetCorner(uint32_t i, int32_t x, int32_t y);

  CQVRect m_rect = CQVRect(0, 0, 100, 200);
  int32_t m_litBuffer = kPlanNoBuffer;
  int32_t m_lineBuffer = kPlanNoBuffer;
  uint32_t m_litCount = 0;
  uint32_t m_lineCount = 0;
};
