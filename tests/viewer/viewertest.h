// Test kit of the viewer's main window: the window with a recording
// controller side (message id and raw payload), over the main window's
// recording bridge.
#pragma once

#include <stdint.h>

#include <mutex>
#include <vector>

#include "comm/qvmsg.h"
#include "shelltest.h"
#include "viewer/viewerwnd.h"

namespace viewertest {

struct Sent {
  uint16_t id;
  std::vector<uint8_t> payload;
  uint32_t Word(size_t i) const {
    const uint8_t* p = payload.data() + i * 4;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  }
  int16_t Short(size_t byteOffset) const {
    return (int16_t)(payload[byteOffset] | payload[byteOffset + 1] << 8);
  }
};

class CTestViewerWnd : public CViewerWnd {
 public:
  CTestViewerWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock = nullptr,
                 const uint32_t* insets = nullptr)
      : CViewerWnd(bridge, scale, clock, nullptr, insets) {}
  // The threads call back into this class: end them before it goes.
  ~CTestViewerWnd() override {
    BeginShutdown();
    Shutdown();
  }
  void SendToController(CQVMSG* msg) override {
    Sent s{msg->GetMsgId(), {}};
    const uint8_t* p = msg->GetPayload();
    if (p) s.payload.assign(p, p + msg->GetLength());
    std::lock_guard<std::mutex> hold(m_sentLock);
    m_sent.push_back(s);
  }
  std::vector<Sent> SentOf(uint16_t id) {
    std::lock_guard<std::mutex> hold(m_sentLock);
    std::vector<Sent> out;
    for (const Sent& s : m_sent)
      if (s.id == id) out.push_back(s);
    return out;
  }
  std::vector<uint16_t> SentIds() {
    std::lock_guard<std::mutex> hold(m_sentLock);
    std::vector<uint16_t> out;
    for (const Sent& s : m_sent) out.push_back(s.id);
    return out;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> hold(m_sentLock);
    m_sent.clear();
  }
  using CMainWnd::AnimationStep;
  using CViewerWnd::OnSizeSettled;
  void SetInsetsForTest(const uint32_t insets[4]) {
    for (int i = 0; i < 4; ++i) m_insets[i] = insets[i];
  }
  uint32_t PendingWaitCap(uint32_t wait) { return CapFrameWait(wait); }

 private:
  std::mutex m_sentLock;
  std::vector<Sent> m_sent;
};

}  // namespace viewertest
