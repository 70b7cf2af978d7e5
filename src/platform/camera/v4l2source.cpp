// V4L2 capture: memory-mapped streaming of 352x288 NV12 when the device
// offers it, else YUYV converted to NV12 (the size the driver chose is kept).
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/camera/framesource.h"

namespace {

constexpr int kBuffers = 4;
constexpr int kWaitMs = 1000;

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// Sets 352x288 NV12, else YUYV; the format the driver took, or false.
bool Negotiate(int fd, bool apply, v4l2_format* out) {
  v4l2_capability cap{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  uint32_t caps = cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  for (uint32_t pixel : {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV}) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = CFrameSource::kWidth;
    f.fmt.pix.height = CFrameSource::kHeight;
    f.fmt.pix.pixelformat = pixel;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(fd, apply ? VIDIOC_S_FMT : VIDIOC_TRY_FMT, &f) < 0) continue;
    if (f.fmt.pix.pixelformat != pixel || f.fmt.pix.width < 2 || f.fmt.pix.height < 2) continue;
    *out = f;
    return true;
  }
  return false;
}

class CV4L2Source : public CFrameSource {
 public:
  explicit CV4L2Source(int fd) : m_fd(fd) {}
  ~CV4L2Source() override {
    Stop();
    close(m_fd);
  }

  bool Start(Sink sink) override {
    if (m_thread.joinable()) return false;
    if (!Negotiate(m_fd, true, &m_format) || !MapBuffers()) {
      Unmap();
      return false;
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_wake < 0 || Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
      fprintf(stderr, "Camera: cannot start streaming (%d)\n", errno);
      if (m_wake >= 0) close(m_wake);
      m_wake = -1;
      Unmap();
      return false;
    }
    m_sink = std::move(sink);
    m_thread = std::thread(&CV4L2Source::Run, this);
    return true;
  }

  void Stop() override {
    if (!m_thread.joinable()) return;
    uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) perror("camera wake");
    m_thread.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    close(m_wake);
    m_wake = -1;
    Unmap();
  }

 private:
  struct Mapped {
    void* data = MAP_FAILED;
    size_t length = 0;
  };

  bool MapBuffers() {
    v4l2_requestbuffers req{};
    req.count = kBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return false;
    m_buffers.resize(req.count);
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0) return false;
      m_buffers[i].length = b.length;
      m_buffers[i].data =
          mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
      if (m_buffers[i].data == MAP_FAILED) return false;
      if (Ioctl(m_fd, VIDIOC_QBUF, &b) < 0) return false;
    }
    return true;
  }

  void Unmap() {
    for (Mapped& m : m_buffers)
      if (m.data != MAP_FAILED) munmap(m.data, m.length);
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Ioctl(m_fd, VIDIOC_REQBUFS, &req);
  }

  void Run() {
    pthread_setname_np(pthread_self(), "CamCapture");
    const v4l2_pix_format& pix = m_format.fmt.pix;
    const uint32_t w = pix.width & ~1u, h = pix.height & ~1u;
    const bool yuyv = pix.pixelformat == V4L2_PIX_FMT_YUYV;
    const uint32_t stride =
        pix.bytesperline ? pix.bytesperline : (yuyv ? 2 * pix.width : pix.width);
    std::vector<uint8_t> converted;
    if (yuyv) converted.resize((size_t)w * h * 3 / 2);
    for (;;) {
      pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
      int n = poll(p, 2, kWaitMs);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (p[1].revents & POLLIN) || (p[0].revents & (POLLERR | POLLHUP))) return;
      if (n == 0) continue;
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      if (Ioctl(m_fd, VIDIOC_DQBUF, &b) < 0) {
        if (errno == EAGAIN) continue;
        fprintf(stderr, "Camera: capture ended (%d)\n", errno);
        return;
      }
      if (b.index >= m_buffers.size()) continue;
      const uint8_t* data = (const uint8_t*)m_buffers[b.index].data;
      size_t need = yuyv ? (size_t)stride * h : (size_t)stride * pix.height * 3 / 2;
      if (b.bytesused >= need && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
        NV12Image image;
        image.width = w;
        image.height = h;
        if (yuyv) {
          YUYVToNV12(data, stride, w, h, converted.data(), converted.data() + (size_t)w * h);
          image.y = converted.data();
          image.strideY = image.strideUV = w;
          image.uv = converted.data() + (size_t)w * h;
        } else {
          image.y = data;
          image.strideY = image.strideUV = stride;
          image.uv = data + (size_t)stride * pix.height;
        }
        m_sink(image);
      }
      Ioctl(m_fd, VIDIOC_QBUF, &b);
    }
  }

  int m_fd;
  int m_wake = -1;
  v4l2_format m_format{};
  std::vector<Mapped> m_buffers;
  Sink m_sink;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<CFrameSource> OpenV4L2Source(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "Camera %s: cannot open (%d)\n", path.c_str(), errno);
    return nullptr;
  }
  v4l2_format f{};
  if (!Negotiate(fd, false, &f)) {
    fprintf(stderr, "Camera %s: captures neither NV12 nor YUYV\n", path.c_str());
    close(fd);
    return nullptr;
  }
  return std::make_unique<CV4L2Source>(fd);
}

std::string FindV4L2Camera() {
  for (int i = 0; i < 64; ++i) {
    std::string path = "/dev/video" + std::to_string(i);
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_format f{};
    bool ok = Negotiate(fd, false, &f);
    close(fd);
    if (ok) return path;
  }
  return "";
}
