#include "viewer.h"

#include "shell/sdl/viewershell.h"
#include "viewer/controllerlistinit.h"

CViewer::CViewer(const CommandLineLogin& login)
    : CSdlApp(std::make_unique<CViewerShell>(), login) {}

void CViewer::BeforeMainWnd() {
  // Its start page reads the list.
  InitControllerList();
}
