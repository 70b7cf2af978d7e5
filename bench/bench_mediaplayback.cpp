// A 720p H.264 MP4 through the media playback road, unpaced: libavformat
// demultiplexing, each video packet copied as the surface queues it, decoded
// and its picture copied as a YUV render object takes it; against `ffmpeg
// -threads 1 -benchmark -i same.mp4 -f null -` in the same run, both in user
// plus system CPU time. Before timing, a middle frame of ours is compared
// with ffmpeg's decoding of it. Prints
// "ratio mediaplayback_720p X (fps ours / ffmpeg)"; the aim is 0.8 or more.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_video.h"
#include "gl/yuv.h"
#include "media/ffmpegdecoder.h"

namespace {

// Decodes every video packet as it is read, as the surface's threads do
// between them (the queue copy included).
struct Road : CAVReceiver {
  CFFmpegDecoder* decoder = nullptr;
  CYUVBuffer target;
  CYUVBuffer* kept = nullptr;  // frame `keep` goes here too
  int keep = -1;
  std::vector<uint8_t> queued;
  int frames = 0;
  void Show() {
    YUVFrameDesc f;
    int64_t pts;
    while (decoder->ReceiveVideo(&f, &pts) == kDecodeFrame) {
      benchvideo::CopyFrame(f, &target);
      if (frames == keep) benchvideo::CopyFrame(f, kept);
      ++frames;
    }
  }
  void OnVideoPacket(const CMediaPacket& p, const uint8_t* data) override {
    queued.assign(data, data + p.size);
    if (decoder->SendVideo(p, queued.data())) Show();
  }
  void OnAudioFrame(const AVFrame*, int64_t) override {}
};

// Frames per CPU second, best of `rounds`, after an untimed pass that keeps
// frame `keep` in `kept`.
double OurFPS(const std::string& file, int rounds, int* frames, int keep, CYUVBuffer* kept) {
  double best = 0;
  for (int r = -1; r < rounds; ++r) {
    const double start = benchvideo::CPUSeconds();
    CFFmpegDecoder dec;
    if (!dec.Open(file.c_str())) return 0;
    Road road;
    road.decoder = &dec;
    if (r < 0) {
      road.keep = keep;
      road.kept = kept;
    }
    while (dec.ReadFrame(&road)) {
    }
    dec.SendVideo(CMediaPacket(), nullptr);
    road.Show();
    const double fps = road.frames / (benchvideo::CPUSeconds() - start);
    if (r >= 0 && fps > best) best = fps;
    *frames = road.frames;
  }
  return best;
}

}  // namespace

int main() {
  char dir[] = "/tmp/bench-mediaplayback-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string file = std::string(dir) + "/clip.mp4";
  const std::string make =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
      "-frames:v 150 -c:v libx264 -pix_fmt yuv420p '" +
      file + "'";
  int failed = 0;
  if (system(make.c_str()) != 0) {
    fprintf(stderr, "bench_mediaplayback: cannot make the clip\n");
    failed = 1;
  } else {
    int frames = 0;
    CYUVBuffer kept;
    const double ours = OurFPS(file, 3, &frames, 75, &kept);
    if (!benchvideo::SameFrame("mediaplayback_720p", file, 75, kept.m_desc)) {
      fprintf(stderr, "bench_mediaplayback: our frame differs from ffmpeg's\n");
      unlink(file.c_str());
      rmdir(dir);
      return 1;
    }
    const double theirs = benchvideo::FFmpegFPS(file, frames, 3);
    printf("mediaplayback_720p: %d frames, ours %.1f fps, ffmpeg %.1f fps\n", frames, ours, theirs);
    if (theirs > 0) printf("ratio mediaplayback_720p %.2f (fps ours / ffmpeg)\n", ours / theirs);
  }
  unlink(file.c_str());
  rmdir(dir);
  return failed;
}
