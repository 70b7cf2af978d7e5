// The time a sending thread (the window's, for its reports) spends per
// message to the controller while the controller reads nothing, against the
// same messages to a controller that reads at full speed, in the same run:
// the link queues each message and its sender thread writes it, so neither
// waits on the network. Over loopback TCP, through CQVServer::SendMsg, with
// an edit text's text report of 1,000 characters (about 2 KB: sixteen
// megabytes in all, several times what both sockets take before a write
// waits) and a 16-byte key report.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "comm/zelconnection.h"

namespace {

using Clock = std::chrono::steady_clock;

// The edit text's report of its whole text (20185 sub-code 21) or a key
// report (sub-code 24).
CQVMSG* Report(bool text) {
  CQVMSG* msg = new CQVMSG(0, 20185, 16, 1);
  msg->WriteInt(7);
  if (text) {
    msg->WriteInt(21);
    std::vector<wchar_t> chars(1000, L'x');
    msg->WriteString(CQVString(std::wstring(chars.begin(), chars.end()).c_str()));
  } else {
    msg->WriteInt(24);
    msg->WriteInt(65);
    msg->WriteInt(0);
  }
  return msg;
}

// Nanoseconds per SendMsg on this thread for `count` messages, the
// controller reading (or not); the link's "TX" lines go to /dev/null.
double NsPerSend(bool reading, bool text, int count) {
  int client, server;
  MakeLoopbackPair(&client, &server);
  CQVServer link("");
  link.AttachSocket(client);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    if (!reading) return;
    std::vector<uint8_t> buf(1 << 20);
    while (!stop) {
      if (recv(server, buf.data(), buf.size(), 0) <= 0) break;
    }
  });
  CQVMSG* msg = Report(text);
  fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  int refused = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < count; i++) refused += !link.SendMsg(msg);
  const auto t1 = Clock::now();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  if (refused) fprintf(stderr, "%d messages refused\n", refused);
  const size_t queued = link.GetConnection()->QueuedBytes();
  stop = true;
  link.CloseConnection();
  shutdown(server, SHUT_RDWR);
  reader.join();
  close(server);
  delete msg;
  if (!reading && queued == 0) fprintf(stderr, "nothing was left waiting: the test is void\n");
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / count;
}

}  // namespace

int main() {
  const struct {
    const char* name;
    bool text;
    int count;
  } cases[] = {{"text_report_2KB", true, 8000}, {"key_report_16B", false, 100000}};
  for (const auto& c : cases) {
    double stalled = 1e18, anchor = 1e18;
    for (int i = 0; i < 5; i++) {
      anchor = std::min(anchor, NsPerSend(true, c.text, c.count));
      stalled = std::min(stalled, NsPerSend(false, c.text, c.count));
    }
    printf(
        "%s: %d messages, %.0f ns per send to a controller that reads nothing, %.0f ns to "
        "one that reads\n",
        c.name, c.count, stalled, anchor);
    printf("ratio %-16s %.2f (not reading / reading, the sender's time per message; at most 2)\n",
           c.name, stalled / anchor);
  }
  return 0;
}
