// Drawing the surface tree: visibility per frame, alpha, the model matrix,
// culling by the clip stack, the stencil clip, tint and the screen's matrix.
// Render thread only, inside the GL-context and render-tree locks.
#include <string.h>

#include <algorithm>
#include <cmath>

#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/textatlas.h"
#include "graphics/alphadib.h"
#include "surf/surf.h"
#include "surf/surf_draw.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

// The stencil shape last written, for the whole program (render thread).
struct StencilCache {
  float matrix[16];
  CQVRect size;
  bool written = false;  // a clip shape has been written since start-up
};
StencilCache g_stencil;

bool IsIdentityView(const CQVRect& v) {
  return v.width == 1000 && v.height == 1000;
}

void Copy(float* out, const float* in) {
  memcpy(out, in, 16 * sizeof(float));
}

}  // namespace

void CSurf::ResetStencilCache() {
  g_stencil.size = CQVRect();
}

int CSurf::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  // 1. Orientation.
  if (ctx.transitionPhase == 0) {
    if (ctx.orientation > 1) return 0;
    if (ctx.orientation == 1 && (m_style & SURF_STYLE_ABSENT_1)) return 0;
    if (ctx.orientation == 0 && (m_style & SURF_STYLE_ABSENT_0)) return 0;
  } else {
    int t = ctx.transitionPhase == 1 ? 1000 - ctx.transitionProgress : ctx.transitionProgress;
    if (m_style & SURF_STYLE_ABSENT_0) alpha = alpha * t / 1000;
    if (m_style & SURF_STYLE_ABSENT_1) alpha = alpha * (1000 - t) / 1000;
  }
  // 2. Dimming.
  if (ctx.dimLevel != 0 && (m_style & SURF_STYLE_DIMMABLE))
    alpha = (255 - ctx.dimLevel) * alpha / 255;
  // 3. Culling.
  CQVRect screen;
  if (!ctx.noCull) {
    screen = GetRenderRect(ctx);
    if ((m_style & 0x2300) == 0x2100)
      clip.PushUnclipped(screen);
    else
      clip.Push(screen);
    if (clip.GetTop().IsEmpty()) {
      clip.Pop();
      return 0;
    }
  }
  // 4.
  m_flags = (m_flags & ~SURF_FLAG_REDRAW) | SURF_FLAG_DRAWN;
  // 5. Alpha.
  int p = alpha * (int)m_alpha;
  if (p < 255) {
    if (!ctx.noCull) clip.Pop();
    return 0;
  }
  // 6. View change.
  if (m_flags & SURF_FLAG_VIEW_CHANGED) {
    m_flags &= ~(SURF_FLAG_VIEW_CHANGED | SURF_FLAG_REDRAW);
    ctx.clipLeft = ctx.clipRight = ctx.clipTop = ctx.clipBottom = 0;
  }
  // 7.
  if (!ctx.noCull && (screen.width <= 0 || screen.height <= 0)) {
    clip.Pop();
    return 0;
  }
  // 8.
  int32_t savedX = ctx.offsetX, savedY = ctx.offsetY;
  CQVRect b = GetBlendedRect(ctx);
  int o = Idx((int)ctx.orientation);
  int32_t rx = m_rotation[0][o], ry = m_rotation[1][o], rz = m_rotation[2][o];
  // 9. Matrix.
  const float* current = matrix;
  if ((m_flags & SURF_FLAG_ZOOMED) || rx || ry || rz) {
    MatrixTranslate(matrix, m_modelMatrix,
                    (float)((int64_t)ctx.offsetX + b.x + b.width / 2 + m_viewRect.x),
                    (float)((int64_t)ctx.offsetY + b.y + b.height / 2 + m_viewRect.y), 0.0f);
    const CQVRect& z = m_transformRect;
    if (z.width != 0 && z.height != 0) {
      CQVRect r2 = GetRenderRect(ctx);
      float sx = r2.width > 0 ? (float)z.width / (float)r2.width : 1.0f;
      float sy = r2.height > 0 ? (float)z.height / (float)r2.height : 1.0f;
      MatrixScale(m_modelMatrix, m_modelMatrix, sx, sy, 1.0f);
      // Truncated toward zero as an integer would be, without its overflow.
      double tx =
          b.width / 2 + std::trunc((double)((int64_t)r2.width / 2 + r2.x - z.x - z.width / 2) / sx);
      double ty = b.height / 2 +
                  std::trunc((double)((int64_t)r2.height / 2 + r2.y - z.y - z.height / 2) / sy);
      MatrixTranslate(m_modelMatrix, m_modelMatrix, (float)-tx, (float)-ty, 0.0f);
    } else {
      if (!IsIdentityView(m_viewRect))
        MatrixScale(m_modelMatrix, m_modelMatrix, (float)m_viewRect.width / 1000.0f,
                    (float)m_viewRect.height / 1000.0f, 1.0f);
      if (rx) MatrixRotateX(m_modelMatrix, m_modelMatrix, (float)rx);
      if (ry) MatrixRotateY(m_modelMatrix, m_modelMatrix, (float)ry);
      if (rz) MatrixRotateZ(m_modelMatrix, m_modelMatrix, (float)rz);
      MatrixTranslate(m_modelMatrix, m_modelMatrix, (float)(-(b.width / 2)),
                      (float)(-(b.height / 2)), 0.0f);
    }
    ctx.offsetX = ctx.offsetY = 0;
    current = m_modelMatrix;
  } else {
    ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + b.x);
    ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + b.y);
  }
  // The matrix handed down must outlive this frame's changes to
  // m_modelMatrix made by Paint (UpdateMatrix): keep a copy.
  float here[16];
  Copy(here, current);
  // 10. Stencil clip.
  int clipped = 0;
  if ((m_style & 0x2300) == SURF_STYLE_CLIP && m_firstChild)
    clipped = PushStencilClip(here, ctx, 3, 0);
  // 11.
  int a2 = p / 255;
  uint32_t savedTint = ctx.tint;
  if (m_tintStrength) ctx.tint = m_tintStrength << 24 | (m_tintColor & 0xFFFFFF);
  // 12.
  Paint(a2, clip, here, ctx);
  // 13.
  ctx.depth += 1;
  int32_t savedDim = ctx.dimLevel;
  if (m_dimLevel > ctx.dimLevel) ctx.dimLevel = m_dimLevel;
  {
    const SurfChildOrigin origin(*this, ctx);
    DrawChildren(a2, clip, here, ctx);
  }
  ctx.dimLevel = savedDim;
  ctx.tint = savedTint;
  ctx.depth -= 1;
  // 14.
  if (!ctx.noCull) clip.Pop();
  // 15.
  if (m_textAtlas) DrawTextAtlas(here, a2, ctx);
  // 16.
  ctx.offsetX = savedX;
  ctx.offsetY = savedY;
  if (clipped) PopStencilClip(ctx);
  return 1;
}

void CSurf::DrawTextAtlas(const float* matrix, int alpha, RenderContext& ctx) {
  CTextAtlas* atlas = m_textAtlas;
  // The atlas keeps in m_mode the orientation it was built for (2: none).
  if (atlas->m_mode != ctx.orientation) atlas->Invalidate();
  if (atlas->IsDirty()) {
    SurfTextExtent extent;
    MeasureAtlasText((int)ctx.orientation, 0, 0, extent);
    // Extents come from wire sizes and texts: the bitmap is cut to what a
    // texture can hold and to the sized-pixel bound (the rows below go), and
    // an empty or inverted extent makes none.
    int64_t limit = SurfMaxTextureSize();
    int64_t width = std::min<int64_t>((int64_t)extent.right + 1, limit);
    int64_t height = std::min<int64_t>((int64_t)extent.bottom - extent.top + 1, limit);
    if (width > 0) height = std::min(height, CGLUploads::kMaxSizedPixels / width);
    if (extent.valid && width > 0 && height > 0) {
      atlas->m_x = atlas->m_y = 0;
      CAlphaDIB bitmap((int)width, (int)height, 0, 0, 0x400);
      uint32_t savedAlpha = m_alpha;
      m_alpha = 255;
      DrawAtlasText((int)ctx.orientation, SurfWrap(-(int64_t)extent.left),
                    SurfWrap(-(int64_t)extent.top), 255, &bitmap);
      m_alpha = savedAlpha;
      atlas->SetImage(&bitmap);
    }
    atlas->m_flags &= ~CTextAtlas::kDirty;
    atlas->m_mode = ctx.orientation;
  }
  UpdateMatrix(matrix, ctx);
  atlas->Render(m_modelMatrix, alpha, &ctx);
}

void CSurf::DrawChildren(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    c->Render(alpha, clip, matrix, ctx);
    if (c->m_kind == kSurfKindStopDraw) break;
  }
}

void CSurf::UpdateMatrix(const float* matrix, const RenderContext& ctx) {
  float m[16];
  if (ctx.offsetX == 0 && ctx.offsetY == 0)
    Copy(m, matrix);
  else
    MatrixTranslate(matrix, m, (float)ctx.offsetX, (float)ctx.offsetY, 0.0f);
  if (ctx.transitionPhase != 0) {
    const CQVRect& from = ctx.transitionPhase == 1 ? m_rect[1] : m_rect[0];
    const CQVRect& to = ctx.transitionPhase == 1 ? m_rect[0] : m_rect[1];
    // A target without a positive size gives no ratio: the step is skipped.
    if (to.width > 0 && to.height > 0) {
      float rw = (float)from.width / (float)to.width;
      float rh = (float)from.height / (float)to.height;
      float q = 1.0f - (float)ctx.transitionProgress / 1000.0f;
      MatrixScale(m, m, rw * q + (1.0f - q), rh * q + (1.0f - q), 1.0f);
    }
  }
  Copy(m_modelMatrix, m);
}

void CSurf::UpdateMatrixOffset(const float* matrix, RenderContext& ctx, int32_t dx, int32_t dy) {
  int32_t x = ctx.offsetX, y = ctx.offsetY;
  ctx.offsetX = SurfWrap((int64_t)x + dx);
  ctx.offsetY = SurfWrap((int64_t)y + dy);
  UpdateMatrix(matrix, ctx);
  ctx.offsetX = x;
  ctx.offsetY = y;
}

void CSurf::FlipMatrixY(const RenderContext& ctx, int index, const CRectStack& clip, int ignored,
                        int32_t extraHeight) {
  const int32_t y0 = RenderScreenPos(ctx, index).y;
  MatrixScale(m_modelMatrix, m_modelMatrix, 1.0f, -1.0f, 1.0f);
  MatrixTranslate(m_modelMatrix, m_modelMatrix, 0.0f,
                  (float)(2 * ((int64_t)y0 + extraHeight - clip.GetReflectionLine())), 0.0f);
}

int CSurf::PushStencilClip(const float* matrix, RenderContext& ctx, int flags, int32_t radius) {
  if (ctx.stencilDepth > 0) return 0;
  int o = Idx((int)ctx.orientation);
  const CQVRect& r = m_rect[o];
  const SurfPoint place = RenderScreenPos(ctx, o);
  const int32_t sx = place.x, sy = place.y;
  int32_t w = r.width;
  int32_t top, bottom;
  // The full-height shape starts at the top of the display: its own
  // offset, not the context's, which the subtree still draws with.
  int32_t offsetY = ctx.offsetY;
  if (flags == 2 || radius) {
    top = sy;
    bottom = SurfWrap((int64_t)sy + r.height);
  } else {
    offsetY = SurfWrap((int64_t)ctx.offsetY - sy);
    top = 0;
    CSurfScene* scene = GetSurfScene();
    CSurf* root = scene ? scene->GetRoot() : nullptr;
    bottom = root ? root->GetRect(o).height : r.height;
  }
  int32_t left = sx, right = SurfWrap((int64_t)sx + w);
  glEnable(GL_STENCIL_TEST);
  float m[16];
  if (ctx.offsetX || offsetY)
    MatrixTranslate(matrix, m, (float)ctx.offsetX, (float)offsetY, 0.0f);
  else
    Copy(m, matrix);
  bool sameEdges = left == ctx.clipLeft && right == ctx.clipRight && top == ctx.clipTop &&
                   bottom == ctx.clipBottom;
  if (sameEdges && memcmp(m, g_stencil.matrix, sizeof(m)) == 0) {
    ctx.stencilDepth += 1;
    return 1;
  }
  ctx.clipLeft = left;
  ctx.clipRight = right;
  ctx.clipTop = top;
  ctx.clipBottom = bottom;
  int32_t shapeW = SurfWrap((int64_t)w + 1), shapeH = SurfWrap((int64_t)bottom - top + 1);
  CQVRect size(0, 0, shapeW, shapeH);
  if (!(memcmp(m, g_stencil.matrix, sizeof(m)) == 0 && size == g_stencil.size)) {
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilMask(1);
    if (g_stencil.written) glClear(GL_STENCIL_BUFFER_BIT);
    if (radius <= 0) {
      SurfDrawRect(ctx, m, 255, shapeW, shapeH, 1, SURF_BLEND_ALPHA);
    } else {
      if (!m_clipVBO) m_clipVBO = new CRoundRectVBO();
      SurfRoundRect shape;
      shape.width = w;
      shape.height = SurfWrap((int64_t)bottom - top);
      shape.radius = radius;
      shape.colour1 = shape.colour2 = 0xFF000001;
      shape.edge = 1;
      shape.border = 1;
      shape.fill = 1;
      shape.clip = 1;
      SurfDrawRoundRect(ctx, m, 255, *m_clipVBO, shape);
    }
    g_stencil.written = true;
    Copy(g_stencil.matrix, m);
    g_stencil.size = size;
  }
  glStencilFunc(GL_EQUAL, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0);
  ctx.stencilDepth += 1;
  return 1;
}

void CSurf::PopStencilClip(RenderContext& ctx) {
  ctx.stencilDepth -= 1;
  if (ctx.stencilDepth == 0) glDisable(GL_STENCIL_TEST);
  if (ctx.stencilDepth < 0) {
    QV_ASSERT(0);
    ctx.stencilDepth = 0;
  }
}

void CSurf::SetupPerspective(float* out, int32_t width, int32_t height) {
  float look[16];
  MatrixLookAt(look, 0.0f, 0.0f, 1.5f, 0.0f, 0.0f, -5.0f, 0.0f, 1.0f, 0.0f);
  float w = (float)width, h = (float)height;
  float f = (h / 576.0f + w / 1024.0f) * 0.5f;
  float nearZ = 500.0f * f, farZ = 3000.0f * f;
  float frustum[16];
  MatrixFrustum(frustum, -w / 4.0f, w / 4.0f, h / 4.0f, -h / 4.0f, nearZ, farZ);
  MatrixTranslate(frustum, frustum, -w / 2.0f, -h / 2.0f, -2.0f * nearZ);
  MatrixMultiply(out, frustum, look);
}

uint32_t CSurf::TintColor(uint32_t tint, uint32_t colour) {
  if (tint < 0x1000000) return colour;
  uint32_t s = tint >> 24;
  uint32_t c0 = colour & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = (colour >> 16) & 0xFF;
  uint32_t l = (c0 + c1 + c2) / 3;
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t t = (tint >> (8 * i)) & 0xFF;
    uint32_t c = (colour >> (8 * i)) & 0xFF;
    uint32_t v = ((t * l / 255) * s + c * (255 - s)) / 255;
    out |= (v & 0xFF) << (8 * i);
  }
  return out;
}

uint32_t CSurf::GetTintedColor(const RenderContext* ctx, uint32_t colour) {
  return ctx ? TintColor(ctx->tint, colour) : colour;
}

// --- The screen ---------------------------------------------------------------------

void CSurfScene::ScreenProjection(float* out, int32_t width, int32_t height) {
  float look[16];
  MatrixLookAt(look, 0.0f, 0.0f, 1.5f, 0.0f, 0.0f, -5.0f, 0.0f, 1.0f, 0.0f);
  float w = (float)width, h = (float)height;
  float z = (w / 1024.0f + h / 576.0f) * 0.5f;
  float proj[16];
  MatrixFrustum(proj, -w / 4.0f, w / 4.0f, h / 4.0f, -h / 4.0f, 1000.0f * z, 3000.0f * z);
  MatrixTranslate(proj, proj, -w / 2.0f, -h / 2.0f, -2000.0f * z);
  MatrixMultiply(out, proj, look);
}

namespace {
// The screen rectangle the root draws into and its model matrix, with the
// context's origin built in (the context's offsets are then cleared).
CQVRect RootFrame(CSurf* root, RenderContext& ctx, float* model) {
  int o = ctx.orientation == 1 ? 1 : 0;
  CQVRect screen = root->GetScreenRect(o, 0);
  if (ctx.transitionPhase != 0) {
    CQVRect a = root->GetRect(0), b = root->GetRect(1);
    screen.width = a.width > b.width ? a.width : b.width;
    screen.height = a.height > b.height ? a.height : b.height;
  }
  const CQVRect r = root->GetRect(o);
  const CQVRect& v = root->GetViewRect();
  CSurfScene::ScreenProjection(model, r.width, r.height);
  MatrixTranslate(model, model, (float)((int64_t)ctx.offsetX + r.x + r.width / 2 + v.x),
                  (float)((int64_t)ctx.offsetY + r.y + r.height / 2 + v.y), 0.0f);
  if (!IsIdentityView(v))
    MatrixScale(model, model, (float)v.width / 1000.0f, (float)v.height / 1000.0f, 1.0f);
  MatrixRotateX(model, model, (float)root->GetRotationFor(0, o));
  MatrixRotateY(model, model, (float)root->GetRotationFor(1, o));
  MatrixRotateZ(model, model, (float)root->GetRotationFor(2, o));
  MatrixTranslate(model, model, (float)(-(r.width / 2)), (float)(-(r.height / 2)), 0.0f);
  // The origin is now in the matrix: the children do not add it again.
  ctx.offsetX = 0;
  ctx.offsetY = 0;
  return screen;
}
}  // namespace

void DrawRootChildren(CSurf* root, RenderContext& ctx) {
  // The root's colour is the clear colour from the next frame on.
  if (CSurfRect* rect = dynamic_cast<CSurfRect*>(root)) {
    if (rect->GetColor(0) != 0) SurfSetClearColour(rect->GetColor(0));
  }
  root->SetFlags((root->GetFlags() & ~SURF_FLAG_REDRAW) | SURF_FLAG_DRAWN);
  float model[16];
  CRectStack clip(RootFrame(root, ctx, model));
  int alpha = (int)root->GetAlpha();
  const SurfChildOrigin origin(*root, ctx);
  for (CSurf* c = root->GetFirstChild(); c; c = c->GetNext()) c->Render(alpha, clip, model, ctx);
  // The highlight cursor lies over the whole tree.
  CSurfScene* scene = GetSurfScene();
  if (CSurf* cursor = scene ? scene->GetCursorSurface() : nullptr)
    cursor->Render(alpha, clip, model, ctx);
}

void DrawOverRoot(CSurf* root, CSurf* surface, int alpha, RenderContext& ctx) {
  float model[16];
  CRectStack clip(RootFrame(root, ctx, model));
  surface->Render(alpha, clip, model, ctx);
}
