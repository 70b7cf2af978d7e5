#include "shell/sdl/viewershell.h"

#include "shell/sdl/sdlinput.h"
#include "viewer/viewerwnd.h"

CViewerShell::CViewerShell() : CSdlShell(ViewerOptions()) {}

CSdlShell::Options CViewerShell::ViewerOptions() {
  Options options;
  options.title = CMainWnd::kViewerWindowTitle;
  options.renderOnMain = true;
  return options;
}

int CViewerShell::ViewerKeyCode(SDL_Keycode key) {
  return key == SDLK_KP_ENTER ? 76 : sdlinput::KeyCode(key);
}

int CViewerShell::MapKey(SDL_Keycode key, uint32_t* value) {
  int code = ViewerKeyCode(key);
  return code < 0 ? 0 : CViewerWnd::MapShellKey((uint32_t)code, value);
}

CMainWnd* CViewerShell::MakeMainWnd(uint32_t scale) {
  return new CViewerWnd(this, scale, nullptr, Media());
}

void CViewerShell::OnKeyDown(const SDL_KeyboardEvent& key) {
  if (HandleQuitKey(key)) return;
  auto* wnd = static_cast<CViewerWnd*>(MainWnd());
  if (!wnd) return;
  int code = ViewerKeyCode(key.keysym.sym);
  if (code >= 0) {
    // Keys outside the map (Page Up and Down) do nothing here.
    wnd->OnShellKey((uint32_t)code);
    return;
  }
  // Copy and paste; plain keys arrive as text input.
  HandleWindowKey(key);
}
