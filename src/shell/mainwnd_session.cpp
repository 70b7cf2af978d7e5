// The main window's session: the session thread that pumps the link, the
// end of a session, pause and resume.
#include <atomic>

#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "comm/zelconnection.h"
#include "shell/launchpagefactory.h"
#include "shell/mainwnd.h"
#include "shell/shellbridge.h"
#include "surf/surfscene.h"

namespace {
std::atomic<CLaunchPageFactory*> g_launchPageFactory{nullptr};

constexpr uint16_t kMsgPause = 20205;
constexpr uint16_t kMsgResume = 20206;

// Set on the session thread: a stop made from there (a message it
// dispatches) only clears the run bit, it cannot wait for itself.
thread_local bool t_sessionThread = false;
}  // namespace

CLaunchPageFactory* GetLaunchPageFactory() {
  return g_launchPageFactory.load(std::memory_order_acquire);
}

void SetLaunchPageFactory(CLaunchPageFactory* factory) {
  g_launchPageFactory.store(factory, std::memory_order_release);
}

// --- Session thread -------------------------------------------------------------------

void CMainWnd::StartSessionThread() {
  m_files.BeginSession();
  StartThread(&m_sessionThread, &m_sessionThreadRunning, RUN_SESSION, &CMainWnd::RunSessionThread);
}

bool CMainWnd::StartSessionThreadNow() {
  StartSessionThread();
  return true;
}

void CMainWnd::RunSessionThread() {
  t_sessionThread = true;
  RunSocketThread();
}

void CMainWnd::StopSessionThread() {
  m_runFlags.fetch_and(~(uint32_t)RUN_SESSION);
  // A file panel holds its dispatching thread until it ends, and so does
  // the version alert's wait.
  m_files.StopPrompts();
  {
    std::lock_guard<std::mutex> hold(m_versionLock);
  }
  m_versionStop.notify_all();
  if (t_sessionThread) return;
  // The ending session may wait for the main thread (the title): the wait
  // runs the shell's pending calls.
  JoinThread(&m_sessionThread, &m_sessionThreadRunning);
  m_runFlags.fetch_and(~(uint32_t)RUN_PAUSED);
}

void CMainWnd::EndSessionByController() {
  m_runFlags.fetch_or(RUN_ENDED_BY_CONTROLLER);
  m_runFlags.fetch_and(~(uint32_t)RUN_SESSION);
}

void CMainWnd::RunSocketThread() {
  StartSession();
  while (m_runFlags.load() & RUN_SESSION) {
    CQVServer* link = GetQVServer();
    if (!link || !link->IsConnected()) break;
    link->Pump(SessionPumpMs());
    OnSessionCycle();
    if ((m_runFlags.load() & RUN_PAUSED) && Now() - m_pauseStamp.load() > m_pauseTimeout.load()) {
      link->CloseConnection();
      m_runFlags.fetch_and(~(uint32_t)(RUN_SESSION | RUN_PAUSED));
    }
  }
  EndSession();
}

void CMainWnd::OnSessionCycle() {
  // A chunk only when the link takes it now: a slow controller never holds
  // the loop in a send.
  if (!m_files.HasUpload()) return;
  CQVServer* link = GetQVServer();
  CZelConnection* conn = link ? link->GetConnection() : nullptr;
  if (conn && conn->IsWritable()) m_files.SendUploadChunk();
}

uint32_t CMainWnd::SessionPumpMs() {
  return m_files.HasUpload() ? kUploadPumpMs : kSessionPumpMs;
}

void CMainWnd::OnSessionEnd() {
  m_files.EndSession();
  EndLocalParts();
}

void CMainWnd::EndSession() {
  OnSessionEnd();
  CQVServer* link = GetQVServer();
  if (link && link->IsCommandLineContext()) {
    SignalExitApp(0);
    return;
  }
  ShowTitle(WindowTitle());
  ShowLaunchPage(0);
}

void CMainWnd::ShowLaunchPage(int autoConnect) {
  CLaunchPageFactory* factory = GetLaunchPageFactory();
  {
    CSurfHold render(m_scene->GetRenderLock());
    if (GetLaunchPage()) return;
    // The controller's tree goes with its session.
    DeleteChildren();
    if (factory) {
      CSurf* page =
          factory->CreateLaunchPage(this, GetClientRect(0), GetClientRect(1), autoConnect);
      if (page) {
        AddChild(page);
        m_launchPage = page;
      }
    }
    // The root's flags are the frame loop's too: written under its lock.
    SetFlags(GetFlags() | SURF_FLAG_REDRAW);
  }
}

// --- Pause -----------------------------------------------------------------------------

void CMainWnd::Pause(uint32_t seconds) {
  if (!(m_runFlags.load() & RUN_PAUSED)) {
    CQVMSG msg(0, kMsgPause, 0, 0);
    SendToController(&msg);
  }
  m_pauseTimeout.store(seconds * 1000);
  m_pauseStamp.store(Now());
  m_runFlags.fetch_or(RUN_PAUSED);
}

void CMainWnd::Resume() {
  if (!(m_runFlags.load() & RUN_PAUSED)) return;
  CQVMSG msg(0, kMsgResume, 0, 0);
  SendToController(&msg);
  m_runFlags.fetch_and(~(uint32_t)RUN_PAUSED);
}
