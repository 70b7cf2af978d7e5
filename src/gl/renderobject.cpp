#include "gl/renderobject.h"

#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/dibdc.h"
#include "graphics/gldeletes.h"
#include "util/qvdiag.h"

// ---- CRenderObject ----

void CRenderObject::SetRGBBuffer(CRGBBuf* buffer) {
  delete buffer;
}

void CRenderObject::SetDIB(CQVDibDC* dib) {
  delete dib;
}

void CRenderObject::Release() {
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete this;
}

void CRenderObject::SetZoom(int zoom, int x, int y) {
  // A picture turned by a quarter keeps its centre in the unturned picture's
  // terms.
  int cx = x, cy = y;
  if (m_rotation == 90) {
    cx = y;
    cy = 1000 - x;
  }
  if (zoom == m_zoom && cx == m_centreX && cy == m_centreY) return;
  m_zoom = zoom;
  m_centreX = cx;
  m_centreY = cy;
  m_changed = 1;
}

void CRenderObject::SetRotation(int degrees) {
  if (degrees == m_rotation) return;
  m_rotation = degrees;
  m_changed = 1;
}

CRenderObject::CornerOrder CRenderObject::GetCornerOrder(int angle) {
  switch (angle) {
    case 90:
      return {1, 3, 0, 2};
    case 180:
      return {3, 2, 1, 0};
    case 270:
      return {2, 0, 3, 1};
    default:
      return {0, 1, 2, 3};
  }
}

namespace {
int Mod360(int degrees) {
  const int r = degrees % 360;
  return r < 0 ? r + 360 : r;
}
}  // namespace

void CRenderObject::RotateTexCoords(Quad& quad, int extraAngle) {
  // A negative rotation turns the other way: -90 is 270.
  m_rotation = Mod360(m_rotation);
  if (m_rotation == 0) return;
  const int quarter = m_rotation / 90;
  const float t = (float)(m_rotation - 90 * quarter) / 90.0f;
  const CornerOrder from =
      quarter == 0 ? GetCornerOrder(0) : GetCornerOrder(Mod360(extraAngle + 90 * quarter));
  const CornerOrder to = GetCornerOrder(Mod360(extraAngle + 90 * (quarter + 1)));
  const Quad source = quad;
  for (int i = 0; i < 4; i++) {
    quad[i].u = (1.0f - t) * source[from[i]].u + t * source[to[i]].u;
    quad[i].v = (1.0f - t) * source[from[i]].v + t * source[to[i]].v;
  }
}

PictureMargins CRenderObject::CropMargins(const PictureMargins& margins, int width, int height,
                                          const RenderObjectParams* params) {
  if (params == nullptr || params->cropLeft >= params->cropRight ||
      params->cropTop >= params->cropBottom || width == 0 || height == 0)
    return margins;
  // Unsigned products, as the owners' crops have always been computed.
  const uint32_t visibleW = (uint32_t)(width - margins.left - margins.right);
  const uint32_t visibleH = (uint32_t)(height - margins.top - margins.bottom);
  PictureMargins out;
  out.left = margins.left + (int32_t)((uint32_t)params->cropLeft * visibleW / 1000u);
  out.right = width - (margins.left + (int32_t)((uint32_t)params->cropRight * visibleW / 1000u));
  out.top = margins.top + (int32_t)((uint32_t)params->cropTop * visibleH / 1000u);
  out.bottom = height - (margins.top + (int32_t)((uint32_t)params->cropBottom * visibleH / 1000u));
  return out;
}

void CRenderObject::ApplyZoom(float& u0, float& v0, float& u1, float& v1) const {
  if (m_zoom <= 1000) return;
  const float du = u1 - u0, dv = v1 - v0;
  const float cu = u0 + (float)m_centreX * du / 1000.0f;
  const float cv = v0 + (float)m_centreY * dv / 1000.0f;
  const float hu = 0.5f * du * 1000.0f / (float)m_zoom;
  const float hv = 0.5f * dv * 1000.0f / (float)m_zoom;
  u0 = cu - hu;
  u1 = cu + hu;
  v0 = cv - hv;
  v1 = cv + hv;
}

Quad CRenderObject::BuildQuad(const CQVRect& rect, int orientation, float u0, float v0, float u1,
                              float v1) {
  const float x0 = (float)rect.x, y0 = (float)rect.y;
  const float x1 = (float)(rect.x + rect.width), y1 = (float)(rect.y + rect.height);
  // Where each texture corner (U0,V0) (U0,V1) (U1,V0) (U1,V1) goes: 2 a half
  // turn, 3 and 4 quarter turns in opposite senses, 5 mirrored left-right.
  struct XY {
    float x, y;
  };
  XY at[4];
  switch (orientation) {
    case 2:
      at[0] = {x1, y1}, at[1] = {x1, y0}, at[2] = {x0, y1}, at[3] = {x0, y0};
      break;
    case 3:
      at[0] = {x1, y0}, at[1] = {x0, y0}, at[2] = {x1, y1}, at[3] = {x0, y1};
      break;
    case 4:
      at[0] = {x0, y1}, at[1] = {x1, y1}, at[2] = {x0, y0}, at[3] = {x1, y0};
      break;
    case 5:
      at[0] = {x1, y0}, at[1] = {x1, y1}, at[2] = {x0, y0}, at[3] = {x0, y1};
      break;
    default:
      at[0] = {x0, y0}, at[1] = {x0, y1}, at[2] = {x1, y0}, at[3] = {x1, y1};
      break;
  }
  const float us[4] = {u0, u0, u1, u1}, vs[4] = {v0, v1, v0, v1};
  Quad quad;
  for (int i = 0; i < 4; i++) quad[i] = {at[i].x, at[i].y, 0.0f, us[i], vs[i]};
  RotateTexCoords(quad, 0);
  return quad;
}

// ---- CRGBDIB ----

CRGBDIB::~CRGBDIB() {
  DropTexture();
  DropVertexBuffer();
  delete m_pendingBuffer;
  delete m_pendingDIB;
}

void CRGBDIB::SetRGBBuffer(CRGBBuf* buffer) {
  HandOver(buffer, nullptr);
}

void CRGBDIB::SetDIB(CQVDibDC* dib) {
  HandOver(nullptr, dib);
}

void CRGBDIB::HandOver(CRGBBuf* buffer, CQVDibDC* dib) {
  // Only the newest frame is uploaded; one that was not is dropped.
  m_lock.Lock();
  delete m_pendingBuffer;
  delete m_pendingDIB;
  m_pendingBuffer = buffer;
  m_pendingDIB = dib;
  m_lock.Unlock();
}

uint64_t CRGBDIB::GetSize() {
  // Under the lock: UpdateGL frees the pending buffer and writes the size.
  m_lock.Lock();
  uint64_t w = (uint32_t)m_textureWidth, h = (uint32_t)m_textureHeight;
  if (m_pendingBuffer != nullptr) {
    w = (uint32_t)m_pendingBuffer->m_stride;
    h = (uint32_t)m_pendingBuffer->m_height;
  }
  m_lock.Unlock();
  return w | h << 32;
}

void CRGBDIB::DropTexture() {
  if (m_texture == kNoName) return;
  GLuint name = m_texture;
  glDeleteTextures(1, &name);
  m_texture = kNoName;
}

void CRGBDIB::DropVertexBuffer() {
  CGLDeleteQueues::DeleteBuffer(m_vertexBuffer);
  m_vertexBuffer = kNoName;
}

namespace {
GLuint NewLinearTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return name;
}
}  // namespace

void CRGBDIB::UploadBuffer(CRGBBuf* buffer) {
  // An empty buffer is a failed decode: the picture shown stays.
  if (buffer->IsEmpty()) return;
  m_flags = 0;
  if (buffer->m_stride > 0) m_uScale = (float)buffer->m_width / (float)buffer->m_stride;
  if (buffer->m_stride != m_textureWidth || buffer->m_height != m_textureHeight) {
    DropTexture();
    DropVertexBuffer();
  }
  m_textureWidth = buffer->m_stride;
  m_textureHeight = buffer->m_height;
  GLenum format;
  switch (buffer->m_bytesPerPixel) {
    case 4:
      format = GL_RGBA;
      break;
    case 3:
      format = GL_RGB;
      break;
    case 1:
      format = GL_LUMINANCE;
      break;
    default:
      return;
  }
  // Rows are a multiple of 4 pixels, so every row starts 4-byte aligned.
  if (m_texture == kNoName) {
    m_texture = NewLinearTexture();
    CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, (GLint)format, m_textureWidth, m_textureHeight, format,
                           GL_UNSIGNED_BYTE, buffer->m_bits);
  } else {
    glBindTexture(GL_TEXTURE_2D, m_texture);
    CGLUploads::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_textureWidth, m_textureHeight, format,
                              GL_UNSIGNED_BYTE, buffer->m_bits);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void CRGBDIB::UploadBitmap(CQVDibDC* dib) {
  // A bitmap without pixels (a failed allocation) leaves the picture shown.
  if (dib->GetBits() == nullptr || dib->GetWidth() < 1 || dib->GetRowCount() < 1) return;
  DropTexture();
  const int width = dib->GetWidth(), height = dib->GetRowCount();
  if (width != m_textureWidth || height != m_textureHeight) DropVertexBuffer();
  m_textureWidth = width;
  m_textureHeight = height;
  m_uScale = (float)width / (float)dib->GetRowLength();
  m_vScale = 1.0f;
  // Set from this bitmap alone: an opaque bitmap after an alpha one must not
  // be drawn as premultiplied.
  m_flags = dib->GetAlphaDIB() != nullptr ? kHasAlpha : 0;
  m_texture = NewLinearTexture();
  CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, dib->GetRowLength(), height, GL_RGBA,
                         GL_UNSIGNED_BYTE, dib->GetBits());
  glBindTexture(GL_TEXTURE_2D, 0);
}

void CRGBDIB::UpdateGL() {
  m_lock.Lock();
  if (m_pendingBuffer != nullptr) {
    UploadBuffer(m_pendingBuffer);
    delete m_pendingBuffer;
    m_pendingBuffer = nullptr;
  }
  if (m_pendingDIB != nullptr) {
    UploadBitmap(m_pendingDIB);
    delete m_pendingDIB;
    m_pendingDIB = nullptr;
  }
  m_lock.Unlock();
}

void CRGBDIB::ForgetGL() {
  m_texture = kNoName;
  m_vertexBuffer = kNoName;
}

int CRGBDIB::Render(const CQVRect& rect, int orientation, const RenderContext* context,
                    const float* matrix, const RenderObjectParams* params) {
  if (m_texture == kNoName) return 0;
  if (orientation == 1) orientation = m_lastOrientation;
  const RenderObjectParams none;
  const RenderObjectParams& p = params ? *params : none;
  CQVRect crop(p.cropLeft, p.cropTop, p.cropRight - p.cropLeft, p.cropBottom - p.cropTop);
  if (crop.width == 1000 && crop.height == 1000) crop = CQVRect();

  if (m_vertexBuffer == kNoName || rect != m_lastRect || crop != m_lastCrop ||
      orientation != m_lastOrientation || m_changed) {
    DropVertexBuffer();
    m_changed = 0;
    float u0 = 0.0f, v0 = 0.0f, u1 = m_uScale, v1 = m_vScale;
    // 999: the last thousandth is the last texel's start, not its end.
    if (crop.width > 0 && crop.height > 0) {
      u0 = (float)crop.x * m_uScale / 999.0f;
      v0 = (float)crop.y * m_vScale / 999.0f;
      u1 = (float)(crop.x + crop.width - 1) * m_uScale / 999.0f;
      v1 = (float)(crop.y + crop.height - 1) * m_vScale / 999.0f;
    }
    ApplyZoom(u0, v0, u1, v1);
    m_quad = BuildQuad(rect, orientation == 2 ? 2 : 0, u0, v0, u1, v1);
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(m_vertexBuffer, capacity, m_quad.data(), sizeof(m_quad));
  }
  m_lastRect = rect;
  m_lastCrop = crop;
  m_lastOrientation = orientation;
  return DrawTexture(context, matrix, p, m_vertexBuffer, GL_TRIANGLE_STRIP, 4, false);
}

int CRGBDIB::RenderWithBuffer(const RenderContext* context, const float* matrix, int alpha,
                              uint32_t buffer, int count) {
  if (m_texture == kNoName) return 0;
  RenderObjectParams p;
  p.alpha = alpha;
  return DrawTexture(context, matrix, p, buffer, GL_TRIANGLES, count, true);
}

int CRGBDIB::DrawTexture(const RenderContext* context, const float* matrix,
                         const RenderObjectParams& p, uint32_t buffer, unsigned mode, int count,
                         bool plainFactors) {
  // Without the shader set (no GL window yet) nothing can be drawn.
  if (g_pShaderTexture == nullptr) return 0;
  if (p.drawMode == 1 && !plainFactors) {
    g_pShaderTexture->DrawBlendColor(context, matrix, p.alpha, buffer, m_texture, mode, count,
                                     p.blendColor);
  } else {
    const int src = (!plainFactors && (m_flags & kHasAlpha)) ? (int)GL_ONE : -1;
    g_pShaderTexture->Draw(context, matrix, p.alpha, buffer, m_texture, mode, count, src,
                           GL_ONE_MINUS_SRC_ALPHA);
  }
  return 1;
}
