// The scripted controller (tests/peers/controller.py) as a child process:
// commands go to its standard input, its event lines are read back with a
// time-out so that a test never hangs on it.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

class CPeer {
 public:
  // Starts the controller with the given options and reads its port lines.
  explicit CPeer(const std::vector<std::string>& args = {});
  ~CPeer();
  CPeer(const CPeer&) = delete;
  CPeer& operator=(const CPeer&) = delete;

  uint16_t Port() const { return m_port; }
  uint16_t UdpPort() const { return m_udpPort; }
  sockaddr_in Address() const;

  void Command(const std::string& line);
  // The next event line starting with `prefix`; lines before it are kept in
  // Skipped(). Fails the test and returns "" after timeoutMs.
  std::string Expect(const std::string& prefix, int timeoutMs = 10000);
  // The next event line whatever it is ("" on time-out).
  std::string Next(int timeoutMs = 10000);
  // Sends "sync <n>" and returns every event line before its answer.
  std::vector<std::string> Sync(int timeoutMs = 10000);
  const std::vector<std::string>& Skipped() const { return m_skipped; }

 private:
  int m_pid;
  int m_in;
  int m_out;
  std::string m_buffer;
  std::vector<std::string> m_skipped;
  uint16_t m_port;
  uint16_t m_udpPort;
  int m_syncCount;
};

// Hex of a string as the peer prints it.
std::string HexOf(const std::string& text);
