// Dispatch throughput: 200,000 frames (20120 commands to 32 surfaces and
// 20125 pictures with 64 data bytes, alternating) written into a socket
// pair and pumped through the link into the main window, in queue mode 0
// (dispatched on the pumping thread) and queue mode 1 (queued for the
// message thread, coalesced per surface), against a bare loop that reads
// the same bytes and walks the frames. Prints messages per second, the
// ratios, and the 20203 acknowledgements beside the pictures sent (every
// picture is acknowledged once: dropped from the queue or dispatched).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "shell/mainwnd.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFrames = 200000;
constexpr uint32_t kSurfaces = 32;

std::vector<uint8_t> Frames() {
  std::vector<uint8_t> out;
  uint8_t data[64];
  memset(data, 0x5A, sizeof data);
  for (uint32_t i = 0; i < kFrames; ++i) {
    uint32_t id = 1 + (i / 2) % kSurfaces;
    CQVMSG msg(0, i % 2 ? 20125 : 20120, 0, 1);
    msg.WriteInt(id);
    if (i % 2) {
      msg.WriteInt(0);
      msg.WriteRaw(data, sizeof data);
    } else {
      msg.WriteInt(1);
      msg.WriteInt(i);
      msg.WriteInt(0);
    }
    const uint8_t* wire = msg.GetWire();
    out.insert(out.end(), wire, wire + msg.GetWireSize());
  }
  return out;
}

void Writer(int fd, const std::vector<uint8_t>* block) {
  size_t done = 0;
  while (done < block->size()) {
    ssize_t n = send(fd, block->data() + done, block->size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += (size_t)n;
  }
}

double BareSeconds(const std::vector<uint8_t>& block) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread writer(Writer, fds[1], &block);
  std::vector<uint8_t> buffer(1 << 20);
  size_t have = 0;
  uint32_t frames = 0;
  auto start = Clock::now();
  while (frames < kFrames) {
    ssize_t n = recv(fds[0], buffer.data() + have, buffer.size() - have, 0);
    if (n <= 0) break;
    have += (size_t)n;
    size_t at = 0;
    while (have - at >= 8) {
      uint32_t length;
      memcpy(&length, buffer.data() + at + 4, 4);
      if (have - at < 8 + length) break;
      at += 8 + length;
      ++frames;
    }
    memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  close(fds[0]);
  close(fds[1]);
  return s;
}

class CBenchWnd : public CMainWnd {
 public:
  CBenchWnd() : CMainWnd(nullptr, 1, nullptr) {}
  ~CBenchWnd() override { Shutdown(); }
  void SendToController(CQVMSG* msg) override {
    if (msg->GetMsgId() == 20203) acks.fetch_add(1, std::memory_order_relaxed);
  }
  void OnMessage(CQVMSG* msg) override {
    ++received;
    CMainWnd::OnMessage(msg);
  }
  std::atomic<uint64_t> acks{0};
  uint64_t received = 0;  // the pumping thread's
};

struct Result {
  double seconds;
  uint64_t acks;
};

Result WindowSeconds(const std::vector<uint8_t>& block, uint32_t mode) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  CQVServer link("");
  SetQVServer(&link);
  Result r{0, 0};
  {
    CBenchWnd wnd;
    {
      CSurfHold render(wnd.GetScene()->GetRenderLock());
      for (uint32_t id = 1; id <= kSurfaces; ++id)
        wnd.AddChild(new CSurfRect(&wnd, id, CQVRect(0, 0, 10, 10), CQVRect(), 0, 1));
    }
    wnd.SetQueueMode(mode);
    link.AttachSocket(fds[0]);
    std::thread writer(Writer, fds[1], &block);
    auto start = Clock::now();
    while (wnd.received < kFrames && link.Pump(1000) != 2) {
    }
    // Queued messages still to be dispatched by the message thread.
    while (wnd.CountQueuedMessages() > 0) std::this_thread::yield();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    wnd.Shutdown();
    r.acks = wnd.acks.load();
  }
  link.CloseConnection();
  SetQVServer(nullptr);
  close(fds[1]);
  return r;
}

}  // namespace

int main() {
  std::vector<uint8_t> block = Frames();
  double bare = 1e9;
  Result modes[2] = {{1e9, 0}, {1e9, 0}};
  for (int i = 0; i < 3; ++i) {
    bare = std::min(bare, BareSeconds(block));
    for (uint32_t mode = 0; mode < 2; ++mode) {
      Result r = WindowSeconds(block, mode);
      if (r.seconds < modes[mode].seconds) modes[mode] = r;
    }
  }
  printf("bare loop: %.0f messages/s\n", kFrames / bare);
  for (uint32_t mode = 0; mode < 2; ++mode)
    printf("queue mode %u: %.0f messages/s, %llu acknowledgements for %u pictures\n", mode,
           kFrames / modes[mode].seconds, (unsigned long long)modes[mode].acks, kFrames / 2);
  printf("ratio dispatch_mode0   %.2f (bare loop time / window time, aim >= 0.5)\n",
         bare / modes[0].seconds);
  printf("ratio dispatch_mode1   %.2f (bare loop time / window time, aim >= 0.3)\n",
         bare / modes[1].seconds);
  return 0;
}
