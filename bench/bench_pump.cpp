// Pump throughput on loopback TCP against a plain recv loop that reads the
// same bytes in the same run, for 64-byte and 4 KB messages; a burst of
// 10,000 and 100,000 small messages, timed (CPU) over repeated runs after a
// warm-up (the first run pays for touching fresh pages), to show that
// dispatching them costs time linear in their number; and the CPU cost per
// frame with every frame already in the socket, against recv reading the
// same bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "comm/mainwndhook.h"
#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "comm/socketsink.h"
#include "comm/zelconnection.h"

namespace {

using Clock = std::chrono::steady_clock;

class CCounter : public CMainWndHook {
 public:
  void OnMessage(CQVMSG* msg) override {
    m_count++;
    m_bytes += msg->GetLength();
  }
  CSocketSink* GetSink() override { return nullptr; }
  void ShowVersionError() override {}
  uint64_t m_count = 0;
  uint64_t m_bytes = 0;
};

// Frames of `payload` bytes, back to back, in one block.
std::vector<uint8_t> Frames(uint32_t payload, uint32_t count) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(payload + 8) * count);
  CQVMSG msg(0, 20100, 0, 1);
  std::vector<uint8_t> body(payload, 0x5A);
  msg.WriteRaw(body.data(), payload);
  const uint8_t* wire = msg.GetWire();
  for (uint32_t i = 0; i < count; i++) out.insert(out.end(), wire, wire + payload + 8);
  return out;
}

void Writer(int fd, const std::vector<uint8_t>* block, int repeats) {
  for (int r = 0; r < repeats; r++) {
    size_t done = 0;
    while (done < block->size()) {
      ssize_t n = send(fd, block->data() + done, block->size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
}

double PlainSeconds(const std::vector<uint8_t>& block, int repeats) {
  int client, server;
  MakeLoopbackPair(&client, &server);
  std::thread writer(Writer, server, &block, repeats);
  std::vector<uint8_t> buffer(1000000);
  uint64_t want = static_cast<uint64_t>(block.size()) * repeats, got = 0;
  auto start = Clock::now();
  while (got < want) {
    ssize_t n = recv(client, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  close(client);
  close(server);
  return s;
}

double PumpSeconds(const std::vector<uint8_t>& block, int repeats, uint64_t messages) {
  int client, server;
  MakeLoopbackPair(&client, &server);
  CQVServer link("");
  CCounter counter;
  SetMainWndHook(&counter);
  link.AttachSocket(client);
  std::thread writer(Writer, server, &block, repeats);
  auto start = Clock::now();
  uint64_t steps = 0;
  while (counter.m_count < messages && link.Pump(1000) != 2) steps++;
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (getenv("BENCH_VERBOSE"))
    printf("  %llu pump steps, %.0f bytes each\n", (unsigned long long)steps,
           (double)block.size() * repeats / steps);
  writer.join();
  SetMainWndHook(nullptr);
  if (counter.m_count != messages)
    printf("  (lost messages: %llu of %llu)\n", static_cast<unsigned long long>(counter.m_count),
           static_cast<unsigned long long>(messages));
  link.CloseConnection();
  close(server);
  return s;
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The messages are written as fast as the socket takes them while the pump
// runs; one pump step takes in up to 1,000,000 bytes and dispatches every
// frame in them. CPU time of the pumping thread, so that waiting for the
// writer on a busy machine does not count.
double BurstSeconds(uint32_t count) {
  int client, server;
  MakeLoopbackPair(&client, &server);
  int size = 4 << 20;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(server, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  std::vector<uint8_t> block = Frames(0, count);
  std::thread writer(Writer, server, &block, 1);
  CQVServer link("");
  CCounter counter;
  SetMainWndHook(&counter);
  link.AttachSocket(client);
  const double start = ThreadCpuSeconds();
  while (counter.m_count < count && link.Pump(1000) != 2) {
  }
  double s = ThreadCpuSeconds() - start;
  writer.join();
  SetMainWndHook(nullptr);
  link.CloseConnection();
  close(server);
  return s;
}

double BestBurstSeconds(uint32_t count) {
  double best = 1e9;
  for (int i = 0; i < 7; i++) best = std::min(best, BurstSeconds(count));
  return best;
}

// CPU time per frame with all `count` empty frames (8 bytes each) written
// into the socket before the clock starts: the pump dispatching them, or a
// recv loop reading the same bytes. Best of several runs.
double PrefilledNsPerFrame(uint32_t count, bool pump) {
  std::vector<uint8_t> block = Frames(0, count);
  double best = 1e30;
  for (int run = 0; run < 9; run++) {
    int client, server;
    MakeLoopbackPair(&client, &server);
    int size = 4 << 20;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(server, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    Writer(server, &block, 1);
    CQVServer link("");
    CCounter counter;
    std::vector<uint8_t> buffer(1000000);
    if (pump) {
      SetMainWndHook(&counter);
      link.AttachSocket(client);
    }
    const double t0 = ThreadCpuSeconds();
    if (pump) {
      while (counter.m_count < count && link.Pump(1000) != 2) {
      }
    } else {
      size_t got = 0;
      while (got < block.size()) {
        ssize_t n = recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        got += (size_t)n;
      }
    }
    const double ns = (ThreadCpuSeconds() - t0) * 1e9;
    best = std::min(best, ns / count);
    if (pump) {
      SetMainWndHook(nullptr);
      link.CloseConnection();
    } else {
      close(client);
    }
    close(server);
  }
  return best;
}

}  // namespace

int main() {
  const struct {
    uint32_t payload;
    uint32_t perBlock;
    int repeats;
  } runs[] = {{56, 16384, 256}, {4088, 256, 256}};  // 64-byte and 4 KB frames
  for (const auto& r : runs) {
    std::vector<uint8_t> block = Frames(r.payload, r.perBlock);
    double mb = static_cast<double>(block.size()) * r.repeats / 1e6;
    double best = 1e9, bestPump = 1e9;
    for (int i = 0; i < 5; i++) {
      best = std::min(best, PlainSeconds(block, r.repeats));
      bestPump = std::min(
          bestPump, PumpSeconds(block, r.repeats, static_cast<uint64_t>(r.perBlock) * r.repeats));
    }
    printf("frames of %5u bytes: recv loop %8.1f MB/s, pump %8.1f MB/s, ratio %.2f\n",
           r.payload + 8, mb / best, mb / bestPump, best / bestPump);
    printf("ratio pump_%-11u %.2f (pump / recv, wall time)\n", r.payload + 8, bestPump / best);
  }
  BurstSeconds(100000);  // warm-up: first touch of the pump's pages
  double small = BestBurstSeconds(10000), large = BestBurstSeconds(100000);
  printf("burst (CPU): 10,000 messages %.2f ms, 100,000 messages %.2f ms (x%.1f for x10)\n",
         small * 1e3, large * 1e3, large / small);
  printf("ratio %-16s %.2f (time for 10x the messages, 10 = linear)\n", "pump_burst_x10",
         large / small);
  // 16,384 frames (128 KB) fit in the socket's buffer before the clock starts.
  const double pumpNs = PrefilledNsPerFrame(16384, true),
               recvNs = PrefilledNsPerFrame(16384, false);
  printf("prefilled socket: pump %.1f ns per frame, recv %.1f ns per frame\n", pumpNs, recvNs);
  printf("ratio %-16s %.2f (pump / recv, CPU per frame)\n", "pump_prefilled", pumpNs / recvNs);
  return 0;
}
