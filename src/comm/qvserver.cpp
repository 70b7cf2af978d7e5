#include "comm/qvserver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/mainwndhook.h"
#include "comm/qvmsg.h"
#include "comm/recvbuffer.h"
#include "comm/serverpool.h"
#include "comm/syslocator.h"
#include "comm/zelconnection.h"
#include "platform/programkind.h"
#include "platform/settings.h"
#include "util/qvdiag.h"
#include "util/qvtime.h"

namespace {

std::atomic<CQVServer*> g_server{nullptr};
std::atomic<CMainWndHook*> g_mainWnd{nullptr};
// Broadcasts delivered from inside another broadcast, process-wide.
std::atomic<int> g_broadcastDepth{0};

const uint16_t kVersionMsg = 8121;
const char kIdleReason[] = "No traffic for too long, link closed";

std::string ServerListPath(const char* folder) {
  // A list "in the working directory" is kept in the cache folder.
  if (!folder || !*folder) return CServerPool::CacheFilePath("servers.txt");
  return std::string(folder) + "servers.txt";
}

}  // namespace

CQVServer* GetQVServer() {
  return g_server.load();
}
void SetQVServer(CQVServer* server) {
  g_server.store(server);
}
void SetMainWndHook(CMainWndHook* hook) {
  g_mainWnd.store(hook);
}
CMainWndHook* GetMainWndHook() {
  return g_mainWnd.load();
}

uint32_t CQVServer::DefaultClock() {
  return GetTickCount();
}

CQVServer::CQVServer(const char* folder)
    : CSocketSink(static_cast<uint16_t>(0)),
      m_pool(CServerPool::LoadList(ServerListPath(folder).c_str(), 0)),
      m_conn(new CZelConnection(0, m_pool)),
      m_recv(new CRecvBuffer()),
      m_sinkCount(0),
      m_nextSinkId(0),
      m_parkedCount(0),
      m_linkFlags(0),
      m_version(0),
      m_discard(0),
      m_connectAbort(0),
      m_closeReason(""),
      m_endTold(false),
      m_linkUp(false),
      m_clock(DefaultClock),
      m_controllerPort(kControllerPort),
      m_loginType(0),
      m_commandLine(0),
      m_localReconnect(0),
      m_platformCode(22),
      m_locator(nullptr) {
  m_conn->SetSendListener(this);
  uint32_t now = Now();
  m_lastMsgTime = now;
  m_lastBytesTime = now;
  m_lastSendTime = now;
  const CSettings& settings = CSettings::Get();
  m_discoveryAddress = settings.DiscoveryAddress();
  m_discoveryPort = settings.DiscoveryPort();
  memset(&m_remembered, 0, sizeof m_remembered);
  AddSink(this);
}

CQVServer::~CQVServer() {
  delete m_conn;
  RemoveSink(this);
  for (int i = 0; i < m_parkedCount; i++) delete m_parked[i];
  delete m_recv;
  delete m_locator;
  m_pool->Release();
}

void CQVServer::SetDiscoveryTarget(uint32_t address, uint16_t port) {
  m_discoveryAddress = address;
  m_discoveryPort = port;
}

// --- Sinks ------------------------------------------------------------------

int CQVServer::AddSink(CSocketSink* sink) {
  if (!sink) return 0;
  m_sinkLock.Lock();
  int ok = m_sinkCount < kMaxSinks;
  for (int i = 0; ok && i < m_sinkCount; i++) {
    if (m_sinks[i] == sink) ok = 0;
  }
  if (ok) {
    m_sinks[m_sinkCount++] = sink;
  } else if (m_sinkCount >= kMaxSinks) {
    AssertFailed("COMMON/QV_COMM/qvserver", __LINE__, 1);
  }
  m_sinkLock.Unlock();
  return ok;
}

void CQVServer::RemoveSink(CSocketSink* sink) {
  m_sinkLock.Lock();
  int kept = 0;
  for (int i = 0; i < m_sinkCount; i++) {
    if (m_sinks[i] != sink) m_sinks[kept++] = m_sinks[i];
  }
  m_sinkCount = kept;
  m_sinkLock.Unlock();
}

uint16_t CQVServer::AllocSinkID() {
  m_sinkLock.Lock();
  // Never the broadcast handle; at most 64 ids are taken, so this ends.
  for (int i = 0; i < m_sinkCount || m_nextSinkId == CQVMSG::kBroadcast;) {
    if (m_nextSinkId == CQVMSG::kBroadcast || m_sinks[i]->GetSinkID() == m_nextSinkId) {
      m_nextSinkId = (m_nextSinkId + 1) & 0x7FFF;
      i = 0;
    } else {
      i++;
    }
  }
  uint16_t id = m_nextSinkId;
  m_nextSinkId = (m_nextSinkId + 1) & 0x7FFF;
  m_sinkLock.Unlock();
  return id;
}

void CQVServer::CopySinks(CSocketSink** out, int* count) {
  *count = m_sinkCount;
  memcpy(out, m_sinks, sizeof(CSocketSink*) * m_sinkCount);
}

// --- Sending and the transport ----------------------------------------------

int CQVServer::IsConnected() {
  return m_conn && m_conn->IsConnected();
}

int CQVServer::SendMsg(CQVMSG* msg) {
  if (!m_conn) {
    AssertFailed("COMMON/QV_COMM/qvserver", __LINE__, 1);
    return 0;
  }
  if (!msg) return 0;
  printf("TX msg id %d sz %d\n", msg->GetMsgId(), static_cast<int>(msg->GetLength()));
  // Queued: the frame leaves on the connection's sender thread, which sets
  // the last send time once it is written (OnFrameSent).
  return m_conn->Send(msg->GetWire(), msg->GetWireSize(), 0);
}

void CQVServer::OnFrameSent() {
  m_lastSendTime = Now();
}

void CQVServer::AdoptConnection(CZelConnection* conn) {
  if (conn != m_conn) {
    delete m_conn;
    m_conn = conn;
  }
  m_conn->SetSendListener(this);
}

void CQVServer::CloseConnection() {
  if (m_conn) m_conn->CloseConnection();
  m_discard = 1;
}

void CQVServer::CloseWithReason(const char* reason, const char* why) {
  m_closeReason = reason;
  printf("%s\n", reason);
  NoteEnd("link to " + Peer() + " lost: " + why);
  CloseConnection();
}

void CQVServer::DiscardIfClosed() {
  // A plain load first: this runs once per frame.
  if (m_discard.load(std::memory_order_relaxed) && m_discard.exchange(0)) m_recv->Clear();
}

void CQVServer::ResetReceive() {
  m_discard = 0;
  m_recv->Clear();
  m_closeReason = "";
  uint32_t now = Now();
  m_lastMsgTime = now;
  m_lastBytesTime = now;
  m_lastSendTime = now;
}

int CQVServer::TakeFrame(const uint8_t** frame, uint32_t* size) {
  DiscardIfClosed();
  int state = m_recv->NextFrame(frame, size);
  if (state == CRecvBuffer::FRAME_BROKEN) {
    CloseWithReason("Bad frame length, closing the link", "a frame of impossible length arrived");
    DiscardIfClosed();
  }
  return state;
}

// --- Receiving --------------------------------------------------------------

int CQVServer::Receive() {
  uint32_t room = 0;
  uint8_t* space = m_recv->Space(&room);
  if (room == 0) {
    // Frames held by an outer dispatch and an incomplete frame fill the
    // buffer: the frame can never complete. This is not the peer closing.
    CloseWithReason("Receive buffer full, closing the link", "a frame too large to receive");
    return -2;
  }
  int n = m_conn->Recv(space, room);
  m_lastBytesTime = Now();
  if (n > 0) m_recv->Added(static_cast<uint32_t>(n));
  if (n == 0) return 0;
  return n > 0 ? n : -1;
}

void CQVServer::NotifyConnectState(int up) {
  m_sinkLock.Lock();
  CSocketSink* sinks[kMaxSinks];
  int count;
  CopySinks(sinks, &count);
  for (int i = 0; i < count; i++) sinks[i]->OnConnectState(up);
  m_sinkLock.Unlock();
}

int CQVServer::Pump(uint32_t waitMs) {
  DiscardIfClosed();
  if (!IsConnected()) {
    if (m_linkFlags & 1) {
      m_linkFlags &= ~1u;
      NotifyConnectState(0);
    }
    if (m_loginType == 5 || m_loginType == 6 || m_loginType == 7 || m_loginType == 10) {
      AutoReconnect();
    }
    return 2;
  }
  if (!(m_linkFlags & 1)) {
    m_linkFlags |= 1;
    NotifyConnectState(1);
  }
  // Parked messages first, including any parked while these are dispatched.
  while (m_parkedCount > 0) {
    CQVMSG* msg = m_parked[0];
    m_parkedCount--;
    memmove(m_parked, m_parked + 1, sizeof(CQVMSG*) * m_parkedCount);
    Dispatch(msg);
    delete msg;
  }
  int result = 0;
  if (m_conn->WaitReadable(waitMs)) {
    int n = Receive();
    if (n > 0) {
      result = 1;
    } else if (n == -2 || !IsConnected()) {
      return 2;
    }
  } else {
    uint32_t now = Now();
    uint32_t sinceMsg = now - m_lastMsgTime;
    uint32_t sinceSend = now - m_lastSendTime;
    uint32_t sinceTraffic = sinceMsg < sinceSend ? sinceMsg : sinceSend;
    if (sinceTraffic > kIdleMs && now - m_lastBytesTime > kIdleBytesMs) {
      // Closed without a printed line, but the reason is kept for the caller.
      m_closeReason = kIdleReason;
      NoteEnd("link to " + Peer() + " lost: no traffic for " + std::to_string(kIdleMs / 1000) +
              " s");
      CloseConnection();
      DiscardIfClosed();
      return 2;
    }
  }
  int taken = 0;
  for (;;) {
    const uint8_t* frame;
    uint32_t size;
    int state = TakeFrame(&frame, &size);
    if (state == CRecvBuffer::FRAME_BROKEN) return 2;
    if (state != CRecvBuffer::FRAME_READY) break;
    // The clock is read once per batch: the frames of one receive count as
    // taken when the last of them was.
    if (!taken++) m_lastMsgTime = Now();
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame));
    m_recv->Hold(size);
    Dispatch(&msg);
    m_recv->Unhold(size);
    m_recv->Remove(size);
    result = 1;
  }
  if (taken > 1) m_lastMsgTime = Now();
  return result;
}

void CQVServer::Dispatch(CQVMSG* msg) {
  if (!msg) return;
  if (msg->GetMsgId() == kVersionMsg) {
    CQVString text;
    if (!msg->ReadString(text)) return;
    msg->GetInt();
    uint32_t a = msg->GetDWord(), b = msg->GetDWord(), c = msg->GetDWord();
    msg->GetDWord();
    m_version = (a << 24) | (b << 16) | c;
    // The viewer accepts every controller version without an alert.
    if (IsViewerProgram()) return;
    if (CMainWndHook* hook = GetMainWndHook()) hook->ShowVersionError();
    return;
  }
  if (msg->GetHandle() == CQVMSG::kBroadcast) {
    DispatchToAll(msg);
    return;
  }
  CMainWndHook* hook = GetMainWndHook();
  if (hook) {
    msg->Rewind();
    hook->OnMessage(msg);
  }
  if (msg->GetHandle() == 0) return;
  CSocketSink* mainSink = hook ? hook->GetSink() : nullptr;
  m_sinkLock.Lock();
  for (int i = 0; i < m_sinkCount; i++) {
    CSocketSink* sink = m_sinks[i];
    if (sink->GetSinkID() == msg->GetHandle() && sink != mainSink) {
      msg->Rewind();
      sink->OnMessage(msg);
      break;
    }
  }
  m_sinkLock.Unlock();
}

void CQVServer::DispatchToAll(CQVMSG* msg) {
  if (g_broadcastDepth.fetch_add(1) > 0) AssertFailed("COMMON/QV_COMM/qvserver", __LINE__, 1);
  m_sinkLock.Lock();
  CSocketSink* sinks[kMaxSinks];
  int count;
  CopySinks(sinks, &count);
  for (int i = 0; i < count; i++) {
    msg->Rewind();
    sinks[i]->OnMessage(msg);
  }
  m_sinkLock.Unlock();
  g_broadcastDepth.fetch_sub(1);
}

int CQVServer::CompareVersion(int major, int minor) const {
  uint32_t mine = m_version;
  uint32_t other = (static_cast<uint32_t>(major) << 24) | (static_cast<uint32_t>(minor) << 16);
  if (mine > other) return 1;
  return mine == other ? 0 : -1;
}

// --- Nested reads -------------------------------------------------------------

void CQVServer::Park(const uint8_t* frame) {
  if (m_parkedCount >= kMaxParked) {
    AssertFailed("COMMON/QV_COMM/qvserver", __LINE__, 1);
    return;
  }
  CQVMSG wrapped(reinterpret_cast<const QVMSG_HEADER*>(frame));
  m_parked[m_parkedCount++] = wrapped.Clone();
}

CQVMSG* CQVServer::TakeParked(uint16_t handle) {
  for (int i = 0; i < m_parkedCount; i++) {
    if (m_parked[i]->GetHandle() != handle) continue;
    CQVMSG* msg = m_parked[i];
    m_parkedCount--;
    memmove(m_parked + i, m_parked + i + 1, sizeof(CQVMSG*) * (m_parkedCount - i));
    return msg;
  }
  return nullptr;
}

int CQVServer::WaitForHandle(uint16_t handle, uint32_t waitMs) {
  DiscardIfClosed();
  if (!IsConnected()) return 0;
  if (CQVMSG* parked = TakeParked(handle)) {
    Dispatch(parked);
    delete parked;
    return 1;
  }
  const uint8_t* frame;
  uint32_t size;
  // Frames already buffered need no wait.
  if (m_recv->NextFrame(&frame, &size) == CRecvBuffer::FRAME_NONE && m_conn->WaitReadable(waitMs)) {
    int n = Receive();
    if (n == -2 || (n <= 0 && !IsConnected())) return 0;
  }
  for (;;) {
    if (TakeFrame(&frame, &size) != CRecvBuffer::FRAME_READY) return 0;
    m_lastMsgTime = Now();
    uint16_t frameHandle = static_cast<uint16_t>(frame[0] | (frame[1] << 8));
    if (frameHandle == handle) {
      CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame));
      m_recv->Hold(size);
      Dispatch(&msg);
      m_recv->Unhold(size);
      m_recv->Remove(size);
      return 1;
    }
    Park(frame);
    m_recv->Remove(size);
  }
}

CQVMSG* CQVServer::WaitMsg(uint16_t handle, uint32_t timeoutMs) {
  DiscardIfClosed();
  if (!IsConnected()) return nullptr;
  if (CQVMSG* parked = TakeParked(handle)) {
    CQVMSG* copy = parked->Clone();
    delete parked;
    return copy;
  }
  uint32_t start = Now();
  while (Now() - start < timeoutMs) {
    for (;;) {
      const uint8_t* frame;
      uint32_t size;
      int state = TakeFrame(&frame, &size);
      if (state == CRecvBuffer::FRAME_BROKEN) return nullptr;
      if (state != CRecvBuffer::FRAME_READY) break;
      m_lastMsgTime = Now();
      CQVMSG wrapped(reinterpret_cast<const QVMSG_HEADER*>(frame));
      if (wrapped.GetHandle() == handle) {
        CQVMSG* copy = wrapped.Clone();
        m_recv->Remove(size);
        return copy;
      }
      Park(frame);
      m_recv->Remove(size);
    }
    uint32_t elapsed = Now() - start;
    if (elapsed >= timeoutMs || !m_conn->WaitReadable(timeoutMs - elapsed)) return nullptr;
    int n = Receive();
    if (n == -2 || (n <= 0 && !IsConnected())) return nullptr;
  }
  return nullptr;
}

CQVMSG* CQVServer::ReadMsg(uint32_t waitMs) {
  DiscardIfClosed();
  if (!IsConnected()) return nullptr;
  const uint8_t* frame;
  uint32_t size;
  if (m_recv->NextFrame(&frame, &size) == CRecvBuffer::FRAME_NONE && m_conn->WaitReadable(waitMs)) {
    if (Receive() == -2) return nullptr;
  }
  if (TakeFrame(&frame, &size) != CRecvBuffer::FRAME_READY) return nullptr;
  m_lastMsgTime = Now();
  CQVMSG wrapped(reinterpret_cast<const QVMSG_HEADER*>(frame));
  CQVMSG* copy = wrapped.Clone();
  m_recv->Remove(size);
  return copy;
}
