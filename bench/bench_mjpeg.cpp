// Motion JPEG of a camera stream from RTP packets in memory: the RFC 2435
// assembly with its rebuilt header and the camera surface's JPEG decoder to
// RGB, against tjDecompress2 of the original JPEG to RGB in the same run
// (frames per second as the ratio of times, ours / anchor). Both decode with
// libjpeg-turbo's fast integer DCT, which the camera surface's decoder asks
// for; before timing, the first frame through the RTP road must match the
// anchor's picture pixel for pixel. The pictures are
// noisy gradients saved by Pillow at quality 85 (4:2:0, standard Huffman
// tables, as RFC 2435 requires); the scripted camera cuts them into packets.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "gl/gl_es.h"
#include "media/turbojpeg.h"
#include "mediasurf/mjpegassembly.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* kMakeImage = R"PY(
import sys
import numpy as np
from PIL import Image
w, h = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(85)
x = np.linspace(0, 255, w)[None, :].repeat(h, 0)
y = np.linspace(0, 255, h)[:, None].repeat(w, 1)
px = np.stack([x, y, (x + y) / 2], -1) + rng.normal(0, 12, (h, w, 3))
Image.fromarray(px.clip(0, 255).astype(np.uint8)).save(sys.argv[3], 'JPEG', quality=85)
)PY";

struct Clip {
  Bytes jpeg;
  std::vector<Bytes> packets;  // one frame
};
std::vector<Clip> g_clips;

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  int c;
  while ((c = fgetc(f)) != EOF) out->push_back((uint8_t)c);
  fclose(f);
  return !out->empty();
}

bool MakeClip(int w, int h) {
  char dir[] = "/tmp/bench-mjpeg-XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string script = std::string(dir) + "/make.py", jpg = std::string(dir) + "/a.jpg",
                    rtp = std::string(dir) + "/a.rtp";
  FILE* s = fopen(script.c_str(), "w");
  if (!s) return false;
  fputs(kMakeImage, s);
  fclose(s);
  const std::string make =
      "/usr/bin/python3 " + script + " " + std::to_string(w) + " " + std::to_string(h) + " " + jpg;
  const std::string cut =
      "/usr/bin/python3 " OVRA_SOURCE_DIR "/tests/peers/rtsp_camera.py --media jpeg:" + jpg +
      " --mtu 1400 --packetize " + rtp + " > /dev/null";
  Clip clip;
  Bytes stream;
  const bool ok = system(make.c_str()) == 0 && system(cut.c_str()) == 0 &&
                  ReadFile(jpg, &clip.jpeg) && ReadFile(rtp, &stream);
  system(("rm -rf " + std::string(dir)).c_str());
  if (!ok) return false;
  for (size_t i = 0; i + 4 <= stream.size();) {
    const size_t n =
        (size_t)stream[i] << 24 | stream[i + 1] << 16 | stream[i + 2] << 8 | stream[i + 3];
    if (i + 4 + n > stream.size()) break;
    clip.packets.emplace_back(stream.begin() + (ptrdiff_t)i + 4,
                              stream.begin() + (ptrdiff_t)(i + 4 + n));
    i += 4 + n;
  }
  g_clips.push_back(std::move(clip));
  return !g_clips.back().packets.empty();
}

// One frame a pass: its packets, renumbered so that the sequence goes on,
// complete the previous frame, which is decoded to RGB.
void Ours(benchmark::State& state, int i) {
  const Clip& clip = g_clips[i];
  CPlatformJPEGDecoder decoder;
  int frames = 0;
  CMJPEGAssembler assembler([&](const uint8_t* frame, uint32_t length) {
    std::unique_ptr<CRGBBuf> rgb(decoder.DecodePacket(frame, length, 0));
    if (rgb) frames++;
    benchmark::DoNotOptimize(rgb.get());
  });
  std::vector<Bytes> packets = clip.packets;
  uint16_t sequence = 0;
  for (auto _ : state) {
    for (Bytes& p : packets) {
      p[2] = (uint8_t)(sequence >> 8);
      p[3] = (uint8_t)sequence;
      sequence++;
      assembler.AddPacket(p.data(), p.size());
    }
  }
  if (state.iterations() > 1 && frames < (int)state.iterations() - 1)
    state.SkipWithError("frames were dropped");
}

constexpr int kAnchorFlags = TJFLAG_FASTDCT;

// The first frame through the packets against tjDecompress2 of the picture.
bool CheckClip(int i) {
  const Clip& clip = g_clips[i];
  CPlatformJPEGDecoder decoder;
  std::unique_ptr<CRGBBuf> ours;
  CMJPEGAssembler assembler([&](const uint8_t* frame, uint32_t length) {
    if (!ours) ours.reset(decoder.DecodePacket(frame, length, 0));
  });
  // A second round completes the first frame.
  std::vector<Bytes> packets = clip.packets;
  uint16_t sequence = 0;
  for (int round = 0; round < 2 && !ours; round++)
    for (Bytes& p : packets) {
      p[2] = (uint8_t)(sequence >> 8);
      p[3] = (uint8_t)sequence;
      sequence++;
      assembler.AddPacket(p.data(), p.size());
    }
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, clip.jpeg.data(), clip.jpeg.size(), &w, &h, &sub, &space);
  std::vector<uint8_t> theirs((size_t)w * h * 3);
  const bool decoded = tjDecompress2(tj, clip.jpeg.data(), clip.jpeg.size(), theirs.data(), w,
                                     w * 3, h, TJPF_RGB, kAnchorFlags) == 0;
  tjDestroy(tj);
  if (!ours || ours->IsEmpty() || !decoded || ours->m_width < w || ours->m_height != h) {
    printf("check clip %d: nothing to compare\n", i);
    return false;
  }
  int most = 0;
  for (int y = 0; y < h; y++) {
    const uint8_t* a = ours->GetPixelPtr(0, y);
    const uint8_t* b = &theirs[(size_t)y * w * 3];
    for (int x = 0; x < w * 3; x++) most = std::max(most, std::abs((int)a[x] - (int)b[x]));
  }
  printf("check %dx%d: largest difference from tjDecompress2's pixels %d\n", w, h, most);
  return most == 0;
}

void Anchor(benchmark::State& state, int i) {
  const Bytes& img = g_clips[i].jpeg;
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, img.data(), img.size(), &w, &h, &sub, &space);
  std::vector<uint8_t> out((size_t)w * h * 3);
  for (auto _ : state) {
    if (tjDecompress2(tj, img.data(), img.size(), out.data(), w, w * 3, h, TJPF_RGB,
                      kAnchorFlags) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}

}  // namespace

int main(int argc, char** argv) {
  const int sizes[][2] = {{640, 480}, {1280, 720}};
  for (const auto& s : sizes)
    if (!MakeClip(s[0], s[1])) {
      fprintf(stderr, "bench_mjpeg: could not make the pictures (Pillow, the scripted camera)\n");
      return 1;
    }
  for (int i = 0; i < 2; i++)
    if (!CheckClip(i)) {
      fprintf(stderr, "bench_mjpeg: our picture differs from tjDecompress2's\n");
      return 1;
    }
  for (int i = 0; i < 2; i++) {
    const std::string name =
        "MJPEG_" + std::to_string(sizes[i][0]) + "x" + std::to_string(sizes[i][1]);
    benchmark::RegisterBenchmark(name.c_str(), Ours, i);
    benchmark::RegisterBenchmark((name + "_Anchor").c_str(), Anchor, i);
  }
  return RunBenchmarksWithRatios(argc, argv, "RTP to RGB / tjDecompress2; fps ratio = 1 / this",
                                 true);
}
