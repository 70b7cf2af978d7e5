// Bitmap copies, fills, translucent fills and smooth scaling against pixman
// doing the same work on the same pixel layout (R, G, B, A bytes, rows padded
// to 4 pixels). Throughput is reported in pixels per second; the ratios
// (bitmap CPU time / pixman CPU time) are printed at the end.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_ratio.h"
#include "graphics/dibdc.h"

namespace {

const int kW = 1024, kH = 768;

void Pattern(CQVDibDC& dib) {
  for (int y = 0; y < dib.GetRowCount(); y++)
    for (int x = 0; x < dib.GetRowLength(); x++)
      *dib.GetPixelAddress(x, y) = (uint32_t)(x * 2654435761u ^ y * 40503u) | 0xFF000000u;
}

// A pixman image over a bitmap's own buffer.
pixman_image_t* Wrap(CQVDibDC& dib) {
  return pixman_image_create_bits(PIXMAN_a8b8g8r8, dib.GetWidth(), dib.GetRowCount(), dib.GetBits(),
                                  dib.GetByteStride());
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
    dib.BlendRect(CQVRect(0, 0, kW, kH), 0x00336699, 128);
    benchmark::ClobberMemory();
  }
  Count(state, (int64_t)kW * kH);
}

void BM_BlendRect_Anchor(benchmark::State& state) {
  CQVDibDC dib(kW, kH);
  Pattern(dib);
  pixman_image_t* dst = Wrap(dib);
  pixman_color_t c = {0x9999 / 2, 0x6666 / 2, 0x3333 / 2, 0x8080};  // premultiplied
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(solid);
  pixman_image_unref(dst);
  Count(state, (int64_t)kW * kH);
}

// Bilinear enlargement by 5/4 (the bitmap's bilinear path).
const int kSW = 800, kSH = 600, kDW = 1000, kDH = 750;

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
  pixman_image_t* in = Wrap(src);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed((double)kSW / kDW),
                              pixman_double_to_fixed((double)kSH / kDH));
  pixman_image_set_transform(in, &t);
  pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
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

BENCHMARK(BM_BitBlt);
BENCHMARK(BM_BitBlt_Anchor);
BENCHMARK(BM_FillRect);
BENCHMARK(BM_FillRect_Anchor);
BENCHMARK(BM_BlendRect);
BENCHMARK(BM_BlendRect_Anchor);
BENCHMARK(BM_ResizeSmooth);
BENCHMARK(BM_ResizeSmooth_Anchor);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "bitmap / pixman", true);
}
