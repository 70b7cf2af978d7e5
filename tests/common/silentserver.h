// Loopback TCP ports that play a controller which does not talk: a server
// that takes connections (the kernel's backlog does) and never says a word,
// a controller that hangs after the connect; and a port bound without
// listening, where connects are refused, a controller that is switched off
// or went away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testref {

// A TCP socket bound to 127.0.0.1:port (0: a free port), listening with a
// queue of `backlog` unless that is negative; -1 when any step failed.
// `sa` holds the address it got.
inline int BindLoopbackTcp(uint16_t port, int backlog, sockaddr_in* sa) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A given port may still have connections of its last owner winding down.
  int yes = 1;
  if (port) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  *sa = {};
  sa->sin_family = AF_INET;
  sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa->sin_port = htons(port);
  socklen_t len = sizeof *sa;
  if (bind(fd, (sockaddr*)sa, sizeof *sa) != 0 || (backlog >= 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, (sockaddr*)sa, &len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The socket of BindLoopbackTcp, closed with the object.
struct LoopbackPort {
  LoopbackPort(uint16_t port, int backlog) : fd(BindLoopbackTcp(port, backlog, &sa)), ok(fd >= 0) {}
  ~LoopbackPort() {
    if (fd >= 0) close(fd);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  uint16_t Port() const { return ntohs(sa.sin_port); }

  sockaddr_in sa;
  int fd;
  bool ok;
};

struct SilentServer : LoopbackPort {
  SilentServer() : LoopbackPort(0, 4) {}
};

// A port that nobody listens on: a free one, or the port of a controller
// that went away (held, so that no other program takes it meanwhile).
struct ClosedPort : LoopbackPort {
  explicit ClosedPort(uint16_t port = 0) : LoopbackPort(port, -1) {}
};

}  // namespace testref
