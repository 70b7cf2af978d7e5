// CQVDibDC: operations that combine bitmaps (blends, cross-fades, additions,
// stretched copies) and a few whole-area edits.
#include <string.h>

#include <memory>
#include <vector>

#include "graphics/dibdc.h"
#include "graphics/pixelops.h"
#include "graphics/shadepoly.h"

using pixelops::Channel;
using pixelops::ClampByte;

// A source row that is also a destination row is read into `buf` first, so
// that overlapping areas see the original pixels.
static const uint32_t* ReadRow(CQVDibDC* self, CQVDibDC* src, int sx, int sy, int n,
                               std::vector<uint32_t>& buf) {
  const uint32_t* s = src->GetPixelAddress(sx, sy);
  if (src != self) return s;
  buf.assign(s, s + n);
  return buf.data();
}

template <typename Fn>
void CQVDibDC::ForEachBlitRow(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy,
                              Fn fn) {
  if (source == nullptr || !source->HasPixels()) return;
  int x = dx, y = dy;
  if (!ClipBlitRects(x, y, w, h, sx, sy, source)) return;
  if (m_flags & QVDC_RECORD_DIRTY) AddDirtyRect(CQVRect(x, y, w, h));
  // A view source is read from the bitmap that owns its pixels.
  int64_t ox = sx, oy = sy;
  source = PixelOwner(source, ox, oy);
  sx = (int)ox, sy = (int)oy;
  const bool upward = source == this && sy < y;
  std::vector<uint32_t> buf;
  for (int j = 0; j < h; j++) {
    int row = upward ? h - 1 - j : j;
    const uint32_t* s = ReadRow(this, source, sx, sy + row, w, buf);
    fn(GetPixelAddress(x, y + row), s, w, y + row);
  }
}

// Two equally sized source areas and one destination, clipped together.
// Calls fn(dst, first row, second row, count) per row.
template <typename Fn>
static void ForEachBlitRow2(CQVDibDC* self, CQVDibDC* first, int sx1, int sy1, CQVDibDC* second,
                            int sx2, int sy2, int w, int h, int dx, int dy, Fn fn) {
  if (first == nullptr || second == nullptr || !first->HasPixels() || !second->HasPixels()) return;
  int x = dx, y = dy, a = sx1, b = sy1;
  if (!self->ClipBlitRects(x, y, w, h, a, b, first)) return;
  int64_t c = (int64_t)sx2 + (a - sx1), d = (int64_t)sy2 + (b - sy1);
  // The second source moves every side along when it is cut.
  int64_t cut = c < 0 ? -c : 0;
  x += (int)cut, a += (int)cut, c += cut, w -= (int)cut;
  cut = d < 0 ? -d : 0;
  y += (int)cut, b += (int)cut, d += cut, h -= (int)cut;
  if (c + w > second->GetWidth()) w = (int)(second->GetWidth() - c);
  if (d + h > second->GetRowCount()) h = (int)(second->GetRowCount() - d);
  if (w < 1 || h < 1) return;
  if (self->GetFlags() & QVDC_RECORD_DIRTY) self->AddDirtyRect(CQVRect(x, y, w, h));
  // View sources are read from the bitmaps that own their pixels.
  int64_t fa = a, fb = b;
  first = CQVDibDC::PixelOwner(first, fa, fb);
  second = CQVDibDC::PixelOwner(second, c, d);
  a = (int)fa, b = (int)fb;
  // A source that is also the destination is read from a copy: with two
  // sources no single row order protects both.
  CQVDibDC* copy = (first == self || second == self) ? self->Clone(0) : nullptr;
  CQVDibDC* f = first == self ? copy : first;
  CQVDibDC* g = second == self ? copy : second;
  if (copy == nullptr || copy->GetBits() != nullptr) {
    for (int j = 0; j < h; j++)
      fn(self->GetPixelAddress(x, y + j), f->GetPixelAddress(a, b + j),
         g->GetPixelAddress((int)c, (int)d + j), w);
  }
  delete copy;
}

void CQVDibDC::BlendDIB(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy,
                        int percent) {
  if (m_pParent != nullptr) {
    int64_t X = dx, Y = dy, W = w, H = h, SX = sx, SY = sy;
    CQVRect k = ViewArea();
    if (k.IsEmpty()) return;
    int64_t dl = X < k.x ? k.x - X : 0, dt = Y < k.y ? k.y - Y : 0;
    X += dl, SX += dl, W -= dl;
    Y += dt, SY += dt, H -= dt;
    if (W > (int64_t)k.GetRight() + 1 - X) W = (int64_t)k.GetRight() + 1 - X;
    if (H > (int64_t)k.GetBottom() + 1 - Y) H = (int64_t)k.GetBottom() + 1 - Y;
    if (W < 1 || H < 1 || SX < INT32_MIN || SY < INT32_MIN || SX > INT32_MAX || SY > INT32_MAX)
      return;
    ToParent(X, Y);
    m_pParent->BlendDIB(source, (int)SX, (int)SY, (int)W, (int)H, (int)X, (int)Y, percent);
    return;
  }
  if (percent >= 100) {
    BitBlt(dx, dy, source, sx, sy, w, h, 0);
    return;
  }
  if (percent <= 0) return;
  const uint32_t a = (uint32_t)percent * 32 / 100;
  ForEachBlitRow(source, sx, sy, w, h, dx, dy, [a](uint32_t* d, const uint32_t* s, int n, int) {
    for (int i = 0; i < n; i++) {
      uint32_t v = 0;
      for (int k = 0; k < 4; k++)
        v |= ((Channel(d[i], k) * (32 - a) + Channel(s[i], k) * a) / 32) << (8 * k);
      d[i] = v;
    }
  });
}

void CQVDibDC::BlendDIBAll(CQVDibDC* source, int dx, int dy, int percent) {
  if (source == nullptr) return;
  BlendDIB(source, 0, 0, source->GetRowLength(), source->GetRowCount(), dx, dy, percent);
}

void CQVDibDC::CrossFadeDIB(CQVDibDC* first, int sx1, int sy1, CQVDibDC* second, int sx2, int sy2,
                            int w, int h, int dx, int dy, int percent) {
  if (percent < 1) {
    BitBlt(dx, dy, second, sx2, sy2, w, h, 0);
    return;
  }
  if (percent >= 100) {
    BitBlt(dx, dy, first, sx1, sy1, w, h, 0);
    return;
  }
  const uint32_t p = (uint32_t)percent;
  ForEachBlitRow2(this, first, sx1, sy1, second, sx2, sy2, w, h, dx, dy,
                  [p](uint32_t* d, const uint32_t* s1, const uint32_t* s2, int n) {
                    for (int i = 0; i < n; i++) {
                      uint32_t v = 0;
                      for (int k = 0; k < 4; k++)
                        v |= ((Channel(s1[i], k) * p + Channel(s2[i], k) * (100 - p)) / 100)
                             << (8 * k);
                      d[i] = v;
                    }
                  });
}

void CQVDibDC::BlendSourceRows(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy,
                               int start, int end) {
  const int64_t top = (int64_t)dy + m_originY, span = h > 1 ? h - 1 : 1;
  ForEachBlitRow(source, sx, sy, w, h, dx, dy, [=](uint32_t* d, const uint32_t* s, int n, int row) {
    const uint32_t l = (uint32_t)ClampByte(start + ((int64_t)end - start) * (row - top) / span);
    for (int i = 0; i < n; i++) {
      if (d[i] == s[i]) continue;
      uint32_t v = 0;
      for (int k = 0; k < 4; k++)
        v |= ((Channel(d[i], k) * (255 - l) + Channel(s[i], k) * l) / 255) << (8 * k);
      d[i] = v;
    }
  });
}

void CQVDibDC::AddDIB(CQVDibDC* source, int sx, int sy, int w, int h, int dx, int dy, int percent) {
  const int64_t p = percent >= 100 ? 100 : (percent < 0 ? 0 : percent);
  ForEachBlitRow(source, sx, sy, w, h, dx, dy, [p](uint32_t* d, const uint32_t* s, int n, int) {
    for (int i = 0; i < n; i++)
      d[i] = pixelops::AddClamped(d[i], Channel(s[i], 0) * p / 100, Channel(s[i], 1) * p / 100,
                                  Channel(s[i], 2) * p / 100);
  });
}

void CQVDibDC::AddDIB(CQVDibDC* source) {
  if (source == nullptr) return;
  AddDIB(source, 0, 0, source->GetWidth(), source->GetRowCount(), 0, 0, 100);
}

void CQVDibDC::AddWeightedDIB(CQVDibDC* first, int sx1, int sy1, CQVDibDC* second, int sx2, int sy2,
                              int w, int h, int dx, int dy, int percent) {
  const int64_t a = (int64_t)(percent < 0 ? 0 : (percent > 100 ? 100 : percent)) * 32 / 100;
  ForEachBlitRow2(this, first, sx1, sy1, second, sx2, sy2, w, h, dx, dy,
                  [a](uint32_t* d, const uint32_t* s1, const uint32_t* s2, int n) {
                    for (int i = 0; i < n; i++) {
                      int64_t m[3];
                      for (int k = 0; k < 3; k++)
                        m[k] = (Channel(s1[i], k) * a + Channel(s2[i], k) * (32 - a)) / 32;
                      d[i] = pixelops::AddClamped(d[i], m[0], m[1], m[2]);
                    }
                  });
}

void CQVDibDC::ResampleRect(CQVDibDC* target, const CQVRect& r, const CQVDibDC* source) {
  if (target == nullptr || source == nullptr) return;
  if (source->IsView()) {
    // The box filter reads whole rows of the source: give it its own copy.
    std::unique_ptr<CQVDibDC> flat(const_cast<CQVDibDC*>(source)->Flatten());
    ResampleRect(target, r, flat.get());
    return;
  }
  const int64_t x0 = (int64_t)r.x + target->m_originX, y0 = (int64_t)r.y + target->m_originY;
  CQVRect a;
  if (!target->ClipToClipRect(x0, y0, r.width, r.height, a)) return;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = target->GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++)
      p[i] = BoxAverage(source, (int)(a.x + i - x0), (int)(a.y + j - y0), r.width, r.height);
  }
}

// Nearest-pixel mapping of dst (local) onto src of the source; calls
// fn(destination pixel, source pixel) for each destination pixel inside the
// clip rectangle whose source pixel lies inside the source.
template <typename Fn>
static void ForEachStretched(CQVDibDC* self, CQVRect k, int64_t x0, int64_t y0, const CQVRect& dst,
                             CQVDibDC* source, const CQVRect& src, Fn fn) {
  int64_t left = x0 > k.x ? x0 : k.x, top = y0 > k.y ? y0 : k.y;
  int64_t right = x0 + dst.width - 1 < k.GetRight() ? x0 + dst.width - 1 : k.GetRight();
  int64_t bottom = y0 + dst.height - 1 < k.GetBottom() ? y0 + dst.height - 1 : k.GetBottom();
  // Reading a copy keeps a stretch of a bitmap onto itself (or onto a view
  // of it) well defined.
  CQVDibDC* copy = CQVDibDC::SharePixels(source, self) ? source->Clone(0) : nullptr;
  CQVDibDC* from = copy != nullptr ? copy : source;
  for (int64_t y = top; y <= bottom; y++) {
    int64_t syp = src.y + (y - y0) * src.height / dst.height;
    if (syp < 0 || syp >= from->GetRowCount()) continue;
    uint32_t* p = self->GetPixelAddress((int)left, (int)y);
    for (int64_t x = left; x <= right; x++) {
      int64_t sxp = src.x + (x - x0) * src.width / dst.width;
      if (sxp >= 0 && sxp < from->GetWidth()) fn(p[x - left], from->GetPixel((int)sxp, (int)syp));
    }
  }
  delete copy;
}

void CQVDibDC::StretchBlt(const CQVRect& dst, CQVDibDC* source, const CQVRect& src) {
  if (source == nullptr || !source->HasPixels() || dst.IsEmpty() || src.IsEmpty()) return;
  if (dst.width == src.width && dst.height == src.height) {
    BitBlt(dst.x, dst.y, source, src.x, src.y, src.width, src.height, 0);
    return;
  }
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  ForEachStretched(this, k, (int64_t)dst.x + m_originX, (int64_t)dst.y + m_originY, dst, source,
                   src, [](uint32_t& d, uint32_t s) { d = s; });
}

void CQVDibDC::StretchBlend(const CQVRect& dst, CQVDibDC* source, const CQVRect& src,
                            uint32_t colour, int level) {
  if (source == nullptr || !source->HasPixels() || dst.IsEmpty() || src.IsEmpty()) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  ForEachStretched(this, k, (int64_t)dst.x + m_originX, (int64_t)dst.y + m_originY, dst, source,
                   src, [=](uint32_t& d, uint32_t s) { d = pixelops::MixLevel(s, colour, level); });
}

// Trims [a, a + n) to [0, limit) and the mapped interval [b, b + m) in
// proportion; false when nothing remains.
static bool TrimPair(int& a, int& n, int& b, int& m, int64_t limit) {
  if (n < 1 || m < 1) return false;
  int64_t lo = a < 0 ? 0 : a, hi = (int64_t)a + n < limit ? (int64_t)a + n : limit;
  if (hi <= lo) return false;
  int64_t nb = (int64_t)b + (lo - a) * m / n, ne = (int64_t)b + (hi - a) * m / n;
  if (ne <= nb) return false;
  a = (int)lo;
  n = (int)(hi - lo);
  b = (int)nb;
  m = (int)(ne - nb);
  return true;
}

bool CQVDibDC::ClampRectPair(CQVRect& src, const CQVDibDC* source, CQVRect& dst) const {
  if (source == nullptr) return false;
  return TrimPair(src.x, src.width, dst.x, dst.width, source->GetWidth()) &&
         TrimPair(src.y, src.height, dst.y, dst.height, source->GetRowCount()) &&
         TrimPair(dst.x, dst.width, src.x, src.width, m_width) &&
         TrimPair(dst.y, dst.height, src.y, src.height, m_rows);
}

bool CQVDibDC::IsRectOnBitmap(const CQVRect& r) const {
  return !r.IsEmpty() && r.Intersects(CQVRect(0, 0, m_rowLength, m_rows));
}

bool CQVDibDC::IsRectOnBitmap(int x, int y, int w, int h) const {
  return IsRectOnBitmap(CQVRect(x, y, w, h));
}

void CQVDibDC::ReplaceColor(uint32_t from, uint32_t to) {
  if (m_pBits == nullptr) return;
  const int64_t n = (int64_t)m_rowLength * m_rows;
  for (int64_t i = 0; i < n; i++)
    if (m_pBits[i] == from) m_pBits[i] = to;
}

void CQVDibDC::ReplaceColorRect(const CQVRect& r, uint32_t from, uint32_t to) {
  CQVRect a;
  if (!ClipToClipRect((int64_t)r.x + m_originX, (int64_t)r.y + m_originY, r.width, r.height, a))
    return;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++)
      if (p[i] == from) p[i] = to;
  }
}

void CQVDibDC::FlipRectVertical(const CQVRect& r) {
  CQVRect k = GetClipRect();
  if (k.IsEmpty() || r.IsEmpty()) return;
  const int64_t top = (int64_t)r.y + m_originY, bottom = top + r.height - 1;
  const int64_t x0 = (int64_t)r.x + m_originX;
  int64_t left = x0 > k.x ? x0 : k.x;
  int64_t right = x0 + r.width - 1 < k.GetRight() ? x0 + r.width - 1 : k.GetRight();
  if (right < left) return;
  const size_t n = (size_t)(right - left + 1);
  std::vector<uint32_t> a(n), b(n);
  auto inK = [&](int64_t y) { return y >= k.y && y <= k.GetBottom(); };
  auto inBitmap = [&](int64_t y) { return y >= 0 && y < m_rows; };
  auto FlipPair = [&](int64_t ya, int64_t yb) {
    // A row outside the bitmap has nothing to give; its partner keeps its
    // pixels. Only rows inside the clip rectangle are written.
    if (!inBitmap(ya) || !inBitmap(yb)) return;
    uint32_t* pa = GetPixelAddress((int)left, (int)ya);
    uint32_t* pb = GetPixelAddress((int)left, (int)yb);
    memcpy(a.data(), pa, n * sizeof(uint32_t));
    memcpy(b.data(), pb, n * sizeof(uint32_t));
    if (inK(ya)) memcpy(pa, b.data(), n * sizeof(uint32_t));
    if (inK(yb)) memcpy(pb, a.data(), n * sizeof(uint32_t));
  };
  // Only pairs with a row inside the clip rectangle change anything.
  const int64_t half = r.height / 2;
  const int64_t ranges[2][2] = {{k.y - top, k.GetBottom() - top},
                                {bottom - k.GetBottom(), bottom - k.y}};
  for (int ri = 0; ri < 2; ri++) {
    for (int64_t i = ranges[ri][0] < 0 ? 0 : ranges[ri][0]; i <= ranges[ri][1] && i < half; i++) {
      if (ri == 1 && i >= ranges[0][0] && i <= ranges[0][1]) continue;
      FlipPair(top + i, bottom - i);
    }
  }
}

// ---------------------------------------------------------------------------
// Rounded gradient shapes

namespace {

// Inset of row k (0 = top) of an h-row shape whose top corners follow `top`
// (a merged circle of radius rt) and bottom corners `bottom` (radius rb).
int64_t RoundInset(const CPointList& top, int rt, const CPointList& bottom, int rb, int64_t k,
                   int64_t h) {
  if (k < rt && k < top.GetCount()) return rt - top.GetX((int)k);
  int64_t kb = h - 1 - k;
  if (kb < rb && kb < bottom.GetCount()) return rb - bottom.GetX((int)kb);
  return 0;
}

}  // namespace

void CQVDibDC::RoundRectSpans(CEdgeList& spans, int w, int h, int radius, int first, int last) {
  if (w < 1 || h < 1) return;
  const int r = CornerRadius(radius, w, h);
  CPointList circle;
  BuildCircle(circle, r, 1);
  const int64_t top = first < 0 ? 0 : first, bottom = last > h - 1 ? h - 1 : last;
  for (int64_t k = top; k <= bottom; k++) {
    int64_t inset = RoundInset(circle, r, circle, r, k, h);
    spans.AddSpan((int)inset, (int)k, (int)(w - 2 * inset));
  }
}

void CQVDibDC::BlendGradientRoundRect(const CQVRect& r, uint32_t colour, int start, int end,
                                      int radiusTop, int radiusBottom) {
  const int64_t x0 = (int64_t)r.x + m_originX, y0 = (int64_t)r.y + m_originY;
  CQVRect a;
  if (!ClipToClipRect(x0, y0, r.width, r.height, a)) return;
  const int rt = CornerRadius(radiusTop, r.width, r.height);
  const int rb = CornerRadius(radiusBottom, r.width, r.height);
  CPointList top, bottom;
  BuildCircle(top, rt, 1);
  BuildCircle(bottom, rb, 1);
  const int64_t span = r.height > 1 ? r.height - 1 : 1;
  for (int y = a.y; y <= a.GetBottom(); y++) {
    const int64_t k = y - y0, inset = RoundInset(top, rt, bottom, rb, k, r.height);
    const int level = ClampByte(start + ((int64_t)end - start) * k / span);
    int64_t left = x0 + inset > a.x ? x0 + inset : a.x;
    int64_t right =
        x0 + r.width - 1 - inset < a.GetRight() ? x0 + r.width - 1 - inset : a.GetRight();
    if (right < left) continue;
    uint32_t* p = GetPixelAddress((int)left, y);
    for (int64_t i = 0; i <= right - left; i++) p[i] = pixelops::MixLevel(p[i], colour, level);
  }
}

void CQVDibDC::GradientRoundRect(const CQVRect& r, uint32_t colour1, uint32_t colour2,
                                 uint32_t mixColour, int mixPercent, int percent, int radius) {
  // Only the visible part of the shape is built; the gradient rows still
  // run over the whole rectangle.
  CQVRect k = GetClipRect();
  k.Offset(-m_originX, -m_originY);
  const CQVRect area = r.Intersection(k);
  if (r.IsEmpty() || area.IsEmpty()) return;
  const int ox = area.x - r.x, oy = area.y - r.y;
  CQVDibDC gradient(area.width, area.height);
  if (mixPercent > 0) {
    const uint32_t middle = BlendColor(BlendColor(colour1, colour2, 50), mixColour, mixPercent);
    CQVRect upper(-ox, -oy, r.width, r.height / 2);
    CQVRect lower(-ox, r.height / 2 - oy, r.width, r.height - r.height / 2);
    gradient.FillGradientRect(upper, colour1, middle, 1, nullptr, 255);
    gradient.FillGradientRect(lower, middle, colour2, 1, nullptr, 255);
  } else {
    CQVRect all(-ox, -oy, r.width, r.height);
    gradient.FillGradientRect(all, colour1, colour2, 1, nullptr, 255);
  }
  CQVDibDC blended(area.width, area.height);
  CopyToDIB(&blended, area.x, area.y);
  blended.BlendDIB(&gradient, 0, 0, area.width, area.height, 0, 0, percent);
  CEdgeList spans;
  RoundRectSpans(spans, r.width, r.height, radius, oy, oy + area.height - 1);
  BltSpans(&blended, r.x, r.y, -ox, -oy, &spans);
}

void CQVDibDC::BltSpansGrey(CQVDibDC* source, int x, int y, int sx, int sy, CEdgeList* spans,
                            int percent) {
  if (source == nullptr || spans == nullptr || !source->HasPixels()) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  const int64_t p = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  const bool vertical = spans->GetKind() == 1;
  const int64_t ox = (int64_t)x + m_originX, oy = (int64_t)y + m_originY;
  for (int i = 0; i < spans->GetCount(); i++) {
    // The run's own coordinate u along it and the fixed one across it, cut
    // to the clip rectangle and to the source along the run.
    int64_t u0 = vertical ? spans->GetY(i) : spans->GetX(i);
    int64_t u1 = u0 + spans->GetLength(i) - 1;
    const int64_t across = vertical ? spans->GetX(i) : spans->GetY(i);
    const int64_t o = vertical ? oy : ox, so = vertical ? sy : sx;
    const int64_t kLo = vertical ? k.y : k.x, kHi = vertical ? k.GetBottom() : k.GetRight();
    const int64_t sLimit = vertical ? source->m_rows : source->m_width;
    u0 = u0 > kLo - o ? u0 : kLo - o;
    u0 = u0 > -so ? u0 : -so;
    u1 = u1 < kHi - o ? u1 : kHi - o;
    u1 = u1 < sLimit - 1 - so ? u1 : sLimit - 1 - so;
    const int64_t dAcross = across + (vertical ? ox : oy), sAcross = across + (vertical ? sx : sy);
    const int64_t aLo = vertical ? k.x : k.y, aHi = vertical ? k.GetRight() : k.GetBottom();
    const int64_t aLimit = vertical ? source->m_width : source->m_rows;
    if (dAcross < aLo || dAcross > aHi || sAcross < 0 || sAcross >= aLimit) continue;
    for (int64_t u = u0; u <= u1; u++) {
      const int64_t dx = vertical ? dAcross : u + ox, dy = vertical ? u + oy : dAcross;
      const int64_t su = vertical ? sAcross : u + sx, sv = vertical ? u + sy : sAcross;
      uint32_t* d = GetPixelAddress((int)dx, (int)dy);
      const uint32_t g = (uint32_t)((Channel(source->GetPixel((int)su, (int)sv), 2) * p +
                                     Channel(*d, 2) * (100 - p)) /
                                    100);
      *d = (*d & 0xFF000000) | g | g << 8 | g << 16;
    }
  }
}

void CQVDibDC::DarkenRect16(const CQVRect& r, int shift) {
  CQVRect a;
  if (shift < 0 || shift > 8 ||
      !ClipToClipRect((int64_t)r.x + m_originX, (int64_t)r.y + m_originY, r.width, r.height, a))
    return;
  const uint32_t keep = (0xFFu >> shift) * 0x010101u;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) p[i] = (p[i] & 0xFF000000) | ((p[i] >> shift) & keep);
  }
}

void CQVDibDC::ApplyCoverage16(uint32_t colour, int strength) {
  if (m_pCoverage == nullptr || m_pBits == nullptr) return;
  const int64_t s = strength < 0 ? 0 : (strength > 255 ? 255 : strength);
  const int64_t n = (int64_t)m_rowLength * m_rows;
  for (int64_t i = 0; i < n; i++) {
    const int64_t w = m_pCoverage[i] * s;
    if (w == 0) continue;
    m_pBits[i] =
        pixelops::AddClamped(m_pBits[i], Channel(colour, 0) * w / 65025,
                             Channel(colour, 1) * w / 65025, Channel(colour, 2) * w / 65025);
  }
}

void CQVDibDC::StretchCopy(CQVDibDC* source, const CQVRect& src, const CQVRect& dst) {
  StretchBlt(dst, source, src);
}
