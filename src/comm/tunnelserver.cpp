#include "comm/tunnelserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "comm/httphelp.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "platform/browser.h"
#include "platform/peeruid.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

CTunnelServer* g_server = nullptr;

void SetSendTimeout(int sock, unsigned int ms) {
  timeval tv = {(time_t)(ms / 1000), (suseconds_t)(ms % 1000) * 1000};
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The tunnel request exchange over a UDP socket, cut short by the tunnel's
// stop signal.
class CStoppableIO : public CSocketExchangeIO {
 public:
  CStoppableIO(int sock, const sockaddr* to, socklen_t length, int stopFd)
      : CSocketExchangeIO(sock, to, length), m_sock(sock), m_stopFd(stopFd) {}
  int WaitReadable(unsigned int ms) override {
    if (m_stopped) return 0;
    int fd = WaitSocketReadState(m_sock, m_stopFd, ms);
    if (ReadyToReceive(m_stopFd)) m_stopped = 1;
    return !m_stopped && fd == m_sock;
  }
  int Send(const uint8_t* data, size_t length) override {
    if (m_stopped || ReadyToReceive(m_stopFd)) {
      m_stopped = 1;
      return -1;
    }
    return CSocketExchangeIO::Send(data, length);
  }
  int m_stopped = 0;

 private:
  int m_sock;
  int m_stopFd;
};

}  // namespace

// --- session -------------------------------------------------------------------------------

CTCPSession::CTCPSession(int localSocket, int relaySocket, uint32_t sessionId)
    : m_local(localSocket), m_relay(relaySocket), m_sessionId(sessionId), m_closed(0) {
  m_buffer.resize(kCopySize);
}

CTCPSession::~CTCPSession() {
  Close();
}

void CTCPSession::Close() {
  if (m_local >= 0) close(m_local);
  if (m_relay >= 0) close(m_relay);
  m_local = m_relay = -1;
  m_closed = 1;
}

int CTCPSession::Forward(int from, int to, const char* endText) {
  if (m_closed) return 0;
  ssize_t n;
  do {
    n = recv(from, m_buffer.data(), m_buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    printf("%s", endText);
    Close();
    return 0;
  }
  if (!SendAll(to, m_buffer.data(), (size_t)n)) {
    Close();
    return 0;
  }
  return 1;
}

int CTCPSession::ForwardLocal() {
  return Forward(m_local, m_relay, "Local side shutdown\r");
}

int CTCPSession::ForwardRemote() {
  return Forward(m_relay, m_local, "Remote side shutdown\r");
}

// --- tunnel -----------------------------------------------------------------------------------

CTunnel::CTunnel(const CQVString& systemName, uint32_t deviceAddress, uint32_t devicePort,
                 uint32_t localPort)
    : m_systemName(systemName),
      m_deviceAddress(deviceAddress),
      m_devicePort(devicePort),
      m_localPort(localPort),
      m_running(0),
      m_idleMs(kIdleMs),
      m_listener(-1),
      m_stopFlag(0),
      m_pending(0) {
  CQVString copy(systemName);
  m_name8 = (const char*)(char*)copy;
  uint8_t octets[4] = {(uint8_t)deviceAddress, (uint8_t)(deviceAddress >> 8),
                       (uint8_t)(deviceAddress >> 16), (uint8_t)(deviceAddress >> 24)};
  memset(&m_device, 0, sizeof m_device);
  m_device.sin_family = AF_INET;
  m_device.sin_port = htons((uint16_t)devicePort);
  memcpy(&m_device.sin_addr.s_addr, octets, 4);
}

CTunnel::~CTunnel() {
  m_running = 0;
  m_stopFlag = 1;
  m_stop.Signal();
  // Every wait of the thread and its openers ends on the stop signal.
  while (!m_thread.WaitForExit(5000)) {
  }
  if (m_listener >= 0) close(m_listener);
}

uint32_t CTunnel::LocalPortFor(uint32_t deviceAddress) {
  return (deviceAddress >> 20) + 2000;
}

int CTunnel::Start() {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return 0;
  SetReuseAddress(sock);
  sockaddr_in local;
  memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_port = htons((uint16_t)m_localPort);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock, (const sockaddr*)&local, sizeof local) != 0) {
    printf("Error: Cannot bind local socket\r");
    fprintf(stderr, "Device tunnel: local port %u is in use: no page opened\n", m_localPort);
    close(sock);
    return 0;
  }
  if (listen(sock, kBacklog) != 0) {
    printf("Error: Cannot listen on local socket\r\n");
    close(sock);
    return 0;
  }
  m_listener = sock;
  m_running = 1;
  if (!m_thread.Start(ThreadMain, this, 0, "Tunnel")) {
    m_running = 0;
    close(m_listener);
    m_listener = -1;
    return 0;
  }
  return 1;
}

int CTunnel::IsRunning() {
  return m_thread.IsRunning();
}

void* CTunnel::ThreadMain(void* self) {
  CQVThread::ThreadInit();
  ((CTunnel*)self)->Run();
  return nullptr;
}

void CTunnel::Run() {
  CServerPool* pool = new CServerPool(CServerPool::CacheFilePath("servers.conf").c_str(), 0);
  pool->Load();
  pool->ComputeChecksum();
  CServerEntry first;
  int haveFirst = pool->GetCount() > 0;
  if (pool->GetResolvedEntry(0, &first)) {
    sockaddr_storage to;
    socklen_t length;
    if (RecordToSockaddr(first.address, &to, &length)) {
      int udp = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (udp >= 0) {
        pool->Refresh(udp, (const sockaddr*)&to, length, 0, nullptr);
        close(udp);
      }
    }
  }
  if (haveFirst) {
    CServerEntry relay;
    if (pool->FindServerForName(m_name8.c_str(), &relay)) {
      SetRelayState(1, "");
      Serve(relay);
    } else {
      printf("Error: could not resolve STUN server for system\r");
      SetRelayState(0, "no relay server found for the system");
    }
  } else {
    SetRelayState(0, "the tunnel relay list (servers.conf) names no relay");
  }
  close(m_listener);
  m_listener = -1;
  m_running = 0;
  pool->Release();
}

void CTunnel::LaunchPage() {
  char url[64];
  snprintf(url, sizeof url, "http://127.0.0.1:%u", m_localPort);
  if (!ShellLaunchBrowser(url)) fprintf(stderr, "Device tunnel: the browser did not start for %s\n", url);
}

void CTunnel::OpenPage() {
  std::unique_lock<std::mutex> l(m_pageLock);
  if (m_relayState == 0) {
    m_pageWanted = 1;
    return;
  }
  const int found = m_relayState > 0;
  const std::string why = m_noRelay;
  l.unlock();
  if (found)
    LaunchPage();
  else
    fprintf(stderr, "Device tunnel to %s: %s: no page opened\n", m_name8.c_str(), why.c_str());
}

void CTunnel::SetRelayState(int found, const char* why) {
  int wanted;
  {
    std::lock_guard<std::mutex> l(m_pageLock);
    m_relayState = found ? 1 : -1;
    m_noRelay = why;
    wanted = m_pageWanted;
    m_pageWanted = 0;
  }
  // A page asked for meanwhile opens (or is refused) now, and only once.
  if (wanted) OpenPage();
}

void CTunnel::Serve(const CServerEntry& relay) {
  std::vector<CTCPSession*> sessions;
  CQVTimer idle;
  while (m_running) {
    for (size_t i = 0; i < sessions.size();) {
      if (sessions[i]->IsClosed()) {
        printf("Session %d Closed\r\n", (int)sessions[i]->GetSessionId());
        delete sessions[i];
        sessions.erase(sessions.begin() + (ptrdiff_t)i);
        if (sessions.empty()) idle.Restart();
      } else {
        i++;
      }
    }
    std::vector<pollfd> fds;
    fds.push_back({m_listener, POLLIN, 0});
    fds.push_back({m_stop.ReadSocket(), POLLIN, 0});
    fds.push_back({m_wake.ReadSocket(), POLLIN, 0});
    for (CTCPSession* s : sessions) {
      fds.push_back({s->GetLocalSocket(), POLLIN, 0});
      fds.push_back({s->GetRelaySocket(), POLLIN, 0});
    }
    int r = poll(fds.data(), fds.size(), 1000);
    if (r < 0 && errno != EINTR) break;
    if (m_stopFlag) break;
    if (r > 0) {
      for (size_t i = 0; i < sessions.size(); i++) {
        if (fds[3 + 2 * i].revents) sessions[i]->ForwardLocal();
        if (fds[4 + 2 * i].revents) sessions[i]->ForwardRemote();
      }
      if (fds[2].revents) {
        m_wake.Drain();
        std::lock_guard<std::mutex> l(m_readyLock);
        for (CTCPSession* s : m_ready) sessions.push_back(s);
        m_ready.clear();
      }
      if (fds[0].revents) {
        sockaddr_in peer;
        socklen_t len = sizeof peer;
        int accepted = accept4(m_listener, (sockaddr*)&peer, &len, SOCK_CLOEXEC);
        if (accepted >= 0) {
          char text[INET_ADDRSTRLEN] = "";
          inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
          printf("Inbound Connection from %s\r\n", text);
          uid_t owner = 0;
          if (!LoopbackPeerUid(accepted, &owner) || owner != geteuid()) {
            fprintf(stderr, "Device tunnel: refused a connection of another user\n");
            close(accepted);
          } else if ((int)sessions.size() + PendingOpens() < kMaxSessions) {
            StartOpener(accepted, relay);
          } else {
            printf("Error: Too many sessions!\r");
            close(accepted);
          }
        }
      }
    }
    if (sessions.empty() && PendingOpens() == 0 && idle.QVTickCount() > m_idleMs) {
      printf("Idle Timeout closing tunnel");
      m_running = 0;
    }
  }
  m_stopFlag = 1;
  m_stop.Signal();
  JoinOpeners();
  std::lock_guard<std::mutex> l(m_readyLock);
  for (CTCPSession* s : m_ready) delete s;
  m_ready.clear();
  for (CTCPSession* s : sessions) delete s;
}

void CTunnel::StartOpener(int accepted, const CServerEntry& relay) {
  {
    std::lock_guard<std::mutex> l(m_readyLock);
    m_pending++;
  }
  std::thread([this, accepted, relay] {
    CTCPSession* s = OpenSession(accepted, relay);
    if (!s) close(accepted);
    // The last touch of the tunnel: it may be deleted once this lock is free.
    std::lock_guard<std::mutex> l(m_readyLock);
    if (s) m_ready.push_back(s);
    m_pending--;
    m_wake.Signal();
    m_openersDone.notify_all();
  }).detach();
}

void CTunnel::JoinOpeners() {
  std::unique_lock<std::mutex> l(m_readyLock);
  m_openersDone.wait(l, [this] { return m_pending == 0; });
}

int CTunnel::PendingOpens() {
  std::lock_guard<std::mutex> l(m_readyLock);
  return m_pending;
}

CTCPSession* CTunnel::OpenSession(int accepted, const CServerEntry& relay) {
  sockaddr_storage server;
  socklen_t length;
  sockaddr_in relay4;
  // The session port is reached over IPv4 at the same relay host.
  if (!RecordToSockaddr(relay.address, &server, &length) || server.ss_family != AF_INET)
    return nullptr;
  memcpy(&relay4, &server, sizeof relay4);
  uint8_t request[kTunnelRequestSize];
  size_t n = BuildTunnelRequest(request, m_name8.c_str(), m_device);
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) return nullptr;
  static const uint8_t kAnswers[] = {RELAY_TUNNEL_SESSION, RELAY_RESOURCES_LOW, RELAY_FIND_NACK};
  uint8_t answer[4096];
  CStoppableIO io(udp, (const sockaddr*)&relay4, sizeof relay4, m_stop.ReadSocket());
  int got = RelayExchange(io, (const sockaddr*)&relay4, kExchangeTunnel, request, n, kAnswers, 3,
                          answer, sizeof answer);
  close(udp);
  uint32_t sessionId = 0, port = 0;
  if (got <= 0) {
    if (!io.m_stopped) printf("Error: no repsonse from STUN server\r");
    return nullptr;
  }
  if (answer[0] == RELAY_RESOURCES_LOW) {
    printf("Error: STUN server resources low\r");
    return nullptr;
  }
  if (answer[0] == RELAY_FIND_NACK) {
    printf("Error: Controller not active on STUN server\r");
    return nullptr;
  }
  if (!ParseTunnelSession(answer, (size_t)got, &sessionId, &port) || port == 0 || port > 65535)
    return nullptr;
  printf("Creating Session Id:%d on port %d\r\n", (int)sessionId, (int)port);
  sockaddr_in to = relay4;
  to.sin_port = htons((uint16_t)port);
  int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (tcp < 0) return nullptr;
  // Bounded and cancellable: a relay that does not answer costs this
  // session only.
  if (!AsyncConnect(tcp, &to, &m_stopFlag, kConnectMs)) {
    printf("Cannot connect to STUN server for TURN session\r");
    close(tcp);
    return nullptr;
  }
  SetBlocking(tcp);
  uint8_t id[4];
  PutSessionId(id, sessionId);
  if (!SendAll(tcp, id, sizeof id)) {
    printf("Error Sending init packet to STUN server\r");
    close(tcp);
    return nullptr;
  }
  printf("STUN socket created OK\r");
  // A peer that stops reading ends its session instead of holding the
  // tunnel's thread for ever.
  SetSendTimeout(tcp, kSendTimeoutMs);
  SetSendTimeout(accepted, kSendTimeoutMs);
  return new CTCPSession(accepted, tcp, sessionId);
}

// --- tunnel server ------------------------------------------------------------------------------

CTunnelServer::CTunnelServer() : m_idleMs(CTunnel::kIdleMs) {
  for (auto& t : m_tunnels) t = nullptr;
}

CTunnelServer::~CTunnelServer() {
  for (auto& t : m_tunnels) {
    delete t;
    t = nullptr;
  }
}

CTunnelServer* CTunnelServer::Create() {
  if (!g_server) g_server = new CTunnelServer();
  return g_server;
}

CTunnelServer* CTunnelServer::Get() {
  return g_server;
}

void CTunnelServer::Destroy() {
  delete g_server;
  g_server = nullptr;
}

CTunnel* CTunnelServer::FindOrCreateTunnel(const CQVString& systemName, uint32_t deviceAddress,
                                           uint32_t devicePort) {
  for (auto& t : m_tunnels) {
    if (!t) continue;
    if (!t->IsRunning()) {
      delete t;
      t = nullptr;
    } else if (t->GetDeviceAddress() == deviceAddress && t->GetDevicePort() == devicePort) {
      return t;
    }
  }
  for (auto& t : m_tunnels) {
    if (t) continue;
    CTunnel* tunnel =
        new CTunnel(systemName, deviceAddress, devicePort, CTunnel::LocalPortFor(deviceAddress));
    tunnel->SetIdleTimeout(m_idleMs);
    if (!tunnel->Start()) {
      delete tunnel;
      return nullptr;
    }
    t = tunnel;
    return t;
  }
  fprintf(stderr, "Device tunnel: all %d tunnels are in use: no page opened\n", kMaxTunnels);
  return nullptr;
}

int OpenDeviceTunnel(CQVMSG* msg) {
  CQVString name = msg->GetString();
  uint32_t address = msg->GetDWord();
  int32_t port = msg->GetInt();
  if (msg->HasError()) return 0;
  CTunnelServer* server = CTunnelServer::Get();
  if (!server) server = CTunnelServer::Create();
  CTunnel* tunnel = server->FindOrCreateTunnel(name, address, (uint32_t)port & 0xFFFF);
  if (!tunnel) return 0;
  tunnel->OpenPage();
  return 1;
}
