#include "launcher/confirmdlg.h"

#include "launcher/launcherbutton.h"
#include "launcher/passworddlg.h"
#include "launcher/userlaunchaddctlr.h"
#include "launcher/userlaunchpage.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"

CConfirmDialog::CConfirmDialog(CUserLaunchPage* page, const CQVString& message,
                               CUserLaunchAddCtlr* owner)
    : CLauncherSurf(page) {
  m_dimmer = AddDialogDimmer(this, 0xFFFFFFFFu);
  m_content = new CConfirmDialogContent(this, page, message, owner);
  AddChild(m_content);
}

int CConfirmDialog::Layout(const CQVRect& rect, int index) {
  LayoutDimmedDialog(m_dimmer, m_content, rect, index);
  return 1;
}

CConfirmDialogContent::CConfirmDialogContent(CSurf* parent, CUserLaunchPage* page,
                                             const CQVString& message, CUserLaunchAddCtlr* owner)
    : CLauncherDialog(parent, message), m_page(page), m_owner(owner) {
  CSurfText* title = GetTitle();
  title->SetColour(0xFFFFFF);
  title->SetLineHeights(LauncherScale(16));
  title->SetAlignment(CSurfText::ALIGN_VCENTRE | CSurfText::ALIGN_CENTRE);
  MakeDialogButtonRow(this, "Cancel", "Ok", m_separators, &m_cancel, &m_ok);
}

int CConfirmDialogContent::Layout(const CQVRect& rect, int index) {
  const CQVRect message = LayoutDialogButtonRow(this, rect, index, m_separators, m_cancel, m_ok);
  GetTitle()->SetRectAt(message, index);
  return 1;
}

int CConfirmDialogContent::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (!child) return 0;
  // A release that ends a press begun before the dialog was closed (its
  // page popped, another dialog shown) must neither close the dialog now
  // shown nor reach a page that is gone.
  if (m_page->GetDialog() != GetParent()) return 1;
  if (child == m_cancel) {
    m_page->CloseDialog();
    return 1;
  }
  if (child == m_ok) {
    if (m_owner) m_owner->DeleteConfirmed();
    return 1;
  }
  return 0;
}
