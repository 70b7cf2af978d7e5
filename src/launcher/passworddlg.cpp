#include "launcher/passworddlg.h"

#include <algorithm>

#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"

namespace {
constexpr uint32_t kFadeMs = 250;
}  // namespace

void MakeDialogButtonRow(CLauncherDialog* dialog, const char* left, const char* right,
                         CSurfRect* separators[2], CLauncherDialogButton** leftButton,
                         CLauncherDialogButton** rightButton) {
  for (int i = 0; i < 2; ++i) {
    separators[i] = dialog->AddRect();
    separators[i]->SetAlphaQuiet(32);
  }
  const uint32_t radius = (uint32_t)dialog->GetFrame()->GetRadius();
  *leftButton = new CLauncherDialogButton(dialog, CQVString(left), radius, 1);
  dialog->AddChild(*leftButton);
  *rightButton = new CLauncherDialogButton(dialog, CQVString(right), radius, 8);
  dialog->AddChild(*rightButton);
}

CQVRect LayoutDialogButtonRow(CLauncherDialog* dialog, const CQVRect& rect, int index,
                              CSurfRect* const separators[2], CLauncherDialogButton* left,
                              CLauncherDialogButton* right) {
  dialog->GetFrame()->SetRectAt(rect, index);
  const int32_t edge = LauncherScale(2);
  CQVRect r = LauncherInset(rect, edge, edge, edge, edge);
  dialog->GetBody()->SetRectAt(r, index);

  // The button row: a line over it, the right button on the right half,
  // the left one on the left half less the line between them.
  const int32_t rowHeight = std::min(LauncherScale(60), r.height);
  CQVRect row(r.x, r.y + r.height - rowHeight, r.width, rowHeight);
  r.height -= rowHeight;
  // The lines are a display length thick: at two device pixels per point
  // two pixels, as the rest of the dialog is twice as large.
  const int32_t one = std::min(LauncherScale(1), row.height);
  separators[0]->SetRectAt(CQVRect(row.x, row.y, row.width, one), index);
  const int32_t half = row.width / 2;
  right->SetRectAnimated(CQVRect(row.x + half, row.y, row.width - half, row.height), index);
  const int32_t line = std::min(LauncherScale(1), half);
  separators[1]->SetRectAt(CQVRect(row.x + half - line, row.y, line, row.height), index);
  left->SetRectAnimated(CQVRect(row.x, row.y, half - line, row.height), index);
  return r;
}

CPasswordDlg::CPasswordDlg(CSurf* page, const CQVString& prompt, CPasswordHandler* handler)
    : CLauncherSurf(page) {
  m_dimmer = AddDialogDimmer(this, NextSurfaceID());
  m_content = new CPasswordDialogContent(this, page, prompt, handler);
  AddChild(m_content);
}

int CPasswordDlg::Layout(const CQVRect& rect, int index) {
  LayoutDimmedDialog(m_dimmer, m_content, rect, index);
  return 1;
}

CSurfRect* AddDialogDimmer(CLauncherSurf* dialog, uint32_t id) {
  const CQVRect none(0, 0, 0, 0);
  CSurfRect* dimmer = new CSurfRect(dialog, id, none, none, 0x000000, 1);
  dimmer->SetAlphaQuiet(128);
  dimmer->SetStyle(dimmer->GetStyle() | SURF_STYLE_BLOCK | SURF_STYLE_CLICKABLE);
  dialog->AddChild(dimmer);
  return dimmer;
}

void LayoutDimmedDialog(CSurfRect* dimmer, CLauncherSurf* content, const CQVRect& rect, int index) {
  dimmer->SetRectAt(rect, index);
  CQVRect r = rect;
  r.LimitSize(LauncherScale(CPasswordDlg::kContentWidth),
              LauncherScale(CPasswordDlg::kContentHeight));
  content->SetRectAnimated(r, index);
}

CPasswordDialogContent::CPasswordDialogContent(CSurf* parent, CSurf* page, const CQVString& prompt,
                                               CPasswordHandler* handler)
    : CLauncherDialog(parent, prompt), m_page(page), m_handler(handler) {
  CSurfText* title = GetTitle();
  title->SetColour(0xFFFFFF);
  title->SetLineHeights(LauncherScale(16));
  title->SetAlignment(CSurfText::ALIGN_VCENTRE | 1);
  m_field = AddEditBox(CQVString(""), CQVString("1"), 1, 0);
  MakeDialogButtonRow(this, "Cancel", "Connect", m_separators, &m_cancel, &m_connect);
  // Typing goes to the password without a press on the field first.
  m_field->GetEditText()->SetFocus();
}

int CPasswordDialogContent::Layout(const CQVRect& rect, int index) {
  const CQVRect r = LayoutDialogButtonRow(this, rect, index, m_separators, m_cancel, m_connect);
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
  // A press that ends while the dialog fades out (Connect, then Cancel)
  // must not reach the handler again: its row may be connecting.
  if (CUserLaunchPage* page = dynamic_cast<CUserLaunchPage*>(m_page)) {
    if (page->GetDialog() != GetParent()) return 1;
  }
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

void CPasswordDialogContent::OnEditReturn(CSurfEditText* edit) {
  if (edit == m_field->GetEditText()) OnChildCommand(m_connect, 0, 0);
}

void CPasswordDialogContent::OnSIPVisible(uint32_t shown) {
  const uint32_t alpha = shown ? 0 : 255;
  m_cancel->FadeTo(alpha, kFadeMs);
  m_connect->FadeTo(alpha, kFadeMs);
}
