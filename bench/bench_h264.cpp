// H.264 from RTP packets in memory to a render-ready frame: depacketizer,
// decoder and the planes copied out as a YUV render object takes them,
// against `ffmpeg -threads 1 -benchmark -f null` on the same Annex B file in
// the same run. Clips are made by ffmpeg (libx264, 720p and 1080p) and cut
// into packets by the scripted camera (MTU 1200). Both sides count user plus
// system CPU time. Before timing, a middle frame of ours is compared with
// ffmpeg's decoding of it. Prints
// "ratio h264_<size> X (fps ours / ffmpeg)"; the aim is 0.8 or more.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_video.h"
#include "gl/yuv.h"
#include "media/depacketizer.h"
#include "media/h264_decoder.h"

namespace {

using benchvideo::CopyFrame;
using benchvideo::CPUSeconds;
using benchvideo::FFmpegFPS;
using Bytes = std::vector<uint8_t>;

std::vector<Bytes> ReadPackets(const std::string& path) {
  std::vector<Bytes> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t len[4];
  while (fread(len, 1, 4, f) == 4) {
    Bytes p((size_t)len[0] << 24 | len[1] << 16 | len[2] << 8 | len[3]);
    if (fread(p.data(), 1, p.size(), f) != p.size()) break;
    out.push_back(std::move(p));
  }
  fclose(f);
  return out;
}

// Frames per CPU second through our road, best of `rounds`, after an
// untimed pass that keeps frame `keep` in `kept`.
double OurFPS(const std::vector<Bytes>& packets, int rounds, int* frames, int keep,
              CYUVBuffer* kept) {
  double best = 0;
  CYUVBuffer target;
  for (int r = -1; r < rounds; ++r) {
    const double start = CPUSeconds();
    CH264Depacketizer depack(96);
    CH264Decoder dec(nullptr, 1);
    int n = 0;
    for (const Bytes& p : packets) {
      depack.AddPacket(p.data(), (uint32_t)p.size());
      while (CDataPacket* unit = depack.GetNAL()) {
        YUVFrameDesc f;
        if (dec.Decode(unit->m_data, unit->m_length, &f, 0, nullptr, nullptr) == kDecodeFrame) {
          CopyFrame(f, &target);
          if (r < 0 && n == keep) CopyFrame(f, kept);
          ++n;
        }
        delete unit;
      }
    }
    YUVFrameDesc f;
    while (dec.Drain(&f) == kDecodeFrame) {
      CopyFrame(f, &target);
      if (r < 0 && n == keep) CopyFrame(f, kept);
      ++n;
      f = YUVFrameDesc();
    }
    const double fps = n / (CPUSeconds() - start);
    if (r >= 0 && fps > best) best = fps;
    *frames = n;
  }
  return best;
}

}  // namespace

int main() {
  char dir[] = "/tmp/bench-h264-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const struct {
    const char* name;
    const char* size;
  } clips[] = {{"h264_720p", "1280x720"}, {"h264_1080p", "1920x1080"}};
  int failed = 0;
  for (const auto& c : clips) {
    const std::string file = std::string(dir) + "/" + c.name + ".h264";
    const std::string packets = std::string(dir) + "/" + c.name + ".rtp";
    const std::string make =
        std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=") + c.size +
        ":rate=30 -frames:v 150 -c:v libx264 -pix_fmt yuv420p '" + file +
        "' && /usr/bin/python3 '" OVRA_SOURCE_DIR "/tests/peers/rtsp_camera.py' --media 'h264:" +
        file + "' --mtu 1200 --packetize '" + packets + "'";
    if (system(make.c_str()) != 0) {
      fprintf(stderr, "bench_h264: cannot make %s\n", c.name);
      failed = 1;
      continue;
    }
    int frames = 0;
    CYUVBuffer kept;
    const double ours = OurFPS(ReadPackets(packets), 3, &frames, 75, &kept);
    if (!benchvideo::SameFrame(c.name, file, 75, kept.m_desc)) {
      fprintf(stderr, "bench_h264: %s: our frame differs from ffmpeg's\n", c.name);
      failed = 1;
      continue;
    }
    const double theirs = FFmpegFPS(file, frames, 3);
    printf("%s: %d frames, ours %.1f fps, ffmpeg %.1f fps\n", c.name, frames, ours, theirs);
    if (theirs > 0) printf("ratio %s %.2f (fps ours / ffmpeg)\n", c.name, ours / theirs);
    unlink(file.c_str());
    unlink(packets.c_str());
  }
  rmdir(dir);
  return failed;
}
