#include "peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

CPeer::CPeer(const std::vector<std::string>& args) : m_port(0), m_udpPort(0) {
  if (!m_child.StartPeer("controller.py", args)) {
    ADD_FAILURE() << "peer did not start";
    return;
  }
  std::string listen = Expect("LISTEN ");
  if (!listen.empty()) m_port = static_cast<uint16_t>(atoi(listen.c_str() + 7));
  for (const auto& a : args) {
    if (a == "--udp") {
      std::string udp = Expect("UDP ");
      if (!udp.empty()) m_udpPort = static_cast<uint16_t>(atoi(udp.c_str() + 4));
    }
  }
}

sockaddr_in CPeer::Address() const {
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(m_port);
  return sa;
}

void CPeer::Command(const std::string& line) {
  if (!m_child.WriteLine(line)) ADD_FAILURE() << "peer command failed: " << line;
}

std::string CPeer::Expect(const std::string& prefix, unsigned int timeoutMs) {
  std::string line = m_child.WaitFor(prefix, timeoutMs);
  if (line.empty()) ADD_FAILURE() << "peer: no line starting with '" << prefix << "'";
  return line;
}

std::vector<std::string> CPeer::Sync(unsigned int timeoutMs) {
  std::vector<std::string> lines;
  if (!m_child.Sync(&lines, timeoutMs)) ADD_FAILURE() << "peer: no answer to sync";
  return lines;
}

std::string HexOf(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}
