// CSurfPlanView1: the surface that shows the controller's floor plans (type
// codes 32 and 60). It owns up to eight layouts (one per floor), draws them
// in three dimensions through the entities' draw operations on the shader
// set, lets the user turn, tilt, pan and zoom the view, highlights and
// reports touched entities, places its label children around the plan and
// applies the controller's view, layout and entity commands as animations.
//
// Threads: the payload and the commands arrive on the thread that dispatches
// controller messages, pointer input on the main thread, Paint, animations
// and timers on the animation thread; all of them under the scene's
// render-tree lock (a timer pass runs inside the frame, which holds it). The
// plan view has no lock of its own: the layouts it owns and the pending
// press are only touched under that lock.
#pragma once

#include <stdint.h>

#include "plan/plangl.h"
#include "plan/planlayout.h"
#include "surf/surf.h"

class CRenderDelegate;
class CSurfPlanViewOverlay;

// Style and state bits of the plan view.
enum : uint32_t {
  PLANVIEW_STYLE_GESTURES = 0x800,
  PLANVIEW_STYLE_FIT = 0x1000,
  PLANVIEW_FLAG_LABELS_DUE = 0x40000000,
  PLANVIEW_FLAG_REPORT_DUE = 0x20000000,
};

// Surface kinds of the label children.
enum : uint32_t { kPlanKindLabelText = 34, kPlanKindLabel = 35 };

class CSurfPlanView1 : public CSurf {
 public:
  static constexpr uint32_t kMaxLayouts = 8;
  static constexpr uint32_t kTapMs = 50;
  static constexpr uint32_t kReportMs = 250;

  CSurfPlanView1(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                 uint32_t code);
  ~CSurfPlanView1() override;

  CSurf* CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                     const CQVRect& rect1) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void OnAnimation(CSurfAnimation* animation) override;
  void OnTimer() override;
  void OnCustomMessage(CQVMSG* msg) override;
  void Jog(const uint32_t* block) override;

  // --- Model ------------------------------------------------------------------
  uint32_t GetLayoutCount() const { return m_layoutCount; }
  CPlanLayout* GetLayout(uint32_t index) const {
    return index < m_layoutCount ? m_layouts[index] : nullptr;
  }
  // An entity reference is (layout index << 24) | entity index; none when
  // either index is out of range.
  CPlanLayoutEntity* GetEntity(uint32_t reference) const;
  // Field codes 1 outline colour, 2 fill colour, 3 alpha, 4 outline boost,
  // 5 fill boost; anything out of range changes nothing.
  void SetEntityField(uint32_t layout, uint32_t entity, uint32_t field, int32_t value);
  // 255 for an index out of range.
  int32_t GetLayoutAlpha(int32_t layout) const;
  CScreenCoordinateProvider* GetEntityScreenCoordinateProvider(int32_t layout, int32_t entity);
  CRenderDelegate* GetEntityRenderDelegate(int32_t layout, int32_t entity);

  // --- View ---------------------------------------------------------------------
  float GetRotationAngle() const { return m_phi; }
  float GetTiltAngle() const { return m_theta; }
  void SetRotationAngle(float degrees) { m_phi = degrees; }
  void SetTiltAngle(float degrees) { m_theta = degrees; }
  float GetPanX() const { return m_panX; }
  float GetPanY() const { return m_panY; }
  float GetGesturePanX() const { return m_gesturePanX; }
  float GetGesturePanY() const { return m_gesturePanY; }
  void SetGesturePan(float x, float y);
  int32_t GetZoomScale() const { return m_zoomState[3]; }
  void SetZoomScale(int32_t scale) { m_zoomState[3] = scale; }
  // The view matrix of the last frame (entities project and hit-test with
  // it); identity before the first frame.
  const float* GetLastViewMatrix() const { return m_lastView; }
  uint32_t GetFrameIntervalAsked() const { return m_frameInterval; }
  // The fitted region of style 0x1000: the union of the layouts' rotated
  // bounds, (0, 0, 1000, 100) when none has one.
  CQVRect GetPlanBounds();
  // The view matrix of a frame of width x height at screen (sx, sy) from
  // the handed matrix (also used by tests); false when the surface has no
  // area (no plan is drawn then).
  bool BuildViewMatrix(const float* matrix, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       float* out);
  // The light of lit walls and stairs for the current angles and pan.
  PlanLight ComputeLight() const;

  // --- Labels ----------------------------------------------------------------------
  void InvalidateLabelLayout() { m_flags |= PLANVIEW_FLAG_LABELS_DUE; }
  // CSurfPlanViewOverlay::ReportAnchor of every label child with style bit
  // 0x20000000.
  void ReportOverlayAnchors();
  // The labels' places for orientation o (runs in Paint when due).
  void LayoutLabels(const RenderContext& ctx);
  void LayoutEdgeOverlays(int mode, CSurfPlanViewOverlay** list, uint32_t n, uint32_t orientation,
                          const CQVRect& area);
  void DrawAnchorMarker(const float* matrix, RenderContext& ctx, int32_t alpha, int32_t x,
                        int32_t y);
  CQVRect GetLabelArea(uint32_t orientation) const { return m_labelArea[orientation == 1]; }
  void SetLabelArea(uint32_t orientation, const CQVRect& area) {
    m_labelArea[orientation == 1] = area;
  }
  int32_t GetLabelCentreX() const { return m_labelCentre[0]; }
  int32_t GetLabelCentreY() const { return m_labelCentre[1]; }
  void SetLabelCentre(int32_t x, int32_t y) {
    m_labelCentre[0] = x;
    m_labelCentre[1] = y;
  }

  // --- Commands and reports -----------------------------------------------------------
  void OnEntityMessage(uint32_t reference, CQVMSG* msg);
  void SendViewReport();
  // The shortest-way target (tenths of a degree) of the camera animation's
  // rotation word d (thousandths) from the current c (tenths).
  static int32_t ShortestTurnTarget(int32_t c, int32_t d);
  // Highlight of an entity and its group for an entity answer.
  void HighlightEntityGroup(uint32_t layout, uint32_t entity, CPlanLayoutEntity* e, int result);

  // Whether a press waits for its 50 ms (tests).
  bool HasPendingPress() const { return m_pending.pending != 0; }

 private:
  struct PendingPress {
    uint32_t pending = 0;
    uint32_t result = 0;
    uint32_t orientation = 0;
    int32_t x = 0, y = 0;
    uint32_t layout = 0, entity = 0;
    CPlanLayoutEntity* e = nullptr;
  };
  struct Gesture {
    uint32_t mode = 0;  // 0 undecided, 1 rotate, 2 tilt, 4 pan/scale
    int32_t x = 0, y = 0;
    uint32_t active = 0;
    float phi = 0, theta = 0;
  };

  void DeleteLayouts();
  void ReadLayouts(CQVMSG* msg);
  void SortLayoutOrder();
  void UpdateFrameRequest(uint32_t interval);
  PlanDrawContext DrawContext(uint32_t orientation, CPlanGL* gl);
  // Main-window point of a point in this surface's coordinates.
  SurfPoint WindowPoint(int index, SurfPoint p);
  void SendEntityReport(uint32_t state, uint32_t orientation, int32_t x, int32_t y, uint32_t layout,
                        uint32_t entity);
  void CancelPendingPress();
  void FirePendingPress();
  void ApplyEntityAnimation(CSurfAnimation* a);
  void AnimateCamera(CQVMSG* msg);

  CPlanLayout* m_layouts[kMaxLayouts] = {};
  uint32_t m_layoutCount = 0;
  CPlanLayout* m_drawOrder[kMaxLayouts] = {};
  float m_gesturePanX = 0, m_gesturePanY = 0;
  float m_panX = 0, m_panY = 0;
  float m_theta = 0, m_phi = 0;
  float m_lastView[16];
  Gesture m_gesture;
  CQVRect m_planRect{0, 0, 1000, 1000};
  int32_t m_labelCentre[2] = {0, 0};
  PendingPress m_pending;
  CQVRect m_labelArea[2];
  uint32_t m_frameInterval = 0;
  uint32_t m_quadrant = 0;
  bool m_quadrantKnown = false;
};

// Registers the plan view's surface type codes (32 and 60) and the plan
// entities that live with it; call at start-up before messages are read.
void RegisterPlanSurfTypes();
