// Helpers of the video benches: a command's output, process CPU time, the
// copy a YUV render object makes of a frame, and ffmpeg's own decoding speed
// as the anchor. Both sides are timed in user plus system CPU time.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gl/yuv.h"

namespace benchvideo {

inline std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline double CPUSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// What a YUV render object does with a frame: copy the visible rows.
inline void CopyFrame(const YUVFrameDesc& f, CYUVBuffer* to) {
  to->SetSize(f.width, f.height);
  const YUVFrameDesc& d = to->m_desc;
  for (int y = 0; y < f.height; ++y)
    memcpy(d.planeY + (size_t)y * d.strideY, f.planeY + (size_t)y * f.strideY, f.width);
  for (int y = 0; y < f.height / 2; ++y) {
    memcpy(d.planeU + (size_t)y * d.strideU, f.planeU + (size_t)y * f.strideU, f.width / 2);
    memcpy(d.planeV + (size_t)y * d.strideV, f.planeV + (size_t)y * f.strideV, f.width / 2);
  }
}

// `ffmpeg -threads 1 -benchmark -i file -f null -`: frames per CPU second
// (user plus system, as CLOCK_PROCESS_CPUTIME_ID counts ours), best of
// `rounds`.
inline double FFmpegFPS(const std::string& file, int frames, int rounds) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const std::string out = Output("ffmpeg -nostdin -hide_banner -threads 1 -benchmark -i '" +
                                   file + "' -f null - 2>&1");
    const size_t user = out.find("utime="), system = out.find("stime=");
    if (user == std::string::npos || system == std::string::npos) continue;
    const double seconds = atof(out.c_str() + user + 6) + atof(out.c_str() + system + 6);
    if (seconds > 0 && frames / seconds > best) best = frames / seconds;
  }
  return best;
}

// Frame `index` (in display order) of `file` as ffmpeg decodes it: the
// yuv420p planes back to back.
inline std::string FFmpegFrame(const std::string& file, int index) {
  return Output("ffmpeg -nostdin -loglevel error -threads 1 -i '" + file + "' -vf 'select=eq(n\\," +
                std::to_string(index) + ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
}

// The largest difference between a picture and ffmpeg's planes of the same
// size; -1 when the sizes differ.
inline int MaxFrameDiff(const YUVFrameDesc& f, const std::string& raw) {
  const size_t w = (size_t)f.width, h = (size_t)f.height;
  if (w == 0 || raw.size() != w * h + 2 * (w / 2) * (h / 2)) return -1;
  const uint8_t* p = (const uint8_t*)raw.data();
  int most = 0;
  auto plane = [&](const uint8_t* ours, int stride, size_t pw, size_t ph) {
    for (size_t y = 0; y < ph; y++, p += pw)
      for (size_t x = 0; x < pw; x++)
        most = std::max(most, std::abs((int)ours[y * (size_t)stride + x] - (int)p[x]));
  };
  plane(f.planeY, f.strideY, w, h);
  plane(f.planeU, f.strideU, w / 2, h / 2);
  plane(f.planeV, f.strideV, w / 2, h / 2);
  return most;
}

// Checks the picture against ffmpeg's, printing the outcome.
inline bool SameFrame(const char* name, const std::string& file, int index,
                      const YUVFrameDesc& ours) {
  const int diff = MaxFrameDiff(ours, FFmpegFrame(file, index));
  printf("check %s: frame %d %dx%d, largest sample difference from ffmpeg's %d\n", name, index,
         ours.width, ours.height, diff);
  return diff >= 0 && diff <= 2;
}

}  // namespace benchvideo
