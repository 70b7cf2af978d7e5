// The local media server in a test rig: recording camera control, capture
// indicator and reports, a counting recorder, a hand-moved clock, and UDP
// sockets on 127.0.0.1 that play viewers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <tuple>
#include <vector>

#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "loopback.h"
#include "media/audiorecorder.h"
#include "media/captureindicator.h"
#include "media/rtspserver.h"
#include "reportrecorder.h"

namespace servertest {

class CountingRecorder : public CAudioRecorder {
 public:
  CountingRecorder(CIntercomHub* hub, std::atomic<int>* starts, std::atomic<int>* stops)
      : CAudioRecorder(hub), m_starts(starts), m_stops(stops) {}
  int Start() override { return ++*m_starts, 1; }
  int Stop() override { return ++*m_stops, 1; }

 private:
  std::atomic<int>* m_starts;
  std::atomic<int>* m_stops;
};

struct CameraDouble : CCameraControl {
  int starts = 0, stops = 0;
  std::vector<unsigned> values;
  void StartCamera(unsigned v) override {
    starts++;
    values.push_back(v);
  }
  void StopCamera() override { stops++; }
};

struct IndicatorDouble : CCaptureIndicator {
  std::vector<std::tuple<int, int, int>> calls;
  void OnCapture(int device, int on, int viewers) override {
    calls.emplace_back(device, on, viewers);
  }
};

// A UDP socket on 127.0.0.1 that plays the viewer.
struct Viewer {
  uint16_t port = 0;
  int fd = BoundUDP(&port);
  sockaddr_in at{};
  Viewer() {
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
  }
  ~Viewer() { close(fd); }
  void Pair(uint8_t out[32]) const {
    PutSockAddrBlock(out, at);
    PutSockAddrBlock(out + 16, at);
  }
  // The next datagram longer than a hello within ms.
  std::vector<uint8_t> ReadMedia(int ms = 2000) {
    for (;;) {
      std::vector<uint8_t> d = Read(ms);
      if (d.size() != 16) return d;
    }
  }
  // Next datagram within ms; empty on time-out.
  std::vector<uint8_t> Read(int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> d(4096);
    const ssize_t n = recv(fd, d.data(), d.size(), 0);
    d.resize(n > 0 ? n : 0);
    return d;
  }
  void SendTo(int sessionSocket, const std::vector<uint8_t>& d) {
    sockaddr_in to{};
    socklen_t n = sizeof to;
    getsockname(sessionSocket, reinterpret_cast<sockaddr*>(&to), &n);
    ::SendTo(fd, ntohs(to.sin_port), d);
  }
};

inline std::vector<uint8_t> Report(uint32_t rate, uint32_t highest, uint32_t loss) {
  std::vector<uint8_t> d(16, 0);
  d[0] = 0xFF;
  for (int i = 0; i < 4; i++) {
    d[1 + i] = static_cast<uint8_t>(rate >> (8 * i));
    d[5 + i] = static_cast<uint8_t>(highest >> (8 * i));
    d[9 + i] = static_cast<uint8_t>(loss >> (8 * i));
  }
  return d;
}

struct Rig {
  CameraDouble camera;
  IndicatorDouble indicator;
  CReportRecorder reports;
  std::atomic<int> recStarts{0}, recStops{0};
  std::atomic<uint32_t> clock{100000};
  std::unique_ptr<CRTSPServer> server;

  explicit Rig(int allowCamera = 1, int allowMicrophone = 1) {
    CRTSPServer::Deps d;
    d.camera = &camera;
    d.indicator = &indicator;
    d.reports = &reports;
    d.makeRecorder = [this](CIntercomHub* hub) {
      return std::make_unique<CountingRecorder>(hub, &recStarts, &recStops);
    };
    d.allowCamera = allowCamera;
    d.allowMicrophone = allowMicrophone;
    d.clock = [this] { return clock.load(); };
    server = std::make_unique<CRTSPServer>(std::move(d));
  }
  void Send(uint32_t sub, const std::vector<uint32_t>& words, const uint8_t* pair = nullptr,
            size_t pairAt = 0, const std::vector<uint32_t>& tail = {}) {
    CQVMSG m(0, 20300, 256, 0);
    for (size_t i = 0; i < words.size(); i++) {
      if (pair && i == pairAt) m.WriteRaw(pair, 32);
      m.WriteInt(words[i]);
    }
    if (pair && pairAt >= words.size()) m.WriteRaw(pair, 32);
    for (uint32_t w : tail) m.WriteInt(w);
    m.Rewind();
    server->OnMessage(sub, &m);
  }
  // Sub-code 4: camera 9, id, transport, frame rate, port, pair, flag 0,
  // bitrate triple.
  void AttachVideo(uint32_t id, uint32_t transport, const uint8_t* pair,
                   std::vector<uint32_t> triple = {0, 0, 0}, uint32_t fps = 0) {
    Send(4, {9, id, transport, fps, 0}, pair, 5, {0, triple[0], triple[1], triple[2]});
  }
  // Sub-code 6: id, kind, port 0, pair, audio flags.
  void AttachAudio(uint32_t id, uint32_t kind, const uint8_t* pair, uint32_t flags = 0) {
    Send(6, {id, kind, 0}, pair, 3, {flags});
  }
  int Socket(int index) {
    int s = -1;
    server->WithClient(index, [&](CRTSPClient* c) { s = c->GetSocket(); });
    return s;
  }
};

}  // namespace servertest
