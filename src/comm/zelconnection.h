// CZelConnection: the transport under the controller link. This build carries
// the link's bytes over a TCP socket: a direct connection to a controller's
// address (which starts with a fixed primer text) or an adopted socket.
//
// Locking: m_lock guards m_fd, m_users and m_retired. A thread that uses the
// socket (send, receive, wait) counts itself in m_users for the length of the
// system call; CloseConnection shuts the socket down at once, which wakes
// those threads, and the descriptor itself is closed only when the last of
// them has let go, so its number is never reused under a sender or reader.
// m_sendLock keeps whole frames from interleaving on the stream; it is taken
// before m_lock.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "comm/connlistener.h"
#include "util/qvcritical.h"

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
  static constexpr uint32_t kSendTimeoutMs = 2000;

  explicit CZelConnection(uint32_t productId = 0);
  ~CZelConnection() override;
  CZelConnection(const CZelConnection&) = delete;
  CZelConnection& operator=(const CZelConnection&) = delete;

  // Forwards a status text to the stored listener unless aborted.
  void OnStatus(const char* text, int flag) override;
  void SetListener(CConnectionListener* listener) { m_listener = listener; }
  uint32_t GetProductId() const { return m_productId; }

  // TCP to the address (timeoutMs 0: a plain blocking connect), then the
  // primer text. CONNECT_OK with the socket as the transport, else
  // CONNECT_DIRECT_FAILED.
  int ConnectDirect(const sockaddr_in* address, uint32_t timeoutMs);
  // Adopts a connected TCP socket; 0, or 3 for -1.
  int AttachSocket(int fd);

  // The whole buffer in one go; 1 on success. A short send closes the
  // connection.
  int Send(const void* data, uint32_t length, int repeat);
  // One receive: bytes received; 0 when the peer closed (the connection is
  // closed then) or there is no transport; negative on a receive error.
  int Recv(void* buffer, uint32_t size);
  // True when data (or the end of the stream) can be read within ms; true at
  // once without a transport, so that the next receive reports the end.
  int WaitReadable(uint32_t ms);
  int IsConnected();
  int IsWritable();
  // Safe from any thread, also while another thread sends or receives.
  void CloseConnection();

 private:
  // The socket for one system call, or -1; every -1 returned is not counted.
  int Acquire();
  void Release();
  void Install(int fd);

  uint32_t m_productId;
  CConnectionListener* m_listener;
  int m_aborted;

  CQVCritical m_lock;
  CQVCritical m_sendLock;
  int m_fd;
  int m_users;
  std::vector<int> m_retired;  // shut down, closed when m_users drops to 0
};

// Text of a connection error code; "OK" for any other value.
const char* ConnectErrorText(int code);
