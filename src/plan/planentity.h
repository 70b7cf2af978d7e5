// CPlanLayoutEntity: what every floor-plan entity shares (the common record
// fields, the id list, elevation, alpha and projection rules and the pointer
// protocol), and the small geometry helpers the entity types use.
//
// An entity belongs to one layout and has no lock: the plan view owns it.
// Draw operations and ReleaseGL run on the render thread; the destructor only
// queues buffer names (through the back end that made them), so an entity may
// be deleted on any thread.
#pragma once

#include <stdint.h>

#include <vector>

#include "plan/plangl.h"
#include "util/qvrect.h"

class CQVFile;
class CQVMSG;
class CRenderDelegate;

// The record format version of the message form.
constexpr uint32_t kPlanMessageVersion = 1596;

enum : uint32_t {
  kPlanTypePolygon = 0,
  kPlanTypeText = 1,
  kPlanTypeWall = 2,
  kPlanTypePoint = 3,
  kPlanTypeArc = 4,
  kPlanTypeImage = 6,
  kPlanTypePolygonImage = 7,
  kPlanTypeStairs = 8,
  kPlanTypeVideoMap = 9,
  kPlanTypeSensorField = 10,
};

enum : uint32_t {
  kPlanFlagTouchable = 0x4,
  kPlanFlagOutlineHighlight = 0x8,
  kPlanFlagFillHighlight = 0x10,
  kPlanFlagAdditive = 0x20,
  kPlanFlagOld6 = 0x40,
  kPlanFlagLit = 0x80,
  kPlanFlagRebuild = 0x20000000,
  kPlanFlagNoMerge = 0x40000000,
};

constexpr uint32_t kPlanMaxIds = 1024;

struct PlanPoint {
  int32_t x;
  int32_t y;
  bool operator==(const PlanPoint& o) const { return x == o.x && y == o.y; }
};

// x in the low, y in the high 32 bits.
inline uint64_t PackPlanPoint(int32_t x, int32_t y) {
  return (uint64_t)(uint32_t)x | ((uint64_t)(uint32_t)y << 32);
}
inline PlanPoint UnpackPlanPoint(uint64_t p) {
  return {(int32_t)(uint32_t)p, (int32_t)(uint32_t)(p >> 32)};
}

// The rotation of rotated bounds: {cos, sin, centre x, centre y}.
struct PlanRotation {
  float c;
  float s;
  int32_t cx;
  int32_t cy;
};

// Implemented by entities whose labels the plan view draws (texts, points).
class CScreenCoordinateProvider {
 public:
  // The screen point of the last DrawOutline: x low, y high 32 bits.
  virtual uint64_t GetScreenPosition() = 0;
  virtual int32_t GetAlpha() = 0;
  virtual int32_t GetSecondAlpha() = 0;

 protected:
  virtual ~CScreenCoordinateProvider() {}
};

class CPlanLayoutEntity {
 public:
  explicit CPlanLayoutEntity(uint32_t typeCode);
  CPlanLayoutEntity(const CPlanLayoutEntity&) = delete;
  CPlanLayoutEntity& operator=(const CPlanLayoutEntity&) = delete;
  virtual ~CPlanLayoutEntity() = 0;

  // Message form: i32 length, that many record bytes at kPlanMessageVersion,
  // padding to 4. Returns the record read's result.
  virtual int ReadMessage(CQVMSG& msg, uint32_t mode);
  virtual int WriteMessage(CQVMSG& msg, uint32_t mode);
  virtual int Read(CQVFile& file, uint32_t version, uint32_t mode) = 0;
  virtual int Write(CQVFile& file, uint32_t version, uint32_t mode) = 0;
  virtual CQVRect GetBounds() = 0;
  virtual void Offset(int32_t dx, int32_t dy) = 0;
  virtual bool IsValid() = 0;
  virtual void ClearItems() {}
  virtual void AddItem(void* item) {}
  virtual uint32_t GetItemCount() { return 0; }
  virtual void* GetItem(uint32_t index) { return nullptr; }
  virtual int32_t GetItemField(uint32_t index, uint32_t field) { return 0; }
  virtual void SetItemField(uint32_t index, uint32_t field, int32_t value) {}
  virtual uint32_t ItemHook15() { return 0; }
  virtual uint32_t GetFrameInterval() { return 0; }
  virtual CQVRect GetScreenBounds(const PlanRotation& rotation) { return CQVRect(0, 0, 0, 0); }
  // The point (x, y) is in main-window pixels; ctx gives the orientation and
  // the window size. Down and move answer 0 or 2, up 0, 3 or 4.
  virtual int OnPointerDown(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                            int32_t height, const float* matrix) {
    return 0;
  }
  virtual int OnPointerMove(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                            int32_t height, const float* matrix) {
    return 0;
  }
  virtual int OnPointerUp(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                          int32_t height, const float* matrix) {
    return 0;
  }
  virtual CScreenCoordinateProvider* GetScreenCoordinateProvider() { return nullptr; }
  virtual CRenderDelegate* GetRenderDelegate() { return nullptr; }
  virtual void DrawOutline(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                           int32_t base, int32_t height) = 0;
  virtual void DrawDetail(int32_t alpha, const float* matrix, const PlanDrawContext& ctx,
                          int32_t base, int32_t height) = 0;
  // Screen-space marks of the entity's items, in window pixels (the plan
  // view calls it for entities whose ItemHook15 answers non-zero).
  virtual void DrawItems(int32_t alpha, const float* matrix, const PlanDrawContext& ctx) {}
  // Forgets the buffer names after the GL context was lost.
  virtual void ReleaseGL() = 0;

  // The common part of a record, in the order and under the gates of the
  // format; a read stops at the first field that is missing.
  int ReadCommon(CQVFile& file, uint32_t version, uint32_t mode);
  int WriteCommon(CQVFile& file, uint32_t version, uint32_t mode);

  void AddId(uint32_t id);
  bool HasId(uint32_t id) const;
  uint32_t GetIdCount() const { return (uint32_t)m_ids.size(); }
  uint32_t GetId(uint32_t index) const { return index < m_ids.size() ? m_ids[index] : 0; }
  // Removes every id missing from ids[0..n); true when none was removed.
  bool RetainIds(const uint32_t* ids, uint32_t n);
  void ClearIds() { m_ids.clear(); }
  void SetFlags(uint32_t flags) { m_flags = flags; }

  // matrix x (x, y, z, 1) mapped to main-window pixels: x low, y high.
  static uint64_t ProjectToScreen(const PlanDrawContext& ctx, const float* matrix, float x, float y,
                                  float z);

  // z of the elevation byte: B + e x H / 250 (e below 255), else `otherwise`.
  float ElevationZ(int32_t base, int32_t height, float otherwise) const;
  // The alpha rule's strength k = (A x alpha) / 255 and a pass's s.
  int64_t Strength(int32_t layoutAlpha) const;
  static int64_t PassStrength(int64_t k, int32_t passAlpha, int32_t boost);
  // Both passes of the alpha rule; a pass is due at 255 and above, and its
  // GL alpha is s / 255.
  struct Passes {
    int64_t k, outline, fill;
  };
  Passes AlphaPasses(int32_t layoutAlpha) const;

  // Common fields (public: the plan view, commands and tests use them).
  uint32_t m_type;
  int32_t m_extra = 65536;
  int32_t m_style = 0;
  int32_t m_group = 0;
  uint32_t m_variant = 0;
  uint32_t m_flags = 0;
  uint32_t m_outlineColour = 0xFFFFFF;
  uint32_t m_fillColour = 0xFFFFFF;
  uint8_t m_elevation = 255;
  uint8_t m_secondByte = 255;
  int32_t m_alpha = 255;
  int32_t m_outlineAlpha = 255;
  int32_t m_fillAlpha = 255;
  int32_t m_outlineBoost = 0;
  int32_t m_fillBoost = 0;
  int32_t m_secondAlpha = 255;
  uint8_t m_outlineHighlight = 0;
  uint8_t m_fillHighlight = 0;
  int32_t m_nesting = 0;
  uint32_t m_pointerState = 0;

 protected:
  // A buffer from `bytes` of vertex data through the context's back end,
  // which the entity remembers for the deletion of its names.
  int32_t MakeBuffer(const PlanDrawContext& ctx, const void* data, uint32_t bytes);
  // Deletes a buffer now (geometry rebuild) and sets the name to none.
  void DeleteBufferNow(int32_t& name);
  // Queues the names for deletion (destructors).
  void QueueDelete(int32_t name);
  // A highlight: each colour channel and the alpha raised by the boost, kept
  // within 0-255.
  static void RaiseByBoost(uint32_t& colour, int64_t& alpha, int32_t boost);
  // Clears flag bit 29; true when it was set.
  bool TakeRebuild();

  CPlanGL* m_gl = nullptr;  // the back end that made this entity's buffers

 private:
  std::vector<uint32_t> m_ids;
};

// Base of the entities with a hit test (polygons, walls, arcs, sensor
// fields): the pointer protocol. Down and move answer 2 on a hit of a
// touchable, visible entity (move also marks it pressed); up answers 0 unless
// touchable and pressed, then clears the mark and answers 3 on a hit, else 4.
class CPlanTouchEntity : public CPlanLayoutEntity {
 public:
  using CPlanLayoutEntity::CPlanLayoutEntity;

  int OnPointerDown(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
                    const float* matrix) override;
  int OnPointerMove(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
                    const float* matrix) override;
  int OnPointerUp(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base, int32_t height,
                  const float* matrix) override;
  virtual bool HitTest(const PlanDrawContext& ctx, int32_t x, int32_t y, int32_t base,
                       int32_t height, const float* matrix) = 0;
};

// Distance of p from the line a-b (integer, truncating); -1 when a and b
// coincide (no line).
int64_t PointLineDistance(PlanPoint a, PlanPoint b, PlanPoint p);
inline bool PointsEqual(PlanPoint a, PlanPoint b) {
  return a == b;
}
// Parity of horizontal ray crossings (the screen-polygon hit test).
bool RayCrossesEdge(PlanPoint p, PlanPoint a, PlanPoint b);
bool PointInPolygon(PlanPoint p, const PlanPoint* points, uint32_t n);
// Hit test of a screen polygon: bounding box (inclusive), then parity.
bool ScreenPolygonHit(PlanPoint p, const std::vector<PlanPoint>& polygon);
// A clamp of a 64-bit value into the 32-bit coordinate range.
int32_t ClampPlan(int64_t v);
// Bounds of points as (min x, min y, max - min + 1, ...), clamped.
CQVRect PlanPointBounds(const PlanPoint* points, uint32_t n);
