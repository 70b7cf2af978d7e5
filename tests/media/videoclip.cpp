#include "videoclip.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <sstream>

#include "util/md5.h"

namespace videoclip {

std::string Command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "failed: " << cmd;
  return out;
}

std::string MakeClip(const testref::TempDir& dir, const std::string& name,
                     const std::string& args) {
  const std::string path = dir.File(name);
  const std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -threads 1 " + args + " '" + path + "'";
  return system(cmd.c_str()) == 0 ? path : "";
}

std::string H264Clip(const testref::TempDir& dir, const std::string& source, int frames) {
  const std::string n = std::to_string(frames);
  return MakeClip(dir, "clip.h264",
                  "-f lavfi -i " + source + " -frames:v " + n +
                      " -c:v libx264 -pix_fmt yuv420p -bf 0 -g " + n +
                      " -bsf:v h264_mp4toannexb -f h264");
}

std::vector<Bytes> Packetize(const testref::TempDir& dir, const std::string& media, int mtu) {
  const std::string out = dir.File("packets");
  Command("/usr/bin/python3 '" OVRA_SOURCE_DIR "/tests/peers/rtsp_camera.py' --media '" + media +
          "' --mtu " + std::to_string(mtu) + " --packetize '" + out + "'");
  const std::string raw = testref::ReadWholeFile(out);
  std::vector<Bytes> packets;
  for (size_t i = 0; i + 4 <= raw.size();) {
    const uint32_t n = (uint32_t)(uint8_t)raw[i] << 24 | (uint32_t)(uint8_t)raw[i + 1] << 16 |
                       (uint32_t)(uint8_t)raw[i + 2] << 8 | (uint8_t)raw[i + 3];
    i += 4;
    if (n > raw.size() - i) break;
    packets.emplace_back(raw.begin() + i, raw.begin() + i + n);
    i += n;
  }
  return packets;
}

std::vector<std::string> FrameMD5s(const std::string& file, const std::string& extra) {
  std::istringstream in(Command("ffmpeg -nostdin -loglevel error -threads 1 -i '" + file + "' " +
                                extra + " -f framemd5 -"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.rfind(',') + 1));
    out.back().erase(0, out.back().find_first_not_of(' '));
  }
  return out;
}

Bytes RawFrames(const std::string& file, const std::string& pixfmt) {
  const std::string s = Command("ffmpeg -nostdin -loglevel error -threads 1 -i '" + file +
                                "' -pix_fmt " + pixfmt + " -f rawvideo -");
  return Bytes(s.begin(), s.end());
}

Bytes Pack420(const YUVFrameDesc& f) {
  Bytes out;
  const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
  for (int y = 0; y < f.height; ++y)
    out.insert(out.end(), f.planeY + (size_t)y * f.strideY,
               f.planeY + (size_t)y * f.strideY + f.width);
  for (uint8_t* plane : {f.planeU, f.planeV}) {
    const int stride = plane == f.planeU ? f.strideU : f.strideV;
    for (int y = 0; y < ch; ++y)
      out.insert(out.end(), plane + (size_t)y * stride, plane + (size_t)y * stride + cw);
  }
  return out;
}

std::string MD5Hex(const Bytes& b) {
  CMD5 md5;
  md5.update(b.data(), b.size());
  md5.finalize();
  return md5.hex_digest();
}

}  // namespace videoclip
