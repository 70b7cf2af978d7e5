#include "launcher/userlaunchaddctlr.h"

#include <algorithm>

#include "comm/controllerlist.h"
#include "comm/syslocator.h"
#include "launcher/confirmdlg.h"
#include "launcher/controllerlistctrl.h"
#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchcontentstart.h"
#include "launcher/userlaunchpage.h"
#include "surf/surf_edittext.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"

namespace {
constexpr uint32_t kFadeMs = 250;
}  // namespace

CUserLaunchAddCtlr::CUserLaunchAddCtlr(CUserLaunchPage* page, const CQVRect& rect0,
                                       const CQVRect& rect1, CUserLaunchContentStart* start,
                                       CControllerListCtrl* list, CControllerEntry* entry,
                                       uint32_t search)
    : CUserLaunchContent(page, rect0, rect1),
      m_start(start),
      m_list(list),
      m_entry(entry),
      m_mailbox(this) {
  CQVString name(""), password("");
  uint32_t saved = 1;
  if (entry) {
    CControllerList* saved_list = list->GetList();
    saved_list->Lock();
    name = entry->m_name;
    password = entry->m_password;
    saved = entry->m_flags & 1;
    saved_list->Unlock();
  }
  m_nameLabel = AddText(CQVString("System Name"), 0, 17);
  m_name = AddEditBox(name, CQVString("System Name"), 4, 1);
  m_passwordLabel = AddText(CQVString("Password"), 0, 17);
  m_password = AddEditBox(password, CQVString("System Password"), 5, 1);
  m_save = AddCheckBox(CQVString("Save Password"), saved);
  m_name->SetTabNext(m_password);
  m_password->SetTabNext(m_name);

  if (!search) {
    // Typing starts once the page has slid in.
    m_focusPending = true;
    m_focusAt = CControllerListCtrl::Now() + kFocusDelayMs;
    if (CSurfScene* scene = GetSurfScene()) scene->AddTimer(this, kFocusDelayMs, 0);
  }
  if (!entry) {
    m_scan = new CLauncherButton(this, kScanSlot, CLauncherButton::IconForm{}, 0);
    AddChild(m_scan);
  } else if (list->GetSystemCount() >= 2) {
    m_delete = new CLauncherButton(this, kTrashSlot, CLauncherButton::IconForm{}, 0);
    AddChild(m_delete);
  }
  m_password->SetEnabled(saved);
  if (search) {
    const int32_t side = LauncherScale(55) - 2;
    const CQVRect waitRect(0, 0, side, side);
    m_wait = new CSurfWaitGraphic2(this, 1, waitRect, waitRect, 2);
    AddChild(m_wait);
    m_wait->Start();
    m_name->SetEnabled(0);
    m_noAnswer = AddText(CQVString(CUserLaunchNetScan::kNoAnswerText), 0, 17);
    m_noAnswer->SetAlphaQuiet(0);
    m_searching = m_mailbox.StartThread("SearchThread", [this] { SearchThread(); });
  }
}

CUserLaunchAddCtlr::~CUserLaunchAddCtlr() {
  m_mailbox.Stop();
}

CUserLaunchMenubar* CUserLaunchAddCtlr::CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                                      const CQVRect& rect1) {
  CAddCtlrMenubar* bar = new CAddCtlrMenubar(page, this, rect0, rect1,
                                             CQVString(m_entry ? "Edit System" : "Add new System"));
  m_done = bar->GetDoneButton();
  if (m_name->GetText().GetLength() == 0) m_done->SetEnabled(0);
  return bar;
}

void CUserLaunchAddCtlr::SetDoneEnabled(bool enabled) {
  if (m_done) m_done->SetEnabled(enabled ? 1 : 0);
}

// --- Search ---------------------------------------------------------------------------

void CUserLaunchAddCtlr::SearchThread() {
  CSysLocator locator(kSearchIntervalMs);
  const uint32_t start = CControllerListCtrl::Now();
  bool found = false;
  CQVString name("");
  while (!m_mailbox.Stopping() && CControllerListCtrl::Now() - start < kSearchMs) {
    QVT_PINGA reply;
    if (locator.CollectNextSystem(&reply, kCollectMs) &&
        CSysLocator::IsOVRAController(&reply, SYSLOCATOR_FILTER_LOW)) {
      name = CSysLocator::GatewayName(reply.m_cGatewayName);
      found = true;
      break;
    }
  }
  m_mailbox.Post([this, found, name] { OnSearchResult(found, name); });
}

void CUserLaunchAddCtlr::OnSearchResult(bool found, const CQVString& name) {
  m_searching = false;
  if (found) m_name->SetText(name);
  m_name->SetEnabled(1);
  if (m_wait) m_wait->FadeTo(0, kFadeMs);
  if (found) {
    SetDoneEnabled(true);
    return;
  }
  // Nobody answered: the page says so and the name is typed instead (the
  // focus only while the page shows: not under the scan page, nor when it
  // slides out).
  if (m_noAnswer) m_noAnswer->FadeTo(255, kFadeMs);
  CUserLaunchPage* page = GetPage();
  if (!page || page->GetTopContent() == this) m_name->GetEditText()->SetFocus();
}

void CUserLaunchAddCtlr::OnTimer() {
  m_mailbox.Drain();
  if (m_focusPending && (int32_t)(CControllerListCtrl::Now() - m_focusAt) >= 0) {
    m_focusPending = false;
    m_name->GetEditText()->SetFocus();
  }
}

// --- Input ----------------------------------------------------------------------------

int CUserLaunchAddCtlr::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (!child) return 0;
  CUserLaunchPage* page = GetPage();
  if (child == m_delete && m_entry) {
    CControllerList* saved = m_list->GetList();
    saved->Lock();
    CQVString name(m_entry->m_name);
    saved->Unlock();
    name.ConvertTo8Bit();
    CQVString message(CQVString::TYPE_CHAR);
    message.Format("Delete %s, are you sure?", static_cast<char*>(name));
    page->ShowDialog(new CConfirmDialog(page, message, this));
    return 1;
  }
  if (child == m_scan) {
    CUserLaunchNetScan::PushOver(this, m_list->GetList(), this);
    return 1;
  }
  return 0;
}

void CUserLaunchAddCtlr::OnTextChanged(CSurfEditText* edit) {
  if (edit != m_name->GetEditText()) return;
  SetDoneEnabled(m_name->GetText().GetLength() > 0);
}

void CUserLaunchAddCtlr::OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) {
  if (box != m_save) return;
  if (!checked) m_password->SetText(CQVString(""));
  m_password->SetEnabled(checked ? 1 : 0);
}

void CUserLaunchAddCtlr::OnKeyboard(uint32_t shown) {
  m_save->FadeTo(shown ? 0 : 255, kFadeMs);
}

void CUserLaunchAddCtlr::OnLocalSystemSelected(const CQVString& name) {
  SetDoneEnabled(name.GetLength() > 0);
  m_name->SetText(name);
  Pop();
}

void CUserLaunchAddCtlr::CloseConfirm() {
  GetPage()->CloseDialog();
}

void CUserLaunchAddCtlr::DeleteConfirmed() {
  GetPage()->CloseDialog();
  if (m_entry) m_list->RemoveSystem(m_entry);
  m_entry = nullptr;
  Pop();
}

int CUserLaunchAddCtlr::Save() {
  const bool added = m_entry == nullptr;
  CControllerEntry* entry = added ? new CControllerEntry() : m_entry;
  CControllerList* saved = m_list->GetList();
  if (!added) saved->Lock();
  entry->m_name = m_name->GetText();
  entry->m_password = m_password->GetText();
  entry->m_flags = m_save->IsChecked() ? 1 : 0;
  if (!added) saved->Unlock();
  if (added) {
    const uint32_t before = m_list->GetSystemCount();
    m_list->AddSystem(entry);
    if (before == 0 && m_start) {
      // The welcome overlay fades out, list and title in.
      BeginAnimation(kFadeMs);
      m_start->LayoutAll();
      EndAnimation();
    }
  } else {
    m_list->UpdateSystem(entry);
  }
  Pop();
  return 1;
}

// --- Layout ---------------------------------------------------------------------------

int CUserLaunchAddCtlr::Layout(const CQVRect& rect, int index) {
  const int32_t m = LauncherScale(8);
  // The button strip: each button takes the rightmost free square.
  const int32_t stripHeight = std::min(LauncherScale(60), rect.height);
  const CQVRect strip = LauncherInset(
      CQVRect(rect.x, rect.y + rect.height - stripHeight, rect.width, stripHeight), m, m, m, m);
  int64_t right = (int64_t)strip.x + strip.width;
  for (CLauncherButton* button : {m_delete, m_scan}) {
    if (!button) continue;
    const int32_t side = strip.height;
    button->SetRectAnimated(CQVRect(SurfWrap(right - side), strip.y, side, side), index);
    right -= side + m;
  }

  CQVRect form = rect;
  form.LimitSize(LauncherScale(kFormWidth), LauncherScale(kFormHeight));
  if (index == 1) form.y = SurfWrap((int64_t)form.y - form.height / 4);
  int32_t y = form.y;
  auto next = [&](int32_t height, int32_t gap) {
    const CQVRect r(form.x, y, form.width, LauncherScale(height));
    y = SurfWrap((int64_t)y + LauncherScale(height) + LauncherScale(gap));
    return r;
  };
  m_nameLabel->SetRectAnimated(next(16, 8), index);
  const CQVRect name = next(40, 16);
  m_name->SetRectAnimated(name, index);
  m_passwordLabel->SetRectAnimated(next(16, 8), index);
  m_password->SetRectAnimated(next(40, 16), index);
  m_save->SetRectAnimated(next(40, 16), index);
  // Under the form, in the labels' style.
  if (m_noAnswer) m_noAnswer->SetRectAnimated(next(16, 0), index);
  if (m_wait) {
    const int32_t side = std::max(0, std::min(name.height - 2 * m, LauncherScale(40)));
    m_wait->SetRect(index, CQVRect(name.x + m, name.y + m, side, side), 0);
  }
  return 1;
}

CAddCtlrMenubar::CAddCtlrMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                                 const CQVRect& rect1, const CQVString& title)
    : CUserLaunchStdMenubar(page, content, rect0, rect1, title,
                            CUserLaunchContent::kBackButton | CUserLaunchContent::kDoneButton) {}
