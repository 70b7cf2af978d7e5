// CEditBox: the launcher's text entry: a dark rounded background, an
// optional white outline and an edit text inset by S(10) at both sides.
// The parent listens to it: every change of the text reaches the parent's
// OnTextChanged with the edit text.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CSurfEditText;
class CSurfRect;

class CEditBox : public CLauncherSurf {
 public:
  // Mode flags: bit 0 shows the text as bullets (the last typed character
  // readable for about a second). The hint is kept; nothing shows it.
  CEditBox(CSurf* parent, const CQVString& text, const CQVString& hint, int outline,
           uint32_t modeFlags);

  // Enables or disables the edit text (disabling ends editing); the
  // background fades to 64 or 32 and the outline to 255 or 128 (250 ms).
  void SetEnabled(int enabled);
  // Replaces the text without a change notification.
  void SetText(const CQVString& text);
  CQVString GetText() const;
  // Tab in this box moves the focus to the other box's edit text, Shift+Tab
  // in the other box back here.
  void SetTabNext(CEditBox* other);
  const CQVString& GetHint() const { return m_hint; }

  // Background and outline get rect, the edit text rect less S(10) at its
  // left and right.
  int Layout(const CQVRect& rect, int index) override;
  // Passed on to the parent's OnTextChanged.
  void OnTextChanged(CSurfEditText* edit) override;
  // Return: passed on to the parent's OnEditReturn.
  void OnEditReturn(CSurfEditText* edit) override;

  CSurfRect* GetBackground() const { return m_background; }
  CSurfRect* GetOutline() const { return m_outline; }
  CSurfEditText* GetEditText() const { return m_edit; }

 private:
  CEditTextListener* m_listener;
  CSurfRect* m_background;
  CSurfRect* m_outline = nullptr;
  CSurfEditText* m_edit;
  CQVString m_hint;
};
