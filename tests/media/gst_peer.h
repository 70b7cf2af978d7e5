// GStreamer's RTSP server (tests/peers/gst_rtsp.py) as a test's camera.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_peer.h"
#include "common/child_process.h"
#include "media/rtp.h"
#include "media/rtsp.h"
#include "util/qvtime.h"

class CGstPeer {
 public:
  explicit CGstPeer(const std::vector<std::string>& args = {}) {
    m_child.StartPeer("gst_rtsp.py", args);
    std::string line = m_child.WaitFor("PORT ", 20000);
    m_port = line.empty() ? 0 : std::stoi(line.substr(5));
  }
  ~CGstPeer() { m_child.Stop(5000); }
  int Port() const { return m_port; }
  std::string URL(const std::string& mount) const {
    return "rtsp://127.0.0.1:" + std::to_string(m_port) + mount;
  }
  // The first line the server prints that starts with prefix (requests are
  // "REQ <method> <session id>"), "" when none came within ms.
  std::string WaitFor(const std::string& prefix, unsigned int ms) {
    return m_child.WaitFor(prefix, ms);
  }

 private:
  CChildProcess m_child;
  int m_port = 0;
};

struct CGstMount {
  const char* path;
  int payloadType;
};

inline const std::vector<CGstMount>& GstMounts() {
  static const std::vector<CGstMount> mounts = {{"/h264", 96}, {"/mjpeg", 26}, {"/pcmu", 0},
                                                {"/pcma", 8},  {"/l16", 11},   {"/opus", 97}};
  return mounts;
}

// Reaches PLAY on a mount and waits up to 2 s for an RTP packet of the
// payload type. 1 when it came.
inline int PlayAndReceive(const std::string& url, uint32_t transport, int payloadType,
                          const std::string& user = "", const std::string& password = "") {
  auto s = MakeSession(url, transport, user, password);
  if (!PlaySession(s.get())) return 0;
  CQVTimer timer;
  int found = 0;
  std::vector<uint8_t> buf(65536);
  while (!found && timer.QVTickCount() < 2000) {
    int n = s->ReadPacket(buf.data(), (uint32_t)buf.size(), 2000 - timer.QVTickCount());
    CRTPHeader h;
    if (n > 0 && ParseRTPHeader(buf.data(), (size_t)n, &h) && h.payloadType == payloadType)
      found = 1;
  }
  s->Teardown();
  return found;
}
