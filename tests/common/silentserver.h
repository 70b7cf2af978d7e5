// A TCP server on loopback that takes connections (the kernel's backlog
// does) and never says a word: a controller that hangs after the connect.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testref {

struct SilentServer {
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ok = fd >= 0 && bind(fd, (sockaddr*)&sa, sizeof sa) == 0 && listen(fd, 4) == 0 &&
         getsockname(fd, (sockaddr*)&sa, &len) == 0;
  }
  ~SilentServer() {
    if (fd >= 0) close(fd);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  uint16_t Port() const { return ntohs(sa.sin_port); }

  int fd;
  bool ok;
  sockaddr_in sa;
};

}  // namespace testref
