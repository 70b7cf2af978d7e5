// CQVDibDC: alpha ramps, span fills and blends, saturating colour addition,
// the vertical gradient fill and the whole-buffer and column fills.
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/shadepoly.h"
#include "util/qvdiag.h"

namespace {

int ClampByte(int64_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : (int)v);
}

// Saturating addition of signed amounts to the colour bytes; alpha is kept.
uint32_t AddClamped(uint32_t p, int r, int g, int b) {
  return (p & 0xFF000000) | (uint32_t)ClampByte((int64_t)(p & 0xFF) + r) |
         (uint32_t)ClampByte((int64_t)((p >> 8) & 0xFF) + g) << 8 |
         (uint32_t)ClampByte((int64_t)((p >> 16) & 0xFF) + b) << 16;
}

// One span moved by (ox, oy) and cut to K: the first pixel and the count.
bool ClipSpan(const CQVRect& k, int64_t x, int64_t y, int64_t len, int& px, int& py, int& n) {
  if (y < k.y || y > k.GetBottom()) return false;
  if (x < k.x) {
    len -= k.x - x;
    x = k.x;
  }
  int64_t room = (int64_t)k.GetRight() + 1 - x;
  int64_t count = len < room ? len : room;
  if (count < 1) return false;
  px = (int)x;
  py = (int)y;
  n = (int)count;
  return true;
}

}  // namespace

bool CQVDibDC::RectVisible(CQVRect& r) {
  if (m_pDeviceClip == nullptr) return true;
  r.Offset(m_originX + m_deviceX, m_originY + m_deviceY);
  return r.Intersects(*m_pDeviceClip);
}

void CQVDibDC::AlphaRampRect(const CQVRect& r, uint32_t colour, int amount, int direction) {
  CQVRect a;
  if (!ClipToClipRect((int64_t)r.x + m_originX, (int64_t)r.y + m_originY, r.width, r.height, a))
    return;
  const uint32_t rgb = colour & 0xFFFFFF;
  if (direction == 0 || direction == 1) {
    for (int i = 0; i < a.height; i++) {
      int64_t v = (int64_t)i * amount / a.height;
      if (direction == 1) v = amount - v;
      uint32_t px = ((uint32_t)v << 24) | rgb;
      uint32_t* p = GetPixelAddress(a.x, a.y + i);
      for (int x = 0; x < a.width; x++) p[x] = px;
    }
  } else if (direction == 2 || direction == 3) {
    for (int i = 0; i < a.width; i++) {
      int64_t v = (int64_t)i * amount / a.width;
      if (direction == 3) v = amount - v;
      uint32_t px = ((uint32_t)v << 24) | rgb;
      uint32_t* p = GetPixelAddress(a.x + i, a.y);
      for (int y = 0; y < a.height; y++) p[(ptrdiff_t)y * m_rowLength] = px;
    }
  }
}

// Calls fn(first pixel, count) for every span of the list moved by the
// origin and (dx, dy) and cut to K.
template <typename Fn>
void CQVDibDC::ForEachSpan(CEdgeList* spans, int dx, int dy, Fn fn) {
  if (spans == nullptr) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  for (int i = 0; i < spans->GetCount(); i++) {
    int x, y, n;
    if (ClipSpan(k, (int64_t)spans->GetX(i) + m_originX + dx,
                 (int64_t)spans->GetY(i) + m_originY + dy, spans->GetLength(i), x, y, n))
      fn(GetPixelAddress(x, y), n);
  }
}

void CQVDibDC::FillSpans(uint32_t colour, int dx, int dy, CEdgeList* spans) {
  ForEachSpan(spans, dx, dy, [colour](uint32_t* p, int n) {
    for (int j = 0; j < n; j++) p[j] = colour;
  });
}

void CQVDibDC::BlendSpans(int dx, int dy, uint32_t colour, int percent, CEdgeList* spans) {
  const int64_t a = (int64_t)percent * 32 / 100;
  const int64_t cr = (colour & 0xFF) * a, cg = ((colour >> 8) & 0xFF) * a,
                cb = ((colour >> 16) & 0xFF) * a;
  ForEachSpan(spans, dx, dy, [=](uint32_t* p, int n) {
    for (int j = 0; j < n; j++) {
      uint32_t v = p[j];
      int64_t r = ((int64_t)(v & 0xFF) * (32 - a) + cr) / 32;
      int64_t g = ((int64_t)((v >> 8) & 0xFF) * (32 - a) + cg) / 32;
      int64_t b = ((int64_t)((v >> 16) & 0xFF) * (32 - a) + cb) / 32;
      p[j] = (v & 0xFF000000) | (uint32_t)(r & 0xFF) | (uint32_t)(g & 0xFF) << 8 |
             (uint32_t)(b & 0xFF) << 16;
    }
  });
}

void CQVDibDC::ShadeSpans(int r, int g, int b, CEdgeList* spans) {
  if (spans == nullptr) {
    CQVRect all(0, 0, m_width, m_rows);
    AddColorRect(r, g, b, all);
    return;
  }
  if (m_pBits == nullptr) return;
  // Spans are in pixel coordinates; they are cut to the bitmap.
  CQVRect bounds(0, 0, m_width, m_rows);
  for (int i = 0; i < spans->GetCount(); i++) {
    int x, y, n;
    if (!ClipSpan(bounds, spans->GetX(i), spans->GetY(i), spans->GetLength(i), x, y, n)) continue;
    uint32_t* p = GetPixelAddress(x, y);
    for (int j = 0; j < n; j++) p[j] = AddClamped(p[j], r, g, b);
  }
}

void CQVDibDC::AddColorRect(int r, int g, int b, CQVRect& rect) {
  rect = rect.Intersection(CQVRect(0, 0, m_width, m_rows));
  if (m_pBits == nullptr || rect.IsEmpty()) return;
  for (int j = 0; j < rect.height; j++) {
    uint32_t* p = GetPixelAddress(rect.x, rect.y + j);
    for (int i = 0; i < rect.width; i++) p[i] = AddClamped(p[i], r, g, b);
  }
}

void CQVDibDC::AddColorRect16(int r, int g, int b, const CQVRect& rect, int radius) {
  const int64_t L0 = (int64_t)rect.x + m_originX, T = (int64_t)rect.y + m_originY;
  const int64_t R0 = L0 + rect.width - 1, H = rect.height;
  CQVRect a;
  if (!ClipToClipRect(L0, T, rect.width, rect.height, a)) return;
  if (radius < 1) {
    AddColorRect(r, g, b, a);
    return;
  }
  CPointList list;
  BuildCircle(list, radius, 1);
  for (int Y = a.y; Y <= a.GetBottom(); Y++) {
    int64_t k = Y - T, inset = 0;
    if (k < radius) {
      inset = radius - list.GetX((int)k);
    } else if (k > H - radius) {
      inset = radius - list.GetX((int)(H - k));
    }
    int64_t x0 = L0 + inset > a.x ? L0 + inset : a.x;
    int64_t x1 = R0 - inset < a.GetRight() ? R0 - inset : a.GetRight();
    if (x1 < x0) continue;
    uint32_t* p = GetPixelAddress((int)x0, Y);
    for (int64_t i = 0; i <= x1 - x0; i++) p[i] = AddClamped(p[i], r, g, b);
  }
}

void CQVDibDC::FillGradientRect(CQVRect& r, uint32_t colour1, uint32_t colour2, int direction,
                                CColorMap* map, int alpha) {
  if (m_pBits == nullptr || r.height < 1) return;
  // The ramp runs over the requested rows; only the rows and columns inside
  // the bitmap are written.
  CQVRect a = r.Intersection(CQVRect(0, 0, m_width, m_rows));
  if (a.IsEmpty()) return;
  const uint32_t top = (uint32_t)alpha << 24;
  for (int y = a.y; y <= a.GetBottom(); y++) {
    int64_t i = (int64_t)y - r.y;
    uint32_t t = (uint32_t)(i * 255 / r.height);
    uint32_t v = top;
    for (int c = 0; c < 3; c++) {
      uint32_t c1 = (colour1 >> (8 * c)) & 0xFF, c2 = (colour2 >> (8 * c)) & 0xFF;
      v |= (((255 - t) * c1 + t * c2) >> 8) << (8 * c);
    }
    uint32_t* p = GetPixelAddress(a.x, y);
    for (int x = 0; x < a.width; x++) p[x] = v;
  }
}

void CQVDibDC::FillAllPixels(uint32_t value) {
  if (m_pBits == nullptr) return;
  const int64_t n = (int64_t)m_rowLength * m_rows;
  for (int64_t i = 0; i < n; i++) m_pBits[i] = value;
}

void CQVDibDC::FillColumn(uint32_t colour, int x, int y0, int y1) {
  if (m_pBits == nullptr || x < 0 || x >= m_rowLength) return;
  int top = y0 < 0 ? 0 : y0;
  int bottom = y1 > m_rows - 1 ? m_rows - 1 : y1;
  for (int y = top; y <= bottom; y++) *GetPixelAddress(x, y) = colour;
}
