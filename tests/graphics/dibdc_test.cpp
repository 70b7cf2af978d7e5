// Bitmap construction, addressing, copies and resampling. Resampling is
// checked against integer references written in Python from the arithmetic
// the bitmaps promise (positions and weights as exact integers).
#include "graphics/dibdc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/pyref.h"
#include "dibtest.h"

namespace {

using dibtest::FillPattern;
using dibtest::PatternPixel;
using dibtest::Pixels;

TEST(DibConstruction, RowLengthsAndRows) {
  struct Case {
    int w, h;
    uint32_t flags;
    int rowLength, rows;
  } cases[] = {
      {5, 3, 0, 8, 3},
      {8, 3, 0, 8, 3},
      {0, 0, 0, 1, 1},
      {-7, -2, 0, 1, 1},
      {7, 3, QVDC_GUARD_BORDER, 8, 4},
      {8, 3, QVDC_GUARD_BORDER, 12, 4},
      {1, 1, 0, 4, 1},
  };
  for (const Case& c : cases) {
    CQVDibDC dib(c.w, c.h, 0, 0, 0, c.flags);
    EXPECT_EQ(dib.GetRowLength(), c.rowLength) << c.w << "x" << c.h;
    EXPECT_EQ(dib.GetRowCount(), c.rows) << c.w << "x" << c.h;
    EXPECT_NE(dib.GetBits(), nullptr);
    if (c.flags == 0) {
      CQVDibDC plain(c.w, c.h);
      EXPECT_EQ(plain.GetRowLength(), c.rowLength);
      EXPECT_EQ(plain.GetRowCount(), c.rows);
    }
  }
  CQVDibDC dib(5, 3);
  EXPECT_EQ((char*)dib.GetPixelAddress(1, 2) - (char*)dib.GetBits(), 68);
  CQVDibDC mode1(2, 2, 0, 0, 1, 0);
  EXPECT_EQ(mode1.GetFlags(), (uint32_t)QVDC_MODE1);
  // Too large to allocate: no pixels, and drawing into it does nothing.
  CQVDibDC huge(1 << 16, 1 << 16);
  EXPECT_EQ(huge.GetBits(), nullptr);
  huge.FillRectXY(1, 0, 0, 10, 10);
  EXPECT_EQ(huge.GetPixel(0, 0), 0u);
  CQVDibDC* copy = huge.ResizeSmooth(10, 10, 0);
  EXPECT_EQ(copy->GetPixel(3, 3), 0u);
  delete copy;
}

TEST(DibCopies, CloneAndMirror) {
  CQVDibDC src(5, 3, 0, 0, 0, QVDC_DITHER);
  FillPattern(src);
  CQVDibDC* same = src.Clone(0xFFFFFFFF);
  EXPECT_EQ(same->GetFlags(), (uint32_t)QVDC_DITHER);
  EXPECT_EQ(Pixels(*same), Pixels(src));
  delete same;
  CQVDibDC* other = src.Clone(0);
  EXPECT_EQ(other->GetFlags(), 0u);
  delete other;

  CQVDibDC* both = src.Mirror(1, 1);
  CQVDibDC* hor = src.Mirror(1, 0);
  CQVDibDC* ver = src.Mirror(0, 1);
  EXPECT_TRUE(both->GetFlags() & QVDC_MIRRORED);
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 5; x++) {
      EXPECT_EQ(both->GetPixel(x, y), src.GetPixel(4 - x, 2 - y));
      EXPECT_EQ(hor->GetPixel(x, y), src.GetPixel(4 - x, y));
    }
    for (int x = 0; x < 8; x++) EXPECT_EQ(ver->GetPixel(x, y), src.GetPixel(x, 2 - y));
  }
  delete both;
  delete hor;
  delete ver;
}

TEST(DibResize, NearestNeighbour) {
  CQVDibDC row(4, 1);
  const uint32_t P = 1, Q = 2, R = 3, S = 4;
  const uint32_t px[] = {P, Q, R, S};
  for (int x = 0; x < 4; x++) *row.GetPixelAddress(x, 0) = px[x];
  CQVDibDC* half = row.Resize(2, 1, 0);
  EXPECT_EQ(Pixels(*half), (std::vector<uint32_t>{P, R}));
  CQVDibDC* twice = row.Resize(8, 0, 0);  // height 0 becomes 1
  EXPECT_EQ(Pixels(*twice), (std::vector<uint32_t>{P, P, Q, Q, R, R, S, S}));
  delete half;
  delete twice;

  CQVDibDC src(7, 5, 0, 0, 0, QVDC_DITHER);
  FillPattern(src);
  CQVDibDC* same = src.Resize(7, 5, 0);
  EXPECT_EQ(same->GetFlags(), (uint32_t)QVDC_DITHER);  // a clone, whatever the flags
  delete same;
  const int sizes[][2] = {{3, 2}, {13, 11}, {7, 9}, {2, 5}};
  for (const auto& s : sizes) {
    CQVDibDC* out = src.Resize(s[0], s[1], 0);
    for (int j = 0; j < s[1]; j++)
      for (int i = 0; i < s[0]; i++)
        ASSERT_EQ(out->GetPixel(i, j), src.GetPixel(i * 7 / s[0], j * 5 / s[1]))
            << s[0] << "x" << s[1] << " at " << i << "," << j;
    delete out;
  }
}

// Python twins of the resampling arithmetic. Each prints the result pixels
// as hex words, row by row.
const char* kResamplePy = R"(
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q

def ch(p, c):
    return (p >> (8 * c)) & 0xFF

def box(src, W, R, x, y, nw, nh):
    xs = 256 * x * W // nw; xe = (256 * x + 256) * W // nw
    ys = 256 * y * R // nh; ye = (256 * y + 256) * R // nh
    fx0 = xs // 256; lx = tdiv(xe - 1, 256)
    fy0 = ys // 256; ly = tdiv(ye - 1, 256)
    wxf = 256 - xs % 256; wxl = xe - 256 * lx
    wyf = 256 - ys % 256; wyl = ye - 256 * ly
    nix = lx - fx0 - 1; niy = ly - fy0 - 1
    if lx == fx0:
        wxf = xe - xs; wxl = 0; nix = 0
    if ly == fy0:
        wyf = ye - ys; wyl = 0; niy = 0
    def px(cx, cy):
        return src(cx, cy) if 0 <= cx < W and 0 <= cy < R else 0
    terms = [(fx0, fy0, wyf * wxf // 256), (lx, fy0, wyf * wxl // 256),
             (fx0, ly, wyl * wxf // 256), (lx, ly, wyl * wxl // 256)]
    for r in range(fy0 + 1, ly):
        terms.append((fx0, r, wxf)); terms.append((lx, r, wxl))
        for c in range(fx0 + 1, lx):
            terms.append((c, r, 256))
    for c in range(fx0 + 1, lx):
        terms.append((c, fy0, wyf)); terms.append((c, ly, wyl))
    D = terms[0][2] + terms[1][2] + terms[2][2] + terms[3][2] + (wxl + wxf) * niy + (wyl + wyf + 256 * niy) * nix
    out = 0
    for k in range(4):
        s = sum(ch(px(cx, cy), k) * w for cx, cy, w in terms)
        out |= (min(s // D, 255) if D > 0 else 0) << (8 * k)
    return out

def bilinear(src, W, R, i, j, nw, nh):
    x0 = i * W // nw; x1 = x0 + 1 if x0 + 1 < W else x0
    fx = i * W * 100 // nw - 100 * x0
    y0 = j * R // nh; y1 = y0 + 1 if y0 + 1 < R else y0
    fy = j * R * 100 // nh - 100 * y0
    out = 0
    for k in range(3):
        p00, p10, p01, p11 = (ch(src(a, b), k) for a, b in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)))
        v = ((p11 * fx + p01 * (100 - fx)) * fy + (p10 * fx + p00 * (100 - fx)) * (100 - fy)) // 10000
        out |= v << (8 * k)
    return out

def smooth(src, W, R, nw, nh):
    nw = max(nw, 1); nh = max(nh, 1)
    if W // nw >= 2 or R // nh >= 2:
        return [box(src, W, R, x, y, nw, nh) for y in range(nh) for x in range(nw)]
    return [bilinear(src, W, R, x, y, nw, nh) for y in range(nh) for x in range(nw)]

def down(src, W, R, k):
    ow = max(W // k, 1); oh = max(R // k, 1)
    out = []
    for j in range(oh):
        for i in range(ow):
            v = 0
            for c in range(4):
                s = sum(ch(src(x, y), c) for y in range(j * k, j * k + k) for x in range(i * k, i * k + k)
                        if x < W and y < R)
                v |= (s // (k * k)) << (8 * c)
            out.append(v)
    return out
)";

std::vector<uint32_t> ParseWords(const std::string& text) {
  std::vector<uint32_t> v;
  std::istringstream in(text);
  for (std::string w; in >> w;) v.push_back((uint32_t)std::stoul(w, nullptr, 16));
  return v;
}

// Runs `call` (an expression giving a list of words) over a W x R pattern.
std::vector<uint32_t> Reference(int W, int R, const std::string& call) {
  std::string script = std::string(dibtest::kPatternPy) + kResamplePy +
                       "print(' '.join('%x' % v for v in " + call + "))\n";
  return ParseWords(testref::RunPython(script));
}

struct ResampleCase {
  int w, h, nw, nh;
};

TEST(DibResample, ResizeSmoothMatchesIntegerReference) {
  // Box filter (an axis shrinks by 2 or more), bilinear, enlarging, one axis
  // each way, and a wide source whose positions pass 32 bits.
  const ResampleCase cases[] = {
      {100, 100, 40, 60}, {100, 100, 60, 60}, {37, 23, 50, 40},   {31, 17, 9, 30},
      {8000, 3, 5000, 3}, {8000, 4, 3000, 2}, {1000, 10, 100, 0}, {9, 9, 9, 9},
  };
  for (const ResampleCase& c : cases) {
    CQVDibDC src(c.w, c.h);
    FillPattern(src);
    CQVDibDC* out = src.ResizeSmooth(c.nw, c.nh, 0);
    int nw = c.nw < 1 ? 1 : c.nw, nh = c.nh < 1 ? 1 : c.nh;
    ASSERT_EQ(out->GetWidth(), nw);
    ASSERT_EQ(out->GetRowCount(), nh);
    std::ostringstream call;
    call << "smooth(pat, " << c.w << ", " << c.h << ", " << c.nw << ", " << c.nh << ")";
    EXPECT_EQ(Pixels(*out), Reference(c.w, c.h, call.str()))
        << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh;
    delete out;
  }
}

TEST(DibResample, BoxFilterAndBoxAverageMatchReference) {
  const ResampleCase cases[] = {
      {8000, 5, 2999, 2}, {320, 240, 17, 13}, {5, 5, 5, 5}, {40, 3, 10, 7}, {3, 40, 8, 9}};
  for (const ResampleCase& c : cases) {
    CQVDibDC src(c.w, c.h);
    FillPattern(src);
    CQVDibDC* out = src.BoxFilterResize(c.nw, c.nh, 0);
    std::ostringstream call;
    call << "[box(pat, " << c.w << ", " << c.h << ", x, y, " << c.nw << ", " << c.nh
         << ") for y in range(" << c.nh << ") for x in range(" << c.nw << ")]";
    EXPECT_EQ(Pixels(*out), Reference(c.w, c.h, call.str())) << c.w << "x" << c.h;
    EXPECT_EQ(CQVDibDC::BoxAverage(&src, c.nw - 1, c.nh - 1, c.nw, c.nh),
              out->GetPixel(c.nw - 1, c.nh - 1));
    delete out;
  }
  // A pixel covering a whole uniform block averages to that colour exactly.
  CQVDibDC flat(12, 12);
  flat.FillAllPixels(0x80402010);
  EXPECT_EQ(CQVDibDC::BoxAverage(&flat, 1, 1, 5, 5), 0x80402010u);
}

TEST(DibResample, UniformColourSurvivesEveryBoxFilterSize) {
  // The mean of one colour is that colour, whichever axis shrinks or grows;
  // an axis that grows inside one source column or row must not count that
  // column twice.
  const ResampleCase cases[] = {{4, 2, 2, 2},  {4, 2, 2, 5},    {2, 4, 5, 2}, {1, 1, 3, 3},
                                {7, 3, 2, 11}, {100, 1, 30, 4}, {9, 9, 2, 2}};
  for (const ResampleCase& c : cases) {
    CQVDibDC src(c.w, c.h);
    src.FillAllPixels(0x40302010);
    CQVDibDC* out = src.BoxFilterResize(c.nw, c.nh, 0);
    for (int y = 0; y < c.nh; y++)
      for (int x = 0; x < c.nw; x++)
        EXPECT_EQ(out->GetPixel(x, y), 0x40302010u)
            << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh << " at " << x << "," << y;
    delete out;
  }
  CQVDibDC src(4, 2);
  src.FillAllPixels(0x40302010);
  CQVDibDC* half = src.ResizeSmooth(2, 2, 0);
  EXPECT_EQ(half->GetPixel(1, 1), 0x40302010u);
  delete half;
}

TEST(DibResample, DownsampleMatchesReference) {
  const int cases[][3] = {{5, 5, 2}, {13, 7, 3}, {3, 2, 4}, {9, 9, 1}, {6, 6, 0}};
  for (const auto& c : cases) {
    CQVDibDC src(c[0], c[1]);
    FillPattern(src);
    CQVDibDC* out = src.Downsample(c[2]);
    int k = c[2] < 1 ? 1 : c[2];
    std::ostringstream call;
    call << "down(pat, " << c[0] << ", " << c[1] << ", " << k << ")";
    EXPECT_EQ(Pixels(*out), Reference(c[0], c[1], call.str())) << c[0] << "x" << c[1] << "/" << k;
    delete out;
  }
}

}  // namespace
