#include "launcher/editbox.h"

#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"

namespace {
constexpr uint32_t kFadeMs = 250;
}

CEditBox::CEditBox(CSurf* parent, const CQVString& text, const CQVString& hint, int outline,
                   uint32_t modeFlags)
    : CLauncherSurf(parent), m_listener(dynamic_cast<CEditTextListener*>(parent)), m_hint(hint) {
  const CQVRect none(0, 0, 0, 0);
  const int32_t radius = LauncherScale(10);
  m_background = new CSurfRect(this, NextSurfaceID(), none, none, 0x000000, 1);
  m_background->SetRadius(radius);
  m_background->SetAlphaQuiet(64);
  AddChild(m_background);
  if (outline == 1) {
    m_outline = new CSurfRect(this, NextSurfaceID(), none, none, 0xFFFFFF, 58);
    m_outline->SetRadius(radius);
    m_outline->SetRingOffset(1);
    m_outline->SetBorder(LauncherScale(1));
    AddChild(m_outline);
  }
  // The direct form makes this box the edit text's listener.
  m_edit = new CSurfEditText(this, NextSurfaceID(), none, none, text, LauncherScale(16));
  m_edit->SetPasswordFlags(modeFlags & CSurfEditText::PASSWORD_MASK);
  AddChild(m_edit);
}

void CEditBox::SetEnabled(int enabled) {
  m_edit->SetEnabled(enabled ? 1 : 0);
  m_background->FadeTo(enabled ? 64 : 32, kFadeMs);
  if (m_outline) m_outline->FadeTo(enabled ? 255 : 128, kFadeMs);
}

void CEditBox::SetText(const CQVString& text) {
  m_edit->SetTextNoNotify(text);
}

CQVString CEditBox::GetText() const {
  return m_edit->GetEditText();
}

void CEditBox::SetTabNext(CEditBox* other) {
  m_edit->SetNextEdit(other ? other->m_edit : nullptr);
  // Shift+Tab there comes back here.
  if (other) other->m_edit->SetPrevEdit(m_edit);
}

int CEditBox::Layout(const CQVRect& rect, int index) {
  m_background->SetRect(index, rect, 0);
  if (m_outline) m_outline->SetRect(index, rect, 0);
  const int32_t side = LauncherScale(10);
  // The edit text stays off the outline, so a selection or the caret,
  // which span its whole height, never paint over the outline's lines.
  const int32_t edge = m_outline ? m_outline->RingReach(rect.width, rect.height) : 0;
  m_edit->SetRect(index, LauncherInset(rect, side, edge, side, edge), 0);
  return 1;
}

void CEditBox::OnTextChanged(CSurfEditText* edit) {
  if (m_listener) m_listener->OnTextChanged(edit);
}

void CEditBox::OnEditReturn(CSurfEditText* edit) {
  if (m_listener) m_listener->OnEditReturn(edit);
}
