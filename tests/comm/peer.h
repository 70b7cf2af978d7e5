// The scripted controller (tests/peers/controller.py) as a child process:
// commands go to its standard input, its event lines are read back with a
// time-out so that a test never hangs on it.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

#include "comm/connlistener.h"
#include "common/child_process.h"

// A connect whose progress texts nobody reads.
class CQuietListener : public CConnectionListener {
 public:
  void OnStatus(const char*, int) override {}
};

class CPeer {
 public:
  // Starts the controller with the given options and reads its port lines.
  explicit CPeer(const std::vector<std::string>& args = {});

  uint16_t Port() const { return m_port; }
  uint16_t UdpPort() const { return m_udpPort; }
  sockaddr_in Address() const;

  void Command(const std::string& line);
  // The next event line starting with `prefix`; lines before it are kept in
  // Skipped(). Fails the test and returns "" after timeoutMs.
  std::string Expect(const std::string& prefix, unsigned int timeoutMs = 10000);
  // The next event line whatever it is ("" on time-out).
  std::string Next(unsigned int timeoutMs = 10000) { return m_child.ReadLine(timeoutMs); }
  // Sends "sync <n>" and returns every event line before its answer.
  std::vector<std::string> Sync(unsigned int timeoutMs = 10000);
  const std::vector<std::string>& Skipped() const { return m_child.Seen(); }

 private:
  CChildProcess m_child;
  uint16_t m_port;
  uint16_t m_udpPort;
};

// Hex of a string as the peer prints it.
std::string HexOf(const std::string& text);
