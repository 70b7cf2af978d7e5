// Dispatch cost per message: 200,000 frames (20120 commands to 32 surfaces
// and 20125 pictures with 64 data bytes, alternating) written into a socket
// pair and pumped through the link into the main window, in queue mode 0
// (dispatched on the pumping thread) and queue mode 1 (queued for the
// message thread, coalesced per surface). The anchor does the work every
// message needs and nothing else: it reads the same bytes from a socket
// pair, wraps each frame in a message object, routes it through a minimal
// id table to the same surface (a flat array by id) under the render-tree
// lock, makes the same call (Command, OnImageData) and builds and hands
// over the same acknowledgement. A second anchor hands the same work to
// another thread the plainest way: an owned copy of each message into a
// deque under a mutex, a condition variable signalled when the deque was
// empty, the handler taking all that waits at once, and, as the window's
// queue does, at most 32 waiting (a message that finds it full is handled
// on the reading thread). Queue mode 0 is set against the first anchor,
// queue mode 1 against the second (and, for comparison, the first).
// Prints nanoseconds per message (the best of five interleaved runs, wall
// time), the ratios, and the 20203 acknowledgements beside the pictures
// sent (every picture is acknowledged once: dropped from the queue or
// dispatched; a run that counts otherwise ends the bench with an error).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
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
// As many messages as the window's queue holds.
constexpr size_t kHandOverSlots = 32;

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

// A window with its 32 surfaces; the link is the caller's.
struct CBenchScene {
  CBenchScene() {
    CSurfHold render(wnd.GetScene()->GetRenderLock());
    for (uint32_t id = 1; id <= kSurfaces; ++id) {
      byId[id] = new CSurfRect(&wnd, id, CQVRect(0, 0, 10, 10), CQVRect(), 0, 1);
      wnd.AddChild(byId[id]);
    }
  }
  CBenchWnd wnd;
  CSurf* byId[kSurfaces + 1] = {};
};

// The anchor's routing: one table entry per id, then the surface's call.
enum : uint8_t { kRouteNone, kRouteCommand, kRoutePicture };

void AnchorHandle(CBenchScene& scene, const std::array<uint8_t, 65536>& routes, CQVMSG* msg) {
  const uint8_t route = routes[msg->GetMsgId()];
  if (route == kRouteNone) return;
  CSurfHold render(scene.wnd.GetScene()->GetRenderLock());
  const uint32_t id = msg->GetDWord();
  CSurf* s = id <= kSurfaces ? scene.byId[id] : nullptr;
  if (route == kRouteCommand) {
    uint32_t code = msg->GetDWord(), value = msg->GetDWord(), arg = msg->GetDWord();
    if (s) s->Command(code, value, arg);
    return;
  }
  const uint32_t flags = msg->GetDWord();
  if (s) s->OnImageData(flags, msg);
  CQVMSG ack(0, 20203, 4, 0);
  ack.WriteInt(id);
  scene.wnd.SendToController(&ack);
}

// Reads kFrames frames from fd and hands each one, wrapped in place, to
// take; false when the socket ended first.
template <typename Take>
bool ReadFrames(int fd, Take take) {
  std::vector<uint8_t> buffer(1 << 20);
  size_t have = 0;
  uint32_t frames = 0;
  while (frames < kFrames) {
    ssize_t n = recv(fd, buffer.data() + have, buffer.size() - have, 0);
    if (n <= 0) return false;
    have += (size_t)n;
    size_t at = 0;
    while (have - at >= CQVMSG::kHeaderSize) {
      uint32_t length;
      memcpy(&length, buffer.data() + at + 4, 4);
      if (have - at < CQVMSG::kHeaderSize + length) break;
      CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(buffer.data() + at));
      take(&msg);
      at += CQVMSG::kHeaderSize + length;
      ++frames;
    }
    memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
  return true;
}

const std::array<uint8_t, 65536>& AnchorRoutes() {
  static const std::array<uint8_t, 65536> routes = [] {
    std::array<uint8_t, 65536> t{};
    t[20120] = kRouteCommand;
    t[20125] = kRoutePicture;
    return t;
  }();
  return routes;
}

// One anchor run: a socket pair, the scene, the writer; run(scene, fd)
// reads and handles every frame and is what is timed.
template <typename Run>
Result AnchorRun(const std::vector<uint8_t>& block, Run run) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  Result r{0, 0};
  {
    CBenchScene scene;
    std::thread writer(Writer, fds[1], &block);
    auto start = Clock::now();
    run(scene, fds[0]);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    r.acks = scene.wnd.acks.load();
  }
  close(fds[0]);
  close(fds[1]);
  return r;
}

// The single-thread anchor: every message handled on the reading thread.
Result AnchorSeconds(const std::vector<uint8_t>& block) {
  return AnchorRun(block, [](CBenchScene& scene, int fd) {
    ReadFrames(fd, [&](CQVMSG* msg) { AnchorHandle(scene, AnchorRoutes(), msg); });
  });
}

// The two-thread anchor: the reading thread hands an owned copy of each
// message to a second thread through a plain deque under a mutex, and that
// thread does the single-thread anchor's work. Queue mode 1 against this
// is the cost of our queue, not of the hop between threads.
Result HandOverSeconds(const std::vector<uint8_t>& block) {
  return AnchorRun(block, [](CBenchScene& scene, int fd) {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<CQVMSG*> queue;
    bool ended = false;
    std::thread handler([&] {
      std::deque<CQVMSG*> batch;
      for (;;) {
        {
          std::unique_lock<std::mutex> hold(lock);
          ready.wait(hold, [&] { return ended || !queue.empty(); });
          if (queue.empty()) return;
          batch.swap(queue);
        }
        for (CQVMSG* msg : batch) {
          AnchorHandle(scene, AnchorRoutes(), msg);
          delete msg;
        }
        batch.clear();
      }
    });
    ReadFrames(fd, [&](CQVMSG* msg) {
      bool first, full;
      {
        std::lock_guard<std::mutex> hold(lock);
        full = queue.size() >= kHandOverSlots;
        first = queue.empty();
        if (!full) queue.push_back(msg->Clone());
      }
      // A full queue is handled on the reading thread, as the window's is;
      // the handler waits only on an empty one.
      if (full)
        AnchorHandle(scene, AnchorRoutes(), msg);
      else if (first)
        ready.notify_one();
    });
    {
      std::lock_guard<std::mutex> hold(lock);
      ended = true;
    }
    ready.notify_one();
    handler.join();
  });
}

Result WindowSeconds(const std::vector<uint8_t>& block, uint32_t mode) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  CQVServer link("");
  SetQVServer(&link);
  Result r{0, 0};
  {
    CBenchScene scene;
    CBenchWnd& wnd = scene.wnd;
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
  // OVRA_BENCH_RUNS=1 for a single pass (e.g. under callgrind).
  const char* runsEnv = getenv("OVRA_BENCH_RUNS");
  const int runs = runsEnv && atoi(runsEnv) > 0 ? atoi(runsEnv) : 5;
  Result anchor{1e9, 0}, handOver{1e9, 0};
  Result modes[2] = {{1e9, 0}, {1e9, 0}};
  // Every picture is acknowledged once, on every side and in every run: a
  // side that drops or doubles acknowledgements did other work than timed.
  auto checked = [](const char* side, const Result& r) {
    if (r.acks == kFrames / 2) return true;
    fprintf(stderr, "%s: %llu acknowledgements for %u pictures\n", side, (unsigned long long)r.acks,
            kFrames / 2);
    return false;
  };
  auto best = [](Result* into, const Result& r) {
    if (r.seconds < into->seconds) *into = r;
  };
  for (int i = 0; i < runs; ++i) {
    Result a = AnchorSeconds(block);
    if (!checked("anchor", a)) return 1;
    best(&anchor, a);
    Result h = HandOverSeconds(block);
    if (!checked("hand-over anchor", h)) return 1;
    best(&handOver, h);
    for (uint32_t mode = 0; mode < 2; ++mode) {
      Result r = WindowSeconds(block, mode);
      if (!checked(mode ? "queue mode 1" : "queue mode 0", r)) return 1;
      best(&modes[mode], r);
    }
  }
  auto ns = [](const Result& r) { return r.seconds * 1e9 / kFrames; };
  auto line = [&](const char* side, const Result& r) {
    printf("%s: %.1f ns per message, %llu acknowledgements for %u pictures\n", side, ns(r),
           (unsigned long long)r.acks, kFrames / 2);
  };
  line("anchor (one thread)", anchor);
  line("anchor (two threads, mutex + condition variable)", handOver);
  line("queue mode 0", modes[0]);
  line("queue mode 1", modes[1]);
  printf("ratio dispatch_mode0   %.2f (window / one-thread anchor ns per message, aim <= 2)\n",
         ns(modes[0]) / ns(anchor));
  printf("ratio dispatch_mode1   %.2f (window / two-thread anchor ns per message, aim <= 4)\n",
         ns(modes[1]) / ns(handOver));
  printf("ratio dispatch_mode1_1t %.2f (window / one-thread anchor ns per message)\n",
         ns(modes[1]) / ns(anchor));
  return 0;
}
