#include "launcher/userlaunchcontentstart.h"

#include <algorithm>
#include <atomic>

#include "comm/controllerlist.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchericon.h"
#include "launcher/launcherlink.h"
#include "launcher/launchertext.h"
#include "launcher/passcodepage.h"
#include "launcher/userlaunchaddctlr.h"
#include "launcher/userlaunchpage.h"
#include "launcher/userlaunchwelcome.h"
#include "platform/settings.h"
#include "surf/surf_text.h"

namespace {

constexpr int32_t kBuildFontSize = 14;
constexpr int32_t kLinkMargin = 14;
constexpr uint32_t kLinkColour = 0xFF7800;
const CQVRect kNone(0, 0, 0, 0);
std::atomic<SavedListSource> g_listSource{nullptr};

CControllerList* MakeSavedList() {
  SavedListSource source = g_listSource.load();
  return source ? source() : nullptr;
}

}  // namespace

void SetSavedListSource(SavedListSource source) {
  g_listSource.store(source);
}

CUserLaunchContentStart::CUserLaunchContentStart(CUserLaunchPage* page, const CQVRect& rect0,
                                                 const CQVRect& rect1, uint32_t autoConnect,
                                                 CControllerList* list)
    : CUserLaunchContent(page, rect0, rect1) {
  m_logo = new CLauncherIcon(this, 1, kNone, kNone);
  m_logo->SetImageId(kLogoSlot);
  AddChild(m_logo);
  m_build = AddSurfText(CQVString("8.8 Build 26.2 Rel"), LauncherScale(kBuildFontSize), 0xFFFFFF);
  m_build->SetAlignment(20);
  // No maker's address is built in: without the setting there is no link.
  const std::string& url = CSettings::Get().PrivacyUrl();
  if (!url.empty()) {
    m_privacy =
        new CLauncherLinkSurf(this, CQVString("OVRA Privacy Policy"), CQVString(url.c_str()), 20,
                              kLinkColour, LauncherScale(kLinkMargin));
    AddChild(m_privacy);
  }
  m_title = AddText(CQVString("Systems"), 0, 17);
  m_separator = new CHzSeparator(this);
  AddChild(m_separator);
  m_list = new CControllerListCtrl(this, this, autoConnect, list ? list : MakeSavedList());
  AddChild(m_list);
  if (m_list->GetSystemCount() == 0) {
    m_welcome = new CUserLaunchWelcome(this, this);
    AddChild(m_welcome);
  }
}

CUserLaunchMenubar* CUserLaunchContentStart::CreateMenubar(CUserLaunchPage* page,
                                                           const CQVRect& rect0,
                                                           const CQVRect& rect1) {
  m_menubar = new CStartupMenubar(page, this, rect0, rect1);
  return m_menubar;
}

int CUserLaunchContentStart::Layout(const CQVRect& rect, int index) {
  CQVRect r = rect;
  // The logo area: the top 40 percent.
  const int32_t logoHeight = (int32_t)((int64_t)r.height * 40 / 100);
  CQVRect area(r.x, r.y, r.width, logoHeight);
  r.y += logoHeight;
  r.height -= logoHeight;
  area.LimitWidth(LauncherScale(kLogoWidth));
  m_logo->SetRect(index, m_logo->FitImageRect(area), 0);

  const CQVRect build(area.x, area.y + area.height + LauncherScale(16), area.width,
                      LauncherScale(kBuildFontSize));
  m_build->SetRectAt(build, index);
  if (m_privacy) {
    const int32_t margin = LauncherScale(kLinkMargin);
    CQVRect link(build.x, build.y + build.height - 1, build.width, m_privacy->GetFontSize());
    link.Inflate(margin, margin);
    m_privacy->SetRectAnimated(link, index);
  }

  const int32_t m = LauncherScale(8);
  r = LauncherInset(r, m, m, m, m);
  const int32_t skip = std::min(area.height / 4, r.height);
  r.y += skip;
  r.height -= skip;
  CQVRect separator(r.x, r.y, r.width, std::min(LauncherScale(2), r.height));
  r.y += separator.height;
  r.height -= separator.height;
  separator.LimitWidth(LauncherScale(kListWidth));
  m_separator->SetRectAnimated(separator, index);
  m_title->SetRectAnimated(
      CQVRect(separator.x, separator.y - LauncherScale(16 + 2), separator.width, LauncherScale(16)),
      index);
  r.LimitWidth(LauncherScale(kListWidth));
  m_list->SetRectAnimated(r, index);
  if (m_welcome) {
    m_welcome->SetRectAnimated(r, index);
    const bool empty = m_list->GetSystemCount() == 0;
    m_welcome->SetAlphaAnimated(empty ? 255 : 0);
    m_list->SetAlphaAnimated(empty ? 0 : 255);
    m_title->SetAlphaAnimated(empty ? 0 : 255);
  }
  return 1;
}

int CUserLaunchContentStart::IsEditMode() {
  return m_menubar && m_menubar->IsEditMode() ? 1 : 0;
}

void CUserLaunchContentStart::EditSystem(CControllerEntry* entry) {
  Push(new CUserLaunchAddCtlr(GetPage(), kNone, kNone, this, m_list, entry, 0));
}

void CUserLaunchContentStart::ConfigureSystem() {
  Push(new CUserLaunchAddCtlr(GetPage(), kNone, kNone, this, m_list, nullptr, 1));
}

void CUserLaunchContentStart::AskPassword(CControllerEntry* entry, CControllerCell* cell) {
  m_pendingEntry = entry;
  m_pendingCell = cell;
  CQVString name(entry ? entry->m_name : CQVString(""));
  name.ConvertTo8Bit();
  CQVString prompt(CQVString::TYPE_CHAR);
  prompt.Format("Enter Password for %s", static_cast<char*>(name));
  GetPage()->ShowDialog(new CPasswordDlg(GetPage(), prompt, this));
}

void CUserLaunchContentStart::OnPassword(const CQVString& text) {
  GetPage()->CloseDialog();
  m_list->ConnectWithPassword(m_pendingEntry, m_pendingCell, text);
}

void CUserLaunchContentStart::OnCancel() {
  m_pendingEntry = nullptr;
  m_pendingCell = nullptr;
  GetPage()->CloseDialog();
  m_list->ClearCellStates();
}

void CUserLaunchContentStart::AddDemoSystem() {
  CControllerEntry* entry = new CControllerEntry();
  entry->m_name = CQVString("OVRA Demo");
  entry->m_password = CQVString(CSettings::Get().DemoPassword().c_str());
  entry->m_flags = 1;
  m_list->SetAutoConnect(1);
  m_list->AddSystem(entry);
  BeginAnimation(kFadeMs);
  LayoutAll();
  EndAnimation();
}

void CUserLaunchContentStart::Relayout() {
  GetPage()->LayoutAll();
  m_list->StartDiscovery();
}

// --- CStartupMenubar -------------------------------------------------------------

CStartupMenubar::CStartupMenubar(CSurf* page, CUserLaunchContentStart* start, const CQVRect& rect0,
                                 const CQVRect& rect1)
    : CUserLaunchMenubar(page, start, rect0, rect1), m_start(start) {
  m_lock =
      new CLauncherButton(this, kLockSlot, CLauncherButton::IconForm{}, CLauncherButton::kIcon);
  AddChild(m_lock);
  m_plus =
      new CLauncherButton(this, kPlusSlot, CLauncherButton::IconForm{}, CLauncherButton::kIcon);
  AddChild(m_plus);
  m_edit = new CLauncherButton(this, kEditSlot, CLauncherButton::IconForm{},
                               CLauncherButton::kTransparent);
  AddChild(m_edit);
}

uint32_t CStartupMenubar::IsEditMode() const {
  return m_edit->IsChecked() ? 1 : 0;
}

int CStartupMenubar::Layout(const CQVRect& rect, int index) {
  const int32_t m = LauncherScale(8);
  const CQVRect r = LauncherInset(rect, m, m, m, m);
  const int32_t side = std::min(r.height, r.width);
  const CQVRect toggle(r.x + r.width - side, r.y, side, r.height);
  m_edit->SetRectAnimated(toggle, index);
  CQVRect plus = toggle, lock = toggle;
  plus.x = SurfWrap((int64_t)toggle.x - side - m);
  lock.x = SurfWrap((int64_t)plus.x - side - m);
  if (!IsEditMode()) {
    plus = lock = toggle;
  } else if (m_start->GetList()->GetSystemCount() >= kPlusLimit) {
    lock = plus;
    plus = toggle;
  }
  const bool edit = IsEditMode();
  const bool plusShows = edit && m_start->GetList()->GetSystemCount() < kPlusLimit;
  m_plus->SetRectAnimated(plus, index);
  m_plus->SetAlphaAnimated(plusShows ? 255 : 0);
  m_lock->SetRectAnimated(lock, index);
  m_lock->SetAlphaAnimated(edit ? 255 : 0);
  return 1;
}

int CStartupMenubar::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (!child) return 0;
  CUserLaunchPage* page = m_start->GetPage();
  if (child == m_edit) {
    m_edit->SetChecked(!m_edit->IsChecked());
    CLauncherSurf::BeginAnimation(CUserLaunchContentStart::kFadeMs);
    page->LayoutAll();
    m_start->GetList()->StartDiscovery();
    LayoutAll();
    CLauncherSurf::EndAnimation();
    return 1;
  }
  const CQVRect none(0, 0, 0, 0);
  if (child == m_plus) {
    m_start->Push(
        new CUserLaunchAddCtlr(page, none, none, m_start, m_start->GetList(), nullptr, 0));
    return 1;
  }
  if (child == m_lock) {
    m_start->Push(new CPasscodePage(page, none, none, 1));
    return 1;
  }
  return 0;
}

void CStartupMenubar::OnCovered() {
  CUserLaunchMenubar::OnCovered();
  m_edit->SetChecked(0);
  CLauncherSurf::BeginAnimation(CUserLaunchContentStart::kFadeMs);
  LayoutAll();
  CLauncherSurf::EndAnimation();
  m_start->Relayout();
}
