// CSurfButton: payload, levels, images and their painting. Input and the
// slider live in surf_button_input.cpp.
#include "surf/surf_button.h"

#include <string.h>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "surf/surf_buttonext.h"
#include "surf/surf_toolbarbutton.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

namespace {

constexpr uint32_t kHeaderOrientation1Only = 0x8;
constexpr uint32_t kHeaderNoOrientation1 = 0x2 | 0x4;
constexpr uint32_t kPropertyCrossFade = 0x40000;
constexpr uint32_t kVolumeChannelFree = 8;

CDIBDC32* FindImage(uint32_t id) {
  CGraphicStore* store = GetGraphicStore();
  CDIBDC32* item = store ? store->FindItem(id, 0) : nullptr;
  if (item) item->AddRef();
  return item;
}

}  // namespace

ButtonWeights ComputeButtonWeights(int32_t p, int32_t t) {
  ButtonWeights out{{0, 0, 0}};
  if (p > 0 && t > 0 && t < 32) {
    out.w[0] = 32 - (p > t ? p : t);
    out.w[1] = p;
    out.w[2] = t;
  } else if (p > 0 && t >= 32) {
    out.w[1] = p;
    out.w[2] = 32;
  } else if (p > 0) {
    out.w[0] = 32 - p;
    out.w[1] = p;
  } else if (t > 0) {
    out.w[0] = 32 - t;
    out.w[2] = t;
  } else {
    out.w[0] = 32;
  }
  return out;
}

CSurfButton::CSurfButton(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                         uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind),
      m_crossFadeId(0),
      m_crossFadeLevel(0),
      m_crossFade(nullptr),
      m_pressLevel(0),
      m_toggleLevel(0),
      m_thirdLevel(0),
      m_pressed(0),
      m_additive(0),
      m_volumeChannel(0),
      m_repeatPeriod(kRepeatMs),
      m_paintedOrientation(2) {
  m_style = 0;
  for (uint32_t& i : m_imageIds) i = kNoImage;
  for (int i = 0; i < 4; ++i) {
    m_images[i] = nullptr;
    m_imageVBO[i] = nullptr;
    m_dragOrigin[i] = 0;
    m_margins[i] = 0;
  }
}

CSurfButton::~CSurfButton() {
  for (CDIBDC32*& item : m_images) {
    if (item) item->Release();
    item = nullptr;
  }
  for (CVBO*& vbo : m_imageVBO) {
    delete vbo;
    vbo = nullptr;
  }
  if (m_crossFade) m_crossFade->Release();
}

void CSurfButton::SetStyle(uint32_t style) {
  CSurf::SetStyle(style);
  m_toggleLevel = (style & BUTTON_STYLE_TOGGLED) ? 32 : 0;
}

int CSurfButton::SetRect(int index, const CQVRect& rect, int noRedraw) {
  CSurfScene* scene = GetSurfScene();
  int current = scene ? Idx((int)scene->GetOrientation()) : 0;
  const CQVRect& r = m_rect[Idx(index)];
  if (Idx(index) == current && (r.width != rect.width || r.height != rect.height))
    m_flags |= BUTTON_FLAG_REBUILD_VBO;
  return CSurf::SetRect(index, rect, noRedraw);
}

void CSurfButton::ReadImageIds(CQVMSG* msg, uint32_t headerBits, uint32_t style, uint32_t ids[8]) {
  if (headerBits & kHeaderOrientation1Only) {
    for (int i = 0; i < 3; ++i) ids[i * 2 + 1] = msg->GetDWord();
    return;
  }
  int n = (style & BUTTON_STYLE_FOUR_IMAGES) ? 4 : 3;
  for (int i = 0; i < n; ++i) ids[i * 2] = ids[i * 2 + 1] = msg->GetDWord();
  if (headerBits & kHeaderNoOrientation1) return;
  for (int i = 0; i < n; ++i) ids[i * 2 + 1] = msg->GetDWord();
}

void CSurfButton::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (!msg) return;
  ReadImageIds(msg, headerBits, m_style, m_imageIds);
  switch (m_kind) {
    case 26: {
      uint32_t id = msg->GetDWord();
      m_crossFadeLevel = msg->GetByte();
      if (id != m_crossFadeId) SetCrossFadeImage(id);
      break;
    }
    case 27:
      m_additive = msg->GetDWord();
      msg->GetDWord();
      break;
    case 48:
      m_volumeChannel = msg->GetDWord();
      msg->GetDWord();
      break;
    case 53:
      for (int32_t& m : m_margins) m = msg->GetShort();
      break;
    default:
      break;
  }
  m_flags |= (uint32_t)SURF_FLAG_CONTENT | BUTTON_FLAG_RELOAD;
  const uint32_t volume = BUTTON_STYLE_VOLUME | BUTTON_STYLE_HSLIDER;
  CSurfScene* scene = GetSurfScene();
  if ((m_style & volume) == volume && m_volumeChannel != kVolumeChannelFree && scene &&
      scene->GetHost() && m_parent) {
    int o = Idx((int)scene->GetOrientation());
    int64_t travel = (int64_t)m_parent->GetRect(o).width - m_rect[o].width;
    m_rect[o].x = SurfWrap((int64_t)scene->GetHost()->GetVolume() * travel / 100);
  }
}

void CSurfButton::SetCrossFadeImage(uint32_t id) {
  if (m_crossFade) m_crossFade->Release();
  m_crossFadeId = id;
  m_crossFade = FindImage(id);
}

void CSurfButton::SetProperty(uint32_t code, uint32_t value1, uint32_t value2, uint32_t ms) {
  if (code != kPropertyCrossFade) return;
  if (value1 != m_crossFadeId) SetCrossFadeImage(value1);
  if (m_crossFade) AnimateLevel(BUTTON_ANIM_CROSSFADE, m_crossFadeLevel, (int32_t)value2, ms, 0);
}

void CSurfButton::Command(uint32_t code, uint32_t value, uint32_t argument) {
  switch (code) {
    case 2:
      AnimateLevel(BUTTON_ANIM_TOGGLE, m_toggleLevel, value ? 32 : 0, argument, 0);
      return;
    case 4:
      AnimateLevel(BUTTON_ANIM_PRESS, m_pressLevel, value ? 32 : 0, argument, 0);
      return;
    case BUTTON_STYLE_NO_HIGHLIGHT:
    case BUTTON_STYLE_HSLIDER:
    case BUTTON_STYLE_VSLIDER:
      m_style = value ? (m_style | code) : (m_style & ~code);
      return;
    default:
      CSurf::Command(code, value, argument);
  }
}

bool CSurfButton::ApplyLevel(uint32_t type, int32_t value) {
  switch (type) {
    case BUTTON_ANIM_PRESS:
      m_pressLevel = value;
      break;
    case BUTTON_ANIM_TOGGLE:
      m_toggleLevel = value;
      break;
    case BUTTON_ANIM_THIRD:
      m_thirdLevel = value;
      break;
    case BUTTON_ANIM_CROSSFADE:
      m_crossFadeLevel = value;
      break;
    default:
      return false;
  }
  Invalidate();
  return true;
}

// --- Images ------------------------------------------------------------------------------

void CSurfButton::LoadImages(int index) {
  ReleaseImages();
  for (int i = 0; i < 4; ++i) m_images[i] = FindImage(m_imageIds[i * 2 + Idx(index)]);
}

void CSurfButton::ReleaseImages() {
  for (CDIBDC32*& item : m_images) {
    if (item) item->Release();
    item = nullptr;
  }
  m_flags |= BUTTON_FLAG_REBUILD_VBO | BUTTON_FLAG_RELOAD;
}

void CSurfButton::ReleaseGraphics() {
  ReleaseImages();
  CSurf::ReleaseGraphics();
}

CVBO* CSurfButton::CreateImageVBO(int index, int image) {
  CDIBDC32* item = m_images[image & 3];
  CGLDIB* texture = item ? item->GetRenderObject() : nullptr;
  if (!texture) return nullptr;
  const CQVRect& r = m_rect[Idx(index)];
  int32_t first = (int32_t)item->GetStretch1(), second = (int32_t)item->GetStretch2();
  CVBO* vbo = new CVBO();
  if (first < 1 && second < 1)
    vbo->SetQuad(0, 0, r.width, r.height, texture, 0);
  else if ((int64_t)r.height > (int64_t)item->GetHeight())
    vbo->SetNinePatch(0, 0, r.width, r.height, texture, first > second ? first : second);
  else
    vbo->SetHStretch(0, 0, r.width, r.height, texture, first, second);
  if (vbo->m_bufferID == CVBO::kNoBuffer) {
    delete vbo;
    return nullptr;
  }
  return vbo;
}

// --- Painting ------------------------------------------------------------------------------

void CSurfButton::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  int o = Idx((int)ctx.orientation);
  if (m_paintedOrientation != (uint32_t)o) {
    m_flags |= BUTTON_FLAG_REBUILD_VBO | BUTTON_FLAG_RELOAD;
    m_paintedOrientation = (uint32_t)o;
  }
  if (m_flags & SURF_FLAG_CONTENT) {
    ReleaseGraphics();
    m_flags &= ~SURF_FLAG_CONTENT;
  }
  if (m_flags & BUTTON_FLAG_RELOAD) {
    LoadImages(o);
    m_flags &= ~BUTTON_FLAG_RELOAD;
  }
  if ((m_style & BUTTON_STYLE_NO_IDLE) && m_pressLevel <= 0 && m_toggleLevel <= 0) return;
  if (m_flags & BUTTON_FLAG_REBUILD_VBO) {
    // Every image gets geometry of its own: images of one button may differ
    // in size and borders.
    for (CVBO*& vbo : m_imageVBO) {
      delete vbo;
      vbo = nullptr;
    }
    m_flags &= ~BUTTON_FLAG_REBUILD_VBO;
  }
  UpdateMatrix(matrix, ctx);
  if (m_crossFade && m_images[0] && m_crossFadeLevel > 0 && g_pShaderTexture) {
    CGLDIB* tex = m_images[0]->GetRenderObject();
    CGLDIB* fade = m_crossFade->GetRenderObject();
    if (!m_imageVBO[0]) m_imageVBO[0] = CreateImageVBO(o, 0);
    if (tex && fade && m_imageVBO[0])
      g_pShaderTexture->DrawPanelMask(
          &ctx, m_modelMatrix, alpha, m_crossFadeLevel, m_imageVBO[0]->m_bufferID, tex->m_textureID,
          fade->m_textureID, GL_TRIANGLE_STRIP, m_imageVBO[0]->m_vertexCount);
  }
  ButtonWeights w = ComputeButtonWeights(m_pressLevel, m_toggleLevel);
  if (!(m_style & BUTTON_STYLE_NO_IDLE)) DrawImage(0, w.w[0], alpha, clip, ctx, o);
  DrawImage(2, w.w[2], alpha, clip, ctx, o);
  DrawImage(1, w.w[1], alpha, clip, ctx, o);
}

void CSurfButton::DrawImage(int image, int32_t weight, int alpha, CRectStack& clip,
                            RenderContext& ctx, int index) {
  image &= 3;
  CDIBDC32* item = m_images[image];
  CGLDIB* texture = item ? item->GetRenderObject() : nullptr;
  if (!texture || !g_pShaderTexture || alpha * weight < 32) return;
  QV_ASSERT(alpha * weight < 8192);
  if (!m_imageVBO[image]) m_imageVBO[image] = CreateImageVBO(index, image);
  CVBO* vbo = m_imageVBO[image];
  if (!vbo) return;
  int dst = (m_additive & (1u << image)) ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA;
  const int a = alpha * weight / 32;
  g_pShaderTexture->Draw(&ctx, m_modelMatrix, a, vbo->m_bufferID, texture->m_textureID, vbo->m_mode,
                         vbo->m_vertexCount, GL_ONE, dst);
  // Under a mirror surface the image is drawn again, mirrored about the
  // reflection line. The model matrix sits at the button's own top left,
  // so no extra height moves the copy off its mirror position. The copy
  // keeps the buffer's primitive: a nine-slice is a triangle list.
  const int r = clip.GetReflectionAlpha();
  if (r <= 0 || r * a < 255) return;
  float kept[16];
  memcpy(kept, m_modelMatrix, sizeof(kept));
  FlipMatrixY(ctx, index, clip, 0, 0);
  g_pShaderTexture->Draw(&ctx, m_modelMatrix, r * a / 255, vbo->m_bufferID, texture->m_textureID,
                         vbo->m_mode, vbo->m_vertexCount, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  memcpy(m_modelMatrix, kept, sizeof(kept));
}

CSurf* MakeButtonSurf(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                      uint32_t code) {
  if (code == 59) return new CSurfRoundButton(parent, id, rect0, rect1);
  if (code == 71) return new CSurfButtonExt(parent, id, rect0, rect1);
  if (code == 8 || code == 23 || code == 31)
    return new CSurfToolBarButton(parent, id, rect0, rect1, code);
  if (code == 12) return new CSurfButtonBar(parent, id, rect0, rect1);
  return new CSurfButton(parent, id, rect0, rect1, code);
}
