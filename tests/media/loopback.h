// Loopback UDP ends and text helpers shared by the media tests.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/pyref.h"
#include "util/qvsock.h"
#include "util/qvstring.h"

// A UDP socket on 127.0.0.1 and an ephemeral port.
inline int BoundUDP(uint16_t* port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, (sockaddr*)&a, sizeof(a));
  socklen_t n = sizeof(a);
  getsockname(s, (sockaddr*)&a, &n);
  *port = ntohs(a.sin_port);
  return s;
}

inline void SendTo(int s, uint16_t port, const std::vector<unsigned char>& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  sendto(s, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof(to));
}

// One datagram within ms as hex; "" when none came.
inline std::string RecvHex(int s, unsigned int ms) {
  if (!WaitSocketReadState(s, ms)) return "";
  static uint8_t b[65536];
  ssize_t n = recv(s, b, sizeof(b), 0);
  return n > 0 ? testref::ToHex(b, (size_t)n) : "";
}

inline std::string Narrow(const CQVString& s) {
  CQVString c(s);
  const char* p = (char*)c;
  return p ? p : "";
}

// Starts the relay's stream end (tests/peers/relay_stream.py) with one
// listener; its port, or 0 when it did not come up.
inline int StartRelayStreamPeer(CChildProcess* relay) {
  if (!relay->StartPeer("relay_stream.py", {"--listeners", "1"})) return 0;
  std::istringstream ports(relay->WaitFor("PORT ", 10000));
  std::string word;
  int index = 0, port = 0;
  ports >> word >> index >> port;
  return port;
}
