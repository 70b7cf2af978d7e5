#include "surf/surf_drawpad.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "comm/qvmsg.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "surf/surf_widgetgl.h"
#include "surf/surfscene.h"
#include "util/qvdiag.h"

// --- CAlphaMAP -------------------------------------------------------------------------

namespace {

uint32_t RoundUp4(int32_t v) {
  return v <= 0 ? 0 : (uint32_t)(((int64_t)v + 3) & ~3LL);
}

}  // namespace

CAlphaMAP::CAlphaMAP(int32_t width, int32_t height)
    : m_width(RoundUp4(width)),
      m_height(RoundUp4(height)),
      m_bits(new (std::nothrow) uint8_t[(size_t)m_width * m_height + 1]) {
  // Sizes come from the controller's rectangles: a block the heap refuses
  // leaves an empty map rather than ending the program.
  if (!m_bits) {
    Trace("alpha map of %u x %u: no memory", m_width, m_height);
    m_width = m_height = 0;
  }
}

CAlphaMAP::~CAlphaMAP() {
  delete[] m_bits;
}

void CAlphaMAP::Clear() {
  if (m_bits) memset(m_bits, 0, (size_t)m_width * m_height);
}

uint8_t* CAlphaMAP::GetPixelAddress(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || (uint32_t)x >= m_width || (uint32_t)y >= m_height) return nullptr;
  return m_bits + (size_t)y * m_width + x;
}

void CAlphaMAP::FillRoundRect(int32_t r) {
  const int32_t W = (int32_t)m_width, H = (int32_t)m_height;
  auto put = [this](int32_t x, int32_t y, uint8_t v) {
    if (uint8_t* p = GetPixelAddress(x, y)) *p = v;
  };
  for (int32_t j = 0; j < r; j++) {
    for (int32_t x = 0; x < r; x++) {
      const int64_t ex = (int64_t)(r - x) * 16, ey = (int64_t)j * 16;
      const int64_t d = SurfIntSqrt((uint64_t)(ex * ex + ey * ey));
      const int64_t r16 = (int64_t)r * 16;
      uint8_t v;
      if (d >= r16) {
        v = 0;
      } else if (r16 - d < 16) {
        v = (uint8_t)((r16 - d) * 255 / 16);
      } else {
        v = 255;
      }
      put(x, r - 1 - j, v);
      put(W - 1 - x, r - 1 - j, v);
      put(x, H - r + j, v);
      put(W - 1 - x, H - r + j, v);
    }
  }
  for (int32_t y = std::max(r, 0); y < H - r; y++)
    for (int32_t x = 1; x < W - 1; x++) put(x, y, 255);
  for (int32_t y = 0; y < H; y++) {
    if (y >= r && y < H - r) continue;
    for (int32_t x = std::max(r, 0); x < W - r; x++) put(x, y, 255);
  }
}

// --- Lines ------------------------------------------------------------------------------

void SurfDrawSegment(CAlphaMAP* map, int32_t margin, int32_t ax, int32_t ay, int32_t bx,
                     int32_t by) {
  const int32_t W = (int32_t)map->GetWidth(), H = (int32_t)map->GetHeight();
  auto inside = [margin](int32_t v, int32_t extent) {
    return std::min(std::max(v - 1, margin), extent - margin);
  };
  const int32_t xa = inside(ax, W), ya = inside(ay, H);
  const int32_t xb = inside(bx, W), yb = inside(by, H);
  const int32_t dx = xb - xa, dy = yb - ya;
  // Steps as (x, y) moves; the bytes written are checked against the map,
  // so a margin that no longer keeps them inside clips instead.
  int32_t major, minor, majorX, majorY, minorX, minorY;
  if (std::abs(dx) <= std::abs(dy)) {
    major = dy == 0 ? 1 : std::abs(dy);
    minor = std::abs(dx);
    majorX = 0;
    majorY = dy < 0 ? -1 : 1;
    minorX = xb < xa ? -1 : 1;
    minorY = 0;
  } else {
    major = std::abs(dx);
    minor = std::abs(dy);
    majorX = dx < 0 ? -1 : 1;
    majorY = 0;
    minorX = 0;
    minorY = dy < 0 ? -1 : 1;
  }
  const int64_t len = SurfIntSqrt((uint64_t)((int64_t)minor * minor + (int64_t)major * major));
  const int64_t k = 100000 / (2 * len);
  auto plot = [map](int32_t x, int32_t y, int64_t D) {
    uint8_t* p = map->GetPixelAddress(x, y);
    if (!p) return;
    const int64_t v = 255 - std::min<int64_t>(255, std::max<int64_t>(0, (D / 100) * 255 / 1500));
    if (v > *p) *p = (uint8_t)v;
  };
  int32_t x = xa, y = ya;
  int64_t e = 0, err = 2 * (int64_t)minor - major;
  for (int32_t i = 0; i <= major; i++) {
    plot(x, y, e * k);
    plot(x + minorX, y + minorY, (2 * (int64_t)major - e) * k);
    plot(x - minorX, y - minorY, (e + 2 * (int64_t)major) * k);
    if (err >= 0) {
      x += minorX;
      y += minorY;
      e = err - major;
      err += 2 * ((int64_t)minor - major);
    } else {
      e = err + major;
      err += 2 * (int64_t)minor;
    }
    x += majorX;
    y += majorY;
  }
}

// --- CSurfDraw ---------------------------------------------------------------------------

CSurfDraw::CSurfDraw(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1)
    : CSurf(parent, id, rect0, rect1, 17) {}

CSurfDraw::~CSurfDraw() {
  delete m_quad;
  SurfDeleteTexture(m_texture);
  delete m_map;
}

void CSurfDraw::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  m_colour = msg->GetColor3B();
  m_penWidth = msg->GetByte();
}

void CSurfDraw::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == 0x10000 && m_map) {
    m_map->Clear();
    m_dirty = 1;
    for (uint32_t i = 1; i < m_count; i++) DrawSegment(m_points[i - 1], m_points[i]);
    Invalidate();
  }
  CSurf::Command(code, value, argument);
}

void CSurfDraw::AddPoint(int index, int32_t x, int32_t y) {
  // A stroke longer than one report can carry keeps its first points.
  if (m_count >= kMaxStrokePoints) return;
  const uint32_t want = (m_count + 256) & ~255u;
  if (m_points.size() < want) m_points.resize(want);
  const CQVRect& r = m_rect[Idx(index)];
  // Sizes from the wire may be INT_MIN: the bound is taken before the step.
  m_points[m_count].x = std::min(std::max(x, 0), std::max(r.width, 1) - 1);
  m_points[m_count].y = std::min(std::max(y, 0), std::max(r.height, 1) - 1);
  ++m_count;
}

void CSurfDraw::DrawSegment(const Point& a, const Point& b) {
  if (!m_map) return;
  SurfDrawSegment(m_map, (int32_t)m_penWidth, a.x, a.y, b.x, b.y);
  m_dirty = 1;
}

void CSurfDraw::BeginStroke(int index, int32_t x, int32_t y) {
  const CQVRect& r = m_rect[Idx(index)];
  if (m_map &&
      (m_map->GetWidth() != RoundUp4(r.width) || m_map->GetHeight() != RoundUp4(r.height))) {
    delete m_map;
    m_map = nullptr;
  }
  // A side beyond kMaxMapSide (wide rectangles are 32-bit) gets no map: the
  // stroke is still collected and sent.
  if (!m_map && r.width <= kMaxMapSide && r.height <= kMaxMapSide) {
    m_map = new CAlphaMAP(r.width, r.height);
    m_map->Clear();
    // Nor does a map the heap refused.
    if (!m_map->GetBits()) {
      delete m_map;
      m_map = nullptr;
    }
  }
  m_count = 0;
  AddPoint(index, x, y);
  if (m_count) DrawSegment(m_points[0], m_points[0]);
  m_flags |= SURF_FLAG_PRESSED;
  Invalidate();
}

void CSurfDraw::ExtendStroke(int index, int32_t x, int32_t y) {
  if ((m_style & SURF_STYLE_CLICKABLE) && (m_flags & SURF_FLAG_PRESSED)) {
    CSurfScene* scene = GetSurfScene();
    if (scene && m_parent) {
      CQVMSG msg(0, 20204, 20, 0);
      msg.WriteInt(m_parent->GetId());
      msg.WriteInt(m_id);
      msg.WriteInt(1);
      msg.WriteInt((uint32_t)x);
      msg.WriteInt((uint32_t)y);
      scene->SendReport(&msg);
    }
  }
  if (!(m_flags & SURF_FLAG_PRESSED)) return;
  const uint32_t before = m_count;
  AddPoint(index, x, y);
  if (m_count >= 2 && m_count != before) DrawSegment(m_points[m_count - 2], m_points[m_count - 1]);
  Invalidate();
}

void CSurfDraw::SendStroke(int index) {
  CSurfScene* scene = GetSurfScene();
  const CQVRect& r = m_rect[Idx(index)];
  const uint32_t n = m_count;
  m_count = 0;
  if (!scene || !m_parent) return;
  CQVMSG msg(0, 20216, 12 + 4 * n, 0);
  msg.WriteInt(m_parent->GetId());
  msg.WriteInt(m_id);
  msg.WriteInt(n);
  for (uint32_t i = 0; i < n; i++) {
    // Units of 1/2000 of the surface, 1 at the near edge; a zero size sends 1.
    // Sizes and points come from the wire: scaled in 64 bits and wrapped.
    const int32_t x = r.width ? SurfWrap((int64_t)m_points[i].x * 2000 / r.width + 1) : 1;
    const int32_t y = r.height ? SurfWrap((int64_t)m_points[i].y * 2000 / r.height + 1) : 1;
    msg.WriteShort((uint16_t)x);
    msg.WriteShort((uint16_t)y);
  }
  scene->SendReport(&msg);
}

void CSurfDraw::EndStroke(int index) {
  if (m_flags & SURF_FLAG_PRESSED) SendStroke(index);
  m_count = 0;
  std::vector<Point>().swap(m_points);
  m_flags &= ~SURF_FLAG_PRESSED;
}

int CSurfDraw::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (m_alpha < 1) return SURF_HIT_NONE;
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return SURF_HIT_NONE;
  }
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    const int answer = c->HitTest(index, SurfMinus(p, c->GetRect(index)), clip);
    if (answer != SURF_HIT_NONE) {
      clip.Pop();
      return answer;
    }
  }
  clip.Pop();
  if (!(m_style & SURF_STYLE_CLICKABLE)) return SURF_HIT_NONE;
  return (m_style & SURF_STYLE_HIT2) ? SURF_HIT_2 : SURF_HIT;
}

int CSurfDraw::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (m_alpha < 1) return kSurfNotHandled;
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return kSurfNotHandled;
  }
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const int answer = c->OnPointerDown(index, SurfMinus(p, c->GetRect(index)), modifiers, clip);
    if (answer != kSurfNotHandled) {
      clip.Pop();
      return answer;
    }
  }
  clip.Pop();
  BeginStroke(index, p.x, p.y);
  return 1;
}

int CSurfDraw::OnPointerMove(int index, SurfPoint p, uint32_t modifiers) {
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    const int answer = c->OnPointerMove(index, SurfMinus(p, c->GetRect(index)), modifiers);
    if (answer != kSurfNotHandled) return answer;
  }
  ExtendStroke(index, p.x, p.y);
  return kSurfNotHandled;
}

int CSurfDraw::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const int answer = c->OnPointerUp(index, SurfMinus(p, c->GetRect(index)), modifiers);
    if (answer != kSurfNotHandled) return answer;
  }
  EndStroke(index);
  return kSurfNotHandled;
}

int CSurfDraw::OnPointerCancel(int index, SurfPoint p) {
  // A cancelled stroke is sent like a finished one.
  return OnPointerUp(index, p, 0);
}

void CSurfDraw::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (!m_map) return;
  const int32_t mw = (int32_t)m_map->GetWidth(), mh = (int32_t)m_map->GetHeight();
  if (m_texture != 0xFFFFFFFFu && (m_textureSize[0] != mw || m_textureSize[1] != mh)) {
    SurfDeleteTexture(m_texture);
    delete m_quad;
    m_quad = nullptr;
  }
  if (m_texture == 0xFFFFFFFFu) {
    m_textureSize[0] = mw;
    m_textureSize[1] = mh;
    if (mw < 4 || mh < 4) return;
    m_texture = SurfUploadTexture(GL_ALPHA, mw, mh, m_map->GetBits());
    const CQVRect& r = m_rect[Idx((int)ctx.orientation)];
    m_quad = new CVBO();
    m_quad->SetQuadSize(mw, mh, (float)(r.width - 1) / (float)(mw - 1),
                        (float)(r.height - 1) / (float)(mh - 1));
    m_dirty = 0;
  }
  if (m_dirty) {
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    CGLUploads::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mw, mh, GL_ALPHA, GL_UNSIGNED_BYTE,
                              m_map->GetBits());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_dirty = 0;
  }
  UpdateMatrix(matrix, ctx);
  if (g_pShaderText && m_quad)
    g_pShaderText->Draw(&ctx, m_modelMatrix, alpha, m_colour, m_quad->m_bufferID, m_texture, GL_ONE,
                        GL_ONE_MINUS_SRC_ALPHA);
}
