// The small entities: a label anchored at a plan point (type 1), a marker
// point (type 3) and a resource image stretched over a rectangle on the floor
// (type 6). Texts and points draw nothing: each frame they project their
// anchor and the plan view's label surfaces ask them where to draw. None of
// the three answers pointer events. Threads and ownership: see planentity.h.
#pragma once

#include "plan/planentity.h"
#include "util/qvstring.h"

class CPlanImage;

// Texts and points: an anchor that each DrawOutline projects to the screen
// for the plan view's label surfaces.
class CPlanLayoutAnchor : public CPlanLayoutEntity, public CScreenCoordinateProvider {
 public:
  using CPlanLayoutEntity::CPlanLayoutEntity;

  CQVRect GetBounds() override { return CQVRect(m_position.x, m_position.y, 1, 1); }
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return true; }
  CScreenCoordinateProvider* GetScreenCoordinateProvider() override { return this; }
  // Projects the anchor at AnchorZ.
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override {}
  void ReleaseGL() override {}
  virtual float AnchorZ(int32_t base, int32_t height) const = 0;

  uint64_t GetScreenPosition() override { return m_screen; }
  int32_t GetAlpha() override { return m_alpha; }
  int32_t GetSecondAlpha() override { return m_secondAlpha; }

  PlanPoint m_position = {0, 0};
  uint64_t m_screen = 0;  // (0, 0) until the first draw
};

class CPlanLayoutText : public CPlanLayoutAnchor {
 public:
  CPlanLayoutText();

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  // Ceiling height.
  float AnchorZ(int32_t base, int32_t height) const override;

  CQVString m_text;
  uint32_t m_valueA = 0;
  uint32_t m_valueB = 0;
};

class CPlanLayoutPoint : public CPlanLayoutAnchor {
 public:
  CPlanLayoutPoint();
  ~CPlanLayoutPoint() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  // Half the floor height (integer).
  float AnchorZ(int32_t base, int32_t height) const override;
  // A 60-unit square at ceiling height as a triangle strip.
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height);

  uint32_t m_values[4] = {0, 0, 0, 0};
  int32_t m_squareBuffer = kPlanNoBuffer;
};

class CPlanLayoutImage : public CPlanLayoutEntity {
 public:
  CPlanLayoutImage();
  ~CPlanLayoutImage() override;

  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override;
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return true; }
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override {}
  void ReleaseGL() override { m_quadBuffer = kPlanNoBuffer; }
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height,
                        const PlanTexture& texture);

  // Corner i: 0 (x0, y0), 1 (x1, y0), 2 (x1, y1), 3 (x0, y1).
  void SetCorner(uint32_t i, int32_t x, int32_t y);
  // Corners 0 to 3 and corner 0 again.
  void GetCorners(PlanPoint out[5]) const;

  PlanPoint m_corner0 = {0, 0};
  PlanPoint m_corner2 = {250, 250};
  CQVString m_digestText;
  CPlanImage* m_image = nullptr;
  int32_t m_quadBuffer = kPlanNoBuffer;
};
