// Raw NV12 frames from a file at a steady rate, for tests and demonstrations
// on machines without a camera.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/camera/framesource.h"

namespace {

class CFileSource : public CFrameSource {
 public:
  CFileSource(int fd, uint32_t width, uint32_t height, uint32_t fps)
      : m_fd(fd), m_width(width), m_height(height), m_fps(fps ? fps : 1) {}
  ~CFileSource() override {
    Stop();
    close(m_fd);
  }
  bool Start(Sink sink) override {
    if (m_thread.joinable()) return false;
    m_stop = false;
    m_sink = std::move(sink);
    m_thread = std::thread(&CFileSource::Run, this);
    return true;
  }
  void Stop() override {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    const size_t ySize = (size_t)m_width * m_height, frameSize = ySize + ySize / 2;
    std::vector<uint8_t> frame(frameSize);
    off_t offset = 0;
    auto due = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / m_fps);
    for (;;) {
      ssize_t n = pread(m_fd, frame.data(), frameSize, offset);
      if (n != (ssize_t)frameSize && offset != 0) {
        // Past the last whole frame: from the start again.
        offset = 0;
        continue;
      }
      if (n != (ssize_t)frameSize) {
        fprintf(stderr, "Camera file: no whole %ux%u frame\n", m_width, m_height);
        return;
      }
      offset += (off_t)frameSize;
      NV12Image image;
      image.width = m_width;
      image.height = m_height;
      image.y = frame.data();
      image.strideY = m_width;
      image.uv = frame.data() + ySize;
      image.strideUV = m_width;
      m_sink(image);
      due += period;
      std::unique_lock<std::mutex> hold(m_lock);
      if (m_wake.wait_until(hold, due, [this] { return m_stop; })) return;
    }
  }

  int m_fd;
  uint32_t m_width, m_height, m_fps;
  Sink m_sink;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;  // under m_lock
};

}  // namespace

std::unique_ptr<CFrameSource> OpenFileSource(const std::string& path, uint32_t width,
                                             uint32_t height, uint32_t fps) {
  if (width == 0 || height == 0 || (width | height) & 1) return nullptr;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "Camera file %s: cannot open\n", path.c_str());
    return nullptr;
  }
  return std::make_unique<CFileSource>(fd, width, height, fps);
}
