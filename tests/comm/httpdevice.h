// The device web server (tests/peers/http_device.py) as a child process.
#pragma once

#include <netinet/in.h>

#include <string>

#include "common/child_process.h"

class CHttpDevice {
 public:
  // Serves on host (a loopback address) at `port` (0: one the system picks).
  explicit CHttpDevice(const std::string& host = "127.0.0.1", int port = 0);
  int Ok() const { return m_port != 0; }
  uint16_t Port() const { return m_port; }
  sockaddr_in Address() const;
  // The MD5 of the 1,000,000-byte page /big, as the server computed it.
  const std::string& BigMD5() const { return m_md5; }
  // The next "REQ <path>" line's path ("" when none within ms).
  std::string NextRequest(unsigned int ms = 5000);

 private:
  CChildProcess m_child;
  std::string m_host;
  uint16_t m_port = 0;
  std::string m_md5;
};

// A loopback TCP port that was free a moment ago (nothing listens on it).
uint16_t ClosedLoopbackPort();
