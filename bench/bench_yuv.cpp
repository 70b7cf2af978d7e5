// A 1280 x 720 camera frame on its way to the screen through the YUV render
// object on llvmpipe (headless EGL, LP_NUM_THREADS=2 unless set), against a
// bare GL loop that uploads the same three planes into three luminance
// textures with glTexSubImage2D and draws them with the same YUV shader on a
// quad of its own:
// - YUVFrame: SetYUVFrame, UpdateGL, Render and glFinish, against upload,
//   draw and glFinish;
// - YUVUpload: SetYUVFrame, UpdateGL and glFinish, against the upload and
//   glFinish.
// Wall time (the GL work runs in the driver's threads), after warm-up
// frames. Before timing, both sides draw one frame and the pixels must match.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "gl/shaders_yuv.h"
#include "gl/yuv.h"
#include "platform/heap.h"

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
    KeepHeapForFrames();  // both sides draw with the programs' heap policy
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

// The bare loop's own textures and quad, made once.
struct BareGL {
  GLuint textures[3] = {0, 0, 0};  // Y, U, V
  GLuint quad = 0;
  BareGL() {
    glGenTextures(3, textures);
    const int sizes[3][2] = {
        {kWidth, kHeight}, {kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2}};
    for (int i = 0; i < 3; i++) {
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, sizes[i][0], sizes[i][1], 0, GL_LUMINANCE,
                   GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // x, y, z, u, v of a strip over the whole screen.
    const float v[4][5] = {
        {0, 0, 0, 0, 0}, {0, kHeight, 0, 0, 1}, {kWidth, 0, 0, 1, 0}, {kWidth, kHeight, 0, 1, 1}};
    glGenBuffers(1, &quad);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  ~BareGL() {
    glDeleteTextures(3, textures);
    glDeleteBuffers(1, &quad);
  }
  void Upload(const Frame& f) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* planes[3] = {f.y.data(), f.u.data(), f.v.data()};
    for (int i = 0; i < 3; i++) {
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      const int w = i ? kWidth / 2 : kWidth, h = i ? kHeight / 2 : kHeight;
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[i]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  void Draw(const float* mvp) {
    g_pShaderYUV422->DrawPlanar(nullptr, mvp, 255, quad, textures[0], textures[1], textures[2],
                                GL_TRIANGLE_STRIP, 4);
  }
};

BareGL* TheBareGL() {
  static BareGL* bare = TheGL() ? new BareGL : nullptr;
  return bare;
}

// One frame drawn by each side must give the same pixels.
bool CheckPixels() {
  glharness::CHeadlessGL* gl = TheGL();
  BareGL* bare = TheBareGL();
  if (!gl || !bare) return false;
  Frame frame;
  float mvp[16];
  gl->PixelProjection(mvp);
  std::unique_ptr<CYUVDIB, ReleaseObject> dib(new CYUVDIB);
  RenderObjectParams p;
  gl->Clear(0);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  const bool drawn = dib->Render(CQVRect(0, 0, kWidth, kHeight), 0, nullptr, mvp, &p) != 0;
  const std::vector<uint8_t> ours = gl->ReadPixels();
  gl->Clear(0);
  bare->Upload(frame);
  bare->Draw(mvp);
  const std::vector<uint8_t> theirs = gl->ReadPixels();
  int most = -1;
  if (drawn && ours.size() == theirs.size()) {
    most = 0;
    for (size_t i = 0; i < ours.size(); i++)
      most = std::max(most, std::abs((int)ours[i] - (int)theirs[i]));
  }
  printf("check YUVFrame: largest channel difference from the bare loop's pixels %d\n", most);
  return most == 0;
}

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
  glharness::CHeadlessGL* gl = TheGL();
  BareGL* bare = TheBareGL();
  if (!gl || !bare) return state.SkipWithError("no headless GL");
  Frame frame;
  float mvp[16];
  gl->PixelProjection(mvp);
  for (auto _ : state) {
    bare->Upload(frame);
    bare->Draw(mvp);
    glFinish();
  }
}

void BM_YUVUpload(benchmark::State& state) {
  if (!TheGL()) return state.SkipWithError("no headless GL");
  Frame frame;
  std::unique_ptr<CYUVDIB, ReleaseObject> dib(new CYUVDIB);
  for (auto _ : state) {
    dib->SetYUVFrame(frame.desc);
    dib->UpdateGL();
    glFinish();
  }
}

void BM_YUVUpload_Anchor(benchmark::State& state) {
  BareGL* bare = TheBareGL();
  if (!bare) return state.SkipWithError("no headless GL");
  Frame frame;
  for (auto _ : state) {
    bare->Upload(frame);
    glFinish();
  }
}

}  // namespace

BENCHMARK(BM_YUVFrame)->Name("YUVFrame")->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUVFrame_Anchor)
    ->Name("YUVFrame_Anchor")
    ->MinWarmUpTime(0.2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUVUpload)->Name("YUVUpload")->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUVUpload_Anchor)
    ->Name("YUVUpload_Anchor")
    ->MinWarmUpTime(0.2)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!CheckPixels()) {
    fprintf(stderr, "bench_yuv: the render object's frame differs from the bare loop's\n");
    return 1;
  }
  // Iterations are counted until enough CPU time has passed, and the draws
  // spend little of theirs on this thread: a short minimum keeps the run
  // short. A --benchmark_min_time given later wins.
  std::vector<char*> args(argv, argv + argc);
  char minTime[] = "--benchmark_min_time=0.1";
  args.insert(args.begin() + 1, minTime);
  int count = (int)args.size();
  return RunBenchmarksWithRatios(count, args.data(), "YUV render object / bare GL loop", false);
}
