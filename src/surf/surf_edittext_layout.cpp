// CSurfEditText layouts: the display text, caret and selection placement,
// point mapping, line wrapping and vertical motion, and drawing of the three
// layouts (one line through CSurfText, wrapped lines with a texture each,
// the hexadecimal grid from one strip of digits).
#include <algorithm>

#include "gl/gl_es.h"
#include "gl/shaders.h"
#include "graphics/fontserver.h"
#include "surf/surf_draw.h"
#include "surf/surf_editlayout.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surf_vbo.h"
#include "surf/surfscene.h"

using namespace editlayout;

// The characters as the string a font server renders: 8-bit where they
// all fit a byte (a wide string holds only a quarter as many). A wide text
// longer than a wide string holds shows its start: some thousands of
// characters, far more than any box shows of one line.
CQVString CSurfEditText::ShownString(std::vector<uint32_t> chars) {
  CQVString text;
  if (!MakeString(chars, &text) && chars.size() > (size_t)CQVString::kMaxWChars) {
    chars.resize((size_t)CQVString::kMaxWChars);
    MakeString(chars, &text);
  }
  return text;
}

// --- Lines and glyphs ---------------------------------------------------------------

CEditTextLine::~CEditTextLine() {
  if (texture) texture->ReleaseQueued();
}

void CEditTextLine::SetChars(const uint32_t* c, int count, int32_t height) {
  if (texture && !dirty && count == Length() && std::equal(c, c + count, chars.begin()) &&
      height == lineHeight)
    return;
  chars.assign(c, c + count);
  lineHeight = height;
  dirty = true;
}

void CEditTextLine::BuildTexture() {
  dirty = false;
  if (texture) texture->ReleaseQueued();
  texture = nullptr;
  CFontServer* server = CSurfText::FontServer();
  if (!server || chars.empty() || lineHeight <= 0) return;
  CTextParams params;
  params.size = (uint32_t)lineHeight;
  params.flags = CTextParams::TEXT_LEFT;
  params.width = 4096;
  params.height = 4096;
  texture = server->RenderTextTexture(CSurfEditText::ShownString(chars), &params);
  if (!texture) return;
  // Drawn as far as the ink reaches.
  imageWidth = texture->DrawnWidth();
  imageHeight = texture->DrawnHeight();
  uExtent = texture->DrawnUScale();
  vExtent = texture->DrawnVScale();
}

CHexGlyphs::~CHexGlyphs() {
  if (texture) texture->ReleaseQueued();
}

// --- Measuring ------------------------------------------------------------------------

std::vector<uint32_t> CSurfEditText::Shown(std::vector<uint32_t> chars, uint32_t flags) {
  if (!(flags & PASSWORD_MASK) || chars.empty()) return chars;
  const uint32_t last = chars.back();
  std::fill(chars.begin(), chars.end(), kMask);
  if (flags & PASSWORD_SHOW_LAST) chars.back() = last;
  return chars;
}

std::vector<uint32_t> CSurfEditText::DisplayChars() {
  std::vector<uint32_t> chars = ShownChars();
  if (m_firstChar > 0)
    chars.erase(chars.begin(), chars.begin() + std::min<size_t>((size_t)m_firstChar, chars.size()));
  return chars;
}

CQVString CSurfEditText::GetDisplayText() {
  return ShownString(DisplayChars());
}

int32_t CSurfEditText::Width(const uint32_t* chars, int count) {
  CFontServer* server = FontServer();
  if (!server || count <= 0) return 0;
  return (int32_t)(uint32_t)server->GetTextExtent(LayoutLineHeight(), 0, chars, count, 2, 0, 1,
                                                  nullptr);
}

std::vector<int32_t> CSurfEditText::Prefix(const uint32_t* chars, int count, int mode) {
  std::vector<int32_t> out;
  if (CFontServer* server = FontServer())
    server->GetPrefixWidths(LayoutLineHeight(), 0, chars, count, mode, 0, &out);
  // Without a server (or a short answer) every prefix measures 0.
  if (out.size() != (size_t)count + 1) out.assign((size_t)count + 1, 0);
  return out;
}

std::vector<int32_t> CSurfEditText::CaretStops(const uint32_t* chars, int count) {
  std::vector<int32_t> out;
  if (CFontServer* server = FontServer())
    server->GetCaretPositions(LayoutLineHeight(), 0, chars, count, 0, &out);
  if (out.size() != (size_t)count + 1) out.assign((size_t)count + 1, 0);
  return out;
}

int32_t CSurfEditText::SingleLineOffsetOf(int index, const std::vector<uint32_t>& display) {
  // Only a centred line needs its width: the measure the text is laid out by.
  if (!(m_alignment & 0x02)) return 0;
  return SingleLineOffset(GetRect(index).width, Width(display.data(), (int)display.size()),
                          m_alignment);
}

// --- Single line ----------------------------------------------------------------------

void CSurfEditText::ScrollRightToCaret() {
  std::vector<uint32_t> shown = ShownChars();
  std::vector<int32_t> prefix = Prefix(shown.data(), (int)shown.size(), 2);
  const uint32_t w = 'W';
  const int64_t room = (int64_t)GetRect(Orientation()).width - Width(&w, 1);
  const int32_t caret = std::clamp(m_caretPos, 0, (int32_t)shown.size());
  const int32_t before = m_firstChar;
  // A field narrower than the room kept still shows the character before
  // the caret.
  while (m_firstChar < caret - 1 &&
         (int64_t)prefix[(size_t)caret] - prefix[(size_t)m_firstChar] > room)
    ++m_firstChar;
  if (m_firstChar != before) m_flags |= kFlagStale;
}

void CSurfEditText::ScrollRightWhileWide(const std::vector<uint32_t>& text, uint32_t flags,
                                         int32_t caret) {
  std::vector<uint32_t> shown = Shown(text, flags);
  // The text up to the caret: typing at the end measures it all, typing
  // further in keeps the caret, not the end, in view.
  const int32_t upTo = std::clamp(caret, 0, (int32_t)shown.size());
  std::vector<int32_t> prefix = Prefix(shown.data(), upTo, 2);
  const uint32_t w = 'W';
  const int64_t room = (int64_t)GetRect(Orientation()).width - Width(&w, 1);
  const int32_t before = m_firstChar;
  while (m_firstChar < upTo && (int64_t)prefix.back() - prefix[(size_t)m_firstChar] > room)
    ++m_firstChar;
  if (m_firstChar != before) m_flags |= kFlagStale;
}

void CSurfEditText::ScrollLeftAfterDelete() {
  std::vector<uint32_t> shown = ShownChars();
  std::vector<int32_t> prefix = Prefix(shown.data(), (int)shown.size(), 2);
  const uint32_t w = 'W';
  const int64_t room = (int64_t)GetRect(Orientation()).width - Width(&w, 1);
  m_firstChar = std::min(m_firstChar, (int32_t)shown.size());
  const int32_t before = m_firstChar;
  while (m_firstChar > 0 && (int64_t)prefix.back() - prefix[(size_t)m_firstChar] < room)
    --m_firstChar;
  if (m_firstChar != before) m_flags |= kFlagStale;
}

// --- Multi-line -----------------------------------------------------------------------------

void CSurfEditText::WrapLines(int32_t width) {
  std::vector<uint32_t> chars = Chars();
  const int32_t lineHeight = LayoutLineHeight();
  CFontServer* server = FontServer();
  FitFn fit = [&](const uint32_t* c, int count, int w) {
    return server ? server->CharsThatFit(lineHeight, c, count, w) : count;
  };
  std::vector<int32_t> lengths = editlayout::WrapLines(chars.data(), (int)chars.size(), width, fit);
  size_t pos = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    if (k >= m_lines.size()) m_lines.push_back(new CEditTextLine);
    m_lines[k]->SetChars(chars.data() + pos, lengths[k], lineHeight);
    pos += (size_t)lengths[k];
  }
  while (m_lines.size() > lengths.size()) {
    delete m_lines.back();
    m_lines.pop_back();
  }
  m_wrapWidth = width;
}

void CSurfEditText::EnsureLines(int index) {
  if (IsMultiLine() && m_wrapWidth != GetRect(index).width) WrapLines(GetRect(index).width);
}

SurfPoint CSurfEditText::CaretXY(int32_t i) {
  const int32_t lineHeight = LayoutLineHeight();
  const int64_t y0 = -(int64_t)m_firstLine * lineHeight;
  std::vector<int32_t> lengths;
  std::vector<bool> lineFeeds;
  for (CEditTextLine* line : m_lines) {
    lengths.push_back(line->Length());
    lineFeeds.push_back(line->EndsInLineFeed());
  }
  LinePos pos = LocateIndex(lengths, lineFeeds, i);
  int32_t x = 0;
  if (pos.offset > 0 && pos.line < (int32_t)m_lines.size())
    x = Width(m_lines[(size_t)pos.line]->chars.data(), pos.offset);
  return SurfPoint{x, SurfWrap(y0 + (int64_t)pos.line * lineHeight)};
}

int32_t CSurfEditText::IndexInLineAtX(int32_t line, int32_t x) {
  int32_t before = 0;
  for (int32_t k = 0; k < line; ++k) before += m_lines[(size_t)k]->Length();
  CEditTextLine* l = m_lines[(size_t)line];
  std::vector<int32_t> prefix = Prefix(l->chars.data(), l->Length(), 3);
  return before + LineIndexAtX(prefix, l->EndsInLineFeed(), x);
}

int32_t CSurfEditText::CharIndexAtPointLines(SurfPoint p) {
  const int32_t lineHeight = LayoutLineHeight();
  const int32_t length = (int32_t)DisplayChars().size();
  if (lineHeight <= 0 || m_lines.empty()) return 0;
  const int64_t y = (int64_t)p.y + (int64_t)m_firstLine * lineHeight;
  // Bands include both edges: a point on a boundary belongs to the upper line.
  const int64_t line = y <= 0 ? 0 : (y - 1) / lineHeight;
  if (line >= (int64_t)m_lines.size()) return length;
  return std::clamp(IndexInLineAtX((int32_t)line, p.x), 0, length);
}

void CSurfEditText::MoveCaretLines(int32_t delta) {
  const int32_t lineHeight = LayoutLineHeight();
  EnsureLines(Orientation());
  // Without a line height no line can be told from another.
  if (m_lines.empty() || lineHeight <= 0) return;
  const SurfPoint caret = CaretXY(m_caretPos);
  const int64_t line = (int64_t)caret.y / lineHeight + delta + m_firstLine;
  if (line < 0 || line >= (int64_t)m_lines.size()) return;
  const int32_t visible = GetRect(Orientation()).height / lineHeight;
  m_firstLine = KeepLineVisible(m_firstLine, (int32_t)line, visible);
  if (delta != 0) {
    m_caretPos = m_anchor = IndexInLineAtX((int32_t)line, caret.x);
    UpdateCaret(Orientation());
    Invalidate();
  }
}

// --- Grid -------------------------------------------------------------------------------------

void CSurfEditText::BuildHexGlyphs() {
  CFontServer* server = FontServer();
  if (!server || m_hexGlyphs) return;
  m_hexGlyphs = new CHexGlyphs;
  static const char kDigits[] = "0123456789ABCDEF";
  int32_t x = 0;
  for (int d = 0; d < 16; ++d) {
    CQVString one;
    one.Format("%c", kDigits[d]);
    const int32_t advance =
        (int32_t)(uint32_t)server->GetTextExtent(LayoutLineHeight(), 0, one, 2, 0, 1, nullptr);
    m_hexGlyphs->x[d] = x;
    m_hexGlyphs->advance[d] = advance;
    m_hexGlyphs->widest = std::max(m_hexGlyphs->widest, advance);
    x += advance;
  }
}

void CSurfEditText::Grid(int index, int32_t* cellWidth, int32_t* cellsPerRow, int32_t* rows) {
  BuildHexGlyphs();
  const CQVRect r = GetRect(index);
  GridMetrics g =
      ComputeGrid(r.width, r.height, m_hexGlyphs ? m_hexGlyphs->widest : 0, LayoutLineHeight(),
                  m_hexGlyphs != nullptr, (m_style & STYLE_GRID5) != 0);
  *cellWidth = g.cellWidth;
  *cellsPerRow = g.cellsPerRow;
  *rows = g.rows;
}

// --- Caret and point --------------------------------------------------------------------------

void CSurfEditText::UpdateCaret(int index) {
  PlaceCaret(index);
  const uint32_t selectionAlpha = IsSingleLine() && m_focused && HasSelection() ? 255 : 0;
  m_selection->StopAnimation(7, 2);
  m_selection->SetAlpha(selectionAlpha, 1);
}

void CSurfEditText::PlaceCaret(int index) {
  const CQVRect r = GetRect(index);
  const int32_t lineHeight = LayoutLineHeight();
  // Both are drawn only where the text shows: the part of them inside the
  // rectangle, nothing of a caret beyond it.
  auto place = [&](CSurf* s, const CQVRect& where) {
    s->SetRect(index, ClipToBox(where, r.width, r.height), 1);
  };
  m_placedSize[Idx(index)] = {r.width, r.height};
  // A point wide, as the text around it is drawn at the display's scale.
  const int32_t caretWidth = std::max(SurfDisplayLength(1), 1);
  if (IsMultiLine()) {
    EnsureLines(index);
    const SurfPoint p = CaretXY(m_caretPos);
    place(m_caretSurface, CQVRect(p.x, p.y, caretWidth, lineHeight));
  } else if (IsGrid()) {
    BuildHexGlyphs();
    GridMetrics g = ComputeGrid(r.width, r.height, m_hexGlyphs ? m_hexGlyphs->widest : 0,
                                lineHeight, m_hexGlyphs != nullptr, (m_style & STYLE_GRID5) != 0);
    CQVRect caret = GridCaretRect(g, m_caretPos, lineHeight);
    caret.width = caretWidth;
    place(m_caretSurface, caret);
  } else {
    std::vector<uint32_t> display = DisplayChars();
    const int32_t a = std::min(m_anchor, m_caretPos), b = std::max(m_anchor, m_caretPos);
    // The edges need the pens up to the farther one (and a few characters
    // past it, for what the shaping of its neighbours changes). They stand
    // between the drawn glyphs, so neither the caret nor a selection edge
    // cuts into one.
    const int64_t needed = (int64_t)b - m_firstChar + kShapingContext;
    const int count = (int)std::clamp<int64_t>(needed, 0, (int64_t)display.size());
    std::vector<int32_t> stops = CaretStops(display.data(), count);
    const int32_t offset = SingleLineOffsetOf(index, display);
    const int32_t xa = SingleLineCaretX(stops, offset, a, m_firstChar);
    const int32_t xb = SingleLineCaretX(stops, offset, b, m_firstChar);
    const int32_t xc = SingleLineCaretX(stops, offset, m_caretPos, m_firstChar);
    place(m_caretSurface, CQVRect(xc, 0, caretWidth, r.height));
    place(m_selection,
          CQVRect(xa, 0, (int32_t)std::clamp<int64_t>((int64_t)xb - xa, 0, INT32_MAX), r.height));
  }
}

int32_t CSurfEditText::CharIndexAtPoint(int index, SurfPoint p) {
  CSurfHold hold(&m_lock);
  if (IsMultiLine()) {
    EnsureLines(index);
    return CharIndexAtPointLines(p);
  }
  std::vector<uint32_t> display = DisplayChars();
  if (IsGrid()) {
    BuildHexGlyphs();
    const CQVRect r = GetRect(index);
    GridMetrics g =
        ComputeGrid(r.width, r.height, m_hexGlyphs ? m_hexGlyphs->widest : 0, LayoutLineHeight(),
                    m_hexGlyphs != nullptr, (m_style & STYLE_GRID5) != 0);
    return GridIndexAtPoint(g, p.x, p.y, LayoutLineHeight(), (int32_t)display.size());
  }
  // The nearest of the caret's places. From the left edge they grow with
  // the prefix, so the one nearest x lies within the first prefix reaching
  // past x: prefixes twice as long each time find one, and one twice as long
  // again decides well inside what it measured. A press or drag costs what
  // lies left of it.
  const int64_t x = (int64_t)p.x - SingleLineOffsetOf(index, display);
  const int count = (int)display.size();
  int n = std::min(count, 64);
  std::vector<int32_t> stops = CaretStops(display.data(), n);
  while (n < count && stops.back() <= x) {
    n = (int)std::min<int64_t>(count, (int64_t)n * 2);
    stops = CaretStops(display.data(), n);
  }
  if (n < count) stops = CaretStops(display.data(), (int)std::min<int64_t>(count, (int64_t)n * 2));
  return NearestBoundary(stops, x, false) + m_firstChar;
}

// --- Drawing ----------------------------------------------------------------------------------

int CSurfEditText::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  // A field resized since the caret was placed (a window made narrower)
  // places it again for the size it is drawn at.
  const uint32_t index = ctx.orientation;
  if (m_focused && index <= 1) {
    const CQVRect r = GetRect((int)index);
    if (m_placedSize[index] != std::pair<int32_t, int32_t>{r.width, r.height})
      PlaceCaret((int)index);
  }
  // The base steps run as for any surface; DrawChildren then draws the
  // caret and selection before the text, so both lie under it.
  m_inRender = true;
  int drawn = CSurf::Render(alpha, clip, matrix, ctx);
  m_inRender = false;
  return drawn;
}

void CSurfEditText::Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_inRender) return;
  CSurfHold hold(&m_lock);
  if (IsMultiLine())
    PaintLines(alpha, matrix, ctx);
  else if (IsGrid())
    PaintGrid(alpha, matrix, ctx);
  else
    CSurfText::Paint(alpha, clip, matrix, ctx);
}

void CSurfEditText::DrawChildren(int alpha, CRectStack& clip, const float* matrix,
                                 RenderContext& ctx) {
  CSurf::DrawChildren(alpha, clip, matrix, ctx);
  if (!m_inRender) return;
  m_inRender = false;
  Paint(alpha, clip, matrix, ctx);
  m_inRender = true;
}

void CSurfEditText::PaintSelectionBand(const float* matrix, RenderContext& ctx,
                                       const CQVRect& band) {
  const CQVRect r = GetRect((int)ctx.orientation);
  const CQVRect shown = ClipToBox(band, r.width, r.height);
  if (shown.IsEmpty()) return;
  UpdateMatrixOffset(matrix, ctx, shown.x, shown.y);
  SurfDrawRect(ctx, m_modelMatrix, 255, shown.width, shown.height, 0x808080, SURF_BLEND_ALPHA);
}

void CSurfEditText::PaintLines(int alpha, const float* matrix, RenderContext& ctx) {
  const int index = (int)ctx.orientation;
  EnsureLines(index);
  const int32_t lineHeight = LayoutLineHeight();
  const int32_t height = GetRect(index).height;
  if (lineHeight <= 0 || m_lines.empty()) return;
  if (HasSelection()) {
    std::vector<int32_t> lengths;
    std::vector<bool> lineFeeds;
    for (CEditTextLine* line : m_lines) {
      lengths.push_back(line->Length());
      lineFeeds.push_back(line->EndsInLineFeed());
    }
    LinePos a = LocateIndex(lengths, lineFeeds, std::min(m_anchor, m_caretPos));
    LinePos b = LocateIndex(lengths, lineFeeds, std::max(m_anchor, m_caretPos));
    for (int32_t k = a.line; k <= b.line && k < (int32_t)m_lines.size(); ++k) {
      const int64_t y = ((int64_t)k - m_firstLine) * lineHeight;
      if (y < 0 || y > (int64_t)height - lineHeight) continue;
      CEditTextLine* line = m_lines[(size_t)k];
      const int32_t x0 = k == a.line ? Width(line->chars.data(), a.offset) : 0;
      const int32_t x1 = k == b.line ? Width(line->chars.data(), b.offset)
                                     : Width(line->chars.data(), line->Length());
      if (x1 <= x0) continue;
      PaintSelectionBand(matrix, ctx, CQVRect(x0, (int32_t)y, x1 - x0, lineHeight));
    }
  }
  int64_t y = 0;
  for (size_t k = (size_t)std::max(0, m_firstLine); k < m_lines.size(); ++k) {
    CEditTextLine* line = m_lines[k];
    if (line->dirty) line->BuildTexture();
    if (line->texture && g_pShaderText) {
      UpdateMatrixOffset(matrix, ctx, 0, (int32_t)y);
      GlyphCell cell{line->imageWidth, line->imageHeight, line->uExtent, line->vExtent, 0, 0};
      g_pShaderText->DrawGlyph(&ctx, m_modelMatrix, alpha, m_colour, line->texture->m_textureID,
                               cell);
    }
    y += lineHeight;
    if (y >= (int64_t)height - lineHeight) break;
  }
}

void CSurfEditText::PaintGrid(int alpha, const float* matrix, RenderContext& ctx) {
  const int index = (int)ctx.orientation;
  const int32_t lineHeight = LayoutLineHeight();
  BuildHexGlyphs();
  if (!m_hexGlyphs || lineHeight <= 0) return;
  if (!m_hexGlyphs->texture) {
    CFontServer* server = FontServer();
    CTextParams params;
    params.size = (uint32_t)lineHeight;
    params.width = (uint32_t)std::max(0, m_hexGlyphs->widest) * 16;
    params.height = (uint32_t)lineHeight;
    if (server) m_hexGlyphs->texture = server->RenderTextTexture("0123456789ABCDEF", &params);
    if (!m_hexGlyphs->texture) return;
  }
  const CQVRect r = GetRect(index);
  GridMetrics g = ComputeGrid(r.width, r.height, m_hexGlyphs->widest, lineHeight, true,
                              (m_style & STYLE_GRID5) != 0);
  if (!g.Valid()) return;
  std::vector<uint32_t> display = DisplayChars();
  if (HasSelection()) {
    for (const GridBand& band :
         GridSelectionBands(g, std::min(m_anchor, m_caretPos), std::max(m_anchor, m_caretPos))) {
      PaintSelectionBand(matrix, ctx,
                         CQVRect(band.firstCell * g.cellWidth, band.row * lineHeight,
                                 band.cells * g.cellWidth, lineHeight));
    }
  }
  if (!g_pShaderText) return;
  const CGLDIB* strip = m_hexGlyphs->texture;
  const float textureWidth = (float)std::max(1, strip->m_textureWidth);
  const int64_t cells = std::min<int64_t>((int64_t)display.size(), g.Cells());
  for (int64_t i = 0; i < cells; ++i) {
    const int d = HexDigitValue(display[(size_t)i] & 0xFF);
    if (d < 0 || display[(size_t)i] > 0xFF) continue;
    const int32_t column = (int32_t)(i % g.cellsPerRow), row = (int32_t)(i / g.cellsPerRow);
    const int32_t advance = m_hexGlyphs->advance[d];
    const int32_t x = column * g.cellWidth + (g.cellWidth - advance) / 2;
    UpdateMatrixOffset(matrix, ctx, x, row * lineHeight);
    GlyphCell cell{advance,
                   strip->m_imageHeight,
                   (float)advance / textureWidth,
                   strip->m_vScale,
                   (float)m_hexGlyphs->x[d] / textureWidth,
                   0};
    g_pShaderText->DrawGlyph(&ctx, m_modelMatrix, alpha, m_colour, strip->m_textureID, cell);
  }
}
