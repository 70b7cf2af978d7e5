// The plan view's label children: surfaces that follow plan entities on the
// screen.
//
// - CSurfPlanViewOverlay (type 35): a label container linked to one text or
//   point entity. The plan view places it by its placement code (near the
//   entity, in an edge column or row of the label area, pushed away from the
//   labels' centre, or centred on it) and it draws a thin line from the
//   entity to itself. A label linked to a video map only hands its children
//   (a camera surface) the entity's render delegate.
// - CSurfPlanViewText (type 34): a text centred on a linked entity.
//
// The link is the entity at (layout index, entity index) of the plan view's
// current layouts, looked up again wherever it is used: a payload that
// replaces the layouts deletes the entities, and a label keeps no pointer
// to them.
//
// Threads: payloads on the dispatching thread, drawing and the label
// layout on the render thread, all under the scene's render-tree lock. GL
// buffers are made and filled only while drawing and deleted through the
// deletion queue.
#pragma once

#include <stdint.h>

#include "plan/planentity.h"
#include "surf/surf.h"
#include "surf/surf_text.h"

class CSurfPlanView1;

class CSurfPlanViewOverlay : public CSurf {
 public:
  enum : uint32_t {
    kPlacedOrientation0 = 0x10000000,  // state flags
    kPlacedOrientation1 = 0x20000000,
    kStyleReportAnchor = 0x20000000,  // style
  };
  enum : uint32_t { kAnimateWidth = 65, kAnimateHeight = 66 };
  static constexpr uint32_t kGlideMs = 500;
  static constexpr float kMarkerRadius = 5.0f;
  static constexpr float kLineHalfWidth = 2.25f;

  // One vertex of the connecting line: position, then R, G, B, A bytes.
  struct LineVertex {
    float x, y, z;
    uint8_t rgba[4];
  };

  CSurfPlanViewOverlay(CSurfPlanView1* view, uint32_t id, const CQVRect& rect0,
                       const CQVRect& rect1);
  ~CSurfPlanViewOverlay() override;

  CRenderDelegate* GetRenderDelegate(CSurf* asking) override;
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void PaintOverlay(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  // Layout index, entity index.
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  // 0x10000 animates the width, 0x20000 the height of the display
  // orientation's rectangle to the value over the argument in ms.
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  // The linked entity's second alpha, 255 without a link.
  uint32_t GetStateAlpha() override;
  void OnAnimation(CSurfAnimation* animation) override;

  // The linked entity's screen-coordinate provider in the current layouts.
  CScreenCoordinateProvider* GetLink();
  // The linked entity's alpha, 255 without a link.
  int32_t GetLinkedAlpha();
  // Placement code for an orientation: style bits 16-23 for 0, bits 24-31
  // without bit 29 for 1.
  uint32_t GetPlacement(uint32_t orientation) const;
  // The entity's screen position less the plan view's screen origin for
  // that orientation; nothing without a link.
  void UpdateAnchor(uint32_t orientation);
  // The first placement in an orientation jumps there; a later different
  // one glides over 500 ms.
  void PlaceAt(uint32_t orientation, const CQVRect& rect);
  // Sends 20227 {id, anchor x, anchor y} when the anchor moved since the
  // last report.
  void ReportAnchor();
  int32_t GetAnchorX() const { return m_anchor.x; }
  int32_t GetAnchorY() const { return m_anchor.y; }
  int32_t GetLayoutIndex() const { return m_layout; }
  int32_t GetEntityIndex() const { return m_entity; }
  const CQVRect& GetLastPlacement() const { return m_lastPlacement; }
  // The line's vertices from s to e with the strip's colours.
  static void BuildLine(PlanPoint s, PlanPoint e, LineVertex out[6]);
  // GL buffer names of the line (tests): -1 until made.
  uint32_t GetLineBuffer(int i) const { return m_buffers[i & 1]; }

 private:
  CSurfPlanView1* View() const;
  // The line alpha of PaintOverlay: layout, handed, linked and own alpha.
  int32_t LabelAlpha(int alpha);
  void DrawConnector(const float* matrix, RenderContext& ctx, int32_t alpha, PlanPoint s,
                     PlanPoint e);

  uint32_t m_viewId;
  int32_t m_layout = 0, m_entity = 0;
  PlanPoint m_anchor = {0, 0};
  PlanPoint m_reported = {0, 0};
  uint32_t m_buffers[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  uint32_t m_current = 0;
  LineVertex m_line[6] = {};
  PlanPoint m_cached[2] = {{0, 0}, {0, 0}};
  bool m_cachedValid = false;
  CQVRect m_lastPlacement = CQVRect(0, 0, 0, 0);
};

class CSurfPlanViewText : public CSurfText {
 public:
  CSurfPlanViewText(CSurfPlanView1* view, uint32_t id);

  // Layout index, entity index, then the type-24 text payload.
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  // Sized to the measured text when it changed, centred on the entity.
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  CScreenCoordinateProvider* GetLink();
  int32_t GetLayoutIndex() const { return m_layout; }

 private:
  CSurfPlanView1* View() const;

  int32_t m_layout = 0, m_entity = 0;
  int32_t m_textWidth = 0, m_textHeight = 0, m_textExtra = 0;
  bool m_measured = false;
};

// ((layout alpha x alpha) / 255 x linked alpha) / 255, each step in 64
// bits and the result kept within 0..255.
int32_t PlanLabelAlpha(int64_t layoutAlpha, int64_t alpha, int64_t linkedAlpha);
// The rectangle moved inside the area: right and bottom edges first, then
// left and top (which win).
CQVRect KeepInsideArea(CQVRect r, const CQVRect& area);
