// What the surface toolkit needs of the launcher, which sits above it: ids
// for surfaces the client builds itself, a round icon button that reports
// its activation to its parent, an icon surface, and the listener that
// launcher surfaces are to the edit texts they hold. The launcher installs
// its own hooks; until then the defaults here serve (a counter, a round
// button, an image-store surface).
#pragma once

#include <stdint.h>

#include "util/qvrect.h"

class CSurf;
class CSurfEditText;

// A surface that hears of its edit texts' focus and changes. The edit text
// made with a parent takes the parent as listener when it is one.
class CEditTextListener {
 public:
  virtual ~CEditTextListener() {}
  // A press gave the edit text the focus.
  virtual void OnEditFocus(CSurfEditText* edit) {}
  // The text changed by typing, deletion or SetText.
  virtual void OnTextChanged(CSurfEditText* edit) {}
  // Return was typed in a single-line edit text.
  virtual void OnEditReturn(CSurfEditText* edit) {}
};

class CSurfLauncherHooks {
 public:
  virtual ~CSurfLauncherHooks() {}
  // The next id of the process-wide client surface counter (post-increment).
  virtual uint32_t NextSurfaceID();
  // A round icon button showing graphic-store image imageId that calls its
  // parent's OnChildCommand(button, 0, 0) when it is pressed and released
  // inside. Linked under the parent.
  virtual CSurf* MakeIconButton(CSurf* parent, uint32_t imageId, uint32_t style);
  // An image-store surface whose graphic-store slot the caller sets
  // afterwards. Linked under the parent.
  virtual CSurf* MakeIcon(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
};

// The installed hooks, or the defaults. Install at start-up, before any
// surface is built; the hooks must outlive every surface.
CSurfLauncherHooks* GetSurfLauncherHooks();
void SetSurfLauncherHooks(CSurfLauncherHooks* hooks);
