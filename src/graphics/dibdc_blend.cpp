// CQVDibDC: alpha ramps, span fills and blends, saturating colour addition,
// the vertical gradient fill and the whole-buffer and column fills.
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/pixelops.h"
#include "graphics/shadepoly.h"
#include "util/qvdiag.h"

namespace {

using pixelops::AddClamped;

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

// Calls fn(first pixel, count, row) for every span of the list moved by
// (dx, dy) and cut to k.
template <typename Fn>
void CQVDibDC::ForEachSpan(const CQVRect& k, CEdgeList* spans, int64_t dx, int64_t dy, Fn fn) {
  if (spans == nullptr || k.IsEmpty() || m_pBits == nullptr) return;
  for (int i = 0; i < spans->GetCount(); i++) {
    int x, y, n;
    if (ClipSpan(k, spans->GetX(i) + dx, spans->GetY(i) + dy, spans->GetLength(i), x, y, n))
      fn(GetPixelAddress(x, y), n, y);
  }
}

void CQVDibDC::FillSpans(uint32_t colour, int dx, int dy, CEdgeList* spans) {
  ForEachSpan(GetClipRect(), spans, (int64_t)m_originX + dx, (int64_t)m_originY + dy,
              [colour](uint32_t* p, int n, int) {
                for (int j = 0; j < n; j++) p[j] = colour;
              });
}

void CQVDibDC::BlendSpans(int dx, int dy, uint32_t colour, int percent, CEdgeList* spans) {
  const int64_t a = (int64_t)percent * 32 / 100;
  const int64_t cr = (colour & 0xFF) * a, cg = ((colour >> 8) & 0xFF) * a,
                cb = ((colour >> 16) & 0xFF) * a;
  ForEachSpan(GetClipRect(), spans, (int64_t)m_originX + dx, (int64_t)m_originY + dy,
              [=](uint32_t* p, int n, int) {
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
  // Spans are in pixel coordinates; they are cut to the bitmap.
  ForEachSpan(CQVRect(0, 0, m_width, m_rows), spans, 0, 0, [=](uint32_t* p, int n, int) {
    for (int j = 0; j < n; j++) p[j] = AddClamped(p[j], r, g, b);
  });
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
  if (radius > kMaxCornerRadius) radius = kMaxCornerRadius;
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
  if (m_pParent != nullptr) {
    // The caller's rectangle comes back in the parent's coordinates; the
    // rows are written through the view, so nothing outside it changes.
    const CQVRect local(r);
    r.Offset(m_viewX, m_viewY);
    FillGradientRows(local, colour1, colour2, alpha);
    return;
  }
  FillGradientRows(r, colour1, colour2, alpha);
}

void CQVDibDC::FillGradientRows(const CQVRect& r, uint32_t colour1, uint32_t colour2, int alpha) {
  if (!HasPixels() || r.height < 1) return;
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
  if (!HasPixels() || x < 0 || x >= m_rowLength) return;
  int top = y0 < 0 ? 0 : y0;
  int bottom = y1 > m_rows - 1 ? m_rows - 1 : y1;
  if (bottom < top) return;
  // Rows step by the stride of the memory owner (a view's parent's).
  uint32_t* p = GetPixelAddress(x, top);
  const ptrdiff_t stride = GetStride();
  for (int y = top; y <= bottom; y++, p += stride) *p = colour;
}

// ---------------------------------------------------------------------------
// Tone operations and span helpers

void CQVDibDC::BlendGradientRect(const CQVRect& r, uint32_t colour, int start, int end) {
  const int64_t x0 = (int64_t)r.x + m_originX;
  CQVRect a;
  if (!ClipToClipRect(x0, (int64_t)r.y + m_originY, r.width, r.height, a)) return;
  const int64_t span = r.width > 1 ? r.width - 1 : 1;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) {
      int64_t level = start + ((int64_t)end - start) * (a.x + i - x0) / span;
      p[i] = pixelops::MixLevel(p[i], colour, (int)(level < 0 ? 0 : (level > 255 ? 255 : level)));
    }
  }
}

void CQVDibDC::BlendGradientSpans(CEdgeList* spans, int dx, int dy, uint32_t colour, int start,
                                  int end) {
  const int64_t rows = m_rows;
  ForEachSpan(GetClipRect(), spans, (int64_t)m_originX + dx, (int64_t)m_originY + dy,
              [=](uint32_t* p, int n, int y) {
                int64_t level = start + ((int64_t)end - start) * y / rows;
                for (int j = 0; j < n; j++)
                  p[j] = pixelops::MixLevel(p[j], colour, pixelops::ClampByte(level));
              });
}

void CQVDibDC::GradientByDirection(CQVRect& r, uint32_t colour1, uint32_t colour2, int direction) {
  const bool swap = direction == 0 || direction == 2;
  const int count = direction < 2 ? r.height : r.width;
  CNonLinearColorMap map(count, count / 2, colour1, colour2);
  FillGradientRect(r, swap ? colour2 : colour1, swap ? colour1 : colour2,
                   direction == 2 ? 3 : direction, &map, 255);
}

template <typename Fn>
static void ForEachPixel(CQVDibDC* dib, const CQVRect& a, Fn fn) {
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = dib->GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) p[i] = fn(p[i]);
  }
}

void CQVDibDC::MakeGrey() {
  ForEachPixel(this, GetClipRect(), [](uint32_t p) {
    uint32_t m = (pixelops::Channel(p, 0) + pixelops::Channel(p, 1) + pixelops::Channel(p, 2)) / 3;
    return (p & 0xFF000000) | m | m << 8 | m << 16;
  });
}

void CQVDibDC::TintGrey(uint32_t colour) {
  ForEachPixel(this, GetClipRect(), [colour](uint32_t p) {
    uint32_t m = (pixelops::Channel(p, 0) + pixelops::Channel(p, 1) + pixelops::Channel(p, 2)) / 3;
    uint32_t out = p & 0xFF000000;
    for (int k = 0; k < 3; k++) out |= (pixelops::Channel(colour, k) * m / 255) << (8 * k);
    return out;
  });
}

void CQVDibDC::SubtractColor() {
  ForEachPixel(this, GetClipRect(), [](uint32_t p) { return pixelops::AddClamped(p, -1, -1, -1); });
}

void CQVDibDC::AddColorRectPacked(uint32_t colour, CQVRect& rect) {
  AddColorRect((int)(colour & 0xFF), (int)((colour >> 8) & 0xFF), (int)((colour >> 16) & 0xFF),
               rect);
}

void CQVDibDC::FillSpansPacked(uint32_t colour, int dx, int dy, CEdgeList* spans) {
  ForEachSpan(CQVRect(0, 0, m_width, m_rows), spans, (int64_t)m_originX + dx,
              (int64_t)m_originY + dy, [colour](uint32_t* p, int n, int) {
                for (int j = 0; j < n; j++) p[j] = colour;
              });
}

void CQVDibDC::SpansOfOtherColor(CEdgeList* spans, const CQVRect& r, uint32_t colour) {
  if (spans == nullptr || m_pBits == nullptr) return;
  CQVRect a = r.Intersection(CQVRect(0, 0, m_width, m_rows));
  if (a.IsEmpty()) return;
  for (int y = a.y; y <= a.GetBottom(); y++) {
    const uint32_t* p = GetPixelAddress(0, y);
    int run = -1;
    for (int x = a.x; x <= a.GetRight() + 1; x++) {
      bool differs = x <= a.GetRight() && p[x] != colour;
      if (differs && run < 0) run = x;
      if (!differs && run >= 0) {
        spans->AddSpan(run, y, x - run);
        run = -1;
      }
    }
  }
}

void CQVDibDC::AddGreyMask(const uint8_t* mask, int stride, int x, int y, int w, int h) {
  if (mask == nullptr) return;
  const int64_t x0 = (int64_t)x + m_originX, y0 = (int64_t)y + m_originY;
  CQVRect a;
  if (!ClipToClipRect(x0, y0, w, h, a)) return;
  for (int j = 0; j < a.height; j++) {
    const uint8_t* m = mask + ((int64_t)a.y + j - y0) * stride + (a.x - x0);
    uint32_t* p = GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) p[i] = pixelops::AddClamped(p[i], m[i], m[i], m[i]);
  }
}

int CQVDibDC::ClampSpan(int& start, int& length, int lo, int hi) {
  int64_t s = start, n = length;
  if (n < 0) {
    s = s + n + 1;
    n = -n;
  }
  if (s < lo) {
    n -= lo - s;
    s = lo;
  }
  if (s + n - 1 > hi) n = (int64_t)hi - s + 1;
  if (n < 0) n = 0;
  if (n > INT32_MAX) n = INT32_MAX;
  start = (int)(s < INT32_MIN ? INT32_MIN : (s > INT32_MAX ? INT32_MAX : s));
  length = (int)n;
  return length;
}
