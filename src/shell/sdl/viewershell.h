// CViewerShell: the SDL shell as the viewer uses it. Frames render on the
// main thread (the animation thread's redraw waits for it there), the main
// window is the viewer's (CViewerWnd), and keys follow the viewer's map:
// Return, keypad Enter and Backspace are the characters 13, 13 and 8,
// Delete and the arrows the key values 46, 37, 39, 40 and 38; every other
// key types its text through SDL's text input. Ctrl+C and Ctrl+V copy and
// paste and Ctrl+Q asks what the close box asks, as in the configurator;
// the viewer has no about box.
#pragma once

#include "shell/sdl/sdlshell.h"

class CViewerShell : public CSdlShell {
 public:
  CViewerShell();

  static Options ViewerOptions();
  // The window key code of an SDL key: keypad Enter is 76 (the configurator
  // takes it as Return, 36); the rest as sdlinput::KeyCode.
  static int ViewerKeyCode(SDL_Keycode key);
  // The viewer's map of an SDL key (CViewerWnd::MapShellKey of its code):
  // 1 for a character, 2 for a key value (in *value), 0 when the key's text
  // is typed instead.
  static int MapKey(SDL_Keycode key, uint32_t* value);

  // --- CShellBridge ---------------------------------------------------------
  // The audio recorder asks before it starts; this shell is always ready.
  int IsReady() override { return 1; }

 protected:
  CMainWnd* MakeMainWnd(uint32_t scale) override;
  void OnKeyDown(const SDL_KeyboardEvent& key) override;
};
