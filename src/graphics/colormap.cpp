#include "graphics/colormap.h"

#include <new>

#include "graphics/dibdc.h"
#include "util/qvdiag.h"

namespace {

int Red(uint32_t c) {
  return (int)(c & 0xFF);
}
int Green(uint32_t c) {
  return (int)((c >> 8) & 0xFF);
}
int Blue(uint32_t c) {
  return (int)((c >> 16) & 0xFF);
}
uint32_t Pack(int r, int g, int b) {
  return (uint32_t)(r & 0xFF) | ((uint32_t)(g & 0xFF) << 8) | ((uint32_t)(b & 0xFF) << 16);
}
int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// One 5-bit or 6-bit field of a dither pattern: the level on the other side
// of v from the nearest level, so that successive patterns alternate around v.
int QuantField(int v, int levels) {
  int q = v * levels / 255;
  int lo = q * 255 / levels;
  int hi = (q * 255 + 255) / levels;
  int nearer = (hi - v < v - lo) ? q + 1 : q;
  int e = nearer * 255 / levels - v;
  if (e < 0) return q + 1;
  if (e > 0) return q;
  return nearer;
}

}  // namespace

uint64_t ISqrt(__int128 v) {
  if (v <= 0) return 0;
  using u128 = unsigned __int128;
  u128 x = (u128)v;
  u128 bit = (u128)1 << 30;
  while (bit < x && (bit << 2) != 0 && (bit << 2) <= x) bit <<= 2;
  while (bit > x) bit >>= 2;
  u128 res = 0;
  while (bit != 0) {
    if (x >= res + bit) {
      x -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
    bit >>= 2;
  }
  return (uint64_t)res;
}

uint32_t MixColorFraction(uint32_t first, uint32_t second, int t, int n) {
  if (n < 1) return first & 0xFFFFFF;
  auto mix = [&](int a, int b) { return (int)(((int64_t)a * (n - t) + (int64_t)b * t) / n); };
  return Pack(mix(Red(first), Red(second)), mix(Green(first), Green(second)),
              mix(Blue(first), Blue(second)));
}

int Quant5Error(int level, int v) {
  return level * 255 / 31 - v;
}

int Quant6Error(int level, int v) {
  return level * 255 / 63 - v;
}

// ---------------------------------------------------------------------------
// CColorRamp

CColorRamp::CColorRamp(uint32_t colour1, uint32_t colour2)
    : m_r1(Red(colour1)),
      m_g1(Green(colour1)),
      m_b1(Blue(colour1)),
      m_r2(Red(colour2)),
      m_g2(Green(colour2)),
      m_b2(Blue(colour2)),
      m_kind(0) {}

int CColorRamp::WeightAt(int p, int n) const {
  if (n < 1) return 0;
  const __int128 N = n, P = p;
  switch (m_kind) {
    case 0:
      return (int)(P * 255 / N);
    case 1:
      return (int)((int64_t)ISqrt(N * N - (N - P) * (N - P)) * 255 / N);
    case 2:
      return (int)(255 - (int64_t)ISqrt(N * N - P * P) * 255 / N);
    case 3: {
      __int128 u = (N - P) / 2 + N / 2;
      return (int)((int64_t)ISqrt(N * N - u * u) * 255 / N);
    }
    default:
      return 0;
  }
}

int CColorRamp::ShapedWeightAt(int p, int n) const {
  if (n < 1) return 0;
  const __int128 N = n, P = p;
  __int128 t = P * 255 / N;
  const __int128 a = 480 * N / 100, b = 16 * N, d = b - a;
  switch (m_kind) {
    case 1:
      t = WeightAt(p, n);
      if (t >= 256) AssertFailed(__FILE__, __LINE__, 1);
      break;
    case 2:
      if (N * N - P * P < 0) AssertFailed(__FILE__, __LINE__, 1);
      t = WeightAt(p, n);
      break;
    case 3: {
      __int128 u = ((N - P) * d * 16) / b + a;
      t = (int64_t)ISqrt(b * b - u * u) * 255 / (int64_t)ISqrt(b * b - a * a);
      break;
    }
    case 4: {
      __int128 u = (P * d * 16) / b + a;
      if (b * b - u * u < 0) AssertFailed(__FILE__, __LINE__, 1);
      t = 255 - (int64_t)ISqrt(b * b - u * u) * 255 / (int64_t)ISqrt(b * b - a * a);
      break;
    }
    default:
      break;
  }
  return (int)t;
}

// Positions outside 0..n give weights outside 0..255; they are held at the
// ends so that channels never spill into their neighbours.
uint32_t CColorRamp::Mix(int t) const {
  t = Clamp(t, 0, 255);
  return Pack((t * m_r2 + (255 - t) * m_r1) >> 8, (t * m_g2 + (255 - t) * m_g1) >> 8,
              (t * m_b2 + (255 - t) * m_b1) >> 8);
}

uint32_t CColorRamp::ColorAt(int p, int n) const {
  return Mix(WeightAt(p, n)) | 0xFF000000;
}

uint32_t CColorRamp::ShapedColorAt(int p, int n) const {
  return Mix(ShapedWeightAt(p, n));
}

// ---------------------------------------------------------------------------
// Colour maps

CNonLinearColorMap::CNonLinearColorMap(int count, int split, uint32_t colour1, uint32_t colour2)
    : CColorMap(count, split),
      m_r1(Red(colour1)),
      m_g1(Green(colour1)),
      m_b1(Blue(colour1)),
      m_r2(Red(colour2)),
      m_g2(Green(colour2)),
      m_b2(Blue(colour2)) {}

int CNonLinearColorMap::WeightAt(int i) const {
  int64_t s = m_position, m = (int64_t)m_count - m_position;
  int64_t num, den;
  if (i >= m_position) {
    int64_t d = (int64_t)i - s;
    int64_t a = ISqrt(m * m - (m / 2) * (m / 2));
    num = ((int64_t)ISqrt(m * m - (d / 2) * (d / 2)) - a) * 256;
    den = m - a;
  } else {
    int64_t a = ISqrt(s * s - (s / 2) * (s / 2));
    int64_t d = (s - i) / 2;
    num = ((int64_t)ISqrt(s * s - d * d) - a) * 256;
    den = s - a;
  }
  // A side of fewer than two positions has no arc: only the split itself
  // carries colour 2.
  if (den <= 0) return i == m_position ? 256 : 0;
  return Clamp((int)(num / den), 0, 256);
}

uint32_t CNonLinearColorMap::GetColor(int index) const {
  int w = WeightAt(index);
  return Pack((w * m_r2 + (256 - w) * m_r1) >> 8, (w * m_g2 + (256 - w) * m_g1) >> 8,
              (w * m_b2 + (256 - w) * m_b1) >> 8);
}

C3PosColorMap::C3PosColorMap(int count, int middle, uint32_t colour1, uint32_t colour2,
                             uint32_t colour3)
    : CColorMap(count, middle), m_colour1(colour1), m_colour2(colour2), m_colour3(colour3) {}

C3PosColorMap::C3PosColorMap(int count, uint32_t colour)
    : CColorMap(count, (int)(2 * (int64_t)count / 3)), m_colour1(colour), m_colour2(colour) {
  auto lift = [](int c) { return (c < 195 ? c : 195) + 60; };
  m_colour3 = Pack(lift(Red(colour)), lift(Green(colour)), lift(Blue(colour)));
}

uint32_t C3PosColorMap::GetColor(int index) const {
  int i = index > m_count - 1 ? m_count - 1 : index;
  if (i < 0) i = 0;
  if (i < m_position) return MixColorFraction(m_colour1, m_colour2, i, m_position);
  return MixColorFraction(m_colour2, m_colour3, i - m_position, m_count - m_position);
}

// ---------------------------------------------------------------------------
// CDitherPattern

void CDitherPattern::Reset() {
  m_pattern = 0;
  m_length = 0;
  m_position = 0;
  m_repeat = 0;
  m_lastRed = m_lastGreen = m_lastBlue = -1;
}

void CDitherPattern::SetColor(int red, int green, int blue) {
  if (red == m_lastRed && green == m_lastGreen && blue == m_lastBlue) {
    m_repeat ^= 1;
  } else {
    m_repeat = 0;
  }
  m_lastRed = red;
  m_lastGreen = green;
  m_lastBlue = blue;
  m_length = 0;
  m_position = 0;
  int r = QuantField(Clamp(red, 0, 255), 31);
  int g = QuantField(Clamp(green, 0, 255), 63);
  int b = QuantField(Clamp(blue, 0, 255), 31);
  m_pattern = (uint32_t)((r << 11) | (g << 5) | b) & 0xFFFF;
  m_length = 1;
}

void CDitherPattern::ResetColor(uint32_t colour) {
  Reset();
  SetColor(Red(colour), Green(colour), Blue(colour));
}

void CDitherPattern::FillRun(uint32_t* pixels, int n, int offset) {
  if (m_length == 0) return;
  if (m_repeat) offset += m_length / 2;
  m_position = offset % m_length;
  if (m_position < 0) m_position += m_length;
  for (int i = 0; i < n; i++) pixels[i] = m_pattern;
}

void CDitherPattern::AddToRow(uint32_t* pixels, int n, int value) const {
  int dr = m_lastRed < 0 ? 0 : m_lastRed;
  int dg = m_lastGreen < 0 ? 0 : m_lastGreen;
  int db = m_lastBlue < 0 ? 0 : m_lastBlue;
  for (int i = 0; i < n; i++) {
    uint32_t p = pixels[i];
    int r = Clamp((int)(p & 0xFF) + dr, 0, 255);
    int g = Clamp((int)((p >> 8) & 0xFF) + dg, 0, 255);
    int b = Clamp((int)((p >> 16) & 0xFF) + db, 0, 255);
    pixels[i] = (p & 0xFF000000) | Pack(r, g, b);
  }
}

// ---------------------------------------------------------------------------
// CGradient2D

CGradient2D::~CGradient2D() {
  FreeTables();
  FreeDIB();
}

void CGradient2D::FreeTables() {
  delete[] m_pLengths;
  delete[] m_pPatterns;
  m_pLengths = m_pPatterns = nullptr;
  m_size = 0;
}

void CGradient2D::SetColors2(uint32_t colour1, uint32_t colour2, int size) {
  if (size == m_size && colour1 == m_colour1 && colour2 == m_colour2 && m_kind == 2) return;
  m_colour1 = colour1;
  m_colour2 = colour2;
  m_colour3 = 0;
  m_kind = 2;
  Build(size);
}

void CGradient2D::SetColors3(uint32_t colour1, uint32_t colour2, uint32_t colour3, int size) {
  if (size == m_size && colour1 == m_colour1 && colour2 == m_colour2 && colour3 == m_colour3 &&
      m_kind == 3)
    return;
  m_colour1 = colour1;
  m_colour2 = colour2;
  m_colour3 = colour3;
  m_kind = 3;
  Build(size);
}

void CGradient2D::Build(int n) {
  if (n != m_size) FreeTables();
  if (n < 1) return;
  if (m_pLengths == nullptr) {
    m_pLengths = new (std::nothrow) uint32_t[n];
    m_pPatterns = new (std::nothrow) uint32_t[n];
    if (m_pLengths == nullptr || m_pPatterns == nullptr) {
      AssertFailed(__FILE__, __LINE__, 1);
      FreeTables();
      return;
    }
  }
  m_size = n;
  CColorRamp first(m_colour1, m_colour2);
  CColorRamp second(m_colour2, m_colour3);
  if (m_kind == 3) {
    first.SetKind(n < 200 ? 3 : 1);
    second.SetKind(n < 200 ? 4 : 2);
  }
  CDitherPattern dither;
  dither.ResetColor(m_colour1);
  uint32_t previous = m_colour1 & 0xFFFFFF;
  int half = n / 2;
  for (int i = 0; i < n; i++) {
    uint32_t c;
    if (m_kind != 3) {
      c = first.ShapedColorAt(i, n);
    } else if (i < half) {
      c = first.ShapedColorAt(i, half);
    } else {
      c = second.ShapedColorAt(i - half, n - half);
    }
    if (c != previous) dither.SetColor(Red(c), Green(c), Blue(c));
    previous = c;
    m_pPatterns[i] = dither.GetPattern();
    m_pLengths[i] = (uint32_t)dither.GetLength();
  }
}

uint32_t CGradient2D::ColorAt(int i) const {
  if (m_size < 2) return m_colour1;
  int p = Clamp(i, 0, m_size);
  int t = (int)(((int64_t)p << 8) / m_size);
  auto mix = [t](int a, int b) { return (b * t + a * (256 - t)) >> 8; };
  return Pack(mix(Red(m_colour1), Red(m_colour2)), mix(Green(m_colour1), Green(m_colour2)),
              mix(Blue(m_colour1), Blue(m_colour2)));
}

bool CGradient2D::IsSolid() const {
  if (m_kind == 3) return m_colour1 == m_colour2 && m_colour2 == m_colour3;
  if (m_kind == 2) return m_colour1 == m_colour2;
  return true;
}

void CGradient2D::FillRows(uint32_t* pixels, int value, int start, int width, int rows, int stride,
                           int percent) const {
  if (pixels == nullptr || width < 1) return;
  if (start < 0) start = 0;
  int n = m_size - start < rows ? m_size - start : rows;
  if (n < 1) return;
  uint32_t a = percent >= 100 ? 256 : (uint32_t)(percent * 256 / 100);
  for (int r = 0; r < n; r++) {
    uint32_t c = ColorAt(start + r);
    uint32_t* row = pixels + (ptrdiff_t)r * stride;
    if (percent >= 100) {
      for (int x = 0; x < width; x++) row[x] = c | 0xFF000000;
      continue;
    }
    uint32_t crb = (c & 0xFF00FF) * a, cg = (c & 0xFF00) * a;
    for (int x = 0; x < width; x++) {
      uint32_t p = row[x];
      uint32_t rb = (((p & 0xFF00FF) * (256 - a) + crb) >> 8) & 0xFF00FF;
      uint32_t g = (((p & 0xFF00) * (256 - a) + cg) >> 8) & 0xFF00;
      row[x] = rb | g | 0xFF000000;
    }
  }
}

CQVDibDC* CGradient2D::GetDIB() {
  if (m_pDIB == nullptr) {
    m_pDIB = new CQVDibDC(256, m_size);
    m_pDIB->FillColorMap(this, 0, 0, 0, 0, 256, m_size, 100);
    m_pDIB->EndDraw();
  }
  return m_pDIB;
}

void CGradient2D::FreeDIB() {
  delete m_pDIB;
  m_pDIB = nullptr;
}
