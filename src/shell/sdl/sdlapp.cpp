#include "shell/sdl/sdlapp.h"

#include <stdio.h>
#include <stdlib.h>

#include <exception>

#include "graphics/graphstore.h"
#include "launcher/userlaunchpage.h"
#include "platform/programkind.h"
#include "platform/sleepwatch/sleepwatch.h"
#include "shell/qvcomm.h"

namespace {

[[noreturn]] void LogUncaught() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      fprintf(stderr, "uncaught exception: %s\n", x.what());
      abort();
    } catch (...) {
    }
  }
  fprintf(stderr, "uncaught exception: %s\n", "unknown");
  abort();
}

}  // namespace

void CSdlApp::LogUncaughtExceptions() {
  std::set_terminate(LogUncaught);
}

CSdlApp::CSdlApp(std::unique_ptr<CSdlShell> shell, const CommandLineLogin& login)
    : m_login(login), m_shell(std::move(shell)) {
  m_shell->SetActions(this);
}

CSdlApp::~CSdlApp() {
  m_sleepWatch.reset();
}

void CSdlApp::InitLink() {
  CQVComm::InitInstance();
  if (!m_login.systemId.empty())
    CQVComm::SetCommandLineLoginContext(m_login.systemId.c_str(), m_login.password.c_str(),
                                        m_login.userId.c_str(), m_login.access.c_str());
}

void CSdlApp::InitGraphStore() {
  if (!GetGraphicStore()) SetGraphicStore(new CGraphicStore);
}

void CSdlApp::ReleaseGraphStore() {
  CGraphicStore* store = GetGraphicStore();
  if (!store) return;
  store->ReleaseAll();
  SetGraphicStore(nullptr);
  delete store;
}

int CSdlApp::Run() {
  InitLink();
  if (!m_shell->Open()) {
    WillTerminate();
    return 1;
  }
  InitGraphStore();
  InitProgramParts();
  BeforeMainWnd();
  // The main window's first screen is the launcher's launch page, which
  // connects the command-line login context.
  InstallUserLaunchPage();
  m_shell->CreateMainWnd();
  m_sleepWatch.reset(new CSleepWatch(
      [this](bool sleeping) { m_shell->Post([this, sleeping] { OnSleepChange(sleeping); }); }));
  m_sleepWatch->Start(stderr);
  // Printed once sleep and wake are watched: whoever waits for the line may
  // send them.
  printf("App Finished Launching\n");
  fflush(stdout);
  int status = m_shell->Run();
  // No sleep or wake runs into the shut-down.
  m_sleepWatch.reset();
  std::string why = WillTerminate();
  if (!why.empty()) {
    fprintf(stderr, "%s: %s\n", IsViewerProgram() ? "viewer" : "configurator", why.c_str());
    fflush(stderr);
  }
  return status;
}

std::string CSdlApp::WillTerminate() {
  printf("applicationWillTerminate\n");
  fflush(stdout);
  m_shell->ReleaseMainWnd();
  ReleaseGraphStore();
  ReleaseProgramParts();
  std::string why = CQVComm::CommandLineEndReason();
  CQVComm::ReleaseInstance();
  return why;
}

void CSdlApp::OnSleepChange(bool sleeping) {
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

void CSdlApp::HandleSleepChange(bool sleeping) {
  printf(sleeping ? "receiveSleepNote: PrepareForSleep\n" : "receiveWakeNote: PrepareForSleep\n");
  fflush(stdout);
  WillTerminate();
  if (sleeping) return;
  // The new link gets the command-line login context again (the process
  // keeps it for this) and a new main window starts as at start.
  InitLink();
  InitGraphStore();
  InitProgramParts();
  m_shell->CreateMainWnd();
}

void CSdlApp::OnCloseWindow() {
  if (CQVComm::Connected() && !CQVComm::IsCommandLineContext()) {
    // A launcher-started session ends; the launcher comes back.
    CQVComm::Disconnect();
    return;
  }
  m_shell->SignalExitApp(0);
}

void CSdlApp::OnTerminate() {
  // Unlike the close box, a running session does not keep the program: the
  // loop ends and the shut-down releases the main window, the graphic store
  // and the link, in that order.
  m_shell->SignalExitApp(0);
}
