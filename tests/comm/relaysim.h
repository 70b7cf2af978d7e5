// The relay-service simulator (tests/peers/relay_sim.py) as a child process,
// with a server list file that names its relay servers.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

#include "common/child_process.h"

class CServerPool;

class CRelaySim {
 public:
  // Starts the simulator with relay servers on the given addresses and reads
  // its start-up lines; `launcher` goes before the python command (e.g. "ip
  // netns exec <ns>"). Ok() tells whether that worked.
  explicit CRelaySim(const std::vector<std::string>& hosts,
                     const std::vector<std::string>& extra = {},
                     const std::vector<std::string>& launcher = {});
  ~CRelaySim();
  int Ok() const { return m_ok; }

  int Count() const { return (int)m_udpPorts.size(); }
  const std::string& Host(int i) const { return m_hosts[i]; }
  uint16_t UdpPort(int i) const { return m_udpPorts[i]; }
  uint16_t TcpPort(int i) const { return m_tcpPorts[i]; }
  uint16_t ControllerUdpPort() const { return m_controllerUdp; }
  uint16_t ControllerTcpPort() const { return m_controllerTcp; }
  uint32_t Checksum() const { return m_checksum; }
  // "relay<i>,<host>,<port>" lines for the servers in `order` (all by default).
  std::string ListText(const std::vector<int>& order = {}) const;
  // Writes ListText to `path`.
  int WriteList(const std::string& path, const std::vector<int>& order = {}) const;

  void Command(const std::string& line);
  // Sends "sync" and returns every event line before its answer (and keeps
  // them in Events()).
  std::vector<std::string> Sync();
  // The next line starting with prefix within ms ("" when none).
  std::string WaitFor(const std::string& prefix, unsigned int ms = 10000);
  // Every event line read so far, Sync's included.
  const std::vector<std::string>& Events() const { return m_events; }
  // Event lines read so far that start with prefix.
  std::vector<std::string> EventsStarting(const std::string& prefix) const;

 private:
  CChildProcess m_child;
  int m_ok;
  std::vector<std::string> m_hosts;
  std::vector<uint16_t> m_udpPorts;
  std::vector<uint16_t> m_tcpPorts;
  uint16_t m_controllerUdp;
  uint16_t m_controllerTcp;
  uint32_t m_checksum;
  std::vector<std::string> m_events;
};
