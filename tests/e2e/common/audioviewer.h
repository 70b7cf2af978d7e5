// Another viewer of this machine's microphone, as the controller attaches
// one with raw PCM: a UDP socket on loopback that takes the RTP packets of
// payload type 6 (16-bit little-endian samples after the 12-byte header).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/desktop.h"

namespace e2e {

class CRawAudioViewer {
 public:
  CRawAudioViewer() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (m_fd >= 0 && bind(m_fd, (sockaddr*)&a, sizeof a) == 0 &&
        getsockname(m_fd, (sockaddr*)&a, &length) == 0)
      m_port = ntohs(a.sin_port);
  }
  ~CRawAudioViewer() {
    if (m_fd >= 0) close(m_fd);
  }
  CRawAudioViewer(const CRawAudioViewer&) = delete;
  CRawAudioViewer& operator=(const CRawAudioViewer&) = delete;

  // The loopback port, 0 when the socket could not be made.
  int Port() const { return m_port; }
  // The samples that arrive until `want` came or `ms` passed; other
  // datagrams are left aside.
  std::vector<int16_t> Read(size_t want, unsigned ms) {
    std::vector<int16_t> samples;
    const long end = desktop::NowMs() + ms;
    uint8_t packet[2048];
    while (m_port && samples.size() < want && desktop::NowMs() < end) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const ssize_t n = recv(m_fd, packet, sizeof packet, 0);
      if (n < 12 || packet[0] != 0x80 || (packet[1] & 0x7F) != 6) continue;
      for (ssize_t i = 12; i + 1 < n; i += 2)
        samples.push_back((int16_t)(uint16_t)(packet[i] | packet[i + 1] << 8));
    }
    return samples;
  }
  // A second of samples at `rate` without its first quarter, over which the
  // sender's echo canceller settles; empty when less came within `ms`.
  std::vector<int16_t> ReadSettledSecond(int rate, unsigned ms) {
    const std::vector<int16_t> heard = Read((size_t)rate, ms);
    if (heard.size() < (size_t)rate) return {};
    return std::vector<int16_t>(heard.begin() + rate / 4, heard.end());
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

}  // namespace e2e
