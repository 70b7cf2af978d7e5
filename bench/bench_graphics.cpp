// Bitmap copies, fills, translucent fills and smooth scaling against pixman
// doing the same work on the same memory (rows padded to 4 pixels). pixman
// reads the bitmap as a8r8g8b8, the format its fast paths serve: the words
// are the same, only red and blue trade names, so the anchors' colours have
// them swapped. Before timing, each pair is run once and the outputs are
// compared (identical, or the documented difference is printed). Also: the
// dirty-area list against the same blits without it, and how the cost of
// adding an area grows with the list's length. Throughput is reported in
// pixels per second; the ratios (bitmap CPU time / pixman CPU time) are
// printed at the end.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "graphics/dibdc.h"
#include "util/qvrect.h"

namespace {

const int kW = 1024, kH = 768;

void Pattern(CQVDibDC& dib) {
  for (int y = 0; y < dib.GetRowCount(); y++)
    for (int x = 0; x < dib.GetRowLength(); x++)
      *dib.GetPixelAddress(x, y) = (uint32_t)(x * 2654435761u ^ y * 40503u) | 0xFF000000u;
}

// A pixman image over a bitmap's own buffer (see the top of the file).
pixman_image_t* Wrap(CQVDibDC& dib) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, dib.GetWidth(), dib.GetRowCount(), dib.GetBits(),
                                  dib.GetByteStride());
}

// The blend's colour 0x00BBGGRR and level, and pixman's premultiplied
// solid of the same colour with red and blue exchanged.
const uint32_t kBlendColour = 0x00336699;
const int kBlendAlpha = 128;
pixman_image_t* BlendSolid() {
  const uint16_t a = kBlendAlpha * 0x101;
  auto pre = [a](uint32_t c) { return (uint16_t)(c * 0x101 * a / 0xFFFF); };
  pixman_color_t c = {pre((kBlendColour >> 16) & 0xFF), pre((kBlendColour >> 8) & 0xFF),
                      pre(kBlendColour & 0xFF), a};
  return pixman_image_create_solid_fill(&c);
}

// Bilinear enlargement by 5/4 (the bitmap's bilinear path).
const int kSW = 800, kSH = 600, kDW = 1000, kDH = 750;

pixman_image_t* ScaledSource(CQVDibDC& src) {
  pixman_image_t* in = Wrap(src);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed((double)kSW / kDW),
                              pixman_double_to_fixed((double)kSH / kDH));
  pixman_image_set_transform(in, &t);
  pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  return in;
}

void Count(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
}

// Copy of a large area into another bitmap, moved by (7, 5) (pixman_blt
// does not allow source and destination to overlap).
void BM_BitBlt(benchmark::State& state) {
  CQVDibDC src(kW, kH), dst(kW, kH);
  Pattern(src);
  for (auto _ : state) {
    dst.BitBlt(7, 5, &src, 0, 0, kW - 7, kH - 5, 0);
    benchmark::ClobberMemory();
  }
  Count(state, (int64_t)(kW - 7) * (kH - 5));
}

void BM_BitBlt_Anchor(benchmark::State& state) {
  CQVDibDC src(kW, kH), dst(kW, kH);
  Pattern(src);
  for (auto _ : state) {
    pixman_blt(src.GetBits(), dst.GetBits(), src.GetStride(), dst.GetStride(), 32, 32, 0, 0, 7, 5,
               kW - 7, kH - 5);
    benchmark::ClobberMemory();
  }
  Count(state, (int64_t)(kW - 7) * (kH - 5));
}

void BM_FillRect(benchmark::State& state) {
  CQVDibDC dib(kW, kH);
  for (auto _ : state) {
    dib.FillRectXY(0x80402010, 3, 3, kW - 6, kH - 6);
    benchmark::ClobberMemory();
  }
  Count(state, (int64_t)(kW - 6) * (kH - 6));
}

void BM_FillRect_Anchor(benchmark::State& state) {
  CQVDibDC dib(kW, kH);
  for (auto _ : state) {
    pixman_fill(dib.GetBits(), dib.GetStride(), 32, 3, 3, kW - 6, kH - 6, 0x80402010);
    benchmark::ClobberMemory();
  }
  Count(state, (int64_t)(kW - 6) * (kH - 6));
}

// Half-transparent colour over the whole bitmap.
void BM_BlendRect(benchmark::State& state) {
  CQVDibDC dib(kW, kH);
  Pattern(dib);
  for (auto _ : state) {
    dib.BlendRect(CQVRect(0, 0, kW, kH), kBlendColour, kBlendAlpha);
    benchmark::ClobberMemory();
  }
  Count(state, (int64_t)kW * kH);
}

void BM_BlendRect_Anchor(benchmark::State& state) {
  CQVDibDC dib(kW, kH);
  Pattern(dib);
  pixman_image_t* dst = Wrap(dib);
  pixman_image_t* solid = BlendSolid();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(solid);
  pixman_image_unref(dst);
  Count(state, (int64_t)kW * kH);
}

void BM_ResizeSmooth(benchmark::State& state) {
  CQVDibDC src(kSW, kSH);
  Pattern(src);
  for (auto _ : state) {
    CQVDibDC* out = src.ResizeSmooth(kDW, kDH, 0);
    benchmark::DoNotOptimize(out->GetBits());
    delete out;
  }
  Count(state, (int64_t)kDW * kDH);
}

void BM_ResizeSmooth_Anchor(benchmark::State& state) {
  CQVDibDC src(kSW, kSH);
  Pattern(src);
  pixman_image_t* in = ScaledSource(src);
  for (auto _ : state) {
    // A new destination each time, as ResizeSmooth returns a new bitmap.
    CQVDibDC* out = new CQVDibDC(kDW, kDH);
    pixman_image_t* dst = Wrap(*out);
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, dst, 0, 0, 0, 0, 0, 0, kDW, kDH);
    pixman_image_unref(dst);
    benchmark::DoNotOptimize(out->GetBits());
    delete out;
  }
  pixman_image_unref(in);
  Count(state, (int64_t)kDW * kDH);
}

// 256 small copies (8 x 8, spread over the bitmap) into a bitmap that records
// the areas it changes, against the same copies without the record.
void DirtyBlits(benchmark::State& state, uint32_t flags) {
  CQVDibDC src(kW, kH), dst(kW, kH, 0, 0, 0, flags);
  Pattern(src);
  for (auto _ : state) {
    dst.ClearDirtyList();
    for (int i = 0; i < 256; i++) dst.BitBlt((i % 32) * 24, (i / 32) * 24, &src, 0, 0, 8, 8, 0);
    benchmark::ClobberMemory();
  }
  Count(state, 256);
}

void BM_DirtyBlits(benchmark::State& state) {
  DirtyBlits(state, QVDC_RECORD_DIRTY);
}

void BM_DirtyBlits_Anchor(benchmark::State& state) {
  DirtyBlits(state, 0);
}

// A list of n separate areas built by AddRect: each addition visits the
// entries once, so the time per area grows linearly with n (x4 per step).
void BM_RectListAdd(benchmark::State& state) {
  const int n = (int)state.range(0);
  for (auto _ : state) {
    CRectList list;
    for (int i = 0; i < n; i++) {
      CQVRect r((i % 16) * 10, (i / 16) * 10, 8, 8);
      list.AddRect(&r);
    }
    benchmark::DoNotOptimize(list.GetCount());
  }
  Count(state, n);
}

// --- Outputs compared once, before timing -----------------------------------

bool SameWords(CQVDibDC& a, CQVDibDC& b) {
  for (int y = 0; y < a.GetRowCount(); y++)
    for (int x = 0; x < a.GetWidth(); x++)
      if (*a.GetPixelAddress(x, y) != *b.GetPixelAddress(x, y)) return false;
  return true;
}

// Largest difference of a colour byte (bytes 0 to 2) between two bitmaps.
int MaxColourDiff(CQVDibDC& a, CQVDibDC& b) {
  int worst = 0;
  for (int y = 0; y < a.GetRowCount(); y++)
    for (int x = 0; x < a.GetWidth(); x++)
      for (int c = 0; c < 3; c++) {
        int d = abs((int)((*a.GetPixelAddress(x, y) >> (8 * c)) & 0xFF) -
                    (int)((*b.GetPixelAddress(x, y) >> (8 * c)) & 0xFF));
        if (d > worst) worst = d;
      }
  return worst;
}

void CheckOutputs() {
  {
    CQVDibDC src(kW, kH), ours(kW, kH), anchor(kW, kH);
    Pattern(src);
    Pattern(ours);
    Pattern(anchor);
    ours.BitBlt(7, 5, &src, 0, 0, kW - 7, kH - 5, 0);
    pixman_blt(src.GetBits(), anchor.GetBits(), src.GetStride(), anchor.GetStride(), 32, 32, 0, 0,
               7, 5, kW - 7, kH - 5);
    printf("check BitBlt: %s\n", SameWords(ours, anchor) ? "identical" : "DIFFERENT");
  }
  {
    CQVDibDC ours(kW, kH), anchor(kW, kH);
    Pattern(ours);
    Pattern(anchor);
    ours.FillRectXY(0x80402010, 3, 3, kW - 6, kH - 6);
    pixman_fill(anchor.GetBits(), anchor.GetStride(), 32, 3, 3, kW - 6, kH - 6, 0x80402010);
    printf("check FillRect: %s\n", SameWords(ours, anchor) ? "identical" : "DIFFERENT");
  }
  {
    CQVDibDC ours(kW, kH), anchor(kW, kH);
    Pattern(ours);
    Pattern(anchor);
    ours.BlendRect(CQVRect(0, 0, kW, kH), kBlendColour, kBlendAlpha);
    pixman_image_t* dst = Wrap(anchor);
    pixman_image_t* solid = BlendSolid();
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_unref(solid);
    pixman_image_unref(dst);
    printf(
        "check BlendRect: colour bytes within %d of OVER (5- and 6-bit weights against 8-bit);"
        " alpha 0 against OVER's\n",
        MaxColourDiff(ours, anchor));
  }
  {
    CQVDibDC src(kSW, kSH), anchor(kDW, kDH);
    Pattern(src);
    CQVDibDC* ours = src.ResizeSmooth(kDW, kDH, 0);
    pixman_image_t* in = ScaledSource(src);
    pixman_image_t* dst = Wrap(anchor);
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, dst, 0, 0, 0, 0, 0, 0, kDW, kDH);
    pixman_image_unref(dst);
    pixman_image_unref(in);
    printf(
        "check ResizeSmooth: colour bytes within %d of pixman (samples at i * w / nw with"
        " weights in hundredths against pixel centres with 7-bit weights); alpha 0\n",
        MaxColourDiff(*ours, anchor));
    delete ours;
  }
}

BENCHMARK(BM_BitBlt);
BENCHMARK(BM_BitBlt_Anchor);
BENCHMARK(BM_FillRect);
BENCHMARK(BM_FillRect_Anchor);
BENCHMARK(BM_BlendRect);
BENCHMARK(BM_BlendRect_Anchor);
BENCHMARK(BM_ResizeSmooth);
BENCHMARK(BM_ResizeSmooth_Anchor);
BENCHMARK(BM_DirtyBlits);
BENCHMARK(BM_DirtyBlits_Anchor);
BENCHMARK(BM_RectListAdd)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

}  // namespace

int main(int argc, char** argv) {
  CheckOutputs();
  // DirtyBlits' anchor is our own bitmap without the record: its ratio is
  // the record's overhead, not a comparison with pixman.
  return RunBenchmarksWithRatios(
      argc, argv, "bitmap / pixman", true,
      {{"BM_DirtyBlits",
        "overhead of recording dirty areas: blits recorded / the same unrecorded"}});
}
