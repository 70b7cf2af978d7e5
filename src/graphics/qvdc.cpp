#include "graphics/qvdc.h"

#include <math.h>
#include <wchar.h>

#include <string>

#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/fontserver.h"
#include "graphics/pixelops.h"
#include "graphics/shadepoly.h"
#include "util/qvdiag.h"

namespace {

int Channel(uint32_t c, int i) {
  return (int)((c >> (8 * i)) & 0xFF);
}

// Puts three channel values back into a colour. Values outside 0..255 carry
// into the next channel, as the integer formulas of the callers produce them;
// the top byte is always cleared.
uint32_t Compose(int r, int g, int b) {
  return ((uint32_t)r + ((uint32_t)g << 8) + ((uint32_t)b << 16)) & 0xFFFFFF;
}

int ClampByte(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Truncates toward zero, holding values that do not fit an int at its ends.
int TruncToInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return (int)v;
}

std::wstring Wide(const CQVString& text) {
  std::vector<uint32_t> chars = CFontServer::ToChars(text);
  return std::wstring(chars.begin(), chars.end());
}

int WidthOf(CFontServer* fs, int font, const std::wstring& s) {
  std::vector<uint32_t> chars(s.begin(), s.end());
  return (int)ExtentWidth(
      fs->GetTextExtent(font, 0, chars.data(), (int)chars.size(), 1, 0, 1, nullptr));
}

int FitCount(CFontServer* fs, int font, const wchar_t* s, int count, int width) {
  std::vector<uint32_t> chars(s, s + count);
  int n = fs->CharsThatFit(font, chars.data(), count, width);
  return n < 0 ? 0 : (n > count ? count : n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour functions

uint32_t ScaleColor(uint32_t colour, double f) {
  int c[3];
  for (int i = 0; i < 3; i++) c[i] = ClampByte(TruncToInt(Channel(colour, i) * f));
  return Compose(c[0], c[1], c[2]);
}

uint32_t MixColor(uint32_t a, uint32_t b, double t) {
  int c[3];
  for (int i = 0; i < 3; i++) {
    double sum = (double)(float)Channel(a, i) * (1.0 - t) + (double)(float)Channel(b, i) * t;
    c[i] = TruncToInt((double)(float)sum);
  }
  return Compose(c[0], c[1], c[2]);
}

uint32_t BlendColor(uint32_t a, uint32_t b, int p) {
  int c[3];
  for (int i = 0; i < 3; i++) {
    int64_t v = ((int64_t)Channel(b, i) * p + (int64_t)Channel(a, i) * (100 - (int64_t)p)) / 100;
    c[i] = (int)v;
  }
  return Compose(c[0], c[1], c[2]);
}

uint32_t AddColor(uint32_t a, uint32_t b) {
  int c[3];
  for (int i = 0; i < 3; i++) c[i] = ClampByte(Channel(a, i) + Channel(b, i));
  return Compose(c[0], c[1], c[2]);
}

uint32_t ScaleColorPercent(int p, uint32_t colour) {
  int c[3];
  for (int i = 0; i < 3; i++) {
    int64_t v = (int64_t)Channel(colour, i) * p / 100;
    c[i] = v < 0 ? 0 : (v > 255 ? 255 : (int)v);
  }
  return Compose(c[0], c[1], c[2]);
}

uint32_t SubColor(uint32_t a, uint32_t b) {
  int c[3];
  for (int i = 0; i < 3; i++) c[i] = ClampByte(Channel(a, i) - Channel(b, i));
  return Compose(c[0], c[1], c[2]);
}

uint32_t ShiftColorPair(uint32_t colour, int delta, uint32_t* first, uint32_t* second) {
  int f[3], s[3];
  for (int i = 0; i < 3; i++) {
    int c = Channel(colour, i);
    f[i] = c;
    if (delta >= 1) {
      s[i] = c + delta > 255 ? 255 : c + delta;
      if (c + delta > 255) f[i] = 255 - delta;
    } else {
      s[i] = c + delta;
      if (c + delta < 0) {
        s[i] = 0;
        f[i] = -delta;
      }
    }
    f[i] = ClampByte(f[i]);
    s[i] = ClampByte(s[i]);
  }
  if (first != nullptr) *first = Compose(f[0], f[1], f[2]);
  uint32_t result = Compose(s[0], s[1], s[2]);
  if (second != nullptr) *second = result;
  return result;
}

// ---------------------------------------------------------------------------
// CQVDC

CQVDC::CQVDC() {}

CQVDC::~CQVDC() {
  FlushDeferred();
  while (!m_clipStack.IsEmpty()) delete static_cast<CQVRect*>(m_clipStack.RemoveHead());
  while (!m_originStack.IsEmpty()) delete static_cast<CQVPoint*>(m_originStack.RemoveHead());
  delete m_pDeviceClip;
}

void CQVDC::GetOrigin(int& x, int& y) const {
  x = m_originX;
  y = m_originY;
}

void CQVDC::GetDeviceOrigin(int& x, int& y) const {
  x = m_originX;
  y = m_originY;
}

void CQVDC::SetOrigin(int x, int y) {
  m_originX = x;
  m_originY = y;
}

void CQVDC::OffsetOrigin(int dx, int dy) {
  m_originX += dx;
  m_originY += dy;
}

void CQVDC::PushOrigin(int x, int y) {
  m_originStack.AddTail(new CQVPoint{x, y});
  SetOrigin(x, y);
}

void CQVDC::PopOrigin() {
  if (m_originStack.IsEmpty()) {
    AssertFailed(__FILE__, __LINE__, 1);
    return;
  }
  delete static_cast<CQVPoint*>(m_originStack.RemoveTail());
  if (m_originStack.IsEmpty()) return;
  const CQVPoint* last = static_cast<const CQVPoint*>(m_originStack.GetTail());
  SetOrigin(last->x, last->y);
}

CQVDibDC* CQVDC::GetDibDC() {
  return nullptr;
}

void CQVDC::FillRect(uint32_t colour, const CQVRect& r) {
  FillRectXY(colour, r.x, r.y, r.width, r.height);
}

void CQVDC::FillRectXY(uint32_t colour, int x, int y, int w, int h) {}

void CQVDC::FillRoundRect(uint32_t colour, int x, int y, int w, int h, int radius, int style) {
  if (w <= 0 || h <= 0) return;
  // The temporary bitmap covers only what can be drawn, so a huge rectangle
  // costs no more than the visible area.
  CQVRect area(x, y, w, h);
  if (CQVDibDC* self = GetDibDC()) {
    CQVRect k = self->GetClipRect();
    k.Offset(-m_originX, -m_originY);
    area = area.Intersection(k);
    if (area.IsEmpty()) return;
  }
  CQVDibDC tmp(area.width, area.height, 0, 0, 0, 0);
  CopyToDIB(&tmp, area.x, area.y);
  tmp.FillRoundRectCorners(colour, x - area.x, y - area.y, w, h, radius, style, -1);
  DrawDIB(&tmp, area.x, area.y);
}

void CQVDC::SetColor(uint32_t colour) {
  m_colour = colour;
}

void CQVDC::DrawLine(uint32_t colour, int x1, int y1, int x2, int y2, int width) {}

void CQVDC::FillColorMap(CGradient2D* gradient, int x, int y, int mapX, int mapY, int w, int h,
                         int percent) {
  if (gradient == nullptr) return;
  if (gradient->IsSolid()) {
    FillRectXY(gradient->GetColor1(), x, y, w, h);
    return;
  }
  CQVRect clip;
  if (GetCurrentClip(clip)) {
    // The map offsets move with the clipped edges.
    CQVRect area = CQVRect(x, y, w, h).Intersection(clip);
    if (area.IsEmpty()) return;
    mapX = pixelops::SatInt((int64_t)mapX + area.x - x);
    mapY = pixelops::SatInt((int64_t)mapY + area.y - y);
    x = area.x, y = area.y, w = area.width, h = area.height;
  }
  if (w < 1 || h < 1) return;
  CQVDibDC tmp(w, h, 0, 0, 0, 0);
  if (percent < 100) CopyToDIB(&tmp, x, y);
  tmp.FillColorMap(gradient, 0, 0, mapX, mapY, w, h, percent);
  BitBlt(x, y, &tmp, 0, 0, w, h, 0);
}

void CQVDC::BltRectList(CQVDC* source, int dx, int dy, CRectList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->GetCount(); i++) {
    CQVRect r = list->GetRect(i);
    BitBlt(pixelops::SatInt((int64_t)r.x + dx), pixelops::SatInt((int64_t)r.y + dy), source, r.x,
           r.y, r.width, r.height, 0);
  }
}

void CQVDC::DrawDIB(CQVDibDC* source, int x, int y) {
  if (source == nullptr) return;
  BitBlt(x, y, source, 0, 0, source->GetWidth(), source->GetRowCount(), 0);
}

void CQVDC::BltSpans(CQVDibDC* source, int x, int y, int sx, int sy, CEdgeList* spans) {
  if (source == nullptr || spans == nullptr) return;
  CQVDibDC tmp(source->GetWidth(), source->GetRowCount());
  CopyToDIB(&tmp, x, y);
  tmp.BltSpans(source, 0, 0, sx, sy, spans);
  DrawDIB(&tmp, x, y);
}

void CQVDC::BitBlt(int x, int y, CQVDC* source, int sx, int sy, int w, int h, int flag) {
  FlushDeferred();
  CQVDibDC* view = source != nullptr ? source->GetDibDC() : nullptr;
  if (view == nullptr || !view->IsView()) return;
  int ox, oy;
  view->GetViewPosition(ox, oy);
  BitBlt(x, y, view->GetParent(), pixelops::SatInt((int64_t)sx + ox),
         pixelops::SatInt((int64_t)sy + oy), w, h, flag);
}

bool CQVDC::RectVisible(CQVRect& r) {
  if (m_pDeviceClip == nullptr) return true;
  r.Offset(m_originX, m_originY);
  return r.Intersects(*m_pDeviceClip);
}

void CQVDC::PushClipRect(const CQVRect* r) {
  FlushDeferred();
  CQVRect* level = nullptr;
  if (r != nullptr) {
    level = new CQVRect(*r);
    level->Offset(m_originX, m_originY);
  }
  m_clipStack.AddHead(level);
  ApplyClipRect(level);
}

void CQVDC::PopClipRect() {
  if (m_clipStack.IsEmpty()) {
    AssertFailed(__FILE__, __LINE__, 1);
  } else {
    delete static_cast<CQVRect*>(m_clipStack.RemoveHead());
  }
  ApplyClipRect(ClipHead());
}

void CQVDC::ApplyClipRect(const CQVRect* r) {}

const CQVRect* CQVDC::ClipHead() const {
  if (m_clipStack.IsEmpty()) return nullptr;
  return static_cast<const CQVRect*>(m_clipStack.GetHead());
}

void CQVDC::SetFlags(uint32_t flags) {
  m_flags = (flags & ~(uint32_t)QVDC_MODE1) | (m_flags & QVDC_MODE1);
}

void CQVDC::SetDeviceClip(const CQVRect* r) {
  delete m_pDeviceClip;
  m_pDeviceClip = nullptr;
  if (r != nullptr) m_pDeviceClip = new CDXYRect(r->x, r->y, r->width, r->height);
}

bool CQVDC::GetCurrentClip(CQVRect& out) {
  const CQVRect* head = ClipHead();
  if (head == nullptr) return false;
  CQVRect r(*head);
  if (m_pDeviceClip != nullptr) {
    CQVRect d(*m_pDeviceClip);
    if (GetDibDC() != nullptr) {
      int dx, dy;
      GetDeviceOrigin(dx, dy);
      d.Offset(m_originX - dx, m_originY - dy);
    }
    int64_t left = r.x > d.x ? r.x : d.x;
    int64_t top = r.y > d.y ? r.y : d.y;
    int64_t right = r.GetRight() < d.GetRight() ? r.GetRight() : d.GetRight();
    int64_t bottom = r.GetBottom() < d.GetBottom() ? r.GetBottom() : d.GetBottom();
    r = CQVRect((int)left, (int)top, (int)(right - left + 1), (int)(bottom - top + 1));
  }
  r.Offset(-m_originX, -m_originY);
  out = r;
  return true;
}

// Where local (x, y) of a bitmap is read as a copy source: its pixel
// coordinates, or, for a view (whose local coordinates are its own window's),
// (x, y) itself.
static void SourcePosition(CQVDibDC* self, int originX, int originY, int& x, int& y) {
  if (self->IsView()) return;
  x = pixelops::SatInt((int64_t)originX + x);
  y = pixelops::SatInt((int64_t)originY + y);
}

void CQVDC::CopyToDIB(CQVDibDC* target, int x, int y) {
  CQVDibDC* self = GetDibDC();
  if (self == nullptr || target == nullptr) return;
  SourcePosition(self, m_originX, m_originY, x, y);
  target->BitBlt(0, 0, self, x, y, target->GetRowLength(), target->GetRowCount(), 0);
}

void CQVDC::FrameRectXY(uint32_t colour, int x, int y, int w, int h) {
  const int right = pixelops::SatInt((int64_t)x + w - 1);
  const int bottom = pixelops::SatInt((int64_t)y + h - 1);
  DrawLine(colour, x, y, right, y, 1);
  DrawLine(colour, right, y, right, bottom, 1);
  DrawLine(colour, right, bottom, x, bottom, 1);
  DrawLine(colour, x, bottom, x, y, 1);
}

void CQVDC::FrameRect(uint32_t colour, const CQVRect& r) {
  FrameRectXY(colour, r.x, r.y, r.width, r.height);
}

void CQVDC::Polyline(uint32_t colour, const int* xs, const int* ys, int count) {
  if (xs == nullptr || ys == nullptr) return;
  for (int i = 1; i < count; i++) DrawLine(colour, xs[i - 1], ys[i - 1], xs[i], ys[i], 1);
}

void CQVDC::Polyline(uint32_t colour, const CQVPoint* points, int count) {
  if (points == nullptr) return;
  for (int i = 1; i < count; i++)
    DrawLine(colour, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, 1);
}

void CQVDC::PushClipRectXY(int x, int y, int w, int h) {
  CQVRect r(x, y, w, h);
  PushClipRect(&r);
}

void CQVDC::PushClipRectX12(int x1, int y1, int x2, int y2) {
  CX12Rect r(x1, y1, x2, y2);
  PushClipRect(&r);
}

CQVRect CQVDC::ClipToCurrent(const CQVRect& r) {
  CQVRect clip;
  if (!GetCurrentClip(clip)) return r;
  return r.Intersection(clip);
}

bool CQVDC::IsEmptyBlit(const CQVRect& a, const CQVRect& b) {
  return a.IsEmpty() || b.IsEmpty();
}

bool CQVDC::ClipSourceRect(CQVRect& r, const CQVDibDC* source) {
  return ClipSourceRect(r, 0, 0, source);
}

bool CQVDC::ClipSourceRect(CQVRect& r, int sx, int sy, const CQVDibDC* source) {
  if (source == nullptr) return false;
  CQVRect read(r);
  read.Offset(sx, sy);
  CQVRect kept = read.Intersection(CQVRect(0, 0, source->GetWidth(), source->GetRowCount()));
  kept.Offset(-sx, -sy);
  r = kept;
  return !r.IsEmpty();
}

void CQVDC::CopyTo(CQVDC* target, int tx, int ty, int x, int y, int w, int h) {
  CQVDibDC* self = GetDibDC();
  if (target == nullptr || self == nullptr) return;
  SourcePosition(self, m_originX, m_originY, x, y);
  target->BitBlt(tx, ty, self, x, y, w, h, 0);
}

// The light and dark edges of nested rings inside (x1, y1)-(x2, y2).
static void BevelRings(CQVDC* dc, int x1, int y1, int x2, int y2, int count, uint32_t topLeft,
                       uint32_t bottomRight) {
  using pixelops::SatInt;
  // No frame is thicker than this; the cap keeps hostile counts cheap.
  if (count > 65535) count = 65535;
  for (int64_t i = 0;
       i < count && (int64_t)x1 + i <= (int64_t)x2 - i && (int64_t)y1 + i <= (int64_t)y2 - i; i++) {
    const int l = SatInt(x1 + i), t = SatInt(y1 + i), r = SatInt(x2 - i), b = SatInt(y2 - i);
    dc->DrawLine(topLeft, l, t, r, t, 1);
    dc->DrawLine(topLeft, l, t, l, b, 1);
    dc->DrawLine(bottomRight, l, b, r, b, 1);
    dc->DrawLine(bottomRight, r, t, r, b, 1);
  }
}

void CQVDC::Draw3DFrame(const CQVRect& r, int thickness, uint32_t colour, int raised) {
  const uint32_t light = ScaleColor(colour, (double)1.207f), dark = ScaleColor(colour, 0.5);
  BevelRings(this, r.x, r.y, pixelops::SatInt((int64_t)r.x + r.width - 1),
             pixelops::SatInt((int64_t)r.y + r.height - 1), thickness, raised ? light : dark,
             raised ? dark : light);
}

void CQVDC::FillBevelRect(uint32_t fill, uint32_t bevelColour, int raised, int x1, int y1, int x2,
                          int y2, int bevel, double strength) {
  CX12Rect area(x1, y1, x2, y2);
  FillRectXY(fill, area.x, area.y, area.width, area.height);
  if (bevel <= 0) return;
  uint32_t light = ScaleColor(bevelColour, 1 + 0.207 * strength);
  if ((bevelColour & 0xFFFFFF) == 0) light = 0x808080;
  const uint32_t dark = ScaleColor(bevelColour, 1 - 0.5 * strength);
  BevelRings(this, x1, y1, x2, y2, bevel, raised ? light : dark, raised ? dark : light);
}

void CQVDC::FillBevelRect(uint32_t fill, uint32_t bevelColour, int raised, int x1, int y1, int x2,
                          int y2, int bevel) {
  FillBevelRect(fill, bevelColour, raised, x1, y1, x2, y2, bevel, 1.0);
}

void CQVDC::FillBevelRect(uint32_t colour, int raised, int x1, int y1, int x2, int y2, int bevel) {
  FillBevelRect(colour, colour, raised, x1, y1, x2, y2, bevel, 1.0);
}

// ---------------------------------------------------------------------------
// Text helpers

int CQVDC::FitTextChars(int font, const CQVString& text, int width) {
  std::wstring s = Wide(text);
  if (s.empty()) AssertFailed(__FILE__, __LINE__, 1);
  CFontServer* fs = GetFontServer();
  if (fs == nullptr) return 0;
  return FitCount(fs, font, s.data(), (int)s.size(), width);
}

CQVString CQVDC::FitTextEllipsis(int font, const CQVString& text, int maxWidth) {
  CFontServer* fs = GetFontServer();
  if (fs == nullptr) return text;
  std::wstring s = Wide(text);
  if (WidthOf(fs, font, s) <= maxWidth) return text;
  int room = maxWidth - WidthOf(fs, font, L"...");
  int n = FitCount(fs, font, s.data(), (int)s.size(), room);
  std::wstring out = s.substr(0, (size_t)n) + L"...";
  return CQVString(out.c_str());
}

void CQVDC::FitTextEllipsis(int font, wchar_t* buffer, int capacity, int maxWidth) {
  if (buffer == nullptr || capacity < 1) return;
  buffer[capacity - 1] = 0;
  CQVString fitted = FitTextEllipsis(font, CQVString(buffer), maxWidth);
  std::wstring s = Wide(fitted);
  size_t n = s.size() < (size_t)capacity - 1 ? s.size() : (size_t)capacity - 1;
  wmemcpy(buffer, s.data(), n);
  buffer[n] = 0;
}

CQVString CQVDC::WrapText(int font, const CQVString& text, int width, int maxLines,
                          int* lineCount) {
  CFontServer* fs = GetFontServer();
  if (fs == nullptr) {
    if (lineCount != nullptr) *lineCount = 1;
    return text;
  }
  std::wstring s = Wide(text);
  std::wstring out;
  int lines = 0;
  size_t pos = 0;
  while (pos < s.size() && (maxLines < 1 || lines < maxLines)) {
    if (lines > 0) {
      while (pos < s.size() && (s[pos] == L' ' || s[pos] == L'\t')) pos++;
      if (pos >= s.size()) break;
    }
    size_t end = s.find(L'\n', pos);
    if (end == std::wstring::npos) end = s.size();
    int avail = (int)(end - pos);
    int n = avail > 0 ? FitCount(fs, font, s.data() + pos, avail, width) : 0;
    if (n < 1 && avail > 0) n = 1;
    if (lines > 0) out += L'\n';
    out.append(s, pos, (size_t)n);
    lines++;
    pos += (size_t)n;
    if (pos == end && end < s.size()) pos++;  // the line feed ends this line
  }
  if (lines == 0) lines = 1;
  if (lineCount != nullptr) *lineCount = lines;
  return CQVString(out.c_str());
}
