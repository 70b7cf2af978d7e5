// What the launcher pages need of the main window beyond the surface scene
// and CSurfHost. The main window implements this interface and installs
// itself with SetLauncherHost once it exists (null before and after); tests
// install a recording double.
#pragma once

#include <stdint.h>

#include <string>

#include "util/qvrect.h"
#include "util/qvstring.h"

class CLauncherHost {
 public:
  virtual ~CLauncherHost() {}

  // A connect step succeeded: the session thread starts unless it runs.
  // The title is the chosen controller's name or empty (only the viewer's
  // header bar shows it).
  virtual void StartSessionThread(const CQVString& title) = 0;
  // The same, asked by a connect step's own thread the moment its login
  // succeeded, so that the session need not wait for the launcher frame
  // being drawn: takes no scene lock and touches no surface. False where
  // the window's start needs the frame thread; the step then asks
  // StartSessionThread from there. Base: false.
  virtual bool StartSessionThreadNow() { return false; }
  // Ends the program with this exit status (the command-line path's
  // failed connect).
  virtual void SignalExitApp(int status) = 0;
  // A launch page goes: the main window forgets it.
  virtual void ClearLaunchPage() = 0;
  // The launch page `page` goes: the main window forgets it only while it
  // still holds that page (a page freed from the garbage after another
  // took its place must not clear the newer one). Base: ClearLaunchPage.
  virtual void ForgetLaunchPage(const void* page) { ClearLaunchPage(); }
  virtual void LaunchBrowser(const std::string& url) = 0;
  // 0 while the viewer's window is inactive; always 1 in the
  // configurator.
  virtual int IsActive() = 0;
  // The login type connect steps give the link: 11 in the configurator,
  // 0 in the viewer.
  virtual int LoginType() = 0;
  // The main window's client rectangle of orientation 0 or 1.
  virtual CQVRect LauncherClientRect(int orientation) = 0;
};

CLauncherHost* GetLauncherHost();
void SetLauncherHost(CLauncherHost* host);
