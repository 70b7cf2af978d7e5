// CQVDibDC: band shading. A pill-shaped band (rounded ends of a radius,
// straight sides between) is brightened row by row, the level ramping from a
// start value at the top to an end value at the bottom. Rounded outlines are
// anti-aliased with distances in sixteenths of a pixel. Every row is
// symmetric about the bitmap's vertical centre line. Coordinates are pixel
// coordinates; every write is cut to the clip rectangle.
#include "graphics/colormap.h"
#include "graphics/dibdc.h"
#include "graphics/pixelops.h"

namespace {

using I128 = __int128;

// The indexes i in [0, n) whose row first + step * i (step 1 or -1) lies
// within K's rows; false when there are none. Rows outside K write nothing,
// so the loops skip them without walking them.
bool RowRange(const CQVRect& k, int64_t first, int step, int64_t n, int64_t& lo, int64_t& hi) {
  if (step > 0) {
    lo = k.y - first;
    hi = k.GetBottom() - first;
  } else {
    lo = first - k.GetBottom();
    hi = first - k.y;
  }
  if (lo < 0) lo = 0;
  if (hi > n - 1) hi = n - 1;
  return lo <= hi;
}

// True once every moving edge position has passed K on the far side: no
// later step of an outline walk can write inside K.
bool PastClip(const CQVRect& k, bool movesLeft, int64_t left, bool movesRight, int64_t right) {
  return (!movesLeft || left > k.GetRight()) && (!movesRight || right < k.x);
}

}  // namespace

void CQVDibDC::AddLevel(uint32_t* p, int level) {
  *p = pixelops::AddClamped(*p, level, level, level);
}

void CQVDibDC::AddLevelAt(const CQVRect& k, int x, int y, int level) {
  if (k.Contains(x, y)) AddLevel(GetPixelAddress(x, y), level);
}

void CQVDibDC::AddLevelRun(const CQVRect& k, int y, int x0, int x1, int level) {
  if (y < k.y || y > k.GetBottom()) return;
  if (x0 < k.x) x0 = k.x;
  if (x1 > k.GetRight()) x1 = (int)k.GetRight();
  if (x1 < x0) return;
  CDitherPattern dither;
  dither.SetColor(level, level, level);
  dither.AddToRow(GetPixelAddress(x0, y), x1 - x0 + 1, 0);
}

void CQVDibDC::ShadeCornerArc(int y0, int n, int r, int start, int end, int xo, int bottom,
                              int smoothLeft, int smoothRight) {
  // A radius below 1 has no rounded end to shade (and would divide by zero).
  if (n < 1 || r < 1) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  int64_t lo, hi;
  if (!RowRange(k, bottom ? (int64_t)y0 + r - 1 : y0, bottom ? -1 : 1, n, lo, hi)) return;
  for (int64_t i = lo; i <= hi; i++) {
    int64_t d = r - i;
    int64_t c = (int64_t)ISqrt(((I128)r + 1) * ((I128)r + 2) - (I128)d * d) + 1;
    if (c > r) c = r;
    int64_t left = (int64_t)xo + r - c;
    if (left > m_width - 1) left = m_width - 1;
    if (left < 1) left = 0;
    int64_t right = (int64_t)m_width - 1 - left;
    int64_t row = bottom ? (int64_t)y0 + r - 1 - i : (int64_t)y0 + i;
    int64_t j = bottom ? d - 1 : i;
    int level = (int)(j * ((int64_t)end - start) / r + start);
    if (row < k.y || row > k.GetBottom()) continue;
    if (!smoothLeft) {
      AddLevelAt(k, (int)left, (int)row, level / 2);
      left++;
    }
    if (!smoothRight) {
      AddLevelAt(k, (int)right, (int)row, level / 2);
      right--;
    }
    int fill = level;
    if (smoothLeft || smoothRight) {
      int64_t e = (int64_t)ISqrt(((I128)c * c + (I128)d * d) * 256) + 8 - 16 * (int64_t)r;
      int64_t lastW = 0;
      while (e > 0 && c >= 1) {
        if (e < 16 && (16 - e) * level >= 16) {
          lastW = ((16 - e) * level) >> 4;
          if (smoothLeft) AddLevelAt(k, (int)left, (int)row, (int)lastW);
          if (smoothRight) AddLevelAt(k, (int)right, (int)row, (int)lastW);
        }
        bool last = c == 1;
        c--;
        e = (int64_t)ISqrt(((I128)c * c + (I128)d * d) * 256) + 8 - 16 * (int64_t)r;
        if (smoothLeft) left++;
        if (smoothRight) right--;
        if (last || PastClip(k, smoothLeft, left, smoothRight, right)) break;
      }
      if (e > 0) fill = (int)lastW;
    }
    AddLevelRun(k, (int)row, (int)left, (int)right, fill);
  }
}

void CQVDibDC::ShadeCornerRing(int y0, int yo, int xi, int outer, int n, int start, int end) {
  if (n < 1) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  const int64_t R = outer;
  int64_t lo, hi;
  if (!RowRange(k, (int64_t)y0 + yo, 1, n, lo, hi)) return;
  for (int64_t i = lo; i <= hi; i++) {
    int64_t yy = i + yo;
    int64_t p =
        yy <= R ? R * 16 - (int64_t)ISqrt(((I128)R * R - (I128)(R - yy) * (R - yy)) * 256) : 0;
    int64_t c = (int64_t)ISqrt(((I128)n + 1) * ((I128)n + 2) - (I128)i * i) + 1;
    if (c > n) c = n;
    int level =
        i == n - 1 ? (int)((int64_t)end * 75 / 100) : (int)(i * ((int64_t)end - start) / n + start);
    int64_t row = (int64_t)y0 + yy;
    if (row < k.y || row > k.GetBottom()) continue;
    int64_t left = (n - c) + (int64_t)xi;
    int64_t right = (int64_t)m_width - 1 - left;
    int64_t E = 16 * c + p;
    int64_t e = (int64_t)ISqrt((I128)E * E + (I128)(16 * i) * (16 * i)) + 8 - 16 * (int64_t)n;
    int64_t lastW = 0;
    while (e > 0) {
      if (e < 16 && (16 - e) * level >= 16) {
        lastW = ((16 - e) * level) >> 4;
        AddLevelAt(k, (int)left, (int)row, (int)lastW);
        AddLevelAt(k, (int)right, (int)row, (int)lastW);
      }
      bool last = E <= 16;
      E -= 16;
      e = (int64_t)ISqrt((I128)E * E + (I128)(16 * i) * (16 * i)) + 8 - 16 * (int64_t)n;
      left++;
      right--;
      if (last || PastClip(k, true, left, true, right)) break;
    }
    AddLevelRun(k, (int)row, (int)left, (int)right, e > 0 ? (int)lastW : level);
  }
}

void CQVDibDC::ShadeSideEdges(int y0, int n, int start, int end, int x) {
  if (n < 1) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  int64_t lo, hi;
  if (!RowRange(k, y0, 1, n, lo, hi)) return;
  for (int64_t i = lo; i <= hi; i++) {
    int level = (int)(i * ((int64_t)end - start) / n + start);
    int64_t row = (int64_t)y0 + i;
    if (row < k.y || row > k.GetBottom()) continue;
    int right = m_width - 1 - x;
    AddLevelAt(k, x, (int)row, level / 2);
    AddLevelAt(k, right, (int)row, level / 2);
    AddLevelRun(k, (int)row, x + 1, right - 1, level);
  }
}

void CQVDibDC::ShadePill(int y0, int height, int rt, int rb, int start, int end, int xo,
                         int flags) {
  const int64_t H = height, L0 = start, L1 = end;
  if (H < 1 || (L0 < 1 && L1 < 1)) return;
  if (rt > height - 1) rt = height - 1;
  if ((int64_t)rt + rb > H) {
    int64_t half = H / 2 < rb ? H / 2 : rb;
    int t = (int)(H - half < rt ? H - half : rt);
    int lt = (int)((L1 - L0) * t / H + L0);
    ShadeCornerArc(y0, t, rt, start, lt, xo, 0, flags & 2, flags & 4);
    ShadeCornerRing(y0, t, xo, rt, height - t, lt, end);
    return;
  }
  if (rb > height - rt - 1) rb = height - rt - 1;
  int lt = (int)((L1 - L0) * rt / H + L0);
  int lb = (int)((L1 - L0) * (H - rb) / H + L0);
  ShadeCornerArc(y0, rt, rt, start, lt, xo, 0, flags & 2, flags & 4);
  ShadeCornerArc(y0 + height - rb, rb, rb, lb, end, xo, 1, flags & 1, flags & 8);
  ShadeSideEdges(y0 + rt, height - rt - rb, lt, lb, xo);
}
