// The reliable-UDP windows over arbitrary datagrams from the peer: data
// frames go into a receive window that is read in between, acknowledgement
// lists into a send window holding frames of its own. Whatever arrives, the
// reader never gets more bytes than were stored, counts stay within the
// window, and retransmission never fails an idle window.
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "comm/ringbuffer.h"

namespace {

uint32_t g_now = 0;
uint32_t Clock() {
  return g_now;
}

class Link : public CRUDPLinkServices {
 public:
  uint16_t PopAck() override { return CRingBuffer::kNoAck; }
  void QueueAck(uint16_t) override { queued++; }
  int queued = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int sock = -1;
  static sockaddr_in self;
  if (sock < 0) {
    // Frames go to a loopback socket of our own that nobody reads.
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    memset(&self, 0, sizeof(self));
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, (sockaddr*)&self, sizeof(self));
    socklen_t l = sizeof(self);
    getsockname(sock, (sockaddr*)&self, &l);
    // Every window write prints a diagnostic line; libFuzzer reports on stderr.
    if (!freopen("/dev/null", "w", stdout)) return 0;
  }
  if (size < 1) return 0;
  // The first byte picks the slot count.
  static const uint32_t kSlots[] = {16, 256, 384, 512};
  uint32_t params[6] = {64, 12, 4, 12, 4, kSlots[data[0] % 4]};
  data++;
  size--;
  if (!ValidateWindowParams(params)) __builtin_trap();
  CRingBuffer rx(params), tx(params);
  rx.SetClock(Clock);
  tx.SetClock(Clock);
  Link link;
  uint8_t out[4096];
  uint64_t stored = 0, read = 0;
  uint8_t fill[200] = {0};
  tx.Write(fill, sizeof(fill), sock, self, &link, 0);
  // Datagrams: one length byte, then that many bytes.
  while (size > 0) {
    size_t n = data[0];
    data++;
    size--;
    if (n > size) n = size;
    const uint8_t* d = data;
    data += n;
    size -= n;
    g_now += 7;
    if (n == 0) {
      read += (uint64_t)rx.Read(out, sizeof(out));
      if (!tx.TransmitRetries(sock, self) && tx.FramesInWindow() == 0) __builtin_trap();
      continue;
    }
    if (d[0] & 1) {
      uint32_t before = rx.PendingBytes();
      rx.ProcessData(d + 1, n - 1, &link);
      stored += rx.PendingBytes() - before;
    } else {
      uint16_t seq[8];
      int count = 0;
      if (ParseRxAck(d, n, seq, 8, &count)) tx.ProcessACK(seq, count, sock, self);
      tx.Write(fill, sizeof(fill), sock, self, &link, 0);
    }
    if (rx.FramesInWindow() >= params[5] || tx.FramesInWindow() >= params[5]) __builtin_trap();
  }
  while (int r = rx.Read(out, sizeof(out))) read += (uint64_t)r;
  if (read > stored) __builtin_trap();
  return 0;
}
