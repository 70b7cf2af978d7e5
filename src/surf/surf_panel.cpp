#include "surf/surf_panel.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "graphics/graphstore.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"

// --- CSurfXAlign ----------------------------------------------------------------------

CSurfXAlign::CSurfXAlign(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 10) {
  m_flags = SURF_FLAG_80;
}

void CSurfXAlign::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  const int32_t a0 = msg->GetShort(), a1 = msg->GetShort();
  if (a0 != m_anchor[0] || a1 != m_anchor[1]) m_flags |= SURF_FLAG_LIST_200;
  m_anchor[0] = a0;
  m_anchor[1] = a1;
}

int CSurfXAlign::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (ctx.orientation != m_geometryOrientation) {
    m_flags |= SURF_FLAG_LIST_200;
    m_geometryOrientation = ctx.orientation;
  }
  if (m_flags & (SURF_FLAG_LIST_200 | SURF_FLAG_SIZE)) {
    Layout((int)ctx.orientation);
    m_flags &= ~(SURF_FLAG_LIST_200 | SURF_FLAG_SIZE);
  }
  return CSurf::Render(alpha, clip, matrix, ctx);
}

void CSurfXAlign::Layout(int o) {
  const int i = Idx(o);
  const int64_t W = m_rect[i].width, H = m_rect[i].height;
  int64_t T = 0, F = 0, S = 0;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    int32_t w = 0, h = 0;
    c->GetSize(o, &w, &h);
    T += w;
    if (c->GetFlags() & SURF_FLAG_SQUEEZABLE) {
      S += w;
    } else {
      F += w;
    }
  }
  const bool capped = (m_style & SURF_XALIGN_WIDTH_CAP) != 0;
  const int64_t cap = (int64_t)(m_style >> 28) * W / 16;
  int64_t A = m_anchor[i];
  auto place = [&](CSurf* c, int64_t x, int64_t width) {
    if (capped) width = std::min(width, cap);
    CQVRect r = c->GetRect(o);
    if (m_style & SURF_XALIGN_FULL_HEIGHT) {
      r.y = 0;
      r.height = (int32_t)H;
    }
    r.x = SurfWrap(x);
    r.width = SurfWrap(width);
    c->SetRect(o, r, 1);
    return width;
  };
  const bool fits = A >= T / 2 && W - A >= T / 2;
  if (!fits && !(m_style & SURF_XALIGN_LEFT)) {
    if (W < T) {
      // Squeeze: the squeezable children share what the fixed ones leave.
      int64_t x = 0;
      for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
        int32_t w = 0, h = 0;
        c->GetSize(o, &w, &h);
        int64_t width = w;
        if ((c->GetFlags() & SURF_FLAG_SQUEEZABLE) && S > 0) width = w * (W - F) / S;
        if (width < 1) width = 0;
        x += place(c, x, width);
      }
      return;
    }
    A = W / 2;
  }
  int64_t x = (m_style & SURF_XALIGN_RIGHT) ? W - T : (m_style & SURF_XALIGN_LEFT) ? 0 : A - T / 2;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    int32_t w = 0, h = 0;
    c->GetSize(o, &w, &h);
    int64_t width = w;
    if (!c->GetNext() && (m_style & SURF_XALIGN_STRETCH_LAST)) width = W - x;
    x += place(c, x, width);
  }
}

// --- CSurfPanel ------------------------------------------------------------------------

CSurfPanel::CSurfPanel(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                       uint32_t typeCode)
    : CSurf(parent, id, rect0, rect1, typeCode), m_typeCode(typeCode) {}

CSurfPanel::~CSurfPanel() {
  if (m_item) m_item->Release();
  if (m_buffer != 0xFFFFFFFFu) CGLDeleteQueues::DeleteBuffer(m_buffer);
}

void CSurfPanel::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_source = msg->GetDWord();
  if (m_typeCode == 36) {
    m_fadeEdge = msg->GetDWord();
    m_fadeExtent = (int32_t)msg->GetDWord();
  }
  if (m_item) m_item->Release();
  m_item = nullptr;
  if (m_typeCode == 25) {
    CGraphicStore* store = GetGraphicStore();
    if (store) m_item = store->FindItem(m_source, 0);
    if (m_item) m_item->AddRef();
  }
}

int CSurfPanel::BuildGeometry(uint32_t fadeEdge, int32_t e, int32_t w, int32_t h, float* out) {
  // The fade extent lies within the panel: a larger or negative one would
  // put the fade band's edge outside it.
  const float W = (float)w, Hf = (float)h, E = (float)std::clamp(e, 0, std::max(h, 0));
  if (fadeEdge == 0) {
    const float v[12] = {0, 0, 0, 0, Hf, 0, W, 0, 0, W, Hf, 0};
    std::copy(v, v + 12, out);
    return 4;
  }
  if (fadeEdge == 2) {
    const float v[24] = {0, 0, 0, 0, W, 0, 0, 0, 0, E, 0, 1, W, E, 0, 1, 0, Hf, 0, 1, W, Hf, 0, 1};
    std::copy(v, v + 24, out);
    return 6;
  }
  if (fadeEdge == 1) {
    const float v[24] = {0, 0,      0, 1, W, 0,  0, 1, 0, Hf - E, 0, 1,
                         W, Hf - E, 0, 1, 0, Hf, 0, 0, W, Hf,     0, 0};
    std::copy(v, v + 24, out);
    return 6;
  }
  return 0;
}

uint32_t CSurfPanel::FindSourceTexture() {
  if (m_typeCode == 25) {
    CGLDIB* t = m_item ? m_item->GetRenderObject() : nullptr;
    return t ? t->m_textureID : 0xFFFFFFFFu;
  }
  // Looked up by id on every draw: a source released since the last frame
  // draws nothing instead of a deleted or reused texture name.
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene ? scene->GetRoot() : nullptr;
  CSurf* s = root ? root->FindById(m_source) : nullptr;
  CSurfFrameSource* source = dynamic_cast<CSurfFrameSource*>(s);
  return source ? source->GetFrameTexture() : 0xFFFFFFFFu;
}

void CSurfPanel::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const uint32_t texture = FindSourceTexture();
  if (texture == 0xFFFFFFFFu) return;
  const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
  const uint32_t edge = m_typeCode == 36 ? m_fadeEdge : 0;
  if (m_buffer != 0xFFFFFFFFu && (r.width != m_bufferSize[0] || r.height != m_bufferSize[1])) {
    CGLDeleteQueues::DeleteBuffer(m_buffer);
    m_buffer = 0xFFFFFFFFu;
  }
  if (m_buffer == 0xFFFFFFFFu) {
    float v[24];
    const int n = BuildGeometry(edge, m_fadeExtent, r.width, r.height, v);
    if (n == 0) return;
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(m_buffer, capacity, v, n == 4 ? 48 : 96);
    m_bufferSize[0] = r.width;
    m_bufferSize[1] = r.height;
  }
  UpdateMatrix(matrix, ctx);
  const int32_t saved = g_nPanelAlpha;
  if (m_style & 0x10000) g_nPanelAlpha = 255;
  // The fading program reads six (x, y, z, alpha) vertices: a type 36 panel
  // without a fade edge has the four-vertex quad and draws as a plain one.
  if (m_typeCode == 36 && edge != 0) {
    if (g_pShaderPanelFade) g_pShaderPanelFade->Draw(&ctx, m_modelMatrix, alpha, m_buffer, texture);
  } else if (g_pShaderPanel) {
    g_pShaderPanel->Draw(&ctx, m_modelMatrix, alpha, m_buffer, texture);
  }
  g_nPanelAlpha = saved;
}

// --- CSurfMirror -----------------------------------------------------------------------

CSurfMirror::CSurfMirror(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 9) {
  m_flags = 0x20;
}

void CSurfMirror::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_reflectAlpha[0] = msg->GetByte();
  m_reflectAlpha[1] = msg->GetByte();
  m_offset[0] = msg->GetShort();
  m_offset[1] = msg->GetShort();
  m_colour = msg->GetColor3B();
}

bool CSurfMirror::Reflection(const RenderContext& ctx, int* alpha, int* reflectAlpha,
                             int* offset) const {
  if (ctx.transitionPhase != 0) {
    const int64_t t =
        ctx.transitionPhase == 1 ? 1000 - ctx.transitionProgress : ctx.transitionProgress;
    if (m_style & 0x20) *alpha = (int)(*alpha * t / 1000);
    if (m_style & 0x40) *alpha = (int)(*alpha * (1000 - t) / 1000);
    *reflectAlpha =
        (int)(((int64_t)m_reflectAlpha[1] * t + (int64_t)m_reflectAlpha[0] * (1000 - t)) / 1000);
    *offset = (int)(((int64_t)m_offset[1] * t + (int64_t)m_offset[0] * (1000 - t)) / 1000);
    return true;
  }
  const uint32_t o = ctx.orientation;
  if (o > 1 || (o == 0 && (m_style & 0x20)) || (o == 1 && (m_style & 0x40))) return false;
  *reflectAlpha = (int)m_reflectAlpha[o];
  *offset = m_offset[o];
  return true;
}

int CSurfMirror::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  int reflectAlpha = 0, offset = 0;
  if (!Reflection(ctx, &alpha, &reflectAlpha, &offset)) return 0;
  const int a = alpha * (int)m_alpha;
  if (a < 255) return 0;
  const CQVRect b = GetBlendedRect(ctx);
  if (b.width < 1 || b.height < 1) return 0;
  if (reflectAlpha > 0)
    clip.SetReflection(reflectAlpha, RenderScreenPos(ctx, (int)ctx.orientation).y + offset);
  const SurfChildOrigin origin(*this, ctx);
  const int32_t savedX = ctx.offsetX, savedY = ctx.offsetY;
  const int32_t savedDepth = ctx.depth;
  ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + b.x);
  ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + b.y);
  ctx.depth += 1;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) c->Render(a / 255, clip, matrix, ctx);
  ctx.offsetX = savedX;
  ctx.offsetY = savedY;
  ctx.depth = savedDepth;
  clip.SetReflection(0, 0);
  return 1;
}

// --- CSurfFlip ---------------------------------------------------------------------------

CSurfFlip::CSurfFlip(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 0) {}

void CSurfFlip::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_side = msg->GetDWord();
}

int CSurfFlip::IsChildHidden(CSurf* child) {
  const uint32_t bit = m_side == 0 ? SURF_FLIP_FRONT : SURF_FLIP_BACK;
  return (child->GetStyle() & bit) ? 0 : 1;
}

void CSurfFlip::DrawChildren(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    if (IsChildHidden(c)) continue;
    c->Render(alpha, clip, matrix, ctx);
    if (c->GetKind() == kSurfKindStopDraw) break;
  }
}

void CSurfFlip::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 0x30000000) {
    // The turn starts from the side shown: the back lies at 180 degrees.
    AddAnimation(89, m_side ? 180 : 0, (int32_t)value, argument, 0, SURF_EASE_LINEAR, 1, 0, 0, 0);
    return;
  }
  CSurf::Command(code, value, argument);
}

void CSurfFlip::OnAnimation(CSurfAnimation* animation) {
  if (animation->GetType() == 89) {
    OnTurnStep(animation->GetValue());
  } else {
    CSurf::OnAnimation(animation);
  }
}

void CSurfFlip::OnTurnStep(int32_t v) {
  const int32_t r = v < 91 ? v : v - 180;
  m_rotation[1][0] = m_rotation[1][1] = r;
  m_side = v >= 91 ? 1 : 0;
  Invalidate();
}
