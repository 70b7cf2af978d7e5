#include "surf/surf_buttonext.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/renderobject.h"
#include "gl/shaders.h"
#include "graphics/alphadib.h"
#include "graphics/jpegload.h"
#include "graphics/pngload.h"
#include "surf/surfscene.h"

namespace {

constexpr int kBlendAlpha = 0, kBlendAdd = 1;

void ReleaseRenderObject(void* object) {
  static_cast<CRenderObject*>(object)->Release();
}

}  // namespace

CSurfButtonExt::CSurfButtonExt(CSurf* parent, uint32_t id, const CQVRect& rect0,
                               const CQVRect& rect1)
    : CSurfButton(parent, id, rect0, rect1, 71),
      m_border(0),
      m_fillColour(0),
      m_pressedColour(0),
      m_picture(nullptr),
      m_pictureFlags(0),
      m_pictureAlpha(255),
      m_outlineColour(0),
      m_outlineWidth(0),
      m_outlineAlpha(0),
      m_outline(nullptr) {
  m_pictureRect[0] = rect0;
  m_pictureRect[1] = rect1;
}

CSurfButtonExt::~CSurfButtonExt() {
  delete m_outline;
  if (m_picture) m_picture->Release();
}

void CSurfButtonExt::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (!msg) return;
  m_border = msg->GetWord();
  m_fillColour = msg->GetDWord();
  m_pressedColour = msg->GetDWord();
  for (CQVRect& r : m_pictureRect) r = msg->GetDXYRect16();
  m_outlineColour = msg->GetDWord();
  m_outlineWidth = msg->GetDWord();
  m_outlineAlpha = SurfClamp255(msg->GetInt());
  Invalidate();
}

void CSurfButtonExt::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == kCommandPictureAlpha)
    AnimateLevel(kAnimPictureAlpha, (int32_t)m_pictureAlpha, (int32_t)SurfClamp255((int32_t)value),
                 argument, 0);
  else
    CSurfButton::Command(code, value, argument);
}

bool CSurfButtonExt::ApplyLevel(uint32_t type, int32_t value) {
  if (type != kAnimPictureAlpha) return CSurfButton::ApplyLevel(type, value);
  m_pictureAlpha = SurfClamp255(value);
  Invalidate();
  return true;
}

void CSurfButtonExt::DropPicture() {
  if (!m_picture) return;
  CSurfScene* scene = GetSurfScene();
  if (scene)
    scene->AddRenderObjectToGarbage(m_picture, ReleaseRenderObject);
  else
    m_picture->Release();
  m_picture = nullptr;
  m_pictureFlags &= ~kPicturePending;
}

void CSurfButtonExt::OnImageData(uint32_t flags, CQVMSG* msg) {
  if (!msg) return;
  const uint32_t length = msg->GetDWord();
  DropPicture();
  // The picture's bytes must lie inside the message: a longer length
  // leaves the button without a picture.
  const uint32_t left = msg->GetLength() - msg->GetPosition();
  if (msg->HasError() || msg->GetPosition() > msg->GetLength() || length > left) return;
  const uint8_t* bytes = msg->GetReadPtr();
  msg->Skip(length);
  CQVDibDC* dib = nullptr;
  switch (flags & 0xFFFF) {
    case kPictureJPEG:
      dib = DecodeJPEGToDIB(bytes, length);
      break;
    case kPicturePNG:
      dib = LoadPNG(bytes, length, 0);
      break;
    default:
      break;
  }
  if (!dib) return;
  CRGBDIB* picture = new CRGBDIB();
  picture->SetDIB(dib);
  m_picture = picture;
  m_pictureFlags |= kPicturePending;
  Invalidate();
}

void CSurfButtonExt::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (!g_pShaderRoundRect) return;
  if (m_picture && (m_pictureFlags & kPicturePending)) {
    m_picture->UpdateGL();
    m_pictureFlags &= ~kPicturePending;
  }
  // The picture rectangle is drawn where it lies within the button's own
  // (its 16-bit sizes may also be negative: such a rectangle is empty). The
  // border is the inner area's corner radius and is held as one, at half its
  // smaller side: the inner area's round quad covers the picture rectangle
  // whatever the border and holds its radius there itself, so this changes
  // no pixel of it and keeps the outline's ring radius that of its shape.
  // The outline around it is at most kMaxOutline wide, and no wider than the
  // outset the rounded shape takes.
  const int o = Idx((int)ctx.orientation);
  const CQVRect r = m_pictureRect[o].Intersection(CQVRect(0, 0, m_rect[o].width, m_rect[o].height));
  const int32_t width = std::max(r.width, 0), height = std::max(r.height, 0);
  const int32_t border = CRoundRectVBO::HeldRadius(m_border, width, height);
  const int32_t outline =
      CRoundRectVBO::HeldOutset(std::min(m_outlineWidth, kMaxOutline), width, height);
  if (m_toggleLevel > 0) {
    const int32_t ring = border + outline;
    uint32_t colour = ((m_outlineAlpha * (uint32_t)m_toggleLevel) >> 5) << 24 | m_outlineColour;
    UpdateMatrixOffset(matrix, ctx, r.x, r.y);
    if (!m_outline) m_outline = new CRoundRectVBO();
    m_outline->Update(width, height, ring, colour, colour, outline, 0, -1);
    RoundRectParams params{ring, 1, outline, 1};
    g_pShaderRoundRect->Draw(&ctx, m_modelMatrix, alpha, params, m_outline, kBlendAdd);
  }
  UpdateMatrixOffset(matrix, ctx, SurfWrap((int64_t)r.x + border), SurfWrap((int64_t)r.y + border));
  const int32_t w = width - 2 * border, h = height - 2 * border;
  const int32_t fillAlpha = (int32_t)(m_fillColour >> 24) * ((int32_t)m_alpha * alpha / 255) / 255;
  const uint32_t fill = (uint32_t)fillAlpha << 24 | (m_fillColour & 0xFFFFFF);
  if (m_picture)
    g_pShaderRoundRect->DrawRoundImage(&ctx, m_modelMatrix, fill, m_picture,
                                       (int)m_pictureAlpha * alpha / 255, w, h, border,
                                       kBlendAlpha);
  else
    g_pShaderRoundRect->DrawRoundQuad(&ctx, m_modelMatrix, fill, w, h, border, kBlendAlpha);
  if (m_pressLevel > 0) {
    const int32_t a = (m_pressLevel * 255 / 32) * alpha / 255;
    g_pShaderRoundRect->DrawRoundQuad(&ctx, m_modelMatrix,
                                      (uint32_t)a << 24 | (m_pressedColour & 0xFFFFFF), w, h,
                                      border, kBlendAdd);
  }
}
