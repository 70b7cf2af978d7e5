#include "plansurf/surf_planview.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "plan/planwall.h"
#include "plansurf/planglshaders.h"
#include "surf/surfscene.h"

CSurfPlanView1::CSurfPlanView1(CSurf* parent, uint32_t id, const CQVRect& rect0,
                               const CQVRect& rect1, uint32_t code)
    : CSurf(parent, id, rect0, rect1, code) {
  // Current and pinch-start scale: the plan starts at a fifth of the fit.
  m_zoomState[0] = m_zoomState[3] = 200;
  m_pinchLimits[0] = 250;
  MatrixIdentity(m_lastView);
}

CSurfPlanView1::~CSurfPlanView1() {
  if (m_frameInterval)
    if (CSurfScene* scene = GetSurfScene()) scene->RemoveFrameRateRequest(this);
  DeleteLayouts();
}

void CSurfPlanView1::DeleteLayouts() {
  for (uint32_t i = 0; i < m_layoutCount; i++) {
    delete m_layouts[i];
    m_layouts[i] = nullptr;
    m_drawOrder[i] = nullptr;
  }
  m_layoutCount = 0;
  // The press waiting for its 50 ms named an entity of the old layouts.
  if (CSurfScene* scene = GetSurfScene(); scene && m_pending.pending) scene->RemoveTimers(this);
  m_pending = PendingPress();
}

// Walls are joined once per layout: every ordinary wall collects the doors
// and windows that cut it.
static void JoinWalls(CPlanLayout* layout) {
  std::vector<CPlanLayoutOrthoWall*> walls, openings;
  for (uint32_t i = 0; i < layout->GetCount(); i++) {
    CPlanLayoutEntity* e = layout->GetEntity(i);
    if (e->m_type != kPlanTypeWall) continue;
    auto* wall = static_cast<CPlanLayoutOrthoWall*>(e);
    wall->BuildOutline();
    wall->SplitRings();
    (wall->m_style == 0 ? walls : openings).push_back(wall);
  }
  for (CPlanLayoutOrthoWall* wall : walls)
    wall->CollectOpenings(openings.data(), (uint32_t)openings.size());
}

void CSurfPlanView1::ReadLayouts(CQVMSG* msg) {
  const uint32_t n = std::min<uint32_t>(msg->GetByte(), kMaxLayouts);
  for (uint32_t i = 0; i < n; i++) {
    auto* layout = new CPlanLayout();
    layout->ReadMessage(*msg, 0);
    JoinWalls(layout);
    m_layouts[m_layoutCount++] = layout;
    if (m_kind == 60) layout->m_alpha = (int32_t)SurfClamp255(msg->GetInt());
  }
}

void CSurfPlanView1::SortLayoutOrder() {
  std::copy(m_layouts, m_layouts + m_layoutCount, m_drawOrder);
  std::stable_sort(m_drawOrder, m_drawOrder + m_layoutCount,
                   [](const CPlanLayout* a, const CPlanLayout* b) {
                     return CPlanLayout::CompareBase(a, b) < 0;
                   });
}

static CQVRect ReadArea(CQVMSG* msg) {
  CDXYRect r = msg->GetDXYRect();
  return CQVRect(r.x, r.y, r.width, r.height);
}

void CSurfPlanView1::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  DeleteLayouts();
  ReadLayouts(msg);
  m_labelArea[0] = ReadArea(msg);
  m_labelArea[1] = ReadArea(msg);
  SortLayoutOrder();
  if (m_kind == 60) {
    m_panX = (float)msg->GetInt();
    m_panY = (float)msg->GetInt();
    m_theta = (float)(msg->GetInt() / 1000.0);
    m_phi = (float)(msg->GetInt() / 1000.0);
    m_zoomState[3] = msg->GetInt();
    const int32_t m = msg->GetInt();
    for (int32_t i = 0; i < m; i++) {
      const uint32_t layout = (uint32_t)msg->GetInt(), entity = (uint32_t)msg->GetInt();
      const uint32_t field = (uint32_t)msg->GetInt();
      const int32_t value = msg->GetInt();
      SetEntityField(layout, entity, field, value);
      // A count larger than the message stops at its end: the words left
      // would all read as 0 anyway.
      if (msg->HasError() || msg->GetPosition() >= msg->GetLength()) break;
    }
  }
  m_flags |= PLANVIEW_FLAG_LABELS_DUE;
  Invalidate();
}

// --- Model ------------------------------------------------------------------------

CPlanLayoutEntity* CSurfPlanView1::GetEntity(uint32_t reference) const {
  CPlanLayout* layout = GetLayout(reference >> 24);
  return layout ? layout->GetEntity(reference & 0xFFFFFF) : nullptr;
}

void CSurfPlanView1::SetEntityField(uint32_t layout, uint32_t entity, uint32_t field,
                                    int32_t value) {
  CPlanLayout* l = GetLayout(layout);
  CPlanLayoutEntity* e = l ? l->GetEntity(entity) : nullptr;
  if (!e) return;
  switch (field) {
    case 1:
      e->m_outlineColour = (uint32_t)value;
      break;
    case 2:
      e->m_fillColour = (uint32_t)value;
      break;
    case 3:
      e->m_alpha = (int32_t)SurfClamp255(value);
      break;
    case 4:
      e->m_outlineBoost = value;
      break;
    case 5:
      e->m_fillBoost = value;
      break;
    default:
      break;
  }
}

int32_t CSurfPlanView1::GetLayoutAlpha(int32_t layout) const {
  CPlanLayout* l = layout >= 0 ? GetLayout((uint32_t)layout) : nullptr;
  return l ? l->m_alpha : 255;
}

CScreenCoordinateProvider* CSurfPlanView1::GetEntityScreenCoordinateProvider(int32_t layout,
                                                                             int32_t entity) {
  CPlanLayout* l = layout >= 0 ? GetLayout((uint32_t)layout) : nullptr;
  return l ? l->GetEntityScreenCoordinateProvider(entity) : nullptr;
}

CRenderDelegate* CSurfPlanView1::GetEntityRenderDelegate(int32_t layout, int32_t entity) {
  CPlanLayout* l = layout >= 0 ? GetLayout((uint32_t)layout) : nullptr;
  return l ? l->GetEntityRenderDelegate(entity) : nullptr;
}

void CSurfPlanView1::SetGesturePan(float x, float y) {
  Invalidate();
  m_gesturePanX = x;
  m_gesturePanY = y;
}

// --- Drawing ---------------------------------------------------------------------------

CQVRect CSurfPlanView1::GetPlanBounds() {
  bool any = false;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (uint32_t i = 0; i < m_layoutCount; i++) {
    const CQVRect r = m_layouts[i]->GetRotatedBounds(m_phi);
    if (r.width < 1 || r.height < 1) continue;
    const int64_t rr = (int64_t)r.x + r.width - 1, rb = (int64_t)r.y + r.height - 1;
    if (!any) {
      left = r.x, top = r.y, right = rr, bottom = rb;
      any = true;
    } else {
      left = std::min<int64_t>(left, r.x);
      top = std::min<int64_t>(top, r.y);
      right = std::max(right, rr);
      bottom = std::max(bottom, rb);
    }
  }
  if (!any) return CQVRect(0, 0, 1000, 100);
  return CQVRect((int32_t)left, (int32_t)top, ClampPlan(right - left + 1),
                 ClampPlan(bottom - top + 1));
}

bool CSurfPlanView1::BuildViewMatrix(const float* matrix, int32_t sx, int32_t sy, int32_t W,
                                     int32_t H, float* out) {
  // A surface without area has nothing to fit the plan into.
  if (W <= 0 || H <= 0) return false;
  const bool fit = (m_style & PLANVIEW_STYLE_FIT) != 0;
  const CQVRect R = fit ? GetPlanBounds() : m_planRect;
  const int64_t rw = std::max<int64_t>(1, R.width), rh = std::max<int64_t>(1, R.height);
  int64_t f;
  if ((int64_t)W * 1000 / H > (int64_t)((uint64_t)rw * 1000 / (uint64_t)rh))
    f = (int64_t)H * 1000 / rh;
  else
    f = (int64_t)W * 1000 / rw;
  if (!fit) f = f * m_zoomState[3] / 1000;
  const float s = (float)((double)f / 1000.0);

  float m[16];
  MatrixTranslate(matrix, m, (float)((double)sx + W * 0.5), (float)((double)sy + H * 0.5), 0.0f);
  const double thetaRad = (double)m_theta * M_PI / 180.0;
  MatrixRotateAxis(m, m, m_phi, Point3{0, 0, 0},
                   Point3{0, (float)sin(thetaRad), (float)-cos(thetaRad)});
  MatrixRotateX(m, m, m_theta);
  const float phiF = m_phi * (float)M_PI / 180.0f, thetaF = m_theta * (float)M_PI / 180.0f;
  const float px = m_gesturePanX + m_panX, py = m_gesturePanY + m_panY;
  const int64_t cx = (int64_t)R.x + R.width / 2, cy = (int64_t)R.y + R.height / 2;
  const float tx =
      (float)(W / 2) - (float)W * 0.5f - (float)cx * s + px * cosf(phiF) + py * sinf(phiF);
  const float ty =
      (float)(H / 2) - (float)H * 0.5f - (float)cy * s + py * cosf(phiF) - px * sinf(phiF);
  const float tz = -py * sinf(thetaF);
  MatrixTranslate(m, m, tx, ty, tz);
  MatrixScale(m, out, s, s, s);
  return true;
}

PlanLight CSurfPlanView1::ComputeLight() const {
  const float phi = m_phi * (float)M_PI / 180.0f, theta = m_theta * (float)M_PI / 180.0f;
  const float py = m_gesturePanY + m_panY;
  const float ox = (float)m_planRect.x + m_planRect.width / 2;
  const float oy = (float)m_planRect.y + m_planRect.height / 2;
  PlanLight light;
  light.position[0] = ox + 1000.0f * sinf(phi) * sinf(theta);
  light.position[1] = oy - 1000.0f * sinf(theta) * cosf(phi);
  light.position[2] = -2000.0f * cosf(theta) - py * sinf(theta);
  light.position[3] = 6000.0f;
  float d[3] = {-0.5f * sinf(phi) * sinf(theta), 0.5f * sinf(theta) * cosf(phi), cosf(theta)};
  VectorNormalize(d);
  light.direction[0] = d[0];
  light.direction[1] = d[1];
  light.direction[2] = d[2];
  light.direction[3] = 1.0f;
  return light;
}

PlanDrawContext CSurfPlanView1::DrawContext(uint32_t orientation, CPlanGL* gl) {
  PlanDrawContext pc;
  pc.x = ToScreenX((int)orientation, 0, 0);
  pc.y = ToScreenY((int)orientation, 0, 0);
  pc.orientation = orientation;
  if (CSurfScene* scene = GetSurfScene(); scene && scene->GetRoot()) {
    const CQVRect r = scene->GetRoot()->GetRect((int)orientation);
    pc.windowWidth = r.width;
    pc.windowHeight = r.height;
  }
  pc.gl = gl;
  return pc;
}

void CSurfPlanView1::UpdateFrameRequest(uint32_t interval) {
  CSurfScene* scene = GetSurfScene();
  if (!scene || interval == m_frameInterval) return;
  if (m_frameInterval) scene->RemoveFrameRateRequest(this);
  if (interval) scene->AddFrameRateRequest(this, interval);
  m_frameInterval = interval;
}

void CSurfPlanView1::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_layoutCount == 0) return;
  const uint32_t o = ctx.orientation == 1 ? 1 : 0;
  const CQVRect& rect = m_rect[o];
  // 1. Quadrant.
  const uint32_t quadrant = PlanQuadrantFromAngle(m_phi);
  const bool quadrantChanged = !m_quadrantKnown || quadrant != m_quadrant;
  m_quadrant = quadrant;
  m_quadrantKnown = true;
  SetPlanViewQuadrant(quadrant);
  // 2.-4. The view matrix; a surface without area draws no plan.
  float view[16];
  if (!BuildViewMatrix(matrix, ctx.offsetX, ctx.offsetY, rect.width, rect.height, view)) return;
  memcpy(m_modelMatrix, view, sizeof(view));
  // 5.
  SetPlanLight(ComputeLight());
  // 6.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  const PlanDrawContext pc = DrawContext(o, CPlanGLShaders::Get());
  // 7.
  std::vector<CPlanLayoutEntity*> itemEntities;
  uint32_t interval = 0;
  for (uint32_t i = 0; i < m_layoutCount; i++) {
    CPlanLayout* layout = m_drawOrder[i];
    if (layout->m_orderDirty || quadrantChanged) {
      m_flags |= PLANVIEW_FLAG_LABELS_DUE;
      layout->SortDrawOrder();
      layout->m_orderDirty = 0;
    }
    const int64_t a = (int64_t)layout->m_alpha * alpha;
    if (a < 255 || layout->GetCount() == 0) continue;
    const int32_t A = (int32_t)std::min<int64_t>(a / 255, INT32_MAX);
    CPlanLayoutEntity* const* order = layout->GetDrawOrder();
    for (uint32_t k = 0; k < layout->GetCount(); k++) {
      CPlanLayoutEntity* e = order[k];
      e->DrawDetail(A, view, pc, layout->m_base, layout->m_floorHeight);
      e->DrawOutline(A, view, pc, layout->m_base, layout->m_floorHeight);
      if (e->ItemHook15() && itemEntities.size() < 128) itemEntities.push_back(e);
      const uint32_t asked = e->GetFrameInterval();
      if (asked && (interval == 0 || asked < interval)) interval = asked;
    }
  }
  // 8.
  UpdateFrameRequest(interval);
  // 9.
  if (m_flags & PLANVIEW_FLAG_LABELS_DUE) {
    LayoutLabels(ctx);
    m_flags &= ~PLANVIEW_FLAG_LABELS_DUE;
  }
  // 10.
  glDisable(GL_DEPTH_TEST);
  memcpy(m_lastView, view, sizeof(view));
  // 11.
  if (!itemEntities.empty()) {
    float m2[16];
    MatrixTranslate(matrix, m2, (float)((int64_t)ctx.offsetX - ToScreenX((int)o, 0, 0)),
                    (float)((int64_t)ctx.offsetY - ToScreenY((int)o, 0, 0)), 0.0f);
    for (CPlanLayoutEntity* e : itemEntities) e->DrawItems(alpha, m2, pc);
  }
  // 12.
  if (m_firstChild) {
    float m3[16];
    MatrixTranslate(matrix, m3, (float)ctx.offsetX, (float)ctx.offsetY, 0.0f);
    const int32_t savedX = ctx.offsetX, savedY = ctx.offsetY;
    ctx.offsetX = ctx.offsetY = 0;
    for (CSurf* c = m_firstChild; c; c = c->GetNext()) c->PaintOverlay(alpha, clip, m3, ctx);
    ctx.offsetX = savedX;
    ctx.offsetY = savedY;
  }
}
