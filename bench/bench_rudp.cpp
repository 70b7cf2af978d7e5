// Goodput of the reliable-UDP link through the impairment proxy at 0, 1 and
// 5% loss and 20 and 50 ms added delay (each way), as a fraction of the
// window's own bound (25 frames of 1390 bytes per round trip), each measured
// for 10 s (OVRA_BENCH_RUDP_SECONDS) with three proxy seeds, against ENet
// carrying a reliable stream of 1390-byte packets through the same proxy
// with the same window: 25 x 1390 bytes in flight (its window is set after
// the connection, its throttle held at full so that loss does not shrink it,
// and its MTU raised so that a packet is not split). The ratio is ours /
// ENet; both fractions of the bound are printed beside it. Every delivered
// byte is checked on both sides against the sent sequence.
//
// Both ends of the reliable-UDP link are CRUDPClient objects; the proxy is
// tests/peers/udp_impair.py. Results go to standard error (the link prints a
// line per window write on standard output, which is silenced).
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/rudpclient.h"
#include "common/child_process.h"
#include "util/qvtime.h"

namespace {

const uint32_t kRelayParams[6] = {1390, 24, 8, 128, 127, 512};
constexpr int kFrame = 1390, kWindowFrames = 25;

// The byte at offset i of either stream.
uint8_t StreamByte(uint64_t i) {
  return (uint8_t)(i % 251);
}

// Counts the delivered bytes that differ from the sequence.
struct StreamCheck {
  uint64_t next = 0, wrong = 0;
  void Take(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) wrong += p[i] != StreamByte(next + i);
    next += n;
  }
};
uint64_t g_wrongBytes = 0;
const unsigned int kWarmMs = 500;
unsigned int kMeasureMs = 10000;

struct Proxy {
  CChildProcess process;
  int front = 0, back = 0;
  int Start(int peerPort, double loss, int delay, int seed) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(OVRA_SOURCE_DIR) + "/tests/peers/udp_impair.py",
        "--peer-port",      std::to_string(peerPort),
        "--seed",           std::to_string(seed),
        "--loss",           std::to_string(loss),
        "--delay",          std::to_string(delay)};
    if (!process.Start(argv)) return 0;
    std::string f = process.WaitFor("PORT ", 10000), b = process.WaitFor("BACK ", 10000);
    front = f.empty() ? 0 : atoi(f.c_str() + 5);
    back = b.empty() ? 0 : atoi(b.c_str() + 5);
    return front && back;
  }
};

sockaddr_in Loopback(int port) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  return a;
}

int BoundSocket(int* port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(s, (sockaddr*)&a, sizeof(a));
  socklen_t l = sizeof(a);
  getsockname(s, (sockaddr*)&a, &l);
  int big = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
  *port = ntohs(a.sin_port);
  return s;
}

// Bytes per second delivered to the receiver during the measuring window.
double RunRudp(double loss, int delay, int seed) {
  int portB = 0, portA = 0;
  int sockB = BoundSocket(&portB);
  int sockA = BoundSocket(&portA);
  Proxy proxy;
  if (!proxy.Start(portB, loss, delay, seed)) return 0;
  // B answers A's PARAMS from its receive thread.
  auto b = std::make_unique<CRUDPClient>(sockB, Loopback(proxy.back), 1);
  auto a = std::make_unique<CRUDPClient>(sockA, Loopback(proxy.front), 0);
  if (!a->SetParams(kRelayParams)) return 0;
  a->StartRX();
  std::atomic<int> stop{0};
  std::thread sender([&] {
    std::vector<uint8_t> chunk(65536);
    uint64_t sent = 0;
    do {
      for (size_t i = 0; i < chunk.size(); i++) chunk[i] = StreamByte(sent + i);
      sent += chunk.size();
    } while (!stop && a->SendUDP(chunk.data(), chunk.size(), 0));
  });
  std::vector<uint8_t> buf(65536);
  StreamCheck check;
  CQVTimer t;
  uint64_t counted = 0;
  while (t.QVTickCount() < kWarmMs + kMeasureMs) {
    b->WaitData(50);
    int n = b->Read(buf.data(), buf.size());
    if (n > 0) check.Take(buf.data(), (size_t)n);
    if (n > 0 && t.QVTickCount() >= kWarmMs) counted += (uint64_t)n;
  }
  g_wrongBytes += check.wrong;
  stop = 1;
  a->Close(0);
  sender.join();
  b->Close(0);
  proxy.process.Stop(3000);
  return counted * 1000.0 / kMeasureMs;
}

double RunEnet(double loss, int delay, int seed) {
  ENetAddress any;
  any.host = ENET_HOST_ANY;
  enet_address_set_host(&any, "127.0.0.1");
  any.port = 0;
  ENetHost* server = enet_host_create(&any, 1, 1, 0, 0);
  if (!server) return 0;
  // Room for a 1390-byte packet and its headers in one datagram.
  server->mtu = 1500;
  ENetAddress bound;
  enet_socket_get_address(server->socket, &bound);
  Proxy proxy;
  if (!proxy.Start(bound.port, loss, delay, seed)) return 0;
  ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
  client->mtu = 1500;
  ENetAddress to;
  enet_address_set_host(&to, "127.0.0.1");
  to.port = (enet_uint16)proxy.front;
  ENetPeer* peer = enet_host_connect(client, &to, 1, 0);
  std::vector<uint8_t> payload(kFrame);
  uint64_t queued = 0;
  StreamCheck check;
  int connected = 0;
  CQVTimer t;
  uint64_t counted = 0;
  ENetEvent ev;
  while (t.QVTickCount() < kWarmMs + kMeasureMs + (connected ? 0 : 5000)) {
    while (enet_host_service(client, &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT && !connected) {
        connected = 1;
        // Loss must not shrink the window below ours.
        enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
        peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
        t.Restart();
      }
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
    // Our window: 25 frames in flight. Set again on every turn, since each
    // bandwidth-limit message from the server puts back ENet's 64 KB.
    peer->windowSize = kWindowFrames * kFrame;
    // Keep ENet's queue full without letting it grow without bound.
    while (connected && enet_list_size(&peer->outgoingCommands) < 256) {
      for (size_t i = 0; i < payload.size(); i++) payload[i] = StreamByte(queued + i);
      queued += payload.size();
      enet_peer_send(peer, 0,
                     enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    enet_host_flush(client);
    while (enet_host_service(server, &ev, 1) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        check.Take(ev.packet->data, ev.packet->dataLength);
        if (connected && t.QVTickCount() >= kWarmMs) counted += ev.packet->dataLength;
        enet_packet_destroy(ev.packet);
      }
    }
  }
  g_wrongBytes += check.wrong;
  enet_peer_reset(peer);
  enet_host_destroy(client);
  enet_host_destroy(server);
  proxy.process.Stop(3000);
  return connected ? counted * 1000.0 / kMeasureMs : 0;
}

}  // namespace

int main() {
  if (enet_initialize() != 0) return 1;
  // The link writes a diagnostic line per window write; keep the table clean.
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  if (const char* v = getenv("OVRA_BENCH_RUDP_SECONDS")) kMeasureMs = (unsigned)atoi(v) * 1000;
  fprintf(stderr, "%-6s %-6s %-5s %12s %12s %12s %10s %10s\n", "loss%", "delay", "seed",
          "rudp MB/s", "enet MB/s", "bound MB/s", "rudp/bound", "rudp/enet");
  const double losses[] = {0.0, 0.01, 0.05};
  const int delays[] = {20, 50};
  std::vector<std::string> summary;
  for (double loss : losses) {
    for (int delay : delays) {
      // 25 frames per round trip; the round trip is the added delay twice.
      const double bound = 25.0 * 1390 * 1000.0 / (2.0 * delay);
      double sumRudp = 0, sumEnet = 0;
      for (int seed = 1; seed <= 3; seed++) {
        const double rudp = RunRudp(loss, delay, seed);
        const double enet = RunEnet(loss, delay, seed);
        sumRudp += rudp;
        sumEnet += enet;
        fprintf(stderr, "%-6.0f %-6d %-5d %12.3f %12.3f %12.3f %10.2f %10.2f\n", loss * 100, delay,
                seed, rudp / 1e6, enet / 1e6, bound / 1e6, rudp / bound,
                enet > 0 ? rudp / enet : 0.0);
      }
      char line[200];
      snprintf(line, sizeof(line),
               "ratio rudp_loss%.0f_d%-6d %.2f (goodput ours / ENet, same window; of the bound:"
               " ours %.2f, ENet %.2f)",
               loss * 100, delay, sumEnet > 0 ? sumRudp / sumEnet : 0.0, sumRudp / 3 / bound,
               sumEnet / 3 / bound);
      summary.push_back(line);
    }
  }
  for (const std::string& l : summary) fprintf(stderr, "%s\n", l.c_str());
  enet_deinitialize();
  if (g_wrongBytes) {
    fprintf(stderr, "bench_rudp: %llu delivered bytes differ from what was sent\n",
            (unsigned long long)g_wrongBytes);
    return 1;
  }
  return 0;
}
