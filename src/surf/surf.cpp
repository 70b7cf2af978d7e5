// The surface base: construction, flags and style, the child list and tree
// walks, change notification.
#include "surf/surf.h"

#include <string.h>

#include "comm/qvmsg.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/textatlas.h"
#include "surf/renderdelegate.h"
#include "surf/surf_animation.h"
#include "surf/surfclock.h"
#include "surf/surfindex.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

CSurf* SurfNextInSubtree(CSurf* s, CSurf* top) {
  if (s->GetFirstChild()) return s->GetFirstChild();
  while (s != top) {
    if (s->GetNext()) return s->GetNext();
    s = s->GetParent();
  }
  return nullptr;
}

CSurf::CSurf(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1, uint32_t kind)
    : m_kind(kind),
      m_parent(parent),
      m_renderTarget(nullptr),
      m_groupRoot(nullptr),
      m_textAtlas(nullptr),
      m_id(id),
      m_alpha(255),
      m_style(0),
      m_next(nullptr),
      m_prev(nullptr),
      m_firstChild(nullptr),
      m_lastChild(nullptr),
      m_flags(0),
      m_flags2(0),
      m_viewRect(0, 0, 1000, 1000),
      m_transformRect(0, 0, 0, 0),
      m_jogThreshold(0),
      m_clipVBO(nullptr),
      m_geometryOrientation(2),
      m_reportTime(0),
      m_dimLevel(0),
      m_tintColor(0),
      m_tintStrength(0),
      m_animations(nullptr),
      m_animationPass(0) {
  m_rect[0] = rect0;
  m_rect[1] = rect1;
  memset(m_rotation, 0, sizeof(m_rotation));
  m_contentOffset[0] = m_contentOffset[1] = 0;
  m_reportedPos[0] = m_reportedPos[1] = 0;
  memset(m_modelMatrix, 0, sizeof(m_modelMatrix));
  memset(m_pointerState, 0, sizeof(m_pointerState));
  const int32_t zoom[6] = {1000, 0, 0, 1000, 0, 0};
  memcpy(m_zoomState, zoom, sizeof(zoom));
  const int32_t limits[8] = {1000, 1000, 1000, 1000, 0, 0, 0, 0};
  memcpy(m_zoomLimits, limits, sizeof(limits));
  m_pinchLimits[0] = 1000;
  m_pinchLimits[1] = 20000;
  CSurfScene* scene = GetSurfScene();
  m_reportTime = scene ? scene->GetClock()->MonotonicMs() : GetSystemSurfClock()->MonotonicMs();
  if (parent) {
    m_depth = parent->m_depth + 1;
    uint32_t pf = parent->GetFlags();
    if (pf & 0x60) m_flags |= SURF_FLAG_INHERIT_40;
    if (pf & SURF_FLAG_80) m_flags |= SURF_FLAG_INHERIT_100;
  }
}

CSurf::~CSurf() {
  CSurfScene* scene = GetSurfScene();
  if (scene) scene->OnSurfaceDeleted(this);
  CSurfIdIndex::Remove(this);
  // Children are freed in post-order without recursing through the call
  // stack: a surface is deleted once its own children are gone.
  CSurf* c = m_firstChild;
  while (c) {
    if (c->m_firstChild) {
      c = c->m_firstChild;
      continue;
    }
    CSurf* parent = c->m_parent;
    CSurf* next = c->m_next;
    parent->m_firstChild = next;
    if (next)
      next->m_prev = nullptr;
    else
      parent->m_lastChild = nullptr;
    c->m_next = c->m_prev = nullptr;
    delete c;
    c = next ? next : (parent != this ? parent : nullptr);
  }
  if (m_animations) {
    CSurfHold anim(scene ? scene->GetAnimationLock() : nullptr);
    while (CSurfAnimation* a = m_animations) {
      m_animations = a->GetNext();
      delete a;
    }
  }
  delete m_clipVBO;
  delete m_textAtlas;
}

void CSurf::SetStyle(uint32_t style) {
  m_style = style;
  if ((style & SURF_STYLE_GROUP_ROOT) && m_kind == 0) {
    m_groupRoot = this;
    m_style &= ~SURF_STYLE_RENDER_TARGET;
  }
  if (m_style & SURF_STYLE_RENDER_TARGET) m_renderTarget = this;
  if (m_parent) m_parent->OnChildEdited(this);
}

void CSurf::SetRotation(int index, int32_t degrees) {
  if (index < 0 || index > 2) return;
  m_rotation[index][0] = m_rotation[index][1] = degrees;
}

int32_t CSurf::GetRotation(int index) {
  if (index < 0 || index > 2) return 0;
  return m_rotation[index][0];
}

CSurf* CSurf::CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0, const CQVRect& rect1) {
  return nullptr;
}

// --- Change notification --------------------------------------------------------

void CSurf::Invalidate() {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  if (m_renderTarget && m_renderTarget != this)
    m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
  scene->RequestRedraw();
}

int CSurf::SetRect(int index, const CQVRect& rect, int noRedraw) {
  CQVRect& r = m_rect[Idx(index)];
  if (r == rect) return 0;
  if (r.width != rect.width || r.height != rect.height) m_flags |= SURF_FLAG_SIZE;
  r = rect;
  if (m_parent) m_parent->OnChildEdited(this);
  if (!noRedraw) Invalidate();
  if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
  return 1;
}

int CSurf::SetAlpha(uint32_t alpha, int noRedraw) {
  QV_ASSERT(alpha < 256);
  alpha = SurfClamp255((int32_t)alpha);
  if (alpha == m_alpha) return 0;
  if (!noRedraw) Invalidate();
  m_alpha = alpha;
  if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
  return 1;
}

int CSurf::SetViewRect(const CQVRect& rect) {
  if (rect == m_viewRect) return 0;
  m_viewRect = rect;
  m_flags |= SURF_FLAG_VIEW_CHANGED;
  if (rect == CQVRect(0, 0, 1000, 1000))
    m_flags &= ~SURF_FLAG_ZOOMED;
  else
    m_flags |= SURF_FLAG_ZOOMED;
  return 1;
}

// --- Child list --------------------------------------------------------------------

void CSurf::MarkChildListChanged() {
  ChildrenChanged();
  m_flags |= SURF_FLAG_CHILDREN;
  if (m_flags & SURF_FLAG_80) m_flags |= SURF_FLAG_LIST_200;
}

void CSurf::CreateTextAtlas() {
  if (!m_textAtlas) m_textAtlas = new CTextAtlas();
}

void CSurf::InvalidateTextAtlas() {
  if (m_textAtlas) m_textAtlas->Invalidate();
}

void CSurf::AddChild(CSurf* child) {
  if (!child) return;
  MarkChildListChanged();
  child->m_parent = this;
  child->m_next = nullptr;
  child->m_prev = m_lastChild;
  if (m_lastChild)
    m_lastChild->m_next = child;
  else
    m_firstChild = child;
  m_lastChild = child;
  Linked(child);
}

void CSurf::InsertChildAtHead(CSurf* child) {
  if (!child) return;
  MarkChildListChanged();
  child->m_parent = this;
  child->m_prev = nullptr;
  child->m_next = m_firstChild;
  if (m_firstChild)
    m_firstChild->m_prev = child;
  else
    m_lastChild = child;
  m_firstChild = child;
  Linked(child);
}

void CSurf::Linked(CSurf* child) {
  // A child built under this surface has its depth already; one built
  // elsewhere gets its subtree's depths here.
  if (child->m_depth != m_depth + 1) {
    const int shift = m_depth + 1 - child->m_depth;
    for (CSurf* s = child; s; s = SurfNextInSubtree(s, child)) s->m_depth += shift;
  }
  if (m_index) m_index->AddTree(child);
}

void CSurf::Unlink(CSurf* child) {
  if (child->m_prev)
    child->m_prev->m_next = child->m_next;
  else
    m_firstChild = child->m_next;
  if (child->m_next)
    child->m_next->m_prev = child->m_prev;
  else
    m_lastChild = child->m_prev;
  child->m_next = child->m_prev = nullptr;
  ChildrenChanged();
  if (child->m_index) CSurfIdIndex::RemoveTree(child);
}

CSurf* CSurf::RemoveChildById(uint32_t id) {
  MarkChildListChanged();
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    if (c->m_id == id) {
      Unlink(c);
      return c;
    }
  }
  return nullptr;
}

CSurf* CSurf::RemoveChild(CSurf* child) {
  MarkChildListChanged();
  if (!child || child->m_parent != this) {
    QV_ASSERT(0);
    return nullptr;
  }
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    if (c == child) {
      Unlink(c);
      return c;
    }
  }
  QV_ASSERT(0);
  return nullptr;
}

void CSurf::DeleteChildren() {
  if (!m_firstChild) return;
  CSurfScene* scene = GetSurfScene();
  MarkChildListChanged();
  CSurf* c = m_firstChild;
  m_firstChild = m_lastChild = nullptr;
  while (c) {
    CSurf* next = c->m_next;
    c->m_next = c->m_prev = nullptr;
    if (c->m_index) CSurfIdIndex::RemoveTree(c);
    if (scene)
      scene->AddToGarbage(c);
    else
      delete c;
    c = next;
  }
}

void CSurf::SwapChildren(CSurf* a, CSurf* b) {
  if (!a || !b || a == b || a->m_parent != this || b->m_parent != this) return;
  ChildrenChanged();
  CSurf* aPrev = a->m_prev;
  CSurf* aNext = a->m_next;
  CSurf* bPrev = b->m_prev;
  CSurf* bNext = b->m_next;
  if (aNext == b) {  // a directly before b
    a->m_prev = b;
    a->m_next = bNext;
    b->m_prev = aPrev;
    b->m_next = a;
  } else if (bNext == a) {  // b directly before a
    b->m_prev = a;
    b->m_next = aNext;
    a->m_prev = bPrev;
    a->m_next = b;
  } else {
    a->m_prev = bPrev;
    a->m_next = bNext;
    b->m_prev = aPrev;
    b->m_next = aNext;
  }
  if (a->m_prev)
    a->m_prev->m_next = a;
  else
    m_firstChild = a;
  if (a->m_next)
    a->m_next->m_prev = a;
  else
    m_lastChild = a;
  if (b->m_prev)
    b->m_prev->m_next = b;
  else
    m_firstChild = b;
  if (b->m_next)
    b->m_next->m_prev = b;
  else
    m_lastChild = b;
}

CRenderDelegate* CSurf::GetRenderDelegate(CSurf* asking) {
  return m_parent ? m_parent->GetRenderDelegate(asking) : nullptr;
}

void CSurf::OfferToRenderDelegate() {
  if (CRenderDelegate* d = m_parent ? m_parent->GetRenderDelegate(this) : nullptr)
    d->SetSurface(m_id);
}

CSurf* CSurf::FindById(uint32_t id) {
  if (m_index) return m_index->Find(this, id);
  for (CSurf* s = this; s; s = SurfNextInSubtree(s, this)) {
    if (s->m_id == id) return s;
  }
  return nullptr;
}

void CSurf::SetFlagsDeep(uint32_t bits) {
  for (CSurf* s = this; s; s = SurfNextInSubtree(s, this)) s->SetFlags(s->GetFlags() | bits);
}

CQVRect CSurf::GetClientRect(int index) const {
  const CQVRect& r = m_rect[Idx(index)];
  return CQVRect(0, 0, r.width, r.height);
}

void CSurf::GetSize(int index, int32_t* width, int32_t* height) {
  const CQVRect& r = m_rect[Idx(index)];
  if (width) *width = r.width;
  if (height) *height = r.height;
}

// --- Operations passed down the tree ------------------------------------------------

void CSurf::OnVisibilityChanged() {
  for (CSurf* c = m_firstChild; c; c = c->m_next) c->OnVisibilityChanged();
}

void CSurf::OnDisconnect() {
  for (CSurf* c = m_firstChild; c; c = c->m_next) c->OnDisconnect();
}

void CSurf::ReleaseGraphics() {
  for (CSurf* c = m_firstChild; c; c = c->m_next) c->ReleaseGraphics();
}

void CSurf::SetActive(uint32_t active) {
  for (CSurf* c = m_firstChild; c; c = c->m_next) c->SetActive(active);
}

int CSurf::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  return m_parent ? m_parent->OnChildCommand(this, code, value) : 0;
}

int CSurf::OnChildPointerMove(CSurf* child) {
  return m_parent ? m_parent->OnChildPointerMove(this) : 0;
}

bool CSurf::SubtreeStillInUse() {
  bool busy = false;
  for (CSurf* s = this; s; s = SurfNextInSubtree(s, this)) busy = s->StillInUse() || busy;
  return busy;
}

void CSurf::PurgeDeletedChildren() {
  CSurfScene* scene = GetSurfScene();
  CSurf* c = m_firstChild;
  while (c) {
    CSurf* next = c->m_next;
    // A marked child still sliding or fading out waits for the first purge
    // after its own animations ended.
    if ((c->GetFlags2() & 1) && !c->GetAnimations()) {
      Unlink(c);
      // A subtree whose own threads still run waits in the garbage instead
      // of being joined here, under the render-tree lock.
      if (scene && c->SubtreeStillInUse()) {
        scene->AddToGarbage(c);
      } else {
        if (scene) scene->RemoveTimers(c);
        delete c;
      }
    } else {
      c->PurgeDeletedChildren();
    }
    c = next;
  }
}

void CSurf::MeasureAtlasText(int index, int32_t x, int32_t y, SurfTextExtent& extent) {
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    const CQVRect& r = c->m_rect[Idx(index)];
    c->MeasureAtlasText(index, x + r.x, y + r.y, extent);
  }
}

void CSurf::DrawAtlasText(int index, int32_t x, int32_t y, int alpha, CAlphaDIB* bitmap) {
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    const CQVRect& r = c->m_rect[Idx(index)];
    c->DrawAtlasText(index, x + r.x, y + r.y, alpha * (int)m_alpha / 255, bitmap);
  }
}

// --- Reports ----------------------------------------------------------------------------

void CSurf::SendActionReport(int index, uint32_t code) {
  CSurfScene* scene = GetSurfScene();
  if (!scene || !m_parent) return;
  const CQVRect& r = m_rect[Idx(index)];
  CQVMSG msg(0, 20207, 17, 0);
  msg.WriteInt(m_parent->m_id);
  msg.WriteInt(m_id);
  msg.WriteInt((uint32_t)r.x);
  msg.WriteInt((uint32_t)r.y);
  msg.WriteByte((uint8_t)(code & 0xFF));
  scene->SendReport(&msg);
}

void CSurf::AckActionReport(int index) {
  if (m_flags & SURF_FLAG_REPORT_WAIT) {
    m_flags = (m_flags & ~(SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT)) | SURF_FLAG_REPORT_OUT;
    SendActionReport(index, 1);
    const CQVRect& r = m_rect[Idx(index)];
    m_reportedPos[0] = r.x;
    m_reportedPos[1] = r.y;
  } else {
    m_flags &= ~SURF_FLAG_REPORT_OUT;
  }
}
