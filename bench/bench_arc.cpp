// The arc coverage texture of a 400 x 400 surface (a 404 x 404 texture): a
// first build with fresh distance tables and a rebuild after an angle step,
// each against a plain loop calling sqrtf and atan2f once per pixel of the
// same grid.
#include <math.h>

#include <vector>

#include "bench_ratio.h"
#include "surf/surf_arc.h"

namespace {

constexpr int kSide = 400;
constexpr int kGrid = 404;

void BM_ArcFirstBuild(benchmark::State& state) {
  for (auto _ : state) {
    SurfArcDistances fresh;
    SurfArcTexture t = BuildArc1Coverage(kSide, kSide, 40, 30, 240, &fresh);
    benchmark::DoNotOptimize(t.bytes.data());
  }
}

void BM_ArcRebuild(benchmark::State& state) {
  SurfArcDistances kept;
  BuildArc1Coverage(kSide, kSide, 40, 30, 240, &kept);
  int step = 0;
  for (auto _ : state) {
    SurfArcTexture t = BuildArc1Coverage(kSide, kSide, 40, 30 + (++step % 10), 240, &kept);
    benchmark::DoNotOptimize(t.bytes.data());
  }
}

// One sqrtf and one atan2f per pixel, written into a byte per pixel.
void AnchorLoop(benchmark::State& state) {
  std::vector<uint8_t> out((size_t)kGrid * kGrid);
  for (auto _ : state) {
    const int c = kGrid / 2 - 1;
    for (int y = 0; y < kGrid; y++) {
      for (int x = 0; x < kGrid; x++) {
        const float dx = (float)(x - c), dy = (float)(c - y);
        const float d = sqrtf(dx * dx + dy * dy);
        const float a = atan2f(dy, dx);
        out[(size_t)y * kGrid + x] = (uint8_t)((int)d ^ (int)(a * 40.0f));
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ArcFirstBuild_Anchor(benchmark::State& state) {
  AnchorLoop(state);
}

void BM_ArcRebuild_Anchor(benchmark::State& state) {
  AnchorLoop(state);
}

}  // namespace

BENCHMARK(BM_ArcFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcFirstBuild_Anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcRebuild_Anchor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "arc texture / sqrtf + atan2f per pixel", true);
}
