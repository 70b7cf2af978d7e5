#include "surf/surf_imagestore.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "surf/surf_animation.h"
#include "util/qvrect.h"

CSurfImageStore::CSurfImageStore(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                 const CQVRect& rect1, uint32_t typeCode)
    : CSurf(parent, id, rect0, rect1, typeCode) {}

CSurfImageStore::~CSurfImageStore() {
  if (m_item) m_item->Release();
  delete m_colourQuad;
}

void CSurfImageStore::SetImageId(uint32_t id) {
  m_imageId[0] = m_imageId[1] = id;
}

void CSurfImageStore::ReleaseGraphics() {
  if (m_item) m_item->Release();
  m_item = nullptr;
  m_flags |= (uint32_t)SURF_FLAG_REFETCH | SURF_FLAG_REDRAW;
}

void CSurfImageStore::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  const uint32_t old0 = m_imageId[0], old1 = m_imageId[1];
  m_imageId[0] = m_imageId[1] = msg->GetDWord();
  if (m_item) m_item->Release();
  m_item = nullptr;
  // Bit 1 of the definition's flags nibble: one id serves both.
  if (!(headerBits & 2)) m_imageId[1] = msg->GetDWord();
  if (m_imageId[0] != old0 || m_imageId[1] != old1) m_flags |= SURF_FLAG_SIZE;
  if (m_kind == 42) {
    for (uint32_t& c : m_corners) c = msg->GetColor3B();
  } else if (m_kind == 68) {
    for (uint32_t& c : m_mask) c = msg->GetColor3B();
  }
  ReleaseGraphics();
}

void CSurfImageStore::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 0x80000) {
    AddAnimation(28, (int32_t)m_saturation, (int32_t)value, argument, 0, SURF_EASE_LINEAR, 1, 0, 0,
                 0);
    return;
  }
  CSurf::Command(code, value, argument);
}

void CSurfImageStore::OnAnimation(CSurfAnimation* animation) {
  if (animation->GetType() == 28) {
    OnSaturationStep(animation->GetValue());
  } else {
    CSurf::OnAnimation(animation);
  }
}

void CSurfImageStore::OnSaturationStep(int32_t value) {
  m_saturation = (uint32_t)std::min(std::max(value, 0), 255);
  if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
  Invalidate();
}

void CSurfImageStore::OnCustomMessage(CQVMSG* msg) {
  const uint32_t sub = msg->GetDWord();
  if (sub == 10) {
    uint32_t c[4];
    for (uint32_t& v : c) v = msg->GetColor3B();
    // A message too short for four colours leaves the old ones.
    if (!msg->HasError()) std::copy(c, c + 4, m_corners);
  }
  Invalidate();
}

uint32_t CSurfImageStore::FetchSize() const {
  if (!(m_style & SURF_IMAGE_SIZED)) return 0;
  const int64_t size = std::max({(int64_t)m_rect[0].width, (int64_t)m_rect[0].height,
                                 (int64_t)m_rect[1].width, (int64_t)m_rect[1].height, (int64_t)0});
  return (uint32_t)std::min<int64_t>((size + 15) & ~15LL, 0x7FFFFFF0);
}

CQVRect CSurfImageStore::DrawnRect(int index, const CQVRect& source) const {
  const CQVRect client = GetClientRect(index);
  return (m_style & SURF_IMAGE_FIT) ? client.FitAspect(source.width, source.height) : client;
}

CDIBDC32* CSurfImageStore::FetchItem(int index) {
  CGraphicStore* store = GetGraphicStore();
  CDIBDC32* item = store ? store->FindItem(m_imageId[Idx(index)], FetchSize()) : nullptr;
  if (item) item->AddRef();
  return item;
}

void CSurfImageStore::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  if ((uint32_t)o != m_geometryOrientation) {
    m_flags |= SURF_FLAG_REFETCH;
    m_geometryOrientation = (uint32_t)o;
  }
  if (m_flags & SURF_FLAG_REFETCH) {
    delete m_colourQuad;
    m_colourQuad = nullptr;
    ReleaseGraphics();
    if (!m_item) m_item = FetchItem(o);
    m_flags &= ~SURF_FLAG_REFETCH;
  }
  CGLDIB* texture = m_item ? m_item->GetRenderObject() : nullptr;
  if (!texture || texture->m_textureID == CGLDIB::kNoTexture) return;
  if (m_flags & SURF_FLAG_SIZE) {
    delete m_colourQuad;
    m_colourQuad = nullptr;
    m_flags &= ~SURF_FLAG_SIZE;
  }
  CQVRect source(0, 0, texture->m_imageWidth, texture->m_imageHeight);
  if (m_style & SURF_IMAGE_VISIBLE_PART) source = m_item->GetContentRect();
  const CQVRect dest = DrawnRect(o, source);
  const float tw = (float)std::max(texture->m_textureWidth, 1);
  const float th = (float)std::max(texture->m_textureHeight, 1);
  SubImageRect params;
  params.outWidth = dest.width;
  params.outHeight = dest.height;
  params.u1 = (float)(source.x + source.width) / tw;
  params.v1 = (float)(source.y + source.height) / th;
  params.u0 = (float)source.x / tw;
  params.v0 = (float)source.y / th;
  const uint32_t tex = texture->m_textureID;
  if (m_kind == 68) {
    UpdateMatrixOffset(matrix, ctx, dest.x, dest.y);
    if (g_pShaderTextureColors)
      g_pShaderTextureColors->DrawTwoColor(&ctx, m_modelMatrix, alpha, m_mask[1], m_mask[0], params,
                                           tex, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_TRIANGLE_STRIP,
                                           4);
  } else if (!TintsCorners()) {
    UpdateMatrixOffset(matrix, ctx, dest.x, dest.y);
    if (m_saturation == 255) {
      if (g_pShaderTexture)
        g_pShaderTexture->DrawSubImage(&ctx, m_modelMatrix, alpha, params, tex, GL_TRIANGLE_STRIP,
                                       4, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else if (g_pShaderColorSat) {
      g_pShaderColorSat->Draw(&ctx, m_modelMatrix, alpha, (int)m_saturation, params, tex,
                              GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
  } else {
    UpdateMatrix(matrix, ctx);
    if (!m_colourQuad) m_colourQuad = new CTextureColorVBO();
    m_colourQuad->Update(dest, m_corners, alpha, texture, &source);
    if (g_pShaderTextureColors)
      g_pShaderTextureColors->Draw(&ctx, m_modelMatrix, m_colourQuad->m_bufferID, tex, GL_ONE,
                                   GL_ONE_MINUS_SRC_ALPHA, GL_TRIANGLE_STRIP, 4);
  }
  // The mirrored copy under a mirror surface, drawn from the colour quad.
  const int r = clip.GetReflectionAlpha();
  if (r > 0 && r * alpha >= 255 && m_colourQuad) {
    FlipMatrixY(ctx, o, clip, 0, 0);
    const int a = r * alpha / 255;
    if (g_pShaderTexture)
      g_pShaderTexture->Draw(&ctx, m_modelMatrix, a, m_colourQuad->m_bufferID, tex,
                             GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (g_pShaderTextureColors)
      g_pShaderTextureColors->Draw(&ctx, m_modelMatrix, m_colourQuad->m_bufferID, tex, GL_ONE,
                                   GL_ONE_MINUS_SRC_ALPHA, GL_TRIANGLE_STRIP, 4);
  }
}
