// CAdvSettingsPage: "Advanced Settings", a content with room for one
// option row (none is made today) under a menubar with a back button.
#pragma once

#include <stdint.h>

#include "launcher/backmenubar.h"
#include "launcher/launchcontent.h"

class CAdvSettingsPage : public CUserLaunchContent {
 public:
  static constexpr int32_t kItemHeight = 40;
  // 40 x 3 + (16 + 16 + 8) x 2 high at most; 400 wide.
  static constexpr int32_t kMaxWidth = 400;
  static constexpr int32_t kMaxHeight = 40 * 3 + (16 + 16 + 8) * 2;

  CAdvSettingsPage(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1);

  CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                    const CQVRect& rect1) override;
  // R reduced to at most S(400) x S(200) around its centre; the item, if
  // any, takes its top strip of S(40).
  int Layout(const CQVRect& rect, int index) override;
  // The option's check box changes nothing.
  void OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) override {}

  // The option row; none is made.
  CLauncherSurf* GetItem() const { return m_item; }
  // The area the page's rows share, as the last layout placed it.
  const CQVRect& GetArea(int index) const { return m_area[index ? 1 : 0]; }

 private:
  CLauncherSurf* m_item = nullptr;
  CQVRect m_area[2];
};

class CAdvSettingsMenuBar : public CBackTitleMenubar {
 public:
  CAdvSettingsMenuBar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                      const CQVRect& rect1);
};
