// H.264 from RTP packets in memory to a render-ready frame: depacketizer,
// decoder and the planes copied out as a YUV render object takes them,
// against `ffmpeg -threads 1 -benchmark -f null` on the same Annex B file in
// the same run. Clips are made by ffmpeg (libx264, 720p and 1080p) and cut
// into packets by the scripted camera (MTU 1200). Prints
// "ratio h264_<size> X (fps ours / ffmpeg)"; the aim is 0.8 or more.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gl/yuv.h"
#include "media/depacketizer.h"
#include "media/h264_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

double CPUSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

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

// What a YUV render object does with a frame: copy the visible rows.
void CopyFrame(const YUVFrameDesc& f, CYUVBuffer* to) {
  to->SetSize(f.width, f.height);
  const YUVFrameDesc& d = to->m_desc;
  for (int y = 0; y < f.height; ++y)
    memcpy(d.planeY + (size_t)y * d.strideY, f.planeY + (size_t)y * f.strideY, f.width);
  for (int y = 0; y < f.height / 2; ++y) {
    memcpy(d.planeU + (size_t)y * d.strideU, f.planeU + (size_t)y * f.strideU, f.width / 2);
    memcpy(d.planeV + (size_t)y * d.strideV, f.planeV + (size_t)y * f.strideV, f.width / 2);
  }
}

// Frames per CPU second through our road, best of `rounds`.
double OurFPS(const std::vector<Bytes>& packets, int rounds, int* frames) {
  double best = 0;
  CYUVBuffer target;
  for (int r = 0; r < rounds; ++r) {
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
          ++n;
        }
        delete unit;
      }
    }
    YUVFrameDesc f;
    while (dec.Drain(&f) == kDecodeFrame) {
      CopyFrame(f, &target);
      ++n;
      f = YUVFrameDesc();
    }
    const double fps = n / (CPUSeconds() - start);
    if (fps > best) best = fps;
    *frames = n;
  }
  return best;
}

// ffmpeg's frames per user-CPU second, best of `rounds`.
double FFmpegFPS(const std::string& file, int frames, int rounds) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const std::string out = Output("ffmpeg -nostdin -hide_banner -threads 1 -benchmark -i '" +
                                   file + "' -f null - 2>&1");
    const size_t at = out.find("utime=");
    if (at == std::string::npos) continue;
    const double seconds = atof(out.c_str() + at + 6);
    if (seconds > 0 && frames / seconds > best) best = frames / seconds;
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
    const double ours = OurFPS(ReadPackets(packets), 3, &frames);
    const double theirs = FFmpegFPS(file, frames, 3);
    printf("%s: %d frames, ours %.1f fps, ffmpeg %.1f fps\n", c.name, frames, ours, theirs);
    if (theirs > 0) printf("ratio %s %.2f (fps ours / ffmpeg)\n", c.name, ours / theirs);
    unlink(file.c_str());
    unlink(packets.c_str());
  }
  rmdir(dir);
  return failed;
}
