// CConfigurator: the configurator's application object, the shared program
// life on the SDL shell (CSdlApp) with the configurator's window title and
// its about text (F1). Its command line always names a system.
#pragma once

#include "shell/sdl/sdlapp.h"

class CConfigurator : public CSdlApp {
 public:
  explicit CConfigurator(const CommandLineLogin& login);

  // F1.
  void OnAbout() override;

  // The about box's text.
  static constexpr const char* kAboutText = "8.8 Build 26.2 Rel";
};
