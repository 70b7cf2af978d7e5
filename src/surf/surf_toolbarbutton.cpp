#include "surf/surf_toolbarbutton.h"

#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/ninecut.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"
#include "graphics/graphstore.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

constexpr uint32_t kToolBarAlphas = 23;
constexpr uint32_t kToolBarAdditive = 31;
constexpr uint32_t kBarChild = 13;

void PutVertex(uint8_t* out, float x, float y, uint32_t colour, uint32_t alpha) {
  const uint32_t z = 0;
  memcpy(out, &x, 4);
  memcpy(out + 4, &y, 4);
  memcpy(out + 8, &z, 4);
  out[12] = colour & 0xFF;
  out[13] = (colour >> 8) & 0xFF;
  out[14] = (colour >> 16) & 0xFF;
  out[15] = (uint8_t)alpha;
}

// Two triangles: top-left, bottom-left, top-right, then top-right,
// bottom-left, bottom-right; top vertices in the top colour.
uint8_t* PutQuad(uint8_t* out, const CQVRect& r, uint32_t top, uint32_t bottom, uint32_t alpha) {
  const float x0 = (float)r.x, y0 = (float)r.y;
  const float x1 = (float)((int64_t)r.x + r.width), y1 = (float)((int64_t)r.y + r.height);
  const float xs[6] = {x0, x0, x1, x1, x0, x1};
  const float ys[6] = {y0, y1, y0, y0, y1, y1};
  for (int i = 0; i < 6; ++i, out += CToolBarImage::kVertexBytes)
    PutVertex(out, xs[i], ys[i], ys[i] == y0 ? top : bottom, alpha);
  return out;
}

}  // namespace

// --- CToolBarImage ------------------------------------------------------------------------

CToolBarImage::CToolBarImage(uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                             uint32_t fillAlpha, uint32_t edgeAlpha, int32_t width, int32_t height)
    : m_colour{colour1, colour2, colour3, colour4},
      m_fillAlpha(fillAlpha),
      m_edgeAlpha(edgeAlpha),
      m_width(width),
      m_height(height) {}

CToolBarImage::~CToolBarImage() {
  CGLDeleteQueues::DeleteBuffer(m_buffer);
}

void CToolBarImage::SetSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
  m_flags |= 1;
}

CToolBarImage::Vertices CToolBarImage::Build() const {
  Vertices out{};
  CQVRect inner(0, 0, m_width, m_height);
  CQVRect top = inner.SplitTop(1, 0, 1);
  CQVRect bottom = inner.SplitBottom(1, 0, 1);
  CQVRect left = inner.SplitLeft(1, 0, 1);
  CQVRect right = inner.SplitRight(1, 0, 1);
  uint8_t* p = out.data();
  p = PutQuad(p, inner, m_colour[0], m_colour[1], m_fillAlpha);
  p = PutQuad(p, top, m_colour[2], m_colour[2], m_edgeAlpha);
  p = PutQuad(p, bottom, m_colour[3], m_colour[3], m_edgeAlpha);
  p = PutQuad(p, left, m_colour[2], m_colour[3], m_edgeAlpha);
  PutQuad(p, right, m_colour[2], m_colour[3], m_edgeAlpha);
  return out;
}

void CToolBarImage::Draw(int alpha, const float* matrix, RenderContext& ctx, int additive) {
  if (m_buffer != 0xFFFFFFFF && (m_flags & 1)) {
    CGLDeleteQueues::DeleteBuffer(m_buffer);
    m_buffer = 0xFFFFFFFF;
    m_flags &= ~1u;
  }
  QV_ASSERT(alpha < 256);
  if (m_buffer == 0xFFFFFFFF) {
    const Vertices v = Build();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v.data(), GL_STATIC_DRAW);
    m_buffer = name;
    m_flags &= ~1u;
  }
  if (!additive && m_fillAlpha == 255 && m_edgeAlpha == 255) {
    if (g_pShaderColor)
      g_pShaderColor->Draw(&ctx, matrix, alpha, m_buffer, GL_TRIANGLES, kVertices);
  } else if (g_pShaderRGBA) {
    g_pShaderRGBA->Draw(&ctx, matrix, alpha, m_buffer, GL_TRIANGLES, kVertices, additive ? 1 : 0,
                        nullptr);
  }
}

// --- CSurfToolBarButton ---------------------------------------------------------------------

CSurfToolBarButton::CSurfToolBarButton(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                       const CQVRect& rect1, uint32_t toolBarType)
    : CSurfButton(parent, id, rect0, rect1, 4), m_toolBarType(toolBarType) {
  for (int s = 0; s < 3; ++s) {
    m_fillAlpha[s] = m_edgeAlpha[s] = 255;
    m_frames[s] = nullptr;
    for (auto& colour : m_colours) colour[s] = 0;
  }
}

CSurfToolBarButton::~CSurfToolBarButton() {
  DeleteFrames();
}

void CSurfToolBarButton::DeleteFrames() {
  for (CToolBarImage*& frame : m_frames) {
    delete frame;
    frame = nullptr;
  }
}

void CSurfToolBarButton::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (!msg) return;
  for (int s = 0; s < 3; ++s) {
    for (auto& colour : m_colours) colour[s] = msg->GetColor3B();
    if (m_toolBarType == kToolBarAlphas) {
      m_fillAlpha[s] = msg->GetByte();
      m_edgeAlpha[s] = msg->GetByte();
    }
  }
  if (m_toolBarType == kToolBarAdditive) {
    m_additive = msg->GetDWord();
    msg->GetDWord();
  }
  // Frames made from the old colours would outlive an update.
  DeleteFrames();
  Invalidate();
}

int CSurfToolBarButton::SetRect(int index, const CQVRect& rect, int noRedraw) {
  CSurfScene* scene = GetSurfScene();
  int current = scene ? Idx((int)scene->GetOrientation()) : 0;
  const CQVRect& r = m_rect[Idx(index)];
  if (Idx(index) == current && (r.width != rect.width || r.height != rect.height)) {
    for (CToolBarImage* frame : m_frames)
      if (frame) frame->SetSize(rect.width, rect.height);
  }
  return CSurf::SetRect(index, rect, noRedraw);
}

void CSurfToolBarButton::DrawFrame(int state, int alpha, RenderContext& ctx, int index,
                                   int additive) {
  if (!m_frames[state]) {
    const CQVRect& r = m_rect[index];
    m_frames[state] = new CToolBarImage(m_colours[0][state], m_colours[1][state],
                                        m_colours[2][state], m_colours[3][state],
                                        m_fillAlpha[state], m_edgeAlpha[state], r.width, r.height);
  }
  m_frames[state]->Draw(alpha, m_modelMatrix, ctx, additive);
}

void CSurfToolBarButton::Paint(int alpha, CRectStack& clip, const float* matrix,
                               RenderContext& ctx) {
  UpdateMatrix(matrix, ctx);
  const int o = Idx((int)ctx.orientation);
  if (m_paintedOrientation != (uint32_t)o) {
    DeleteFrames();
    m_paintedOrientation = (uint32_t)o;
  }
  if (!(m_style & BUTTON_STYLE_NO_IDLE)) DrawFrame(kIdle, alpha, ctx, o, m_additive & 1);
  if (m_pressLevel > 0) DrawFrame(kPressed, m_pressLevel * alpha / 32, ctx, o, m_additive & 2);
  if (m_toggleLevel >= 1) DrawFrame(kToggled, m_toggleLevel * alpha / 32, ctx, o, m_additive & 4);
}

int CSurfToolBarButton::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (!IsVisible(index)) return SURF_HIT_NONE;
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return SURF_HIT_NONE;
  }
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const CQVRect& r = c->GetRect(index);
    int hit = c->HitTest(
        index, SurfPoint{SurfWrap((int64_t)p.x - r.x), SurfWrap((int64_t)p.y - r.y)}, clip);
    if (hit != SURF_HIT_NONE) {
      clip.Pop();
      return hit;
    }
  }
  clip.Pop();
  return (m_style & BUTTON_STYLE_HIT2_B) ? 3 : SURF_HIT;
}

// --- CSurfButtonBar --------------------------------------------------------------------------

CSurfButtonBar::CSurfButtonBar(CSurf* parent, uint32_t id, const CQVRect& rect0,
                               const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 12) {
  for (uint32_t& i : m_imageIds) i = 0;
}

CSurf* CSurfButtonBar::CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                                   const CQVRect& rect1) {
  return code == kBarChild ? new CSurfButtonBarButton(this, id, rect0, rect1) : nullptr;
}

void CSurfButtonBar::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (msg) CSurfButton::ReadImageIds(msg, headerBits, m_style, m_imageIds);
}

// --- CSurfButtonBarButton ----------------------------------------------------------------------

bool BarSliceU(float* u, int32_t px, int32_t W, int32_t iw, float U, int32_t L, int32_t R) {
  if (iw <= 0) return false;
  const float uL = (float)L / (float)iw * U;
  const float uR = (float)(iw - R) / (float)iw * U;
  const int64_t M = (int64_t)W - R;
  if (px < L) {
    if (L == 0) return false;
    *u = uL * (float)px / (float)L;
  } else if (px > M) {
    if (R == 0) return false;
    *u = uR + (U - uR) * (float)((int64_t)px - M) / (float)R;
  } else {
    if (M == L) return false;
    *u = uL + (uR - uL) * (float)((int64_t)px - L) / (float)(M - L);
  }
  return true;
}

CSurfButtonBarButton::CSurfButtonBarButton(CSurfButtonBar* bar, uint32_t id, const CQVRect& rect0,
                                           const CQVRect& rect1)
    : CSurfButton(bar, id, rect0, rect1, 4), m_bar(bar) {}

void CSurfButtonBarButton::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  const uint32_t* ids = m_bar->GetImageIds();
  for (int i = 0; i < 8; ++i) m_imageIds[i] = ids[i];
  if (m_style & BUTTON_STYLE_NO_IDLE) m_imageIds[0] = m_imageIds[1] = 0;
  m_flags |= SURF_FLAG_CONTENT;
}

void CSurfButtonBarButton::ReleaseGraphics() {
  ReleaseImages();
  if (m_flags & SURF_FLAG_DRAWN) m_flags |= SURF_FLAG_REDRAW;
  CSurf::ReleaseGraphics();
}

CVBO* CSurfButtonBarButton::CreateImageVBO(int index, int image) {
  CDIBDC32* item = m_images[image & 3];
  CGLDIB* texture = item ? item->GetRenderObject() : nullptr;
  if (!texture) return nullptr;
  const int o = Idx(index);
  const CQVRect& bar = m_bar->GetRect(o);
  const CQVRect& r = m_rect[o];
  const int32_t W = bar.width, x = r.x, w = r.width, h = r.height;
  if (w <= 0 || h <= 0) return nullptr;
  const float U = texture->m_uScale, V = texture->m_vScale;
  const float fh = (float)h;
  if (!(item->GetFlags() & CDIBDC32::FLAG_STRETCH)) {
    // One image stretched over the whole bar.
    if (W <= 0 || bar.height <= 0) return nullptr;
    const float u0 = (float)x / (float)W * U, u1 = (float)((int64_t)x + w) / (float)W * U;
    const float v0 = (float)r.y / (float)bar.height * V;
    const float v1 = (float)((int64_t)r.y + h) / (float)bar.height * V;
    const float us[4] = {u0, u0, u1, u1}, vs[4] = {v0, v1, v0, v1};
    const float xs[4] = {0, 0, (float)w, (float)w}, ys[4] = {0, fh, 0, fh};
    return new CVBO(us, vs, xs, ys, 4);
  }
  // The caps are those of a three-slice over the whole bar: held to what the
  // bar and the image hold.
  const int32_t iw = texture->m_imageWidth;
  const HeldCapPair caps =
      HeldCaps((int32_t)item->GetStretch1(), (int32_t)item->GetStretch2(), W, iw);
  const int32_t L = caps.start, R = caps.end;
  const int64_t M = (int64_t)W - R, end = (int64_t)x + w;
  if (W <= 0 || end > INT32_MAX) return nullptr;
  if (x < L && M < end) {
    CVBO* vbo = new CVBO();
    vbo->SetHStretch(0, 0, w, h, texture, L, R);
    return vbo;
  }
  float uStart, uEnd;
  if (!BarSliceU(&uStart, x, W, iw, U, L, R) || !BarSliceU(&uEnd, (int32_t)end, W, iw, U, L, R))
    return nullptr;
  if (x < L || M < end) {
    // A button that lies wholly within a cap ends at its own edge.
    const int32_t boundary = (int32_t)std::clamp<int64_t>(x < L ? L : M, x, end);
    float uMid;
    if (!BarSliceU(&uMid, boundary, W, iw, U, L, R)) return nullptr;
    const float c = (float)((int64_t)boundary - x);
    const float us[6] = {uStart, uStart, uMid, uMid, uEnd, uEnd};
    const float vs[6] = {0, V, 0, V, 0, V};
    const float xs[6] = {0, 0, c, c, (float)w, (float)w};
    const float ys[6] = {0, fh, 0, fh, 0, fh};
    return new CVBO(us, vs, xs, ys, 6);
  }
  const float us[4] = {uStart, uStart, uEnd, uEnd}, vs[4] = {0, V, 0, V};
  const float xs[4] = {0, 0, (float)w, (float)w}, ys[4] = {0, fh, 0, fh};
  return new CVBO(us, vs, xs, ys, 4);
}
