// CQVServer: the controller link. It owns the transport, sends messages, cuts
// the received byte stream into frames and hands each frame to the sinks that
// asked for it. It has no thread of its own: the session thread pumps it, and
// a thread waiting for an answer reads the stream itself through the wait
// operations, parking other messages for the next pump.
//
// Threads and locks:
// - Reading (Pump, WaitForHandle, WaitMsg, ReadMsg, the connect and login
//   operations) is done by one thread at a time; the receive buffer, the
//   parked messages, the login context and the locator belong to it.
// - SendMsg may be called from any thread and never waits on the network:
//   the connection queues the frame and its sender thread writes it, frames
//   whole and in the order they were queued (CZelConnection). The last
//   send time is when the sender last wrote a frame whole.
// - m_sinkLock (recursive) guards the sink list and the id counter. It is
//   held while a sink's OnMessage or OnConnectState runs, so a sink removed
//   by another thread is not called afterwards; a sink must not wait in those
//   calls for a thread that adds or removes sinks. Deliveries walk a snapshot
//   of the list, so a sink may add or remove sinks from inside them.
// - CloseConnection may be called from any thread: it closes the transport
//   at once and leaves emptying the receive buffer to the reading thread.
// - The transport object is replaced only while connecting, before other
//   threads send.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "comm/sendlistener.h"
#include "comm/socketsink.h"
#include "util/qvcritical.h"
#include "util/qvstring.h"

class CQVMSG;
class CQVQuery;
class CZelConnection;
class CConnectionListener;
class CRecvBuffer;
class CSysLocator;
class CServerPool;
struct QVT_PINGA;

// Client name and build sent at login.
extern const char kClientName[];
extern const char kClientBuild[];

// A connect attempt through the relay service, raced against local discovery
// by a connect by name.
class CRelayAttempt {
 public:
  virtual ~CRelayAttempt() {}
  // 0 while running, 1 connected, 2 failed.
  virtual int GetState() = 0;
  // Stops the attempt and waits for its thread.
  virtual void Abort() = 0;
  // The connected transport, handed over to the link.
  virtual CZelConnection* TakeConnection() = 0;
};

class CQVServer : public CSocketSink, private CSendListener {
 public:
  static constexpr int kMaxSinks = 64;
  static constexpr int kMaxParked = 256;
  static constexpr uint16_t kControllerPort = 2198;
  static constexpr uint32_t kAddressTimeoutMs = 3000;
  static constexpr uint32_t kIdleMs = 10000;
  static constexpr uint32_t kIdleBytesMs = 5000;

  // Reads the relay server list "<folder>servers.txt" (no separator is
  // added; an empty folder means the cache folder) into the link's pool,
  // which the link's connection object shares.
  explicit CQVServer(const char* folder);
  ~CQVServer() override;
  CQVServer(const CQVServer&) = delete;
  CQVServer& operator=(const CQVServer&) = delete;

  // --- Sinks --------------------------------------------------------------
  int AddSink(CSocketSink* sink);
  void RemoveSink(CSocketSink* sink);
  uint16_t AllocSinkID();

  // --- Sending and the transport -------------------------------------------
  // 1 when the frame was queued for the transport; 0 without a connection,
  // while it is down, or when the queue is past its bound (the link is then
  // closed as stalled). A frame whose write fails later closes the link.
  int SendMsg(CQVMSG* msg);
  int IsConnected();
  CZelConnection* GetConnection() { return m_conn; }
  // The link's relay server list, for the launcher's status poll; the
  // caller takes a reference (AddRef) to keep it beyond the link.
  CServerPool* GetServerPool() const { return m_pool; }
  void CloseConnection();

  // --- Receiving ------------------------------------------------------------
  // 2: the link is down or was just closed; 1: bytes arrived or a message was
  // dispatched; 0: nothing happened.
  int Pump(uint32_t waitMs);
  void Dispatch(CQVMSG* msg);
  void DispatchToAll(CQVMSG* msg);
  void NotifyConnectState(int up);
  int WaitForHandle(uint16_t handle, uint32_t waitMs);
  CQVMSG* WaitMsg(uint16_t handle, uint32_t timeoutMs);
  CQVMSG* ReadMsg(uint32_t waitMs);
  // Messages a wait took from the stream for a later pump. Any thread may
  // read the count; the messages themselves belong to the reading thread.
  int ParkedCount() const { return m_parkedCount.load(); }

  // 1, 0 or -1 as the controller's version is above, equal to or below
  // major.minor (a build number above 0 counts as above).
  int CompareVersion(int major, int minor) const;
  uint32_t GetControllerVersion() const { return m_version; }

  // --- Connecting and login --------------------------------------------------
  void SetLoginContext(int type, const CQVString& text, uint32_t localReconnect);
  void SetCommandLineLoginContext(int type, const CQVString& systemName, const CQVString& password,
                                  const CQVString& userId, const CQVString& access,
                                  uint32_t commandLine);
  void SetClientIdentity(const CQVString& uuid, const CQVString& machineName,
                         const CQVString& uuid2, const CQVString& osVersion);
  void SetPlatformCode(uint32_t code) { m_platformCode = code; }
  int GetLoginType() const { return m_loginType; }
  // Non-zero when the login context came from the command line.
  uint32_t IsCommandLineContext() const { return m_commandLine; }

  // Ends a connect or login running on another thread: connect, the relay
  // race and login test the flag at every wait (100 ms at most) and fail.
  // The flag stays set until ClearConnectAbort, which the owner of the next
  // attempt calls before it starts one; a session that already runs is not
  // touched.
  void AbortConnect() { m_connectAbort = 1; }
  void ClearConnectAbort() { m_connectAbort = 0; }
  int IsConnectAborted() const { return m_connectAbort.load(); }
  // 1 when the last connect reached the controller and it refused the
  // login (the answer to the login was not "Login OK"): the password was
  // wrong. 0 for every other outcome; a new attempt clears it.
  int WasLoginRefused() const { return m_loginRefused.load(); }

  int Connect(CConnectionListener* listener);
  int ConnectAddress(const sockaddr_in* address, CConnectionListener* listener, uint32_t timeoutMs);
  int ConnectByName(const CQVString& name, CConnectionListener* listener);
  int Reconnect(uint32_t timeoutMs);
  int AutoReconnect();
  // The controllers an automatic reconnection without a system name takes:
  // class below 2 or at least 6, model below 16.
  static int IsReconnectCandidate(const QVT_PINGA& reply);
  int Login(CConnectionListener* listener);
  int SetConnection(CZelConnection* conn, CConnectionListener* listener);
  int AttachSocket(int fd);
  int ConnectLocalPort(uint16_t port);
  // The last address that connected and logged in; 0 when none.
  int GetRememberedAddress(sockaddr_in* out) const;

  // --- Settings and seams for tests -------------------------------------------
  typedef uint32_t (*TickSource)();
  // The millisecond clock behind the idle rule and the query time-outs.
  void SetClock(TickSource clock) { m_clock = clock ? clock : DefaultClock; }
  uint32_t Now() const { return m_clock.load()(); }
  // TCP port of a controller given by address or on this machine.
  void SetControllerPort(uint16_t port) { m_controllerPort = port; }
  // Where discovery requests go (network byte order address, host order
  // port); the discovery settings by default.
  void SetDiscoveryTarget(uint32_t address, uint16_t port);
  // Why the link closed itself last ("" when it did not).
  const char* GetCloseReason() const { return m_closeReason; }
  // Why the last connect failed or the link that stood last ended, in a
  // few words for whoever started the program: a refused login, a refused
  // or timed-out connection with its address, no controller of that name,
  // the link lost or closed by the controller. Empty while the link stands,
  // before any attempt, and when this program ended it (a cancelled
  // attempt, a close asked for). Never holds the password. Any thread.
  std::string GetEndReason();

 protected:
  // Starts the relay service's attempt for a connect by name (relayattempt.cpp);
  // null when none could start, in particular when there is no relay server
  // (the connect then says "No relay service configured").
  virtual CRelayAttempt* StartRelayAttempt(const CQVString& name, CConnectionListener* listener);

 private:
  static uint32_t DefaultClock();
  // The sender thread wrote a frame whole.
  void OnFrameSent() override;
  // Replaces the connection object (the old one is deleted) and listens to
  // its sender.
  void AdoptConnection(CZelConnection* conn);
  // Receives once into the buffer: bytes received, 0 when the peer closed,
  // -1 on an error with the link still up, -2 when the buffer is full (the
  // link is closed then).
  int Receive();
  // The reading thread's side of CloseConnection: drops buffered bytes.
  void DiscardIfClosed();
  // `why` names the loss for the end reason.
  void CloseWithReason(const char* reason, const char* why);
  // The next complete frame behind the held bytes (CRecvBuffer::NextFrame);
  // a broken one closes the link.
  int TakeFrame(const uint8_t** frame, uint32_t* size);
  // Parks a copy; the 257th is dropped.
  void Park(const uint8_t* frame);
  CQVMSG* TakeParked(uint16_t handle);
  void CopySinks(CSocketSink** out, int* count);
  void ResetReceive();
  // Shows `text` to the listener and keeps `why` as the end reason.
  int LoginFailed(CConnectionListener* listener, const char* text, const std::string& why);
  // The end reason of a login step whose answer did not come or was not
  // the one asked for.
  std::string LoginUnanswered(const CQVQuery& query);
  // End reasons (GetEndReason). A new attempt forgets the last one; a
  // failure replaces it; the end of a standing link is kept only when
  // nothing was told since its login (the first cause wins); a login
  // marks the link as standing.
  void ForgetEnd();
  void SetPeer(const std::string& peer);
  std::string Peer();
  void NoteFailure(const std::string& why);
  void NoteEnd(const std::string& why);
  void NoteLinkUp();
  // A failed connect to the address (its errno from the transport); the
  // listener hears that the controller does not answer, unless the
  // attempt was cancelled.
  void NoteConnectFailure(const sockaddr_in& address, CConnectionListener* listener);
  // No controller of that name could be reached (unless a cause was told
  // or the attempt was cancelled).
  // noRelay: no relay service could be asked (its text is added).
  void NoteNotFound(const CQVString& name, bool noRelay = false);
  // How the standing link ended, from its transport's cause.
  std::string TransportEndReason(const std::string& peer);
  int ConnectDiscovered(const sockaddr_in* address, CConnectionListener* listener,
                        uint32_t timeoutMs);

  CServerPool* m_pool;  // one reference held
  CZelConnection* m_conn;
  CRecvBuffer* m_recv;

  CQVCritical m_sinkLock;
  CSocketSink* m_sinks[kMaxSinks];
  int m_sinkCount;
  uint16_t m_nextSinkId;

  CQVMSG* m_parked[kMaxParked];
  std::atomic<int> m_parkedCount;

  uint32_t m_linkFlags;
  std::atomic<uint32_t> m_lastMsgTime;
  std::atomic<uint32_t> m_lastBytesTime;
  std::atomic<uint32_t> m_lastSendTime;
  std::atomic<uint32_t> m_version;
  std::atomic<int> m_discard;
  std::atomic<int> m_connectAbort;
  std::atomic<int> m_loginRefused{0};
  const char* m_closeReason;

  std::mutex m_endLock;  // guards the four below
  bool m_endTold;
  bool m_linkUp;
  std::string m_endReason;
  std::string m_peer;

  std::atomic<TickSource> m_clock;  // the sender thread reads it too
  uint16_t m_controllerPort;
  uint32_t m_discoveryAddress;
  uint16_t m_discoveryPort;

  // Login context and client identity.
  int m_loginType;
  uint32_t m_commandLine;
  uint32_t m_localReconnect;
  CQVString m_systemName;
  CQVString m_password;
  CQVString m_userId;
  CQVString m_access;
  CQVString m_identity[4];
  uint32_t m_platformCode;
  sockaddr_in m_remembered;
  CSysLocator* m_locator;
};

// The program's one link; null until the shell creates it.
CQVServer* GetQVServer();
void SetQVServer(CQVServer* server);
