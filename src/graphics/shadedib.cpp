// CShadeDIB: virtual height, layer copy, colouring and gloss of a mask.
// Every read of the mask goes through GetPixelAddress (the stretched rows);
// every write into a target is cut to the target's width and rows.
#include "graphics/shadedib.h"

#include "graphics/colormap.h"

namespace {

uint32_t Byte(uint32_t p, int i) {
  return (p >> (8 * i)) & 0xFF;
}

int64_t Min64(int64_t a, int64_t b) {
  return a < b ? a : b;
}

int64_t Max64(int64_t a, int64_t b) {
  return a > b ? a : b;
}

// Adds v to each colour byte, saturating at `top` (and at 0 below); the top
// byte is kept.
uint32_t AddToColour(uint32_t p, int64_t v, int64_t top) {
  uint32_t out = p & 0xFF000000;
  for (int c = 0; c < 3; c++) {
    int64_t ch = (int64_t)Byte(p, c) + v;
    ch = ch < 0 ? 0 : (ch > top ? top : ch);
    out |= (uint32_t)ch << (8 * c);
  }
  return out;
}

// Brightening where the mask covers the pixel with coverage m: full
// coverage over an opaque pixel takes the whole amount, anything else the
// amount scaled by the pixel's alpha and the coverage.
void Brighten(uint32_t* t, uint32_t m, int64_t a) {
  const uint32_t top = *t >> 24;
  if (m >= 16 && top == 255) {
    *t = AddToColour(*t, a, 255);
  } else {
    const int64_t k = ((int64_t)top * (m < 16 ? m : 16)) >> 4;
    *t = AddToColour(*t, (k * a) >> 8, 255);
  }
}

}  // namespace

CShadeDIB::CShadeDIB(int width, int height, uint32_t flags) : CQVDibDC(width, height) {
  m_shadeFlags = flags;
  m_logicalRows = m_rows;
  FillAllPixels(0);
}

CShadeDIB::~CShadeDIB() {}

void CShadeDIB::SetVirtualHeight(int height) {
  m_logicalRows = height > 0 ? height : m_rows;
}

uint32_t* CShadeDIB::GetPixelAddress(int x, int y) {
  if (m_logicalRows == m_rows || m_pBits == nullptr) return CQVDibDC::GetPixelAddress(x, y);
  const int64_t S = m_rows, L = m_logicalRows, m = Min64(S, L) / 2;
  int64_t r;
  if (y <= m) {
    r = y;
  } else if (y > L - m) {
    r = Max64(S / 2, (int64_t)y + S - L);
  } else {
    r = S / 2;
  }
  return CQVDibDC::GetPixelAddress(x, (int)r);
}

bool CShadeDIB::ClipBlock(const CQVDibDC* target, int64_t& x, int64_t& y, int64_t& sx, int64_t& sy,
                          int64_t& w, int64_t& h) const {
  if (target == nullptr || m_pBits == nullptr || target->GetBits() == nullptr) return false;
  // A negative start on either side moves both starts alike.
  const int64_t dx = Max64(Max64(-x, -sx), 0), dy = Max64(Max64(-y, -sy), 0);
  x += dx;
  sx += dx;
  w -= dx;
  y += dy;
  sy += dy;
  h -= dy;
  w = Min64(w, Min64((int64_t)m_width - sx, (int64_t)target->GetWidth() - x));
  h = Min64(h, Min64((int64_t)m_logicalRows - sy, (int64_t)target->GetRowCount() - y));
  // Targets are addressed by their stored rows too.
  w = Min64(w, (int64_t)target->GetRowLength() - x);
  return w >= 1 && h >= 1;
}

void CShadeDIB::CopyLayer(CQVDibDC* target, int x, int y, int srcX, int srcY, int w, int h) {
  int64_t X = x, Y = y, SX = srcX, SY = srcY, W = w, H = h;
  if (!ClipBlock(target, X, Y, SX, SY, W, H)) return;
  for (int64_t r = 0; r < H; r++) {
    const uint32_t* s = GetPixelAddress((int)SX, (int)(SY + r));
    uint32_t* d = target->GetPixelAddress((int)X, (int)(Y + r));
    for (int64_t i = 0; i < W; i++) {
      const uint32_t g = Byte(s[i], 2), a = Byte(s[i], 3);
      d[i] = g | (g | a) << 8 | (g | a) << 16 | a << 24;
    }
  }
}

void CShadeDIB::ColorizeSolid(CQVDibDC* target, int x, int y, int reserved, uint32_t colour,
                              uint32_t flags, int alpha) {
  Colorize(target, x, y, reserved, colour, colour, 0, alpha);
}

void CShadeDIB::Colorize(CQVDibDC* target, int x, int y, int reserved, uint32_t colourTop,
                         uint32_t colourBottom, uint32_t flags, int alpha) {
  if (target == nullptr) return;
  CColorRamp ramp(colourTop, colourBottom);
  if (!(m_shadeFlags & SHADEDIB_LIST_MODE)) {
    ColorizeBlock(target, x, y, 0, 0, m_width, m_logicalRows, ramp, flags, alpha);
    return;
  }
  for (int i = 0; i < m_edge.GetCount(); i++) {
    const CQVRect r = m_edge.GetRect(i);
    ColorizeBlock(target, x + r.x, y + r.y, r.x, r.y, r.width, r.height, ramp, flags, alpha);
  }
  const int R = target->GetRowCount();
  const CQVRect bounds(0, 0, target->GetWidth(), R);
  for (int i = 0; i < m_solid.GetCount(); i++) {
    CQVRect r = m_solid.GetRect(i);
    r.Offset(x, y);
    // The gradient fill does not clip: keep it inside the target.
    CQVRect a = r.Intersection(bounds);
    if (a.IsEmpty()) continue;
    target->FillGradientRect(a, ramp.ShapedColorAt(r.y, R),
                             ramp.ShapedColorAt((int)r.GetBottom(), R), 1, nullptr, 255);
  }
}

void CShadeDIB::ColorizeBlock(CQVDibDC* target, int x, int y, int sx, int sy, int w, int h,
                              const CColorRamp& ramp, uint32_t flags, int alpha) {
  int64_t X = x, Y = y, SX = sx, SY = sy, W = w, H = h;
  if (!ClipBlock(target, X, Y, SX, SY, W, H)) return;
  alpha &= 0xFF;
  const int R = target->GetRowCount();
  for (int64_t r = 0; r < H; r++) {
    uint32_t c = ramp.ColorAt((int)(Y + r), R) | 0xFF000000;
    if (alpha != 255) {
      c = (Byte(c, 0) * alpha) >> 8 | ((Byte(c, 1) * alpha) >> 8) << 8 |
          ((Byte(c, 2) * alpha) >> 8) << 16 | (uint32_t)alpha << 24;
    }
    const uint32_t* s = GetPixelAddress((int)SX, (int)(SY + r));
    uint32_t* d = target->GetPixelAddress((int)X, (int)(Y + r));
    for (int64_t i = 0; i < W; i++) {
      const uint32_t m = Byte(s[i], 0), L = Byte(s[i], 2), S = Byte(s[i], 3);
      if (m == 0) continue;
      if (S == 0) {
        d[i] = c;
        continue;
      }
      const uint32_t st = alpha == 255 ? S : (S * alpha) >> 8;
      uint32_t n = 0;
      if (L != 0) {
        n = AddToColour(c, (st * L) >> 8, 255) & 0xFFFFFF;
      } else {
        // Strengths above 127 would go negative; they darken to black.
        const int64_t f = Max64(255 - 2 * (int64_t)st, 0);
        for (int k = 0; k < 3; k++) n |= (uint32_t)((Byte(c, k) * f) >> 8) << (8 * k);
      }
      if (m >= 16) {
        d[i] = n | (uint32_t)alpha << 24;
        continue;
      }
      uint32_t wt = (m * 255) >> 4;
      if (alpha != 255) wt = (wt * alpha) >> 8;
      if (flags & SHADEDIB_BLEND_EDGES) {
        const uint32_t t = d[i];
        uint32_t v = ((Byte(t, 3) * (255 - wt) + 255 * wt) >> 8) << 24;
        for (int k = 0; k < 3; k++)
          v |= ((Byte(t, k) * (255 - wt) + Byte(n, k) * wt) >> 8) << (8 * k);
        d[i] = v;
      } else {
        d[i] = n | wt << 24;
      }
    }
  }
}

void CShadeDIB::AddGloss(CQVDibDC* target, int x, int y, int startAmount, int endAmount,
                         int bottomAmount, int edgeRows) {
  int64_t dx = x, dy = y, sx = 0, sy = 0, W = m_width, H = m_logicalRows;
  if (!ClipBlock(target, dx, dy, sx, sy, W, H)) return;
  const int64_t R = target->GetRowCount();
  const int64_t start = startAmount, span = (int64_t)endAmount - startAmount;
  const int64_t half = Min64(H, R / 2);
  auto coverage = [&](int64_t row, int64_t col) {
    return Byte(GetPixelAddress((int)(sx + col), (int)(sy + row))[0], 0);
  };
  auto brightenRow = [&](int64_t srow, int64_t drow, int64_t a) {
    if (srow < 0 || srow >= m_logicalRows || drow < 0 || drow >= R) return;
    const uint32_t* s = GetPixelAddress((int)sx, (int)srow);
    uint32_t* d = target->GetPixelAddress((int)dx, (int)drow);
    for (int64_t i = 0; i < W; i++) {
      const uint32_t m = Byte(s[i], 0);
      if (m > 0) Brighten(&d[i], m, a);
    }
  };

  int64_t first = -1;
  for (int64_t r = 0; r < half && first < 0; r++) {
    for (int64_t i = 0; i < W; i++) {
      if (coverage(r, i) != 0) {
        first = r;
        break;
      }
    }
  }
  const int64_t edge = Min64(half - first, edgeRows);
  const int64_t body = half - edge;
  for (int64_t r = 0; r < body; r++) brightenRow(sy + r, dy + r, start + r * span / half);
  if (body >= 0 && edge > 0 && half > 0) {
    for (int64_t k = 0; k < edge; k++) {
      const int64_t r = body + k;
      int64_t a = start + r * span / half;
      if (k == edge - 1) a /= 2;
      // Runs of covered pixels, each widened by one pixel on both sides.
      for (int64_t i = 0; i < W;) {
        if (coverage(r, i) == 0) {
          i++;
          continue;
        }
        int64_t e = i;
        while (e < W && coverage(r, e) != 0) e++;
        GlossEdgeRun(target, sx + i - 1, sy + r, dx + i - 1, dy + r, e - i + 2, (int)a, k, edge);
        i = e;
      }
    }
  }
  if (bottomAmount > 0 && R >= 2) {
    const int64_t n = R / 2;
    for (int64_t i = 0; i < n; i++)
      brightenRow(sy + R - n + i, dy + R - n + i, i * bottomAmount / n);
  }
}

void CShadeDIB::GlossEdgeRun(CQVDibDC* target, int64_t cs, int64_t srow, int64_t cd, int64_t drow,
                             int64_t n, int amount, int64_t k, int64_t E) {
  if (srow < 0 || srow >= m_logicalRows || drow < 0 || drow >= target->GetRowCount()) return;
  const int64_t inset = Min64(16 * E - (int64_t)ISqrt(256 * (E * E - k * k)), 8 * n);
  const int64_t span = 16 * n - 2 * inset;
  if (span <= 0) return;
  const int64_t d = cd - Min64(cs, 0);
  const int64_t ss = Max64(cs, 0) - Min64(d, 0), ds = Max64(d, 0);
  const int64_t c = Min64(n + Min64(cs, 0) + Min64(d, 0),
                          Min64((int64_t)m_width - ss, (int64_t)target->GetWidth() - ds));
  if (c < 1) return;
  const uint32_t* s = GetPixelAddress(0, (int)srow);
  uint32_t* t = target->GetPixelAddress(0, (int)drow);
  auto cover = [&](int64_t i) -> int64_t {
    const int64_t col = ss + i;
    if (i >= c || col >= m_width) return 0;
    return Min64(Byte(s[col], 0), 16);
  };
  const int64_t out0 = ds + (inset >> 4);
  for (int64_t j = 0; 16 * j < span; j++) {
    const int64_t col = out0 + j;
    if (col >= target->GetWidth()) break;
    const int64_t p = j * c * 16384 / span;
    const int64_t i = p >> 10, f = p & 1023;
    const int64_t weight = cover(i) * (1024 - f) + cover(i + 1) * f;
    if (weight < 1024) continue;
    // The target is premultiplied: colour bytes stop at its alpha.
    const int64_t T = t[col] >> 24;
    const int64_t g = ((weight >> 10) * amount * T) >> 12;
    t[col] = AddToColour(t[col], g, T);
  }
}
