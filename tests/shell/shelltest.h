// Test kit of the main window: a recording shell bridge (drawing through the
// headless GL harness when it has one), a main window that records what it
// sends to the controller and what it dispatches, and a clock whose timed
// waits a test can intercept.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "launcher/launcherhost.h"
#include "shell/launchpagefactory.h"
#include "shell/mainwnd.h"
#include "shell/shellbridge.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_rect.h"
#include "util/qvsemaphore.h"

namespace shelltest {

class CRecordingBridge : public CShellBridge {
 public:
  void InvalidateDisplay() override {
    ++redraws;
    if (onRedraw) onRedraw();
  }
  int FileSavePrompt(const uint8_t*, uint32_t, const std::string&, const std::string&) override {
    return 0;
  }
  int FileOpenPrompt(std::string*, const std::string&) override { return 0; }
  void SignalExitApp(int status) override {
    exitStatus = status;
    exited.Signal();
  }
  void SetWindowTitle(const std::string& title) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      titles.push_back(title);
    }
    if (onTitle) onTitle(title);
    titled.Signal();
  }
  void* CreateTracer(uint32_t, const std::string&) override { return nullptr; }
  void InvalidateTracer(void*) override {}
  void CloseTracer(void*) override {}
  int LoadAppImage(const std::string& name, int slot) override {
    std::lock_guard<std::mutex> hold(lock);
    icons.push_back(name + ":" + std::to_string(slot));
    return 0;
  }
  void StartCamera(uint32_t size, uint32_t offset, uint32_t positions) override {
    std::lock_guard<std::mutex> hold(lock);
    cameraStarts.push_back({size, offset, positions});
  }
  void StopCamera() override { ++cameraStops; }
  void LaunchBrowser(const std::string&) override {}

  std::atomic<int> redraws{0};
  std::atomic<int> exitStatus{-1};
  std::atomic<int> cameraStops{0};
  CQVAutoSemaphore exited;
  CQVAutoSemaphore titled;
  std::mutex lock;
  std::vector<std::string> titles;                  // under lock
  std::vector<std::string> icons;                   // under lock
  std::vector<std::vector<uint32_t>> cameraStarts;  // under lock
  std::function<void()> onRedraw;
  std::function<void(const std::string&)> onTitle;
};

struct SentMsg {
  uint16_t id;
  std::vector<uint32_t> words;
};

class CTestMainWnd : public CMainWnd {
 public:
  CTestMainWnd(CShellBridge* bridge, uint32_t scale, CSurfClock* clock,
               const CMainWndMedia* media = nullptr)
      : CMainWnd(bridge, scale, clock, media) {}
  // The threads call back into this class: end them before it goes.
  ~CTestMainWnd() override { Shutdown(); }
  void SendToController(CQVMSG* msg) override {
    SentMsg s{msg->GetMsgId(), {}};
    const uint8_t* p = msg->GetPayload();
    for (uint32_t i = 0; i + 4 <= msg->GetLength(); i += 4)
      s.words.push_back((uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16 |
                        (uint32_t)p[i + 3] << 24);
    std::lock_guard<std::mutex> hold(m_sentLock);
    m_sent.push_back(s);
  }
  void DispatchMessage(CQVMSG* msg) override {
    if (onDispatch) onDispatch(msg);
    ++dispatched;
  }
  std::vector<SentMsg> Sent(uint16_t id) {
    std::lock_guard<std::mutex> hold(m_sentLock);
    std::vector<SentMsg> out;
    for (const SentMsg& s : m_sent)
      if (s.id == id) out.push_back(s);
    return out;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> hold(m_sentLock);
    m_sent.clear();
  }
  void OnTraceMessage(CQVMSG* msg) override { traced.push_back(msg->GetDWord()); }
  std::vector<uint32_t> traced;
  std::function<void(CQVMSG*)> onDispatch;
  std::atomic<int> dispatched{0};

 private:
  std::mutex m_sentLock;
  std::vector<SentMsg> m_sent;
};

// The manual clock; a timed wait may be intercepted (the hook answers
// whether the wait was signalled).
class CHookClock : public surftest::CManualClock {
 public:
  int TimedWait(CQVSemaphore* semaphore, unsigned int ms) override {
    if (hook) return hook(semaphore, ms);
    return surftest::CManualClock::TimedWait(semaphore, ms);
  }
  std::function<int(CQVSemaphore*, unsigned int)> hook;
};

// A launch page as the launcher's: it tells the window when it goes.
constexpr uint32_t kPageId = 0x7001;
class CTestPage : public CSurfRect {
 public:
  CTestPage(CSurf* parent, const CQVRect& r0, const CQVRect& r1, std::atomic<int>* live)
      : CSurfRect(parent, kPageId, r0, r1, 0, 1), m_live(live) {
    ++*m_live;
  }
  ~CTestPage() override {
    --*m_live;
    if (CLauncherHost* host = GetLauncherHost()) host->ClearLaunchPage();
  }

 private:
  std::atomic<int>* m_live;
};

// Counts the pages it makes and the live ones; the last auto-connect.
class CTestPageFactory : public CLaunchPageFactory {
 public:
  CSurf* CreateLaunchPage(CSurf* parent, const CQVRect& r0, const CQVRect& r1,
                          int autoConnect) override {
    ++made;
    lastAutoConnect = autoConnect;
    return new CTestPage(parent, r0, r1, &live);
  }
  std::atomic<int> made{0};
  std::atomic<int> live{0};
  std::atomic<int> lastAutoConnect{-1};
};

inline CQVMSG* NewMsg(uint16_t id, uint32_t value) {
  CQVMSG* msg = new CQVMSG(0, id, 0, 0);
  msg->WriteInt(value);
  return msg;
}

// A controller message of 32-bit words through the window's own routing
// (CTestMainWnd only records what it dispatches).
inline void Route(CMainWnd& wnd, uint16_t id, const std::vector<uint32_t>& words) {
  CQVMSG msg(0, id, 0, 0);
  for (uint32_t w : words) msg.WriteInt(w);
  msg.Rewind();
  wnd.CMainWnd::DispatchMessage(&msg);
}

}  // namespace shelltest
