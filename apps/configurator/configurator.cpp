#include "configurator.h"

#include <stdio.h>

#include "graphics/graphstore.h"
// The launcher's launch page joins the build on its own branch; until then
// the window shows no first screen.
#if __has_include("launcher/userlaunchpage.h")
#include "launcher/userlaunchpage.h"
#define OVRA_HAVE_LAUNCH_PAGE 1
#endif
#include "platform/notify.h"
#include "platform/sleepwatch/sleepwatch.h"
#include "comm/qvserver.h"
#include "shell/qvcomm.h"
#include "shell/tracemanager.h"

namespace {

CSdlShell::Options ShellOptions() {
  CSdlShell::Options options;
  options.title = "OVRA Configurator";
  return options;
}

}  // namespace

CConfigurator::CConfigurator(const CommandLineLogin& login)
    : m_login(login), m_shell(ShellOptions()) {
  m_shell.SetActions(this);
}

CConfigurator::~CConfigurator() {
  m_sleepWatch.reset();
}

void CConfigurator::InitLink() {
  CQVComm::InitInstance();
  CQVComm::SetCommandLineLoginContext(m_login.systemId.c_str(), m_login.password.c_str(),
                                      m_login.userId.c_str(), m_login.access.c_str());
}

void CConfigurator::InitGraphStore() {
  if (!GetGraphicStore()) SetGraphicStore(new CGraphicStore);
}

void CConfigurator::ReleaseGraphStore() {
  CGraphicStore* store = GetGraphicStore();
  if (!store) return;
  store->ReleaseAll();
  SetGraphicStore(nullptr);
  delete store;
}

void CConfigurator::InitTraceManager() {
  if (GetTraceManager()) return;
  // Trace windows outlive a main window: the manager reports their closing
  // to whichever link is current.
  SetTraceManager(new CTraceManager(&m_shell, [](CQVMSG* msg) {
    if (CQVServer* link = GetQVServer()) link->SendMsg(msg);
  }));
}

void CConfigurator::ReleaseTraceManager() {
  CTraceManager* traces = GetTraceManager();
  if (!traces) return;
  SetTraceManager(nullptr);
  delete traces;
}

int CConfigurator::Run() {
  InitLink();
  if (!m_shell.Open()) {
    WillTerminate();
    return 1;
  }
  InitGraphStore();
  InitTraceManager();
  // The main window's first screen is the launcher's launch page, which
  // connects the command-line login context.
#ifdef OVRA_HAVE_LAUNCH_PAGE
  InstallUserLaunchPage();
#endif
  m_shell.CreateMainWnd();
  m_sleepWatch.reset(new CSleepWatch([this](bool sleeping) {
    m_shell.Post([this, sleeping] { OnSleepChange(sleeping); });
  }));
  m_sleepWatch->Start(stderr);
  // Printed once sleep and wake are watched: whoever waits for the line may
  // send them.
  printf("App Finished Launching\n");
  fflush(stdout);
  int status = m_shell.Run();
  // No sleep or wake runs into the shut-down.
  m_sleepWatch.reset();
  WillTerminate();
  return status;
}

void CConfigurator::WillTerminate() {
  printf("applicationWillTerminate\n");
  fflush(stdout);
  m_shell.ReleaseMainWnd();
  ReleaseGraphStore();
  ReleaseTraceManager();
  CQVComm::ReleaseInstance();
}

void CConfigurator::OnSleepChange(bool sleeping) {
  // A change that arrives while another is handled (its waits run queued
  // calls) is handled after it, in order.
  m_sleepChanges.push_back(sleeping);
  if (m_sleepBusy) return;
  m_sleepBusy = true;
  while (!m_sleepChanges.empty()) {
    bool next = m_sleepChanges.front();
    m_sleepChanges.pop_front();
    HandleSleepChange(next);
  }
  m_sleepBusy = false;
}

void CConfigurator::HandleSleepChange(bool sleeping) {
  printf(sleeping ? "receiveSleepNote: PrepareForSleep\n" : "receiveWakeNote: PrepareForSleep\n");
  fflush(stdout);
  WillTerminate();
  if (sleeping) return;
  // The new link gets the command-line login context again and a new main
  // window connects with it: without one the window would stay dead.
  InitLink();
  InitGraphStore();
  InitTraceManager();
  m_shell.CreateMainWnd();
}

void CConfigurator::OnCloseWindow() {
  if (CQVComm::Connected() && !CQVComm::IsCommandLineContext()) {
    // A launcher-started session ends; the launcher comes back.
    CQVComm::Disconnect();
    return;
  }
  m_shell.SignalExitApp(0);
}

void CConfigurator::OnCloseConnection() {
  if (CQVComm::Connected()) CQVComm::Disconnect();
  if (CQVComm::IsCommandLineContext()) m_shell.SignalExitApp(0);
}

void CConfigurator::OnAbout() {
  ShowNotification("About OVRA Configurator", kAboutText);
}
