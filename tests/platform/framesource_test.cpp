// The camera's frame sources: raw NV12 files (ffmpeg's test pattern) played
// frame by frame and from the start again, YUYV converted to NV12 against
// numpy, and a real V4L2 device where OVRA_TEST_CAMERA names one.
#include "platform/camera/framesource.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/nv12clip.h"
#include "common/pyref.h"

namespace {

// Copies of the frames a source delivered, waited for by count.
class CCollector {
 public:
  void operator()(const NV12Image& image) {
    std::string bytes;
    for (uint32_t r = 0; r < image.height; ++r)
      bytes.append((const char*)image.y + (size_t)r * image.strideY, image.width);
    for (uint32_t r = 0; r < image.height / 2; ++r)
      bytes.append((const char*)image.uv + (size_t)r * image.strideUV, image.width);
    std::lock_guard<std::mutex> hold(m_lock);
    m_frames.push_back(bytes);
    m_sizes.push_back({image.width, image.height});
    m_more.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_more.wait_for(hold, std::chrono::seconds(10), [&] { return m_frames.size() >= n; });
  }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
  }
  std::vector<std::pair<uint32_t, uint32_t>> Sizes() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sizes;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_more;
  std::vector<std::string> m_frames;
  std::vector<std::pair<uint32_t, uint32_t>> m_sizes;
};

TEST(FrameSource, AFilePlaysItsFramesInOrderAndAgain) {
  testref::TempDir dir;
  std::string clip = dir.File("clip.nv12");
  testref::MakeTestsrcClip(clip, 3);
  std::string bytes = testref::ReadWholeFile(clip);
  ASSERT_EQ(bytes.size(), 3 * testref::kClipFrameBytes);
  auto source = CFrameSource::Open("file:" + clip);
  ASSERT_NE(source, nullptr);
  CCollector got;
  ASSERT_TRUE(source->Start([&got](const NV12Image& i) { got(i); }));
  // A running source does not start twice.
  EXPECT_FALSE(source->Start([](const NV12Image&) {}));
  ASSERT_TRUE(got.WaitFor(5));
  source->Stop();
  source->Stop();
  std::vector<std::string> frames = got.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i],
              bytes.substr((i % 3) * testref::kClipFrameBytes, testref::kClipFrameBytes));
    EXPECT_EQ(got.Sizes()[i], std::make_pair(352u, 288u));
  }
  EXPECT_NE(frames[0], frames[1]);
}

TEST(FrameSource, FilesWithoutAWholeFrameOrMissingDeliverNothing) {
  testref::TempDir dir;
  EXPECT_EQ(CFrameSource::Open("file:" + dir.File("missing")), nullptr);
  FILE* out = fopen(dir.File("short").c_str(), "wb");
  fputs("too short", out);
  fclose(out);
  auto source = CFrameSource::Open("file:" + dir.File("short"));
  ASSERT_NE(source, nullptr);
  CCollector got;
  ASSERT_TRUE(source->Start([&got](const NV12Image& i) { got(i); }));
  source->Stop();
  EXPECT_TRUE(got.Frames().empty());
}

TEST(FrameSource, YUYVBecomesNV12AsNumpyComputesIt) {
  const uint32_t w = 36, h = 10;
  const size_t stride = 2 * w + 8;  // rows with padding
  std::string yuyv(stride * h, '\0');
  uint32_t seed = 12345;
  for (char& c : yuyv) {
    seed = seed * 1103515245u + 12345u;
    c = (char)(seed >> 16);
  }
  std::vector<uint8_t> y(w * h), uv(w * h / 2);
  YUYVToNV12((const uint8_t*)yuyv.data(), stride, w, h, y.data(), uv.data());
  testref::TempDir dir;
  std::string in = dir.File("in.yuyv");
  FILE* out = fopen(in.c_str(), "wb");
  fwrite(yuyv.data(), 1, yuyv.size(), out);
  fclose(out);
  std::string ref = testref::RunPython(
      "import numpy as np, sys\n"
      "a = np.fromfile('" +
      in + "', dtype=np.uint8).reshape(" + std::to_string(h) + ", " + std::to_string(stride) +
      ")[:, :" + std::to_string(2 * w) +
      "].astype(np.uint16)\n"
      "y = a[:, 0::2]\n"
      "cb = a[:, 1::4]; cr = a[:, 3::4]\n"
      "cb = (cb[0::2] + cb[1::2] + 1) // 2; cr = (cr[0::2] + cr[1::2] + 1) // 2\n"
      "uv = np.empty((cb.shape[0], cb.shape[1] * 2), dtype=np.uint16)\n"
      "uv[:, 0::2] = cb; uv[:, 1::2] = cr\n"
      "sys.stdout.write(np.concatenate([y.ravel(), "
      "uv.ravel()]).astype(np.uint8).tobytes().hex())\n");
  std::string mine;
  char hex[3];
  for (uint8_t b : y) snprintf(hex, sizeof hex, "%02x", b), mine += hex;
  for (uint8_t b : uv) snprintf(hex, sizeof hex, "%02x", b), mine += hex;
  EXPECT_EQ(mine, ref);
}

// Only with a camera: OVRA_TEST_CAMERA=/dev/videoN.
TEST(FrameSource, AV4L2DeviceDeliversNV12Frames) {
  const char* device = getenv("OVRA_TEST_CAMERA");
  if (!device || !*device) GTEST_SKIP() << "OVRA_TEST_CAMERA names no camera";
  auto source = CFrameSource::Open(device);
  ASSERT_NE(source, nullptr);
  CCollector got;
  ASSERT_TRUE(source->Start([&got](const NV12Image& i) { got(i); }));
  EXPECT_TRUE(got.WaitFor(2));
  source->Stop();
  auto sizes = got.Sizes();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(got.Frames()[0].size(), (size_t)sizes[0].first * sizes[0].second * 3 / 2);
}

}  // namespace
