// CLaunchPageFactory: makes the launcher's launch page for the main window
// (at construction without a link, and when a session ends outside the
// command-line context). The launcher installs one; until then the main
// window shows no launch page.
#pragma once

#include "util/qvrect.h"
#include "util/qvstring.h"

class CSurf;

class CLaunchPageFactory {
 public:
  virtual ~CLaunchPageFactory() {}
  // A new page with the given parent and client rectangles, not yet linked
  // as a child; autoConnect 1 lets the start page connect to a saved
  // controller by itself.
  virtual CSurf* CreateLaunchPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                  int autoConnect) = 0;
  // The page shown while the viewer connects to a handed-over system by
  // itself, not yet linked; none by default.
  virtual CSurf* CreateConnectingPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                      const CQVString& systemName) {
    return nullptr;
  }
};

CLaunchPageFactory* GetLaunchPageFactory();
void SetLaunchPageFactory(CLaunchPageFactory* factory);
