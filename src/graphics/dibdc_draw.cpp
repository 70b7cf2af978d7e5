// CQVDibDC: lines, fills, rounded rectangles, copies and anti-aliased lines.
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/pixelops.h"
#include "graphics/shadepoly.h"
#include "util/qvdiag.h"

namespace {

int64_t Min64(int64_t a, int64_t b) {
  return a < b ? a : b;
}
int64_t Max64(int64_t a, int64_t b) {
  return a > b ? a : b;
}
int Sign(int64_t v) {
  return v < 0 ? -1 : 1;
}

// Clips the destination (x, y, w, h) to (0, 0, dw, dh), moving (sx, sy)
// along; then, with a source, the source area to the source's bounds, moving
// (x, y) along.
bool ClipPair(int64_t& x, int64_t& y, int64_t& w, int64_t& h, int64_t& sx, int64_t& sy, int64_t dw,
              int64_t dh, const CQVDibDC* src) {
  auto clipAxis = [](int64_t& a, int64_t& other, int64_t& len, int64_t limit) {
    if (a < 0) {
      other -= a;
      len += a;
      a = 0;
    }
    if (len > limit - a) len = limit - a;
  };
  clipAxis(x, sx, w, dw);
  clipAxis(y, sy, h, dh);
  if (src != nullptr) {
    clipAxis(sx, x, w, src->GetWidth());
    clipAxis(sy, y, h, src->GetRowCount());
  }
  return w > 0 && h > 0;
}

bool Inside(const CQVRect& k, int64_t x, int64_t y) {
  return x >= k.x && x <= k.GetRight() && y >= k.y && y <= k.GetBottom();
}

}  // namespace

int CQVDibDC::CornerRadius(int radius, int w, int h) {
  int r = radius;
  if (r > w / 2) r = w / 2;
  if (r > h / 2) r = h / 2;
  if (r > kMaxCornerRadius) r = kMaxCornerRadius;
  return r < 0 ? 0 : r;
}

namespace {

// The circle of radius r + 1 pulled one step inward: a smoother outline.
void SmoothedCircle(CPointList& list, int r) {
  CQVDibDC::BuildCircle(list, r + 1, 1);
  CQVDibDC::ShrinkCircle(list);
}

// The offsets i in [0, r) for which lo <= a + i <= hi (out[0]) or
// lo <= b - i <= hi (out[1]); an empty range has first > last.
void Mirrored(int64_t lo, int64_t hi, int64_t a, int64_t b, int64_t r, int64_t out[2][2]) {
  out[0][0] = Max64(lo - a, 0);
  out[0][1] = Min64(hi - a, r - 1);
  out[1][0] = Max64(b - hi, 0);
  out[1][1] = Min64(b - lo, r - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Clipping

CQVRect CQVDibDC::GetClipRect() {
  if (m_pBits == nullptr) return CQVRect(0, 0, 0, 0);
  CQVRect b(0, 0, m_width, m_rows);
  CQVRect c;
  if (GetCurrentClip(c)) {
    c.Offset(m_originX, m_originY);
    return b.Intersection(c);
  }
  if (m_pDeviceClip != nullptr) {
    CQVRect d(*m_pDeviceClip);
    d.Offset(-m_deviceX, -m_deviceY);
    int64_t left = Max64(0, d.x), top = Max64(0, d.y);
    int64_t right = Min64((int64_t)m_width - 1, d.GetRight());
    int64_t bottom = Min64((int64_t)m_rows - 1, d.GetBottom());
    return CQVRect((int)left, (int)top, pixelops::SatInt(right - left + 1),
                   pixelops::SatInt(bottom - top + 1));
  }
  return b;
}

CQVRect CQVDibDC::ViewArea() {
  CQVRect b(0, 0, m_width, m_rows);
  CQVRect c;
  if (GetCurrentClip(c)) return b.Intersection(c);
  return b;
}

void CQVDibDC::ToParent(int64_t& x, int64_t& y) const {
  // A view parent's local coordinates are its own window's; any other
  // parent adds its origin to what it is given.
  x += m_viewX;
  y += m_viewY;
  if (m_pParent != nullptr && m_pParent->m_pParent == nullptr) {
    x -= m_pParent->m_originX;
    y -= m_pParent->m_originY;
  }
}

bool CQVDibDC::ClipToClipRect(int64_t x, int64_t y, int64_t w, int64_t h, CQVRect& out) {
  if (w < 1 || h < 1) return false;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return false;
  int64_t left = Max64(x, k.x), top = Max64(y, k.y);
  int64_t right = Min64(x + w - 1, k.GetRight()), bottom = Min64(y + h - 1, k.GetBottom());
  if (right < left || bottom < top) return false;
  out = CQVRect((int)left, (int)top, (int)(right - left + 1), (int)(bottom - top + 1));
  return true;
}

bool CQVDibDC::ClipToDib(int& x, int& y, int& w, int& h, int& sx, int& sy,
                         const CQVDibDC* source) const {
  int64_t X = x, Y = y, W = w, H = h, SX = sx, SY = sy;
  bool ok = ClipPair(X, Y, W, H, SX, SY, m_width, m_rows, source);
  x = pixelops::SatInt(X);
  y = pixelops::SatInt(Y);
  w = pixelops::SatInt(W);
  h = pixelops::SatInt(H);
  sx = pixelops::SatInt(SX);
  sy = pixelops::SatInt(SY);
  return ok;
}

void CQVDibDC::AddDirtyRect(const CQVRect& r) {
  if (!(m_flags & QVDC_RECORD_DIRTY)) return;
  if (m_pDirty == nullptr) m_pDirty = new CRectList();
  CQVRect copy(r);
  m_pDirty->AddRect(&copy);
}

void CQVDibDC::ClearDirtyList() {
  if (m_pDirty != nullptr) m_pDirty->RemoveAll();
}

// ---------------------------------------------------------------------------
// Fills and lines

namespace {

OVRA_ROW_KERNEL void FillRow(uint32_t* p, int n, uint32_t colour) {
  for (int i = 0; i < n; i++) p[i] = colour;
}

// Every byte becomes (byte * weight + term) >> 6, the weights and terms
// repeating every 4 pixels (16 bytes).
OVRA_ROW_KERNEL void BlendRow(uint8_t* q, int pixels, const uint16_t* weights,
                              const uint16_t* terms) {
  // Local copies: the compiler then knows the pixel stores leave them alone.
  uint16_t weight[16], term[16];
  memcpy(weight, weights, sizeof weight);
  memcpy(term, terms, sizeof term);
  int i = 0;
  for (; i + 4 <= pixels; i += 4, q += 16)
    for (int k = 0; k < 16; k++) q[k] = (uint8_t)((q[k] * weight[k] + term[k]) >> 6);
  for (int k = 0; k < 4 * (pixels - i); k++) q[k] = (uint8_t)((q[k] * weight[k] + term[k]) >> 6);
}

}  // namespace

void CQVDibDC::FillArea(uint32_t colour, const CQVRect& a) {
  // Bounds in locals: a store through a pixel pointer may alias the int
  // fields of `a`, which would make the compiler reload them after every
  // pixel.
  const int x = a.x, y = a.y, w = a.width, h = a.height;
  for (int j = 0; j < h; j++) FillRow(GetPixelAddress(x, y + j), w, colour);
}

void CQVDibDC::FillRect(uint32_t colour, const CQVRect& r) {
  FillRectXY(colour, r.x, r.y, r.width, r.height);
}

void CQVDibDC::FillRectXY(uint32_t colour, int x, int y, int w, int h) {
  if (m_pParent != nullptr) {
    CQVRect a = CQVRect(x, y, w, h).Intersection(ViewArea());
    if (a.IsEmpty()) return;
    int64_t px = a.x, py = a.y;
    ToParent(px, py);
    m_pParent->FillRectXY(colour, (int)px, (int)py, a.width, a.height);
    return;
  }
  CQVRect a;
  if (ClipToClipRect((int64_t)x + m_originX, (int64_t)y + m_originY, w, h, a)) FillArea(colour, a);
}

void CQVDibDC::FillRectList(uint32_t colour, CRectList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->GetCount(); i++) FillRect(colour, list->GetRect(i));
}

void CQVDibDC::HLine(uint32_t colour, int x1, int x2, int y) {
  if (m_pBits == nullptr || y < 0 || y >= m_rows) return;
  if (x1 < 0) x1 = 0;
  if (x2 > m_rowLength - 1) x2 = m_rowLength - 1;
  if (x2 < x1) return;
  uint32_t* p = GetPixelAddress(0, y);
  for (int x = x1; x <= x2; x++) p[x] = colour;
}

void CQVDibDC::HLineClipped(uint32_t colour, int64_t x1, int64_t x2, int64_t y, const CQVRect& k) {
  if (y < k.y || y > k.GetBottom()) return;
  x1 = Max64(x1, k.x);
  x2 = Min64(x2, k.GetRight());
  if (x2 < x1) return;
  HLine(colour, (int)x1, (int)x2, (int)y);
}

void CQVDibDC::DrawLine(uint32_t colour, int x1, int y1, int x2, int y2, int width) {
  if (x1 != x2 && y1 != y2) return;
  const int64_t X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
  if (width != 1) {
    if (width <= 0) return;
    CQVRect a;
    bool ok;
    if (x1 == x2) {
      ok = ClipToClipRect(X1 - width / 2 + m_originX, Min64(Y1, Y2) + m_originY, width,
                          llabs(Y2 - Y1) + 1, a);
    } else {
      ok = ClipToClipRect(Min64(X1, X2) + m_originX, Y1 - width / 2 + m_originY, llabs(X2 - X1) + 1,
                          width, a);
    }
    if (ok) FillArea(colour, a);
    return;
  }
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  if (x1 == x2) {
    int64_t x = X1 + m_originX;
    if (x < k.x || x > k.GetRight()) return;
    int64_t top = Max64(Min64(Y1, Y2) + m_originY, k.y);
    int64_t bottom = Min64(Max64(Y1, Y2) + m_originY, k.GetBottom());
    for (int64_t y = top; y <= bottom; y++) *GetPixelAddress((int)x, (int)y) = colour;
  } else {
    HLineClipped(colour, Min64(X1, X2) + m_originX, Max64(X1, X2) + m_originX, Y1 + m_originY, k);
  }
}

// ---------------------------------------------------------------------------
// Circle outlines

void CQVDibDC::BuildCircle(CPointList& list, int r, int merge) {
  list.Clear();
  if (r < 0) return;
  list.Add(0, r);
  int64_t x = 0, y = r, d = 2 - 2 * (int64_t)r;
  // Every step moves x right or y down, so 2r + 2 steps always finish.
  for (int64_t guard = 2 * (int64_t)r + 2; guard >= 0; guard--) {
    int64_t oldY = y;
    bool diagonal = false;
    if (d < 0) {
      if (y + d >= 1) {
        diagonal = true;
      } else {
        x = x + 1;
        d = d + 2 * x + 1;
      }
    } else if (d == 0) {
      x = x + 1;
      y = y - 1;
      d = 2 * (x - y) + 2;
    } else {
      if (d <= x) {
        diagonal = true;
      } else {
        d = d - 2 * y + 3;
        y = y - 1;
      }
    }
    if (diagonal) {
      d = d + 2 * (x - y) + 6;
      x = x + 1;
      y = y - 1;
    }
    if (y < 0) break;
    if (merge && y == oldY) list.RemoveLast();
    list.Add((int)x, (int)y);
  }
}

void CQVDibDC::ShrinkCircle(CPointList& list) {
  for (int i = 0; i < list.GetCount(); i++) {
    int x = list.GetX(i), y = list.GetY(i);
    if (x < y) {
      list.SetY(i, y - 1);
    } else {
      list.SetX(i, x - 1);
    }
  }
  list.RemoveRepeats();
}

void CQVDibDC::BuildCornerOutline(CPointList& list, int r, int merge, int style) {
  int kind = style & 0x23;
  if (kind == 0) {
    BuildCircle(list, r, merge);
    return;
  }
  if (kind == 1) {
    BuildCircle(list, r + 1, merge);
    ShrinkCircle(list);
    return;
  }
  if (kind != 2 && kind != 0x20) {
    list.Clear();
    return;
  }
  // The outline one pixel outside the circle: points below the diagonal move
  // right, the others down.
  BuildCircle(list, kind == 2 ? r - 1 : r, 0);
  bool haveExtra = false, extraDone = false;
  int ex = 0, ey = 0;
  for (int i = 0; i < list.GetCount(); i++) {
    int x = list.GetX(i), y = list.GetY(i);
    if (y < x) {
      if (!extraDone) {
        extraDone = true;
        haveExtra = true;
        ex = (i > 0 && list.GetX(i - 1) >= x) ? x + 1 : x;
        ey = y + 1;
      }
      list.SetX(i, x + 1);
    } else {
      list.SetY(i, y + 1);
    }
  }
  if (haveExtra && ex >= 0 && ex <= r && ey >= 0 && ey <= r) list.InsertByY(ex, ey);
  for (int i = list.GetCount() - 1; i >= 0; i--) {
    if (list.GetX(i) > r || list.GetY(i) > r) list.RemoveAt(i);
  }
  if (merge) {
    for (int i = list.GetCount() - 2; i >= 0; i--) {
      if (list.GetY(i) == list.GetY(i + 1)) list.RemoveAt(i);
    }
  }
}

// ---------------------------------------------------------------------------
// Rounded rectangles

void CQVDibDC::FrameRoundRect(uint32_t colour, int x, int y, int w, int h, int radius) {
  if (w < 1 || h < 1) return;
  if (radius < 1) {
    FrameRectXY(colour, x, y, w, h);
    return;
  }
  const int r = CornerRadius(radius, w, h);
  using pixelops::SatInt;
  const int64_t X = x, Y = y, left = SatInt(X + r + 1), right = SatInt(X + w - r - 1);
  const int64_t top = SatInt(Y + r + 1), bottom = SatInt(Y + h - r - 1);
  DrawLine(colour, (int)left, y, (int)right, y, 1);
  DrawLine(colour, (int)left, SatInt(Y + h - 1), (int)right, SatInt(Y + h - 1), 1);
  DrawLine(colour, x, (int)top, x, (int)bottom, 1);
  DrawLine(colour, SatInt(X + w - 1), (int)top, SatInt(X + w - 1), (int)bottom, 1);
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  CPointList list;
  BuildCircle(list, r, 0);
  const int64_t x0 = (int64_t)x + m_originX, y0 = (int64_t)y + m_originY;
  for (int i = 0; i < list.GetCount(); i++) {
    int64_t a = list.GetX(i), b = list.GetY(i);
    const int64_t px[4] = {x0 + r - a, x0 + w - 1 - r + a, x0 + r - a, x0 + w - 1 - r + a};
    const int64_t py[4] = {y0 + r - b, y0 + r - b, y0 + h - 1 - r + b, y0 + h - 1 - r + b};
    for (int c = 0; c < 4; c++) {
      if (Inside(k, px[c], py[c])) *GetPixelAddress((int)px[c], (int)py[c]) = colour;
    }
  }
}

void CQVDibDC::CornerRows(uint32_t colour, const CQVRect& k, int64_t x0, int64_t y0, int w, int h,
                          int r, int a, int b, int corners) {
  const int64_t left = (int64_t)x0 + r - a, right = (int64_t)x0 + w - 1 - r + a;
  const int64_t edgeL = x0, edgeR = (int64_t)x0 + w - 1;
  HLineClipped(colour, (corners & 1) ? left : edgeL, (corners & 8) ? right : edgeR,
               (int64_t)y0 + h - 1 - r + b, k);
  HLineClipped(colour, (corners & 2) ? left : edgeL, (corners & 4) ? right : edgeR,
               (int64_t)y0 + r - b, k);
}

void CQVDibDC::FillRoundRectCorners(uint32_t colour, int x, int y, int w, int h, int radius,
                                    int style, int corners) {
  if (w < 1 || h < 1) return;
  if (radius < 1) {
    FillRectXY(colour, x, y, w, h);
    return;
  }
  const int r = CornerRadius(radius, w, h);
  CPointList list;
  if (style & 1) {
    SmoothedCircle(list, r);
  } else {
    BuildCircle(list, r, 1);
  }
  CQVRect k = GetClipRect();
  if (!k.IsEmpty()) {
    for (int i = 0; i < list.GetCount(); i++) {
      CornerRows(colour, k, (int64_t)x + m_originX, (int64_t)y + m_originY, w, h, r, list.GetX(i),
                 list.GetY(i), corners);
    }
  }
  FillRectXY(colour, x, pixelops::SatInt((int64_t)y + r), w, h - 2 * r);
}

void CQVDibDC::FillRoundRectAA(uint32_t colour, int x, int y, int w, int h, int radius) {
  if (w < 1 || h < 1) return;
  FillRectXY(colour | 0xFF000000, x, y, w, h);
  if (radius <= 0) return;
  const int r = CornerRadius(radius, w, h);
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  const int64_t x0 = (int64_t)x + m_originX, y0 = (int64_t)y + m_originY;
  const int64_t x1 = x0 + w - 1, y1 = y0 + h - 1;
  const int64_t r16 = 16 * (int64_t)r;
  // Only rows and columns whose mirrored pixels can land inside K are walked
  // (a huge rectangle would otherwise cost its radius squared).
  int64_t rows[2][2], cols[2][2];
  Mirrored(k.y, k.GetBottom(), y0, y1, r, rows);
  Mirrored(k.x, k.GetRight(), x0, x1, r, cols);
  for (int ri = 0; ri < 2; ri++) {
    for (int64_t i = rows[ri][0]; i <= rows[ri][1]; i++) {
      if (ri == 1 && i >= rows[0][0] && i <= rows[0][1]) continue;
      for (int ci = 0; ci < 2; ci++) {
        for (int64_t j = cols[ci][0]; j <= cols[ci][1]; j++) {
          if (ci == 1 && j >= cols[0][0] && j <= cols[0][1]) continue;
          int64_t d = ISqrt((__int128)(16 * (r - j)) * (16 * (r - j)) +
                            (__int128)(16 * (r - i)) * (16 * (r - i)));
          if (d <= r16) break;  // inside the circle, and so is the rest of the row
          uint32_t alpha = d < r16 + 16 ? (uint32_t)((r16 + 16 - d) * 255 / 16) : 0;
          uint32_t v = (alpha << 24) | (colour & 0xFFFFFF);
          // Corners are written only where the clip rectangle allows.
          const int64_t px[4] = {x0 + j, x1 - j, x0 + j, x1 - j};
          const int64_t py[4] = {y0 + i, y0 + i, y1 - i, y1 - i};
          for (int c = 0; c < 4; c++) {
            if (Inside(k, px[c], py[c])) *GetPixelAddress((int)px[c], (int)py[c]) = v;
          }
        }
      }
    }
  }
}

void CQVDibDC::FillOutsideCorners(uint32_t colour, int x, int y, int w, int h, int radius,
                                  int style) {
  if (w < 1 || h < 1 || radius <= 0) return;
  const int r = CornerRadius(radius, w, h);
  CPointList list;
  if (style & 1) {
    SmoothedCircle(list, r);
  } else {
    BuildCornerOutline(list, r, 1, style);
  }
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  const int64_t x0 = (int64_t)x + m_originX, y0 = (int64_t)y + m_originY;
  const int64_t x1 = x0 + w - 1;
  for (int i = 0; i < list.GetCount(); i++) {
    int64_t kk = r - list.GetX(i), b = list.GetY(i);
    for (int64_t row : {y0 + h - 1 - r + b, y0 + r - b}) {
      HLineClipped(colour, x0, x0 + kk, row, k);
      HLineClipped(colour, x1 - kk, x1, row, k);
    }
  }
}

// ---------------------------------------------------------------------------
// Copies

// Cuts a destination area (pixel coordinates) to k, moving the source
// position along.
static bool ClipToK(int64_t& X, int64_t& Y, int64_t& W, int64_t& H, int64_t& SX, int64_t& SY,
                    const CQVRect& k) {
  if (k.IsEmpty()) return false;
  int64_t dl = Max64(0, k.x - X), dt = Max64(0, k.y - Y);
  X += dl;
  SX += dl;
  W -= dl;
  Y += dt;
  SY += dt;
  H -= dt;
  W = Min64(W, (int64_t)k.GetRight() + 1 - X);
  H = Min64(H, (int64_t)k.GetBottom() + 1 - Y);
  return W > 0 && H > 0;
}

bool CQVDibDC::ClipBlitRects(int& x, int& y, int& w, int& h, int& sx, int& sy,
                             const CQVDibDC* source) {
  int64_t X = (int64_t)x + m_originX, Y = (int64_t)y + m_originY, W = w, H = h, SX = sx, SY = sy;
  bool ok = m_pBits != nullptr && ClipPair(X, Y, W, H, SX, SY, m_width, m_rows, source) &&
            ClipToK(X, Y, W, H, SX, SY, GetClipRect());
  if (!ok) return false;
  x = (int)X;
  y = (int)Y;
  w = (int)W;
  h = (int)H;
  sx = (int)SX;
  sy = (int)SY;
  return true;
}

void CQVDibDC::BitBlt(int x, int y, CQVDC* source, int sx, int sy, int w, int h, int flag) {
  CQVDibDC* src = source != nullptr ? source->GetDibDC() : nullptr;
  if (m_pParent != nullptr) {
    int64_t X = x, Y = y, W = w, H = h, SX = sx, SY = sy;
    if (!ClipToK(X, Y, W, H, SX, SY, ViewArea())) return;
    ToParent(X, Y);
    m_pParent->BitBlt((int)X, (int)Y, source, (int)SX, (int)SY, (int)W, (int)H, flag);
    return;
  }
  if (src == nullptr || !src->HasPixels() || m_pBits == nullptr) return;
  src->FlushDeferred();
  int64_t X = (int64_t)x + m_originX, Y = (int64_t)y + m_originY, W = w, H = h, SX = sx, SY = sy;
  if (!ClipPair(X, Y, W, H, SX, SY, m_width, m_rows, src)) return;
  if (m_flags & QVDC_RECORD_DIRTY) AddDirtyRect(CQVRect((int)X, (int)Y, (int)W, (int)H));
  if (!ClipToK(X, Y, W, H, SX, SY, GetClipRect())) return;
  // A view source is read from the bitmap that owns its pixels.
  src = PixelOwner(src, SX, SY);
  // Copying onto itself with the source above the destination must go from
  // the last row up so that no row is overwritten before it is read.
  const bool upward = src == this && SY < Y;
  for (int64_t j = 0; j < H; j++) {
    int64_t row = upward ? H - 1 - j : j;
    memmove(GetPixelAddress((int)X, (int)(Y + row)), src->GetPixelAddress((int)SX, (int)(SY + row)),
            sizeof(uint32_t) * (size_t)W);
  }
}

void CQVDibDC::DrawDIB(CQVDibDC* source, int x, int y) {
  if (source == nullptr) return;
  source->FlushDeferred();
  BitBlt(x, y, source, 0, 0, source->GetWidth(), source->GetRowCount(), 0);
}

void CQVDibDC::BltSpans(CQVDibDC* source, int x, int y, int sx, int sy, CEdgeList* spans) {
  if (source == nullptr || spans == nullptr || !source->HasPixels()) return;
  const int64_t ox = (int64_t)x + m_originX, oy = (int64_t)y + m_originY;
  CQVRect k = GetClipRect();
  if (!k.IsEmpty()) {
    for (int i = 0; i < spans->GetCount(); i++) {
      int64_t srow = (int64_t)spans->GetY(i) + sy;
      int64_t drow = (int64_t)spans->GetY(i) + oy;
      if (srow < 0 || srow >= source->m_rows || drow < k.y || drow > k.GetBottom()) continue;
      int64_t d = (int64_t)spans->GetX(i) + ox, s = (int64_t)spans->GetX(i) + sx;
      int64_t len = spans->GetLength(i);
      if (d < k.x) {
        s += k.x - d;
        len -= k.x - d;
        d = k.x;
      }
      if (s < 0) {
        d -= s;
        len += s;
        s = 0;
      }
      len = Min64(len, (int64_t)k.GetRight() + 1 - d);
      len = Min64(len, (int64_t)source->m_width - s);
      if (len < 1) continue;
      memmove(GetPixelAddress((int)d, (int)drow), source->GetPixelAddress((int)s, (int)srow),
              sizeof(uint32_t) * (size_t)len);
    }
  }
  if (m_flags & QVDC_RECORD_DIRTY) {
    CQVRect b = spans->GetBounds();
    b.Offset((int)ox, (int)oy);
    AddDirtyRect(b);
  }
}

void CQVDibDC::FillColorMap(CGradient2D* gradient, int x, int y, int mapX, int mapY, int w, int h,
                            int percent) {
  if (gradient == nullptr) return;
  if (gradient->IsSolid()) {
    FillRectXY(gradient->GetColor1(), x, y, w, h);
    return;
  }
  if (m_pParent != nullptr) {
    // The map offsets move with the edges that the view cuts.
    CQVRect a = CQVRect(x, y, w, h).Intersection(ViewArea());
    if (a.IsEmpty()) return;
    int64_t px = a.x, py = a.y;
    ToParent(px, py);
    m_pParent->FillColorMap(gradient, (int)px, (int)py, pixelops::SatInt((int64_t)mapX + a.x - x),
                            pixelops::SatInt((int64_t)mapY + a.y - y), a.width, a.height, percent);
    return;
  }
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  int64_t X = (int64_t)x + m_originX, Y = (int64_t)y + m_originY, W = w, H = h;
  int64_t MX = mapX, MY = mapY;
  if (X < k.x) {
    MX += k.x - X;
    W -= k.x - X;
    X = k.x;
  }
  if (Y < k.y) {
    MY += k.y - Y;
    H -= k.y - Y;
    Y = k.y;
  }
  W = Min64(W, (int64_t)k.GetRight() + 1 - X);
  H = Min64(H, (int64_t)k.GetBottom() + 1 - Y);
  if (MX < 0) {
    X -= MX;
    W += MX;
    MX = 0;
  }
  if (MY < 0) {
    Y -= MY;
    H += MY;
    MY = 0;
  }
  if (W < 1 || H < 1 || MX > INT32_MAX || MY > INT32_MAX) return;
  gradient->FillRows(GetPixelAddress((int)X, (int)Y), (int)MX, (int)MY, (int)W, (int)H, GetStride(),
                     percent);
}

void CQVDibDC::DrawText(const CQVString& text, const CQVRect& r, int value) {
  if (m_pParent == nullptr) return;
  int64_t px = r.x, py = r.y;
  ToParent(px, py);
  m_pParent->DrawText(text, CQVRect(pixelops::SatInt(px), pixelops::SatInt(py), r.width, r.height),
                      value);
}

void CQVDibDC::BlendRect(const CQVRect& rect, uint32_t colour, int alpha) {
  CQVRect a;
  if (!ClipToClipRect((int64_t)rect.x + m_originX, (int64_t)rect.y + m_originY, rect.width,
                      rect.height, a))
    return;
  if (alpha >= 255) {
    FillArea(colour, a);
    return;
  }
  const int64_t al = (uint32_t)alpha & 0xFFFF;
  const int64_t a5 = al * 32 / 255, a6 = al * 64 / 255;
  const int64_t cr = (colour & 0xFF) * a5 & ~31LL;
  const int64_t cb = ((colour >> 16) & 0xFF) * a5 & ~31LL;
  const int64_t cg = ((colour >> 8) & 0xFF) * a6 & ~63LL;
  const int x = a.x, y = a.y, w = a.width, h = a.height;
  if (alpha < 0) {
    // Weights past 32 and 64 (alpha's low 16 bits) make the terms negative.
    for (int j = 0; j < h; j++) {
      uint32_t* p = GetPixelAddress(x, y + j);
      for (int i = 0; i < w; i++) {
        uint32_t v = p[i];
        int64_t r = ((int64_t)(v & 0xFF) * (32 - a5) + cr) / 32;
        int64_t g = ((int64_t)((v >> 8) & 0xFF) * (64 - a6) + cg) / 64;
        int64_t b = ((int64_t)((v >> 16) & 0xFF) * (32 - a5) + cb) / 32;
        p[i] = (uint32_t)(r & 0xFF) | (uint32_t)(g & 0xFF) << 8 | (uint32_t)(b & 0xFF) << 16;
      }
    }
    return;
  }
  // For alpha 0..254 every byte is (byte * weight + term) / 64, red and
  // blue with both doubled (x / 32 == 2x / 64): one 16-bit formula for all
  // four bytes (alpha's weight and term are 0), which the compiler turns
  // into vector code over 4 pixels at a time. Sums stay below 2^15.
  uint16_t weight[16], term[16];
  for (int k = 0; k < 16; k++) {
    const int c = k & 3;
    weight[k] = (uint16_t)(c == 3 ? 0 : c == 1 ? 64 - a6 : 2 * (32 - a5));
    term[k] = (uint16_t)(c == 3 ? 0 : c == 1 ? cg : 2 * (c == 0 ? cr : cb));
  }
  for (int j = 0; j < h; j++)
    BlendRow(reinterpret_cast<uint8_t*>(GetPixelAddress(x, y + j)), w, weight, term);
}

// ---------------------------------------------------------------------------
// Anti-aliased lines (distances in thousandths of a pixel)

int CQVDibDC::PointOnLine(int x, int x0, int y0, int x1, int y1) {
  if (x1 == x0) return y0;
  int64_t s = ((int64_t)y1 - y0) * 1000 / ((int64_t)x1 - x0);
  return pixelops::SatInt(s * x / 1000 - s * x0 / 1000 + y0);
}

void CQVDibDC::BlendPixel(uint32_t rb, uint32_t g, uint32_t* pixel, int distance) {
  int w = distance * 128 / 1500;
  if (w < 0) w = 0;
  if (w > 127) w = 128;
  uint32_t p = *pixel;
  uint32_t r = ((p & 0xFF) * w + (rb & 0xFF) * (128 - w)) / 128;
  uint32_t b = (((p >> 16) & 0xFF) * w + ((rb >> 16) & 0xFF) * (128 - w)) / 128;
  uint32_t gg = (((p >> 8) & 0xFF) * w + ((g >> 8) & 0xFF) * (128 - w)) / 128;
  *pixel = r | (gg << 8) | (b << 16);
}

void CQVDibDC::BlendAt(const CQVRect& k, int x, int y, uint32_t rb, uint32_t g, int distance) {
  if (k.Contains(x, y)) BlendPixel(rb, g, GetPixelAddress(x, y), distance);
}

void CQVDibDC::SetCoverage(int x, int y, int distance) {
  if (m_pCoverage == nullptr || x < 0 || x >= m_rowLength || y < 0 || y >= m_rows) return;
  int64_t dist = llabs((int64_t)distance) * 255 / 1500;
  int cover = 255 - (int)Min64(255, dist);
  uint8_t& m = m_pCoverage[(ptrdiff_t)y * m_rowLength + x];
  if (cover > m) m = (uint8_t)cover;
}

void CQVDibDC::AALine(uint32_t colour, int x1, int y1, int x2, int y2, bool toMask) {
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  int64_t X1 = (int64_t)x1 + m_originX, Y1 = (int64_t)y1 + m_originY;
  int64_t X2 = (int64_t)x2 + m_originX, Y2 = (int64_t)y2 + m_originY;
  if ((X1 < k.x && X2 < k.x) || (X1 > k.GetRight() && X2 > k.GetRight()) ||
      (Y1 < k.y && Y2 < k.y) || (Y1 > k.GetBottom() && Y2 > k.GetBottom()))
    return;
  // Both neighbours of every pixel must lie inside the bitmap (the blend) or
  // the mask: the endpoints are held inside it, which also bounds the walk.
  const int64_t lo = toMask ? 0 : 1;
  const int64_t hiX = toMask ? (int64_t)m_width - 1 : (int64_t)m_width - 2;
  const int64_t hiY = toMask ? (int64_t)m_rows - 1 : (int64_t)m_height - 2;
  if (hiX < lo || hiY < lo) return;
  X1 = Max64(lo, Min64(X1, hiX));
  X2 = Max64(lo, Min64(X2, hiX));
  Y1 = Max64(lo, Min64(Y1, hiY));
  Y2 = Max64(lo, Min64(Y2, hiY));
  if (X1 > X2) {
    std::swap(X1, X2);
    std::swap(Y1, Y2);
  }
  const int ax = (int)X1, ay = (int)Y1, bx = (int)X2, by = (int)Y2;
  if (X1 < k.x) {
    Y1 = PointOnLine(k.x, ax, ay, bx, by);
    X1 = k.x;
  }
  if (X2 > k.GetRight()) {
    Y2 = PointOnLine((int)k.GetRight(), ax, ay, bx, by);
    X2 = k.GetRight();
  }
  int64_t dx = X2 - X1, dy = Y2 - Y1;
  bool xMajor = llabs(dy) < llabs(dx);
  // Unit steps along the major and the minor axis.
  int mx, my, nx, ny;
  int64_t major, minor;
  if (xMajor) {
    mx = 1, my = 0, nx = 0, ny = Sign(dy);
    major = llabs(dx), minor = llabs(dy);
  } else {
    mx = 0, my = Sign(dy), nx = Sign(dx), ny = 0;
    major = llabs(dy), minor = llabs(dx);
  }
  int64_t len = ISqrt((__int128)major * major + (__int128)minor * minor);
  if (len < 1) len = 1;
  const int64_t inv = 100000 / (2 * len);
  const int64_t twoVdu = 2 * major * inv;
  int64_t d = 2 * minor - major, v = 0;
  int64_t x = X1, y = Y1;
  const uint32_t rb = colour & 0x00FF00FF, g = colour & 0x0000FF00;
  for (int64_t i = 0; i <= major; i++) {
    int64_t D = v * inv;
    int dc = (int)(D / 100), da = (int)((twoVdu - D) / 100), db = (int)((twoVdu + D) / 100);
    if (toMask) {
      SetCoverage((int)x, (int)y, dc);
      SetCoverage((int)(x + nx), (int)(y + ny), da);
      SetCoverage((int)(x - nx), (int)(y - ny), db);
    } else {
      BlendAt(k, (int)x, (int)y, rb, g, dc);
      BlendAt(k, (int)(x + nx), (int)(y + ny), rb, g, da);
      BlendAt(k, (int)(x - nx), (int)(y - ny), rb, g, db);
    }
    if (d < 0) {
      v = d + major;
      d += 2 * minor;
    } else {
      v = d - major;
      d += 2 * (minor - major);
      x += nx;
      y += ny;
    }
    x += mx;
    y += my;
  }
}

void CQVDibDC::DrawAALine(int x1, int y1, int x2, int y2, int unused) {
  if (m_pCoverage == nullptr) return;
  AALine(0, x1, y1, x2, y2, true);
}

void CQVDibDC::DrawAALineWidth(uint32_t colour, int x1, int y1, int x2, int y2, int unused) {
  AALine(colour, x1, y1, x2, y2, false);
}
