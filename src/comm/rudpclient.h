// The reliable-UDP link between the client and a controller after a
// rendezvous: the link's byte stream cut into numbered frames over one UDP
// socket, with acknowledgements, retransmission, ping answers and BYE.
//
// Threads: "RXThread" does all receiving, acknowledging and retransmitting;
// one reader thread calls Read and WaitData; any thread may send (one at a
// time, the send lock); Close and the destructor run on the owner's thread.
//
// Locks, always taken in this order when nested:
//   m_sendLock  one sender at a time; Close takes it before closing the socket
//   m_roomLock  the waiting-for-room flag together with m_roomToSend
//   window locks (CRingBuffer), each guarding its own window
//   m_ackLock   the pending acknowledgements
// m_state, m_sock, m_flags and m_activity are atomics read without a lock.
// The socket is closed only once the receive thread has ended and under the
// send lock, so no thread ever uses a closed (or reused) descriptor.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "comm/relaypackets.h"
#include "comm/ringbuffer.h"
#include "util/qvcritical.h"
#include "util/qvsemaphore.h"
#include "util/qvthread.h"

class CRUDPClient : public CRUDPLinkServices {
 public:
  enum State {
    STATE_CONNECTED = 0,
    STATE_NOT_CONNECTED = 1,
    STATE_SEND_FAILED = 2,
    STATE_RECV_FAILED = 3,
    STATE_CLOSED = 4,
  };
  static constexpr unsigned int kRxTurnMs = 25;
  static constexpr unsigned int kRoomWaitMs = 30000;
  static constexpr unsigned int kCloseDrainMs = 5000;
  static constexpr unsigned int kThreadExitMs = 1000;
  static constexpr int kToS = 0xB8;

  // A connected client on `sock` (which it then owns) towards `peer`.
  CRUDPClient(int sock, const sockaddr_in& peer, int startRX);
  // An unconnected client: no socket, state 1, 256 slots.
  CRUDPClient();
  virtual ~CRUDPClient();
  CRUDPClient(const CRUDPClient&) = delete;
  CRUDPClient& operator=(const CRUDPClient&) = delete;

  // Agrees window parameters with the peer before data flows (the receive
  // thread must not run yet). 1 when the peer acknowledged them and both
  // windows were rebuilt; invalid parameters are not sent. A peer that never
  // acknowledges fails the client (state 2): its windows would not match.
  int SetParams(const uint32_t params[kWindowParamCount]);
  int StartRX();
  // Sends all bytes, blocking while the send window is above high water. 1
  // when all went out (also for length 0); 0 on failure (the client is then
  // failed).
  int SendUDP(const void* data, size_t length, int repeat);
  // Bytes delivered in order, 0 when none is ready or the link is down. After
  // the peer's BYE the bytes that had arrived are still delivered.
  int Read(void* buffer, size_t size);
  // True at once when the link is down or bytes are ready; otherwise true
  // when data arrived within ms and the link still stands.
  int WaitData(unsigned int ms);
  int IsConnected() const;
  int CanSend();
  // With `wait`, first lets the send window drain (at most 5000 ms); then
  // BYE (also after a failure; not after the peer's BYE), state 4, the
  // receive thread ends, the socket is closed.
  void Close(int wait);
  void Disconnect(int state);
  int GetState() const { return m_state; }
  // 1 once the peer's BYE arrived: it ended the link in order.
  int IsPeerClosed() const { return m_peerClosed.load(); }

  // Link services for the windows.
  void Lock() { m_ackLock.Lock(); }
  void Unlock() { m_ackLock.Unlock(); }
  uint16_t PopAck() override;
  void QueueAck(uint16_t s) override;
  void FlushAcks();

  // The receive thread's body.
  virtual void* Run();
  // What the receive thread does with one datagram from the peer (at most
  // kMaxDatagram bytes); fuzzing feeds datagrams through it without a
  // receive thread.
  void HandleDatagram(const uint8_t* data, size_t length);

  // For tests: the windows, and a shorter room wait than 30 s.
  CRingBuffer* SendWindow() { return m_send; }
  CRingBuffer* ReceiveWindow() { return m_recv; }
  void SetRoomWaitMs(unsigned int ms) { m_roomWaitMs = ms; }

 private:
  static void* ThreadMain(void* self);
  void Init(int slots);
  void ProcessRX();
  void HandleAcks(const uint16_t* sequences, int count);
  // Moves the state from 0 to `state` (a later failure keeps the first) and
  // wakes every waiter.
  void Fail(int state);
  void WakeAll();
  // Clears the waiting flag and signals room once the window is not above
  // low water.
  void ReleaseSender();
  int WaitForRoom();
  void SendByte(uint8_t type);
  void SendAcksLocked();

  uint32_t m_params[kWindowParamCount];
  CRingBuffer* m_send;
  CRingBuffer* m_recv;
  std::atomic<int> m_sock;
  sockaddr_in m_peer;
  std::atomic<int> m_state;
  std::atomic<int> m_peerClosed;
  CQVThread m_thread;
  std::atomic<int> m_rxRunning;
  CQVCritical m_ackLock;
  CQVCritical m_sendLock;
  CQVCritical m_roomLock;
  CQVSemaphore m_roomToSend;
  CQVSemaphore m_dataAvailable;
  CQVSemaphore m_drained;
  uint8_t m_rxBuffer[CRingBuffer::kMaxDatagram];
  uint16_t m_acks[kRxAckMaxEntries];
  int m_ackCount;
  uint32_t m_ackFirstTime;
  std::atomic<int> m_activity;
  std::atomic<int> m_flags;  // bit 0: a sender waits for room
  unsigned int m_roomWaitMs;
};
