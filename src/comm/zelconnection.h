// CZelConnection: the transport under the controller link, and the ways to
// make one: by name through the relay service (NAT test, locate, then a
// rendezvous over reliable UDP, a relayed TCP session or a direct address),
// directly over TCP to a known address (which starts with a fixed primer
// text), or by adopting a connected socket.
//
// Threads and locks:
// - m_lock guards m_fd, m_rudp, m_users and the retired transports. A thread
//   that uses the transport (send, receive, wait) counts itself in m_users
//   for the length of the call; CloseConnection takes the transport away at
//   once and wakes those threads (a shutdown or a reset, or the reliable-UDP
//   client's disconnect), and the transport itself is closed and freed only
//   when the last of them has let go, so a descriptor number is never reused
//   under a sender or reader and no client is deleted under one.
// - Send never waits on the network: it copies the bytes into the send
//   queue and returns. The connection's sender thread ("LinkSender",
//   started with the first send) writes the queued frames in the order they
//   were queued, whole, one at a time, to the transport that stood when
//   each was queued; a frame queued for a transport that has since gone is
//   dropped. m_queueLock guards the queue, its byte counts and the sender's
//   start and stop; it is never held while the transport is used, and
//   never taken together with m_lock. The sender is the only writer, so
//   frames never interleave.
// - The connect thread ("ConnectThread") runs Connect; the thread that
//   started it polls GetState and may Abort. m_aborted and m_connecting are
//   the only fields both touch; status texts pass through OnStatus, which
//   drops them once the object is aborted. The waits of the NAT test, the
//   locate, the rendezvous and the TCP connects check m_aborted at least
//   every 50 ms; a server-list refresh, a host name lookup and the parameter
//   exchange after a rendezvous run to their end. The destructor aborts and
//   joins a connect thread that still runs, so deleting the object is safe
//   at any step.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/connlistener.h"
#include "comm/sendlistener.h"
#include "util/qvcritical.h"
#include "util/qvthread.h"

class CServerPool;
class CRUDPClient;

class CZelConnection : public CConnectionListener {
 public:
  // Error codes of a connection attempt.
  enum {
    CONNECT_OK = 0,
    CONNECT_NO_SERVER_ADDRESS = 1,
    CONNECT_NO_SERVER_RESPONSE = 2,
    CONNECT_NO_CONTROLLER_RESPONSE = 3,
    CONNECT_NOT_LOCATED = 4,
    CONNECT_INTERNAL_ERROR = 5,
    CONNECT_DIRECT_FAILED = 6,
  };
  // GetState.
  enum { STATE_CONNECTING = 0, STATE_CONNECTED = 1, STATE_FAILED = 2 };
  // GetEndCause: how the last transport ended.
  enum {
    END_NONE = 0,         // it stands, none was made, or it went by itself
    END_LOCAL = 1,        // this program closed it
    END_PEER_CLOSED = 2,  // the peer closed its side (end of the stream, reliable-UDP BYE)
    END_PEER_RESET = 3,   // the peer reset it
    END_SEND_FAILED = 4,  // a send failed or stalled
  };
  // Options: skip the NAT test (the client then counts as NAT state 4).
  enum { OPTION_SKIP_NAT_TEST = 1 };

  static constexpr uint32_t kSendTimeoutMs = 2000;
  // A TCP send that moves no byte for this long ends the link; a slow one
  // that keeps moving goes on.
  static constexpr uint32_t kSendStallMs = 30000;
  // Bytes the send queue holds at most (the frame being written counts
  // until it is written whole). A send that would pass it ends the link as
  // a stalled send does: memory stays bounded and nothing goes silently.
  static constexpr size_t kSendQueueBytes = size_t(64) << 20;
  static constexpr uint32_t kTurnConnectMs = 3000;
  // A DIRECT ADDRESS answer is connected to within this time.
  static constexpr uint32_t kDirectAnswerConnectMs = 3000;
  static constexpr uint32_t kAbortWaitMs = 5000;
  static constexpr size_t kMaxNameLength = 256;
  static constexpr int kHelloSends = 10;
  static constexpr unsigned int kHelloWaitMs = 250;
  static constexpr int kFindSends = 5;
  static constexpr unsigned int kFindWaitMs = 1000;
  static constexpr unsigned int kNotActivePauseMs = 100;
  // Window parameters agreed with the controller after a rendezvous.
  static const uint32_t kRendezvousParams[6];

  // No server pool: a connect by name finds no relay server.
  explicit CZelConnection(uint32_t productId = 0);
  // A pool read from the list file (the built-in default when it holds none).
  CZelConnection(uint32_t productId, const char* listPath);
  // Shares the pool (one reference held).
  CZelConnection(uint32_t productId, CServerPool* pool);
  // Only the one stored 368-byte server entry; the NAT test is skipped.
  CZelConnection(uint32_t productId, const uint8_t* entry);
  // Aborts and joins a connect thread that still runs, then closes.
  ~CZelConnection() override;
  CZelConnection(const CZelConnection&) = delete;
  CZelConnection& operator=(const CZelConnection&) = delete;

  // Forwards a status text to the stored listener unless aborted.
  void OnStatus(const char* text, int flag) override;
  void SetListener(CConnectionListener* listener) { m_listener = listener; }
  uint32_t GetProductId() const { return m_productId; }
  CServerPool* GetPool() const { return m_pool; }
  uint32_t GetOptions() const { return m_options; }
  void SetOptions(uint32_t options) { m_options = options; }

  // --- Connecting by name -------------------------------------------------
  // Starts "ConnectThread" running Connect with this object as listener. 0
  // for an empty name, one longer than 256 characters, or while a connect
  // thread runs.
  int StartConnect(const char* name, CConnectionListener* listener);
  // STATE_CONNECTING while the connect thread runs, then STATE_CONNECTED
  // when a transport stands, else STATE_FAILED.
  int GetState();
  // Stops the connect steps and silences status texts; waits up to 5000 ms
  // for the connect thread (the destructor waits for the rest).
  void Abort();
  int IsAborted() const { return m_aborted.load(); }
  // The connect by name on the calling thread; 1 when a transport stands.
  int Connect(CConnectionListener* listener, const char* name);
  // Connect with this object as listener: 1 connected, 2 failed, 3 aborted.
  int ConnectSelf(const char* name);
  // The rendezvous on the locate socket (which it takes over): 0 with the
  // reliable-UDP client as the transport, else an error code.
  int ConnectUDP(const sockaddr_in* controller, int sock, CConnectionListener* listener);
  // A relayed TCP session to the relay server's address with the port
  // replaced: 0 with the socket as the transport, else an error code.
  int ConnectTURN(const sockaddr* server, socklen_t length, int family, uint16_t port,
                  uint32_t sessionId, CConnectionListener* listener);

  // --- Other ways to a transport ---------------------------------------------
  // TCP to the address (timeoutMs 0: a plain blocking connect), then the
  // primer text. CONNECT_OK with the socket as the transport, else
  // CONNECT_DIRECT_FAILED. A timed connect ends early once `cancel` (by
  // default the object's abort flag) is set.
  int ConnectDirect(const sockaddr_in* address, uint32_t timeoutMs,
                    const std::atomic<int>* cancel = nullptr);
  // Why the last ConnectDirect failed: the errno of the failing step
  // (ECONNREFUSED, ETIMEDOUT, ...), ECANCELED when it was cancelled, 0 after
  // a success. For the thread that called it.
  int GetConnectError() const { return m_connectError; }
  // Adopts a connected TCP socket; 0, or 3 for -1.
  int AttachSocket(int fd);

  // --- Carrying the link's bytes -------------------------------------------------
  // Queues all bytes as one frame for the sender thread and returns at once:
  // 1 when they were queued (or length is 0), 0 without a transport or when
  // the queue would pass kSendQueueBytes (the connection is then closed,
  // END_SEND_FAILED). A write that fails or stalls (no byte moved for the
  // stall limit) closes the connection with END_SEND_FAILED; the frames
  // still queued are dropped, as they are by every close (CloseConnection).
  int Send(const void* data, uint32_t length, int repeat);
  // Bytes queued and not yet written whole. Any thread.
  size_t QueuedBytes();
  // Waits until every queued frame was written or dropped; 1 when that
  // happened within ms.
  int WaitSent(uint32_t ms);
  // Told after each frame written whole; set before the first send.
  void SetSendListener(CSendListener* listener) { m_sendListener = listener; }
  // The stall limit of a write (kSendStallMs by default; tests shorten it);
  // a reliable-UDP transport takes it as its wait for room.
  void SetSendStallMs(uint32_t ms);
  // Bytes received; 0 when the peer closed (a TCP connection is closed then),
  // nothing is ready on reliable UDP, or there is no transport; negative on a
  // receive error.
  int Recv(void* buffer, uint32_t size);
  // True when data (or the end of the stream) can be read within ms; true at
  // once without a transport, so that the next receive reports the end.
  int WaitReadable(uint32_t ms);
  int IsConnected();
  // True when nothing waits in the send queue and the transport takes data
  // now, so that bulk data (an upload) is only queued as fast as it leaves.
  int IsWritable();
  // Safe from any thread, also while another thread sends or receives. Takes
  // the transport away at once and drops the queued frames, so that no
  // caller (the window's thread among them) waits on the network. A TCP
  // stream that still holds a byte of this link (a frame queued or being
  // written, or bytes in the socket's send buffer) is reset at once, so the
  // peer never reads an orderly end after part of a frame; one that holds
  // none, or whose peer already ended it, closes in the orderly way. A
  // reliable-UDP link says BYE without first waiting for its window to
  // drain, and nothing of it is sent after the BYE.
  void CloseConnection();
  // END_*: the first cause that ended the transport installed last (a new
  // transport starts at END_NONE). Safe from any thread.
  int GetEndCause();
  // The reliable-UDP client while it is the transport (tests).
  int IsReliableUDP();

 private:
  struct Transport {
    int fd;
    CRUDPClient* rudp;
  };
  struct QueuedFrame {
    std::vector<uint8_t> bytes;
    uint64_t generation;  // of the transport it was queued for
    int repeat;
  };
  // The transport for one call; counted unless both are empty.
  Transport Acquire();
  // The transport only when it is still the one of that generation.
  Transport AcquireGeneration(uint64_t generation);
  void Release();
  void Install(int fd, CRUDPClient* rudp);
  // Under m_lock: a BYE the installed reliable-UDP client got becomes
  // END_PEER_CLOSED unless a cause is known.
  void NotePeerBye();
  // Records the cause when fd is still the transport and no cause is known:
  // a descriptor that CloseConnection already took away was ended here.
  void MarkEnd(int fd, int cause);
  // The same for a transport of either kind; true when it was still the one
  // installed.
  bool MarkEndOf(const Transport& t, int cause);
  // The sender thread's body, and one frame's write.
  void RunSender();
  void WriteFrame(const QueuedFrame& frame);
  // Drops the queued frames of transports before `current` (a close); true
  // when a frame of generation `ended` was queued or being written.
  bool DropQueue(uint64_t current, uint64_t ended);
  // CloseConnection; with `only`, just while that generation stands.
  void CloseTransport(const uint64_t* only);
  void StopSender();
  static void* ConnectThreadMain(void* self);
  int Locate(CConnectionListener* listener, const char* name, int natState);
  void Report(CConnectionListener* listener, const char* text, int flag = 0);
  void InitPool(CServerPool* pool);

  uint32_t m_productId;
  CServerPool* m_pool;
  uint32_t m_options;
  CConnectionListener* m_listener;
  std::atomic<int> m_aborted;
  std::atomic<int> m_connecting;
  CQVThread m_thread;
  char m_name[kMaxNameLength + 1];

  CQVCritical m_lock;
  int m_fd;
  CRUDPClient* m_rudp;
  int m_users;
  int m_endCause;              // under m_lock
  int m_connectError;          // the connecting thread's
  std::vector<int> m_retired;  // shut down, closed when m_users drops to 0
  std::vector<CRUDPClient*> m_retiredRudp;
  // Changes (under m_lock) whenever a transport is installed or taken away.
  std::atomic<uint64_t> m_generation;
  std::atomic<uint32_t> m_stallMs;
  std::atomic<CSendListener*> m_sendListener;

  std::mutex m_queueLock;
  std::condition_variable m_queueWake;     // frames queued, or stop
  std::condition_variable m_queueDrained;  // nothing queued nor being written
  std::deque<QueuedFrame> m_queue;         // under m_queueLock
  size_t m_queuedBytes;                    // under m_queueLock: bytes in m_queue
  size_t m_writingBytes;                   // under m_queueLock: the frame being written
  uint64_t m_writingGeneration;            // under m_queueLock: and its transport's
  bool m_senderStop;                       // under m_queueLock
  std::thread m_sender;                    // started under m_queueLock
};

// Text of a connection error code; "OK" for any other value.
const char* ConnectErrorText(int code);
