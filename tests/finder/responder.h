// The discovery responder (tests/peers/discovery.py) as a child process:
// commands go to its standard input, its event lines are read back with a
// time-out so that a test never hangs on it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/child_process.h"

class CDiscoveryResponder {
 public:
  // Starts the responder on 127.255.255.255 and reads the port it listens on
  // (0 when it did not start; the test has failed then).
  CDiscoveryResponder();

  uint16_t Port() const { return m_port; }
  void Command(const std::string& line);
  // Sends "sync <n>" and returns every event line before its answer; fails
  // the test when the answer does not come or an ERROR line came.
  std::vector<std::string> Sync();

 private:
  CChildProcess m_process;
  uint16_t m_port;
};
