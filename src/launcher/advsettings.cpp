#include "launcher/advsettings.h"

#include <algorithm>

#include "launcher/userlaunchpage.h"

CAdvSettingsPage::CAdvSettingsPage(CUserLaunchPage* page, const CQVRect& rect0,
                                   const CQVRect& rect1)
    : CUserLaunchContent(page, rect0, rect1) {}

CUserLaunchMenubar* CAdvSettingsPage::CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                                    const CQVRect& rect1) {
  return new CAdvSettingsMenuBar(page, this, rect0, rect1);
}

int CAdvSettingsPage::Layout(const CQVRect& rect, int index) {
  const int32_t w = std::min(rect.width, LauncherScale(kMaxWidth));
  const int32_t h = std::min(rect.height, LauncherScale(kMaxHeight));
  const CQVRect area(rect.x + (rect.width - w) / 2, rect.y + (rect.height - h) / 2, w, h);
  m_area[index ? 1 : 0] = area;
  if (m_item)
    m_item->SetRectAnimated(
        CQVRect(area.x, area.y, area.width, std::min(area.height, LauncherScale(kItemHeight))),
        index);
  return 1;
}

CAdvSettingsMenuBar::CAdvSettingsMenuBar(CSurf* page, CUserLaunchContent* content,
                                         const CQVRect& rect0, const CQVRect& rect1)
    : CBackTitleMenubar(page, content, rect0, rect1, CQVString("Advanced Settings")) {}
