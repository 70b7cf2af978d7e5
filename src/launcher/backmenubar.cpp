#include "launcher/backmenubar.h"

#include <algorithm>

#include "launcher/launchcontent.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"

namespace {
constexpr uint32_t kBackSlot = 13;
}  // namespace

CBackTitleMenubar::CBackTitleMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                                     const CQVRect& rect1, const CQVString& title)
    : CUserLaunchMenubar(page, content, rect0, rect1) {
  m_back = new CLauncherButton(this, kBackSlot, CLauncherButton::IconForm{},
                               CLauncherButton::kTransparent);
  AddChild(m_back);
  m_title = AddText(title, 1, 18);
}

int CBackTitleMenubar::Layout(const CQVRect& rect, int index) {
  const int32_t m = LauncherScale(8);
  const CQVRect r = LauncherInset(rect, m, m, m, m);
  m_title->SetRectAnimated(r, index);
  m_back->SetRectAnimated(CQVRect(r.x, r.y, std::min(r.height, r.width), r.height), index);
  return 1;
}

int CBackTitleMenubar::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (child && child == m_back) {
    GetContent()->Pop();
    return 1;
  }
  return 0;
}

CQVRect LauncherWaitBeside(const CQVRect& r, int32_t textWidth, int32_t side, int32_t gap,
                           int32_t minX, int32_t rightGap) {
  const int64_t textX = (int64_t)r.x + ((int64_t)r.width - textWidth) / 2;
  int64_t x = textX - gap - side;
  if (x < minX) x = (int64_t)r.x + r.width - rightGap - side;
  const int64_t y = (int64_t)r.y + ((int64_t)r.height - side) / 2;
  return CQVRect((int32_t)x, (int32_t)y, side, side);
}
