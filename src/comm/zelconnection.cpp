#include "comm/zelconnection.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "util/qvsock.h"

namespace {

const char kPrimer[] = "CONNECTSERVERHOST\r\n\r\n";
const uint32_t kPrimerLength = sizeof kPrimer - 1;  // 21 bytes, no terminator

// Sends everything unless the peer or the send time-out stops it; returns the
// bytes sent.
uint32_t SendAll(int fd, const void* data, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = send(fd, p + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace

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

CZelConnection::CZelConnection(uint32_t productId)
    : m_productId(productId), m_listener(nullptr), m_aborted(0), m_fd(-1), m_users(0) {}

CZelConnection::~CZelConnection() {
  CloseConnection();
  // No thread may still use the object; close whatever was left behind.
  for (int fd : m_retired) close(fd);
}

void CZelConnection::OnStatus(const char* text, int flag) {
  if (m_aborted || !m_listener) return;
  m_listener->OnStatus(text, flag);
}

int CZelConnection::Acquire() {
  m_lock.Lock();
  int fd = m_fd;
  if (fd >= 0) m_users++;
  m_lock.Unlock();
  return fd;
}

void CZelConnection::Release() {
  m_lock.Lock();
  if (--m_users == 0) {
    for (int fd : m_retired) close(fd);
    m_retired.clear();
  }
  m_lock.Unlock();
}

void CZelConnection::Install(int fd) {
  m_lock.Lock();
  m_fd = fd;
  m_lock.Unlock();
}

void CZelConnection::CloseConnection() {
  m_lock.Lock();
  int fd = m_fd;
  m_fd = -1;
  if (fd >= 0) {
    // Wakes a thread blocked in poll, recv or send on it at once.
    shutdown(fd, SHUT_RDWR);
    if (m_users == 0) {
      close(fd);
    } else {
      m_retired.push_back(fd);
    }
  }
  m_lock.Unlock();
}

int CZelConnection::ConnectDirect(const sockaddr_in* address, uint32_t timeoutMs) {
  CloseConnection();
  if (!address) return CONNECT_DIRECT_FAILED;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return CONNECT_DIRECT_FAILED;
  int connected;
  if (timeoutMs) {
    connected = AsyncConnect(fd, address, nullptr, timeoutMs);
  } else {
    int r;
    do {
      r = connect(fd, reinterpret_cast<const sockaddr*>(address), sizeof *address);
    } while (r < 0 && errno == EINTR);
    connected = r == 0;
  }
  if (!connected || !SetBlocking(fd) || SendAll(fd, kPrimer, kPrimerLength) != kPrimerLength) {
    close(fd);
    return CONNECT_DIRECT_FAILED;
  }
  timeval tv = {kSendTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  Install(fd);
  return CONNECT_OK;
}

int CZelConnection::AttachSocket(int fd) {
  CloseConnection();
  if (fd < 0) return 3;
  Install(fd);
  return 0;
}

int CZelConnection::Send(const void* data, uint32_t length, int repeat) {
  m_sendLock.Lock();
  int fd = Acquire();
  if (fd < 0) {
    m_sendLock.Unlock();
    return 0;
  }
  uint32_t sent = SendAll(fd, data, length);
  int err = errno;
  Release();
  int ok = sent == length;
  if (!ok) {
    printf("Error sending data result =%d GLE=%d %s, bytes to send %d\n", static_cast<int>(sent),
           err, strerror(err), static_cast<int>(length));
    CloseConnection();
  }
  m_sendLock.Unlock();
  return ok;
}

int CZelConnection::Recv(void* buffer, uint32_t size) {
  // A receive of 0 bytes would read as the peer closing.
  if (size == 0) return -1;
  int fd = Acquire();
  if (fd < 0) return 0;
  ssize_t n;
  do {
    n = recv(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  Release();
  if (n == 0) {
    CloseConnection();
    return 0;
  }
  return n < 0 ? -1 : static_cast<int>(n);
}

int CZelConnection::WaitReadable(uint32_t ms) {
  int fd = Acquire();
  if (fd < 0) return 1;
  int readable = WaitSocketReadState(fd, ms);
  Release();
  return readable;
}

int CZelConnection::IsConnected() {
  m_lock.Lock();
  int up = m_fd >= 0;
  m_lock.Unlock();
  return up;
}

int CZelConnection::IsWritable() {
  int fd = Acquire();
  if (fd < 0) return 0;
  int writable = ReadyToSend(fd);
  Release();
  return writable;
}
