// The tunnel relay and discovery server (tests/peers/tunnel_relay.py) as a
// child process.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/child_process.h"

class CTunnelRelay {
 public:
  explicit CTunnelRelay(const std::string& host = "127.0.0.1");
  int Ok() const { return m_udp != 0; }
  const std::string& Host() const { return m_host; }
  uint16_t UdpPort() const { return m_udp; }
  uint16_t TcpPort() const { return m_tcp; }
  uint16_t DiscoveryPort() const { return m_disco; }
  // "relay0,<host>,<udp port>\n": a list file naming this server.
  std::string ListLine() const;
  void Command(const std::string& line);
  // Every event line up to the answer of a "sync".
  std::vector<std::string> Sync();
  // The next line starting with prefix within ms ("" when none).
  std::string WaitFor(const std::string& prefix, unsigned int ms = 10000);

 private:
  CChildProcess m_child;
  std::string m_host;
  uint16_t m_udp = 0, m_tcp = 0, m_disco = 0;
};
