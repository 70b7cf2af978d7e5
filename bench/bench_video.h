// Helpers of the video benches: a command's output, process CPU time, the
// copy a YUV render object makes of a frame, and ffmpeg's own decoding speed
// as the anchor.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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

// `ffmpeg -threads 1 -benchmark -i file -f null -`: frames per user-CPU
// second, best of `rounds`.
inline double FFmpegFPS(const std::string& file, int frames, int rounds) {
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

}  // namespace benchvideo
