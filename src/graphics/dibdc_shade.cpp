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

void CQVDibDC::AddLevelAt(const CQVRect& k, int64_t x, int64_t y, int64_t level) {
  if (x >= k.x && x <= k.GetRight() && y >= k.y && y <= k.GetBottom())
    *GetPixelAddress((int)x, (int)y) =
        pixelops::AddClamped(*GetPixelAddress((int)x, (int)y), level, level, level);
}

void CQVDibDC::AddLevelRun(const CQVRect& k, int64_t y, int64_t x0, int64_t x1, int64_t level) {
  if (y < k.y || y > k.GetBottom()) return;
  if (x0 < k.x) x0 = k.x;
  if (x1 > k.GetRight()) x1 = k.GetRight();
  if (x1 < x0) return;
  const int v = (int)(level < -255 ? -255 : (level > 255 ? 255 : level));
  CDitherPattern dither;
  dither.SetColor(v, v, v);
  dither.AddToRow(GetPixelAddress((int)x0, (int)y), (int)(x1 - x0 + 1), 0);
}

namespace {

// The level of step j of n between start and end.
int64_t Ramp(int64_t j, int64_t n, int start, int end) {
  return j * ((int64_t)end - start) / n + start;
}

// Steps of an outline walk that write nothing (distance e of 16 or more) are
// skipped in one go. `e(t)` is the distance after t more steps; it falls as
// t grows. Returns the smallest t in [1, limit] with e(t) < 16, or limit + 1
// when there is none.
template <typename F>
int64_t FirstNear(F e, int64_t limit) {
  int64_t lo = 1, hi = limit, found = limit + 1;
  while (lo <= hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (e(mid) < 16) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

}  // namespace

void CQVDibDC::ShadeCornerArc(int y0, int n, int r, int start, int end, int xo, int bottom,
                              int smoothLeft, int smoothRight) {
  // A radius below 1 has no rounded end to shade (and would divide by zero).
  if (n < 1 || r < 1) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  int64_t lo, hi;
  if (!RowRange(k, bottom ? (int64_t)y0 + r - 1 : y0, bottom ? -1 : 1, n, lo, hi)) return;
  for (int64_t i = lo; i <= hi; i++) {
    const int64_t d = r - i;
    auto dist = [&](int64_t cc) {
      return (int64_t)ISqrt(((I128)cc * cc + (I128)d * d) * 256) + 8 - 16 * (int64_t)r;
    };
    int64_t c = (int64_t)ISqrt(((I128)r + 1) * ((I128)r + 2) - (I128)d * d) + 1;
    if (c > r) c = r;
    int64_t left = (int64_t)xo + r - c;
    if (left > m_width - 1) left = m_width - 1;
    if (left < 1) left = 0;
    int64_t right = (int64_t)m_width - 1 - left;
    const int64_t row = bottom ? (int64_t)y0 + r - 1 - i : (int64_t)y0 + i;
    const int64_t level = Ramp(bottom ? d - 1 : i, r, start, end);
    if (!smoothLeft) {
      AddLevelAt(k, left, row, level / 2);
      left++;
    }
    if (!smoothRight) {
      AddLevelAt(k, right, row, level / 2);
      right--;
    }
    int64_t fill = level;
    if (smoothLeft || smoothRight) {
      const int64_t dl = smoothLeft ? 1 : 0, dr = smoothRight ? 1 : 0;
      int64_t e = dist(c), lastW = 0;
      while (e > 0 && c >= 1) {
        if (e >= 16) {
          // Through c = 1 at most: that step ends the walk.
          int64_t t = FirstNear([&](int64_t s) { return dist(c - s); }, c - 1);
          bool ends = t >= c;
          if (ends) t = c;
          c -= t;
          e = dist(c);
          left += dl * t;
          right -= dr * t;
          if (ends || PastClip(k, smoothLeft, left, smoothRight, right)) break;
          continue;
        }
        if ((16 - e) * level >= 16) {
          lastW = ((16 - e) * level) >> 4;
          if (smoothLeft) AddLevelAt(k, left, row, lastW);
          if (smoothRight) AddLevelAt(k, right, row, lastW);
        }
        bool last = c == 1;
        c--;
        e = dist(c);
        left += dl;
        right -= dr;
        if (last || PastClip(k, smoothLeft, left, smoothRight, right)) break;
      }
      if (e > 0) fill = lastW;
    }
    AddLevelRun(k, row, left, right, fill);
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
    const int64_t yy = i + yo;
    const int64_t p =
        yy <= R ? R * 16 - (int64_t)ISqrt(((I128)R * R - (I128)(R - yy) * (R - yy)) * 256) : 0;
    int64_t c = (int64_t)ISqrt(((I128)n + 1) * ((I128)n + 2) - (I128)i * i) + 1;
    if (c > n) c = n;
    const int64_t level = i == n - 1 ? (int64_t)end * 75 / 100 : Ramp(i, n, start, end);
    const int64_t row = (int64_t)y0 + yy;
    int64_t left = (n - c) + (int64_t)xi;
    int64_t right = (int64_t)m_width - 1 - left;
    auto dist = [&](int64_t E) {
      return (int64_t)ISqrt((I128)E * E + (I128)(16 * i) * (16 * i)) + 8 - 16 * (int64_t)n;
    };
    int64_t E = 16 * c + p;
    int64_t e = dist(E), lastW = 0;
    while (e > 0) {
      if (e >= 16) {
        // The step where E is 16 or less ends the walk.
        const int64_t lastStep = E <= 16 ? 0 : (E - 16 + 15) / 16;
        int64_t t = FirstNear([&](int64_t s) { return dist(E - 16 * s); }, lastStep);
        bool ends = t > lastStep;
        E -= 16 * t;
        e = dist(E);
        left += t;
        right -= t;
        if (ends || PastClip(k, true, left, true, right)) break;
        continue;
      }
      if ((16 - e) * level >= 16) {
        lastW = ((16 - e) * level) >> 4;
        AddLevelAt(k, left, row, lastW);
        AddLevelAt(k, right, row, lastW);
      }
      bool last = E <= 16;
      E -= 16;
      e = dist(E);
      left++;
      right--;
      if (last || PastClip(k, true, left, true, right)) break;
    }
    AddLevelRun(k, row, left, right, e > 0 ? lastW : level);
  }
}

void CQVDibDC::ShadeSideEdges(int y0, int n, int start, int end, int x) {
  if (n < 1) return;
  CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  int64_t lo, hi;
  if (!RowRange(k, y0, 1, n, lo, hi)) return;
  const int64_t right = (int64_t)m_width - 1 - x;
  for (int64_t i = lo; i <= hi; i++) {
    const int64_t level = Ramp(i, n, start, end), row = (int64_t)y0 + i;
    AddLevelAt(k, x, row, level / 2);
    AddLevelAt(k, right, row, level / 2);
    AddLevelRun(k, row, (int64_t)x + 1, right - 1, level);
  }
}

void CQVDibDC::ShadePill(int y0, int height, int rt, int rb, int start, int end, int xo,
                         int flags) {
  const int64_t H = height, L0 = start, L1 = end, Y = y0;
  if (H < 1 || (L0 < 1 && L1 < 1)) return;
  // Negative radii are taken as 0 (square ends).
  int64_t top = rt < 0 ? 0 : rt, low = rb < 0 ? 0 : rb;
  if (top > H - 1) top = H - 1;
  if (top + low > H) {
    int64_t half = H / 2 < low ? H / 2 : low;
    int64_t t = H - half < top ? H - half : top;
    int lt = pixelops::SatInt((L1 - L0) * t / H + L0);
    ShadeCornerArc(y0, (int)t, (int)top, start, lt, xo, 0, flags & 2, flags & 4);
    ShadeCornerRing(y0, (int)t, xo, (int)top, pixelops::SatInt(H - t), lt, end);
    return;
  }
  if (low > H - top - 1) low = H - top - 1;
  int lt = pixelops::SatInt((L1 - L0) * top / H + L0);
  int lb = pixelops::SatInt((L1 - L0) * (H - low) / H + L0);
  ShadeCornerArc(y0, (int)top, (int)top, start, lt, xo, 0, flags & 2, flags & 4);
  ShadeCornerArc(pixelops::SatInt(Y + H - low), (int)low, (int)low, lb, end, xo, 1, flags & 1,
                 flags & 8);
  ShadeSideEdges(pixelops::SatInt(Y + top), pixelops::SatInt(H - top - low), lt, lb, xo);
}
