// A main window whose routed messages are recorded (owner, id, relay mark,
// thread) before they reach their owners; with passThrough off the owners
// never see them. A gate may hold a delivery (to keep the message thread
// busy while a test fills its queue).
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/qvmsg.h"
#include "shelltest.h"

namespace shelltest {

struct Delivered {
  DispatchOwner owner;
  uint16_t id;
  uint32_t first;   // the payload's first u32 (0 when short)
  uint32_t second;  // and its second
  uint32_t relay;
  std::thread::id thread;
};

class CRoutingWnd : public CTestMainWnd {
 public:
  CRoutingWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock,
              const CMainWndMedia* media = nullptr)
      : CTestMainWnd(bridge, scale, clock, media) {}
  ~CRoutingWnd() override { Shutdown(); }

  void DispatchMessage(CQVMSG* msg) override { CMainWnd::DispatchMessage(msg); }
  // Recorded, and with passThrough also sent on the link.
  void SendToController(CQVMSG* msg) override {
    CTestMainWnd::SendToController(msg);
    if (passThrough) CMainWnd::SendToController(msg);
  }
  void Deliver(DispatchOwner owner, CQVMSG* msg) override {
    if (gate) gate(msg);
    if (passThrough) CMainWnd::Deliver(owner, msg);
    const uint8_t* p = msg->GetPayload();
    auto word = [&](uint32_t i) {
      if (!p || msg->GetLength() < 4 * i + 4) return 0u;
      const uint8_t* q = p + 4 * i;
      return (uint32_t)q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16 | (uint32_t)q[3] << 24;
    };
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_seen.push_back(Delivered{owner, msg->GetMsgId(), word(0), word(1), msg->GetRelayMark(),
                                 std::this_thread::get_id()});
    }
    m_delivered.Signal();
  }
  std::vector<Delivered> Seen() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_seen;
  }
  void ClearSeen() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_seen.clear();
  }
  // Waits until n deliveries were recorded (false after 5 s without one).
  bool WaitSeen(size_t n) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_seen.size() >= n) return true;
      }
      if (!m_delivered.Wait(5000)) return false;
    }
  }
  // The first recorded delivery of id with this first word.
  bool Find(uint16_t id, uint32_t first, Delivered* out) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Delivered& d : m_seen)
      if (d.id == id && d.first == first) {
        *out = d;
        return true;
      }
    return false;
  }
  bool WaitFor(uint16_t id, uint32_t first, Delivered* out) {
    for (;;) {
      if (Find(id, first, out)) return true;
      if (!m_delivered.Wait(5000)) return Find(id, first, out);
    }
  }

  std::atomic<bool> passThrough{false};
  std::function<void(CQVMSG*)> gate;

 private:
  std::mutex m_lock;
  std::vector<Delivered> m_seen;
  CQVAutoSemaphore m_delivered;
};

}  // namespace shelltest
