#include "launcher/launchercheckbox.h"

#include "launcher/launchericon.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "util/qvrect.h"

namespace {
constexpr uint32_t kFadeMs = 250;
}

CLauncherCheckBox::CLauncherCheckBox(CSurf* parent, CLauncherSurf* owner, const CQVString& label,
                                     uint32_t checked)
    : CLauncherSurf(parent, CQVRect(0, 0, 1, 1), CQVRect(0, 0, 1, 1)),
      m_owner(owner),
      m_checked(checked ? 1 : 0) {
  const CQVRect unit(0, 0, 1, 1);
  m_box = new CSurfRect(this, NextSurfaceID(), unit, unit, 0xFFFFFF, 58);
  m_box->SetRadius(LauncherScale(10));
  m_box->SetRingOffset(1);
  m_box->SetBorder(LauncherScale(1));
  AddChild(m_box);
  m_check = AddIcon(CLauncherIcon::kCheckSlot);
  m_label = AddSurfText(label, LauncherScale(16), 0xFFFFFF);
  if (!m_checked) m_check->SetAlpha(0, 0);
}

CQVString CLauncherCheckBox::GetLabel() {
  return m_label->GetText();
}

void CLauncherCheckBox::SetLabel(const CQVString& text) {
  m_label->SetText(text);
  m_label->Invalidate();
}

void CLauncherCheckBox::SetChecked(uint32_t checked) {
  checked = checked ? 1 : 0;
  if (checked == m_checked) return;
  m_checked = checked;
  m_check->FadeTo(checked ? 255 : 0, kFadeMs);
}

int CLauncherCheckBox::Layout(const CQVRect& rect, int index) {
  CQVRect square(rect.x, rect.y, rect.height, rect.height);
  square.LimitSize(LauncherScale(30), LauncherScale(30));
  m_check->SetRect(index, square, 0);
  m_box->SetRect(index, square, 0);
  int32_t gap = LauncherScale(16) / 4;
  if (index == 0) gap += LauncherScale(16) / 2;
  CQVRect rest = LauncherInset(rect, rect.height, 0, 0, 0);
  rest = LauncherInset(rest, gap, 0, 0, 0);
  rest.LimitHeight(LauncherScale(16));
  m_label->SetRect(index, rest, 0);
  return 1;
}

int CLauncherCheckBox::HitTest(int index, SurfPoint p, CRectStack& clip) {
  if (!IsVisible(index)) return SURF_HIT_NONE;
  const bool inside = PushLocalClip(index, clip).Contains(p.x, p.y);
  clip.Pop();
  if (!inside) return SURF_HIT_NONE;
  return (m_style & (SURF_STYLE_HIT2 | SURF_STYLE_GROUP_ROOT)) ? SURF_HIT_2 : SURF_HIT;
}

int CLauncherCheckBox::OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) {
  if (m_alpha < 1) return kSurfNotHandled;
  const bool inside = PushLocalClip(index, clip).Contains(p.x, p.y);
  clip.Pop();
  if (!inside) return kSurfNotHandled;
  m_pressed = 1;
  m_box->FadeTo(255, 1);
  return 1;
}

int CLauncherCheckBox::OnPointerUp(int index, SurfPoint p, uint32_t modifiers) {
  if (!m_pressed) return kSurfNotHandled;
  m_pressed = 0;
  SetChecked(!m_checked);
  if (m_owner) m_owner->OnCheckChanged(this, m_checked);
  return 1;
}
