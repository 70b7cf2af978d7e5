// Relay streams: a TCP connection to a relay server bound to the stream a
// 64-byte id names, carrying controller-message frames both ways. The client
// opens it with 10003 {mode, 0, id}, marks readiness with 20245, sends data
// as 20125 {u32 n, n bytes, padding to 4} and answers every flow count 21224
// at once with the same count.
//
// A pool stream is driven by its "TURN Stream" thread, which hands every
// message but 21224 to the receiver; a media stream is connected with Init
// and pulled with ReadPacket by the thread that reads it.
//
// Locking and lifetime:
// - m_sendLock guards every write to the socket, the socket descriptor's
//   value, the send queue and the flow total: any thread may send, and the
//   receive thread's 21224 answers share the socket.
// - The descriptor is closed only by the reading side (the receive thread,
//   the puller, Init, the destructor). Any other thread that finds the
//   connection broken or calls Close shuts it down, which the reader then
//   sees as the end of the stream; a descriptor is never closed under a
//   thread that may still wait on it.
// - m_receiverLock guards the receiver pointer and the receiver being
//   called; the receiver is called without it. DetachReceiver waits out a
//   call in progress, so a receiver may go away right after it.
// - m_lifeLock guards the thread-alive and delete-on-exit flags. The last
//   Release never waits: while the thread runs it asks the thread to end and
//   the thread deletes the stream on its way out. So a stream may be
//   released from its own receiver call (a 21223 that closes the stream it
//   arrived on).
// - The address cache has its own lock.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "util/qvthread.h"
#include "util/sockpair.h"

class CQVMSG;

class CTURNStreamReceiver {
 public:
  virtual void ProcessTURNMessage(CQVMSG* msg) = 0;
  virtual ~CTURNStreamReceiver() {}
};

class CTURNStream {
 public:
  static constexpr uint16_t kConnectMsg = 10003;
  static constexpr uint16_t kReadyMsg = 20245;
  static constexpr uint16_t kDataMsg = 20125;
  static constexpr uint16_t kFlowMsg = 21224;
  static constexpr uint32_t kDefaultPort = 1443;
  static constexpr size_t kIdSize = 64;
  static constexpr size_t kMaxHost = 255;
  static constexpr size_t kPacketBufferSize = 512000;
  static constexpr size_t kSendQueueSize = 512000;
  static constexpr size_t kStreamQueueSize = 32000;
  static constexpr size_t kReceiveBufferSize = 1000000;
  static constexpr size_t kMaxHandshakeMessage = 2048;
  static constexpr unsigned int kConnectTimeoutMs = 2500;
  static constexpr unsigned int kReadyTimeoutMs = 10000;
  static constexpr int kMaxRuns = 5;
  static constexpr uint32_t kOptionWaitReady = 1;
  enum { STATE_NEW = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_CLOSED = 3 };

  // Empty stream, mode 0, no socket, one reference; filled by ReadRef.
  CTURNStream();
  CTURNStream(const char* host, uint32_t port, const uint8_t* id, uint32_t mode, uint32_t options);
  CTURNStream(const CTURNStream&) = delete;
  CTURNStream& operator=(const CTURNStream&) = delete;

  virtual void OnStart() {}
  // Stores the receiver and context and starts the thread unless it runs.
  // 0 when the thread cannot be started.
  virtual int Start(CTURNStreamReceiver* receiver, uintptr_t context);

  int AddRef();
  // Deletes the stream at 0 (after its thread has ended); the new count.
  int Release();
  // Forgets `receiver` when it is the stream's, then releases. Does not
  // wait for a call to the receiver in progress (the pool releases streams
  // from inside such calls of other streams).
  int ReleaseReceiver(CTURNStreamReceiver* receiver);
  // Forgets `receiver` when it is the stream's and returns once no call to
  // it is in progress on the stream's thread (at once on that thread, whose
  // call is the caller's own). The caller holds nothing that the receiver's
  // call may wait for.
  void DetachReceiver(CTURNStreamReceiver* receiver);
  // Forgets `receiver` when it is the stream's and waits for nothing: true
  // while a call to it is still in progress (ask again; no new call begins).
  bool ForgetReceiver(CTURNStreamReceiver* receiver);

  // The stream description: u32 mode (not used: such streams run in mode
  // 1), u32 port (0 = 1443), 64-byte id, host string. 0 when the message
  // ends early or the host is empty or too long.
  int ReadRef(CQVMSG* msg);
  int WriteRef(CQVMSG* msg) const;
  int IsSameStream(const CTURNStream* other) const;

  // Connects and performs the handshake: 1 when connected (also when it
  // already was), 0 on failure (state 3). A stream that waits for the
  // relay's ready marker fails when none comes in time.
  int Init();
  // One data message; 1 when sent, or queued while the stream has no
  // connection yet; 0 when it fails, the queue cannot take it, or n is over
  // kMaxDataLength.
  int SendData(const void* data, uint32_t n);
  static constexpr uint32_t kMaxDataLength = 64u << 20;
  // Bytes as they stand (queued without a connection, as SendData).
  int SendRaw(const void* data, size_t n);
  // Adds n to the flow total and sends 21224 {n}.
  int SendFlowCount(uint32_t n);
  // The payload of the next data message (at most `size` bytes; larger ones
  // are dropped) or 0 when none came within timeoutMs or the stream closed.
  int ReadPacket(void* buffer, uint32_t size, unsigned int timeoutMs);
  // Byte-stream reads of the data payloads through the 32,000-byte queue.
  int ReadStream(void* buffer, uint32_t size, unsigned int timeoutMs);

  // Ends the connection (state 3); see the locking notes.
  void Close();
  // Asks the thread to end and wakes any wait of the reader.
  void SignalExit();
  // The connection is up or the thread runs.
  int IsActive();
  int IsWritable();
  int WaitWritable(unsigned int ms);
  int IsReady();
  // True once the thread has ended within ms (at once when none runs).
  int WaitStopped(unsigned int ms);
  int IsThreadAlive();

  int GetState() const { return m_state; }
  const char* GetHost() const { return m_host; }
  uint32_t GetPort() const { return m_port; }
  uint32_t GetMode() const { return m_mode; }
  const uint8_t* GetStreamId() const { return m_id; }
  uint32_t GetFlowTotal();
  uint32_t GetBytesReceived() const { return m_bytesReceived; }
  uintptr_t GetContext() const { return m_context; }
  // How long a stream that waits for the ready marker waits (tests shorten it).
  void SetReadyTimeout(unsigned int ms) { m_readyTimeoutMs = ms; }

  // Takes messages from the front of a pulled-data buffer holding `*fill`
  // bytes (at most `capacity`) until a data message with a payload of 1 to
  // `size` bytes is found: copied to `out`, its length returned. Corrupt
  // lengths are skipped up to the next data header; 0 when more bytes are
  // needed.
  static int TakeDataFrame(uint8_t* buffer, size_t* fill, size_t capacity, void* out,
                           uint32_t size);

  // Forgets every resolved relay address.
  static void ClearAddressCache();

 protected:
  // Streams are deleted through Release only.
  virtual ~CTURNStream();

 private:
  static void* ThreadMain(void* self);
  void Run();
  // One run of the receive loop: 0 connect failed, 1 ended before any
  // message (retry), 2 ended for good.
  int ReceiveLoop();
  int Resolve(sockaddr_storage* to, socklen_t* length);
  int Handshake(int sock);
  // Reads exactly n bytes within the deadline's budget; 0 on time-out, end,
  // error or exit signal.
  int RecvExact(int sock, uint8_t* p, size_t n, uint32_t start, unsigned int budgetMs);
  // Gathers the pieces into one frame on the socket, or into the queue.
  int SendPieces(const void* const* pieces, const size_t* lengths, int count);
  int SendLocked(int sock, const void* const* pieces, const size_t* lengths, int count);
  int FlushQueueLocked(int sock);
  void ShutdownLocked();
  // Reading side only.
  void CloseSocket();
  CTURNStreamReceiver* Receiver();
  // The receiver marked as being called, or none; LeaveReceiver ends the
  // mark and wakes DetachReceiver.
  CTURNStreamReceiver* EnterReceiver();
  void LeaveReceiver();

  char m_host[kMaxHost + 1];
  uint32_t m_port;
  uint8_t m_id[kIdSize];
  uint32_t m_mode;
  uint32_t m_options;
  std::atomic<int> m_socket;
  std::atomic<int> m_state;
  std::atomic<int> m_exitFlag;
  CQVThread m_thread;
  CSockPair m_exit;
  unsigned int m_readyTimeoutMs;

  std::mutex m_receiverLock;
  std::condition_variable m_receiverIdle;
  CTURNStreamReceiver* m_receiver;
  CTURNStreamReceiver* m_calling = nullptr;
  uintptr_t m_context;

  std::mutex m_sendLock;
  std::vector<uint8_t> m_sendQueue;
  uint32_t m_flowTotal;

  // Reading side only.
  std::vector<uint8_t> m_packets;
  size_t m_packetFill;
  std::vector<uint8_t> m_streamQueue;
  std::atomic<uint32_t> m_bytesReceived;

  std::atomic<int> m_refCount;
  std::mutex m_lifeLock;
  std::condition_variable m_stopped;
  int m_threadActive;
  int m_deleteOnExit;
};
