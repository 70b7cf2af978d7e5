#include "launcher/passcodepage.h"

#include <algorithm>

#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"
#include "launcher/passcode.h"
#include "launcher/userlaunchcontentstart.h"
#include "launcher/userlaunchpage.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

namespace {
constexpr uint32_t kCodeLength = 4;
}  // namespace

CPasscodePage::CPasscodePage(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1,
                             uint32_t mode)
    : CUserLaunchContent(page, rect0, rect1),
      m_entry(CQVString::TYPE_CHAR),
      m_first(CQVString::TYPE_CHAR),
      m_confirm(CQVString::TYPE_CHAR) {
  const CQVRect none(0, 0, 0, 0);
  for (CSurfRect*& circle : m_circles) {
    circle = new CSurfRect(this, 0xFFFFFFFFu, none, none, 0xFFFFFF, 58);
    // The ring and its radius make the circle's half, so that the ring
    // keeps its point of width (a radius of 20 draws 19 at scale 1).
    circle->SetRadius(LauncherScale(20) - LauncherScale(1));
    circle->SetBorder(LauncherScale(1));
    AddChild(circle);
  }
  for (CSurfRect*& dot : m_dots) {
    dot = new CSurfRect(this, NextSurfaceID(), none, none, 0xFFFFFF, 1);
    dot->SetRadius(LauncherScale(15));
    dot->SetAlphaQuiet(0);
    AddChild(dot);
  }
  static const char* const kLabels[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int k = 0; k < 10; ++k) m_keys[k] = AddButton(CQVString(kLabels[k]), 0);
  m_state = mode == 1 ? (ReadPasscode().IsSet() ? STATE_ENABLED : STATE_DISABLED) : mode;
  m_prompt = AddText(StateText(m_state), 1, 18);
  m_prompt->SetWrapped(2);
  // The page is made to be shown on top at once.
  TakeKeyboard();
}

CUserLaunchMenubar* CPasscodePage::CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                                 const CQVRect& rect1) {
  return new CPasscodeMenubar(page, this, rect0, rect1, m_state);
}

CQVString CPasscodePage::StateText(uint32_t state) {
  switch (state) {
    case STATE_UNLOCK:
      return CQVString("Please enter passcode");
    case STATE_ENABLED:
      return CQVString("Passcode is ENABLED, enter code to disable");
    case STATE_DISABLED:
      return CQVString("Passcode is DISABLED, enter new code to enable");
    case STATE_CONFIRM:
      return CQVString("Reenter new passcode to confirm");
    case STATE_NEW_ENABLED:
      return CQVString("New Passcode is ENABLED, enter code to disable");
    default:
      return CQVString("");
  }
}

int CPasscodePage::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  for (int k = 0; k < 10; ++k)
    if (child && child == m_keys[k]) {
      // A press that took the focus elsewhere gives it back to the keypad.
      if (GetPage() && GetPage()->GetTopContent() == this) TakeKeyboard();
      return OnDigit(k == 9 ? 0 : k + 1);
    }
  return 0;
}

void CPasscodePage::TakeKeyboard() {
  if (CSurfScene* scene = GetSurfScene()) scene->SetFocusSurface(this);
}

void CPasscodePage::OnCovered() {
  CUserLaunchContent::OnCovered();
  if (CSurfScene* scene = GetSurfScene()) scene->ClearFocusSurface(this);
}

void CPasscodePage::OnPopped() {
  CUserLaunchContent::OnPopped();
  TakeKeyboard();
}

void CPasscodePage::OnChar(uint32_t character, uint32_t modifiers) {
  if (character >= '0' && character <= '9') {
    const int digit = (int)(character - '0');
    // The same road as a pointer press on the key.
    m_keys[digit == 0 ? 9 : digit - 1]->PressFromKey();
    return;
  }
  if (character == 8) EraseDigit();
}

void CPasscodePage::EraseDigit() {
  const int length = m_entry.GetLength();
  if (length == 0) return;
  m_entry = m_entry.Left(length - 1);
  if (m_state == STATE_DISABLED) m_first = m_entry;
  if (m_state == STATE_CONFIRM) m_confirm = m_entry;
  LayoutAll();
}

void CPasscodePage::SetState(uint32_t state) {
  m_state = state;
  m_prompt->SetText(StateText(state));
}

void CPasscodePage::ResetEntry() {
  m_entry = CQVString(CQVString::TYPE_CHAR);
  LayoutAll();
}

int CPasscodePage::OnDigit(int digit) {
  CQVString next(CQVString::TYPE_CHAR);
  next.Format("%s%d", static_cast<char*>(m_entry), digit);
  m_entry = next;
  switch (m_state) {
    case STATE_UNLOCK:
    case STATE_ENABLED:
    case STATE_NEW_ENABLED: {
      if ((uint32_t)m_entry.GetLength() < kCodeLength) {
        LayoutAll();
        return 1;
      }
      const bool right = ReadPasscode().Matches(m_entry);
      if (m_state == STATE_UNLOCK && right) {
        CUserLaunchPage* page = GetPage();
        Push(new CUserLaunchContentStart(page, page->GetClientRect(0), page->GetClientRect(1), 1));
        return 1;
      }
      if (right) {
        SetState(STATE_DISABLED);
        // A failed write leaves the step on screen; the file keeps its code.
        WritePasscode(CQVString(""));
      }
      ResetEntry();
      return 1;
    }
    case STATE_DISABLED:
      m_first = m_entry;
      LayoutAll();
      if ((uint32_t)m_entry.GetLength() < kCodeLength) return 1;
      SetState(STATE_CONFIRM);
      m_confirm = CQVString(CQVString::TYPE_CHAR);
      ResetEntry();
      return 1;
    case STATE_CONFIRM:
      m_confirm = m_entry;
      LayoutAll();
      if ((uint32_t)m_entry.GetLength() < kCodeLength) return 1;
      if (m_confirm.Compare(m_first) == 0) {
        SetState(STATE_NEW_ENABLED);
        WritePasscode(m_confirm);
      } else {
        SetState(STATE_DISABLED);
      }
      m_first = CQVString(CQVString::TYPE_CHAR);
      m_confirm = CQVString(CQVString::TYPE_CHAR);
      ResetEntry();
      return 1;
    default:
      return 0;
  }
}

const CQVString& CPasscodePage::Typed() const {
  if (m_state == STATE_DISABLED) return m_first;
  if (m_state == STATE_CONFIRM) return m_confirm;
  return m_entry;
}

int CPasscodePage::Layout(const CQVRect& rect, int index) {
  const int32_t bar = std::min(LauncherScale(CUserLaunchPage::kMenubarHeight), rect.height);
  CQVRect r(rect.x, rect.y + bar, rect.width, rect.height - bar);
  const int32_t key = LauncherScale(kKey), gap = LauncherScale(kGap);
  CQVRect block = r;
  block.LimitSize(3 * key + 2 * gap, 4 * key + 3 * gap);

  // The circles count the string of the current step while it holds a
  // digit; otherwise the prompt says what to type (never in unlock mode).
  const uint32_t typed = (uint32_t)Typed().GetLength();
  const bool counting = m_state <= STATE_NEW_ENABLED && m_state != STATE_REQUESTED;
  const bool circles = m_state == STATE_UNLOCK || (counting && typed > 0);
  m_prompt->SetAlphaQuiet(circles ? 0 : 255);
  const int32_t m = LauncherScale(8);
  const CQVRect band = LauncherInset(CQVRect(rect.x, r.y, rect.width, block.y - r.y), m, 0, m, 0);
  m_prompt->SetRectAnimated(band, index);

  const int32_t circle = LauncherScale(kCircle), dot = LauncherScale(kDot);
  CQVRect row = band;
  row.LimitSize(3 * m + 4 * circle, circle);
  for (int i = 0; i < 4; ++i) {
    const CQVRect c(row.x + i * (circle + m), row.y, circle, circle);
    m_circles[i]->SetRectAt(c, index);
    m_circles[i]->SetAlphaQuiet(circles ? 255 : 0);
    CQVRect d = c;
    d.LimitSize(dot, dot);
    m_dots[i]->SetRectAt(d, index);
    m_dots[i]->SetAlphaQuiet(circles && (uint32_t)i < typed ? 255 : 0);
  }
  for (int k = 0; k < 10; ++k) {
    const int col = k == 9 ? 1 : k % 3, line = k == 9 ? 3 : k / 3;
    m_keys[k]->SetRectAnimated(
        CQVRect(block.x + col * (key + gap), block.y + line * (key + gap), key, key), index);
  }
  Invalidate();
  return 1;
}

CPasscodeMenubar::CPasscodeMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                                   const CQVRect& rect1, uint32_t state)
    : CUserLaunchStdMenubar(
          page, content, rect0, rect1, CQVString("App Pass Code"),
          state != CPasscodePage::STATE_UNLOCK ? CUserLaunchContent::kBackButton : 0) {}
