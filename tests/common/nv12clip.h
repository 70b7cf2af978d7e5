// Raw NV12 clips for the camera tests, made by ffmpeg: its test pattern
// (moving, so every frame differs) or a flat colour.
#pragma once

#include <stdint.h>

#include <string>

#include "common/pyref.h"

namespace testref {

constexpr int kClipWidth = 352, kClipHeight = 288;
constexpr size_t kClipFrameBytes = (size_t)kClipWidth * kClipHeight * 3 / 2;

// `frames` frames of ffmpeg's testsrc at 352x288 as raw NV12 in path.
inline void MakeTestsrcClip(const std::string& path, int frames) {
  RunPython(
      "import subprocess\n"
      "subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',\n"
      "  'testsrc=size=352x288:rate=25', '-frames:v', '" +
      std::to_string(frames) +
      "', '-pix_fmt', 'nv12',\n"
      "  '-f', 'rawvideo', '" +
      path + "'], check=True)\n");
}

// One flat frame (every sample y, u, v) as raw NV12 in path.
inline void MakeFlatClip(const std::string& path, uint8_t y, uint8_t u, uint8_t v) {
  std::string bytes((size_t)kClipWidth * kClipHeight, (char)y);
  for (int i = 0; i < kClipWidth * kClipHeight / 4; ++i) {
    bytes += (char)u;
    bytes += (char)v;
  }
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return;
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

}  // namespace testref
