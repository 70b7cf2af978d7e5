// The fast fills, blends and bilinear scaling against the straightforward
// loops they replaced, kept here as reference models, on random bitmaps,
// rectangles, clip rectangles, colours and sizes: every pixel must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "dibtest.h"
#include "graphics/dibdc.h"
#include "graphics/pixelops.h"

namespace {

using dibtest::FillPattern;

// The stored pixels, padding included.
std::vector<uint32_t> Stored(CQVDibDC& dib) {
  std::vector<uint32_t> v;
  for (int y = 0; y < dib.GetRowCount(); y++)
    for (int x = 0; x < dib.GetRowLength(); x++) v.push_back(*dib.GetPixelAddress(x, y));
  return v;
}

// The clipped area of a fill or blend in pixel coordinates, as both
// operations compute it; false when empty.
bool Clipped(CQVDibDC& dib, const CQVRect& r, CQVRect& out) {
  if (r.width < 1 || r.height < 1) return false;
  const CQVRect k = dib.GetClipRect();
  if (k.IsEmpty()) return false;
  int ox = 0, oy = 0;
  dib.GetOrigin(ox, oy);
  const int64_t x = (int64_t)r.x + ox, y = (int64_t)r.y + oy;
  const int64_t left = std::max<int64_t>(x, k.x), top = std::max<int64_t>(y, k.y);
  const int64_t right = std::min<int64_t>(x + r.width - 1, k.GetRight());
  const int64_t bottom = std::min<int64_t>(y + r.height - 1, k.GetBottom());
  if (right < left || bottom < top) return false;
  out = CQVRect((int)left, (int)top, (int)(right - left + 1), (int)(bottom - top + 1));
  return true;
}

void RefFill(CQVDibDC& dib, uint32_t colour, const CQVRect& r) {
  CQVRect a;
  if (!Clipped(dib, r, a)) return;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = dib.GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) p[i] = colour;
  }
}

void RefBlend(CQVDibDC& dib, const CQVRect& rect, uint32_t colour, int alpha) {
  if (alpha >= 255) return RefFill(dib, colour, rect);
  CQVRect a;
  if (!Clipped(dib, rect, a)) return;
  const int64_t al = (uint32_t)alpha & 0xFFFF;
  const int64_t a5 = al * 32 / 255, a6 = al * 64 / 255;
  const int64_t cr = (colour & 0xFF) * a5 & ~31LL;
  const int64_t cb = ((colour >> 16) & 0xFF) * a5 & ~31LL;
  const int64_t cg = ((colour >> 8) & 0xFF) * a6 & ~63LL;
  for (int j = 0; j < a.height; j++) {
    uint32_t* p = dib.GetPixelAddress(a.x, a.y + j);
    for (int i = 0; i < a.width; i++) {
      uint32_t v = p[i];
      int64_t r = ((int64_t)(v & 0xFF) * (32 - a5) + cr) / 32;
      int64_t g = ((int64_t)((v >> 8) & 0xFF) * (64 - a6) + cg) / 64;
      int64_t b = ((int64_t)((v >> 16) & 0xFF) * (32 - a5) + cb) / 32;
      p[i] = (uint32_t)(r & 0xFF) | (uint32_t)(g & 0xFF) << 8 | (uint32_t)(b & 0xFF) << 16;
    }
  }
}

// Bilinear scaling in hundredths, one channel at a time, with the division.
std::vector<uint32_t> RefBilinear(CQVDibDC& src, int nw, int nh) {
  const int64_t w = src.GetWidth(), rows = src.GetRowCount();
  std::vector<uint32_t> out;
  for (int j = 0; j < nh; j++) {
    const int64_t y0 = j * rows / nh, y1 = y0 + 1 < rows ? y0 + 1 : y0;
    const int64_t fy = j * rows * 100 / nh - 100 * y0;
    for (int i = 0; i < nw; i++) {
      const int64_t x0 = i * w / nw, x1 = x0 + 1 < w ? x0 + 1 : x0;
      const int64_t fx = i * w * 100 / nw - 100 * x0;
      const uint32_t p00 = *src.GetPixelAddress((int)x0, (int)y0);
      const uint32_t p10 = *src.GetPixelAddress((int)x1, (int)y0);
      const uint32_t p01 = *src.GetPixelAddress((int)x0, (int)y1);
      const uint32_t p11 = *src.GetPixelAddress((int)x1, (int)y1);
      uint32_t v = 0;
      for (int c = 0; c < 3; c++) {
        auto ch = [c](uint32_t p) { return (int64_t)((p >> (8 * c)) & 0xFF); };
        const int64_t top = ch(p10) * fx + ch(p00) * (100 - fx);
        const int64_t bottom = ch(p11) * fx + ch(p01) * (100 - fx);
        v |= (uint32_t)((bottom * fy + top * (100 - fy)) / 10000) << (8 * c);
      }
      out.push_back(v);
    }
  }
  return out;
}

struct Random {
  std::mt19937 rng{20261217};
  int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  uint32_t Word() { return (uint32_t)rng(); }
  CQVRect Rect(int w, int h) { return CQVRect(In(-8, w), In(-8, h), In(-2, w + 8), In(-2, h + 8)); }
};

// Two bitmaps in the same state, made from one seed: any width (the vector
// loops have tails of 0 to 3 pixels), no clip, a clip rectangle, or a
// shifted origin.
void Twins(uint32_t seed, std::unique_ptr<CQVDibDC>& a, std::unique_ptr<CQVDibDC>& b) {
  std::unique_ptr<CQVDibDC>* both[2] = {&a, &b};
  for (auto* d : both) {
    Random g;
    g.rng.seed(seed);
    auto dib = std::make_unique<CQVDibDC>(g.In(1, 41), g.In(1, 9));
    FillPattern(*dib);
    const uint32_t mix = g.Word();
    for (int y = 0; y < dib->GetRowCount(); y++)
      for (int x = 0; x < dib->GetRowLength(); x++) *dib->GetPixelAddress(x, y) ^= mix;
    switch (g.In(0, 2)) {
      case 1: {
        CQVRect clip(g.In(-3, 20), g.In(-2, 5), g.In(0, 30), g.In(0, 8));
        dib->PushClipRect(&clip);
        break;
      }
      case 2:
        dib->SetOrigin(g.In(-5, 5), g.In(-3, 3));
        break;
    }
    *d = std::move(dib);
  }
}

TEST(DibHotPaths, FillRectMatchesReference) {
  Random g;
  for (int n = 0; n < 3000; n++) {
    std::unique_ptr<CQVDibDC> ours, ref;
    Twins(g.Word(), ours, ref);
    const CQVRect r = g.Rect(ours->GetWidth(), ours->GetRowCount());
    const uint32_t colour = g.Word();
    ours->FillRect(colour, r);
    RefFill(*ref, colour, r);
    ASSERT_EQ(Stored(*ours), Stored(*ref)) << n;
  }
}

// Every alpha that takes the vector path (0..254), the fill (255 and more)
// and the negative values whose low 16 bits make weights past 32 and 64.
TEST(DibHotPaths, BlendRectMatchesReference) {
  Random g;
  for (int n = 0; n < 4000; n++) {
    std::unique_ptr<CQVDibDC> ours, ref;
    Twins(g.Word(), ours, ref);
    const CQVRect r = g.Rect(ours->GetWidth(), ours->GetRowCount());
    const uint32_t colour = g.Word();
    const int alpha = n < 255 ? n : (n % 4 == 0 ? g.In(-70000, -1) : g.In(0, 300));
    ours->BlendRect(r, colour, alpha);
    RefBlend(*ref, r, colour, alpha);
    ASSERT_EQ(Stored(*ours), Stored(*ref)) << n << " alpha " << alpha;
  }
}

// Enlargements, mild reductions (below a factor of 2, still bilinear) and
// one-pixel edges; colour bytes at 0 and 255 reach the ends of the ranges.
TEST(DibHotPaths, ResizeSmoothMatchesReference) {
  Random g;
  for (int n = 0; n < 600; n++) {
    const int w = g.In(1, 40), h = g.In(1, 12);
    CQVDibDC src(w, h);
    FillPattern(src);
    if (n % 5 == 0) {
      for (int y = 0; y < h; y++)
        for (int x = 0; x < src.GetRowLength(); x++)
          *src.GetPixelAddress(x, y) = g.In(0, 1) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    const int nw = g.In(w / 2 + 1, 3 * w + 2), nh = g.In(h / 2 + 1, 3 * h + 2);
    std::unique_ptr<CQVDibDC> out(src.ResizeSmooth(nw, nh, 0));
    ASSERT_EQ(dibtest::Pixels(*out), RefBilinear(src, nw, nh))
        << w << "x" << h << " to " << nw << "x" << nh;
  }
}

// The division the bilinear mix uses, over every value a mix can produce.
TEST(DibHotPaths, MixDivisionIsExactOverItsRange) {
  for (int v = 0; v <= 255 * 100 * 100; v++) ASSERT_EQ(pixelops::Div10000(v), v / 10000) << v;
}

}  // namespace
