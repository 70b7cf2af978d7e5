// The scripted camera (tests/peers/rtsp_camera.py) as a test sees it: started
// with its options, its ports read, its request lines collected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/pyref.h"
#include "media/rtsp.h"

class CCameraPeer {
 public:
  explicit CCameraPeer(const std::vector<std::string>& args) {
    m_ok = m_child.StartPeer("rtsp_camera.py", args);
    std::string line = m_child.WaitFor("PORT ", 10000);
    m_port = line.empty() ? 0 : std::stoi(line.substr(5));
    line = m_child.WaitFor("RTPPORT ", 10000);
    m_rtpPort = line.empty() ? 0 : std::stoi(line.substr(8));
  }
  ~CCameraPeer() { m_child.Stop(3000); }

  int Port() const { return m_port; }
  int RTPPort() const { return m_rtpPort; }
  std::string URL(const std::string& path = "/cam") const {
    return "rtsp://127.0.0.1:" + std::to_string(m_port) + path;
  }

  // Lines the camera printed up to now (after a sync), each kept once.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    m_child.Sync(&lines, 5000);
    m_all.insert(m_all.end(), lines.begin(), lines.end());
    return m_all;
  }
  // The lines that begin with a prefix.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }
  // The requests as the camera received them, as text.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const std::string& hex : Lines("RAW ")) {
      std::vector<unsigned char> b = testref::FromHex(hex);
      out.emplace_back(b.begin(), b.end());
    }
    return out;
  }
  void Command(const std::string& line) {
    m_child.WriteLine(line);
    std::vector<std::string> lines;
    m_child.Sync(&lines, 5000);
    m_all.insert(m_all.end(), lines.begin(), lines.end());
  }
  std::string WaitFor(const std::string& prefix, unsigned int ms = 5000) {
    return m_child.WaitFor(prefix, ms);
  }

 private:
  CChildProcess m_child;
  int m_ok = 0;
  int m_port = 0;
  int m_rtpPort = 0;
  std::vector<std::string> m_all;
};

inline std::unique_ptr<CRTSP> MakeSession(const std::string& url, uint32_t transport,
                                          const std::string& user = "",
                                          const std::string& password = "") {
  return std::make_unique<CRTSP>(CQVString(url.c_str()), CQVString(url.c_str()), transport,
                                 CQVString(user.c_str()), CQVString(password.c_str()), -1, nullptr,
                                 nullptr, nullptr);
}

// OPTIONS to PLAY; 1 when every step succeeded.
inline int PlaySession(CRTSP* s) {
  return s->IsConnected() && s->Options() && s->Describe() && s->OpenMediaPorts(nullptr) &&
         s->SetupAndPlay();
}

// The camera's pattern payload: u32 index, then bytes (index + k) & 0xFF.
inline int IsPatternPacket(const uint8_t* packet, int n, uint32_t* index) {
  if (n < 16) return 0;
  int offset = 12 + 4 * (packet[0] & 0x0F);
  if (packet[0] & 0x10) {
    if (n < offset + 4) return 0;
    offset += 4 + 4 * ((packet[offset + 2] << 8) | packet[offset + 3]);
  }
  int end = n;
  if (packet[0] & 0x20) end -= packet[n - 1];
  if (end - offset < 4) return 0;
  const uint8_t* p = packet + offset;
  uint32_t i = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
  for (int k = 0; k < end - offset - 4; k++)
    if (p[4 + k] != (uint8_t)(i + k)) return 0;
  if (index) *index = i;
  return 1;
}
