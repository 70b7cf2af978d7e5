#include "responder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const unsigned int kTimeoutMs = 10000;

}  // namespace

CDiscoveryResponder::CDiscoveryResponder() : m_port(0) {
  if (!m_process.StartPeer("discovery.py")) {
    ADD_FAILURE() << "responder did not start";
    return;
  }
  std::string line = m_process.WaitFor("LISTEN ", kTimeoutMs);
  if (line.empty()) {
    ADD_FAILURE() << "responder did not report its port";
    return;
  }
  m_port = static_cast<uint16_t>(atoi(line.c_str() + 7));
}

void CDiscoveryResponder::Command(const std::string& line) {
  if (!m_process.WriteLine(line)) ADD_FAILURE() << "responder gone";
}

std::vector<std::string> CDiscoveryResponder::Sync() {
  std::vector<std::string> lines;
  if (!m_process.Sync(&lines, kTimeoutMs)) ADD_FAILURE() << "no answer to sync";
  for (const auto& line : lines) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
  return lines;
}
