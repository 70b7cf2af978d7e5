// Video test material made at test time: clips written by ffmpeg, RTP
// packets cut by the scripted camera (tests/peers/rtsp_camera.py
// --packetize), and ffmpeg's own decodes of the same files as references.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/pyref.h"
#include "gl/yuv.h"

namespace videoclip {

using Bytes = std::vector<uint8_t>;

// Runs ffmpeg with `args` writing `name` in dir; the path, or "" on failure.
std::string MakeClip(const testref::TempDir& dir, const std::string& name, const std::string& args);

// An H.264 Annex B clip of `frames` frames of an ffmpeg lavfi source
// ("testsrc=size=64x48:rate=25"), every frame of it in one group of
// pictures without B frames, written as clip.h264 in dir; "" on failure.
std::string H264Clip(const testref::TempDir& dir, const std::string& source, int frames);

// The RTP packets the scripted camera sends for a media file ("h264:FILE",
// "jpeg:FILE", "vp8:FILE").
std::vector<Bytes> Packetize(const testref::TempDir& dir, const std::string& media, int mtu = 1200);

// Standard output of a command; fails the test when it exits non-zero.
std::string Command(const std::string& cmd);

// ffmpeg's per-frame MD5s (framemd5 output) of a file, in order.
std::vector<std::string> FrameMD5s(const std::string& file, const std::string& extra = "");

// ffmpeg's decode as raw video in pixel format pixfmt, all frames back to back.
Bytes RawFrames(const std::string& file, const std::string& pixfmt);

// The picture of a 4:2:0 descriptor packed as framemd5 and rawvideo store
// it: Y rows, then U, then V, without stride padding.
Bytes Pack420(const YUVFrameDesc& f);
std::string MD5Hex(const Bytes& b);

}  // namespace videoclip
