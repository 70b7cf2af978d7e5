// Device tunnels (configurator): a local TCP listener per device behind the
// controller. Every browser connection becomes a session: the relay server
// responsible for the controller is asked for a tunnel session to the
// device (TUNNEL REQUEST over UDP), the client connects to the session port
// it names, sends the 4-byte session id, and copies bytes both ways.
//
// Listeners bind 127.0.0.1 only: the browser is sent to
// http://127.0.0.1:<port>, and nothing else on the network may use a
// controller's devices through this client. A listener is bound before its
// tunnel is reported, so a port that is already taken (another device maps
// to it) fails at once and no browser is sent to another device's page.
// Sessions are opened on their own threads, so a slow relay answer or
// connect holds up neither the listener nor the other sessions.
//
// The browser is sent to a tunnel's page only once the tunnel listens and
// has found its relay server (OpenPage); a tunnel that finds none ends and
// says on standard error why no page opened, so the browser is never sent
// to a port the client no longer holds. The port is reachable by every user
// of the machine: a connection whose far end belongs to another user is
// closed at once, so nobody else can use the user's devices through it.
//
// Threads and locks: each tunnel has its "Tunnel" thread, which owns the
// listener, the sessions and the server pool. Opener threads hand finished
// sessions back through m_readyLock and the wake pair. The tunnel server is
// used by the main window's message dispatch only.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "comm/serverpool.h"
#include "util/qvstring.h"
#include "util/qvthread.h"
#include "util/sockpair.h"

class CQVMSG;

class CTCPSession {
 public:
  static constexpr size_t kCopySize = 128000;

  CTCPSession(int localSocket, int relaySocket, uint32_t sessionId);
  virtual ~CTCPSession();
  CTCPSession(const CTCPSession&) = delete;
  CTCPSession& operator=(const CTCPSession&) = delete;

  // Closes both sockets and marks the session closed.
  void Close();
  // One copy step from the browser to the relay, or back.
  int ForwardLocal();
  int ForwardRemote();
  int IsClosed() const { return m_closed; }
  int GetLocalSocket() const { return m_local; }
  int GetRelaySocket() const { return m_relay; }
  uint32_t GetSessionId() const { return m_sessionId; }

 private:
  int Forward(int from, int to, const char* endText);

  int m_local;
  int m_relay;
  uint32_t m_sessionId;
  int m_closed;
  std::vector<uint8_t> m_buffer;
};

class CTunnel {
 public:
  static constexpr int kMaxSessions = 32;
  static constexpr int kBacklog = 10;
  static constexpr unsigned int kIdleMs = 300000;
  static constexpr unsigned int kConnectMs = 5000;
  static constexpr unsigned int kSendTimeoutMs = 10000;

  // deviceAddress: the four octets least significant first, as in 20247.
  CTunnel(const CQVString& systemName, uint32_t deviceAddress, uint32_t devicePort,
          uint32_t localPort);
  virtual ~CTunnel();
  CTunnel(const CTunnel&) = delete;
  CTunnel& operator=(const CTunnel&) = delete;

  // 2000 + (address >> 20): 2000 to 6095.
  static uint32_t LocalPortFor(uint32_t deviceAddress);

  // Binds 127.0.0.1:<local port>, listens and starts the thread. 0 (the
  // error printed) when the port cannot be had or the thread not started.
  int Start();
  int IsRunning();
  // Opens http://127.0.0.1:<local port> in the browser once the tunnel has
  // its relay server: at once when it has, else when it finds it. A tunnel
  // that finds none opens nothing and says so on standard error.
  void OpenPage();
  // Waits up to `ms` for the tunnel's thread to end; 1 when it has.
  int WaitForEnd(unsigned int ms) { return m_thread.WaitForExit(ms); }
  uint32_t GetDeviceAddress() const { return m_deviceAddress; }
  uint32_t GetDevicePort() const { return m_devicePort; }
  uint32_t GetLocalPort() const { return m_localPort; }
  void SetIdleTimeout(unsigned int ms) { m_idleMs = ms; }

 private:
  static void* ThreadMain(void* self);
  void Run();
  void Serve(const CServerEntry& relay);
  // The relay server was found (1) or not (0, `why` says what was missing):
  // opens the page asked for meanwhile, or says why none opens.
  void SetRelayState(int found, const char* why);
  void LaunchPage();
  // On an opener thread: the session for an accepted connection, or null.
  CTCPSession* OpenSession(int accepted, const CServerEntry& relay);
  void StartOpener(int accepted, const CServerEntry& relay);
  void JoinOpeners();
  int PendingOpens();

  CQVString m_systemName;
  std::string m_name8;
  uint32_t m_deviceAddress;
  uint32_t m_devicePort;
  uint32_t m_localPort;
  sockaddr_in m_device;
  std::atomic<int> m_running;
  unsigned int m_idleMs;
  int m_listener;
  CQVThread m_thread;
  // Read end stays readable once signalled: every wait of the tunnel and its
  // openers includes it.
  CSockPair m_stop;
  std::atomic<int> m_stopFlag;
  CSockPair m_wake;

  // Opener threads are detached; the tunnel thread waits for m_pending to
  // reach 0 before it ends.
  std::mutex m_readyLock;
  std::condition_variable m_openersDone;
  std::vector<CTCPSession*> m_ready;  // guarded by m_readyLock
  int m_pending;                      // guarded by m_readyLock

  std::mutex m_pageLock;
  int m_relayState = 0;   // guarded by m_pageLock: 0 looking, 1 found, -1 none
  int m_pageWanted = 0;   // guarded by m_pageLock
  std::string m_noRelay;  // guarded by m_pageLock: why there is none
};

class CTunnelServer {
 public:
  static constexpr int kMaxTunnels = 32;

  static CTunnelServer* Create();
  static CTunnelServer* Get();
  static void Destroy();
  virtual ~CTunnelServer();

  // The running tunnel for the device, else a new one in a free slot; null
  // when all slots hold running tunnels or the new one cannot listen.
  CTunnel* FindOrCreateTunnel(const CQVString& systemName, uint32_t deviceAddress,
                              uint32_t devicePort);
  // The idle time of tunnels created from now on (tests shorten it).
  void SetIdleTimeout(unsigned int ms) { m_idleMs = ms; }

 private:
  CTunnelServer();
  CTunnel* m_tunnels[kMaxTunnels];
  unsigned int m_idleMs;
};

// Message 20247 (string system name, u32 device address, i32 device port):
// finds or creates the tunnel and has it open http://127.0.0.1:<port> in
// the browser once it has its relay server (CTunnel::OpenPage). 1 when there
// is a tunnel for the page; 0 (and no page) otherwise.
int OpenDeviceTunnel(CQVMSG* msg);
