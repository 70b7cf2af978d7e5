#include "tunnelrelay.h"

#include <sstream>

CTunnelRelay::CTunnelRelay(const std::string& host) : m_host(host) {
  if (!m_child.StartPeer("tunnel_relay.py", {host})) return;
  std::istringstream in(m_child.WaitFor("RELAY ", 10000));
  std::string word;
  int udp = 0, tcp = 0, disco = 0;
  in >> word >> udp >> tcp >> disco;
  m_tcp = (uint16_t)tcp;
  m_disco = (uint16_t)disco;
  m_udp = (uint16_t)udp;
}

std::string CTunnelRelay::ListLine() const {
  return "relay0," + m_host + "," + std::to_string(m_udp) + "\n";
}

void CTunnelRelay::Command(const std::string& line) {
  m_child.WriteLine(line);
}

std::vector<std::string> CTunnelRelay::Sync() {
  std::vector<std::string> lines;
  m_child.Sync(&lines, 10000);
  return lines;
}

std::string CTunnelRelay::WaitFor(const std::string& prefix, unsigned int ms) {
  return m_child.WaitFor(prefix, ms);
}
