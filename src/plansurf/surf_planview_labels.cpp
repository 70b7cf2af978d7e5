// The plan view's side of its label children: making them, placing them
// around the plan and reporting their anchors.
#include "plansurf/surf_planview.h"

CSurf* CSurfPlanView1::CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                                   const CQVRect& rect1) {
  return nullptr;
}

void CSurfPlanView1::LayoutLabels(const RenderContext& ctx) {}

void CSurfPlanView1::LayoutEdgeOverlays(int mode, CSurfPlanViewOverlay** list, uint32_t n,
                                        uint32_t orientation, const CQVRect& area) {}

void CSurfPlanView1::DrawAnchorMarker(const float* matrix, RenderContext& ctx, int32_t alpha,
                                      int32_t x, int32_t y) {}

void CSurfPlanView1::ReportOverlayAnchors() {}
