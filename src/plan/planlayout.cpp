#include "plan/planlayout.h"

#include <math.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "plan/planarc.h"
#include "plan/planpolygon.h"
#include "plan/plansensorfield.h"
#include "plan/plantext.h"
#include "plan/planvideomap.h"
#include "plan/planwall.h"
#include "util/qvfile.h"

namespace {

template <class T>
CPlanLayoutEntity* Make() {
  return new T();
}

// 5 never has a class; a host may replace 9 and 10.
CPlanLayout::EntityFactory s_factories[11] = {
    Make<CPlanLayoutPolygon>,
    Make<CPlanLayoutText>,
    Make<CPlanLayoutOrthoWall>,
    Make<CPlanLayoutPoint>,
    Make<CPlanLayoutArc>,
    nullptr,
    Make<CPlanLayoutImage>,
    Make<CPlanLayoutPolygonImage>,
    Make<CPlanLayoutStairs>,
    Make<CPlanLayoutVideoMap>,
    Make<CPlanLayoutSensorField>,
};

// Union of rectangles as the layout forms it (smallest x and y, largest
// right and bottom edge).
struct BoundsUnion {
  bool any = false;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void Add(const CQVRect& r) {
    if (!any) {
      x0 = r.x, y0 = r.y, x1 = r.GetRight(), y1 = r.GetBottom();
      any = true;
      return;
    }
    x0 = std::min<int64_t>(x0, r.x);
    y0 = std::min<int64_t>(y0, r.y);
    x1 = std::max<int64_t>(x1, r.GetRight());
    y1 = std::max<int64_t>(y1, r.GetBottom());
  }
  CQVRect Get() const {
    if (!any) return CQVRect(0, 0, 1, 1);
    return CQVRect(ClampPlan(x0), ClampPlan(y0), ClampPlan(x1 - x0 + 1), ClampPlan(y1 - y0 + 1));
  }
};

}  // namespace

CPlanLayout::CPlanLayout() {}

CPlanLayout::~CPlanLayout() {
  RemoveAll();
}

void CPlanLayout::RegisterEntityType(uint32_t type, EntityFactory factory) {
  if (type == 9 || type == 10) s_factories[type] = factory;
}

CPlanLayoutEntity* CPlanLayout::MakeEntity(uint32_t type) {
  return type < 11 && s_factories[type] ? s_factories[type]() : nullptr;
}

CPlanLayoutEntity* CPlanLayout::CreateEntity(uint32_t type) {
  CPlanLayoutEntity* e = MakeEntity(type);
  if (e) AddEntity(e);
  return e;
}

// A draw-order copy never outlives a change of the entity array: it would
// hold a deleted entity, or miss a new one.
void CPlanLayout::AddEntity(CPlanLayoutEntity* e) {
  if (!e) return;
  m_entities.push_back(e);
  m_drawOrder.clear();
  m_orderDirty |= 1;
}

void CPlanLayout::RemoveEntity(CPlanLayoutEntity* e) {
  auto it = std::find(m_entities.begin(), m_entities.end(), e);
  if (it == m_entities.end()) return;
  m_entities.erase(it);
  m_drawOrder.clear();
  m_orderDirty |= 1;
  delete e;
}

void CPlanLayout::RemoveAll() {
  for (CPlanLayoutEntity* e : m_entities) delete e;
  m_entities.clear();
  m_entities.shrink_to_fit();
  m_drawOrder.clear();
  m_drawOrder.shrink_to_fit();
}

int CPlanLayout::ReadMessage(CQVMSG& msg, uint32_t mode) {
  RemoveAll();
  const int32_t count = msg.GetInt();
  for (int32_t i = 0; i < count; i++) {
    // A count can promise far more entities than the message holds.
    if (msg.HasError() || msg.GetPosition() >= msg.GetLength()) break;
    CPlanLayoutEntity* e = CreateEntity((uint32_t)msg.GetInt());
    if (!e) return 0;
    e->ReadMessage(msg, mode);
    if (!e->IsValid()) RemoveEntity(e);
  }
  m_base = msg.GetInt();
  m_floorHeight = msg.GetInt();
  m_viewIndex = msg.GetInt();
  return !msg.HasError();
}

int CPlanLayout::WriteMessage(CQVMSG& msg, uint32_t mode) {
  int ok = msg.WriteInt((uint32_t)m_entities.size());
  for (CPlanLayoutEntity* e : m_entities)
    ok &= msg.WriteInt(e->m_type) & e->WriteMessage(msg, mode);
  ok &= msg.WriteInt((uint32_t)m_base) & msg.WriteInt((uint32_t)m_floorHeight);
  return ok & msg.WriteInt((uint32_t)m_viewIndex);
}

int CPlanLayout::Read(CQVFile& f, uint32_t version, uint32_t mode) {
  RemoveAll();
  uint32_t count = 0;
  if (!f.ReadDWord(count)) return 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t type = 0;
    if (!f.ReadDWord(type)) return 0;
    CPlanLayoutEntity* e = CreateEntity(type);
    if (!e || !e->Read(f, version, mode)) return 0;
  }
  if (version >= 1205) {
    int32_t base = 0, height = 0;
    if (!f.ReadInt(base) || !f.ReadInt(height)) return 0;
    m_base = base;
    m_floorHeight = height;
  }
  if (version >= 1208) {
    uint32_t view = 0;
    if (!f.ReadDWord(view)) return 0;
    m_viewIndex = (int32_t)view;
  }
  return 1;
}

int CPlanLayout::Write(CQVFile& f, uint32_t version, uint32_t mode) {
  int ok = f.WriteDWord((uint32_t)m_entities.size());
  for (CPlanLayoutEntity* e : m_entities)
    ok &= f.WriteDWord(e->m_type) & e->Write(f, version, mode);
  if (version >= 1205) ok &= f.WriteInt(m_base) & f.WriteInt(m_floorHeight);
  if (version >= 1208) ok &= f.WriteDWord((uint32_t)m_viewIndex);
  return ok;
}

CPlanLayoutEntity* const* CPlanLayout::GetDrawOrder() const {
  return m_drawOrder.size() == m_entities.size() && !m_drawOrder.empty() ? m_drawOrder.data()
                                                                         : m_entities.data();
}

void CPlanLayout::SortDrawOrder() {
  SortDrawOrder(GetPlanViewQuadrant());
}

void CPlanLayout::SortDrawOrder(uint32_t quadrant) {
  m_drawOrder = m_entities;
  std::stable_sort(m_drawOrder.begin(), m_drawOrder.end(),
                   [quadrant](CPlanLayoutEntity* a, CPlanLayoutEntity* b) {
                     return CompareDrawOrder(a, b, quadrant) < 0;
                   });
}

// Each rule is a comparison of one key; a rule that gives the same answer
// both ways (equal keys) passes to the next, so the order is a strict weak
// order and the stable sort keeps ties in stored order.
int CPlanLayout::CompareDrawOrder(CPlanLayoutEntity* a, CPlanLayoutEntity* b, uint32_t quadrant) {
  auto last = [](CPlanLayoutEntity* e) { return e->m_style == 12 || e->m_style == 13; };
  auto key = [](bool ka, bool kb) { return ka == kb ? 0 : ka ? 1 : -1; };
  if (int r = key(last(a), last(b))) return r;
  if (int r = key(a->m_type == kPlanTypePoint, b->m_type == kPlanTypePoint)) return r;
  if (int r = key(a->m_type != kPlanTypeImage, b->m_type != kPlanTypeImage)) return r;
  const int64_t pa = (int64_t)a->m_alpha * a->m_fillAlpha,
                pb = (int64_t)b->m_alpha * b->m_fillAlpha;
  if (pa != pb) return pa > pb ? -1 : 1;
  const CQVRect ra = a->GetBounds(), rb = b->GetBounds();
  auto ascending = [](int64_t va, int64_t vb) { return va == vb ? 0 : va < vb ? -1 : 1; };
  switch (quadrant) {
    case 0:
      return ascending(ra.GetBottom(), rb.GetBottom());
    case 1:
      return -ascending(ra.y, rb.y);
    case 2:
      return ascending(ra.GetRight(), rb.GetRight());
    case 3:
      return -ascending(ra.x, rb.x);
    default:
      return 0;
  }
}

CQVRect CPlanLayout::GetBounds() {
  BoundsUnion u;
  for (CPlanLayoutEntity* e : m_entities) u.Add(e->GetBounds());
  return u.Get();
}

CQVRect CPlanLayout::GetRotatedBounds(float degrees) {
  if (m_alpha <= 0) return CQVRect(0, 0, 0, 0);
  const float rad = degrees * 3.14159f / 180.0f;
  const PlanRotation rotation = {cosf(rad), sinf(rad), 500, 500};
  BoundsUnion u;
  for (CPlanLayoutEntity* e : m_entities) {
    if (e->m_alpha <= 0) continue;
    const CQVRect r = e->GetScreenBounds(rotation);
    if (r.width > 1 || r.height > 1) u.Add(r);
  }
  return u.Get();
}

void CPlanLayout::Offset(int32_t dx, int32_t dy) {
  for (CPlanLayoutEntity* e : m_entities) e->Offset(dx, dy);
}

CScreenCoordinateProvider* CPlanLayout::GetEntityScreenCoordinateProvider(int32_t i) {
  return i >= 0 && (size_t)i < m_entities.size() ? m_entities[i]->GetScreenCoordinateProvider()
                                                 : nullptr;
}

CRenderDelegate* CPlanLayout::GetEntityRenderDelegate(int32_t i) {
  return i >= 0 && (size_t)i < m_entities.size() ? m_entities[i]->GetRenderDelegate() : nullptr;
}

void CPlanLayout::CountOverlaps() {
  auto nests = [](CPlanLayoutEntity* e) {
    return e->m_type == kPlanTypePolygon || e->m_type == kPlanTypeArc ||
           e->m_type == kPlanTypeSensorField;
  };
  std::vector<CQVRect> bounds;
  bounds.reserve(m_entities.size());
  for (CPlanLayoutEntity* e : m_entities) {
    e->m_nesting = 0;
    bounds.push_back(e->GetBounds());
  }
  for (size_t i = 0; i < m_entities.size(); i++) {
    if (!nests(m_entities[i])) continue;
    for (size_t j = 0; j < m_entities.size(); j++)
      if (j != i && nests(m_entities[j]) && bounds[i].IsInside(bounds[j]))
        m_entities[i]->m_nesting++;
  }
  std::stable_sort(m_entities.begin(), m_entities.end(),
                   [](CPlanLayoutEntity* a, CPlanLayoutEntity* b) {
                     const bool ia = a->m_type == kPlanTypeImage, ib = b->m_type == kPlanTypeImage;
                     if (ia != ib) return ia;
                     return a->m_nesting < b->m_nesting;
                   });
}

int CPlanLayout::CompareBase(const CPlanLayout* a, const CPlanLayout* b) {
  return a->m_base < b->m_base ? -1 : 1;
}
