#include "launcher/launchcontent.h"

#include "launcher/connectdlg.h"
#include "launcher/launcherbutton.h"
#include "launcher/menubar.h"
#include "launcher/userlaunchpage.h"
#include "surf/surfscene.h"

CUserLaunchContent::CUserLaunchContent(CUserLaunchPage* page, const CQVRect& rect0,
                                       const CQVRect& rect1)
    : CLauncherSurf(page, rect0, rect1), m_page(page) {}

CUserLaunchContent::CUserLaunchContent(CUserLaunchPage* page, const CQVString& title,
                                       uint32_t flags)
    : CLauncherSurf(page), m_page(page), m_contentFlags(flags), m_title(title) {}

CUserLaunchMenubar* CUserLaunchContent::CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                                      const CQVRect& rect1) {
  if (m_contentFlags & kStdMenubar) {
    CUserLaunchStdMenubar* bar = new CUserLaunchStdMenubar(page, this, rect0, rect1);
    m_done = bar->GetDoneButton();
    return bar;
  }
  return new CUserLaunchMenubar(page, this, rect0, rect1);
}

void CUserLaunchContent::Push(CUserLaunchContent* content) {
  m_page->PushContent(content);
}

void CUserLaunchContent::Pop() {
  m_page->PopContent();
}

void CUserLaunchContent::SetDoneAlpha(uint32_t alpha) {
  if (m_done) m_done->FadeTo(alpha, CUserLaunchPage::kFadeMs);
}

// --- Command-line content -------------------------------------------------------

CUserLaunchContentCommandLine::CUserLaunchContentCommandLine(CUserLaunchPage* page,
                                                             const CQVRect& rect0,
                                                             const CQVRect& rect1)
    : CUserLaunchContent(page, rect0, rect1) {
  if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, 0, 0);
}

void CUserLaunchContentCommandLine::OnTimer() {
  if (m_dialog) return;
  m_dialog = new CConnectDlg(this);
  m_dialog->SetAlphaQuiet(0);
  AddChild(m_dialog);
  LayoutAll();
  m_dialog->FadeTo(255, CUserLaunchPage::kFadeMs);
}

int CUserLaunchContentCommandLine::Layout(const CQVRect& rect, int index) {
  if (m_dialog) m_dialog->SetRectAnimated(rect, index);
  return 1;
}
