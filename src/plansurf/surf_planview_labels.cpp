// The plan view's side of its label children: making them, placing them
// around the plan (edge columns and rows, radial and centred places) and
// reporting their anchors. Every distance is taken in 64 bits: anchors
// follow projections of wire coordinates and may lie far outside the view.
#include <algorithm>
#include <vector>

#include "gl/glmatrix.h"
#include "gl/rendercontext.h"
#include "gl/shaders.h"
#include "graphics/colormap.h"
#include "plansurf/surf_planlabel.h"
#include "plansurf/surf_planview.h"

namespace {

constexpr uint32_t kMaxEdgeLabels = 32;

int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

}  // namespace

CSurf* CSurfPlanView1::CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                                   const CQVRect& rect1) {
  if (code == kPlanKindLabel) {
    InvalidateLabelLayout();
    return new CSurfPlanViewOverlay(this, id, rect0, rect1);
  }
  if (code == kPlanKindLabelText) return new CSurfPlanViewText(this, id);
  return nullptr;
}

void CSurfPlanView1::LayoutLabels(const RenderContext& ctx) {
  const uint32_t o = ctx.orientation == 1 ? 1 : 0;
  std::vector<CSurfPlanViewOverlay*> labels;
  int64_t sumX = 0, sumY = 0;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    if (c->GetKind() != kPlanKindLabel) continue;
    auto* label = dynamic_cast<CSurfPlanViewOverlay*>(c);
    if (!label) continue;
    label->UpdateAnchor(o);
    sumX += label->GetAnchorX();
    sumY += label->GetAnchorY();
    labels.push_back(label);
  }
  const int64_t n = (int64_t)labels.size();
  const CQVRect& own = m_rect[o];
  // The sums are signed: anchors left of or above the view average to a
  // negative centre.
  const int64_t cx = n >= 2 ? sumX / n : (int64_t)own.x + own.width / 2;
  const int64_t cy = n >= 2 ? sumY / n : (int64_t)own.y + own.height / 2;
  SetLabelCentre(Clamp32(cx), Clamp32(cy));
  const CQVRect area = GetLabelArea(o);
  std::vector<CSurfPlanViewOverlay*> left, right, top, bottom;
  auto add = [](std::vector<CSurfPlanViewOverlay*>& list, CSurfPlanViewOverlay* label) {
    if (list.size() < kMaxEdgeLabels) list.push_back(label);
  };
  for (CSurfPlanViewOverlay* label : labels) {
    const int64_t ax = label->GetAnchorX(), ay = label->GetAnchorY();
    const int64_t dx = ax - cx, dy = ay - cy;
    const CQVRect r = label->GetRect((int)o);
    const int64_t w = r.width, h = r.height;
    switch (label->GetPlacement(o)) {
      case 1:
        add(right, label);
        break;
      case 2:
      case 5:
        add(left, label);
        break;
      case 3:
        add(top, label);
        break;
      case 4:
        add(bottom, label);
        break;
      case 6:
        add(dy > 0 ? bottom : top, label);
        break;
      case 7:
        if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy))
          add(dx > 0 ? right : left, label);
        else
          add(dy > 0 ? bottom : top, label);
        break;
      case 8: {
        const int64_t dist = (int64_t)ISqrt((__int128)dx * dx + (__int128)dy * dy);
        if (dist == 0) break;
        const int64_t d = (w + h) / 2;
        const __int128 x = (__int128)ax - w / 2 + (__int128)dx * d / dist;
        const __int128 y = (__int128)ay - h / 2 + (__int128)dy * d / dist;
        const CQVRect place(Clamp32((int64_t)std::clamp<__int128>(x, INT32_MIN, INT32_MAX)),
                            Clamp32((int64_t)std::clamp<__int128>(y, INT32_MIN, INT32_MAX)),
                            r.width, r.height);
        label->SetRect((int)o, KeepInsideArea(place, area), 1);
        break;
      }
      case 16: {
        const CQVRect place(Clamp32(ax - w / 2), Clamp32(ay - h / 2), r.width, r.height);
        label->SetRect((int)o, KeepInsideArea(place, area), 1);
        break;
      }
      default:
        break;
    }
  }
  auto edge = [&](int mode, std::vector<CSurfPlanViewOverlay*>& list) {
    if (!list.empty()) LayoutEdgeOverlays(mode, list.data(), (uint32_t)list.size(), o, area);
  };
  edge(1, left);
  edge(2, right);
  edge(3, top);
  edge(4, bottom);
}

void CSurfPlanView1::LayoutEdgeOverlays(int mode, CSurfPlanViewOverlay** list, uint32_t n,
                                        uint32_t orientation, const CQVRect& area) {
  if (n == 0) return;
  const uint32_t o = orientation == 1 ? 1 : 0;
  const bool columns = mode == 1 || mode == 2;
  std::stable_sort(list, list + n, [columns](CSurfPlanViewOverlay* a, CSurfPlanViewOverlay* b) {
    return columns ? a->GetAnchorY() < b->GetAnchorY() : a->GetAnchorX() < b->GetAnchorX();
  });
  const int64_t lo = columns ? area.y : area.x;
  const int64_t hi = lo + (columns ? area.height : area.width) - 1;
  std::vector<int64_t> p(n), e(n);
  int64_t cursor = lo;
  for (uint32_t i = 0; i < n; i++) {
    CSurfPlanViewOverlay* label = list[i];
    const CQVRect r = label->GetRect((int)o);
    e[i] = (int64_t)(columns ? r.height : r.width) * label->GetLinkedAlpha() / 255;
    if (columns && label->GetPlacement(o) == 5) {
      p[i] = cursor + e[i] / 2;
      cursor += e[i];
    } else {
      p[i] = std::clamp<int64_t>(columns ? label->GetAnchorY() : label->GetAnchorX(), lo,
                                 std::max(lo, hi));
    }
  }
  // Spread from the middle outwards.
  const uint32_t k = n / 2;
  for (uint32_t i = k; i-- > 0;)
    if (p[i] + e[i] >= p[i + 1]) p[i] = p[i + 1] - e[i] - 1;
  for (uint32_t i = k + 1; i < n; i++)
    if (p[i] <= p[i - 1] + e[i - 1]) p[i] = p[i - 1] + e[i - 1] + 1;
  // Into the area: the lower edge first, then the upper one, which wins.
  if (p[0] - e[0] / 2 < lo) {
    int64_t bound = lo;
    for (uint32_t i = 0; i < n && p[i] - e[i] / 2 < bound; i++) {
      p[i] = bound + e[i] / 2;
      bound = p[i] + e[i] - e[i] / 2;
    }
  }
  if (p[n - 1] + e[n - 1] / 2 > hi) {
    int64_t bound = hi;
    for (uint32_t i = n; i-- > 0 && p[i] + e[i] / 2 > bound;) {
      p[i] = bound - e[i] / 2;
      bound = p[i] + e[i] / 2 - e[i];
    }
  }
  for (uint32_t i = 0; i < n; i++) {
    const CQVRect r = list[i]->GetRect((int)o);
    const int64_t w = r.width, h = r.height;
    int64_t x = 0, y = 0;
    switch (mode) {
      case 1:
        x = area.x, y = p[i] - h / 2;
        break;
      case 2:
        x = (int64_t)area.x + area.width - w - 1, y = p[i] - h / 2;
        break;
      case 3:
        x = p[i] - w / 2, y = area.y;
        break;
      default:
        x = p[i] - w / 2, y = (int64_t)area.y + area.height - h - 1;
        break;
    }
    list[i]->PlaceAt(o, CQVRect(Clamp32(x), Clamp32(y), r.width, r.height));
  }
}

void CSurfPlanView1::DrawAnchorMarker(const float* matrix, RenderContext& ctx, int32_t alpha,
                                      int32_t x, int32_t y) {
  if (!g_pShaderDisc || alpha <= 0) return;
  float m[16];
  MatrixTranslate(matrix, m, (float)((int64_t)x + ctx.offsetX), (float)((int64_t)y + ctx.offsetY),
                  0.0f);
  g_pShaderDisc->DrawDisc(&ctx, m, alpha, 0xFFFFFF, 1, CSurfPlanViewOverlay::kMarkerRadius);
}

void CSurfPlanView1::ReportOverlayAnchors() {
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    if (c->GetKind() != kPlanKindLabel) continue;
    if (!(c->GetStyle() & CSurfPlanViewOverlay::kStyleReportAnchor)) continue;
    if (auto* label = dynamic_cast<CSurfPlanViewOverlay*>(c)) label->ReportAnchor();
  }
}
