#include "configurator.h"

#include <stdio.h>

#include "graphics/graphstore.h"
#include "platform/notify.h"
#include "platform/sleepwatch/sleepwatch.h"
#include "shell/qvcomm.h"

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

int CConfigurator::Run() {
  InitLink();
  if (!m_shell.Open()) {
    WillTerminate();
    return 1;
  }
  InitGraphStore();
  m_shell.CreateMainWnd();
  printf("App Finished Launching\n");
  fflush(stdout);
  m_sleepWatch.reset(new CSleepWatch([this](bool sleeping) {
    m_shell.Post([this, sleeping] { OnSleepChange(sleeping); });
  }));
  m_sleepWatch->Start(stderr);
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
  CQVComm::ReleaseInstance();
}

void CConfigurator::OnSleepChange(bool sleeping) {
  printf(sleeping ? "receiveSleepNote: PrepareForSleep\n" : "receiveWakeNote: PrepareForSleep\n");
  fflush(stdout);
  WillTerminate();
  if (sleeping) return;
  // The new link gets the command-line login context again and a new main
  // window connects with it: without one the window would stay dead.
  InitLink();
  InitGraphStore();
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
