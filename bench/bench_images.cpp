// Image decoding against the reference libraries on the same bytes in the
// same run: PNG through LoadPNG against libpng's simplified API
// (png_image_finish_read to RGBA), GIF through DecodeGIF against giflib's
// DGifSlurp followed by the same palette expansion to 32-bit pixels. The
// images are made in memory by libpng's and giflib's own writers; both sides
// decode each once and are compared before timing. Ratios (ours / anchor,
// CPU time) are printed at the end.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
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

// giflib's decode, then the same expansion ours does: each index through
// the palette into a 32-bit pixel (R, G, B, alpha 255) of a new image with
// rows padded to 4 pixels, the top-left pixel's index transparent (the file
// has no graphic control extension, so ours takes that key).
std::unique_ptr<uint32_t[]> GIFAnchorImage(const std::vector<uint8_t>& gif) {
  Reader r{&gif, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&r, ReadVector, &err);
  if (g == nullptr || DGifSlurp(g) != GIF_OK || g->ImageCount < 1) {
    if (g) DGifCloseFile(g, &err);
    return nullptr;
  }
  const SavedImage& im = g->SavedImages[g->ImageCount - 1];
  const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
  const int w = im.ImageDesc.Width, h = im.ImageDesc.Height, stride = (w + 3) & ~3;
  uint32_t lut[256] = {};
  for (int i = 0; i < map->ColorCount && i < 256; i++) {
    const GifColorType& c = map->Colors[i];
    lut[i] = c.Red | c.Green << 8 | c.Blue << 16 | 0xFF000000u;
  }
  lut[im.RasterBits[0]] = 0;
  std::unique_ptr<uint32_t[]> px(new uint32_t[(size_t)stride * h]);
  for (int y = 0; y < h; y++) {
    const GifByteType* s = im.RasterBits + (size_t)y * w;
    uint32_t* d = px.get() + (size_t)y * stride;
    for (int x = 0; x < w; x++) d[x] = lut[s[x]];
  }
  DGifCloseFile(g, &err);
  return px;
}

void GIFAnchor(benchmark::State& state, const std::vector<uint8_t>& gif) {
  for (auto _ : state) {
    std::unique_ptr<uint32_t[]> px = GIFAnchorImage(gif);
    if (px == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(px.get());
  }
  Count(state);
}

// Both decoders once on the same bytes, before timing.
void CheckGIF(const char* name, const std::vector<uint8_t>& gif) {
  std::unique_ptr<CQVDibDC> ours(DecodeGIF(gif.data(), (uint32_t)gif.size(), true));
  std::unique_ptr<uint32_t[]> anchor = GIFAnchorImage(gif);
  bool same =
      ours != nullptr && anchor != nullptr && ours->GetWidth() == kW && ours->GetRowCount() == kH;
  for (int y = 0; same && y < kH; y++)
    same = memcmp(ours->GetPixelAddress(0, y), anchor.get() + (size_t)y * ours->GetRowLength(),
                  (size_t)kW * 4) == 0;
  printf("check %s: %s\n", name, same ? "identical" : "DIFFERENT");
}

// The PNG anchor writes R, G, B, A bytes like ours; RGB files get alpha 255.
// Ours premultiplies images with alpha (LoadPNG's default) and libpng's
// 8-bit output is straight: there the alpha bytes must match and the colour
// bytes are compared with the anchor's premultiplied by alpha / 255.
void CheckPNG(const char* name, const std::vector<uint8_t>& png, bool alpha) {
  std::unique_ptr<CAlphaDIB> ours(LoadPNG(png.data(), (uint32_t)png.size(), 0));
  std::vector<uint8_t> anchor((size_t)kW * kH * 4);
  png_image img;
  memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&img, png.data(), png.size());
  img.format = PNG_FORMAT_RGBA;
  bool same = png_image_finish_read(&img, nullptr, anchor.data(), 0, nullptr) && ours != nullptr &&
              ours->GetWidth() == kW && ours->GetRowCount() == kH;
  int worst = 0;
  for (int y = 0; same && y < kH; y++) {
    const uint8_t* o = reinterpret_cast<const uint8_t*>(ours->GetPixelAddress(0, y));
    const uint8_t* a = anchor.data() + (size_t)y * kW * 4;
    for (int k = 0; same && k < kW * 4; k++) {
      int want = a[k];
      if (alpha && k % 4 != 3) want = (a[k] * a[k | 3] + 127) / 255;
      if (k % 4 == 3 || !alpha) {
        same = o[k] == want;
      } else {
        worst = std::max(worst, abs(o[k] - want));
      }
    }
  }
  if (!same) {
    printf("check %s: DIFFERENT\n", name);
  } else if (alpha) {
    printf(
        "check %s: alpha identical; colour bytes premultiplied, within %d of the anchor's"
        " times alpha / 255\n",
        name, worst);
  } else {
    printf("check %s: identical\n", name);
  }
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
  CheckPNG("PNG_RGBA", RGBA(), true);
  CheckPNG("PNG_RGB", RGB(), false);
  CheckGIF("GIF", Gif());
  CheckGIF("GIF_Interlaced", GifInterlaced());
  return RunBenchmarksWithRatios(argc, argv, "ours / libpng or giflib", true);
}
