#include "surf/surf_cursor.h"

#include <stdio.h>

#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/shaders.h"
#include "graphics/alphadib.h"
#include "graphics/qvdc.h"
#include "surf/roivbo.h"
#include "surf/surf_animation.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kEaseOut = 1, kLinear = 2;
constexpr uint32_t kShapeMs = 250;
constexpr uint32_t kRetargetMs = 150;
constexpr int32_t kRetargetProgress = 250;
constexpr int kMinSide = 32;
constexpr uint32_t kTextureFlags = 6;

}  // namespace

uint32_t CSurfCursor::BoundSize(int32_t size, const char* what) {
  const int32_t bounded = size < 0 ? 0 : (size > kMaxSize ? kMaxSize : size);
  if (bounded != size && what)
    fprintf(stderr, "highlight cursor: %s %d outside 0..%d: held to %d\n", what, size, kMaxSize,
            bounded);
  return (uint32_t)bounded;
}

CSurfCursor::CSurfCursor(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, kCursorId, rect0, rect1, 0),
      m_texture(nullptr),
      m_frame(nullptr),
      m_edgeMask(0xFFFF),
      m_coreInset(20),
      m_glowWidth(20),
      m_shapeCoreInset(20),
      m_shapeGlowWidth(20),
      m_fillColour(0x00FF6464),
      m_glowColour(0x00FF0000),
      m_fillOpacity(111),
      m_targetId(kNoTarget),
      m_inset(0),
      m_progress(1000),
      m_start(rect0),
      m_target(rect0) {}

CSurfCursor::~CSurfCursor() {
  DropTexture();
  delete m_frame;
}

void CSurfCursor::DropTexture() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
}

void CSurfCursor::MoveTo(int index, uint32_t surfaceId, int32_t inset, uint32_t ms) {
  const bool moving = FindAnimation(kAnimTravel) != nullptr;
  StopTravel();
  m_inset = inset;
  m_targetId = surfaceId;
  m_resting = surfaceId == kWindowId;
  if (moving || ms != 0) {
    m_start = m_rect[0];
    m_progress = moving ? kRetargetProgress : 0;
    // A retarget during a travel goes on from a quarter of the way.
    AddAnimation(kAnimTravel, (int32_t)m_progress, 1000, moving ? kRetargetMs : ms, 0,
                 moving ? kLinear : kEaseOut, 1, 0, 1, 0);
    return;
  }
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene ? scene->GetRoot() : nullptr;
  CSurf* target = root ? root->FindById(surfaceId) : nullptr;
  if (!target) return;
  int o = Idx(index);
  m_target = m_start = m_rect[o] = target->GetScreenRect(o, 1);
  m_progress = 1000;
  Invalidate();
}

void CSurfCursor::MoveToRect(const CQVRect& rect, uint32_t ms) {
  const CQVRect target = rect.Deflated(m_inset, m_inset);
  if (target.width < 1 || target.height < 1) {
    fprintf(stderr, "highlight cursor: target (%d, %d, %d, %d) inset by %d is empty: refused\n",
            rect.x, rect.y, rect.width, rect.height, m_inset);
    return;
  }
  StopTravel();
  m_resting = false;
  m_start = m_rect[0];
  m_target = target;
  m_progress = 0;
  AddAnimation(kAnimTravel, 0, 1000, ms, 0, kLinear, 1, 0, 0, 0);
}

void CSurfCursor::SetShape(uint32_t glowWidth, uint32_t coreInset, uint32_t edgeMask) {
  glowWidth = BoundSize((int32_t)glowWidth, "glow width");
  coreInset = BoundSize((int32_t)coreInset, "core inset");
  if (edgeMask != m_edgeMask || glowWidth != m_shapeGlowWidth || coreInset != m_shapeCoreInset) {
    m_edgeMask = edgeMask;
    m_shapeGlowWidth = glowWidth;
    m_shapeCoreInset = coreInset;
    m_flags |= SURF_FLAG_CONTENT;
    Invalidate();
  }
  if (glowWidth != m_glowWidth)
    AddAnimation(kAnimGlowWidth, (int32_t)m_glowWidth, (int32_t)glowWidth, kShapeMs, 0, kLinear, 1,
                 0, 1, 0);
  if (coreInset != m_coreInset)
    AddAnimation(kAnimCoreInset, (int32_t)m_coreInset, (int32_t)coreInset, kShapeMs, 0, kLinear, 1,
                 0, 1, 0);
}

void CSurfCursor::SetAppearance(uint32_t alpha, uint32_t fillOpacity, uint32_t fillColour,
                                uint32_t glowColour) {
  AddAnimation(kAnimAlpha, (int32_t)m_alpha, (int32_t)alpha, kShapeMs, 0, kLinear, 1, 0, 0, 0);
  AddAnimation(kAnimFillOpacity, (int32_t)m_fillOpacity, (int32_t)fillOpacity, kShapeMs, 0, kLinear,
               1, 0, 0, 0);
  AddColorAnimation(kAnimFillColour, m_fillColour, fillColour, kShapeMs, 0);
  AddColorAnimation(kAnimGlowColour, m_glowColour, glowColour, kShapeMs, 0);
}

void CSurfCursor::StopAnimation(uint32_t type, int index) {
  if (type != kAnimTravel) {
    CSurf::StopAnimation(type, index);
    return;
  }
  CSurfScene* scene = GetSurfScene();
  CSurfHold anim(scene ? scene->GetAnimationLock() : nullptr);
  const bool moving = FindAnimation(kAnimTravel) != nullptr;
  CSurf::StopAnimation(type, index);
  if (moving && !FindAnimation(kAnimTravel)) {
    m_progress = 1000;
    Invalidate();
  }
}

void CSurfCursor::OnAnimation(CSurfAnimation* animation) {
  if (!animation) return;
  const int32_t v = animation->GetValue();
  uint32_t* look = nullptr;
  uint32_t value = (uint32_t)v;
  switch (animation->GetType()) {
    case kAnimAlpha:
      SetAlphaQuiet(SurfClamp255(v));
      break;
    case kAnimGlowWidth:
      // The texture is the settled shape's: only the corners follow.
      m_glowWidth = BoundSize(v, "glow width");
      break;
    case kAnimCoreInset:
      m_coreInset = BoundSize(v, "core inset");
      break;
    case kAnimFillOpacity:
      look = &m_fillOpacity;
      break;
    case kAnimFillColour:
      look = &m_fillColour;
      value = animation->GetColor();
      break;
    case kAnimGlowColour:
      look = &m_glowColour;
      value = animation->GetColor();
      break;
    case kAnimTravel:
      m_progress = (uint32_t)v;
      break;
    default:
      CSurf::OnAnimation(animation);
      return;
  }
  if (look && *look != value) {
    *look = value;
    m_flags |= SURF_FLAG_CONTENT;
  }
  Invalidate();
}

void CSurfCursor::MakeTexture() {
  const int inset = (int)m_shapeCoreInset, glow = (int)m_shapeGlowWidth;
  int n = 3 * (inset + glow);
  if (n < kMinSide) n = kMinSide;
  const int width = (n + 3) & ~3;
  CAlphaDIB dib(width, n);
  CQVRect core(0, 0, width, n);
  core.Deflate(inset, inset);
  dib.FillRect((m_fillOpacity & 0xFF) << 24 | (m_fillColour & 0xFFFFFF), core);
  dib.SetFlags(dib.GetFlags() | QVDC_ALPHA_BRIGHTEN);
  dib.DrawEdgeGradient(inset, glow, m_glowColour, m_glowColour, (int)m_edgeMask, 200, 0, 0);
  dib.Premultiply();
  m_texture = new CGLDIB(&dib, kTextureFlags);
  ++m_textureBuilds;
}

int CSurfCursor::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if ((int)m_alpha * alpha < 255 || !g_pShaderTexture) return 0;
  if (m_flags & SURF_FLAG_CONTENT) {
    DropTexture();
    m_flags &= ~SURF_FLAG_CONTENT;
  }
  const int o = Idx((int)ctx.orientation);
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene ? scene->GetRoot() : nullptr;
  if (m_targetId != kNoTarget && root) {
    if (CSurf* target = root->FindById(m_targetId)) {
      m_target = target->GetScreenRect(o, m_progress < 1000 ? 1 : 0);
      m_target.Deflate(m_inset, m_inset);
    }
  }
  m_rect[o] =
      m_progress <= 999 ? CQVRect::Interpolate(m_start, m_target, (int)m_progress) : m_target;
  // An empty rectangle (no target yet) would still light the corners'
  // pixels around the origin. Resting on the window, the frame's core would
  // tint the whole window: a controller sends the cursor there to show no
  // highlight. The rectangle above still follows the window, so the next
  // travel starts from it.
  if (m_resting || m_rect[o].width < 1 || m_rect[o].height < 1) return 0;
  if (!m_texture) MakeTexture();
  if (!m_frame) m_frame = new CROIVBO();
  const int32_t corner = (int32_t)(m_coreInset + m_glowWidth) + 2;
  const int32_t texels = (int32_t)(m_shapeCoreInset + m_shapeGlowWidth) + 2;
  const CQVRect& r = m_rect[o];
  m_frame->Update(r.width, r.height, m_texture->m_imageWidth, m_texture->m_imageHeight, corner,
                  corner, texels, texels);
  float model[16];
  MatrixTranslate(matrix, model, (float)((int64_t)ctx.offsetX + r.x),
                  (float)((int64_t)ctx.offsetY + r.y), 0.0f);
  g_pShaderTexture->Draw(&ctx, model, (int)m_alpha * alpha / 255, (uint32_t)m_frame->m_buffer,
                         m_texture->m_textureID, GL_TRIANGLE_STRIP, CROIVBO::kVertices, GL_ONE,
                         GL_ONE);
  return 1;
}
