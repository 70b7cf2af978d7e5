#include "surf/surf_text.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "gl/textatlas.h"
#include "graphics/alphadib.h"
#include "graphics/gldeletes.h"
#include "graphics/mac_fontserver.h"
#include "surf/surf_animation.h"
#include "surf/surf_draw.h"
#include "surf/surf_drawpad.h"
#include "surf/surf_rect.h"
#include "surf/surf_widgetgl.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kAnimMarquee = 55;
constexpr uint32_t kAnimColour = 39;
constexpr uint32_t kCommandColour = 0x2000000;
constexpr uint32_t kCaretId = 0xFFFFFFFF;
constexpr uint32_t kCaretBlinkMs = 500;
constexpr uint32_t kMarqueeWaitMs = 1000;
// Controllers before 8.2 send the colours of outlined text with red and
// blue exchanged.
constexpr uint32_t kSwapBelowVersion = 8u << 24 | 2u << 16;
constexpr uint32_t kMemoryOutput = 1;
constexpr uint32_t kMayReuse = 1;

uint32_t SwapRedBlue(uint32_t c) {
  return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

int Clamp32(int64_t v) {
  return (int)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v));
}

}  // namespace

// --- CMarqueeVBO ----------------------------------------------------------------------

CMarqueeVBO::~CMarqueeVBO() {
  if (m_buffer != kNoBuffer) CGLDeleteQueues::DeleteBuffer(m_buffer);
}

bool CMarqueeVBO::Build(int32_t width, int32_t height, int32_t left, int32_t right, int32_t offset,
                        int32_t textWidth, const CGLDIB* texture) {
  const int32_t in[5] = {width, height, left, right, offset};
  if (memcmp(in, m_inputs, sizeof in) == 0) return false;
  memcpy(m_inputs, in, sizeof in);
  m_count = 0;
  if (height <= 0 || textWidth <= 0 || !texture) {
    m_dirty = true;
    return true;
  }
  const float texH = (float)texture->m_imageHeight;
  const float y0 = (float)(height / 2 - texture->m_imageHeight / 2);
  const float y1 = y0 + texH;
  const float uScale = texture->m_uScale, vScale = texture->m_vScale;
  auto pair = [&](int64_t x, int64_t pixel, float factor) {
    float u = (float)pixel / (float)textWidth * uScale;
    float* v = &m_vertices[m_count * kFloatsPerVertex];
    const float top[6] = {(float)x, y0, 0.0f, u, 0.0f, factor};
    const float bottom[6] = {(float)x, y1, 0.0f, u, vScale, factor};
    memcpy(v, top, sizeof top);
    memcpy(v + kFloatsPerVertex, bottom, sizeof bottom);
    m_count += 2;
  };
  const int64_t L = left, R = right, o = offset, W = width, T = textWidth;
  if (L >= 1 && o + L >= 1) {
    int64_t m = std::min(o + L, L);
    pair(L - m, o, 1.0f - (float)m / (float)L);
  }
  pair(L, o + L, 1.0f);
  pair(W - R, o + W - R, 1.0f);
  if (R > 0) {
    int64_t k = std::min(T - o - W + R, R);
    if (k > 0) pair(W - R + k, o + W - R + k, 1.0f - (float)k / (float)R);
  }
  m_dirty = true;
  return true;
}

void CMarqueeVBO::Upload() {
  if (!m_dirty) return;
  m_dirty = false;
  const size_t used = (size_t)m_count * kFloatsPerVertex * sizeof(float);
  if (m_buffer == kNoBuffer) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    m_buffer = name;
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    // Made once at full size; later builds change only what they use.
    CGLUploads::BufferData(GL_ARRAY_BUFFER, sizeof m_vertices, m_vertices, GL_STATIC_DRAW);
  } else if (used) {
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    CGLUploads::BufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)used, m_vertices);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// --- CSurfText: construction ----------------------------------------------------------

CSurfText::CSurfText(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                     uint32_t kind)
    : CSurf(parent, id, rect0, rect1, kind) {
  m_flags |= 0x400 | SURF_FLAG_SIZE | kFlagStale;
  if (parent && parent->GetGroupRoot()) {
    m_groupRoot = parent->GetGroupRoot();
    if (!m_groupRoot->GetTextAtlas()) m_groupRoot->CreateTextAtlas();
  }
}

CSurfText::~CSurfText() {
  DeleteTexture();
  delete m_quad;
  delete m_marquee;
  CSurfScene* scene = GetSurfScene();
  // The caret's blink and the marquee's waits are timers of this surface.
  if (scene) scene->RemoveTimers(this);
  delete m_caret;
}

CSurf* MakeSurfText(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                    uint32_t code) {
  return new CSurfText(parent, id, r0, r1, code);
}

void CSurfText::DeleteTexture() {
  if (!m_texture) return;
  // Queued, not deleted: this may run off the render thread.
  m_texture->ReleaseQueued();
  m_texture = nullptr;
}

int32_t CSurfText::ClampLineHeight(int64_t lineHeight) {
  return (int32_t)std::max<int64_t>(0, std::min<int64_t>(kMaxLineHeight, lineHeight));
}

CFontServer* CSurfText::FontServer() {
  return GetFontServer();
}

void CSurfText::SetLineHeights(int32_t h) {
  m_payloadSize = ClampLineHeight(h);
  m_lineHeight[0] = m_lineHeight[1] = m_payloadSize;
}

// --- Payload and text -----------------------------------------------------------------

void CSurfText::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  if (!msg) return;
  const bool outlined = m_kind == 24 || m_kind == 51 || m_kind == 55;
  CQVString text = msg->GetString();
  uint32_t colour = msg->GetColor3B();
  int64_t size = m_kind == 51 ? (int64_t)msg->GetInt() : (int64_t)msg->GetByte();
  uint32_t alignment = msg->GetByte();
  uint32_t layout = msg->GetByte();
  uint32_t maxLines = msg->GetByte();
  if (outlined) {
    m_outlineMode = msg->GetByte();
    msg->GetByte();
    m_outlineWidth = msg->GetByte();
    m_outlineColour = msg->GetColor3B();
  }
  if (m_kind == 55) m_glyphSize = ClampLineHeight(msg->GetInt());
  if (m_outlineWidth >= 1) {
    CSurfScene* scene = GetSurfScene();
    CSurfHost* host = scene ? scene->GetHost() : nullptr;
    if (host && host->GetControllerVersion() < kSwapBelowVersion) {
      m_outlineColour = SwapRedBlue(m_outlineColour);
      colour = SwapRedBlue(colour);
    }
  }
  const int32_t lineHeight = ClampLineHeight(size);
  const bool textChanged = text.Compare(m_text) != 0;
  if (!textChanged && colour == m_colour && lineHeight == m_payloadSize && layout == m_layoutMode &&
      maxLines == m_maxLines)
    return;
  const int length = text.GetLength();
  if (length == 0)
    m_caretIndex = -1;
  else if (m_caretIndex > 0 && m_caretIndex >= length)
    m_caretIndex = length - 1;
  if (textChanged) m_layoutWidth = 0;
  m_text = text;
  m_colour = colour;
  SetLineHeights(lineHeight);
  m_alignment = alignment;
  m_layoutMode = layout;
  m_maxLines = maxLines;
  m_flags |= kFlagStale;
  if (m_flags & SURF_FLAG_DRAWN) Invalidate();
  if ((m_flags & SURF_FLAG_INHERIT_100) && m_parent) {
    m_parent->SetFlags(m_parent->GetFlags() | SURF_FLAG_LIST_200);
    m_parent->Invalidate();
  }
  const uint32_t group = m_style & STYLE_GROUP_MASK;
  if (group) {
    if (CSurfScene* scene = GetSurfScene()) {
      if (m_style & STYLE_GROUP_CLEAR) scene->ClearLayerList(group);
      scene->AddToLayerList(group, this);
      if (m_style & STYLE_GROUP_APPLY) scene->UpdateLayerList(group);
    }
  }
  if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
}

void CSurfText::SetText(const CQVString& text) {
  m_text = text;
  m_flags |= kFlagStale;
}

CQVString CSurfText::GetDisplayText() {
  return m_text;
}

uint32_t CSurfText::FormatFlags(bool forDC) const {
  uint32_t f = m_alignment;
  if (m_style & STYLE_MASK_MARKS) f |= CTextParams::TEXT_MASK_MARKS;
  if (!forDC && (m_style & STYLE_TRIM)) f |= CTextParams::TEXT_TRIM;
  return f;
}

int32_t CSurfText::FitFontSize(int index) {
  CFontServer* server = FontServer();
  if (!server) return 0;
  const int32_t width = m_rect[Idx(index)].width;
  const uint32_t flags = FormatFlags(true);
  for (int i = server->FontIndexForSize(m_payloadSize); i >= 1; i--) {
    int size = server->SizeOfFontIndex(i);
    uint64_t e = server->GetTextExtent(size, 0, m_text, 2, (int)flags, 1, nullptr);
    if ((int64_t)ExtentWidth(e) < width) return size;
  }
  return 0;
}

std::vector<int32_t> CSurfText::PrefixWidths(const CQVString& text, int32_t size, int32_t glyphSize,
                                             int mode, int flags) {
  std::vector<int32_t> widths;
  CFontServer* server = FontServer();
  if (!server) return widths;
  std::vector<uint32_t> chars = CFontServer::ToChars(text);
  server->GetPrefixWidths(size, glyphSize, chars.data(), (int)chars.size(), mode, flags, &widths);
  return widths;
}

int CSurfText::NearestBoundary(const std::vector<int32_t>& widths, int64_t x, bool preferLonger) {
  if (widths.empty()) return 0;
  const int n = (int)widths.size() - 1;
  auto dist = [&](int i) { return std::abs((int64_t)widths[i] - x); };
  int best = preferLonger ? n : 0;
  int64_t bestD = dist(best);
  if (preferLonger) {
    for (int i = n - 1; i >= 0; i--)
      if (dist(i) < bestD) bestD = dist(best = i);
  } else {
    for (int i = 1; i <= n; i++)
      if (dist(i) < bestD) bestD = dist(best = i);
  }
  return best;
}

// --- Texture ----------------------------------------------------------------------------

void CSurfText::FillParams(CTextParams* p, int index, bool forDC) {
  const CQVRect& r = m_rect[Idx(index)];
  p->size = (uint32_t)m_lineHeight[Idx(index)];
  p->lineSize = forDC ? 0 : (uint32_t)m_glyphSize;
  p->flags = FormatFlags(forDC);
  p->textColor = m_colour;
  p->wrapMode = m_layoutMode;
  p->maxLines = m_maxLines;
  const int64_t ow = std::max<int32_t>(m_outlineWidth, 0);
  p->width = (uint32_t)std::max<int64_t>(0, std::min<int64_t>(INT32_MAX, r.width + 2 * ow));
  p->height = (uint32_t)std::max<int64_t>(0, std::min<int64_t>(INT32_MAX, r.height + 2 * ow));
  p->outlineWidth = (uint32_t)ow;
  p->outlineColor = m_outlineColour;
  p->outlineAlpha = m_outlineMode;
  p->reuseTexture = CGLDIB::kNoTexture;
  p->textureWidth = p->textureHeight = 0;
  p->options = 0;
  p->outputOptions = (!forDC && (m_style & STYLE_OUTPUT_2)) ? 2 : 0;
}

void CSurfText::BuildTextureIfDue(int index) {
  if (!FontServer()) return;
  if ((m_flags & kFlagStale) || m_builtIndex != Idx(index)) BuildTexture(index);
}

CGLDIB* CSurfText::RenderBadge(CFontServer* server, const CQVString& text, CTextParams* params) {
  CTextParams p = *params;
  p.outputOptions |= kMemoryOutput;
  std::unique_ptr<CGLDIB> mem(server->RenderTextTexture(text, &p));
  const uint8_t* bits = mem ? mem->GetMemory() : nullptr;
  if (!bits) return nullptr;
  // The whole block: ink may run past the used width.
  const int stride = mem->m_textureWidth;
  const int w = stride, h = mem->m_textureHeight;
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (bits[(size_t)y * stride + x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return nullptr;
  const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
  int64_t side = ((int64_t)bw + (int64_t)params->size * 20 / 100 + 3) & ~(int64_t)3;
  if (side < 4 || side > SurfMaxTextureSize()) return nullptr;
  CAlphaMAP map((int32_t)side, (int32_t)side);
  if (!map.GetBits()) return nullptr;
  map.Clear();
  map.FillRoundRect((int32_t)(side / 2));
  const int ox = std::max<int>(0, (int)(side / 2 - bw / 2));
  const int oy = std::max<int>(0, (int)(side / 2 - bh / 2));
  for (int y = 0; y < bh && oy + y < side; y++)
    for (int x = 0; x < bw && ox + x < side; x++) {
      uint8_t* d = map.GetPixelAddress(ox + x, oy + y);
      uint8_t s = bits[(size_t)(y0 + y) * stride + x0 + x];
      if (d) *d = std::min<uint8_t>(*d, (uint8_t)(255 - s));
    }
  uint32_t name = SurfUploadTexture(GL_ALPHA, (int)side, (int)side, map.GetBits());
  if (name == CGLDIB::kNoTexture || name == 0) return nullptr;
  CGLDIB* dib = new CGLDIB(name, (int)side, (int)side, (int)side, (int)side);
  dib->m_centre = (int)(side / 2);
  dib->m_flags |= CGLDIB::kHasAlpha | CGLDIB::kAlphaFormat;
  return dib;
}

void CSurfText::BuildTexture(int index) {
  CFontServer* server = FontServer();
  if (!server) return;
  const int o = Idx(index);
  m_flags &= ~kFlagStale;
  m_builtIndex = o;
  ++m_buildCount;
  CTextParams p;
  FillParams(&p, index, false);
  if (m_texture) {
    // The GL name passes to the font server, which reuses it or queues it.
    m_texture->m_flags |= CGLDIB::kNotOwned;
    p.reuseTexture = m_texture->m_textureID;
    p.textureWidth = (uint32_t)std::max(m_texture->m_textureWidth, 0);
    p.textureHeight = (uint32_t)std::max(m_texture->m_textureHeight, 0);
    p.options = kMayReuse;
    m_texture->Release();
    m_texture = nullptr;
  }
  AdjustTextParams(&p, m_flags, m_style);
  const CQVString text = GetDisplayText();
  CGLDIB* texture = nullptr;
  if (m_style & STYLE_BADGE) {
    // The badge is a texture of its own: the earlier name is not reused.
    if (p.reuseTexture != CGLDIB::kNoTexture) CGLDeleteQueues::DeleteTexture(p.reuseTexture);
    p.reuseTexture = CGLDIB::kNoTexture;
    p.options &= ~kMayReuse;
    texture = RenderBadge(server, text, &p);
  }
  uint32_t layoutWidth = p.width;
  if (!texture) {
    texture = server->RenderTextTexture(text, &p);
    layoutWidth = p.width;
    if (!texture && text.GetLength() > 0) {
      CmacFontServer fallback;
      CTextParams q = p;
      // The first server took the earlier name whatever it made.
      q.reuseTexture = CGLDIB::kNoTexture;
      q.options &= ~kMayReuse;
      texture = fallback.RenderTextTexture(text, &q);
      layoutWidth = std::max(layoutWidth, q.width);
    }
  }
  m_texture = texture;
  m_layoutWidth = (int32_t)std::min<uint32_t>(layoutWidth, INT32_MAX);
  m_textWidth = texture ? texture->m_imageWidth : 0;
  m_textHeight = texture ? texture->m_imageHeight : 0;
  m_textBaseline = texture ? texture->m_centre : 0;
  if ((m_style & STYLE_REPORT_EXTENT) &&
      (m_textWidth != m_reportedWidth || m_textHeight != m_reportedHeight)) {
    m_reportedWidth = m_textWidth;
    m_reportedHeight = m_textHeight;
    CSurfScene* scene = GetSurfScene();
    const int32_t words[3] = {scene ? (int32_t)scene->GetOrientation() : 0, m_textWidth,
                              m_textHeight};
    SendReport(kReportExtent, words, 3);
  }
  if (texture) {
    if (!m_quad) m_quad = new CVBO();
    // Laid out by its used width, drawn as far as its ink reaches.
    m_quad->SetQuadSize(texture->DrawnWidth(), texture->DrawnHeight(), texture->DrawnUScale(),
                        texture->DrawnVScale());
  }
}

void CSurfText::SendReport(uint32_t subCode, const int32_t* words, int count) {
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20185, (uint32_t)(8 + 4 * count), 0);
  msg.WriteInt(m_id);
  msg.WriteInt(subCode);
  for (int i = 0; i < count; i++) msg.WriteInt((uint32_t)words[i]);
  scene->SendReport(&msg);
}

// --- Drawing ---------------------------------------------------------------------------

int32_t CSurfText::AlignOffsetX(int index) const {
  const int32_t w = m_rect[Idx(index)].width;
  if (m_alignment & (ALIGN_CENTRE | ALIGN_CENTRE2))
    return Clamp32((int64_t)w / 2 - m_textWidth / 2);
  if (m_alignment & ALIGN_RIGHT) return Clamp32((int64_t)w - m_textWidth);
  return -m_outlineWidth;
}

int32_t CSurfText::AlignOffsetY(int index) const {
  if (!(m_alignment & ALIGN_VCENTRE)) return -m_outlineWidth;
  const int64_t h = m_rect[Idx(index)].height;
  int64_t a = h / 2 - m_textHeight / 2 - m_outlineWidth;
  int64_t b = std::min<int64_t>(h / 2 - m_textBaseline, h - m_textHeight);
  return Clamp32(std::max(a, b));
}

void CSurfText::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_groupRoot && m_groupRoot != this) {
    // The group root's atlas draws this text.
    if (m_flags & kFlagStale) {
      m_groupRoot->InvalidateTextAtlas();
      m_flags &= ~kFlagStale;
    }
    return;
  }
  PaintText(alpha, clip, matrix, ctx);
}

void CSurfText::PaintText(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int index = (int)ctx.orientation;
  const int o = Idx(index);
  BuildTextureIfDue(index);
  const bool caretMode = (m_style & STYLE_CARET) != 0;
  if (!caretMode && !(m_texture && m_quad)) return;
  const CQVRect& r = m_rect[o];
  // A line or rectangle height of 0 gives the marquee no timing and no
  // fades: such a text is drawn plainly.
  if (m_layoutMode == LAYOUT_MARQUEE && m_texture && m_textWidth > r.width && m_lineHeight[o] > 0 &&
      r.height > 0) {
    PaintMarquee(alpha, matrix, ctx);
    if (m_marquee->m_state == 0) {
      m_marquee->m_state = 1;
      StartMarqueeTimer(kMarqueeWaitMs);
    }
    return;
  }
  if (m_marquee) {
    delete m_marquee;
    m_marquee = nullptr;
  }
  const int32_t dx = AlignOffsetX(index), dy = AlignOffsetY(index);
  UpdateMatrixOffset(matrix, ctx, dx, dy);
  if (m_texture && m_quad && alpha > 0) {
    const uint32_t colour = GetTintedColor(&ctx, m_colour);
    auto draw = [&](int a) {
      if (m_texture->m_flags & CGLDIB::kAlphaFormat) {
        if (g_pShaderText)
          g_pShaderText->Draw(&ctx, m_modelMatrix, a, colour, m_quad->m_bufferID,
                              m_texture->m_textureID, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      } else if (g_pShaderTexture) {
        g_pShaderTexture->Draw(&ctx, m_modelMatrix, a, m_quad->m_bufferID, m_texture->m_textureID,
                               GL_TRIANGLE_STRIP, 4, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      }
    };
    draw(alpha);
    const int m = clip.GetReflectionAlpha();
    if (m > 0 && m * alpha >= 255) {
      FlipMatrixY(ctx, o, clip, 0, 0);
      draw(m * alpha / 255);
      UpdateMatrixOffset(matrix, ctx, dx, dy);
    }
  }
  if (caretMode) {
    ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + dx);
    ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + dy);
    PaintCaret(alpha, clip, matrix, ctx);
    ctx.offsetX = SurfWrap((int64_t)ctx.offsetX - dx);
    ctx.offsetY = SurfWrap((int64_t)ctx.offsetY - dy);
  }
}

void CSurfText::PaintCaret(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  const int index = (int)ctx.orientation;
  const int o = Idx(index);
  CSurfScene* scene = GetSurfScene();
  const int32_t lineHeight = m_lineHeight[o];
  int64_t prefix = 0;
  CFontServer* server = FontServer();
  const int length = m_text.GetLength();
  const int flags = (m_style & STYLE_MASK_MARKS) ? (int)CTextParams::TEXT_MASK_MARKS : 0;
  if (server && length > 0 && m_caretIndex != 0) {
    std::vector<uint32_t> chars = CFontServer::ToChars(m_text);
    int n =
        (m_caretIndex < 0 || m_caretIndex > (int)chars.size()) ? (int)chars.size() : m_caretIndex;
    prefix = ExtentWidth(
        server->GetTextExtent(lineHeight, m_glyphSize, chars.data(), n, 0, flags, 1, nullptr));
  }
  if (!m_caret) {
    CQVRect none(0, 0, 0, 0);
    m_caret = new CSurfRect(this, kCaretId, none, none, m_colour, 1);
    if (scene) scene->AddTimer(this, kCaretBlinkMs, 1);
  }
  const int32_t w = lineHeight < 10 ? 1 : lineHeight / 10;
  m_caret->SetAlphaQuiet(255);
  m_caret->SetColor(m_colour);
  const CQVRect cr(Clamp32(prefix - w / 2), m_textHeight == 0 ? -(lineHeight / 2) : 0, w,
                   lineHeight);
  m_caret->SetRect(0, cr, 1);
  m_caret->SetRect(1, cr, 1);
  SurfWallTime now = scene ? scene->GetClock()->WallNow() : SurfAnimationNow();
  if ((now.microseconds / 1000) % 1000 >= (int64_t)kCaretBlinkMs) return;
  ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + cr.x);
  ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + cr.y);
  m_caret->Paint(alpha, clip, matrix, ctx);
  ctx.offsetX = SurfWrap((int64_t)ctx.offsetX - cr.x);
  ctx.offsetY = SurfWrap((int64_t)ctx.offsetY - cr.y);
}

void CSurfText::PaintMarquee(int alpha, const float* matrix, RenderContext& ctx) {
  const int o = Idx((int)ctx.orientation);
  const int64_t W = m_rect[o].width, H = m_rect[o].height, T = m_textWidth, s = m_lineHeight[o];
  if (!m_marquee) m_marquee = new CMarqueeVBO();
  const int64_t off = m_marquee->m_offset;
  const int64_t L = s * std::min(off, H) / H;
  const int64_t R = s * std::min(T - off - W, H) / H;
  m_marquee->Build((int32_t)W, (int32_t)H, Clamp32(L), Clamp32(R), (int32_t)off, (int32_t)T,
                   m_texture);
  m_marquee->Upload();
  UpdateMatrix(matrix, ctx);
  if (alpha > 0 && m_marquee->m_count > 0 && g_pShaderTextAlphaMap)
    g_pShaderTextAlphaMap->Draw(&ctx, m_modelMatrix, alpha, m_colour, m_marquee->m_buffer,
                                (int)m_marquee->m_count, m_texture->m_textureID, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA);
}

void CSurfText::StartMarqueeTimer(uint32_t ms) {
  if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, ms, 0);
}

// --- Geometry ---------------------------------------------------------------------------

int CSurfText::SetRect(int index, const CQVRect& rect, int noRedraw) {
  const CQVRect& old = m_rect[Idx(index)];
  if (old.width != rect.width || old.height != rect.height) {
    CSurfScene* scene = GetSurfScene();
    const bool current = scene && Idx((int)scene->GetOrientation()) == Idx(index);
    if (m_layoutWidth == 0 ||
        (current && (m_textWidth < m_layoutWidth || rect.width < m_layoutWidth)))
      m_flags |= kFlagStale;
  }
  return CSurf::SetRect(index, rect, noRedraw);
}

void CSurfText::GetSize(int index, int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  if (CFontServer* server = FontServer()) {
    const int32_t size = m_lineHeight[Idx(index)];
    const int flags = (int)FormatFlags(true);
    uint64_t e = server->GetTextExtent(size, m_glyphSize, m_text, 1, flags, 1, nullptr);
    if (ExtentWidth(e) == 0 && m_text.GetLength() > 0) {
      CmacFontServer fallback;
      e = fallback.GetTextExtent(size, m_glyphSize, m_text, 1, flags, 1, nullptr);
    }
    w = (int32_t)std::min<uint32_t>(ExtentWidth(e), INT32_MAX);
    h = (int32_t)std::min<uint32_t>(ExtentHeight(e), INT32_MAX);
  }
  if (width) *width = w;
  if (height) *height = h;
}

int32_t CSurfText::GetHeight(int index, int32_t width) {
  if (m_layoutMode != LAYOUT_WRAP) return CSurf::GetHeight(index, width);
  CFontServer* server = FontServer();
  if (!server) return 0;
  const int32_t size = m_lineHeight[Idx(index)];
  const int lines =
      server->CountLines(size, m_glyphSize, width, m_maxLines ? (int)m_maxLines : 100, m_text);
  return Clamp32((int64_t)lines * server->AdjustLineHeight(size, m_glyphSize));
}

// --- Input --------------------------------------------------------------------------------

int CSurfText::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (!(m_style & STYLE_CARET)) return CSurf::OnPointerDown(index, p, modifiers, clip);
  if (!IsVisible(index)) return kSurfNotHandled;
  if (!PushLocalClip(index, clip).Contains(p.x, p.y)) {
    clip.Pop();
    return kSurfNotHandled;
  }
  for (CSurf* c = m_lastChild; c; c = c->GetPrev()) {
    const CQVRect& cr = c->GetRect(index);
    SurfPoint q{SurfWrap((int64_t)p.x - cr.x), SurfWrap((int64_t)p.y - cr.y)};
    int r = c->OnPointerDown(index, q, modifiers, clip);
    if (r != kSurfNotHandled) {
      clip.Pop();
      return r;
    }
  }
  clip.Pop();
  const int32_t width = m_rect[Idx(index)].width;
  int64_t x = p.x;
  if (m_alignment & (ALIGN_CENTRE | ALIGN_CENTRE2))
    x += (int64_t)m_textWidth / 2 - width / 2;
  else if (m_alignment & ALIGN_RIGHT)
    x += (int64_t)m_textWidth - width;
  int32_t caret;
  if (x < 0) {
    caret = 0;
  } else if (x > m_textWidth) {
    caret = -1;
  } else {
    const int flags = (m_style & STYLE_MASK_MARKS) ? (int)CTextParams::TEXT_MASK_MARKS : 0;
    std::vector<int32_t> widths =
        PrefixWidths(m_text, m_lineHeight[Idx(index)], m_glyphSize, 0, flags);
    // The end is measured by the texture's width, as the caret's distance
    // rule starts from it.
    if (!widths.empty()) widths.back() = m_textWidth;
    const int n = (int)widths.size() - 1;
    int best = NearestBoundary(widths, x, true);
    caret = (n <= 0 || best == n) ? -1 : best;
  }
  if (caret != m_caretIndex) {
    m_caretIndex = caret;
    Invalidate();
    const int32_t words[1] = {caret};
    SendReport(kReportCaret, words, 1);
  }
  return 1;
}

int CSurfText::OnPointerCancel(int index, SurfPoint p) {
  m_flags &= ~0x10000000u;
  return CSurf::OnPointerCancel(index, p);
}

void CSurfText::OnCustomMessage(CQVMSG* msg) {
  if (!msg) return;
  uint32_t sub = msg->GetDWord();
  if (sub != kReportCaret || msg->HasError()) return;
  int32_t caret = msg->GetInt();
  if (msg->HasError()) return;
  m_caretIndex = caret;
  Invalidate();
}

// --- Commands, animations, timers ------------------------------------------------------------

void CSurfText::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (code == kCommandColour) {
    AddColorAnimation(kAnimColour, m_colour, value, argument, 0);
    return;
  }
  CSurf::Command(code, value, argument);
}

void CSurfText::OnAnimation(CSurfAnimation* animation) {
  if (!animation) return;
  switch (animation->GetType()) {
    case kAnimMarquee:
      if (m_marquee) m_marquee->m_offset = animation->GetValue();
      break;
    case kAnimColour:
      m_colour = animation->GetColor() & 0xFFFFFF;
      break;
    default:
      CSurf::OnAnimation(animation);
      return;
  }
  if (m_renderTarget) m_renderTarget->SetFlags(m_renderTarget->GetFlags() | SURF_FLAG_CONTENT);
  Invalidate();
}

CSurfAnimation* CSurfText::OnAnimationEnd(CSurfAnimation* animation) {
  if (animation && animation->GetType() == kAnimMarquee && m_marquee) {
    if (m_marquee->m_state == 2)
      m_marquee->m_state = 4;
    else if (m_marquee->m_state == 3)
      m_marquee->m_state = 1;
    CSurfScene* scene = GetSurfScene();
    const uint32_t ms = scene ? scene->GetClock()->MonotonicMs() : 0;
    StartMarqueeTimer(kMarqueeWaitMs + ms % 500);
    return nullptr;
  }
  return CSurf::OnAnimationEnd(animation);
}

void CSurfText::OnTimer() {
  CSurf::OnTimer();
  CSurfScene* scene = GetSurfScene();
  const int index = scene ? (int)scene->GetOrientation() : 0;
  if (m_caret) {
    Invalidate();
    if (!IsVisible(index) && scene) {
      scene->RemoveTimers(this);
      return;
    }
  }
  if (!m_marquee) return;
  const int o = Idx(index);
  const int64_t travel = (int64_t)m_textWidth - m_rect[o].width;
  const int64_t s = m_lineHeight[o];
  if (travel <= 0 || s <= 0) return;
  if (m_marquee->m_state == 1) {
    // Rounded up to whole seconds.
    int64_t ms = (travel * 400 / s + 999) / 1000 * 1000;
    if (ms < 0 || ms > UINT32_MAX) return;
    AddAnimation(kAnimMarquee, 0, (int32_t)travel, (uint32_t)ms, 0, SURF_EASE_LINEAR, 2, 0, 0, 0);
    m_marquee->m_state = 2;
  } else if (m_marquee->m_state == 4) {
    int64_t ms = std::min<int64_t>(travel * 1000 / s, 200);
    if (ms < 0) return;
    AddAnimation(kAnimMarquee, (int32_t)travel, 0, (uint32_t)ms, 0, SURF_EASE_LINEAR, 2, 0, 0, 0);
    m_marquee->m_state = 3;
  }
}

// --- Atlas text ----------------------------------------------------------------------------

void CSurfText::AtlasOrigin(int index, int32_t x, int32_t y, int64_t* ax, int64_t* ay) const {
  const CQVRect& r = m_rect[Idx(index)];
  *ax = x;
  *ay = y;
  if (m_alignment & (ALIGN_CENTRE | ALIGN_CENTRE2))
    *ax += r.width / 2 - m_atlasWidth / 2;
  else if (m_alignment & ALIGN_RIGHT)
    *ax += r.width - m_atlasWidth;
  if (m_alignment & ALIGN_VCENTRE) *ay += r.height / 2 - m_atlasBaseline;
}

void CSurfText::MeasureAtlasText(int index, int32_t x, int32_t y, SurfTextExtent& extent) {
  const int o = Idx(index);
  m_atlasWidth = m_atlasHeight = m_atlasBaseline = 0;
  CFontServer* server = FontServer();
  if (!server) return;
  const int flags = (int)FormatFlags(true);
  int half = 0;
  uint64_t e = server->GetTextExtent(m_lineHeight[o], m_glyphSize, m_text, 1, flags, 1, &half);
  if (ExtentWidth(e) == 0 && m_text.GetLength() > 0) {
    CmacFontServer fallback;
    e = fallback.GetTextExtent(m_lineHeight[o], m_glyphSize, m_text, 1, flags, 1, &half);
    // The group's server cannot show this text: it draws itself from now on.
    m_groupRoot = nullptr;
    m_flags |= kFlagStale;
    return;
  }
  const CQVRect& r = m_rect[o];
  m_atlasWidth = (int32_t)std::min<int64_t>(ExtentWidth(e), std::max(r.width, 0));
  m_atlasHeight = (int32_t)std::min<int64_t>(ExtentHeight(e), std::max(r.height, 0));
  m_atlasBaseline = half;
  if (m_atlasWidth < 1 || m_atlasHeight < 1) return;
  int64_t ax, ay;
  AtlasOrigin(index, x, y, &ax, &ay);
  const int32_t left = Clamp32(ax), top = Clamp32(ay);
  const int32_t right = Clamp32(ax + m_atlasWidth - 1), bottom = Clamp32(ay + m_atlasHeight - 1);
  if (!extent.valid) {
    extent.valid = 1;
    extent.left = left;
    extent.top = top;
    extent.right = right;
    extent.bottom = bottom;
  } else {
    extent.left = std::min(extent.left, left);
    extent.top = std::min(extent.top, top);
    extent.right = std::max(extent.right, right);
    extent.bottom = std::max(extent.bottom, bottom);
  }
}

void CSurfText::DrawAtlasText(int index, int32_t x, int32_t y, int alpha, CAlphaDIB* bitmap) {
  if (m_atlasWidth < 1 || m_atlasHeight < 1 || !bitmap) return;
  CFontServer* server = FontServer();
  if (!server) return;
  int64_t ax, ay;
  AtlasOrigin(index, x, y, &ax, &ay);
  CTextParams p;
  FillParams(&p, index, true);
  const uint32_t a = (uint32_t)std::max(0, std::min(255, alpha * (int)m_alpha / 255));
  server->DrawTextToDC(m_text, &p, Clamp32(ax), Clamp32(ay), bitmap, a << 24 | m_colour);
}
