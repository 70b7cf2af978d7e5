#include "plansurf/surf_planlabel.h"

#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/rendercontext.h"
#include "gl/shaders.h"
#include "graphics/colormap.h"
#include "graphics/fontserver.h"
#include "graphics/graphstore.h"
#include "plansurf/surf_planview.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

namespace {

int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// The entity's screen position less the plan view's screen origin.
PlanPoint AnchorOf(CScreenCoordinateProvider* link, CSurf* view, uint32_t orientation) {
  const PlanPoint p = UnpackPlanPoint(link->GetScreenPosition());
  const CQVRect origin = view->GetScreenRect((int)orientation, 0);
  return {Clamp32((int64_t)p.x - origin.x), Clamp32((int64_t)p.y - origin.y)};
}

}  // namespace

int32_t PlanLabelAlpha(int64_t layoutAlpha, int64_t alpha, int64_t linkedAlpha) {
  const int64_t a = (layoutAlpha * alpha / 255) * linkedAlpha / 255;
  return (int32_t)std::clamp<int64_t>(a, 0, 255);
}

CQVRect KeepInsideArea(CQVRect r, const CQVRect& a) {
  const int64_t right = (int64_t)r.x + r.width - 1, bottom = (int64_t)r.y + r.height - 1;
  const int64_t areaRight = (int64_t)a.x + a.width - 1, areaBottom = (int64_t)a.y + a.height - 1;
  int64_t x = r.x, y = r.y;
  if (right > areaRight) x -= right - areaRight;
  if (bottom > areaBottom) y -= bottom - areaBottom;
  if (x < a.x) x = a.x;
  if (y < a.y) y = a.y;
  r.x = Clamp32(x);
  r.y = Clamp32(y);
  return r;
}

// --- CSurfPlanViewOverlay -----------------------------------------------------------------------

CSurfPlanViewOverlay::CSurfPlanViewOverlay(CSurfPlanView1* view, uint32_t id, const CQVRect& rect0,
                                           const CQVRect& rect1)
    : CSurf(view, id, rect0, rect1, kPlanKindLabel), m_viewId(view ? view->GetId() : 0) {}

// The plan view may be gone already (a removed label waits on the garbage
// list, its parent pointer kept): it is looked up by id.
CSurfPlanViewOverlay::~CSurfPlanViewOverlay() {
  for (uint32_t name : m_buffers)
    if (name != 0xFFFFFFFF) CGraphicStore::DeleteBuffer(name);
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene ? scene->GetRoot() : nullptr;
  CSurf* view = root && m_viewId ? root->FindById(m_viewId) : nullptr;
  if (view && (view->GetKind() == 32 || view->GetKind() == 60))
    view->SetFlags(view->GetFlags() | PLANVIEW_FLAG_LABELS_DUE);
}

CSurfPlanView1* CSurfPlanViewOverlay::View() const {
  return dynamic_cast<CSurfPlanView1*>(m_parent);
}

CScreenCoordinateProvider* CSurfPlanViewOverlay::GetLink() {
  CSurfPlanView1* view = View();
  return view ? view->GetEntityScreenCoordinateProvider(m_layout, m_entity) : nullptr;
}

int32_t CSurfPlanViewOverlay::GetLinkedAlpha() {
  CScreenCoordinateProvider* link = GetLink();
  return link ? link->GetAlpha() : 255;
}

uint32_t CSurfPlanViewOverlay::GetStateAlpha() {
  CScreenCoordinateProvider* link = GetLink();
  return link ? (uint32_t)link->GetSecondAlpha() : 255;
}

uint32_t CSurfPlanViewOverlay::GetPlacement(uint32_t orientation) const {
  return orientation == 1 ? (m_style >> 24) & ~0x20u & 0xFF : (m_style >> 16) & 0xFF;
}

CRenderDelegate* CSurfPlanViewOverlay::GetRenderDelegate(CSurf* asking) {
  CSurfPlanView1* view = View();
  return view ? view->GetEntityRenderDelegate(m_layout, m_entity) : nullptr;
}

void CSurfPlanViewOverlay::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_layout = (int32_t)msg->GetInt();
  m_entity = (int32_t)msg->GetInt();
}

void CSurfPlanViewOverlay::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code != 0x10000 && code != 0x20000) return;
  CSurfScene* scene = GetSurfScene();
  const int o = scene ? (int)scene->GetOrientation() : 0;
  const CQVRect& r = m_rect[Idx(o)];
  const bool width = code == 0x10000;
  AddAnimation(width ? kAnimateWidth : kAnimateHeight, width ? r.width : r.height, (int32_t)value,
               argument, 0, 2, 1, 0, 0, 0);
}

void CSurfPlanViewOverlay::OnAnimation(CSurfAnimation* a) {
  const uint32_t type = a->GetType();
  if (type != kAnimateWidth && type != kAnimateHeight) {
    CSurf::OnAnimation(a);
    return;
  }
  CQVRect& r = m_rect[Idx(a->GetIndex())];
  (type == kAnimateWidth ? r.width : r.height) = a->GetValue();
  if (CSurfPlanView1* view = View()) view->InvalidateLabelLayout();
  Invalidate();
}

void CSurfPlanViewOverlay::UpdateAnchor(uint32_t orientation) {
  CScreenCoordinateProvider* link = GetLink();
  if (link) m_anchor = AnchorOf(link, m_parent, orientation);
}

void CSurfPlanViewOverlay::PlaceAt(uint32_t orientation, const CQVRect& rect) {
  const uint32_t placed = orientation == 1 ? kPlacedOrientation1 : kPlacedOrientation0;
  const int o = Idx((int)orientation);
  if (!(m_flags & placed)) {
    m_flags |= placed;
    m_lastPlacement = rect;
    SetRect(o, rect, 0);
    return;
  }
  if (rect == m_lastPlacement) return;
  m_lastPlacement = rect;
  AnimateRect(o, 6, m_rect[o], rect, 0, kGlideMs, 0, 4, 0);
}

void CSurfPlanViewOverlay::ReportAnchor() {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  UpdateAnchor(scene->GetOrientation());
  if (m_anchor == m_reported) return;
  m_reported = m_anchor;
  CQVMSG msg(0, 20227, 12, 0);
  msg.WriteInt(m_id);
  msg.WriteInt((uint32_t)m_anchor.x);
  msg.WriteInt((uint32_t)m_anchor.y);
  scene->SendReport(&msg);
}

int32_t CSurfPlanViewOverlay::LabelAlpha(int alpha) {
  CSurfPlanView1* view = View();
  const int32_t a =
      PlanLabelAlpha(view ? view->GetLayoutAlpha(m_layout) : 255, alpha, GetLinkedAlpha());
  return (int32_t)((int64_t)a * m_alpha / 255);
}

int CSurfPlanViewOverlay::Render(int alpha, CRectStack& clip, const float* matrix,
                                 RenderContext& ctx) {
  if (!GetLink()) return 0;
  CSurfPlanView1* view = View();
  return CSurf::Render(
      PlanLabelAlpha(view ? view->GetLayoutAlpha(m_layout) : 255, alpha, GetLinkedAlpha()), clip,
      matrix, ctx);
}

void CSurfPlanViewOverlay::PaintOverlay(int alpha, CRectStack& clip, const float* matrix,
                                        RenderContext& ctx) {
  CScreenCoordinateProvider* link = GetLink();
  if (!link) return;
  const int32_t a = LabelAlpha(alpha);
  const uint32_t o = ctx.orientation == 1 ? 1 : 0;
  const PlanPoint s = AnchorOf(link, m_parent, o);
  CQVRect r = m_rect[o];
  if (GetPlacement(o) == 0) {
    r.x = Clamp32((int64_t)s.x - r.width / 2);
    r.y = Clamp32((int64_t)s.y - r.height / 2);
    SetRect((int)o, r, 1);
    return;
  }
  const int64_t right = (int64_t)r.x + r.width - 1, bottom = (int64_t)r.y + r.height - 1;
  const int64_t ex = std::max<int64_t>(s.x - right, (int64_t)r.x - s.x);
  const int64_t ey = std::max<int64_t>((int64_t)r.y - s.y, s.y - bottom);
  if (ey <= 0 && ex < 1) return;  // the anchor lies inside the label
  PlanPoint e;
  if (ex > ey)
    e = {s.x < r.x ? r.x : Clamp32(right), Clamp32((int64_t)r.y + r.height / 2)};
  else
    e = {Clamp32((int64_t)r.x + r.width / 2), s.y < r.y ? r.y : Clamp32(bottom)};
  DrawConnector(matrix, ctx, a, s, e);
}

void CSurfPlanViewOverlay::BuildLine(PlanPoint s, PlanPoint e, LineVertex out[6]) {
  const int64_t dx = (int64_t)e.x - s.x, dy = (int64_t)e.y - s.y;
  const uint64_t length = ISqrt((__int128)dx * dx + (__int128)dy * dy);
  const float ux = length ? (float)dx / (float)length : 0,
              uy = length ? (float)dy / (float)length : 0;
  const float nx = uy * kLineHalfWidth, ny = -ux * kLineHalfWidth;
  const float sx = (float)s.x, sy = (float)s.y, ex = (float)e.x, ey = (float)e.y;
  const float pos[6][2] = {{sx + nx, sy + ny}, {ex + nx, ey + ny}, {sx, sy},
                           {ex, ey},           {sx - nx, sy - ny}, {ex - nx, ey - ny}};
  for (int i = 0; i < 6; i++) {
    out[i] = {pos[i][0], pos[i][1], 0.0f, {0, 0, 0, 0}};
    if (i == 2 || i == 3) memset(out[i].rgba, 255, 4);
  }
}

void CSurfPlanViewOverlay::DrawConnector(const float* matrix, RenderContext& ctx, int32_t alpha,
                                         PlanPoint s, PlanPoint e) {
  if (alpha <= 0) return;
  CSurfPlanView1* view = View();
  if (view) view->DrawAnchorMarker(matrix, ctx, alpha, s.x, s.y);
  if (!g_pShaderRGBA || s == e) return;
  const uint32_t o = ctx.orientation == 1 ? 1 : 0;
  const bool same = m_cachedValid && s == m_cached[0] && e == m_cached[1];
  if (!same) {
    LineVertex line[6];
    BuildLine(s, e, line);
    // A gliding label moves every frame: its line is drawn from memory
    // rather than uploaded each time.
    if (!(m_rect[o] == m_lastPlacement)) {
      g_pShaderRGBA->Draw(&ctx, matrix, alpha, 0, GL_TRIANGLE_STRIP, 6, 1, line);
      return;
    }
    memcpy(m_line, line, sizeof(m_line));
    m_cached[0] = s;
    m_cached[1] = e;
    m_cachedValid = true;
    m_current ^= 1;
  }
  uint32_t& name = m_buffers[m_current];
  if (!same || name == 0xFFFFFFFF) {
    const bool fresh = name == 0xFFFFFFFF;
    if (fresh) glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    if (fresh)
      CGLUploads::BufferData(GL_ARRAY_BUFFER, sizeof(m_line), m_line, GL_DYNAMIC_DRAW);
    else
      CGLUploads::BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(m_line), m_line);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  g_pShaderRGBA->Draw(&ctx, matrix, alpha, name, GL_TRIANGLE_STRIP, 6, 1, nullptr);
}

// --- CSurfPlanViewText ----------------------------------------------------------------------

CSurfPlanViewText::CSurfPlanViewText(CSurfPlanView1* view, uint32_t id)
    : CSurfText(view, id, CQVRect(0, 0, 0, 0), CQVRect(0, 0, 0, 0), 24) {}

CSurfPlanView1* CSurfPlanViewText::View() const {
  return dynamic_cast<CSurfPlanView1*>(m_parent);
}

CScreenCoordinateProvider* CSurfPlanViewText::GetLink() {
  CSurfPlanView1* view = View();
  return view ? view->GetEntityScreenCoordinateProvider(m_layout, m_entity) : nullptr;
}

void CSurfPlanViewText::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_layout = (int32_t)msg->GetInt();
  m_entity = (int32_t)msg->GetInt();
  CSurfText::ReadPayload(msg, headerBits);
  m_measured = false;
}

// The entity's position is in window pixels; the text's rectangle is in
// the plan view's coordinates, so the view's screen origin is taken off
// (the same place as the overlay's anchor wherever the view lies).
int CSurfPlanViewText::Render(int alpha, CRectStack& clip, const float* matrix,
                              RenderContext& ctx) {
  CScreenCoordinateProvider* link = GetLink();
  if (!link) return 0;
  const uint32_t o = ctx.orientation == 1 ? 1 : 0;
  if (!m_measured || (m_flags & kFlagStale)) {
    m_measured = true;
    CFontServer* fonts = GetFontServer();
    int half = 0;
    const uint64_t extent =
        fonts ? fonts->GetTextExtent(GetLineHeight((int)o), 0, m_text, 1, 0, 1, &half) : 0;
    m_textWidth = (int32_t)(uint32_t)extent;
    m_textHeight = (int32_t)(uint32_t)(extent >> 32);
    m_textExtra = half;
    for (CQVRect& r : m_rect) {
      r.width = m_textWidth;
      r.height = m_textHeight;
    }
  }
  const PlanPoint p = AnchorOf(link, m_parent, o);
  CQVRect r = m_rect[o];
  r.x = Clamp32((int64_t)p.x - r.width / 2);
  r.y = Clamp32((int64_t)p.y - r.height / 2);
  m_rect[o] = r;
  CSurfPlanView1* view = View();
  return CSurfText::Render(
      PlanLabelAlpha(view ? view->GetLayoutAlpha(m_layout) : 255, alpha, link->GetAlpha()), clip,
      matrix, ctx);
}
