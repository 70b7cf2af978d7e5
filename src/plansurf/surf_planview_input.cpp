// The plan view's input: presses on entities (at once, or after 50 ms in
// gesture mode), drags that pan, two-pointer turns, tilts and zooms, the
// highlight of a touched entity's group and the reports of both.
//
// Everything here runs under the render-tree lock: pointer events on the
// main thread, OnTimer in the frame's timer pass. So the pending press is
// fired by whichever of release and timer comes first and cleared there:
// it fires once.
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "plansurf/surf_planview.h"
#include "surf/surf_animation.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

// Pointer flag bits of the viewer's drags.
constexpr uint32_t kFlagTurnTilt = 0x2;
constexpr uint32_t kFlagZoom = 0x4;
// Gesture mode bit of the viewer's zoom drag.
constexpr uint32_t kModeZoomDrag = 0x100;

bool IsViewerHost() {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetHost() && scene->GetHost()->IsViewer();
}

int32_t ClampI32(int64_t v) {
  return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

}  // namespace

SurfPoint CSurfPlanView1::WindowPoint(int index, SurfPoint p) {
  const CQVRect screen = GetScreenRect(index, 0);
  return SurfPoint{SurfWrap((int64_t)screen.x + p.x), SurfWrap((int64_t)screen.y + p.y)};
}

void CSurfPlanView1::SendEntityReport(uint32_t state, uint32_t orientation, int32_t x, int32_t y,
                                      uint32_t layout, uint32_t entity) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20185, 32, 0);
  msg.WriteInt(m_id);
  msg.WriteInt(4);
  msg.WriteInt(state);
  msg.WriteInt(orientation);
  msg.WriteInt((uint32_t)x);
  msg.WriteInt((uint32_t)y);
  msg.WriteInt(layout);
  msg.WriteInt(entity);
  scene->SendReport(&msg);
}

void CSurfPlanView1::CancelPendingPress() {
  if (!m_pending.pending) return;
  m_pending = PendingPress();
  if (CSurfScene* scene = GetSurfScene()) scene->RemoveTimers(this);
}

void CSurfPlanView1::HighlightEntityGroup(uint32_t layout, uint32_t entity, CPlanLayoutEntity* e,
                                          int result) {
  CPlanLayout* l = GetLayout(layout);
  if (!l || !e || (result != 2 && result != 3 && result != 4)) return;
  auto apply = [&](CPlanLayoutEntity* member, uint32_t index) {
    const uint32_t reference = (layout << 24) | (index & 0xFFFFFF);
    if (result == 2) {
      if (member->m_flags & kPlanFlagOutlineHighlight)
        AddAnimation(48, member->m_outlineBoost, member->m_outlineHighlight, 0, 0, SURF_EASE_LINEAR,
                     1, reference, 0, 0);
      if (member->m_flags & kPlanFlagFillHighlight)
        AddAnimation(49, member->m_fillBoost, member->m_fillHighlight, 0, 0, SURF_EASE_LINEAR, 1,
                     reference, 0, 0);
    } else {
      StopAnimationByKey(48, reference, -1);
      StopAnimationByKey(49, reference, -1);
      if (member->m_flags & kPlanFlagOutlineHighlight)
        AddAnimation(48, member->m_outlineHighlight, 0, kReportMs, 0, SURF_EASE_LINEAR, 1,
                     reference, 0, 0);
      if (member->m_flags & kPlanFlagFillHighlight)
        AddAnimation(49, member->m_fillHighlight, 0, kReportMs, 0, SURF_EASE_LINEAR, 1, reference,
                     0, 0);
    }
  };
  apply(e, entity);
  for (uint32_t i = 0; i < l->GetCount(); i++) {
    CPlanLayoutEntity* m = l->GetEntity(i);
    if (m == e || m->m_style != e->m_style || m->m_group != e->m_group) continue;
    apply(m, i);
  }
  if (result == 2)
    if (CSurfScene* scene = GetSurfScene(); scene && scene->GetHost())
      scene->GetHost()->PlayClickSound();
}

int CSurfPlanView1::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  CSurfScene* scene = GetSurfScene();
  // 1. A press still waiting is dropped without firing.
  if (scene) scene->RemoveTimers(this);
  m_pending = PendingPress();
  // 2.
  if (!IsVisible(index)) return kSurfNotHandled;
  // A press outside the plan belongs to the surfaces there.
  const CQVRect& rect = m_rect[Idx(index)];
  if (p.x < 0 || p.y < 0 || p.x >= rect.width || p.y >= rect.height) return kSurfNotHandled;
  // 3.
  const int base = CSurf::OnPointerDown(index, p, modifiers, clip);
  if (base != kSurfNotHandled) return base;
  const bool gestures = (m_style & PLANVIEW_STYLE_GESTURES) != 0;
  // The viewer's zoom drag takes the press whole.
  if (gestures && (modifiers & kFlagZoom) && IsViewerHost()) {
    m_gesture.x = p.x;
    m_gesture.y = ClampI32((int64_t)p.y - m_zoomState[3]);
    m_gesture.active = 1;
    return 1;
  }
  // 4.
  const SurfPoint w = WindowPoint(index, p);
  const PlanDrawContext pc = DrawContext((uint32_t)Idx(index), nullptr);
  for (uint32_t li = 0; li < m_layoutCount; li++) {
    CPlanLayout* layout = m_layouts[li];
    if (layout->m_alpha < 1) continue;
    for (uint32_t k = layout->GetCount(); k-- > 0;) {
      CPlanLayoutEntity* e = layout->GetEntity(k);
      const int answer =
          gestures
              ? e->OnPointerDown(pc, w.x, w.y, layout->m_base, layout->m_floorHeight, m_lastView)
              : e->OnPointerMove(pc, w.x, w.y, layout->m_base, layout->m_floorHeight, m_lastView);
      if (answer == 0) continue;
      if (!gestures) {
        HighlightEntityGroup(li, k, e, answer);
        SendEntityReport(1, (uint32_t)Idx(index), w.x, w.y, li, k);
        return 1;
      }
      if (scene) scene->AddTimer(this, kTapMs, 0);
      m_pending = PendingPress{1, (uint32_t)answer, (uint32_t)Idx(index), w.x, w.y, li, k, e};
      li = m_layoutCount;  // ends the search
      break;
    }
  }
  // 5.
  if (!gestures) return kSurfNotHandled;
  m_gesture.active = 1;
  m_gesture.x = p.x;
  m_gesture.y = p.y;
  m_gesture.phi = m_phi;
  m_gesture.theta = m_theta;
  m_gesture.mode = 0;
  return 1;
}

void CSurfPlanView1::FirePendingPress() {
  if (!m_pending.pending) return;
  const PendingPress press = m_pending;
  m_pending = PendingPress();
  m_gesture.active = 0;
  CPlanLayout* layout = GetLayout(press.layout);
  // The layouts are replaced together with the pending press, so the
  // recorded entity is still the one at its indexes.
  CPlanLayoutEntity* e = layout ? layout->GetEntity(press.entity) : nullptr;
  if (!e || e != press.e) return;
  PlanDrawContext pc = DrawContext(press.orientation, nullptr);
  const int answer =
      e->OnPointerMove(pc, press.x, press.y, layout->m_base, layout->m_floorHeight, m_lastView);
  HighlightEntityGroup(press.layout, press.entity, e, answer);
  SendEntityReport(1, press.orientation, press.x, press.y, press.layout, press.entity);
}

void CSurfPlanView1::OnTimer() {
  // 1.
  FirePendingPress();
  // 2.
  if (m_flags & PLANVIEW_FLAG_REPORT_DUE) {
    SendViewReport();
    m_flags &= ~PLANVIEW_FLAG_REPORT_DUE;
    ReportOverlayAnchors();
  }
}

int CSurfPlanView1::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  if (!IsVisible(index)) return kSurfNotHandled;
  const bool gestures = (m_style & PLANVIEW_STYLE_GESTURES) != 0;
  const CQVRect& rect = m_rect[Idx(index)];
  if (gestures && IsViewerHost()) {
    if (modifiers & kFlagZoom) {
      if (!m_gesture.active) {
        m_gesture.y = ClampI32((int64_t)p.y - m_zoomState[3]);
        m_gesture.active = 1;
        m_gesture.mode |= kModeZoomDrag;
      }
      // The scale stays within the zoom limits (and above 0, which the fit
      // divides by).
      int64_t scale = (int64_t)p.y - m_gesture.y;
      scale = std::min<int64_t>(std::max<int64_t>(scale, m_pinchLimits[0]), m_pinchLimits[1]);
      m_zoomState[3] = (int32_t)std::max<int64_t>(scale, 1);
      Invalidate();
      m_flags |= PLANVIEW_FLAG_LABELS_DUE | PLANVIEW_FLAG_REPORT_DUE;
      return 1;
    }
    if (m_gesture.mode & kModeZoomDrag) {
      m_gesture.mode &= ~kModeZoomDrag;
      m_gesture.active = 0;
      return CSurf::OnPointerMove(index, p, modifiers);
    }
  }
  if (!gestures || !m_gesture.active || m_gesture.mode != 0)
    return CSurf::OnPointerMove(index, p, modifiers);
  const int64_t dx = (int64_t)p.x - m_gesture.x, dy = (int64_t)p.y - m_gesture.y;
  if (m_pending.pending) {
    if (llabs(dx) < 11 && llabs(dy) < 11) return 1;
    CancelPendingPress();
  }
  if ((modifiers & kFlagTurnTilt) && IsViewerHost()) {
    // Whole degrees per surface width and height, from the angles at the
    // press; a surface without area turns nothing.
    const int64_t w = rect.width, h = rect.height;
    if (w > 0) m_phi = (float)(dx * 90 / w) + m_gesture.phi;
    if (h > 0) m_theta = std::clamp((float)(dy * 90 / h) + m_gesture.theta, 0.0f, 90.0f);
  } else {
    m_gesturePanX = (float)dx;
    m_gesturePanY = (float)dy;
  }
  Invalidate();
  m_flags |= PLANVIEW_FLAG_LABELS_DUE | PLANVIEW_FLAG_REPORT_DUE;
  return 1;
}

int CSurfPlanView1::OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) {
  // 1.
  if (!IsVisible(index) || !(m_style & PLANVIEW_STYLE_GESTURES)) return kSurfNotHandled;
  CancelPendingPress();
  const SurfPoint s1{m_pointerState[0], m_pointerState[1]};
  const SurfPoint s2{m_pointerState[2], m_pointerState[3]};
  // 2. Twist in degrees.
  const double now = atan2f((float)((int64_t)p2.y - p1.y), (float)((int64_t)p2.x - p1.x));
  const double start = atan2f((float)((int64_t)s2.y - s1.y), (float)((int64_t)s2.x - s1.x));
  const double dA = (now - start) / (M_PI / 180.0);
  // 3. The first move past a threshold fixes the mode.
  const int64_t dx1 = (int64_t)s1.x - p1.x, dx2 = (int64_t)s2.x - p2.x;
  const int64_t dy1 = (int64_t)s1.y - p1.y, dy2 = (int64_t)s2.y - p2.y;
  if (m_gesture.mode == 0) {
    if (fabs(dA) > 3.0)
      m_gesture.mode = 1;
    else if (llabs(dx1) <= 9 && llabs(dx2) <= 9 && llabs(dy2 - dy1) <= 14 &&
             llabs(dy1 + dy2) >= 10 && ((dy1 > 0 && dy2 > 0) || (dy1 < 0 && dy2 < 0)))
      m_gesture.mode = 2;
    else if (llabs(dx1) > 10 || llabs(dx2) > 10 || llabs(dy1) > 10 || llabs(dy2) > 10)
      m_gesture.mode = 4;
  }
  // 4.
  m_phi = (float)(m_gesture.phi + dA);
  const CQVRect& rect = m_rect[Idx(index)];
  const int64_t W = rect.width, H = rect.height;
  // 5.
  if (m_gesture.mode == 2) {
    if (H != 0) {
      const int64_t moved = ((int64_t)p1.y + p2.y) / 2 - ((int64_t)s1.y + s2.y) / 2;
      m_theta = std::clamp((float)moved * 90.0f / (float)H + m_gesture.theta, 0.0f, 90.0f);
    }
    Invalidate();
    m_flags |= PLANVIEW_FLAG_LABELS_DUE;
    return 1;
  }
  // 6.
  if (m_gesture.mode != 4) {
    Invalidate();
    m_flags |= PLANVIEW_FLAG_LABELS_DUE;
    return 1;
  }
  // 7. Pan and scale.
  const int64_t sx = (int64_t)s1.x - s2.x, sy = (int64_t)s1.y - s2.y;
  const int64_t cx = (int64_t)p1.x - p2.x, cy = (int64_t)p1.y - p2.y;
  const int64_t start0 =
      (int64_t)SurfIsqrt((unsigned __int128)((__int128)sx * sx + (__int128)sy * sy));
  if (start0 < 10) return 1;
  const int64_t d1 = (int64_t)SurfIsqrt((unsigned __int128)((__int128)cx * cx + (__int128)cy * cy));
  const int64_t s0 = m_zoomState[0];
  int64_t scale = d1 * s0 / start0;
  scale = std::max<int64_t>(scale, m_pinchLimits[0]);
  scale = std::min<int64_t>(scale, m_pinchLimits[1]);
  // The centre and the fit divide by the scale.
  scale = std::max<int64_t>(scale, 1);
  const int64_t mx = ((int64_t)p1.x + p2.x) / 2 - ((int64_t)s1.x + s2.x) / 2;
  const int64_t my = ((int64_t)p1.y + p2.y) / 2 - ((int64_t)s1.y + s2.y) / 2;
  const int64_t ax = (W - ((int64_t)s1.x + s2.x)) / 2, ay = (H - ((int64_t)s1.y + s2.y)) / 2;
  const int64_t ox = ax * scale / 1000 - ax * s0 / 1000 + mx;
  const int64_t oy = ay * scale / 1000 - ay * s0 / 1000 + my;
  auto centre = [&](int64_t o, int64_t c0, int64_t size) {
    const int64_t v = o * 1000 / scale + c0;
    const int64_t l = (size - size * 1000 / scale) / 2;
    int64_t r = std::min(v, l);
    if (r < -l) r = -l;
    return ClampI32(r);
  };
  m_zoomState[3] = ClampI32(scale);
  m_zoomState[4] = centre(ox, m_zoomState[1], W);
  m_zoomState[5] = centre(oy, m_zoomState[2], H);
  Invalidate();
  m_gesturePanX = (float)ox;
  m_gesturePanY = (float)oy;
  m_flags |= PLANVIEW_FLAG_LABELS_DUE | PLANVIEW_FLAG_REPORT_DUE;
  return 1;
}

int CSurfPlanView1::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  CSurfScene* scene = GetSurfScene();
  // 1. A quick tap is not lost: the release fires it.
  if (m_pending.pending) {
    if (scene) scene->RemoveTimers(this);
    OnTimer();
  }
  // 2.
  int result = CSurf::OnPointerUp(index, p, modifiers);
  if (result != kSurfNotHandled) return result;
  // 3.
  if (IsVisible(index) && !m_gesture.active) {
    const SurfPoint w = WindowPoint(index, p);
    const PlanDrawContext pc = DrawContext((uint32_t)Idx(index), nullptr);
    for (uint32_t li = 0; li < m_layoutCount; li++) {
      CPlanLayout* layout = m_layouts[li];
      if (layout->m_alpha < 1 || layout->GetCount() == 0) continue;
      for (uint32_t k = 0; k < layout->GetCount(); k++) {
        CPlanLayoutEntity* e = layout->GetEntity(k);
        const int r =
            e->OnPointerUp(pc, w.x, w.y, layout->m_base, layout->m_floorHeight, m_lastView);
        if (r == 0) continue;
        HighlightEntityGroup(li, k, e, r);
        SendEntityReport(r == 4 ? 2 : 0, (uint32_t)Idx(index), w.x, w.y, li, k);
        return 1;
      }
    }
  }
  // 4.
  const bool wasActive = m_gesture.active != 0;
  m_gesture.active = 0;
  result = CSurf::OnPointerUp(index, p, modifiers);
  m_panX += m_gesturePanX;
  m_panY += m_gesturePanY;
  m_gesturePanX = m_gesturePanY = 0;
  if (wasActive && scene) scene->AddTimer(this, kReportMs, 0);
  return result;
}
