// CLauncherCheckBox: a white rounded box with a check mark and a label. A
// completed press toggles it, wherever the release lands, and tells the
// owner (OnCheckChanged) after the check mark started fading.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CLauncherIcon;
class CSurfRect;
class CSurfText;

class CLauncherCheckBox : public CLauncherSurf {
 public:
  CLauncherCheckBox(CSurf* parent, CLauncherSurf* owner, const CQVString& label, uint32_t checked);

  // --- Added operations -------------------------------------------------------
  virtual CQVString GetLabel();
  // A new state fades the check mark to 255 or 0 over 250 ms; the same
  // state changes nothing.
  virtual void SetChecked(uint32_t checked);

  uint32_t IsChecked() const { return m_checked; }
  void SetLabel(const CQVString& text);

  // A square of the height at the left (at most S(30)) for box and mark, a
  // gap, the label at most S(16) high, vertically centred.
  int Layout(const CQVRect& rect, int index) override;
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;

  CSurfRect* GetBox() const { return m_box; }
  CLauncherIcon* GetCheckMark() const { return m_check; }
  CSurfText* GetLabelText() const { return m_label; }

 private:
  CLauncherSurf* m_owner;
  CSurfRect* m_box;
  CLauncherIcon* m_check;
  CSurfText* m_label;
  uint32_t m_checked;
  uint32_t m_pressed = 0;
};
