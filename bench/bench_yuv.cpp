// A 1280 x 720 camera frame on its way to the screen through the YUV render
// object on llvmpipe (headless EGL, LP_NUM_THREADS=2 unless set):
// - YUVFrame: SetYUVFrame, UpdateGL, Render and glFinish, against swscale's
//   yuv420p to RGBA conversion on one thread;
// - YUVUpload: SetYUVFrame and UpdateGL alone, against a memcpy of the three
//   planes.
// Wall time: the GL work runs in the driver's threads. Measured on a busy
// 8-core machine: YUVFrame about 17-19 ms against 0.27-0.33 ms (55-65),
// three one-channel texture samples a pixel costing about twice a plain
// RGBA draw of the same size; YUVUpload about 2.5.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bench_ratio.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "gl/yuv.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Frame {
  std::vector<uint8_t> y, u, v;
  YUVFrameDesc desc;
  Frame() : y((size_t)kWidth * kHeight), u((size_t)kWidth * kHeight / 4), v(u.size()) {
    for (int r = 0; r < kHeight; r++)
      for (int x = 0; x < kWidth; x++) y[(size_t)r * kWidth + x] = (uint8_t)(16 + (x + r) % 220);
    for (size_t i = 0; i < u.size(); i++)
      u[i] = (uint8_t)(i % 224 + 16), v[i] = (uint8_t)(240 - i % 224);
    desc.planeY = y.data();
    desc.planeU = u.data();
    desc.planeV = v.data();
    desc.strideY = kWidth;
    desc.strideU = desc.strideV = kWidth / 2;
    desc.width = kWidth;
    desc.height = kHeight;
  }
};

// The render thread's context, made once for the whole run.
glharness::CHeadlessGL* TheGL() {
  static glharness::CHeadlessGL* gl = [] {
    auto* g = new glharness::CHeadlessGL;
    if (!g->Open(kWidth, kHeight)) {
      fprintf(stderr, "bench_yuv: %s\n", g->Reason().c_str());
      return (glharness::CHeadlessGL*)nullptr;
    }
    CreateShaders();
    return g;
  }();
  return gl;
}

struct ReleaseObject {
  void operator()(CRenderObject* o) const { o->Release(); }
};

void BM_YUVFrame(benchmark::State& state) {
  glharness::CHeadlessGL* gl = TheGL();
  if (!gl) return state.SkipWithError("no headless GL");
  Frame frame;
  std::unique_ptr<CYUVDIB, ReleaseObject> dib(new CYUVDIB);
  float mvp[16];
  gl->PixelProjection(mvp);
  RenderObjectParams p;
  for (auto _ : state) {
    dib->SetYUVFrame(frame.desc);
    dib->UpdateGL();
    if (!dib->Render(CQVRect(0, 0, kWidth, kHeight), 0, nullptr, mvp, &p))
      return state.SkipWithError("nothing drawn");
    glFinish();
  }
}

void BM_YUVFrame_Anchor(benchmark::State& state) {
  Frame frame;
  std::vector<uint8_t> rgba((size_t)kWidth * kHeight * 4);
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return state.SkipWithError("sws_getContext failed");
  const uint8_t* src[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
  const int srcStride[3] = {kWidth, kWidth / 2, kWidth / 2};
  uint8_t* dst[1] = {rgba.data()};
  const int dstStride[1] = {kWidth * 4};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
    benchmark::DoNotOptimize(rgba.data());
  }
  sws_freeContext(sws);
}

void BM_YUVUpload(benchmark::State& state) {
  if (!TheGL()) return state.SkipWithError("no headless GL");
  Frame frame;
  std::unique_ptr<CYUVDIB, ReleaseObject> dib(new CYUVDIB);
  for (auto _ : state) {
    dib->SetYUVFrame(frame.desc);
    dib->UpdateGL();
  }
  glFinish();
}

void BM_YUVUpload_Anchor(benchmark::State& state) {
  Frame frame, copy;
  for (auto _ : state) {
    memcpy(copy.y.data(), frame.y.data(), frame.y.size());
    memcpy(copy.u.data(), frame.u.data(), frame.u.size());
    memcpy(copy.v.data(), frame.v.data(), frame.v.size());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_YUVFrame)->Name("YUVFrame")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUVFrame_Anchor)
    ->Name("YUVFrame_Anchor")
    
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUVUpload)->Name("YUVUpload")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUVUpload_Anchor)
    ->Name("YUVUpload_Anchor")
    
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Iterations are counted until enough CPU time has passed, and the draws
  // spend little of theirs on this thread: a short minimum keeps the run
  // short. A --benchmark_min_time given later wins.
  std::vector<char*> args(argv, argv + argc);
  char minTime[] = "--benchmark_min_time=0.1";
  args.insert(args.begin() + 1, minTime);
  int count = (int)args.size();
  return RunBenchmarksWithRatios(count, args.data(), "YUV render object / swscale or memcpy",
                                 false);
}
