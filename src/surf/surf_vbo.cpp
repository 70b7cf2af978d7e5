#include "surf/surf_vbo.h"

#include <string.h>

#include "comm/qvmsg.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/shaders.h"

// --- CSurfGradient ---------------------------------------------------------------

CSurfGradient::CSurfGradient(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 7) {}

CSurfGradient::~CSurfGradient() {
  delete m_quad;
}

void CSurfGradient::SetColors(uint32_t top, uint32_t bottom) {
  for (auto& c : m_colours) {
    c[0] = top;
    c[1] = bottom;
    c[2] = bottom;
  }
  m_mode = 1;
}

void CSurfGradient::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  bool changed = false;
  for (auto& orientation : m_colours) {
    for (uint32_t& c : orientation) {
      const uint32_t v = msg->GetColor3B();
      if (v != c) changed = true;
      c = v;
    }
  }
  const uint32_t mode = msg->GetByte();
  if (mode != m_mode) changed = true;
  m_mode = mode;
  if (changed) m_flags |= SURF_FLAG_CONTENT;
}

void CSurfGradient::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  if (m_rect[o].width < 1 || m_rect[o].height < 1) return;
  if ((uint32_t)o != m_geometryOrientation) {
    m_flags |= SURF_FLAG_CONTENT;
    m_geometryOrientation = (uint32_t)o;
  }
  if (m_flags & (SURF_FLAG_CONTENT | SURF_FLAG_SIZE)) {
    delete m_quad;
    m_quad = nullptr;
    m_flags &= ~(SURF_FLAG_CONTENT | SURF_FLAG_SIZE);
  }
  if (!m_quad) m_quad = new CGradientVBO();
  const uint32_t top = m_colours[o][0], bottom = m_colours[o][1];
  m_quad->Update(GetClientRect(o), top, top, bottom, bottom, 0);
  UpdateMatrix(matrix, ctx);
  if (g_pShaderColor)
    g_pShaderColor->Draw(&ctx, m_modelMatrix, alpha, m_quad->m_bufferID, GL_TRIANGLE_STRIP, 4);
}

// --- CSurfVBO ------------------------------------------------------------------------

namespace {

// Bytes of the payload not read yet.
uint32_t SurfMsgLeft(const CQVMSG* msg) {
  return msg->GetPosition() < msg->GetLength() ? msg->GetLength() - msg->GetPosition() : 0;
}

int32_t Coordinate(uint32_t mode, int32_t value, int32_t extent) {
  switch (mode) {
    case 0:
      return value;
    case 1:
      return SurfWrap((int64_t)extent - value);
    case 2:
      return SurfWrap((int64_t)value * extent / 1000);
    default:
      return 0;
  }
}

GLenum PrimitiveMode(int32_t primitive) {
  return primitive == 1 ? GL_TRIANGLE_STRIP : primitive == 2 ? GL_LINE_STRIP : GL_TRIANGLES;
}

int BlendSelector(int32_t blendMode) {
  return blendMode == 1 || blendMode == 2 ? blendMode : 0;
}

void DeleteBuffer(uint32_t& name) {
  if (name == 0xFFFFFFFFu) return;
  GLuint n = name;
  glDeleteBuffers(1, &n);
  name = 0xFFFFFFFFu;
}

}  // namespace

CSurfVBO::CSurfVBO(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 57) {}

CSurfVBO::~CSurfVBO() {
  DeleteBuffer(m_mainBuffer);
  DeleteBuffer(m_shadowBuffer);
}

void CSurfVBO::SetVertices(int32_t primitive, int32_t blendMode, int32_t cornerRadius,
                           const SurfVertexRecord* records, uint32_t n) {
  m_reserved = 0;
  m_primitive = primitive;
  m_blendMode = blendMode;
  m_cornerRadius = cornerRadius;
  m_shadowAlpha = m_shadowSpread = m_shadowFade = 0;
  m_records.assign(records, records + n);
  m_flags |= SURF_FLAG_CONTENT | SURF_FLAG_REDRAW;
}

void CSurfVBO::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  int32_t* words[8] = {&m_reserved,     &m_depthMode,   &m_primitive,    &m_blendMode,
                       &m_cornerRadius, &m_shadowAlpha, &m_shadowSpread, &m_shadowFade};
  for (int32_t* w : words) *w = msg->GetInt();
  const uint32_t n = msg->GetDWord();
  // The count is checked against the bytes present before anything is
  // allocated: a count the payload does not carry leaves the list as it is.
  if (!msg->HasError() && (uint64_t)n * sizeof(SurfVertexRecord) <= SurfMsgLeft(msg)) {
    std::vector<SurfVertexRecord> records(n);
    if (n) msg->ReadData(records.data(), (uint32_t)(n * sizeof(SurfVertexRecord)));
    m_records.swap(records);
  }
  m_flags |= SURF_FLAG_CONTENT | SURF_FLAG_REDRAW;
}

void CSurfVBO::OnCustomMessage(CQVMSG* msg) {
  const uint32_t sub = msg->GetDWord();
  if (sub == 27 || sub == 28) {
    const int32_t n = msg->GetInt(), first = msg->GetInt();
    // Negative values and ranges past the list (summed in 64 bits) or past
    // the message are refused.
    if (msg->HasError() || n < 0 || first < 0 || (int64_t)first + n > (int64_t)m_records.size() ||
        (uint64_t)n * 2 > SurfMsgLeft(msg))
      return;
    for (int32_t i = 0; i < n; i++) {
      const int32_t v = msg->GetShort();
      if (sub == 27) {
        m_records[first + i].x = v;
      } else {
        m_records[first + i].y = v;
      }
    }
    m_flags |= SURF_FLAG_CONTENT;
  }
  Invalidate();
}

SurfColourVertex CSurfVBO::BuildVertex(uint32_t i, int32_t W, int32_t H) const {
  const SurfVertexRecord& r = m_records[i];
  SurfColourVertex v;
  v.x = (float)Coordinate(r.xMode, r.x, W);
  v.y = (float)Coordinate(r.yMode, r.y, H);
  v.z = -5.0f;
  const uint32_t c = TintColor(m_lastTint, r.colour & 0xFFFFFF);
  v.rgba[0] = c & 255;
  v.rgba[1] = (c >> 8) & 255;
  v.rgba[2] = (c >> 16) & 255;
  v.rgba[3] = r.colour >> 24;
  return v;
}

void CSurfVBO::DrawPass(int alpha, RenderContext& ctx, bool changed, int pass) {
  uint32_t& buffer = pass ? m_shadowBuffer : m_mainBuffer;
  uint32_t& count = pass ? m_shadowCount : m_mainCount;
  size_t& capacity = pass ? m_shadowCapacity : m_mainCapacity;
  const uint32_t n = (uint32_t)m_records.size();
  if (changed || buffer == 0xFFFFFFFFu) {
    const CQVRect& r = m_rect[Idx((int)m_geometryOrientation)];
    int32_t W = r.width, H = r.height;
    if (pass) {
      W = SurfWrap((int64_t)W + 2 * (int64_t)m_shadowSpread);
      H = SurfWrap((int64_t)H + 2 * (int64_t)m_shadowSpread);
    }
    std::vector<SurfColourVertex> vertices(n);
    for (uint32_t i = 0; i < n; i++) vertices[i] = BuildVertex(i, W, H);
    // A longer list than the buffer holds gets a new store; otherwise the
    // buffer is overwritten in place.
    if (buffer != 0xFFFFFFFFu && n > count) capacity = 0;
    CGLUploads::FillArrayBuffer(buffer, capacity, vertices.data(),
                                vertices.size() * sizeof(SurfColourVertex));
    count = n;
  }
  if (m_depthMode == 2) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
  } else if (m_depthMode == 1) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  } else if (m_depthMode == 0) {
    glDisable(GL_DEPTH_TEST);
  }
  const CQVRect client = GetClientRect((int)ctx.orientation);
  const float w = (float)client.width, h = (float)client.height;
  const GLenum mode = PrimitiveMode(m_primitive);
  const int blend = BlendSelector(m_blendMode);
  float model[16];
  memcpy(model, m_modelMatrix, sizeof(model));
  if (pass) {
    const float s = (float)m_shadowSpread;
    const int a = (int)((int64_t)alpha * m_shadowAlpha / 255);
    const float R = s + (float)m_cornerRadius;
    MatrixTranslateInPlace(model, -s, -s, 0.0f);
    if (R < 1.0f) {
      if (g_pShaderColor) g_pShaderColor->DrawBlendMode(model, a, buffer, (int)n, mode, blend);
    } else if (g_pShaderRoundRect) {
      g_pShaderRoundRect->DrawMasked(&ctx, model, a, -1, R, R, w - R + 2 * s, h + 1 - R + 2 * s, R,
                                     (float)m_shadowFade, buffer, (int)n, mode, blend);
    }
  } else if (m_cornerRadius < 1) {
    if (g_pShaderColor) g_pShaderColor->DrawBlendMode(model, alpha, buffer, (int)n, mode, blend);
  } else if (g_pShaderRoundRect) {
    const float c = (float)m_cornerRadius;
    g_pShaderRoundRect->DrawMasked(&ctx, model, alpha, -1, c, c, w - c, h + 1 - c, c, 0.0f, buffer,
                                   (int)n, mode, blend);
  }
  if (m_depthMode != 0) {
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  }
}

void CSurfVBO::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_records.empty()) return;
  const bool changed = m_lastTint != ctx.tint || m_geometryOrientation != ctx.orientation ||
                       (m_flags & (SURF_FLAG_CONTENT | SURF_FLAG_SIZE));
  m_lastTint = ctx.tint;
  m_geometryOrientation = ctx.orientation;
  m_flags &= ~(SURF_FLAG_CONTENT | SURF_FLAG_SIZE);
  UpdateMatrix(matrix, ctx);
  if (m_shadowAlpha > 0) DrawPass(alpha, ctx, changed, 1);
  DrawPass(alpha, ctx, changed, 0);
}
