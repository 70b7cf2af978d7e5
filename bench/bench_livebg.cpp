// The bubble background's per-frame work: 2000 sprites at 1280 x 800,
// every sprite's six vertices recomputed on the processor and the 432,000
// bytes uploaded with one glBufferSubData, against that upload alone from
// the same array into the same buffer. Headless EGL (surfaceless Mesa);
// each frame ends with glFinish, after 0.2 s of warm-up frames. Ratio: ours /
// anchor, wall time.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench_gl.h"
#include "bench_ratio.h"
#include "gl/livebg.h"
#include "gl/livebg_particles.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"

namespace {

constexpr int kScreenW = 1280, kScreenH = 800, kSprites = 2000;
constexpr int kFloats = CBubbleModel::kFloatsPerVertex * CBubbleModel::kVerticesPerSprite;

class SteppedClock : public CBackgroundEnv {
 public:
  uint32_t now = 1000;
  uint32_t NowMs() override { return now += 16; }
  void SetViewport() override { glViewport(0, 0, kScreenW, kScreenH); }
  uint32_t ScreenFramebuffer() override { return 0; }
  void SendReport(CQVMSG*) override {}
};

SteppedClock g_clock;
CBubbleModel* g_model = nullptr;

void BubbleFrame(benchmark::State& state) {
  for (auto _ : state) {
    g_model->UpdateAll(kScreenW, kScreenH, kFloats);
    glFinish();
  }
}
BENCHMARK(BubbleFrame)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);

void BubbleFrame_Anchor(benchmark::State& state) {
  const size_t bytes = (size_t)kSprites * CBubbleModel::kSpriteBytes;
  for (auto _ : state) {
    glBindBuffer(GL_ARRAY_BUFFER, g_model->particleBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, g_model->Vertices());
    glFinish();
  }
}
BENCHMARK(BubbleFrame_Anchor)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!OpenHeadlessGL(kScreenW, kScreenH)) {
    fprintf(stderr, "no headless GL (EGL surfaceless); nothing measured\n");
    return 0;
  }
  CreateShaders();
  srand(1);
  g_model = new CBubbleModel;
  g_model->SetEnv(&g_clock);
  for (auto [k, v] : {std::pair{"SpriteCount", "2000"},
                      {"Origin1", "10,10"},
                      {"Origin2", "90,90"},
                      {"OriginSpread1", "20,20"},
                      {"OriginSpread2", "40,40"},
                      {"Size1", "1"},
                      {"Size2", "4"},
                      {"TTL1", "2000"},
                      {"TTL2", "8000"},
                      {"Move1", "5"},
                      {"Move2", "20"},
                      {"AlphaRampT1", "20"},
                      {"WindX", "3"}})
    g_model->SetParam(k, v);
  g_model->Setup(kScreenW, kScreenH);
  const int rc = RunBenchmarksWithRatios(argc, argv, "update + upload / upload alone", false);
  // Why the ratio moves from run to run of one build.
  printf(
      "note: the anchor, one 432,000-byte upload, takes only a few microseconds and varies by a "
      "third between runs of one build (4.7 to 6.1 us seen, the ratio 12.5 to 16.3 with it), "
      "while BubbleFrame's own time stays within a few per cent: compare that time, not the "
      "ratio, between builds\n");
  delete g_model;
  DestroyShaders();
  CGLDeleteQueues::FlushDeletes();
  return rc;
}
