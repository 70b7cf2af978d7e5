#include "media/rtspclient.h"

#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "comm/turnstream.h"
#include "media/audioreports.h"
#include "media/rtspserver.h"

namespace {

uint32_t GetLE32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

CRTSPClient::CRTSPClient(CRTSPServer* server, uint32_t id, const uint8_t* peerPair,
                         CTURNStream* relay, uint32_t type, const CBitrate* triple, uint32_t flag,
                         uint32_t width, uint32_t height)
    : m_server(server),
      m_type(type),
      m_id(id),
      m_flags(flag & 1),
      m_width(width),
      m_height(height),
      m_relay(relay) {
  if (peerPair) memcpy(m_peerPair, peerPair, sizeof m_peerPair);
  if (triple) m_bitrate = *triple;
  const uint32_t now = Now();
  m_lastReceive = m_lastHello = m_windowStart = m_lastCongestion = m_lastVideoSend = now;
}

CRTSPClient::~CRTSPClient() {
  if (m_relayThread.joinable()) m_relayThread.join();
  const int s = m_socket.exchange(-1);
  if (s >= 0) close(s);
  if (m_relay) m_relay->Release();
}

uint32_t CRTSPClient::Now() const {
  return m_server->Now();
}

int CRTSPClient::BindLocal(uint32_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    printf("Error binding transmit socket to port %u\n", port);
    close(s);
    return 0;
  }
  SetTypeOfService(s);
  m_localPort = port;
  const int old = m_socket.exchange(s);
  if (old >= 0) close(old);
  return 1;
}

void CRTSPClient::SetTypeOfService(int sock) {
  int tos = 0;
  if (IsAudioClient()) tos = 184;
  if (m_type == TYPE_VIDEO) tos = 40;
  if (setsockopt(sock, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
    printf("Error setting type of service (0x%02X)\n", tos);
  }
}

void CRTSPClient::StartRelay() {
  if (m_relayRunning.load() || m_relayThread.joinable()) return;
  m_relayRunning = 1;
  m_relayThread = std::thread([this] {
    SetupRelay();
    m_relayRunning = 0;
  });
}

void CRTSPClient::SetupRelay() {
  if (m_relay) {
    m_relay->Init();
    return;
  }
  if (m_socket.load() >= 0) return;
  uint8_t pair[32] = {};
  int s = -1;
  for (int i = 0; i < kSocketTries && s < 0; i++) s = CreateMediaSocket(pair);
  if (s < 0) return;
  SetTypeOfService(s);
  // The pair is written before the socket is published: a poll that sees
  // the socket sees its pair. A session closed meanwhile keeps no socket,
  // so the server can purge it.
  memcpy(m_ownPair, pair, sizeof pair);
  m_socket.store(s);
  if (m_state.load() == STATE_CLOSED) {
    const int old = m_socket.exchange(-1);
    if (old >= 0) close(old);
    return;
  }
  CQVMSG msg(0, kMsgRelaySetup, 48, 0);
  msg.WriteInt(0);
  msg.WriteInt(0);
  msg.WriteInt(m_type == TYPE_VIDEO ? 2 : 3);
  msg.WriteInt(m_id);
  msg.WriteRaw(m_ownPair, sizeof m_ownPair);
  if (m_server->GetReports()) m_server->GetReports()->SendReport(&msg);
}

void CRTSPClient::Close() {
  if (m_relay) m_relay->Close();
  // The state first: a relay thread that publishes its socket after this
  // sees it and closes the socket itself.
  m_state = STATE_CLOSED;
  const int s = m_socket.exchange(-1);
  if (s >= 0) close(s);
}

int CRTSPClient::IsOpen() {
  return m_relayRunning.load() || (m_relay && m_relay->IsActive()) || m_socket.load() >= 0;
}

void CRTSPClient::Pause() {
  if (m_socket.load() >= 0) m_state = STATE_PAUSED;
}

void CRTSPClient::Resume() {
  if (m_socket.load() >= 0) m_state = STATE_ACTIVE;
}

uint16_t CRTSPClient::NextSequence() {
  const uint16_t s = static_cast<uint16_t>(m_sequence);
  m_sequence = m_sequence >= 65534 ? 0 : m_sequence + 1;
  return s;
}

int CRTSPClient::Send(const uint8_t* packet, uint32_t length) {
  if (m_state == STATE_CLOSED) return 0;
  if (m_relay) return m_relay->SendData(packet, length) > 0 ? 1 : 0;
  const int s = m_socket.load();
  if (s < 0) return 0;
  if (m_type == TYPE_VIDEO) m_lastVideoSend = Now();
  m_bytesSent += length;
  if (length + 17 > sizeof m_scratch) return 0;
  return SendRelayed(s, packet, static_cast<int>(length), m_scratch, m_ownPair, m_peerPair);
}

int CRTSPClient::FromViewer(const void* from) const {
  return IsFromPairs(*static_cast<const sockaddr_in*>(from), m_peerPair, m_ownPair);
}

void CRTSPClient::SendHello() {
  const uint8_t hello[kDatagram] = {};
  const int s = m_socket.load();
  if (s >= 0) SendRelayed(s, hello, kDatagram, m_scratch, m_ownPair, m_peerPair);
  m_hellos++;
  m_lastHello = Now();
}

uint32_t CRTSPClient::FrameRateForLevel(int level) {
  static const uint32_t kTable[8] = {0, 15, 10, 6, 5, 3, 2, 1};
  return level >= 0 && level < 8 ? kTable[level] : 1;
}

uint32_t CRTSPClient::GetFrameRateLimit() const {
  if (m_level == 0) return m_frameRate;
  const uint32_t cap = FrameRateForLevel(m_level);
  return m_frameRate != 0 && m_frameRate < cap ? m_frameRate : cap;
}

int CRTSPClient::TakeSkip() {
  if (m_skip > 1) {
    m_skip--;
    return 0;
  }
  m_skip = 0;
  return 1;
}

void CRTSPClient::ReadCongestion(const uint8_t* d, uint32_t length) {
  if (length < kDatagram || d[0] != 0xFF) return;
  if (d[9] >= 26) {
    m_congestion = 4;
  } else if (d[9] == 0 && m_congestion > 0) {
    m_congestion--;
  }
}

void CRTSPClient::ProcessReport(const uint8_t* d, uint32_t now) {
  const uint32_t rate = GetLE32(d + 1);
  const uint32_t highest = GetLE32(d + 5);
  const uint32_t loss = GetLE32(d + 9);
  const uint32_t inFlight = highest > m_sequence ? 0 : m_sequence - highest;
  uint32_t sendRate = 0;
  const uint32_t window = now - m_windowStart;
  if (window > 0) {
    sendRate = static_cast<uint32_t>(static_cast<uint64_t>(m_bytesSent) * 8 / window);
    m_bytesSent = 0;
    m_windowStart = now;
  }
  if (inFlight == 0) return;
  if (IsAudioClient()) {
    if (m_skip == 0 && inFlight >= 11) m_skip = inFlight - 10;
    return;
  }
  if (m_type != TYPE_VIDEO) return;
  uint32_t limit = m_frameRate == 0 || m_frameRate > 30 ? 30 : m_frameRate;
  if (m_level > 0) limit = std::min(limit, FrameRateForLevel(m_level));
  const uint32_t threshold = limit + 5;
  if (inFlight > threshold || loss >= 2) {
    m_lastCongestion = now;
    const uint64_t ratio = static_cast<uint64_t>(inFlight) * 100 / threshold;
    if (ratio > 200 || loss >= 33) {
      if (!m_server->DecreaseBitrate(&m_bitrate, 1000)) {
        m_level = std::min(m_level + 1, kMaxLevel);
        printf("Slowing down frame rate QoS now = %d\n", m_level);
      } else {
        printf("-------- Decrease Encoder Bitrate->%u\n", m_bitrate.current);
      }
    } else if (ratio > 125 || loss >= 6) {
      const uint32_t step = sendRate > rate ? sendRate - rate : 0;
      if (!m_server->DecreaseBitrate(&m_bitrate, step)) {
        m_level = std::min(m_level + 1, kMaxLevel);
        m_server->OnFrameRateChanged();
      }
    }
    return;
  }
  if (static_cast<uint64_t>(threshold) * 100 / inFlight >= 151 && loss == 0 &&
      now - m_lastCongestion >= kSpeedUpMs) {
    if (m_level > 0) {
      m_level--;
      m_server->OnFrameRateChanged();
      printf("Speeding up frame rate QoS now = %d\n", m_level);
    } else if (m_server->IncreaseBitrate(&m_bitrate)) {
      printf("++++++++ Increase Encoder Bitrate->%u\n", m_bitrate.current);
    }
  }
}

int CRTSPClient::Poll() {
  if (m_state == STATE_CLOSED) return 0;
  if (m_relay) return m_relay->IsWritable();
  const int s = m_socket.load();
  if (s < 0 || m_type == TYPE_RAW_AUDIO || (m_audioFlags & AUDIO_NO_POLL)) return 1;
  const uint32_t now = Now();
  // Datagrams from others are read and dropped: they neither keep the
  // session alive nor count as the viewer's.
  for (;;) {
    uint8_t d[kReadSize];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        recvfrom(s, d, sizeof d, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n >= 0 && !FromViewer(&from)) continue;
    if (n <= 0) return 0;
    if (m_bytesReceived == 0) printf("Received Initial Packet (TRANSMIT SIDE)\n");
    if (n >= 13 && d[0] == 0xFF && GetLE32(d + 5) != 0) ProcessReport(d, now);
    if (m_bytesReceived < 10) SendHello();
    m_lastReceive = now;
    m_bytesReceived += static_cast<uint32_t>(n);
    return 1;
  }
  if (m_bytesReceived > 0 && now - m_lastReceive <= kQuietMs) return 1;
  if (m_hellos == 0 || now - m_lastHello > kHelloMs) {
    printf("SENDING HELLO PACKET FROM TRANSMIT SIDE LOCAL PORT %u\n", m_localPort);
    SendHello();
  }
  if (now - m_lastReceive > kSafetyMs) {
    printf("Safety Timeout Shutting down client\n");
    const int old = m_socket.exchange(-1);
    if (old >= 0) close(old);
    m_state = STATE_CLOSED;
  }
  return 0;
}

int CRTSPClient::IsFrameDue() {
  if (m_type != TYPE_VIDEO || !Poll()) return 0;
  const uint32_t f = GetFrameRateLimit();
  if (f == 0 || f >= 30) return 1;
  return Now() - m_lastVideoSend + 15 >= 1000 / f;
}

CMJPGClient::CMJPGClient(CRTSPServer* server, int tcpSocket, uint32_t id, uint32_t flag,
                         uint32_t width, uint32_t height)
    : CRTSPClient(server, id, nullptr, nullptr, TYPE_VIDEO, nullptr, flag, width, height) {
  m_socket = tcpSocket;
}

CJPGClient::CJPGClient(CRTSPServer* server, uint32_t value, const std::string& address)
    : CRTSPClient(server, 0xFFFFFFFFu, nullptr, nullptr, TYPE_VIDEO, nullptr, 1, 320, 240),
      m_value(value),
      m_address(address) {}
