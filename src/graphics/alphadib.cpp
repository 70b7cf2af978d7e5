// CAlphaDIB: copies, resampling, compositing, band-shading highlights and
// the soft edge gradient of the alpha bitmap.
#include "graphics/alphadib.h"

#include <stdio.h>
#include <string.h>

#include "graphics/colormap.h"

namespace {

uint32_t Byte(uint32_t p, int i) {
  return (p >> (8 * i)) & 0xFF;
}

int Clamp255(int64_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : (int)v);
}

// A level as a white highlight: the level (its low byte) becomes the alpha.
uint32_t White(int64_t v) {
  return ((uint32_t)v << 24) | 0xFFFFFF;
}

}  // namespace

CAlphaDIB::CAlphaDIB(int width, int height, int x, int y, int mode, uint32_t alphaFlags)
    : CQVDibDC(width, height, x, y, 0, 0), m_alphaFlags(alphaFlags) {
  FillAllPixels(0);
}

CAlphaDIB::~CAlphaDIB() {}

CAlphaDIB* CAlphaDIB::Adopt(CQVDibDC* plain, uint32_t alphaFlags) {
  CAlphaDIB* out = new CAlphaDIB(plain->GetWidth(), plain->GetHeight(), 0, 0, 0, alphaFlags);
  if (out->m_pBits != nullptr && plain->GetBits() != nullptr &&
      out->m_rowLength == plain->GetRowLength() && out->m_rows == plain->GetRowCount()) {
    memcpy(out->m_pBits, plain->GetBits(), sizeof(uint32_t) * out->m_rowLength * out->m_rows);
  }
  delete plain;
  return out;
}

CAlphaDIB* CAlphaDIB::Clone(uint32_t flags) {
  CAlphaDIB* copy = new CAlphaDIB(m_width, m_rows, 0, 0, 0, m_alphaFlags);
  FlushDeferred();
  if (copy->m_pBits != nullptr && m_pBits != nullptr && copy->m_rowLength == m_rowLength) {
    memcpy(copy->m_pBits, m_pBits, sizeof(uint32_t) * m_rowLength * m_rows);
  }
  return copy;
}

// The plain bitmap's nearest-pixel, mirror and block-average walks give the
// same pixels; only the class and the alpha flags of the result differ.
CAlphaDIB* CAlphaDIB::Mirror(int horizontal, int vertical) {
  return Adopt(CQVDibDC::Mirror(horizontal, vertical), m_alphaFlags);
}

CAlphaDIB* CAlphaDIB::Resize(int newWidth, int newHeight, uint32_t flags) {
  int nw = newWidth < 1 ? 1 : newWidth;
  int nh = newHeight < 1 ? 1 : newHeight;
  if (nw == m_width && nh == m_rows) return Clone(0);
  return Adopt(CQVDibDC::Resize(nw, nh, 0), 0);
}

CAlphaDIB* CAlphaDIB::Downsample(int k) {
  return Adopt(CQVDibDC::Downsample(k), 0);
}

CAlphaDIB* CAlphaDIB::AreaResize(int newWidth, int newHeight) {
  int nw = newWidth < 1 ? 1 : newWidth;
  int nh = newHeight < 1 ? 1 : newHeight;
  CAlphaDIB* out = new CAlphaDIB(nw, nh, 0, 0, 0, m_alphaFlags);
  if (out->m_pBits == nullptr) return out;
  for (int y = 0; y < nh; y++) {
    uint32_t* d = out->m_pBits + (ptrdiff_t)y * out->m_rowLength;
    for (int x = 0; x < nw; x++) d[x] = BoxAverage(this, x, y, nw, nh);
  }
  return out;
}

CAlphaDIB* CAlphaDIB::ResizeSmooth(int newWidth, int newHeight, uint32_t flags) {
  int nw = newWidth < 1 ? 1 : newWidth;
  int nh = newHeight < 1 ? 1 : newHeight;
  if (m_width / nw >= 2 || m_rows / nh >= 2) return AreaResize(nw, nh);
  CAlphaDIB* out = new CAlphaDIB(nw, nh, 0, 0, 0, m_alphaFlags);
  if (out->m_pBits == nullptr || m_pBits == nullptr || m_width < 1) return out;
  // Positions times 128 pass 32 bits for large bitmaps: 64-bit throughout.
  for (int y = 0; y < nh; y++) {
    const int64_t y0 = (int64_t)y * m_rows / nh;
    const int64_t y1 = y0 + 1 < m_rows ? y0 + 1 : y0;
    const uint32_t fy = (uint32_t)((int64_t)y * m_rows * 128 / nh - 128 * y0);
    const uint32_t* r0 = m_pBits + (ptrdiff_t)y0 * m_rowLength;
    const uint32_t* r1 = m_pBits + (ptrdiff_t)y1 * m_rowLength;
    uint32_t* d = out->m_pBits + (ptrdiff_t)y * out->m_rowLength;
    for (int x = 0; x < nw; x++) {
      const int64_t x0 = (int64_t)x * m_width / nw;
      const int64_t x1 = x0 + 1 < m_width ? x0 + 1 : x0;
      const uint32_t fx = (uint32_t)((int64_t)x * m_width * 128 / nw - 128 * x0);
      const uint32_t p00 = r0[x0], p10 = r0[x1], p01 = r1[x0], p11 = r1[x1];
      uint32_t v = 0;
      for (int c = 0; c < 4; c++) {
        uint32_t top = Byte(p10, c) * fx + Byte(p00, c) * (128 - fx);
        uint32_t bottom = Byte(p11, c) * fx + Byte(p01, c) * (128 - fx);
        v |= ((bottom * fy + top * (128 - fy)) >> 14) << (8 * c);
      }
      d[x] = v;
    }
  }
  return out;
}

void CAlphaDIB::BlendPixel(uint32_t rb, uint32_t g, uint32_t* pixel, int distance) {
  const int64_t a = Clamp255((int64_t)distance * 255 / 1500);
  const int64_t c = 255 - a;
  const uint32_t p = *pixel;
  const int64_t kept = ((int64_t)Byte(p, 3) * a) >> 8;
  const int64_t n = c + kept;
  if (n == 0) {
    *pixel = 0;
    return;
  }
  const uint32_t colour = (rb & 0xFF00FF) | (g & 0xFF00);
  uint32_t v = (uint32_t)n << 24;
  for (int i = 0; i < 3; i++) {
    v |= (uint32_t)((Byte(p, i) * kept + Byte(colour, i) * c) / n) << (8 * i);
  }
  *pixel = v;
}

void CAlphaDIB::BlendRect(const CQVRect& r, uint32_t colour, int alpha) {
  CQVRect moved(r);
  moved.Offset(m_originX, m_originY);
  CQVRect a = moved.Intersection(GetClipRect());
  if (a.IsEmpty()) return;
  const uint32_t al = (uint32_t)Clamp255(alpha);
  const uint32_t k = al * 256 / 255;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) {
      uint32_t v = 0;
      for (int c = 0; c < 4; c++) {
        v |= (((Byte(p[i], c) * (256 - k)) >> 8) + ((Byte(colour, c) * k) >> 8)) << (8 * c);
      }
      p[i] = v;
    }
  }
}

// ---------------------------------------------------------------------------
// Band shading as a white highlight (the geometry of the plain bitmap's band
// shading, with the level written as alpha instead of added).

void CAlphaDIB::WhiteAt(const CQVRect& k, int64_t x, int64_t y, int v) {
  if (x >= k.x && x <= k.GetRight() && y >= k.y && y <= k.GetBottom())
    *GetPixelAddress((int)x, (int)y) = White(v);
}

void CAlphaDIB::WhiteRun(const CQVRect& k, int64_t y, int64_t x0, int64_t x1, int v) {
  if (y < k.y || y > k.GetBottom()) return;
  if (x0 < k.x) x0 = k.x;
  if (x1 > k.GetRight()) x1 = k.GetRight();
  if (x1 < x0) return;
  uint32_t* p = GetPixelAddress((int)x0, (int)y);
  for (int64_t i = 0; i <= x1 - x0; i++) p[i] = White(v);
}

void CAlphaDIB::ShadeCornerArc(int y0, int n, int r, int start, int end, int xo, int bottom,
                               int smoothLeft, int smoothRight) {
  if (m_flags & QVDC_ALPHA_BRIGHTEN) {
    CQVDibDC::ShadeCornerArc(y0, n, r, start, end, xo, bottom, smoothLeft, smoothRight);
    return;
  }
  // A radius below 1 has no rounded end (and would divide by zero).
  if (n < 1 || r < 1) return;
  const CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  for (int64_t i = 0; i < n; i++) {
    const int64_t d = r - i;
    int64_t c = (int64_t)ISqrt(((int64_t)r + 1) * ((int64_t)r + 2) - d * d) + 1;
    if (c > r) c = r;
    int64_t left = (int64_t)xo + r - c;
    int64_t right = (int64_t)m_width - 1 - left;
    const int64_t row = bottom ? (int64_t)y0 + r - 1 - i : (int64_t)y0 + i;
    const int64_t j = bottom ? d - 1 : i;
    const int level = (int)(j * ((int64_t)end - start) / r + start);
    int64_t e = (int64_t)ISqrt((c * c + d * d) * 256) + 8 - 16 * (int64_t)r;
    int64_t lastW = 0;
    while (e > 0 && c >= 1) {
      if (e < 16 && (16 - e) * level >= 16) {
        lastW = ((16 - e) * level) >> 4;
        WhiteAt(k, left, row, (int)lastW);
        WhiteAt(k, right, row, (int)lastW);
      }
      const bool last = c == 1;
      c--;
      e = (int64_t)ISqrt((c * c + d * d) * 256) + 8 - 16 * (int64_t)r;
      left++;
      right--;
      if (last) break;
    }
    WhiteRun(k, row, left, right, e > 0 ? (int)lastW : level);
  }
}

void CAlphaDIB::ShadeCornerRing(int y0, int yo, int xi, int outer, int n, int start, int end) {
  if (m_flags & QVDC_ALPHA_BRIGHTEN) {
    CQVDibDC::ShadeCornerRing(y0, yo, xi, outer, n, start, end);
    return;
  }
  if (n < 1) return;
  const CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  const int64_t R = outer;
  for (int64_t i = 0; i < n; i++) {
    const int64_t yy = i + yo;
    const int64_t p = yy <= R ? R * 16 - (int64_t)ISqrt((R * R - (R - yy) * (R - yy)) * 256) : 0;
    int64_t c = (int64_t)ISqrt(((int64_t)n + 1) * ((int64_t)n + 2) - i * i) + 1;
    if (c > n) c = n;
    const int level =
        i == n - 1 ? (int)((int64_t)end * 75 / 100) : (int)(i * ((int64_t)end - start) / n + start);
    const int64_t row = (int64_t)y0 + yy;
    int64_t left = (n - c) + (int64_t)xi;
    int64_t right = (int64_t)m_width - 1 - left;
    int64_t E = 16 * c + p;
    int64_t e = (int64_t)ISqrt(E * E + (16 * i) * (16 * i)) + 8 - 16 * (int64_t)n;
    int64_t lastW = 0;
    while (e > 0) {
      if (e < 16 && (16 - e) * level >= 16) {
        lastW = ((16 - e) * level) >> 4;
        WhiteAt(k, left, row, (int)lastW);
        WhiteAt(k, right, row, (int)lastW);
      }
      const bool last = E <= 16;
      E -= 16;
      e = (int64_t)ISqrt(E * E + (16 * i) * (16 * i)) + 8 - 16 * (int64_t)n;
      left++;
      right--;
      if (last) break;
    }
    WhiteRun(k, row, left, right, e > 0 ? (int)lastW : level);
  }
}

void CAlphaDIB::ShadeSideEdges(int y0, int n, int start, int end, int x) {
  if (m_flags & QVDC_ALPHA_BRIGHTEN) {
    CQVDibDC::ShadeSideEdges(y0, n, start, end, x);
    return;
  }
  if (n < 1) return;
  const CQVRect k = GetClipRect();
  if (k.IsEmpty()) return;
  const int64_t right = (int64_t)m_width - 1 - x;
  for (int64_t i = 0; i < n; i++) {
    const int level = (int)(i * ((int64_t)end - start) / n + start);
    const int64_t row = (int64_t)y0 + i;
    WhiteAt(k, x, row, level >> 1);
    WhiteAt(k, right, row, level >> 1);
    WhiteRun(k, row, (int64_t)x + 1, right - 1, level);
  }
}

// ---------------------------------------------------------------------------

void CAlphaDIB::BrightenAll(int r, int g, int b, CEdgeList* spans) {
  if (m_pBits == nullptr) return;
  const uint32_t ar = (uint32_t)r & 0xFF, ag = (uint32_t)g & 0xFF, ab = (uint32_t)b & 0xFF;
  for (int y = 0; y < m_rows; y++) {
    uint32_t* p = m_pBits + (ptrdiff_t)y * m_rowLength;
    for (int x = 0; x < m_width && x < m_rowLength; x++) {
      const uint32_t v = p[x];
      const uint32_t lo = Byte(v, 2) + ar, mid = Byte(v, 1) + ag, hi = Byte(v, 0) + ab;
      p[x] = (lo > 255 ? 255 : lo) | (mid > 255 ? 255 : mid) << 8 | (hi > 255 ? 255 : hi) << 16;
    }
  }
}

int CAlphaDIB::Premultiply() {
  if ((m_alphaFlags & ALPHADIB_PREMULTIPLIED) || m_pBits == nullptr) return 1;
  const int rows = m_height < m_rows ? m_height : m_rows;
  const int cols = m_width < m_rowLength ? m_width : m_rowLength;
  for (int y = 0; y < rows; y++) {
    uint32_t* p = m_pBits + (ptrdiff_t)y * m_rowLength;
    for (int x = 0; x < cols; x++) {
      const uint32_t v = p[x], a = v >> 24;
      // Red and blue share one multiply; green gets its own.
      const uint32_t rb = (((v & 0xFF00FF) * a) >> 8) & 0xFF00FF;
      const uint32_t g = (((v & 0xFF00) * a) >> 8) & 0xFF00;
      p[x] = (v & 0xFF000000) | rb | g;
    }
  }
  m_alphaFlags |= ALPHADIB_PREMULTIPLIED;
  return 1;
}

void CAlphaDIB::ScaleAlpha(int percent) {
  if (m_pBits == nullptr) return;
  const int64_t f = (int64_t)percent * 255 / 100;
  const int64_t n = (int64_t)m_rowLength * m_rows;
  for (int64_t i = 0; i < n; i++) {
    const int64_t a = (int64_t)(m_pBits[i] >> 24) * f / 256;
    m_pBits[i] = (m_pBits[i] & 0xFFFFFF) | (uint32_t)(a & 0xFF) << 24;
  }
}

void CAlphaDIB::DrawEdgeGradient(int n, int R, uint32_t innerColour, uint32_t edgeColour,
                                 int corners, int innerAlpha, int edgeAlpha, int fill) {
  if (fill) FillRect(edgeColour | 0xFF000000, CQVRect(0, 0, m_rowLength, m_rows));
  if (n < 1) return;
  // Ring i (0 outermost) steps from the edge values towards the inner ones.
  auto ring = [&](int64_t i) {
    uint32_t v = 0;
    for (int c = 0; c < 3; c++) {
      const int64_t e = Byte(edgeColour, c), in = Byte(innerColour, c);
      v |= (uint32_t)((e + i * (in - e) / n) & 0xFF) << (8 * c);
    }
    return v | (uint32_t)(((int64_t)edgeAlpha + i * ((int64_t)innerAlpha - edgeAlpha) / n) & 0xFF)
                   << 24;
  };
  const int W = m_width, H = m_height;
  for (int i = 0; i < n; i++) {
    const uint32_t c = ring(i);
    FillRect(c, CQVRect(i, i, W - 2 * i, 1));
    FillRect(c, CQVRect(i, H - 1 - i, W - 2 * i, 1));
    FillRect(c, CQVRect(i, i, 1, H - 2 * i));
    FillRect(c, CQVRect(W - 1 - i, i, 1, H - 2 * i));
  }
  const int64_t m = (int64_t)n + R;
  if (m < 1 || m_pBits == nullptr) return;
  for (int bit = 0; bit < 4; bit++) {
    if (!(corners & (1 << bit))) continue;
    const bool left = bit < 2, top = bit == 1 || bit == 2;
    for (int64_t j = 0; j < m; j++) {
      const int64_t y = top ? j : H - 1 - j;
      if (y < 0 || y >= m_rows) continue;
      for (int64_t k = 0; k < m; k++) {
        const int64_t x = left ? k : W - 1 - k;
        if (x < 0 || x >= m_width) continue;
        const int64_t d = ISqrt((m - k) * (m - k) + (m - j) * (m - j));
        if (d <= R) continue;
        m_pBits[(ptrdiff_t)y * m_rowLength + x] = d < m ? ring(m - d) : 0;
      }
    }
  }
}

void CAlphaDIB::ClearCornerAlpha(int radius) {
  if (m_pBits == nullptr || radius < 1) return;
  const int W = m_width, H = m_rows;
  const int64_t r = CornerRadius(radius, W, H), r16 = 16 * r;
  for (int64_t i = 0; i < r; i++) {
    // From the side edge inward until the first pixel inside the circle.
    for (int64_t j = 0; j < r; j++) {
      const int64_t d = ISqrt((__int128)(16 * (r - j)) * (16 * (r - j)) +
                              (__int128)(16 * (r - i)) * (16 * (r - i)));
      if (d <= r16) break;
      const int64_t px[4] = {j, W - 1 - j, j, W - 1 - j};
      const int64_t py[4] = {i, i, H - 1 - i, H - 1 - i};
      for (int c = 0; c < 4; c++) m_pBits[(ptrdiff_t)py[c] * m_rowLength + px[c]] &= 0xFFFFFF;
    }
  }
}

void CAlphaDIB::PrintParams(int a, int b, int c, int d, int e, int f, const CQVDibDC* dc) {
  printf("%d,%d,%d,%d,%d,%d\n", a, b, c, d, e, f);
  if (dc != nullptr) printf("%d,%d\n", dc->GetDeviceX(), dc->GetDeviceY());
  fflush(stdout);
}
