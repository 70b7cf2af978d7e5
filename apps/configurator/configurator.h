// CConfigurator: the configurator's application object. It owns the SDL
// shell and keeps the program's life: start-up, termination, the window's
// close box and shortcuts, and sleep and wake.
//
// Start-up: the link and its command-line login context (main), the window
// and GL context, the graphic store, the trace manager, the main window (whose launch page
// connects), then the sleep watch. Termination releases the main window,
// the graphic store, the trace manager and the link, in that order; sleep does the same
// without ending the process, and wake makes them again with a new main
// window, which connects as at start.
#pragma once

#include <deque>
#include <memory>

#include "platform/cmdline.h"
#include "shell/sdl/sdlshell.h"

class CSleepWatch;

class CConfigurator : public CShellActions {
 public:
  explicit CConfigurator(const CommandLineLogin& login);
  ~CConfigurator() override;

  // Runs the program; its exit status.
  int Run();

  // --- CShellActions (main thread) --------------------------------------------
  void OnCloseWindow() override;
  void OnCloseConnection() override;
  void OnAbout() override;

  // The about box's text.
  static constexpr const char* kAboutText = "8.8 Build 26.2 Rel";

 private:
  // The link with the command-line login context.
  void InitLink();
  static void InitGraphStore();
  static void ReleaseGraphStore();
  // The program's trace manager, made after the graphic store and released
  // after it.
  void InitTraceManager();
  static void ReleaseTraceManager();
  void WillTerminate();
  // Main thread: a sleep (true) or wake (false) from the sleep watch.
  void OnSleepChange(bool sleeping);
  void HandleSleepChange(bool sleeping);

  CommandLineLogin m_login;
  CSdlShell m_shell;
  std::unique_ptr<CSleepWatch> m_sleepWatch;
  std::deque<bool> m_sleepChanges;  // main thread
  bool m_sleepBusy = false;         // main thread
};
