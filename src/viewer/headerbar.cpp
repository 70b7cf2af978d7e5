#include "viewer/headerbar.h"

#include "comm/qvserver.h"
#include "graphics/fontserver.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"

namespace {
// The title's style and alignment (vertically centred, left-aligned).
constexpr uint32_t kTitleStyle = 0;
constexpr uint32_t kTitleAlignment = 17;
}  // namespace

CHeaderBar::CHeaderBar(CSurf* parent) : CLauncherSurf(parent) {
  const CQVRect unit(0, 0, 1, 1);
  m_press = new CLauncherButton(this, unit, unit, CLauncherButton::kBorderless);
  AddChild(m_press);
  m_icon = AddIcon(kChevronSlot);
  m_title = AddText(CQVString(), kTitleStyle, kTitleAlignment);
  m_height = (uint32_t)LauncherScale(14);
}

void CHeaderBar::SetTitle(const CQVString& text) {
  m_title->SetText(text);
}

CQVString CHeaderBar::GetTitle() const {
  return m_title->GetText();
}

int CHeaderBar::IsVisible(int index) {
  return index != 0 && m_mode.load() == MODE_SHOWN;
}

int CHeaderBar::Layout(const CQVRect& rect, int index) {
  const int32_t h = rect.height;
  const int32_t s8 = LauncherScale(8);
  int64_t textWidth = 0;
  if (CFontServer* fonts = GetFontServer()) {
    CQVString text = m_title->GetText();
    textWidth = (uint32_t)fonts->GetTextExtent(m_title->GetFontSize(), 0, text, 0, 0, 1, nullptr);
  }
  // No wider than the bar (LeftPart cuts), and no sum past the int range.
  int64_t pressWidth = textWidth + h + 2 * (int64_t)s8;
  if (pressWidth > INT32_MAX) pressWidth = INT32_MAX;
  m_press->SetRectAnimated(rect.LeftPart((int)pressWidth), index);
  CQVRect r = rect;
  r.Deflate(s8, 0);
  m_icon->SetRectAt(CQVRect(r.x, r.y, h, h), index);
  r.SplitLeft(h, 0, 1);
  r.Deflate(s8, 0);
  return m_title->SetRectAnimated(r, index);
}

int CHeaderBar::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (child != m_press) return CLauncherSurf::OnChildCommand(child, code, value);
  if (CQVServer* link = GetQVServer()) link->CloseConnection();
  return 1;
}
