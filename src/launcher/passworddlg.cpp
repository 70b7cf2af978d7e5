#include "launcher/passworddlg.h"

#include <algorithm>

#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"

namespace {
constexpr uint32_t kFadeMs = 250;
}  // namespace

CPasswordDlg::CPasswordDlg(CSurf* page, const CQVString& prompt, CPasswordHandler* handler)
    : CLauncherSurf(page) {
  const CQVRect none(0, 0, 0, 0);
  m_dimmer = new CSurfRect(this, NextSurfaceID(), none, none, 0x000000, 1);
  m_dimmer->SetAlphaQuiet(128);
  // Takes every press on the page behind it.
  m_dimmer->SetStyle(m_dimmer->GetStyle() | SURF_STYLE_BLOCK | SURF_STYLE_CLICKABLE);
  AddChild(m_dimmer);
  m_content = new CPasswordDialogContent(this, prompt, handler);
  AddChild(m_content);
}

int CPasswordDlg::Layout(const CQVRect& rect, int index) {
  m_dimmer->SetRectAt(rect, index);
  CQVRect content = rect;
  content.LimitSize(LauncherScale(kContentWidth), LauncherScale(kContentHeight));
  m_content->SetRectAnimated(content, index);
  return 1;
}

CPasswordDialogContent::CPasswordDialogContent(CSurf* parent, const CQVString& prompt,
                                               CPasswordHandler* handler)
    : CLauncherDialog(parent, prompt), m_handler(handler) {
  CSurfText* title = GetTitle();
  title->SetColour(0xFFFFFF);
  title->SetLineHeights(LauncherScale(16));
  title->SetAlignment(CSurfText::ALIGN_VCENTRE | 1);
  m_field = AddEditBox(CQVString(""), CQVString("1"), 1, 0);
  for (CSurfRect*& line : m_separators) {
    line = AddRect();
    line->SetAlphaQuiet(32);
  }
  const uint32_t radius = (uint32_t)GetFrame()->GetRadius();
  m_cancel = new CLauncherDialogButton(this, CQVString("Cancel"), radius, 1);
  AddChild(m_cancel);
  m_connect = new CLauncherDialogButton(this, CQVString("Connect"), radius, 8);
  AddChild(m_connect);
}

int CPasswordDialogContent::Layout(const CQVRect& rect, int index) {
  GetFrame()->SetRectAt(rect, index);
  const int32_t edge = LauncherScale(2);
  CQVRect r = LauncherInset(rect, edge, edge, edge, edge);
  GetBody()->SetRectAt(r, index);

  // The button row: a line over it, Connect at the right, Cancel at the
  // left less the line between them.
  const int32_t rowHeight = std::min(LauncherScale(60), r.height);
  CQVRect row(r.x, r.y + r.height - rowHeight, r.width, rowHeight);
  r.height -= rowHeight;
  const int32_t one = std::min(1, row.height);
  m_separators[0]->SetRectAt(CQVRect(row.x, row.y, row.width, one), index);
  const int32_t half = row.width / 2;
  m_connect->SetRectAnimated(CQVRect(row.x + half, row.y, row.width - half, row.height), index);
  const int32_t line = std::min(1, half);
  m_separators[1]->SetRectAt(CQVRect(row.x + half - line, row.y, line, row.height), index);
  m_cancel->SetRectAnimated(CQVRect(row.x, row.y, half - line, row.height), index);

  const int32_t prompt = LauncherScale(16), field = LauncherScale(40);
  CQVRect text = r;
  text.LimitSize(LauncherScale(275), prompt + field + LauncherScale(8));
  GetTitle()->SetRectAt(CQVRect(text.x, text.y, text.width, std::min(prompt, text.height)), index);
  const int32_t fieldHeight = std::min(field, text.height);
  m_field->SetRectAnimated(
      CQVRect(text.x, text.y + text.height - fieldHeight, text.width, fieldHeight), index);
  return 1;
}

int CPasswordDialogContent::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (!m_handler || !child) return 0;
  if (child == m_cancel) {
    m_handler->OnCancel();
    return 1;
  }
  if (child == m_connect) {
    m_handler->OnPassword(m_field->GetText());
    return 1;
  }
  return 0;
}

void CPasswordDialogContent::OnSIPVisible(uint32_t shown) {
  const uint32_t alpha = shown ? 0 : 255;
  m_cancel->FadeTo(alpha, kFadeMs);
  m_connect->FadeTo(alpha, kFadeMs);
}
