// CSdlApp: the life of a program on the SDL shell, shared by the
// configurator and the viewer: start-up, termination, the window's close
// box, the system's terminate request and Ctrl+Q, and sleep and wake.
//
// Start-up: the link with the command-line login context (InitLink), the
// window and GL context, the graphic store, what the program needs before
// its main window (BeforeMainWnd), the launch page's factory, the main
// window (whose launch page connects a command-line context), then the
// sleep watch. Termination releases the main window, the graphic store and
// the link, in that order; sleep does the same without ending the process,
// and wake makes them again with a new main window, which starts as at
// start: a window without one would stay dead. A command-line start that
// ends because its login failed or its link ended says why in one line on
// standard error; the exit status stays what the session's end chose.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/cmdline.h"
#include "shell/sdl/sdlshell.h"

class CSleepWatch;

class CSdlApp : public CShellActions {
 public:
  CSdlApp(std::unique_ptr<CSdlShell> shell, const CommandLineLogin& login);
  ~CSdlApp() override;

  // Runs the program; its exit status.
  int Run();
  // From now on an uncaught exception is logged ("uncaught exception: %s")
  // before the process aborts.
  static void LogUncaughtExceptions();

  // --- CShellActions (main thread) --------------------------------------------
  // The close box and Ctrl+Q: a launcher-started session ends and the
  // launcher comes back; otherwise the program ends with 0.
  void OnCloseWindow() override;
  void OnTerminate() override;

 protected:
  // The link, with the command-line login context when the command line
  // named a system.
  virtual void InitLink();
  // Runs at start-up after the graphic store, before the main window.
  virtual void BeforeMainWnd() {}
  // The program's own globals: made after the graphic store at start-up and
  // on wake, released after it at termination and sleep.
  virtual void InitProgramParts() {}
  virtual void ReleaseProgramParts() {}

  CSdlShell& Shell() { return *m_shell; }
  const CommandLineLogin& Login() const { return m_login; }

 private:
  static void InitGraphStore();
  static void ReleaseGraphStore();
  // The shut-down; answers why a command-line start ended (empty when
  // there is nothing to say), asked once the threads that use the link
  // have stopped and before the link goes.
  std::string WillTerminate();
  // Main thread: a sleep (true) or wake (false) from the sleep watch.
  void OnSleepChange(bool sleeping);
  void HandleSleepChange(bool sleeping);

  CommandLineLogin m_login;
  std::unique_ptr<CSdlShell> m_shell;
  std::unique_ptr<CSleepWatch> m_sleepWatch;
  std::deque<bool> m_sleepChanges;  // main thread
  bool m_sleepBusy = false;         // main thread
};
