#include "launcher/menubar.h"

#include <algorithm>

#include "launcher/launchcontent.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"

namespace {
// The back button's icon slot.
constexpr uint32_t kBackSlot = 13;
}  // namespace

CUserLaunchMenubar::CUserLaunchMenubar(CSurf* page, CUserLaunchContent* content,
                                       const CQVRect& rect0, const CQVRect& rect1)
    : CLauncherSurf(page, rect0, rect1), m_content(content) {}

CUserLaunchStdMenubar::CUserLaunchStdMenubar(CSurf* page, CUserLaunchContent* content,
                                             const CQVRect& rect0, const CQVRect& rect1)
    : CUserLaunchMenubar(page, content, rect0, rect1) {
  Build(content->GetTitle(), content->GetContentFlags());
}

CUserLaunchStdMenubar::CUserLaunchStdMenubar(CSurf* page, CUserLaunchContent* content,
                                             const CQVRect& rect0, const CQVRect& rect1,
                                             const CQVString& title, uint32_t flags)
    : CUserLaunchMenubar(page, content, rect0, rect1), m_titleInset(8) {
  Build(title, flags);
}

void CUserLaunchStdMenubar::Build(const CQVString& title, uint32_t flags) {
  if (flags & CUserLaunchContent::kBackButton) {
    m_back = new CLauncherButton(this, kBackSlot, CLauncherButton::IconForm{},
                                 CLauncherButton::kTransparent);
    AddChild(m_back);
  }
  if (flags & CUserLaunchContent::kDoneButton) m_done = AddButton(CQVString("Done"), 5);
  m_title = AddText(title, 1, 18);
}

int CUserLaunchStdMenubar::Layout(const CQVRect& rect, int index) {
  const int32_t m = LauncherScale(8);
  const int32_t v = LauncherScale(m_titleInset);
  m_title->SetRectAnimated(LauncherInset(rect, m, v, m, v), index);
  const CQVRect r = LauncherInset(rect, m, m, m, m);
  if (m_done) {
    const int32_t w = std::min<int64_t>((int64_t)r.height * 2, r.width);
    m_done->SetRectAnimated(CQVRect(r.x + r.width - w, r.y, w, r.height), index);
  }
  if (m_back)
    m_back->SetRectAnimated(CQVRect(r.x, r.y, std::min(r.height, r.width), r.height), index);
  return 1;
}

int CUserLaunchStdMenubar::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  CUserLaunchContent* content = GetContent();
  if (child && child == m_back) {
    if (!content->OnBack(child)) content->Pop();
    return 1;
  }
  if (child && child == m_done) {
    content->OnDone(child);
    return 1;
  }
  return 0;
}
