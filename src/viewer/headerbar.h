// CHeaderBar: the viewer's bar along the top of a display: a back chevron
// and a title inside one press area; a completed press closes the
// controller link (the session loop then ends the session). The main window
// keeps it outside its child list, reserves its height on a display where
// it shows, draws it over the tree and offers it pointer events first.
//
// Threads: layout and input under the render-tree lock; the mode is read by
// the main thread and written by the session thread, so it is atomic.
#pragma once

#include <stdint.h>

#include <atomic>

#include "launcher/launchersurf.h"

class CLauncherButton;
class CLauncherIcon;
class CLauncherText;

class CHeaderBar : public CLauncherSurf {
 public:
  // The chevron's graphic-store slot.
  static constexpr uint32_t kChevronSlot = 13;
  enum : uint32_t { MODE_HIDDEN = 0, MODE_SHOWN = 1 };

  explicit CHeaderBar(CSurf* parent);

  void SetTitle(const CQVString& text);
  CQVString GetTitle() const;
  // Shown only in mode 1 and never on display index 0.
  int IsVisible(int index) override;
  // From the left: S(8), the chevron square of side H, S(8), the title; the
  // press area covers the title's text width and S(8) more.
  int Layout(const CQVRect& rect, int index) override;
  // The press area was released after a press: closes the link; handled.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  uint32_t GetBarHeight() const { return m_height; }
  uint32_t GetMode() const { return m_mode.load(); }
  void SetMode(uint32_t mode) { m_mode.store(mode); }

  CLauncherButton* GetPressArea() const { return m_press; }
  CLauncherIcon* GetIcon() const { return m_icon; }
  CLauncherText* GetTitleText() const { return m_title; }

 private:
  CLauncherButton* m_press;
  CLauncherIcon* m_icon;
  CLauncherText* m_title;
  uint32_t m_height;
  std::atomic<uint32_t> m_mode{MODE_HIDDEN};
};
