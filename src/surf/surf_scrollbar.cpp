#include "surf/surf_scrollbar.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kUpdateCommand = 0x10000;
constexpr int32_t kActive = 16;

int CurrentIndex() {
  CSurfScene* scene = GetSurfScene();
  return scene && scene->GetOrientation() == 1 ? 1 : 0;
}

}  // namespace

CSurfScrollBar::CSurfScrollBar(CSurf* parent, uint32_t id, const CQVRect& rect0,
                               const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 14) {}

CSurfScrollBar::~CSurfScrollBar() {
  if (m_image) m_image->Release();
  delete m_vbo;
}

void CSurfScrollBar::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_imageId = msg->GetDWord();
  msg->GetDWord();
  m_cap = msg->GetByte();
  msg->GetByte();
  const int n = msg->GetByte();
  m_idCount = 0;
  for (int i = 0; i < n && !msg->HasError(); ++i) {
    const uint32_t id = msg->GetDWord();
    if (m_idCount < kMaxTargets && !msg->HasError()) m_ids[m_idCount++] = id;
  }
  m_targetsKnown = false;
  Update(CurrentIndex());
}

void CSurfScrollBar::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == kUpdateCommand) {
    m_targetsKnown = false;
    Update(CurrentIndex());
    return;
  }
  CSurf::Command(code, value, argument);
}

int CSurfScrollBar::Targets(CSurf** out) {
  CSurfScene* scene = GetSurfScene();
  if (!scene || !scene->GetRoot()) return 0;
  if (!m_targetsKnown || scene->GetDeletionCount() != m_targetDeletions) {
    m_targetCount = 0;
    for (int i = 0; i < m_idCount; ++i) {
      CSurf* t = scene->GetRoot()->FindById(m_ids[i]);
      if (t) m_targets[m_targetCount++] = t;
    }
    m_targetDeletions = scene->GetDeletionCount();
    m_targetsKnown = true;
  }
  std::copy(m_targets, m_targets + m_targetCount, out);
  return m_targetCount;
}

void CSurfScrollBar::Deactivate() {
  if (m_activeLevel == 0) {
    StopAnimation(11, -1);
    if (m_image) m_image->Release();
    m_image = nullptr;
  } else {
    AddAnimation(11, m_activeLevel, 0, 250, 0, SURF_EASE_LINEAR, 0, 0, 0, 0);
  }
}

void CSurfScrollBar::Update(int index) {
  const int o = Idx(index);
  m_targetsKnown = false;
  CSurf* t[kMaxTargets];
  const int n = Targets(t);
  CSurf* p = n ? t[0]->GetParent() : nullptr;
  if (!p) {
    Deactivate();
    return;
  }
  const int64_t th = t[0]->GetRect(o).height, ph = p->GetRect(o).height;
  // A target without height gives no thumb (it would divide by 0).
  if (th <= ph || th <= 0) {
    Deactivate();
    return;
  }
  const int64_t barH = m_rect[o].height;
  const int64_t thumb = std::max<int64_t>(2 * (int64_t)m_cap, ph * barH / th);
  m_thumbOffset = SurfWrap((thumb - barH) * t[0]->GetRect(o).y / (th - ph));
  m_thumbLength[o] = SurfWrap(thumb);
  if (m_activeLevel > 0)
    Invalidate();
  else
    AddAnimation(11, 0, kActive, 250, 0, SURF_EASE_LINEAR, 0, 0, 0, 0);
}

void CSurfScrollBar::OnAnimation(CSurfAnimation* a) {
  switch (a->GetType()) {
    case 11:
      m_activeLevel = a->GetValue();
      Invalidate();
      if (m_activeLevel == 0) Update(CurrentIndex());
      return;
    case 12:
      m_thumbOffset = a->GetValue();
      Invalidate();
      return;
    default:
      CSurf::OnAnimation(a);
  }
}

void CSurfScrollBar::SendPosition(CSurf* target, int32_t x, int32_t y) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20207, 16, 0);
  msg.WriteInt(target->GetParent() ? target->GetParent()->GetId() : 0);
  msg.WriteInt(target->GetId());
  msg.WriteInt((uint32_t)x);
  msg.WriteInt((uint32_t)y);
  scene->SendReport(&msg);
}

void CSurfScrollBar::PageTargets(int index, int direction) {
  const int o = Idx(index);
  CSurf* t[kMaxTargets];
  const int n = Targets(t);
  if (!m_image || n == 0) return;
  for (int i = 0; i < n; ++i) {
    CSurf* p = t[i]->GetParent();
    if (!p) continue;
    const CQVRect r = t[i]->GetRect(o);
    const int64_t over = (int64_t)r.height - p->GetRect(o).height;
    if (over <= 0) continue;
    int64_t d = (int64_t)p->GetRect(o).height * direction - r.y;
    d = std::min(std::max<int64_t>(d, 0), over);
    CQVRect to = r;
    to.y = SurfWrap(-d);
    t[i]->AnimateRect(o, 6, r, to, 0, 250, 0, SURF_EASE_SCURVE, 0);
    if (i == 0) {
      SendPosition(t[0], r.x, to.y);
      const int64_t barH = m_rect[o].height;
      AddAnimation(12, m_thumbOffset, SurfWrap(((int64_t)m_thumbLength[o] - barH) * -d / over), 250,
                   0, SURF_EASE_LINEAR, 0, 0, 0, 0);
    }
  }
}

int CSurfScrollBar::OfferChildren(int (*fn)(CSurf*, SurfPoint, void*), int index, SurfPoint p,
                                  void* arg) {
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    const CQVRect& r = c->GetRect(index);
    const int answer =
        fn(c, SurfPoint{SurfWrap((int64_t)p.x - r.x), SurfWrap((int64_t)p.y - r.y)}, arg);
    if (answer != kSurfNotHandled) return answer;
  }
  return kSurfNotHandled;
}

int CSurfScrollBar::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (!IsActive()) return 0;
  const int o = Idx(index);
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    const CQVRect& r = c->GetRect(o);
    const int answer = c->HitTest(
        index, SurfPoint{SurfWrap((int64_t)p.x - r.x), SurfWrap((int64_t)p.y - r.y)}, clip);
    if (answer) return answer;
  }
  const CQVRect thumb(0, m_thumbOffset, m_rect[o].width, m_thumbLength[o]);
  return m_image && thumb.Contains(p.x, p.y) ? 2 : 0;
}

int CSurfScrollBar::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (!IsActive()) return kSurfNotHandled;
  const bool inside = PushLocalClip(index, clip).Contains(p.x, p.y);
  if (!inside) {
    clip.Pop();
    return kSurfNotHandled;
  }
  struct Arg {
    int index;
    uint32_t modifiers;
    CRectStack* clip;
  } arg{index, modifiers, &clip};
  const int answer = OfferChildren(
      [](CSurf* c, SurfPoint q, void* v) {
        Arg* a = static_cast<Arg*>(v);
        return c->OnPointerDown(a->index, q, a->modifiers, *a->clip);
      },
      Idx(index), p, &arg);
  clip.Pop();
  if (answer != kSurfNotHandled) return answer;
  const int o = Idx(index);
  if (p.y < m_thumbOffset) {
    PageTargets(o, -1);
    return 1;
  }
  if ((int64_t)p.y > (int64_t)m_thumbOffset + m_thumbLength[o] - 1) {
    PageTargets(o, 1);
    return 1;
  }
  m_dragging = 1;
  m_press = p;
  m_offsetAtPress = m_thumbOffset;
  return 1;
}

int CSurfScrollBar::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  const int o = Idx(index);
  if (!m_dragging) {
    struct Arg {
      int index;
      uint32_t modifiers;
    } arg{index, modifiers};
    return OfferChildren(
        [](CSurf* c, SurfPoint q, void* v) {
          Arg* a = static_cast<Arg*>(v);
          return c->OnPointerMove(a->index, q, a->modifiers);
        },
        o, p, &arg);
  }
  if (!m_image) return 1;
  const int64_t free = (int64_t)m_rect[o].height - m_thumbLength[o];
  // A thumb that fills the bar has nowhere to go.
  if (free <= 0) return 1;
  const int64_t offset =
      std::min(std::max<int64_t>((int64_t)p.y - m_press.y + m_offsetAtPress, 0), free);
  if (offset == m_thumbOffset) return 1;
  m_thumbOffset = SurfWrap(offset);
  CSurf* t[kMaxTargets];
  const int n = Targets(t);
  for (int i = 0; i < n; ++i) {
    CSurf* parent = t[i]->GetParent();
    if (!parent) continue;
    CQVRect r = t[i]->GetRect(o);
    r.y = SurfWrap(((int64_t)parent->GetRect(o).height - r.height) * offset / free);
    t[i]->SetRect(o, r, 0);
  }
  Invalidate();
  return 1;
}

int CSurfScrollBar::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  struct Arg {
    int index;
    uint32_t modifiers;
  } arg{index, modifiers};
  const int answer = OfferChildren(
      [](CSurf* c, SurfPoint q, void* v) {
        Arg* a = static_cast<Arg*>(v);
        return c->OnPointerUp(a->index, q, a->modifiers);
      },
      Idx(index), p, &arg);
  if (answer != kSurfNotHandled) return answer;
  if (!m_dragging) return kSurfNotHandled;
  m_dragging = 0;
  CSurf* t[kMaxTargets];
  if (Targets(t) > 0) {
    const CQVRect r = t[0]->GetRect(Idx(index));
    SendPosition(t[0], r.x, r.y);
  }
  return 1;
}

void CSurfScrollBar::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  if (m_rect[o].IsEmpty() || alpha == 0) return;
  if (!m_image) {
    CGraphicStore* store = GetGraphicStore();
    m_image = store ? store->FindItem(m_imageId, 0) : nullptr;
    if (m_image) m_image->AddRef();
  }
  CGLDIB* texture = m_image ? m_image->GetRenderObject() : nullptr;
  if (!texture || texture->m_textureID == CGLDIB::kNoTexture || !g_pShaderTexture) return;
  // The thumb is drawn on the bar: at most its height long and between its
  // ends. Its caps go as given: the thumb's buffer keeps each within the
  // thumb and the image.
  const int64_t barH = m_rect[o].height;
  const int32_t length = (int32_t)std::clamp<int64_t>(m_thumbLength[o], 0, barH);
  const int32_t offset = (int32_t)std::clamp<int64_t>(m_thumbOffset, 0, barH - length);
  if (!m_vbo) m_vbo = new CScrollBarVBO();
  m_vbo->Update(m_rect[o].width, length, texture, (int)ctx.orientation, m_cap, m_cap);
  if (m_vbo->m_bufferID == CVBO::kNoBuffer) return;
  UpdateMatrixOffset(matrix, ctx, 0, offset);
  g_pShaderTexture->Draw(&ctx, m_modelMatrix, alpha, m_vbo->m_bufferID, texture->m_textureID,
                         m_vbo->m_mode, m_vbo->m_vertexCount, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
