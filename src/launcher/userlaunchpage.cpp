#include "launcher/userlaunchpage.h"

#include <algorithm>

#include "comm/qvserver.h"
#include "launcher/connectingpage.h"
#include "launcher/launchcontent.h"
#include "launcher/launcherhost.h"
#include "launcher/launchericon.h"
#include "launcher/menubar.h"
#include "launcher/passcode.h"
#include "launcher/passcodepage.h"
#include "launcher/userlaunchcontentstart.h"
#include "shell/launchpagefactory.h"
#include "surf/surf_rect.h"

namespace {

// The top strip of r, S(kMenubarHeight) high, moved right by dx.
CQVRect TopStrip(const CQVRect& r, int32_t dx) {
  CQVRect s = r;
  s.height = std::min(r.height, LauncherScale(CUserLaunchPage::kMenubarHeight));
  s.x = SurfWrap((int64_t)s.x + dx);
  return s;
}

CQVRect Shifted(const CQVRect& r, int32_t dx) {
  CQVRect s = r;
  s.x = SurfWrap((int64_t)s.x + dx);
  return s;
}

void MarkForPurge(CSurf* surface) {
  surface->SetFlags2(surface->GetFlags2() | 1);
}

class CUserLaunchPageFactory : public CLaunchPageFactory {
 public:
  CSurf* CreateLaunchPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                          int autoConnect) override {
    return new CUserLaunchPage(parent, rect0, rect1, autoConnect ? 1 : 0);
  }
  CSurf* CreateConnectingPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                              const CQVString& systemName) override {
    return new CConnectingPage(parent, rect0, rect1, systemName);
  }
};

CUserLaunchPageFactory g_factory;

}  // namespace

CLaunchPageFactory* UserLaunchPageFactory() {
  return &g_factory;
}

CUserLaunchPage::CUserLaunchPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1,
                                 uint32_t autoConnect)
    : CLauncherSurf(parent, rect0, rect1), m_autoConnect(autoConnect) {
  m_background = new CLauncherIcon(this, 1, rect0, rect1);
  m_background->SetImageId(kBackgroundSlot);
  AddChild(m_background);
  const CQVRect none(0, 0, 0, 0);
  m_backdrop = new CSurfRect(this, 0xFFFFFFFFu, none, none, 0xFFFFFF, 1);
  // Faded in by the first layout.
  m_backdrop->SetAlphaQuiet(0);
  AddChild(m_backdrop);

  CUserLaunchContent* first = CreateFirstContent(rect0, rect1);
  AddChild(first);
  m_contents[0] = first;
  m_menubars[0] = first->CreateMenubar(this, rect0, rect1);
  AddChild(m_menubars[0]);
  m_depth = 1;
}

CUserLaunchPage::~CUserLaunchPage() {
  if (CLauncherHost* host = GetLauncherHost()) host->ForgetLaunchPage(this);
}

CUserLaunchContent* CUserLaunchPage::CreateFirstContent(const CQVRect& rect0,
                                                        const CQVRect& rect1) {
  // 1. A program started with a login context only shows its connect
  // dialog.
  CQVServer* link = GetQVServer();
  if (link && link->IsCommandLineContext())
    return new CUserLaunchContentCommandLine(this, rect0, rect1);
  // 2. A stored pass code is asked for first.
  if (ReadPasscode().IsSet())
    return new CPasscodePage(this, rect0, rect1, CPasscodePage::STATE_UNLOCK);
  // 3. The start page.
  return new CUserLaunchContentStart(this, rect0, rect1, m_autoConnect);
}

uint32_t CUserLaunchPage::BackdropAlpha() const {
  CUserLaunchMenubar* top = GetTopMenubar();
  return top && top->ShowsBackdrop() ? kBackdropAlpha : 0;
}

int CUserLaunchPage::Layout(const CQVRect& rect, int index) {
  m_background->SetRect(index, rect, 0);
  if (m_dialog) m_dialog->SetRectAnimated(rect, index);
  m_backdrop->SetRectAt(TopStrip(rect, 0), index);
  m_backdrop->FadeTo(BackdropAlpha(), kFadeMs);
  for (uint32_t k = m_depth; k >= 1; --k) {
    const bool top = k == m_depth;
    const int32_t w = rect.width;
    const CQVRect content = top ? rect : Shifted(rect, -w);
    const CQVRect bar = TopStrip(rect, top ? 0 : -(w / 2));
    const uint32_t alpha = top ? 255 : 0;
    CUserLaunchContent* c = m_contents[k - 1];
    CUserLaunchMenubar* m = m_menubars[k - 1];
    c->SetRectAnimated(content, index);
    c->FadeTo(alpha, kFadeMs);
    m->SetRectAnimated(bar, index);
    m->FadeTo(alpha, kFadeMs);
  }
  return 1;
}

bool CUserLaunchPage::PushContent(CUserLaunchContent* content) {
  if (!content) return false;
  if (m_depth >= kMaxDepth) {
    // Never linked: nothing else can hold it.
    delete content;
    return false;
  }
  GetTopContent()->OnCoveredBy(content);
  GetTopMenubar()->OnCovered();
  CQVRect contentStart[2], barStart[2];
  for (int i = 0; i < 2; ++i) {
    const CQVRect r = GetClientRect(i);
    contentStart[i] = Shifted(r, r.width);
    barStart[i] = TopStrip(r, r.width / 2);
  }
  content->SetAlphaAnimated(0);
  for (int i = 0; i < 2; ++i) content->SetRectAnimated(contentStart[i], i);
  AddChild(content);
  m_contents[m_depth] = content;
  CUserLaunchMenubar* bar = content->CreateMenubar(this, barStart[0], barStart[1]);
  bar->SetAlphaAnimated(0);
  AddChild(bar);
  m_menubars[m_depth] = bar;
  ++m_depth;

  BeginAnimation(kSlideMs);
  LayoutAll();
  EndAnimation();
  return true;
}

void CUserLaunchPage::PopContent() {
  if (m_depth < 2) return;
  // A dialog is shown over the top content and answers to it: it must not
  // outlive the content it would call back.
  CloseDialog();
  CUserLaunchContent* content = m_contents[m_depth - 1];
  CUserLaunchMenubar* bar = m_menubars[m_depth - 1];
  MarkForPurge(content);
  MarkForPurge(bar);
  BeginAnimation(kSlideMs);
  for (int i = 0; i < 2; ++i) {
    const CQVRect c = content->GetRect(i), b = bar->GetRect(i);
    content->SetRectAnimated(Shifted(c, c.width), i);
    bar->SetRectAnimated(Shifted(b, b.width / 2), i);
  }
  content->SetAlphaAnimated(0);
  bar->SetAlphaAnimated(0);
  m_contents[m_depth - 1] = nullptr;
  m_menubars[m_depth - 1] = nullptr;
  --m_depth;
  GetTopContent()->OnPopped();
  GetTopMenubar()->OnPopped();
  LayoutAll();
  EndAnimation();
}

void CUserLaunchPage::ShowDialog(CLauncherSurf* dialog) {
  if (!dialog) return;
  CloseDialog();
  dialog->SetAlphaQuiet(0);
  AddChild(dialog);
  for (int i = 0; i < 2; ++i) dialog->SetRect(i, GetClientRect(i), 0);
  dialog->FadeTo(255, kFadeMs);
  m_dialog = dialog;
}

void CUserLaunchPage::CloseDialog() {
  if (!m_dialog) return;
  CLauncherSurf* dialog = m_dialog;
  m_dialog = nullptr;
  MarkForPurge(dialog);
  dialog->FadeTo(0, kFadeMs);
}

void CUserLaunchPage::OnSIPVisible(uint32_t shown) {
  GetTopMenubar()->FadeTo(shown ? 0 : 255, kFadeMs);
  m_backdrop->FadeTo(shown ? 0 : BackdropAlpha(), kFadeMs);
  GetTopContent()->OnKeyboard(shown);
}
