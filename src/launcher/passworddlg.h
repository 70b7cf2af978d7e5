// The password prompt of a saved controller without a stored password:
// CPasswordDlg dims the page and holds CPasswordDialogContent, a small
// dialog with the prompt, a masked password field and "Cancel" and
// "Connect". Both buttons report to the CPasswordHandler (the start page),
// which shows and closes the dialog through the launch page and remembers
// which system asked.
#pragma once

#include <stdint.h>

#include "launcher/launcherdialog.h"
#include "launcher/userlaunchpage.h"
#include "util/qvstring.h"

class CEditBox;
class CLauncherDialogButton;
class CPasswordDialogContent;
class CSurfRect;

// The two-button row of the launcher's small dialogs: two separator lines
// at alpha 32, the left button rounding the frame's bottom-left corner and
// the right one its bottom-right corner.
void MakeDialogButtonRow(CLauncherDialog* dialog, const char* left, const char* right,
                         CSurfRect* separators[2], CLauncherDialogButton** leftButton,
                         CLauncherDialogButton** rightButton);
// Frame, inner frame (rect less 2) and the row (the bottom 60 of it: a line
// over it, the right button on the right half, a line at the right edge of
// the left half, the left button on the rest); what is left above the row.
CQVRect LayoutDialogButtonRow(CLauncherDialog* dialog, const CQVRect& rect, int index,
                              CSurfRect* const separators[2], CLauncherDialogButton* left,
                              CLauncherDialogButton* right);

// The small dialogs' dimmer, appended to dialog: black at alpha 128, and
// it takes every press on the page behind the dialog and on the dialog's
// own buttons (they answer "not handled"), so that nothing beneath a shown
// dialog is pressed.
CSurfRect* AddDialogDimmer(CLauncherSurf* dialog, uint32_t id);
// The small dialogs' parts over the page: the dimmer takes rect, the
// content rect reduced to at most S(400) x S(150), centred.
void LayoutDimmedDialog(CSurfRect* dimmer, CLauncherSurf* content, const CQVRect& rect, int index);

class CPasswordHandler {
 public:
  virtual ~CPasswordHandler() {}
  // "Connect" was pressed with the entered text.
  virtual void OnPassword(const CQVString& text) = 0;
  // "Cancel" was pressed.
  virtual void OnCancel() = 0;
};

class CPasswordDlg : public CLauncherSurf {
 public:
  // Layout units: the content's largest size.
  static constexpr int32_t kContentWidth = 400;
  static constexpr int32_t kContentHeight = 150;

  // A child of page (not linked: the page's ShowDialog links it); handler
  // may be null (the buttons then do nothing).
  CPasswordDlg(CSurf* page, const CQVString& prompt, CPasswordHandler* handler);

  // The dimmer takes rect, the content rect reduced to at most
  // S(400) x S(150), centred.
  int Layout(const CQVRect& rect, int index) override;

  CSurfRect* GetDimmer() const { return m_dimmer; }
  CPasswordDialogContent* GetContent() const { return m_content; }

 private:
  CSurfRect* m_dimmer;
  CPasswordDialogContent* m_content;
};

class CPasswordDialogContent : public CLauncherDialog, public CSIPSink {
 public:
  // page: the surface the dialog is shown on; when it is the launch page,
  // the buttons act only while the page shows this dialog. The field
  // takes the keyboard focus at once.
  CPasswordDialogContent(CSurf* parent, CSurf* page, const CQVString& prompt,
                         CPasswordHandler* handler);

  // Frame, inner frame, the button row (60 high, its separators 1 wide)
  // and, centred in what is left (at most S(275) x S(64)), the prompt
  // over the field.
  int Layout(const CQVRect& rect, int index) override;
  // "Cancel" and "Connect" go to the handler (1); 0 without one. A press
  // that ends after the page closed the dialog (it fades out) or showed
  // another one does nothing (1).
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  // Return in the field presses "Connect".
  void OnEditReturn(CSurfEditText* edit) override;
  // Both buttons fade out while the on-screen keyboard shows.
  void OnSIPVisible(uint32_t shown) override;

  CEditBox* GetField() const { return m_field; }
  CLauncherDialogButton* GetCancel() const { return m_cancel; }
  CLauncherDialogButton* GetConnect() const { return m_connect; }
  CSurfRect* GetSeparator(int i) const { return m_separators[i ? 1 : 0]; }

 private:
  CSurf* m_page;
  CPasswordHandler* m_handler;
  CEditBox* m_field;
  CSurfRect* m_separators[2];
  CLauncherDialogButton* m_cancel;
  CLauncherDialogButton* m_connect;
};
