// The viewer's session: the session thread's loop (a pending login of its
// own, the session start in three forms, session texts, the pause time-out,
// the launch page at the end), the link's loss, pause and resume.
#include <stdio.h>
#include <string.h>

#include "comm/connlistener.h"
#include "comm/qvmsg.h"
#include "comm/qvquery.h"
#include "comm/qvserver.h"
#include "comm/zelconnection.h"
#include "graphics/fontserver.h"
#include "shell/launchpagefactory.h"
#include "shell/shellbridge.h"
#include "surf/surfscene.h"
#include "viewer/headerbar.h"
#include "viewer/viewerwnd.h"

namespace {

constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
// Values the controller expects as they are.
constexpr uint32_t kMarker = 0xBF7FEEFF;
constexpr uint32_t kBuildConstant = 172915708;
constexpr char kStars[] = "***********************************";

class CQuietListener : public CConnectionListener {
 public:
  void OnStatus(const char*, int) override {}
};

}  // namespace

void CViewerWnd::StartSessionThread(const CQVString& title) {
  if (!IsSessionThreadRunning() && m_header) {
    CSurfHold render(m_scene->GetRenderLock());
    m_header->SetTitle(CQVString());
    m_header->SetMode(CHeaderBar::MODE_HIDDEN);
  }
  CMainWnd::StartSessionThread();
}

void CViewerWnd::SetPendingLogin(uint32_t mode, const CQVString& system, const CQVString& password,
                                 const CQVString& text) {
  {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    m_pendingMode = mode;
    m_pendingSystem = system;
    m_pendingPassword = password;
    m_pendingText = text;
  }
  StartSessionThread(CQVString());
}

void CViewerWnd::RunSession() {
  m_runFlags.fetch_or(RUN_SESSION);
  RunSocketThread();
}

std::unique_ptr<CQVMSG> CViewerWnd::BuildSessionStart(uint32_t sessionId, uint32_t w0, uint32_t h0,
                                                      uint32_t w1, uint32_t h1, uint32_t scale,
                                                      uint32_t mode, const uint32_t* insets,
                                                      const CQVString& text) {
  uint16_t id = mode == 2 ? kMsgStartMode2 : mode == 1 ? kMsgStartMode1 : kMsgStart;
  auto msg = std::make_unique<CQVMSG>(0, id, 0, 0);
  auto less = [](uint32_t v, uint32_t header) { return v > header ? v - header : 0; };
  msg->WriteInt(sessionId);
  msg->WriteInt(kMarker);
  msg->WriteInt(w0);
  msg->WriteInt(less(h0, HeaderHeightOn(0)));
  msg->WriteInt(w1);
  msg->WriteInt(less(h1, HeaderHeightOn(1)));
  const int o = (int)m_scene->GetOrientation();
  msg->WriteInt((uint32_t)o);
  msg->WriteInt(BitmapFontFileSize());
  msg->WriteInt(scale * kScaleUnit);
  msg->WriteInt(scale * kScaleUnit);
  msg->WriteInt(0);
  msg->WriteInt(0);
  msg->WriteInt(kBuildConstant);
  WriteSessionResources(msg.get());
  msg->WriteInt(insets ? kCapabilitiesInsets : kCapabilities);
  if (mode == 2) msg->WriteString(text);
  if (insets) {
    msg->WriteShort((uint16_t)insets[0]);
    msg->WriteShort((uint16_t)insets[1]);
    msg->WriteShort((uint16_t)(insets[2] + HeaderHeightOn(o)));
    msg->WriteShort((uint16_t)insets[3]);
  }
  return msg;
}

uint32_t CViewerWnd::InitSession(uint32_t sessionId, uint32_t w0, uint32_t h0, uint32_t w1,
                                 uint32_t h1, uint32_t scale, uint32_t mode, const uint32_t* insets,
                                 const CQVString& text, float floatScale) {
  {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    m_viewerSessionScale = floatScale;
  }
  std::unique_ptr<CQVMSG> msg =
      BuildSessionStart(sessionId, w0, h0, w1, h1, scale, mode, insets, text);
  CQVQuery query;
  query.SetTimeout(CQVQuery::kDefaultTimeoutMs);
  CQVMSG* answer = nullptr;
  if (!query.SendAndWait(&answer, msg.get()) || !answer) return kNoAnswer;
  uint32_t session = 0;
  if (!answer->ReadDWord(&session)) return kNoAnswer;
  return session;
}

bool CViewerWnd::RestartViewerSession() {
  CQVRect r0, r1;
  uint32_t insets[4];
  {
    CSurfHold render(m_scene->GetRenderLock());
    r0 = GetRect(0);
    r1 = GetRect(1);
    memcpy(insets, m_insets, sizeof insets);
  }
  float floatScale;
  {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    floatScale = m_viewerSessionScale;
  }
  uint32_t session =
      InitSession(m_sessionId.load(), (uint32_t)r0.width, (uint32_t)r0.height, (uint32_t)r1.width,
                  (uint32_t)r1.height, m_scale, 0, insets, CQVString(), floatScale);
  m_sessionId.store(session);
  return session != kNoAnswer;
}

void CViewerWnd::SendTextValue(uint16_t id, const CQVString& text, uint32_t value) {
  if (text.GetLength() == 0) return;
  CQVMSG msg(0, id, 0, 0);
  msg.WriteInt(value);
  msg.WriteString(text);
  SendToController(&msg);
}

void CViewerWnd::ReplaceLaunchPage(int autoConnect) {
  {
    // A page left from before the session (rows still "Connecting", its
    // discovery stopped) goes with the controller's tree: a fresh one
    // comes.
    CSurfHold render(m_scene->GetRenderLock());
    m_textEntry = nullptr;
    m_launchPage = nullptr;
  }
  ShowLaunchPage(autoConnect);
}

void CViewerWnd::RunSocketThread() {
  printf("%s\nBeginning Socket Thread!\n%s\n", kStars, kStars);
  m_runFlags.fetch_and(~((uint32_t)RUN_PAUSED | RUN_QUIET_EXIT));
  m_runFlags.fetch_or(RUN_SESSION);
  CQVServer* link = GetQVServer();
  uint32_t mode = 0;
  CQVString system, password, text;
  {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    mode = m_pendingMode;
    system = m_pendingSystem;
    password = m_pendingPassword;
    text = m_pendingText;
  }
  if (mode != 0) {
    CLaunchPageFactory* factory = GetLaunchPageFactory();
    CSurf* connecting = nullptr;
    {
      CSurfHold render(m_scene->GetRenderLock());
      if (CSurf* page = GetLaunchPage()) {
        page->SetActive(0);
        RemoveChild(page);
        AddToGarbage(page);
        m_launchPage = nullptr;
      }
      if (factory)
        connecting =
            factory->CreateConnectingPage(this, GetClientRect(0), GetClientRect(1), system);
      if (connecting) {
        AddChild(connecting);
        m_launchPage = connecting;
      }
    }
    int connected = 0;
    if (link) {
      CQuietListener listener;
      link->SetCommandLineLoginContext(0, system, password, CQVString(), CQVString(), 0);
      connected = link->Connect(&listener);
    }
    if (!connected) {
      {
        CSurfHold render(m_scene->GetRenderLock());
        if (connecting && m_launchPage == connecting) {
          RemoveChild(connecting);
          AddToGarbage(connecting);
          m_launchPage = nullptr;
        }
      }
      {
        std::lock_guard<std::mutex> hold(m_viewerLock);
        m_pendingMode = 0;
      }
      if (!IsShuttingDown()) ShowLaunchPage(0);
      return;
    }
    std::lock_guard<std::mutex> hold(m_viewerLock);
    m_pendingMode = 0;
  }
  CQVRect r0, r1;
  uint32_t insets[4];
  {
    CSurfHold render(m_scene->GetRenderLock());
    r0 = GetRect(0);
    r1 = GetRect(1);
    memcpy(insets, m_insets, sizeof insets);
  }
  InitSession(0, (uint32_t)r0.width, (uint32_t)r0.height, (uint32_t)r1.width, (uint32_t)r1.height,
              m_scale, mode, insets, text, 1.0f);
  CQVString text1, text2;
  {
    std::lock_guard<std::mutex> hold(m_viewerLock);
    text1 = m_sessionText[0];
    text2 = m_sessionText[1];
  }
  SendTextValue(kMsgSessionText1, text1, 1);
  SendTextValue(kMsgSessionText2, text2, 5);
  m_runFlags.fetch_or(RUN_LOOP_ACTIVE);
  m_state.fetch_or(STATE_SESSION_STARTED);
  bool timedOut = false;
  while (m_runFlags.load() & RUN_SESSION) {
    if (m_state.fetch_and(~(uint32_t)STATE_SIZE_REPORT) & STATE_SIZE_REPORT) SendScreenSize();
    if (!link) {
      m_runFlags.fetch_and(~(uint32_t)RUN_SESSION);
      break;
    }
    // The first pump after a loss tells the sinks (OnConnectState); a link
    // that was already gone then ends the session rather than spinning on a
    // pump that returns at once.
    const bool wasConnected = link->IsConnected();
    link->Pump(kViewerPumpMs);
    if (!wasConnected) m_runFlags.fetch_and(~(uint32_t)RUN_SESSION);
    OnSessionCycle();
    if ((m_runFlags.load() & RUN_PAUSED) && Now() - m_pauseStamp.load() > m_pauseTimeout.load()) {
      if (CZelConnection* conn = link->GetConnection()) conn->CloseConnection();
      m_runFlags.fetch_and(~((uint32_t)RUN_SESSION | RUN_PAUSED));
      CSurfHold render(m_scene->GetRenderLock());
      m_textEntry = nullptr;
      m_launchPage = nullptr;
      DeleteChildren();
      timedOut = true;
    }
  }
  if (!(m_runFlags.load() & RUN_QUIET_EXIT)) {
    m_state.fetch_and(~(uint32_t)STATE_SESSION_STARTED);
    if (m_header) {
      CSurfHold render(m_scene->GetRenderLock());
      m_header->SetMode(CHeaderBar::MODE_HIDDEN);
    }
    if (link) link->CloseConnection();
    if (CFontServer* fonts = GetFontServer()) fonts->CloseDownload();
    OnSessionEnd();
    const bool commandLine = link && link->IsCommandLineContext();
    if (!commandLine && !IsShuttingDown()) {
      if (m_bridge) m_bridge->SetWindowTitle(kViewerWindowTitle);
      ReplaceLaunchPage(timedOut ? 1 : 0);
    }
  } else {
    printf("MainWnd::RunSocketThread exiting\n");
  }
  m_runFlags.fetch_and(~(uint32_t)RUN_LOOP_ACTIVE);
}

void CViewerWnd::OnConnectState(int up) {
  if (up != 0) return;
  m_runFlags.fetch_and(~(uint32_t)RUN_SESSION);
  printf("Disconnected\n");
  CQVServer* link = GetQVServer();
  if (link && link->IsCommandLineContext() && !IsShuttingDown()) SignalExitApp(0);
}

void CViewerWnd::Pause(uint32_t seconds) {
  if (!(m_runFlags.load() & RUN_PAUSED)) {
    CQVMSG msg(0, kMsgPause, 0, 0);
    msg.WriteInt(seconds);
    SendToController(&msg);
  }
  // Time-out and start before the bit: the loop reads them once it is set.
  m_pauseTimeout.store(seconds * 1000);
  m_pauseStamp.store(Now());
  m_runFlags.fetch_or(RUN_PAUSED);
}

void CViewerWnd::Resume() {
  if (m_runFlags.load() & RUN_PAUSED) {
    CQVMSG msg(0, kMsgResume, 0, 0);
    SendToController(&msg);
  }
  m_runFlags.fetch_and(~(uint32_t)RUN_PAUSED);
}

void CViewerWnd::EndSessionQuietly() {
  m_runFlags.fetch_or(RUN_QUIET_EXIT);
  m_runFlags.fetch_and(~((uint32_t)RUN_SESSION | RUN_PAUSED));
}
