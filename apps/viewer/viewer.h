// CViewer: the viewer's application object, the shared program life on the
// SDL shell (CSdlApp) on the viewer's shell (rendering on the main thread,
// its main window and key map). Without a system on the command line the
// launcher asks the user; before the first main window a saved controller
// list is made from the user default "QVUserName" when none exists. The
// viewer has no about box.
#pragma once

#include "shell/sdl/sdlapp.h"

class CViewer : public CSdlApp {
 public:
  explicit CViewer(const CommandLineLogin& login);

  void OnAbout() override {}

 protected:
  void BeforeMainWnd() override;
};
