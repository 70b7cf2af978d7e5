#include "util/sockpair.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/qvsock.h"
#include "util/qvtime.h"

// A socketpair has no address that another local process could reach first.
CSockPair::CSockPair() : m_read(-1), m_write(-1) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  // The signalling side never waits for room: when the buffer is full, bytes
  // are already pending and the reader will wake anyway.
  if (!SetNonBlocking(fds[1])) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  m_read = fds[0];
  m_write = fds[1];
}

CSockPair::~CSockPair() {
  CloseSocket(m_read);
  CloseSocket(m_write);
}

int CSockPair::Signal() {
  if (m_write == -1) return 0;
  const char zero = 0;
  for (;;) {
    if (send(m_write, &zero, 1, MSG_NOSIGNAL) == 1) return 1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

int CSockPair::Wait(unsigned int ms) {
  if (m_read == -1) {
    Sleep(100);
    return 0;
  }
  if (!WaitSocketReadState(m_read, ms)) return 0;
  char byte;
  return recv(m_read, &byte, 1, MSG_DONTWAIT) == 1;
}

int CSockPair::Drain() {
  if (m_read == -1 || !WaitSocketReadState(m_read, 0)) return 0;
  char bytes[256];
  return recv(m_read, bytes, sizeof bytes, MSG_DONTWAIT) > 0;
}
