// Image decoding against the reference libraries on the same bytes in the
// same run: PNG through LoadPNG against libpng's simplified API
// (png_image_finish_read to RGBA), GIF through DecodeGIF against giflib's
// DGifSlurp. The images are made in memory by libpng's and giflib's own
// writers. Ratios (ours / anchor, CPU time) are printed at the end.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <string.h>

#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "graphics/alphadib.h"
#include "graphics/gifdecode.h"
#include "graphics/pngload.h"

namespace {

const int kW = 1024, kH = 768;

// Smooth gradients with some noise: compresses like a photo-ish UI image.
uint32_t Pixel(int x, int y, bool alpha) {
  uint32_t n = (uint32_t)(x * 2654435761u ^ y * 40503u) >> 28;
  uint32_t r = (x * 255 / kW + n) & 0xFF, g = (y * 255 / kH) & 0xFF, b = ((x + y) / 7) & 0xFF;
  uint32_t a = alpha ? ((x / 3 + y) & 0xFF) : 0xFF;
  return r | g << 8 | b << 16 | a << 24;
}

std::vector<uint8_t> MakePNG(bool alpha) {
  std::vector<uint32_t> px((size_t)kW * kH);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) px[(size_t)y * kW + x] = Pixel(x, y, alpha);
  png_image img;
  memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  img.width = kW;
  img.height = kH;
  img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb;
  const void* src = px.data();
  if (!alpha) {
    for (uint32_t p : px)
      for (int c = 0; c < 3; c++) rgb.push_back((uint8_t)(p >> (8 * c)));
    src = rgb.data();
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, src, 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&img, out.data(), &size, 0, src, 0, nullptr);
  out.resize(size);
  return out;
}

int WriteVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = (std::vector<uint8_t>*)gif->UserData;
  out->insert(out->end(), data, data + n);
  return n;
}

std::vector<uint8_t> MakeGIF(bool interlace) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteVector, &err);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; i++) map->Colors[i] = {(GifByteType)i, (GifByteType)(255 - i), 0x40};
  EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kW, kH, interlace, nullptr);
  std::vector<GifPixelType> rows((size_t)kW * kH);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      rows[(size_t)y * kW + x] = (GifPixelType)(Pixel(x, y, false) & 0xFF);
  // Interlaced images are written in pass order.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlace ? 4 : 1); pass++) {
    for (int y = interlace ? kStart[pass] : 0; y < kH; y += interlace ? kStep[pass] : 1)
      EGifPutLine(gif, &rows[(size_t)y * kW], kW);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

struct Reader {
  const std::vector<uint8_t>* data;
  size_t pos;
};

int ReadVector(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = (Reader*)gif->UserData;
  size_t left = r->data->size() - r->pos;
  if ((size_t)n > left) n = (int)left;
  memcpy(buf, r->data->data() + r->pos, (size_t)n);
  r->pos += (size_t)n;
  return n;
}

void Count(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

void PNGOurs(benchmark::State& state, const std::vector<uint8_t>& png) {
  for (auto _ : state) {
    CAlphaDIB* dib = LoadPNG(png.data(), (uint32_t)png.size(), 0);
    if (dib == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(dib);
    delete dib;
  }
  Count(state);
}

// The anchor, like LoadPNG, produces a new image each time: its buffer is
// allocated (not cleared) per decode.
void PNGAnchor(benchmark::State& state, const std::vector<uint8_t>& png) {
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[(size_t)kW * kH * 4]);
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, png.data(), png.size());
    img.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&img, nullptr, buf.get(), 0, nullptr))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(buf.get());
  }
  Count(state);
}

void GIFOurs(benchmark::State& state, const std::vector<uint8_t>& gif) {
  for (auto _ : state) {
    CQVDibDC* dib = DecodeGIF(gif.data(), (uint32_t)gif.size(), true);
    if (dib == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(dib);
    delete dib;
  }
  Count(state);
}

void GIFAnchor(benchmark::State& state, const std::vector<uint8_t>& gif) {
  for (auto _ : state) {
    Reader r{&gif, 0};
    int err = 0;
    GifFileType* g = DGifOpen(&r, ReadVector, &err);
    if (g == nullptr || DGifSlurp(g) != GIF_OK) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(g);
    DGifCloseFile(g, &err);
  }
  Count(state);
}

const std::vector<uint8_t>& RGBA() {
  static std::vector<uint8_t> v = MakePNG(true);
  return v;
}
const std::vector<uint8_t>& RGB() {
  static std::vector<uint8_t> v = MakePNG(false);
  return v;
}
const std::vector<uint8_t>& Gif() {
  static std::vector<uint8_t> v = MakeGIF(false);
  return v;
}
const std::vector<uint8_t>& GifInterlaced() {
  static std::vector<uint8_t> v = MakeGIF(true);
  return v;
}

void BM_PNG_RGBA(benchmark::State& s) {
  PNGOurs(s, RGBA());
}
void BM_PNG_RGBA_Anchor(benchmark::State& s) {
  PNGAnchor(s, RGBA());
}
void BM_PNG_RGB(benchmark::State& s) {
  PNGOurs(s, RGB());
}
void BM_PNG_RGB_Anchor(benchmark::State& s) {
  PNGAnchor(s, RGB());
}
void BM_GIF(benchmark::State& s) {
  GIFOurs(s, Gif());
}
void BM_GIF_Anchor(benchmark::State& s) {
  GIFAnchor(s, Gif());
}
void BM_GIF_Interlaced(benchmark::State& s) {
  GIFOurs(s, GifInterlaced());
}
void BM_GIF_Interlaced_Anchor(benchmark::State& s) {
  GIFAnchor(s, GifInterlaced());
}

}  // namespace

BENCHMARK(BM_PNG_RGBA);
BENCHMARK(BM_PNG_RGBA_Anchor);
BENCHMARK(BM_PNG_RGB);
BENCHMARK(BM_PNG_RGB_Anchor);
BENCHMARK(BM_GIF);
BENCHMARK(BM_GIF_Anchor);
BENCHMARK(BM_GIF_Interlaced);
BENCHMARK(BM_GIF_Interlaced_Anchor);

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "ours / libpng or giflib", true);
}
