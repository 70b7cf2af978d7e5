#include "httpdevice.h"

#include <arpa/inet.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

uint16_t ClosedLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, (sockaddr*)&a, sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, (sockaddr*)&a, &len);
  close(s);
  return ntohs(a.sin_port);
}

CHttpDevice::CHttpDevice(const std::string& host, int port) : m_host(host) {
  if (!m_child.StartPeer("http_device.py", {host, std::to_string(port)})) return;
  std::string line = m_child.WaitFor("PORT ", 10000);
  std::istringstream in(line);
  std::string word;
  int p = 0;
  in >> word >> p >> m_md5;
  m_port = (uint16_t)p;
}

sockaddr_in CHttpDevice::Address() const {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(m_port);
  inet_pton(AF_INET, m_host.c_str(), &a.sin_addr);
  return a;
}

std::string CHttpDevice::NextRequest(unsigned int ms) {
  std::string line = m_child.WaitFor("REQ ", ms);
  return line.size() > 4 ? line.substr(4) : "";
}
