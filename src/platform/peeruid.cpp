#include "platform/peeruid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

namespace {

// As the kernel writes an IPv4 address and port: the address's four bytes as
// one native-order 32-bit number, the port in host order.
std::string TableAddress(const sockaddr_in& a) {
  char text[16];
  snprintf(text, sizeof text, "%08X:%04X", (unsigned)a.sin_addr.s_addr, (unsigned)ntohs(a.sin_port));
  return text;
}

}  // namespace

int FindTcpSocketOwner(const std::string& table, const std::string& local,
                       const std::string& remote, uid_t* uid) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string slot, loc, rem, state, queues, timer, retransmits, owner;
    if (!(in >> slot >> loc >> rem >> state >> queues >> timer >> retransmits >> owner)) continue;
    if (loc != local || rem != remote) continue;
    char* end = nullptr;
    unsigned long value = strtoul(owner.c_str(), &end, 10);
    if (owner.empty() || *end != 0) return 0;
    *uid = (uid_t)value;
    return 1;
  }
  return 0;
}

int LoopbackPeerUid(int accepted, uid_t* uid) {
  sockaddr_in self{}, peer{};
  socklen_t selfLen = sizeof self, peerLen = sizeof peer;
  if (getsockname(accepted, (sockaddr*)&self, &selfLen) != 0 ||
      getpeername(accepted, (sockaddr*)&peer, &peerLen) != 0 || self.sin_family != AF_INET ||
      peer.sin_family != AF_INET)
    return 0;
  std::ifstream file("/proc/net/tcp");
  if (!file) return 0;
  std::stringstream table;
  table << file.rdbuf();
  // The connecting socket's entry: its local end is our peer.
  return FindTcpSocketOwner(table.str(), TableAddress(peer), TableAddress(self), uid);
}
