#include "comm/rudpclient.h"

#include <errno.h>
#include <netinet/ip.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/qvdiag.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

const uint32_t kConnectedParams[kWindowParamCount] = {509, 24, 8, 24, 4, 384};
const uint32_t kUnconnectedParams[kWindowParamCount] = {509, 24, 8, 24, 4, 256};
constexpr int kWaitingForRoom = 1;

}  // namespace

CRUDPClient::CRUDPClient(int sock, const sockaddr_in& peer, int startRX)
    : m_sock(sock),
      m_peer(peer),
      m_state(STATE_CONNECTED),
      m_roomToSend(1),
      m_dataAvailable(1),
      m_drained(1) {
  Init(0);
  int tos = kToS;
  if (setsockopt(sock, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) != 0)
    Trace("RUDP: IP_TOS not set (%d)\n", errno);
  if (startRX) StartRX();
}

CRUDPClient::CRUDPClient()
    : m_sock(-1), m_state(STATE_NOT_CONNECTED), m_roomToSend(1), m_dataAvailable(1), m_drained(1) {
  memset(&m_peer, 0, sizeof(m_peer));
  Init(1);
}

void CRUDPClient::Init(int unconnected) {
  memcpy(m_params, unconnected ? kUnconnectedParams : kConnectedParams, sizeof(m_params));
  m_send = new CRingBuffer(m_params);
  m_recv = new CRingBuffer(m_params);
  m_peerClosed = 0;
  m_rxRunning = 0;
  m_ackCount = 0;
  m_ackFirstTime = 0;
  m_activity = 0;
  m_flags = 0;
  m_roomWaitMs = kRoomWaitMs;
  m_roomToSend.Signal();
}

CRUDPClient::~CRUDPClient() {
  Close(0);
  delete m_send;
  delete m_recv;
}

// --- parameters and thread -----------------------------------------------------

int CRUDPClient::SetParams(const uint32_t params[kWindowParamCount]) {
  // Answers are read here, so the receive thread must not be taking them.
  if (!ValidateWindowParams(params) || m_rxRunning || m_sock < 0 || m_state != STATE_CONNECTED)
    return 0;
  uint8_t packet[kParamsPacketSize];
  size_t n = BuildParams(packet, params);
  CSocketExchangeIO io(m_sock, (const sockaddr*)&m_peer, sizeof(m_peer));
  const uint8_t ackType = RELAY_PARAMS_ACK;
  int answered = RelayExchange(io, (const sockaddr*)&m_peer, kExchangeParams, packet, n, &ackType,
                               1, m_rxBuffer, sizeof(m_rxBuffer)) > 0;
  if (!answered) {
    Fail(STATE_SEND_FAILED);
    return 0;
  }
  memcpy(m_params, params, sizeof(m_params));
  m_send->Reset(params);
  m_recv->Reset(params);
  return 1;
}

int CRUDPClient::StartRX() {
  if (m_rxRunning || m_sock < 0) return 0;
  m_rxRunning = 1;
  if (!m_thread.Start(ThreadMain, this, CQVThread::kStackSize, "RXThread")) {
    m_rxRunning = 0;
    return 0;
  }
  return 1;
}

void* CRUDPClient::ThreadMain(void* self) {
  CQVThread::ThreadInit();
  return static_cast<CRUDPClient*>(self)->Run();
}

void* CRUDPClient::Run() {
  int sock = m_sock;
  while (m_state == STATE_CONNECTED) {
    if (WaitSocketReadState(sock, kRxTurnMs)) {
      ProcessRX();
    } else {
      FlushAcks();
      ReleaseSender();
    }
    // Acknowledgements that waited a whole turn go out even while datagrams
    // keep arriving.
    m_ackLock.Lock();
    if (m_ackCount && GetTickCount() - m_ackFirstTime >= kRxTurnMs) SendAcksLocked();
    m_ackLock.Unlock();
    if (!m_send->TransmitRetries(sock, m_peer)) Fail(STATE_SEND_FAILED);
  }
  WakeAll();
  m_rxRunning = 0;
  return nullptr;
}

// --- receiving -----------------------------------------------------------------------

void CRUDPClient::ProcessRX() {
  int sock = m_sock;
  sockaddr_storage from;
  socklen_t fromLength = sizeof(from);
  ssize_t n =
      recvfrom(sock, m_rxBuffer, sizeof(m_rxBuffer), MSG_DONTWAIT, (sockaddr*)&from, &fromLength);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Fail(STATE_RECV_FAILED);
    return;
  }
  if (n < 1 || !SameSockaddr((const sockaddr*)&from, (const sockaddr*)&m_peer)) return;
  HandleDatagram(m_rxBuffer, (size_t)n);
}

void CRUDPClient::HandleDatagram(const uint8_t* p, size_t length) {
  if (length < 1 || length > sizeof(m_rxBuffer)) return;
  switch (p[0]) {
    case RELAY_HELLO:
      SendByte(RELAY_HELLO_ACK);
      break;
    case RELAY_BYE:
      m_peerClosed = 1;
      Disconnect(STATE_CLOSED);
      break;
    case RELAY_PARAMS: {
      uint32_t params[kWindowParamCount];
      // Windows are rebuilt only for parameters both sides can live with;
      // anything else is left unanswered.
      if (!ParseParams(p, length, params) || !ValidateWindowParams(params)) break;
      memcpy(m_params, params, sizeof(m_params));
      m_send->Reset(params);
      m_recv->Reset(params);
      SendByte(RELAY_PARAMS_ACK);
      ReleaseSender();
      break;
    }
    case RELAY_RX_ACK: {
      uint16_t seq[kRxAckMaxReceived];
      int count = 0;
      if (!ParseRxAck(p, length, seq, kRxAckMaxReceived, &count)) break;
      m_activity = 1;
      HandleAcks(seq, count);
      break;
    }
    case RELAY_TX_PACKET_ACK:
    case RELAY_TX_PACKET: {
      size_t frame = length - 1;
      if (p[0] == RELAY_TX_PACKET_ACK) {
        if (length < 5) break;
        uint16_t ack = GetU16(p + length - 2);
        HandleAcks(&ack, 1);
        frame -= 2;
      }
      m_recv->Lock();
      if (m_recv->ProcessData(p + 1, frame, this)) m_dataAvailable.Signal();
      m_recv->Unlock();
      break;
    }
    default:
      break;
  }
}

void CRUDPClient::HandleAcks(const uint16_t* sequences, int count) {
  m_send->ProcessACK(sequences, count, m_sock, m_peer);
  if (m_send->FramesInWindow() == 0) m_drained.Signal();
  ReleaseSender();
}

int CRUDPClient::Read(void* buffer, size_t size) {
  if (m_sock < 0) return 0;
  int state = m_state;
  if (state != STATE_CONNECTED && !(state == STATE_CLOSED && m_peerClosed)) return 0;
  m_recv->Lock();
  int n = m_recv->Read((uint8_t*)buffer, size);
  // Under the window lock, so a frame stored meanwhile signals after this.
  if (!m_recv->HasData()) m_dataAvailable.Reset();
  m_recv->Unlock();
  return n;
}

int CRUDPClient::WaitData(unsigned int ms) {
  if (!IsConnected() || m_recv->HasData()) return 1;
  return m_dataAvailable.Wait(ms) && IsConnected();
}

int CRUDPClient::IsConnected() const {
  return m_sock >= 0 && m_state == STATE_CONNECTED;
}

int CRUDPClient::CanSend() {
  return IsConnected() && !m_send->IsAboveLowWater();
}

// --- sending -------------------------------------------------------------------------

int CRUDPClient::SendUDP(const void* data, size_t length, int repeat) {
  m_sendLock.Lock();
  const uint8_t* bytes = (const uint8_t*)data;
  size_t done = 0;
  int ok = IsConnected();
  while (ok && done < length) {
    m_activity = 0;
    if ((m_flags & kWaitingForRoom) && !WaitForRoom()) {
      ok = 0;
      break;
    }
    int n = m_send->Write(bytes + done, length - done, m_sock, m_peer, this, repeat);
    if (n < 0) {
      ok = 0;
      break;
    }
    m_roomLock.Lock();
    if (m_send->IsAboveHighWater()) {
      m_flags |= kWaitingForRoom;
      m_roomToSend.Reset();
    }
    m_roomLock.Unlock();
    done += (size_t)n;
    ok = m_state == STATE_CONNECTED;
  }
  if (!ok) Fail(STATE_SEND_FAILED);
  m_sendLock.Unlock();
  return ok;
}

int CRUDPClient::WaitForRoom() {
  CQVTimer timer;
  for (;;) {
    // The check and the reset happen under the room lock, and the receive
    // thread signals under it: a release between them cannot be lost.
    m_roomLock.Lock();
    if (!m_send->IsAboveLowWater()) {
      m_flags &= ~kWaitingForRoom;
      m_roomLock.Unlock();
      return 1;
    }
    m_roomToSend.Reset();
    m_flags |= kWaitingForRoom;
    m_roomLock.Unlock();
    if (m_state != STATE_CONNECTED) return 0;
    int signalled = m_roomToSend.Wait(m_roomWaitMs);
    if (m_state != STATE_CONNECTED) return 0;
    if (timer.QVTickCount() > m_roomWaitMs) return 0;
    if (!signalled && !m_activity) return 0;
  }
}

void CRUDPClient::ReleaseSender() {
  m_roomLock.Lock();
  if ((m_flags & kWaitingForRoom) && !m_send->IsAboveLowWater()) {
    m_flags &= ~kWaitingForRoom;
    m_roomToSend.Signal();
  }
  m_roomLock.Unlock();
}

void CRUDPClient::SendByte(uint8_t type) {
  sendto(m_sock, &type, 1, MSG_NOSIGNAL, (const sockaddr*)&m_peer, sizeof(m_peer));
}

// --- acknowledgements ------------------------------------------------------------------

uint16_t CRUDPClient::PopAck() {
  m_ackLock.Lock();
  uint16_t s = CRingBuffer::kNoAck;
  if (m_ackCount > 0) {
    s = m_acks[0];
    memmove(m_acks, m_acks + 1, (size_t)(m_ackCount - 1) * sizeof(m_acks[0]));
    m_ackCount--;
  }
  m_ackLock.Unlock();
  return s;
}

void CRUDPClient::QueueAck(uint16_t s) {
  m_ackLock.Lock();
  if (m_ackCount == 0) m_ackFirstTime = GetTickCount();
  m_acks[m_ackCount++] = s;
  if (m_ackCount == (int)kRxAckMaxEntries) SendAcksLocked();
  m_ackLock.Unlock();
}

void CRUDPClient::FlushAcks() {
  m_ackLock.Lock();
  SendAcksLocked();
  m_ackLock.Unlock();
}

void CRUDPClient::SendAcksLocked() {
  if (m_ackCount == 0 || m_sock < 0) return;
  uint8_t packet[1 + 2 * kRxAckMaxEntries];
  size_t n = BuildRxAck(packet, m_acks, m_ackCount);
  sendto(m_sock, packet, n, MSG_NOSIGNAL, (const sockaddr*)&m_peer, sizeof(m_peer));
  m_ackCount = 0;
}

// --- ending --------------------------------------------------------------------------

void CRUDPClient::WakeAll() {
  m_dataAvailable.Signal();
  m_roomToSend.Signal();
  m_drained.Signal();
}

void CRUDPClient::Fail(int state) {
  int expected = STATE_CONNECTED;
  m_state.compare_exchange_strong(expected, state);
  WakeAll();
}

void CRUDPClient::Disconnect(int state) {
  m_state = state;
  WakeAll();
}

void CRUDPClient::Close(int wait) {
  if (m_sock < 0) {
    if (m_state == STATE_CONNECTED) m_state = STATE_CLOSED;
    return;
  }
  if (wait && m_state == STATE_CONNECTED) {
    // What is in flight goes out and is acknowledged before the BYE.
    FlushAcks();
    CQVTimer timer;
    while (m_rxRunning && m_state == STATE_CONNECTED && timer.QVTickCount() < kCloseDrainMs) {
      m_drained.Reset();
      if (m_send->FramesInWindow() == 0) break;
      m_drained.Wait(250);
    }
  }
  // Nothing of this link leaves after its BYE: the receive thread (which
  // retransmits) ends first, and a sender still inside SendUDP has been
  // woken and leaves before the BYE goes; then no thread uses the socket.
  if (m_state == STATE_CONNECTED || m_state == STATE_NOT_CONNECTED) m_state = STATE_CLOSED;
  WakeAll();
  // The receive thread sees the state within one turn.
  while (!m_thread.WaitForExit(kThreadExitMs)) {
    if (m_thread.IsCurrentThread()) break;
  }
  m_sendLock.Lock();
  // A failed link says goodbye too, so that the peer stops at once instead
  // of retransmitting into the void; only a peer that closed needs none.
  if (!m_peerClosed) SendByte(RELAY_BYE);
  int sock = m_sock.exchange(-1);
  m_sendLock.Unlock();
  if (sock >= 0) close(sock);
}
