// CPlanLayoutVideoMap (type 9): live camera video laid into the plan. A
// rectangle of the plan carries a grid of control points, each a position
// inside the rectangle (thousandths), a height and a texture coordinate in
// the picture (thousandths); the camera's current frame is drawn as a mesh
// of triangles through the grid. The camera is a surface with a picture
// inside a plan-view label linked to this entity: it names itself through
// the entity's CRenderDelegate part, by id. The entity is not touchable and
// draws only in DrawDetail. Threads and ownership: see planentity.h.
#pragma once

#include <atomic>
#include <vector>

#include "plan/planentity.h"
#include "surf/renderdelegate.h"

// One control point: u, v in thousandths of the rectangle, z in plan units
// (the floor's base is not added), s, t in thousandths of the picture.
struct PlanGridPoint {
  int32_t u = 0, v = 0, z = 0, s = 0, t = 0;
  bool operator==(const PlanGridPoint&) const = default;
};

class CPlanLayoutVideoMap : public CPlanLayoutEntity, public CRenderDelegate {
 public:
  static constexpr uint32_t kMaxGrid = 128;

  CPlanLayoutVideoMap();
  ~CPlanLayoutVideoMap() override;

  // Common part, rectangle, columns, rows (each at most 128, else the read
  // fails with an empty grid), then columns x rows points row by row.
  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override { return m_rect; }
  // The grid moves with the rectangle (it is relative to it).
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return true; }
  CRenderDelegate* GetRenderDelegate() override { return this; }
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override {}
  // The camera's picture on the mesh at the entity alpha x layout strength.
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override;
  void ReleaseGL() override { m_meshBuffer = kPlanNoBuffer; }

  // CRenderDelegate: the camera surface's id (0: none).
  void SetSurface(uint32_t surfaceId) override { m_camera.store(surfaceId); }
  uint32_t GetSurface() const { return m_camera.load(); }

  uint32_t GetColumns() const { return m_columns; }
  uint32_t GetRows() const { return m_rows; }
  // Point (column, row) with u, v turned into plan units (x = rect.x +
  // u x width / 1000, computed wide and clamped); all zero out of range.
  PlanGridPoint GetGridPoint(uint32_t column, uint32_t row) const;
  // (6 x columns - 6) x (rows - 1): two triangles per cell.
  uint32_t MeshVertexCount() const;
  // The mesh's (x, y, z, s / 1000 x su, t / 1000 x sv) vertices, cell by
  // cell, for a picture that fills (su, sv) of its texture.
  std::vector<float> BuildMesh(float su = 1.0f, float sv = 1.0f) const;

  // Editing (nothing in the client calls these): the rectangle's corners
  // followed by the points' plan positions, at most n of them; the count
  // written.
  uint32_t GetOutlinePoints(PlanPoint* out, uint32_t n) const;
  // Index 0-3 moves that corner of the rectangle (the opposite one stays);
  // index 4 and above sets point index - 4 from plan coordinates and z.
  void MovePoint(uint32_t index, int32_t x, int32_t y, int32_t z);
  void SetTexturePoint(uint32_t index, int32_t s, int32_t t);
  // A quarter turn of every position, (u, v) to (1000 - v, u) or, with
  // `back`, to (v, 1000 - u); width and height are exchanged.
  void Rotate90(bool back);

  CQVRect m_rect = CQVRect(0, 0, 400, 300);
  uint32_t m_columns = 5, m_rows = 4;
  std::vector<PlanGridPoint> m_grid;  // row by row
  int32_t m_meshBuffer = kPlanNoBuffer;
  uint32_t m_meshCount = 0;
  float m_meshScale[2] = {1.0f, 1.0f};  // the picture's share the mesh was made for

 private:
  std::atomic<uint32_t> m_camera{0};
};
