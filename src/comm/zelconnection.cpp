#include "comm/zelconnection.h"

#include <errno.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "comm/nattest.h"
#include "comm/relaypackets.h"
#include "comm/rudpclient.h"
#include "comm/serverpool.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

const char kPrimer[] = "CONNECTSERVERHOST\r\n\r\n";
const uint32_t kPrimerLength = sizeof kPrimer - 1;  // 21 bytes, no terminator
const unsigned int kAbortSliceMs = 50;
const size_t kLocateBuffer = 2048;
const size_t kHelloBuffer = 512;
const int kMaxCreatingDots = 32;

const unsigned int kSendSliceMs = 100;

// Sends everything unless the peer, a close or a stall stops it; returns the
// bytes sent. Each call moves what the socket takes at once and then waits
// for room in slices, so that a close (the generation moving on) is seen
// within one slice: a link that is slow but still moving bytes is not given
// up, one that moves none for stallMs is.
uint32_t SendAll(int fd, const void* data, uint32_t length, uint32_t stallMs,
                 const std::atomic<uint64_t>* generation = nullptr, uint64_t mine = 0) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  CQVTimer stalled;
  while (done < length) {
    if (generation && generation->load() != mine) break;
    ssize_t n = send(fd, p + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      stalled.Restart();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      uint32_t spent = stalled.QVTickCount();
      if (spent >= stallMs) {
        errno = ETIMEDOUT;
        break;
      }
      uint32_t left = stallMs - spent;
      WaitSocketWriteState(fd, left < kSendSliceMs ? left : kSendSliceMs);
    } else {
      break;
    }
  }
  return done;
}

// Whether bytes written to a TCP socket wait in it unsent (a peer that
// reads nothing closes its window, and they would go out ahead of an orderly
// end whenever it reads again). Bytes sent and not yet acknowledged do not
// count: they are on their way in order, and an end behind them is whole.
bool UnsentInSocket(int fd) {
  int pending = 0;
  return ioctl(fd, SIOCOUTQNSD, &pending) == 0 && pending > 0;
}

// Ends a TCP stream at once with a reset: what it still holds is dropped,
// not delivered ahead of an orderly end, so the peer never takes a torn last
// frame for the end of the stream. Disconnecting (connect to AF_UNSPEC)
// resets while the descriptor stays valid for threads that still hold it,
// and wakes them; should the kernel refuse, reading is shut (which wakes
// readers) and the close, lingering 0 s, sends the reset.
void AbortStream(int fd) {
  linger abort = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  sockaddr none;
  memset(&none, 0, sizeof none);
  none.sa_family = AF_UNSPEC;
  if (connect(fd, &none, sizeof none) != 0) shutdown(fd, SHUT_RD);
}

// A TCP transport before it is kept: sends time out, and each message
// leaves at once. With Nagle's rule a small message sent while the one
// before is unacknowledged waits for that acknowledgement, which a
// controller with nothing to answer delays by up to 40 ms (a login's
// session-ready, user and session-start messages go out back to back).
void PrepareStream(int fd) {
  timeval tv = {CZelConnection::kSendTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SetTCPNoDelay(fd, 1);
}

// A non-blocking connect to any family that ends within ms or when cancel
// is set; the socket is left blocking on success.
int ConnectWithin(int fd, const sockaddr* to, socklen_t toLength, unsigned int ms,
                  const std::atomic<int>* cancel) {
  SetNonBlocking(fd);
  int r;
  do {
    r = connect(fd, to, toLength);
  } while (r < 0 && errno == EINTR);
  if (r != 0 && errno != EINPROGRESS) return 0;
  CQVTimer timer;
  while (r != 0) {
    if (cancel->load()) return 0;
    uint32_t spent = timer.QVTickCount();
    if (spent >= ms) return 0;
    uint32_t left = ms - spent;
    if (WaitSocketWriteState(fd, left < kAbortSliceMs ? left : kAbortSliceMs)) {
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return 0;
      r = 0;
    }
  }
  return SetBlocking(fd);
}

}  // namespace

const uint32_t CZelConnection::kRendezvousParams[6] = {1390, 24, 8, 128, 127, 512};

const char* ConnectErrorText(int code) {
  switch (code) {
    case 1:
      return "Can't resolve server address";
    case 2:
      return "No Response from server";
    case 3:
      return "No Response from Controller";
    case 4:
      return "Could not locate Controller";
    case 5:
      return "Internal network error";
    case 6:
      return "Can't connect to Controller";
    default:
      return "OK";
  }
}

// --- construction -------------------------------------------------------------

CZelConnection::CZelConnection(uint32_t productId)
    : m_productId(productId),
      m_pool(nullptr),
      m_options(0),
      m_listener(nullptr),
      m_aborted(0),
      m_connecting(0),
      m_fd(-1),
      m_rudp(nullptr),
      m_users(0),
      m_endCause(END_NONE),
      m_connectError(0),
      m_generation(0),
      m_stallMs(kSendStallMs),
      m_sendListener(nullptr),
      m_queuedBytes(0),
      m_writingBytes(0),
      m_writingGeneration(0),
      m_senderStop(false) {
  memset(m_name, 0, sizeof m_name);
}

CZelConnection::CZelConnection(uint32_t productId, const char* listPath)
    : CZelConnection(productId) {
  m_pool = CServerPool::LoadList(listPath, productId);
}

CZelConnection::CZelConnection(uint32_t productId, CServerPool* pool) : CZelConnection(productId) {
  m_pool = pool;
  if (m_pool) m_pool->AddRef();
}

CZelConnection::CZelConnection(uint32_t productId, const uint8_t* entry)
    : CZelConnection(productId) {
  if (entry) m_pool = new CServerPool(entry, productId);
  m_options = OPTION_SKIP_NAT_TEST;
}

CZelConnection::~CZelConnection() {
  // A connect thread may still be inside a step; every step ends soon after
  // the abort, and nothing of this object may go before it has.
  m_aborted = 1;
  if (!m_thread.IsCurrentThread()) {
    while (!m_thread.WaitForExit(1000)) {
    }
  }
  CloseConnection();
  StopSender();
  // No thread uses the object any more; free whatever was left behind.
  for (int fd : m_retired) close(fd);
  for (CRUDPClient* c : m_retiredRudp) delete c;
  if (m_pool) m_pool->Release();
}

void CZelConnection::OnStatus(const char* text, int flag) {
  if (m_aborted || !m_listener) return;
  m_listener->OnStatus(text, flag);
}

void CZelConnection::Report(CConnectionListener* listener, const char* text, int flag) {
  if (listener && !m_aborted) listener->OnStatus(text, flag);
}

// --- the transport ------------------------------------------------------------

CZelConnection::Transport CZelConnection::Acquire() {
  m_lock.Lock();
  Transport t = {m_fd, m_rudp};
  if (t.fd >= 0 || t.rudp) m_users++;
  m_lock.Unlock();
  return t;
}

CZelConnection::Transport CZelConnection::AcquireGeneration(uint64_t generation) {
  m_lock.Lock();
  Transport t = {-1, nullptr};
  if (m_generation.load() == generation) t = {m_fd, m_rudp};
  if (t.fd >= 0 || t.rudp) m_users++;
  m_lock.Unlock();
  return t;
}

void CZelConnection::Release() {
  std::vector<CRUDPClient*> done;
  m_lock.Lock();
  if (--m_users == 0) {
    for (int fd : m_retired) close(fd);
    m_retired.clear();
    done.swap(m_retiredRudp);
  }
  m_lock.Unlock();
  for (CRUDPClient* c : done) delete c;
}

void CZelConnection::Install(int fd, CRUDPClient* rudp) {
  if (rudp) rudp->SetRoomWaitMs(m_stallMs.load());
  m_lock.Lock();
  m_fd = fd;
  m_rudp = rudp;
  m_endCause = END_NONE;
  m_generation++;
  m_lock.Unlock();
}

void CZelConnection::SetSendStallMs(uint32_t ms) {
  m_stallMs = ms;
  m_lock.Lock();
  if (m_rudp) m_rudp->SetRoomWaitMs(ms);
  m_lock.Unlock();
}

void CZelConnection::NotePeerBye() {
  // The reliable-UDP peer's BYE is its orderly close, as a TCP peer's end
  // of the stream is.
  if (m_rudp && m_endCause == END_NONE && m_rudp->IsPeerClosed()) m_endCause = END_PEER_CLOSED;
}

void CZelConnection::MarkEnd(int fd, int cause) {
  MarkEndOf({fd, nullptr}, cause);
}

bool CZelConnection::MarkEndOf(const Transport& t, int cause) {
  m_lock.Lock();
  bool current = (t.fd >= 0 && t.fd == m_fd) || (t.rudp && t.rudp == m_rudp);
  if (current && m_endCause == END_NONE) m_endCause = cause;
  m_lock.Unlock();
  return current;
}

int CZelConnection::GetEndCause() {
  m_lock.Lock();
  NotePeerBye();
  int cause = m_endCause;
  m_lock.Unlock();
  return cause;
}

void CZelConnection::CloseConnection() {
  CloseTransport(nullptr);
}

void CZelConnection::CloseTransport(const uint64_t* only) {
  m_lock.Lock();
  if (only && *only != m_generation.load()) {
    // Another close (and maybe a new transport) came first.
    m_lock.Unlock();
    return;
  }
  int fd = m_fd;
  CRUDPClient* rudp = m_rudp;
  m_fd = -1;
  m_rudp = nullptr;
  const uint64_t ended = m_generation.load();
  const uint64_t next = ++m_generation;
  int inUse = m_users > 0;
  // A cause found before (the peer's end, a failed send) stays.
  NotePeerBye();
  if ((fd >= 0 || rudp) && m_endCause == END_NONE) m_endCause = END_LOCAL;
  // After the peer's end of the stream or its reset the stream is over
  // either way: whatever the peer still reads is whole.
  const bool peerEnded = m_endCause == END_PEER_CLOSED || m_endCause == END_PEER_RESET;
  if (rudp && inUse) {
    // Wakes its reader and sender; it is closed (and says BYE) when they
    // have let go.
    rudp->Disconnect(CRUDPClient::STATE_CLOSED);
    m_retiredRudp.push_back(rudp);
    rudp = nullptr;
  }
  // Nobody else closes fd now: it is neither the transport nor retired. No
  // write of this transport starts any more (the generation moved on).
  m_lock.Unlock();
  // Queued frames were for the transport that just went; whether any was
  // still waiting is decided before they go.
  const bool queued = DropQueue(next, ended);
  if (fd >= 0) {
    const bool abort = !peerEnded && (queued || UnsentInSocket(fd));
    m_lock.Lock();
    if (abort) {
      AbortStream(fd);
    } else {
      // Wakes a thread blocked in poll, recv or send on it at once; the
      // peer reads everything, then the end of the stream.
      shutdown(fd, SHUT_RDWR);
    }
    if (m_users > 0) {
      m_retired.push_back(fd);
    } else {
      close(fd);
    }
    m_lock.Unlock();
  }
  if (rudp) {
    rudp->Close(0);
    delete rudp;
  }
}

int CZelConnection::IsReliableUDP() {
  m_lock.Lock();
  int r = m_rudp != nullptr;
  m_lock.Unlock();
  return r;
}

// --- the send queue and its writer ---------------------------------------------

int CZelConnection::Send(const void* data, uint32_t length, int repeat) {
  m_lock.Lock();
  const bool up = m_fd >= 0 || m_rudp;
  const uint64_t generation = m_generation.load();
  m_lock.Unlock();
  if (!up) return 0;
  if (length == 0) return 1;
  bool over = false;
  bool noSender = false;
  size_t held = 0;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    held = m_queuedBytes + m_writingBytes;
    if (length > kSendQueueBytes - held) {
      over = true;
    } else {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      m_queue.push_back({std::vector<uint8_t>(p, p + length), generation, repeat});
      m_queuedBytes += length;
      if (!m_sender.joinable() && !m_senderStop) {
        try {
          m_sender = std::thread([this] { RunSender(); });
        } catch (const std::system_error&) {
          // No thread to write with: nothing queued would ever leave.
          m_queue.pop_back();
          m_queuedBytes -= length;
          noSender = true;
        }
      }
      m_queueWake.notify_one();
    }
  }
  if (!over && !noSender) return 1;
  // Over the bound the controller takes nothing while more is sent: a link
  // as stalled as one whose write moved nothing for the stall limit.
  Transport t = AcquireGeneration(generation);
  if (t.fd < 0 && !t.rudp) return 0;
  bool current = MarkEndOf(t, END_SEND_FAILED);
  Release();
  if (current) {
    if (noSender) {
      printf("No thread to send with, closing the link\n");
    } else {
      printf("Send queue full (%u bytes held, %u more to send), closing the link\n",
             static_cast<unsigned>(held), static_cast<unsigned>(length));
    }
    CloseTransport(&generation);
  }
  return 0;
}

size_t CZelConnection::QueuedBytes() {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return m_queuedBytes + m_writingBytes;
}

int CZelConnection::WaitSent(uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_queueLock);
  return m_queueDrained.wait_for(hold, std::chrono::milliseconds(ms),
                                 [this] { return m_queue.empty() && m_writingBytes == 0; });
}

bool CZelConnection::DropQueue(uint64_t current, uint64_t ended) {
  std::lock_guard<std::mutex> hold(m_queueLock);
  bool unsent = m_writingBytes != 0 && m_writingGeneration == ended;
  for (auto i = m_queue.begin(); i != m_queue.end();) {
    if (i->generation < current) {
      unsent |= i->generation == ended;
      m_queuedBytes -= i->bytes.size();
      i = m_queue.erase(i);
    } else {
      ++i;
    }
  }
  if (m_queue.empty() && m_writingBytes == 0) m_queueDrained.notify_all();
  return unsent;
}

void CZelConnection::StopSender() {
  std::thread sender;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_senderStop = true;
    m_queue.clear();
    m_queuedBytes = 0;
    m_queueWake.notify_all();
    sender.swap(m_sender);
  }
  // A write in progress was woken by the close before this.
  if (sender.joinable()) sender.join();
}

void CZelConnection::RunSender() {
  pthread_setname_np(pthread_self(), "LinkSender");
  std::unique_lock<std::mutex> hold(m_queueLock);
  for (;;) {
    m_queueWake.wait(hold, [this] { return m_senderStop || !m_queue.empty(); });
    if (m_senderStop) break;
    QueuedFrame frame = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= frame.bytes.size();
    m_writingBytes = frame.bytes.size();
    m_writingGeneration = frame.generation;
    hold.unlock();
    WriteFrame(frame);
    hold.lock();
    m_writingBytes = 0;
    if (m_queue.empty()) m_queueDrained.notify_all();
  }
  m_writingBytes = 0;
  m_queueDrained.notify_all();
}

void CZelConnection::WriteFrame(const QueuedFrame& frame) {
  const uint32_t length = static_cast<uint32_t>(frame.bytes.size());
  Transport t = AcquireGeneration(frame.generation);
  // Queued for a transport that has gone since.
  if (t.fd < 0 && !t.rudp) return;
  int ok;
  int err = 0;
  uint32_t sent = length;
  if (t.rudp) {
    ok = t.rudp->SendUDP(frame.bytes.data(), length, frame.repeat);
  } else {
    sent = SendAll(t.fd, frame.bytes.data(), length, m_stallMs.load(), &m_generation,
                   frame.generation);
    err = errno;
    ok = sent == length;
  }
  // Marked while the transport is still held: a descriptor number cannot
  // have been given to another transport yet. A reliable-UDP client that
  // failed for another reason (the peer's BYE, a receive error) says so
  // itself.
  bool failed = false;
  if (!ok && (!t.rudp || t.rudp->GetState() == CRUDPClient::STATE_SEND_FAILED))
    failed = MarkEndOf(t, END_SEND_FAILED);
  Release();
  if (ok) {
    if (CSendListener* listener = m_sendListener.load()) listener->OnFrameSent();
    return;
  }
  if (failed && !t.rudp)
    printf("Error sending data result =%d GLE=%d %s, bytes to send %d\n", static_cast<int>(sent),
           err, strerror(err), static_cast<int>(length));
  // A broken transport goes at once, and with it the frames queued behind.
  if (failed) CloseTransport(&frame.generation);
}

int CZelConnection::Recv(void* buffer, uint32_t size) {
  // A receive of 0 bytes would read as the peer closing.
  if (size == 0) return -1;
  Transport t = Acquire();
  if (t.rudp) {
    int n = t.rudp->Read(buffer, size);
    Release();
    return n;
  }
  if (t.fd < 0) return 0;
  ssize_t n;
  do {
    n = recv(t.fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0) MarkEnd(t.fd, END_PEER_CLOSED);
  if (n < 0 && errno == ECONNRESET) MarkEnd(t.fd, END_PEER_RESET);
  Release();
  if (n == 0) {
    CloseConnection();
    return 0;
  }
  return n < 0 ? -1 : static_cast<int>(n);
}

int CZelConnection::WaitReadable(uint32_t ms) {
  Transport t = Acquire();
  if (t.rudp) {
    int r = t.rudp->WaitData(ms);
    Release();
    return r;
  }
  if (t.fd < 0) return 1;
  int readable = WaitSocketReadState(t.fd, ms);
  Release();
  return readable;
}

int CZelConnection::IsConnected() {
  Transport t = Acquire();
  if (t.rudp) {
    int up = t.rudp->IsConnected();
    Release();
    return up;
  }
  if (t.fd >= 0) Release();
  return t.fd >= 0;
}

int CZelConnection::IsWritable() {
  if (QueuedBytes() != 0) return 0;
  Transport t = Acquire();
  if (t.rudp) {
    int w = t.rudp->CanSend();
    Release();
    return w;
  }
  if (t.fd < 0) return 0;
  int writable = ReadyToSend(t.fd);
  Release();
  return writable;
}

// --- direct and adopted TCP -------------------------------------------------------

int CZelConnection::ConnectDirect(const sockaddr_in* address, uint32_t timeoutMs,
                                  const std::atomic<int>* cancel) {
  CloseConnection();
  m_connectError = EINVAL;
  if (!address) return CONNECT_DIRECT_FAILED;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_connectError = errno;
    return CONNECT_DIRECT_FAILED;
  }
  const std::atomic<int>* stop = cancel ? cancel : &m_aborted;
  int connected;
  if (timeoutMs) {
    connected = AsyncConnect(fd, address, stop, timeoutMs);
  } else {
    int r;
    do {
      r = connect(fd, reinterpret_cast<const sockaddr*>(address), sizeof *address);
    } while (r < 0 && errno == EINTR);
    connected = r == 0;
  }
  if (!connected || !SetBlocking(fd) ||
      SendAll(fd, kPrimer, kPrimerLength, kSendStallMs) != kPrimerLength) {
    m_connectError = stop->load() ? ECANCELED : errno ? errno : EIO;
    close(fd);
    return CONNECT_DIRECT_FAILED;
  }
  m_connectError = 0;
  PrepareStream(fd);
  Install(fd, nullptr);
  return CONNECT_OK;
}

int CZelConnection::AttachSocket(int fd) {
  CloseConnection();
  if (fd < 0) return 3;
  Install(fd, nullptr);
  return 0;
}

// --- connect by name ------------------------------------------------------------------

int CZelConnection::StartConnect(const char* name, CConnectionListener* listener) {
  if (!name || !*name || strlen(name) > kMaxNameLength) return 0;
  if (m_connecting) return 0;
  m_listener = listener;
  memset(m_name, 0, sizeof m_name);
  memcpy(m_name, name, strlen(name));
  m_connecting = 1;
  if (!m_thread.Start(ConnectThreadMain, this, 0, "ConnectThread")) {
    m_connecting = 0;
    return 0;
  }
  return 1;
}

void* CZelConnection::ConnectThreadMain(void* self) {
  CQVThread::ThreadInit();
  CZelConnection* c = static_cast<CZelConnection*>(self);
  c->Connect(c, c->m_name);
  c->m_connecting = 0;
  return nullptr;
}

int CZelConnection::GetState() {
  if (m_connecting) return STATE_CONNECTING;
  return IsConnected() ? STATE_CONNECTED : STATE_FAILED;
}

void CZelConnection::Abort() {
  m_aborted = 1;
  if (!m_thread.IsCurrentThread()) m_thread.WaitForExit(kAbortWaitMs);
}

int CZelConnection::ConnectSelf(const char* name) {
  if (Connect(this, name)) return 1;
  return m_aborted ? 3 : 2;
}

int CZelConnection::Connect(CConnectionListener* listener, const char* name) {
  CloseConnection();
  if (!name) name = "";
  char line[400];
  snprintf(line, sizeof line, "Starting Connection to '%s'", name);
  Report(listener, line);
  Report(listener, "Discovering Network...");
  int state = NAT_STATE_ASYMMETRIC;
  if (!(m_options & OPTION_SKIP_NAT_TEST)) {
    state = GetNATState(m_pool, listener, &m_aborted);
    snprintf(line, sizeof line, "Client Network State = %d", state);
    Report(listener, line);
  }
  if (m_aborted) return 0;
  SetClientNATState(state);
  Report(listener, NetworkStateName(state));
  int code = Locate(listener, name, state);
  if (code == CONNECT_OK) return IsConnected();
  if (m_productId == 0) Report(listener, ConnectErrorText(code));
  return 0;
}

int CZelConnection::Locate(CConnectionListener* listener, const char* name, int natState) {
  CServerEntry server;
  sockaddr_storage to;
  socklen_t toLength = 0;
  int found = 0;
  if (m_pool) {
    m_pool->ResetAddresses();
    found = m_pool->FindServerForName(name, &server);
  }
  if (!found || !RecordToSockaddr(server.address, &to, &toLength)) {
    Report(listener, "Error: Cannot find STUN server for system");
    return CONNECT_NO_SERVER_ADDRESS;
  }
  int sock = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    Report(listener, "Internal Network Error");
    return CONNECT_INTERNAL_ERROR;
  }
  uint8_t request[kNameRequestSize];
  uint8_t type = natState == NAT_STATE_ASYMMETRIC ? RELAY_FIND : RELAY_SESSION_FIND;
  size_t requestLength = BuildNameRequest(request, type, name);
  char line[160];
  snprintf(line, sizeof line, "Using STUN Server: %s", server.name);
  Report(listener, line);

  const sockaddr* relay = (const sockaddr*)&to;
  CUdpExchange io(sock, relay, toLength, &m_aborted);
  uint8_t answer[kLocateBuffer];
  for (int attempt = 0; attempt < kFindSends; attempt++) {
    int sent = io.Send(request, requestLength);
    if (m_aborted) break;
    if (sent != (int)requestLength) {
      snprintf(line, sizeof line, "ERROR: Trying to send %d bytes to server (result %d)",
               (int)requestLength, sent);
      Report(listener, line);
      close(sock);
      return CONNECT_NO_SERVER_RESPONSE;
    }
    unsigned int wait = kFindWaitMs;
    while (io.WaitReadable(wait)) {
      wait = 0;
      if (m_aborted) break;
      sockaddr_storage from;
      int n = io.Receive(answer, sizeof answer, &from);
      if (n < 1 || !SameSockaddr((const sockaddr*)&from, relay)) continue;
      sockaddr_in address;
      uint32_t sessionId;
      uint16_t port;
      switch (answer[0]) {
        case RELAY_RELAY_SESSION:
          if (!ParseRelaySession(answer, (size_t)n, &sessionId, &port)) break;
          close(sock);
          snprintf(line, sizeof line, "TURN: (sid:%d)", (int)sessionId);
          Report(listener, line);
          return ConnectTURN(relay, toLength, to.ss_family, port, sessionId, listener);
        case RELAY_DIRECT_ADDRESS:
          if (!ParseAddressAnswer(answer, (size_t)n, RELAY_DIRECT_ADDRESS, &address)) break;
          // The locate socket is done with; the connect is bounded and can
          // be aborted.
          close(sock);
          return ConnectDirect(&address, kDirectAnswerConnectMs);
        case RELAY_FIND_ACK: {
          if (!ParseAddressAnswer(answer, (size_t)n, RELAY_FIND_ACK, &address)) break;
          Report(listener, "Found Target System");
          int r;
          if (to.ss_family != AF_INET) {
            // The greeting must leave from the socket the relay saw, and an
            // IPv6 socket cannot reach the controller's IPv4 address.
            Report(listener, "Rendezvous needs an IPv4 STUN server");
            close(sock);
            r = CONNECT_NO_CONTROLLER_RESPONSE;
          } else {
            r = ConnectUDP(&address, sock, listener);
          }
          if (r == CONNECT_OK) return CONNECT_OK;
          if (m_aborted) return CONNECT_INTERNAL_ERROR;
          Report(listener, "FAILED: Trying TURN");
          if (natState == NAT_STATE_ASYMMETRIC) return Locate(listener, name, NAT_STATE_SYMMETRIC);
          return r;
        }
        case RELAY_FIND_NACK:
          close(sock);
          Sleep(kNotActivePauseMs);
          Report(listener, "Controller is not active with STUN server");
          return CONNECT_NOT_LOCATED;
        default:
          break;
      }
    }
    if (m_aborted) break;
  }
  close(sock);
  if (m_aborted) return CONNECT_INTERNAL_ERROR;
  Report(listener, "No response from STUN server");
  return CONNECT_NO_SERVER_RESPONSE;
}

int CZelConnection::ConnectUDP(const sockaddr_in* controller, int sock,
                               CConnectionListener* listener) {
  CUdpExchange io(sock, (const sockaddr*)controller, sizeof *controller, &m_aborted);
  const uint8_t hello = RELAY_HELLO;
  uint8_t buffer[kHelloBuffer];
  char line[64];
  int reports = 0;
  int acked = 0;
  for (int i = 0; i < kHelloSends && !acked && !m_aborted; i++) {
    if (io.Send(&hello, 1) != 1) {
      if (m_aborted) break;
      close(sock);
      return CONNECT_NO_CONTROLLER_RESPONSE;
    }
    for (;;) {
      int dots = reports < kMaxCreatingDots ? reports + 1 : kMaxCreatingDots;
      snprintf(line, sizeof line, "Creating Connection%.*s", dots,
               "................................");
      Report(listener, line, reports ? 1 : 0);
      reports++;
      if (!io.WaitReadable(kHelloWaitMs) || m_aborted) break;
      sockaddr_storage from;
      int n = io.Receive(buffer, sizeof buffer, &from);
      if (n < 0) {
        Report(listener, "Waiting for Response...");
        break;
      }
      if (n >= 1 && buffer[0] == RELAY_HELLO_ACK &&
          SameSockaddr((const sockaddr*)&from, (const sockaddr*)controller)) {
        acked = 1;
        break;
      }
    }
  }
  if (m_aborted) {
    close(sock);
    return CONNECT_INTERNAL_ERROR;
  }
  if (!acked) {
    Report(listener, "STUN connection timeout, no response from controller");
    close(sock);
    return CONNECT_NO_CONTROLLER_RESPONSE;
  }
  // The client owns the socket from here on.
  CRUDPClient* rudp = new CRUDPClient(sock, *controller, 0);
  // Windows that the controller has not taken would not match its own.
  if (!rudp->SetParams(kRendezvousParams) || m_aborted) {
    delete rudp;
    if (m_aborted) return CONNECT_INTERNAL_ERROR;
    Report(listener, "Controller did not take the link parameters");
    return CONNECT_NO_CONTROLLER_RESPONSE;
  }
  rudp->StartRX();
  Install(-1, rudp);
  Report(listener, "UDP Connect OK");
  return CONNECT_OK;
}

int CZelConnection::ConnectTURN(const sockaddr* server, socklen_t length, int family, uint16_t port,
                                uint32_t sessionId, CConnectionListener* listener) {
  if (!server || length < 1 || length > 128) return CONNECT_INTERNAL_ERROR;
  sockaddr_storage to;
  memset(&to, 0, sizeof to);
  memcpy(&to, server, length);
  if (family == AF_INET) {
    ((sockaddr_in*)&to)->sin_port = htons(port);
  } else if (family == AF_INET6) {
    ((sockaddr_in6*)&to)->sin6_port = htons(port);
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return CONNECT_INTERNAL_ERROR;
  if (!ConnectWithin(fd, (const sockaddr*)&to, length, kTurnConnectMs, &m_aborted)) {
    close(fd);
    if (m_aborted) return CONNECT_INTERNAL_ERROR;
    Report(listener, "Cannot connect to STUN server for TURN session");
    return CONNECT_NO_SERVER_RESPONSE;
  }
  uint8_t id[4];
  PutSessionId(id, sessionId);
  if (SendAll(fd, id, sizeof id, kSendStallMs) != sizeof id) {
    close(fd);
    Report(listener, "Cannot send init packet to STUN server for TURN session");
    return CONNECT_NO_SERVER_RESPONSE;
  }
  PrepareStream(fd);
  Install(fd, nullptr);
  return CONNECT_OK;
}
