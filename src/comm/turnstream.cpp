#include "comm/turnstream.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "comm/serverpool.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

const uint32_t kHeader = 8;
const int kCacheEntries = 8;
const unsigned int kModeZeroSendTimeoutMs = 5000;

// Resolved relay addresses, keyed by host and port: two streams to one host
// on different ports must each reach their own port.
struct CAddressCacheEntry {
  int used;
  char host[128];
  uint32_t port;
  CServerAddrRecord address;
};
std::mutex g_cacheLock;
CAddressCacheEntry g_cache[kCacheEntries];

thread_local CTURNStream* t_currentStream = nullptr;

void PutHeader(uint8_t* p, uint16_t id, uint32_t length) {
  PutU16(p, 0);
  PutU16(p + 2, id);
  PutU32(p + 4, length);
}

}  // namespace

// --- construction and references ------------------------------------------------

CTURNStream::CTURNStream()
    : m_port(0),
      m_mode(0),
      m_options(0),
      m_socket(-1),
      m_state(STATE_NEW),
      m_exitFlag(0),
      m_readyTimeoutMs(kReadyTimeoutMs),
      m_receiver(nullptr),
      m_context(0),
      m_flowTotal(0),
      m_packetFill(0),
      m_bytesReceived(0),
      m_refCount(1),
      m_threadActive(0),
      m_deleteOnExit(0) {
  memset(m_host, 0, sizeof m_host);
  memset(m_id, 0, sizeof m_id);
}

CTURNStream::CTURNStream(const char* host, uint32_t port, const uint8_t* id, uint32_t mode,
                         uint32_t options)
    : CTURNStream() {
  if (host) snprintf(m_host, sizeof m_host, "%s", host);
  m_port = port ? port : kDefaultPort;
  if (id) memcpy(m_id, id, kIdSize);
  m_mode = mode;
  m_options = options;
}

CTURNStream::~CTURNStream() {
  CloseSocket();
}

int CTURNStream::AddRef() {
  return ++m_refCount;
}

int CTURNStream::Release() {
  int n = --m_refCount;
  if (n > 0) return n;
  {
    std::lock_guard<std::mutex> l(m_lifeLock);
    if (m_threadActive) {
      // The thread deletes the stream when it has left its loop; signalled
      // under the lock because the stream may be gone right after it.
      m_deleteOnExit = 1;
      SignalExit();
      return 0;
    }
  }
  delete this;
  return 0;
}

int CTURNStream::ReleaseReceiver(CTURNStreamReceiver* receiver) {
  {
    std::lock_guard<std::mutex> l(m_receiverLock);
    if (m_receiver == receiver) m_receiver = nullptr;
  }
  return Release();
}

void CTURNStream::DetachReceiver(CTURNStreamReceiver* receiver) {
  std::unique_lock<std::mutex> l(m_receiverLock);
  if (m_receiver == receiver) m_receiver = nullptr;
  if (t_currentStream == this) return;
  m_receiverIdle.wait(l, [&] { return m_calling != receiver; });
}

bool CTURNStream::ForgetReceiver(CTURNStreamReceiver* receiver) {
  std::lock_guard<std::mutex> l(m_receiverLock);
  if (m_receiver == receiver) m_receiver = nullptr;
  return m_calling == receiver && t_currentStream != this;
}

CTURNStreamReceiver* CTURNStream::Receiver() {
  std::lock_guard<std::mutex> l(m_receiverLock);
  return m_receiver;
}

CTURNStreamReceiver* CTURNStream::EnterReceiver() {
  std::lock_guard<std::mutex> l(m_receiverLock);
  m_calling = m_receiver;
  return m_calling;
}

void CTURNStream::LeaveReceiver() {
  std::lock_guard<std::mutex> l(m_receiverLock);
  m_calling = nullptr;
  m_receiverIdle.notify_all();
}

// --- description -------------------------------------------------------------------

int CTURNStream::ReadRef(CQVMSG* msg) {
  msg->GetDWord();  // the mode: a described stream always announces itself
  uint32_t port = msg->GetDWord();
  uint8_t id[kIdSize];
  if (!msg->ReadData(id, kIdSize)) return 0;
  CQVString host = msg->GetString();
  if (msg->HasError()) return 0;
  const char* text = (char*)host;
  if (!*text) return 0;
  snprintf(m_host, sizeof m_host, "%s", text);
  memcpy(m_id, id, kIdSize);
  m_port = port ? port : kDefaultPort;
  m_mode = 1;
  return 1;
}

int CTURNStream::WriteRef(CQVMSG* msg) const {
  return msg->WriteInt(m_mode) && msg->WriteInt(m_port) && msg->WriteData(m_id, kIdSize) &&
         msg->WriteString(CQVString(m_host));
}

int CTURNStream::IsSameStream(const CTURNStream* other) const {
  return other && memcmp(m_id, other->m_id, kIdSize) == 0 && strcmp(m_host, other->m_host) == 0;
}

// --- address cache -----------------------------------------------------------------

void CTURNStream::ClearAddressCache() {
  std::lock_guard<std::mutex> l(g_cacheLock);
  memset(g_cache, 0, sizeof g_cache);
}

int CTURNStream::Resolve(sockaddr_storage* to, socklen_t* length) {
  // Longer hosts do not fit the entry and would be looked up cut short.
  if (strlen(m_host) > 127) return 0;
  {
    std::lock_guard<std::mutex> l(g_cacheLock);
    for (auto& e : g_cache)
      if (e.used && e.port == m_port && strcmp(e.host, m_host) == 0)
        return RecordToSockaddr(e.address, to, length);
  }
  CServerEntry entry;
  memset(&entry, 0, sizeof entry);
  snprintf(entry.host, sizeof entry.host, "%s", m_host);
  entry.port = m_port;
  if (!CServerPool::Resolve(&entry)) return 0;
  {
    std::lock_guard<std::mutex> l(g_cacheLock);
    CAddressCacheEntry* slot = nullptr;
    for (auto& e : g_cache)
      if (e.used && e.port == m_port && strcmp(e.host, m_host) == 0) slot = &e;
    for (auto& e : g_cache)
      if (!slot && !e.used) slot = &e;
    if (slot) {
      slot->used = 1;
      snprintf(slot->host, sizeof slot->host, "%s", m_host);
      slot->port = m_port;
      slot->address = entry.address;
    }
  }
  return RecordToSockaddr(entry.address, to, length);
}

// --- handshake -----------------------------------------------------------------------

int CTURNStream::Init() {
  if (m_socket >= 0) {
    if (m_state == STATE_CONNECTED) return 1;
    CloseSocket();
  }
  m_state = STATE_CONNECTING;
  sockaddr_storage to;
  socklen_t length;
  CServerEntry entry;
  memset(&entry, 0, sizeof entry);
  int sock = -1;
  if (Resolve(&to, &length) && RecordFromSockaddr((const sockaddr*)&to, length, &entry.address))
    sock = CServerPool::ConnectTCP(&entry, kConnectTimeoutMs);
  if (sock >= 0 && Handshake(sock)) return 1;
  if (sock >= 0) close(sock);
  m_state = STATE_CLOSED;
  return 0;
}

int CTURNStream::Handshake(int sock) {
  uint8_t connect[kHeader + 8 + kIdSize];
  PutHeader(connect, kConnectMsg, 8 + kIdSize);
  PutU32(connect + 8, m_mode);
  PutU32(connect + 12, 0);
  memcpy(connect + 16, m_id, kIdSize);
  const void* pieces[] = {connect};
  size_t lengths[] = {sizeof connect};
  std::unique_lock<std::mutex> l(m_sendLock);
  m_sendQueue.clear();
  m_flowTotal = 0;
  if (!SendLocked(sock, pieces, lengths, 1)) return 0;
  if (m_mode != 0) {
    uint8_t ready[kHeader];
    PutHeader(ready, kReadyMsg, 0);
    const void* readyPieces[] = {ready};
    size_t readyLengths[] = {sizeof ready};
    // What other threads queued meanwhile goes out before the marker.
    if (!FlushQueueLocked(sock) || !SendLocked(sock, readyPieces, readyLengths, 1)) return 0;
    m_socket = sock;
    m_state = STATE_CONNECTED;
    return 1;
  }
  l.unlock();
  timeval tv = {kModeZeroSendTimeoutMs / 1000, 0};
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (m_options & kOptionWaitReady) {
    // Anything before the marker is dropped; a relay that never sends it
    // leaves the stream unusable, so that is a failure.
    uint32_t start = GetTickCount();
    for (;;) {
      uint8_t head[kHeader];
      uint8_t body[kMaxHandshakeMessage];
      if (!RecvExact(sock, head, kHeader, start, m_readyTimeoutMs)) return 0;
      uint32_t n = GetU32(head + 4);
      if (n > kMaxHandshakeMessage - kHeader) return 0;
      if (n && !RecvExact(sock, body, n, start, m_readyTimeoutMs)) return 0;
      if (GetU16(head + 2) == kReadyMsg) break;
    }
  }
  l.lock();
  m_socket = sock;
  m_state = STATE_CONNECTED;
  return 1;
}

int CTURNStream::RecvExact(int sock, uint8_t* p, size_t n, uint32_t start, unsigned int budgetMs) {
  size_t got = 0;
  while (got < n) {
    if (m_exitFlag) return 0;
    uint32_t spent = CQVTimer::ElapsedTicks(start, GetTickCount());
    if (spent >= budgetMs) return 0;
    uint32_t left = budgetMs - spent;
    int r = WaitSocketReadState(sock, m_exit.ReadSocket(), left < 1000 ? left : 1000);
    if (m_exitFlag) return 0;
    if (r != sock) continue;
    ssize_t k = recv(sock, p + got, n - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return 0;
    got += (size_t)k;
  }
  return 1;
}

// --- sending --------------------------------------------------------------------------

int CTURNStream::SendLocked(int sock, const void* const* pieces, const size_t* lengths, int count) {
  iovec iov[4];
  int n = 0;
  for (int i = 0; i < count && n < 4; i++)
    if (lengths[i]) iov[n++] = {const_cast<void*>(pieces[i]), lengths[i]};
  int first = 0;
  while (first < n) {
    msghdr mh;
    memset(&mh, 0, sizeof mh);
    mh.msg_iov = iov + first;
    mh.msg_iovlen = (size_t)(n - first);
    ssize_t k = sendmsg(sock, &mh, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return 0;
    size_t done = (size_t)k;
    while (first < n && done >= iov[first].iov_len) done -= iov[first++].iov_len;
    if (first < n) {
      iov[first].iov_base = (uint8_t*)iov[first].iov_base + done;
      iov[first].iov_len -= done;
    }
  }
  return 1;
}

int CTURNStream::FlushQueueLocked(int sock) {
  if (m_sendQueue.empty()) return 1;
  const void* pieces[] = {m_sendQueue.data()};
  size_t lengths[] = {m_sendQueue.size()};
  int ok = SendLocked(sock, pieces, lengths, 1);
  std::vector<uint8_t>().swap(m_sendQueue);
  return ok;
}

void CTURNStream::ShutdownLocked() {
  int sock = m_socket;
  if (sock >= 0) shutdown(sock, SHUT_RDWR);
  m_state = STATE_CLOSED;
}

int CTURNStream::SendPieces(const void* const* pieces, const size_t* lengths, int count) {
  size_t total = 0;
  for (int i = 0; i < count; i++) total += lengths[i];
  std::lock_guard<std::mutex> l(m_sendLock);
  int sock = m_socket;
  int state = m_state;
  if (sock < 0 || state != STATE_CONNECTED) {
    // Before the connection exists the bytes wait in the queue; what does
    // not fit is refused, and a closed stream takes nothing.
    if (state == STATE_CLOSED || total > kSendQueueSize - m_sendQueue.size()) return 0;
    for (int i = 0; i < count; i++)
      m_sendQueue.insert(m_sendQueue.end(), (const uint8_t*)pieces[i],
                         (const uint8_t*)pieces[i] + lengths[i]);
    return 1;
  }
  if (!FlushQueueLocked(sock) || !SendLocked(sock, pieces, lengths, count)) {
    ShutdownLocked();
    return 0;
  }
  return 1;
}

int CTURNStream::SendRaw(const void* data, size_t n) {
  const void* pieces[] = {data};
  size_t lengths[] = {n};
  return SendPieces(pieces, lengths, 1);
}

int CTURNStream::SendData(const void* data, uint32_t n) {
  if (n > kMaxDataLength || (n && !data)) return 0;
  uint32_t padded = (n + 3) & ~3u;
  uint8_t head[kHeader + 4];
  PutHeader(head, kDataMsg, 4 + padded);
  PutU32(head + kHeader, n);
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  const void* pieces[] = {head, data, kZeros};
  size_t lengths[] = {sizeof head, n, padded - n};
  return SendPieces(pieces, lengths, 3);
}

int CTURNStream::SendFlowCount(uint32_t n) {
  uint8_t msg[kHeader + 4];
  PutHeader(msg, kFlowMsg, 4);
  PutU32(msg + kHeader, n);
  {
    std::lock_guard<std::mutex> l(m_sendLock);
    m_flowTotal += n;
  }
  return SendRaw(msg, sizeof msg);
}

uint32_t CTURNStream::GetFlowTotal() {
  std::lock_guard<std::mutex> l(m_sendLock);
  return m_flowTotal;
}

// --- closing and state -----------------------------------------------------------------

void CTURNStream::CloseSocket() {
  std::lock_guard<std::mutex> l(m_sendLock);
  int sock = m_socket;
  if (sock >= 0) close(sock);
  m_socket = -1;
  m_state = STATE_CLOSED;
}

void CTURNStream::Close() {
  std::lock_guard<std::mutex> l(m_sendLock);
  ShutdownLocked();
}

void CTURNStream::SignalExit() {
  m_exitFlag = 1;
  m_exit.Signal();
}

int CTURNStream::IsThreadAlive() {
  std::lock_guard<std::mutex> l(m_lifeLock);
  return m_threadActive;
}

int CTURNStream::IsActive() {
  return (m_socket >= 0 && m_state == STATE_CONNECTED) || IsThreadAlive();
}

int CTURNStream::IsWritable() {
  return m_state == STATE_CONNECTED && ReadyToSend(m_socket);
}

int CTURNStream::WaitWritable(unsigned int ms) {
  return m_state == STATE_CONNECTED && WaitSocketWriteState(m_socket, ms);
}

int CTURNStream::IsReady() {
  return !(m_options & kOptionWaitReady) || (m_socket >= 0 && m_state == STATE_CONNECTED);
}

int CTURNStream::WaitStopped(unsigned int ms) {
  if (t_currentStream == this) return 0;
  std::unique_lock<std::mutex> l(m_lifeLock);
  return m_stopped.wait_for(l, std::chrono::milliseconds(ms), [this] { return !m_threadActive; });
}

// --- receive thread ---------------------------------------------------------------------

int CTURNStream::Start(CTURNStreamReceiver* receiver, uintptr_t context) {
  m_exitFlag = 0;
  m_exit.Drain();
  {
    std::lock_guard<std::mutex> l(m_receiverLock);
    m_receiver = receiver;
    m_context = context;
  }
  {
    std::lock_guard<std::mutex> l(m_lifeLock);
    if (m_threadActive) return 1;
    m_threadActive = 1;
  }
  OnStart();
  if (m_thread.Start(ThreadMain, this, 0, "TURN Stream")) return 1;
  std::lock_guard<std::mutex> l(m_lifeLock);
  m_threadActive = 0;
  m_stopped.notify_all();
  return 0;
}

void* CTURNStream::ThreadMain(void* self) {
  CQVThread::ThreadInit();
  CTURNStream* s = (CTURNStream*)self;
  t_currentStream = s;
  s->Run();
  int remove;
  {
    std::lock_guard<std::mutex> l(s->m_lifeLock);
    s->m_threadActive = 0;
    remove = s->m_deleteOnExit;
    s->m_stopped.notify_all();
  }
  t_currentStream = nullptr;
  if (remove) delete s;
  return nullptr;
}

void CTURNStream::Run() {
  for (int run = 0; run < kMaxRuns && !m_exitFlag; run++) {
    if (ReceiveLoop() == 2 || m_exitFlag) break;
    // A pause before the next attempt that the exit signal cuts short.
    if (m_exit.ReadSocket() < 0)
      Sleep(250);
    else if (WaitSocketReadState(m_exit.ReadSocket(), 250))
      break;
  }
  if (m_exitFlag) CloseSocket();
}

int CTURNStream::ReceiveLoop() {
  if (!Init()) return 0;
  {
    std::lock_guard<std::mutex> l(m_sendLock);
    if (!FlushQueueLocked(m_socket)) ShutdownLocked();
  }
  if (!Receiver()) return 2;
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  uint8_t* buf = buffer.data();
  size_t fill = 0;
  int delivered = 0;
  for (;;) {
    int sock = m_socket;
    int r = WaitSocketReadState(sock, m_exit.ReadSocket(), 1000);
    if (m_exitFlag) {
      CloseSocket();
      return 2;
    }
    if (r != sock) {
      if (m_state == STATE_CLOSED) {
        CloseSocket();
        return 1;
      }
      continue;
    }
    ssize_t n = recv(sock, buf + fill, kReceiveBufferSize - fill, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseSocket();
      return delivered ? 2 : 1;
    }
    fill += (size_t)n;
    size_t pos = 0;
    while (fill - pos >= kHeader) {
      // 64-bit: a stated length near 2^32 must not wrap to a small frame.
      uint64_t total = kHeader + (uint64_t)GetU32(buf + pos + 4);
      if (total > kReceiveBufferSize) {
        // It can never be buffered whole; the stream cannot resynchronise.
        CloseSocket();
        return delivered ? 2 : 1;
      }
      if (fill - pos < total) break;
      if (GetU16(buf + pos + 2) == kFlowMsg) {
        if (total >= kHeader + 4) {
          uint8_t answer[kHeader + 4];
          PutHeader(answer, kFlowMsg, 4);
          memcpy(answer + kHeader, buf + pos + kHeader, 4);
          SendRaw(answer, sizeof answer);
        }
      } else if (CTURNStreamReceiver* receiver = EnterReceiver()) {
        CQVMSG msg((const QVMSG_HEADER*)(buf + pos));
        receiver->ProcessTURNMessage(&msg);
        LeaveReceiver();
        delivered = 1;
      }
      pos += (size_t)total;
      if (m_exitFlag) {
        CloseSocket();
        return 2;
      }
    }
    memmove(buf, buf + pos, fill - pos);
    fill -= pos;
  }
}

// --- pulling -------------------------------------------------------------------------------

int CTURNStream::TakeDataFrame(uint8_t* pb, size_t* fill, size_t capacity, void* out,
                               uint32_t size) {
  while (*fill >= kHeader) {
    uint32_t length = GetU32(pb + 4);
    uint64_t total = kHeader + (uint64_t)length;
    if ((int32_t)length < 0 || total > capacity) {
      // A corrupt length: skip to the next header of a data message. The
      // last three bytes may begin one and are kept.
      size_t p = 1;
      while (p + 4 <= *fill && GetU16(pb + p + 2) != kDataMsg) p++;
      if (p + 4 > *fill) p = *fill > 3 ? *fill - 3 : *fill;
      memmove(pb, pb + p, *fill - p);
      *fill -= p;
      continue;
    }
    if (*fill < total) return 0;
    int result = 0;
    if (GetU16(pb + 2) == kDataMsg && length >= 4) {
      uint32_t n = GetU32(pb + kHeader);
      // Bounded by the message as well as by the caller's buffer.
      if (n > 0 && n <= length - 4 && n <= size) {
        memcpy(out, pb + kHeader + 4, n);
        result = (int)n;
      }
    }
    memmove(pb, pb + total, *fill - (size_t)total);
    *fill -= (size_t)total;
    if (result) return result;
  }
  return 0;
}

int CTURNStream::ReadPacket(void* buffer, uint32_t size, unsigned int timeoutMs) {
  if (m_socket >= 0 && m_state == STATE_CLOSED) CloseSocket();
  if (m_socket < 0) {
    Sleep(100);
    return 0;
  }
  if (m_packets.empty()) m_packets.resize(kPacketBufferSize);
  uint8_t* pb = m_packets.data();
  uint32_t start = GetTickCount();
  for (;;) {
    int taken = TakeDataFrame(pb, &m_packetFill, kPacketBufferSize, buffer, size);
    if (taken > 0) return taken;
    uint32_t spent = CQVTimer::ElapsedTicks(start, GetTickCount());
    if (spent >= timeoutMs) return 0;
    int sock = m_socket;
    int r = WaitSocketReadState(sock, m_exit.ReadSocket(), timeoutMs - spent);
    if (m_exitFlag) {
      CloseSocket();
      return 0;
    }
    if (r != sock) return 0;
    ssize_t n = recv(sock, pb + m_packetFill, kPacketBufferSize - m_packetFill, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseSocket();
      return 0;
    }
    m_packetFill += (size_t)n;
    m_bytesReceived += (uint32_t)n;
  }
}

int CTURNStream::ReadStream(void* buffer, uint32_t size, unsigned int timeoutMs) {
  if (m_streamQueue.empty()) {
    std::vector<uint8_t> packet(kStreamQueueSize);
    int n = ReadPacket(packet.data(), (uint32_t)packet.size(), timeoutMs);
    if (n <= 0) return 0;
    m_streamQueue.assign(packet.begin(), packet.begin() + n);
  }
  size_t take = size < m_streamQueue.size() ? size : m_streamQueue.size();
  memcpy(buffer, m_streamQueue.data(), take);
  m_streamQueue.erase(m_streamQueue.begin(), m_streamQueue.begin() + (ptrdiff_t)take);
  return (int)take;
}
