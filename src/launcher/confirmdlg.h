// CConfirmDialog: a question with "Cancel" and "Ok" over a dimmed page.
// The dimmer takes every press, so nothing beneath the dialog is pressed
// while it shows; "Cancel" closes the dialog, "Ok" runs the add page's
// confirmed delete. The page closes the dialog when it pops the add page,
// and a closed dialog's buttons act no more.
#pragma once

#include <stdint.h>

#include "launcher/launcherdialog.h"
#include "util/qvstring.h"

class CConfirmDialogContent;
class CLauncherDialogButton;
class CSurfRect;
class CUserLaunchAddCtlr;
class CUserLaunchPage;

class CConfirmDialog : public CLauncherSurf {
 public:
  // A child of page, not linked (ShowDialog links it).
  CConfirmDialog(CUserLaunchPage* page, const CQVString& message, CUserLaunchAddCtlr* owner);

  int Layout(const CQVRect& rect, int index) override;

  CSurfRect* GetDimmer() const { return m_dimmer; }
  CConfirmDialogContent* GetContent() const { return m_content; }

 private:
  CSurfRect* m_dimmer;
  CConfirmDialogContent* m_content;
};

class CConfirmDialogContent : public CLauncherDialog {
 public:
  CConfirmDialogContent(CSurf* parent, CUserLaunchPage* page, const CQVString& message,
                        CUserLaunchAddCtlr* owner);

  // Frame, inner frame, the button row and the message above it.
  int Layout(const CQVRect& rect, int index) override;
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  CLauncherDialogButton* GetCancel() const { return m_cancel; }
  CLauncherDialogButton* GetOk() const { return m_ok; }

 private:
  CUserLaunchPage* m_page;
  CUserLaunchAddCtlr* m_owner;
  CSurfRect* m_separators[2];
  CLauncherDialogButton* m_cancel;
  CLauncherDialogButton* m_ok;
};
