// CQVDibDC: construction, pixel addressing and the operations that return a
// new bitmap (copies and resampling).
#include "graphics/dibdc.h"

#include <string.h>

#include <memory>
#include <new>
#include <vector>

#include "graphics/pixelops.h"
#include "util/qvdiag.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixels are read as little-endian 0xAABBGGRR words");

namespace {

// Width rounded up to a multiple of 4, at least 1.
int RoundRow(int64_t w) {
  if (w < 1) return 1;
  int64_t r = (w + 3) / 4 * 4;
  return r > INT32_MAX ? INT32_MAX : (int)r;
}

int AtLeast1(int64_t v) {
  if (v < 1) return 1;
  return v > INT32_MAX ? INT32_MAX : (int)v;
}

uint32_t Byte(uint32_t p, int i) {
  return (p >> (8 * i)) & 0xFF;
}

}  // namespace

CQVDibDC::CQVDibDC(int width, int height, int x, int y, int mode, uint32_t flags) {
  m_width = width;
  m_height = height;
  m_deviceX = x;
  m_deviceY = y;
  m_ownsPixels = 1;
  if (flags & QVDC_GUARD_BORDER) {
    m_rowLength = RoundRow((int64_t)width + 1);
    m_rows = AtLeast1((int64_t)height + 1);
  } else {
    m_rowLength = RoundRow(width);
    m_rows = AtLeast1(height);
  }
  m_flags = flags;
  if (mode == 2) m_flags &= ~(uint32_t)QVDC_MIRRORED;
  if (mode == 1) m_flags |= QVDC_MODE1;
  Allocate();
  CDXYRect clip(x, y, width, m_rows);
  SetDeviceClip(&clip);
}

CQVDibDC::CQVDibDC(int width, int height) {
  m_width = width;
  m_height = height;
  m_rowLength = RoundRow(width);
  m_rows = AtLeast1(height);
  m_ownsPixels = 1;
  Allocate();
}

CQVDibDC::CQVDibDC() {}

CQVDibDC::CQVDibDC(CQVDibDC* parent, int x, int y, int w, int h, int* dx, int* dy) {
  CQVRect r(x, y, w, h);
  InitView(parent, r, dx, dy);
}

CQVDibDC::CQVDibDC(CQVDibDC* parent, CQVRect& r, int* dx, int* dy) {
  InitView(parent, r, dx, dy);
}

void CQVDibDC::InitView(CQVDibDC* parent, CQVRect& r, int* dx, int* dy) {
  if (r.x < 0 || r.y < 0) AssertFailed(__FILE__, __LINE__, 1);
  int64_t left = r.x, top = r.y, right = (int64_t)r.x + r.width, bottom = (int64_t)r.y + r.height;
  const int64_t pw = parent != nullptr ? parent->m_rowLength : 0;
  const int64_t ph = parent != nullptr ? parent->m_rows : 0;
  left = left < 0 ? 0 : (left > pw ? pw : left);
  top = top < 0 ? 0 : (top > ph ? ph : top);
  right = right > pw ? pw : right;
  bottom = bottom > ph ? ph : bottom;
  const int w = right > left ? (int)(right - left) : 0;
  const int h = bottom > top ? (int)(bottom - top) : 0;
  if (dx != nullptr) *dx = (int)(left - r.x);
  if (dy != nullptr) *dy = (int)(top - r.y);
  r = CQVRect((int)left, (int)top, w, h);
  m_pParent = parent;
  m_viewX = m_originX = (int)left;
  m_viewY = m_originY = (int)top;
  m_width = m_rowLength = w;
  m_height = m_rows = h;
  m_ownsPixels = 0;
}

CQVDibDC::~CQVDibDC() {
  FlushDeferred();
  FreeBits(m_pBits);
  m_pBits = nullptr;
  delete[] m_pCoverage;
  delete m_pDirty;
  m_ownsPixels = 0;
}

void CQVDibDC::Allocate() {
  int64_t pixels = (int64_t)m_rowLength * m_rows;
  if (pixels > kMaxPixels) {
    AssertFailed(__FILE__, __LINE__, 1);
    return;
  }
  m_pBits = AllocBits(pixels * 4);
}

uint32_t* CQVDibDC::AllocBits(int64_t bytes) {
  uint32_t* p = nullptr;
  if (bytes > 0 && bytes / 4 <= kMaxPixels) p = new (std::nothrow) uint32_t[bytes / 4];
  if (p == nullptr) AssertFailed(__FILE__, __LINE__, 1);
  return p;
}

void CQVDibDC::FreeBits(uint32_t* bits) {
  delete[] bits;
}

bool CQVDibDC::AllocCoverageMask() {
  if (m_pCoverage != nullptr) return true;
  if (m_pBits == nullptr) return false;
  m_pCoverage = new (std::nothrow) uint8_t[(size_t)m_rowLength * m_rows]();
  return m_pCoverage != nullptr;
}

CQVDibDC* CQVDibDC::Flatten() {
  CQVDibDC* copy = new CQVDibDC(m_width, m_rows, 0, 0, 0, m_flags);
  copy->FillAllPixels(0);
  copy->DrawDIB(this, 0, 0);
  return copy;
}

uint32_t* CQVDibDC::GetBits() const {
  if (m_pParent != nullptr) return m_pParent->GetPixelAddress(m_viewX, m_viewY);
  return m_pBits;
}

bool CQVDibDC::HasPixels() const {
  return m_pParent != nullptr ? m_pParent->HasPixels() : m_pBits != nullptr;
}

CQVDibDC* CQVDibDC::PixelOwner(CQVDibDC* dib, int64_t& x, int64_t& y) {
  while (dib != nullptr && dib->m_pParent != nullptr) {
    x += dib->m_viewX;
    y += dib->m_viewY;
    dib = dib->m_pParent;
  }
  return dib;
}

bool CQVDibDC::SharePixels(CQVDibDC* a, CQVDibDC* b) {
  int64_t x = 0, y = 0;
  return a != nullptr && PixelOwner(a, x, y) == PixelOwner(b, x, y);
}

uint32_t* CQVDibDC::GetPixelAddress(int x, int y) {
  if (m_pParent != nullptr) {
    if (x < 0 || x >= m_rowLength || y < 0 || y >= m_rows) AssertFailed(__FILE__, __LINE__, 1);
    return m_pParent->GetPixelAddress(pixelops::SatInt((int64_t)x + m_viewX),
                                      pixelops::SatInt((int64_t)y + m_viewY));
  }
  if (m_pBits == nullptr) {
    AssertFailed(__FILE__, __LINE__, 1);
    return nullptr;
  }
  if (x < 0 || x >= m_rowLength || y < 0 || y >= m_rows) AssertFailed(__FILE__, __LINE__, 1);
  return m_pBits + (ptrdiff_t)y * m_rowLength + x;
}

uint32_t CQVDibDC::GetPixel(int x, int y) const {
  if (m_pParent != nullptr) {
    if (x < 0 || x >= m_rowLength || y < 0 || y >= m_rows) return 0;
    return m_pParent->GetPixel(pixelops::SatInt((int64_t)x + m_viewX),
                               pixelops::SatInt((int64_t)y + m_viewY));
  }
  if (m_pBits == nullptr || x < 0 || x >= m_rowLength || y < 0 || y >= m_rows) return 0;
  return m_pBits[(ptrdiff_t)y * m_rowLength + x];
}

void CQVDibDC::GetDeviceOrigin(int& x, int& y) const {
  x = m_originX + m_deviceX;
  y = m_originY + m_deviceY;
}

void CQVDibDC::SetOrigin(int x, int y) {
  m_originX = x - m_deviceX;
  m_originY = y - m_deviceY;
}

void CQVDibDC::SetColor(uint32_t colour) {
  if (m_pParent != nullptr) {
    m_pParent->SetColor(colour);
    return;
  }
  m_colour = colour;
}

void CQVDibDC::SetBkColor(uint32_t colour) {
  if (m_pParent != nullptr) {
    m_pParent->SetBkColor(colour);
    return;
  }
  m_bkColour = colour;
}

// ---------------------------------------------------------------------------
// New bitmaps

CQVDibDC* CQVDibDC::Clone(uint32_t flags) {
  uint32_t f = flags == 0xFFFFFFFF ? m_flags : flags;
  CQVDibDC* copy = new CQVDibDC(m_width, m_rows, 0, 0, 0, f);
  FlushDeferred();
  copy->DrawDIB(this, 0, 0);
  return copy;
}

CQVDibDC* CQVDibDC::Mirror(int horizontal, int vertical) {
  if (m_pParent != nullptr) {
    std::unique_ptr<CQVDibDC> flat(Flatten());
    return flat->Mirror(horizontal, vertical);
  }
  CQVDibDC* m = new CQVDibDC(m_width, m_rows, 0, 0, 0, m_flags | QVDC_MIRRORED);
  uint32_t* dst = m->GetBits();
  if (dst == nullptr || m_pBits == nullptr) return m;
  int rows = m_rows < m->m_rows ? m_rows : m->m_rows;
  int w = m_width;
  if (horizontal && vertical) {
    for (int y = 0; y < rows; y++) {
      const uint32_t* s = m_pBits + (ptrdiff_t)(m_rows - 1 - y) * m_rowLength;
      uint32_t* d = dst + (ptrdiff_t)y * m->m_rowLength;
      for (int x = 0; x < w; x++) d[x] = s[w - 1 - x];
    }
  } else if (horizontal) {
    for (int y = 0; y < rows; y++) {
      const uint32_t* s = m_pBits + (ptrdiff_t)y * m_rowLength;
      uint32_t* d = dst + (ptrdiff_t)y * m->m_rowLength;
      for (int x = 0; x < w; x++) d[x] = s[w - 1 - x];
    }
  } else if (vertical) {
    int n = m_rowLength < m->m_rowLength ? m_rowLength : m->m_rowLength;
    for (int y = 0; y < rows; y++) {
      memcpy(dst + (ptrdiff_t)y * m->m_rowLength,
             m_pBits + (ptrdiff_t)(m_rows - 1 - y) * m_rowLength, sizeof(uint32_t) * n);
    }
  }
  return m;
}

CQVDibDC* CQVDibDC::NewResampleTarget(int nw, int nh, uint32_t flags, uint32_t** dst) {
  CQVDibDC* out = new CQVDibDC(nw, nh, 0, 0, 0, flags);
  *dst = out->GetBits();
  if (*dst != nullptr && (m_pBits == nullptr || m_width < 1)) {
    // Nothing to read: the result is transparent.
    out->FillAllPixels(0);
    *dst = nullptr;
  }
  return out;
}

CQVDibDC* CQVDibDC::Resize(int newWidth, int newHeight, uint32_t flags) {
  if (m_pParent != nullptr) {
    std::unique_ptr<CQVDibDC> flat(Flatten());
    return flat->Resize(newWidth, newHeight, flags);
  }
  int nw = newWidth < 1 ? 1 : newWidth;
  int nh = newHeight < 1 ? 1 : newHeight;
  if (nw == m_width && nh == m_rows) return Clone(0xFFFFFFFF);
  uint32_t* dst = nullptr;
  CQVDibDC* out = NewResampleTarget(nw, nh, flags, &dst);
  if (dst == nullptr) return out;
  // Error-term walks give exactly floor(i * width / nw) without a division
  // per pixel.
  const int ystep = m_rows / nh, yrem = m_rows % nh;
  const int xstep = m_width / nw, xrem = m_width % nw;
  int sy = 0, yacc = 0;
  for (int j = 0; j < nh; j++) {
    const uint32_t* s = m_pBits + (ptrdiff_t)sy * m_rowLength;
    uint32_t* d = dst + (ptrdiff_t)j * out->m_rowLength;
    if (nw == m_width) {
      memcpy(d, s, sizeof(uint32_t) * nw);
    } else {
      int sx = 0, xacc = 0;
      for (int i = 0; i < nw; i++) {
        d[i] = s[sx];
        sx += xstep;
        xacc += xrem;
        if (xacc >= nw) {
          xacc -= nw;
          sx++;
        }
      }
    }
    sy += ystep;
    yacc += yrem;
    if (yacc >= nh) {
      yacc -= nh;
      sy++;
    }
  }
  return out;
}

namespace {

// The horizontal mixes of one source row, four 16-bit lanes per output
// column in the byte order of a pixel: the two source pixels of each column
// are gathered first, then every byte is weighted by its column's weights
// in hundredths (w1 for the right pixel, w0 for the left; 0 for the alpha
// lane), which the compiler turns into vector code. Sums stay below 2^15.
OVRA_ROW_KERNEL void MixColumns(const uint32_t* r, const int* x0, const int* x1, uint32_t* g0,
                                uint32_t* g1, const int16_t* w0, const int16_t* w1, int16_t* h,
                                int nw) {
  for (int i = 0; i < nw; i++) {
    g0[i] = r[x0[i]];
    g1[i] = r[x1[i]];
  }
  const uint8_t* b0 = reinterpret_cast<const uint8_t*>(g0);
  const uint8_t* b1 = reinterpret_cast<const uint8_t*>(g1);
  for (size_t k = 0; k < 4 * (size_t)nw; k++) h[k] = (int16_t)(b1[k] * w1[k] + b0[k] * w0[k]);
}

// The vertical mix of two rows of horizontal mixes by fy hundredths, written
// as bytes.
OVRA_ROW_KERNEL void MixRows(const int16_t* t, const int16_t* b, uint8_t* d, size_t n, int16_t fy) {
  const int16_t gy = (int16_t)(100 - fy);
  for (size_t k = 0; k < n; k++) d[k] = (uint8_t)pixelops::Div10000(b[k] * fy + t[k] * gy);
}

}  // namespace

CQVDibDC* CQVDibDC::ResizeSmooth(int newWidth, int newHeight, uint32_t flags) {
  if (m_pParent != nullptr) {
    std::unique_ptr<CQVDibDC> flat(Flatten());
    return flat->ResizeSmooth(newWidth, newHeight, flags);
  }
  int nw = newWidth < 1 ? 1 : newWidth;
  int nh = newHeight < 1 ? 1 : newHeight;
  if (m_width / nw >= 2 || m_rows / nh >= 2) return BoxFilterResize(nw, nh, flags);
  uint32_t* dst = nullptr;
  CQVDibDC* out = NewResampleTarget(nw, nh, flags, &dst);
  if (dst == nullptr) return out;
  // Column positions and weights (hundredths) once per output column, then
  // per source row the horizontal mixes (four 16-bit lanes per pixel, in the
  // byte order of a pixel), kept while successive output rows use the same
  // source rows; the vertical mix runs over whole rows and writes the bytes
  // (the alpha lane mixes to 0).
  const size_t lanes = 4 * (size_t)nw;
  std::vector<int> x0s, x1s;
  std::vector<uint32_t> g0, g1;
  std::vector<int16_t> w0, w1, h0, h1;
  try {
    x0s.resize(nw), x1s.resize(nw), g0.resize(nw), g1.resize(nw);
    w0.resize(lanes), w1.resize(lanes), h0.resize(lanes), h1.resize(lanes);
  } catch (const std::bad_alloc&) {
    out->FillAllPixels(0);
    return out;
  }
  for (int i = 0; i < nw; i++) {
    int64_t x0 = (int64_t)i * m_width / nw;
    x0s[i] = (int)x0;
    x1s[i] = x0 + 1 < m_width ? (int)x0 + 1 : (int)x0;
    const int16_t fx = (int16_t)((int64_t)i * m_width * 100 / nw - 100 * x0);
    for (int c = 0; c < 3; c++) {
      w0[4 * (size_t)i + c] = (int16_t)(100 - fx);
      w1[4 * (size_t)i + c] = fx;
    }
  }
  auto mixRow = [&](int64_t y, int16_t* h) {
    MixColumns(m_pBits + (ptrdiff_t)y * m_rowLength, x0s.data(), x1s.data(), g0.data(), g1.data(),
               w0.data(), w1.data(), h, nw);
  };
  int64_t have0 = -1, have1 = -1;
  for (int j = 0; j < nh; j++) {
    int64_t y0 = (int64_t)j * m_rows / nh;
    int64_t y1 = y0 + 1 < m_rows ? y0 + 1 : y0;
    const int16_t fy = (int16_t)((int64_t)j * m_rows * 100 / nh - 100 * y0);
    if (have0 != y0) {
      if (have1 == y0) {
        h0.swap(h1);
        have1 = -1;
      } else {
        mixRow(y0, h0.data());
      }
      have0 = y0;
    }
    if (have1 != y1) {
      mixRow(y1, h1.data());
      have1 = y1;
    }
    MixRows(h0.data(), h1.data(), reinterpret_cast<uint8_t*>(dst + (ptrdiff_t)j * out->m_rowLength),
            lanes, fy);
  }
  return out;
}

CQVDibDC* CQVDibDC::BoxFilterResize(int newWidth, int newHeight, uint32_t flags) {
  if (m_pParent != nullptr) {
    std::unique_ptr<CQVDibDC> flat(Flatten());
    return flat->BoxFilterResize(newWidth, newHeight, flags);
  }
  int nw = newWidth < 1 ? 1 : newWidth;
  int nh = newHeight < 1 ? 1 : newHeight;
  CQVDibDC* out = new CQVDibDC(nw, nh, 0, 0, 0, flags);
  uint32_t* dst = out->GetBits();
  if (dst == nullptr) return out;
  for (int y = 0; y < nh; y++) {
    uint32_t* d = dst + (ptrdiff_t)y * out->m_rowLength;
    for (int x = 0; x < nw; x++) d[x] = BoxAverage(this, x, y, nw, nh);
  }
  return out;
}

uint32_t CQVDibDC::BoxAverage(const CQVDibDC* src, int x, int y, int nw, int nh) {
  if (src == nullptr || src->m_pBits == nullptr || nw < 1 || nh < 1) return 0;
  const int64_t width = src->m_width, rows = src->m_rows;
  // Covered span in 1/256 pixels; the products pass 32 bits for large
  // bitmaps, so everything here is 64-bit.
  const int64_t xs = 256 * (int64_t)x * width / nw, xe = (256 * (int64_t)x + 256) * width / nw;
  const int64_t ys = 256 * (int64_t)y * rows / nh, ye = (256 * (int64_t)y + 256) * rows / nh;
  const int64_t fx0 = xs / 256, lx = (xe - 1) / 256;
  const int64_t fy0 = ys / 256, ly = (ye - 1) / 256;
  int64_t wxf = 256 - xs % 256, wxl = xe - 256 * lx;
  int64_t wyf = 256 - ys % 256, wyl = ye - 256 * ly;
  int64_t nix = lx - fx0 - 1, niy = ly - fy0 - 1;
  if (lx >= width || ly >= rows || wxf < 0 || wxf > 256 || wxl < 0 || wxl > 256 || wyf < 0 ||
      wyf > 256 || wyl < 0 || wyl > 256)
    AssertFailed(__FILE__, __LINE__, 1);
  // When an axis is enlarged the span lies inside one source column (or row):
  // first and last are the same pixel, so it takes the whole covered width
  // once instead of being counted as both edges.
  if (lx == fx0) wxf = xe - xs, wxl = 0, nix = 0;
  if (ly == fy0) wyf = ye - ys, wyl = 0, niy = 0;

  uint64_t sum[4] = {0, 0, 0, 0};
  auto add = [&](int64_t cx, int64_t cy, int64_t w) {
    // Pixels outside the source count as transparent.
    uint32_t p =
        (cx >= 0 && cx < width && cy >= 0 && cy < rows) ? src->GetPixel((int)cx, (int)cy) : 0;
    for (int c = 0; c < 4; c++) sum[c] += (uint64_t)((int64_t)Byte(p, c) * w);
  };
  const int64_t c00 = wyf * wxf / 256, c10 = wyf * wxl / 256;
  const int64_t c01 = wyl * wxf / 256, c11 = wyl * wxl / 256;
  add(fx0, fy0, c00);
  add(lx, fy0, c10);
  add(fx0, ly, c01);
  add(lx, ly, c11);
  for (int64_t r = fy0 + 1; r < ly; r++) {
    add(fx0, r, wxf);
    add(lx, r, wxl);
    if (r < 0 || r >= rows) continue;
    const uint32_t* row = src->m_pBits + (ptrdiff_t)r * src->m_rowLength;
    int64_t cEnd = lx < width ? lx : width;
    for (int64_t c = fx0 + 1 > 0 ? fx0 + 1 : 0; c < cEnd; c++) {
      for (int k = 0; k < 4; k++) sum[k] += (uint64_t)Byte(row[c], k) * 256;
    }
  }
  for (int64_t c = fx0 + 1; c < lx; c++) {
    add(c, fy0, wyf);
    add(c, ly, wyl);
  }
  const int64_t d = c00 + c10 + c01 + c11 + (wxl + wxf) * niy + (wyl + wyf + 256 * niy) * nix;
  if (d <= 0) return 0;
  uint32_t v = 0;
  for (int c = 0; c < 4; c++) {
    uint64_t q = sum[c] / (uint64_t)d;
    v |= (uint32_t)(q > 255 ? 255 : q) << (8 * c);
  }
  return v;
}

CQVDibDC* CQVDibDC::Downsample(int k) {
  if (m_pParent != nullptr) {
    std::unique_ptr<CQVDibDC> flat(Flatten());
    return flat->Downsample(k);
  }
  if (k < 1) k = 1;
  const int ow = m_width / k < 1 ? 1 : m_width / k;
  const int oh = m_rows / k < 1 ? 1 : m_rows / k;
  CQVDibDC* out = new CQVDibDC(ow, oh, 0, 0, 0, 0);
  uint32_t* dst = out->GetBits();
  if (dst == nullptr) return out;
  const uint64_t area = (uint64_t)k * (uint64_t)k;
  for (int j = 0; j < oh; j++) {
    for (int i = 0; i < ow; i++) {
      // Block pixels outside the source (a source smaller than one block)
      // count as transparent.
      uint64_t sum[4] = {0, 0, 0, 0};
      int64_t x0 = (int64_t)i * k, y0 = (int64_t)j * k;
      int64_t x1 = x0 + k < m_width ? x0 + k : m_width;
      int64_t y1 = y0 + k < m_rows ? y0 + k : m_rows;
      for (int64_t yy = y0; yy < y1 && m_pBits != nullptr; yy++) {
        const uint32_t* row = m_pBits + (ptrdiff_t)yy * m_rowLength;
        for (int64_t xx = x0; xx < x1; xx++) {
          for (int c = 0; c < 4; c++) sum[c] += Byte(row[xx], c);
        }
      }
      uint32_t v = 0;
      for (int c = 0; c < 4; c++) v |= (uint32_t)(sum[c] / area) << (8 * c);
      dst[(ptrdiff_t)j * out->m_rowLength + i] = v;
    }
  }
  return out;
}
