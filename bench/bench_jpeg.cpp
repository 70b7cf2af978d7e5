// JPEG decoding: LoadJPEGImage (libjpeg API straight into the bitmap's rows)
// against TurboJPEG's tjDecompress2 to RGBX on the same bytes in the same
// run. The images are noisy gradients saved by Pillow at quality 85 (4:2:0).
// Both sides make their decoder and output buffer every time, as a decode
// of a controller image does. Ratios (ours / anchor, CPU time) at the end.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "graphics/dibdc.h"
#include "graphics/graphstore.h"
#include "graphics/jpegload.h"

namespace {

const char* kMakeImages = R"PY(
import io, sys
import numpy as np
from PIL import Image
rng = np.random.default_rng(85)
for w, h in ((640, 480), (1920, 1080)):
    x = np.linspace(0, 255, w)[None, :].repeat(h, 0)
    y = np.linspace(0, 255, h)[:, None].repeat(w, 1)
    px = np.stack([x, y, (x + y) / 2], -1) + rng.normal(0, 12, (h, w, 3))
    out = io.BytesIO()
    Image.fromarray(px.clip(0, 255).astype(np.uint8)).save(out, 'JPEG', quality=85)
    sys.stdout.write(out.getvalue().hex() + '\n')
)PY";

std::vector<std::vector<uint8_t>> g_images;

// The two images from Pillow, made once.
bool MakeImages() {
  char path[] = "/tmp/bench-jpeg-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  bool ok = write(fd, kMakeImages, strlen(kMakeImages)) == (ssize_t)strlen(kMakeImages);
  close(fd);
  std::string cmd = std::string("/usr/bin/python3 ") + path;
  FILE* p = ok ? popen(cmd.c_str(), "r") : nullptr;
  std::string hex;
  int c;
  while (p && (c = fgetc(p)) != EOF) {
    if (c == '\n') {
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
      g_images.push_back(bytes);
      hex.clear();
    } else {
      hex.push_back((char)c);
    }
  }
  if (p) pclose(p);
  unlink(path);
  return g_images.size() == 2;
}

void Ours(benchmark::State& state, int i) {
  const std::vector<uint8_t>& img = g_images[i];
  for (auto _ : state) {
    CDIBDC32* item = LoadJPEGImage(img.data(), (uint32_t)img.size());
    if (!item) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(item->GetBitmap()->GetBits());
    item->Release();
  }
}

void Anchor(benchmark::State& state, int i) {
  const std::vector<uint8_t>& img = g_images[i];
  for (auto _ : state) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(tj, img.data(), img.size(), &w, &h, &sub, &space);
    uint8_t* out = (uint8_t*)malloc((size_t)w * h * 4);
    if (tjDecompress2(tj, img.data(), img.size(), out, w, w * 4, h, TJPF_RGBX, 0) != 0) {
      state.SkipWithError("decode failed");
      free(out);
      tjDestroy(tj);
      return;
    }
    benchmark::DoNotOptimize(out);
    free(out);
    tjDestroy(tj);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeImages()) {
    fprintf(stderr, "bench_jpeg: could not make the images with Pillow\n");
    return 1;
  }
  const char* sizes[] = {"640x480", "1920x1080"};
  for (int i = 0; i < 2; i++) {
    std::string name = std::string("LoadJPEG_") + sizes[i];
    benchmark::RegisterBenchmark(name.c_str(), Ours, i);
    benchmark::RegisterBenchmark((name + "_Anchor").c_str(), Anchor, i);
  }
  return RunBenchmarksWithRatios(argc, argv, "LoadJPEGImage / tjDecompress2", true);
}
