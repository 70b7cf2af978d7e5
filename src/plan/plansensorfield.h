// CPlanLayoutSensorField (type 10): a quadrilateral of the floor drawn as a
// closed outline and touchable like other areas, with a list of items, each
// a wire box standing at a position given in thousandths across the
// quadrilateral and turning about its vertical axis (100 degrees a second on
// the plan clock). A field with items asks the plan view for a frame every
// 20 ms. Threads and ownership: see planentity.h.
#pragma once

#include <vector>

#include "plan/planentity.h"

// One item; GetItem returns a pointer to it.
struct PlanSensorItem {
  int32_t u = 0;        // field 0: thousandths from edge c0-c3 (0) to c1-c2 (1000)
  int32_t v = 0;        // field 1: thousandths from edge c3-c2 (0) to c0-c1 (1000)
  int32_t height = 0;   // field 2: box height in thousandths of the floor height
  uint32_t colour = 0;  // fields 3-6: bytes red, green, blue, alpha
  int32_t tag = 0;      // carried only
  int32_t size = 0;     // box width and depth in plan units
  // Written by DrawDetail: the projected centre and half size.
  int32_t screenX = 0, screenY = 0;
  float screenRadius = 0;
};

class CPlanLayoutSensorField : public CPlanTouchEntity {
 public:
  static constexpr uint32_t kFrameMs = 20;

  CPlanLayoutSensorField();
  ~CPlanLayoutSensorField() override;

  // Common part, the 32 corner bytes and, in mode 0 only, the item count and
  // six words per item (tag, u, v, height, size, colour). Any short read
  // fails; what was read stays.
  int Read(CQVFile& file, uint32_t version, uint32_t mode) override;
  int Write(CQVFile& file, uint32_t version, uint32_t mode) override;
  CQVRect GetBounds() override;
  void Offset(int32_t dx, int32_t dy) override;
  bool IsValid() override { return true; }
  void ClearItems() override { m_items.clear(); }
  // A copy of the PlanSensorItem pointed to (screen fields cleared).
  void AddItem(void* item) override;
  uint32_t GetItemCount() override { return (uint32_t)m_items.size(); }
  void* GetItem(uint32_t index) override;
  // Codes 0-2: u, v, height; 3-6: the colour's bytes; 0 out of range.
  int32_t GetItemField(uint32_t index, uint32_t field) override;
  // Codes 0-2 store the word; 3-5 replace their byte with the value shifted
  // there (a value above 255 also sets bits of the bytes above); 6 stores
  // the value's low byte as alpha.
  void SetItemField(uint32_t index, uint32_t field, int32_t value) override;
  uint32_t GetFrameInterval() override { return m_items.empty() ? 0 : kFrameMs; }
  CQVRect GetScreenBounds(const PlanRotation& rotation) override;
  // The outline (the fill alpha only decides whether geometry is built).
  void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                   int32_t height) override;
  // The items' turning boxes; also projects each item for DrawItems.
  void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx, int32_t base,
                  int32_t height) override;
  // A disc at each item's projected centre.
  void DrawItems(int32_t alpha, const float* matrix, const PlanDrawContext& ctx) override;
  void ReleaseGL() override { m_outlineBuffer = kPlanNoBuffer; }
  // The outline's 5 vertices at the field height, when missing.
  virtual void DrawFill(const PlanDrawContext& ctx, int32_t base, int32_t height);

  bool HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
               const float* matrix) override;

  // The point at (u, v) thousandths across the quadrilateral (integer,
  // truncating; computed wide and clamped).
  PlanPoint GetItemPosition(int32_t u, int32_t v) const;
  PlanPoint GetItemPositionOf(const PlanSensorItem& item) const {
    return GetItemPosition(item.u, item.v);
  }
  // z of the outline: the elevation rule with B for styles 1-3 at 255.
  float FieldZ(int32_t base, int32_t height) const;
  // z of the hit test: 255 always gives B + 0.9 H.
  float HitZ(int32_t base, int32_t height) const;

  const PlanPoint* GetCorners() const { return m_corners; }
  PlanPoint GetCorner(uint32_t i) const { return i < 4 ? m_corners[i] : PlanPoint{0, 0}; }
  void SetCorner(uint32_t i, PlanPoint p) {
    if (i < 4) m_corners[i] = p;
  }
  void SetCornerXY(uint32_t i, int32_t x, int32_t y) { SetCorner(i, {x, y}); }
  // The point test against the corners in plan units.
  bool ContainsPoint(PlanPoint p) const;
  static int64_t IntDistance(PlanPoint a, PlanPoint b);

  PlanPoint m_corners[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  int32_t m_outlineBuffer = kPlanNoBuffer;
  std::vector<PlanSensorItem> m_items;
};

// The word with byte `index` (0 lowest) replaced by value << 8 x index.
uint32_t SetByteOfWord(uint32_t word, uint32_t index, uint32_t value);
// The point t thousandths of the way from a to b (integer, clamped).
PlanPoint LerpPoint(PlanPoint a, PlanPoint b, int32_t t);
