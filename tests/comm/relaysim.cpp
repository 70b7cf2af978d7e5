#include "relaysim.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

const unsigned int kStartMs = 10000;

}  // namespace

CRelaySim::CRelaySim(const std::vector<std::string>& hosts, const std::vector<std::string>& extra,
                     const std::vector<std::string>& launcher)
    : m_ok(0), m_hosts(hosts), m_controllerUdp(0), m_controllerTcp(0), m_checksum(0) {
  std::vector<std::string> args = {"--servers", Join(hosts)};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!m_child.StartPeer("relay_sim.py", args, launcher)) return;
  for (size_t i = 0; i < hosts.size(); i++) {
    std::string line = m_child.WaitFor("SERVER ", kStartMs);
    unsigned idx, udp, tcp;
    char host[64];
    if (sscanf(line.c_str(), "SERVER %u %63s %u %u", &idx, host, &udp, &tcp) != 4) return;
    m_udpPorts.push_back((uint16_t)udp);
    m_tcpPorts.push_back((uint16_t)tcp);
  }
  std::string line = m_child.WaitFor("CONTROLLER ", kStartMs);
  unsigned udp, tcp;
  char host[64];
  if (sscanf(line.c_str(), "CONTROLLER %63s %u %u", host, &udp, &tcp) != 3) return;
  m_controllerUdp = (uint16_t)udp;
  m_controllerTcp = (uint16_t)tcp;
  line = m_child.WaitFor("CHECKSUM ", kStartMs);
  if (line.empty()) return;
  m_checksum = (uint32_t)strtoul(line.c_str() + 9, nullptr, 10);
  m_ok = 1;
}

CRelaySim::~CRelaySim() {
  m_child.Stop(3000);
}

std::string CRelaySim::ListText(const std::vector<int>& order) const {
  std::ostringstream out;
  std::vector<int> o = order;
  if (o.empty())
    for (int i = 0; i < Count(); i++) o.push_back(i);
  for (int i : o) out << "relay" << i << "," << m_hosts[i] << "," << m_udpPorts[i] << "\n";
  return out.str();
}

int CRelaySim::WriteList(const std::string& path, const std::vector<int>& order) const {
  std::ofstream f(path, std::ios::trunc);
  f << ListText(order);
  return f.good();
}

void CRelaySim::Command(const std::string& line) {
  if (!m_child.WriteLine(line)) ADD_FAILURE() << "simulator command failed: " << line;
}

std::vector<std::string> CRelaySim::Sync() {
  std::vector<std::string> lines;
  if (!m_child.Sync(&lines, kStartMs)) ADD_FAILURE() << "simulator: no answer to sync";
  m_events.insert(m_events.end(), lines.begin(), lines.end());
  return lines;
}

std::string CRelaySim::WaitFor(const std::string& prefix, unsigned int ms) {
  size_t before = m_child.Seen().size();
  std::string line = m_child.WaitFor(prefix, ms);
  const auto& seen = m_child.Seen();
  m_events.insert(m_events.end(), seen.begin() + before, seen.end());
  if (!line.empty()) m_events.push_back(line);
  return line;
}

std::vector<std::string> CRelaySim::EventsStarting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : m_events)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  return out;
}
