// CUserLaunchAddCtlr: the form that adds or edits one saved controller:
// system name, password and "Save Password". From the start page's plus
// button ("Add new System"), a row tapped in edit mode ("Edit System") and
// the welcome overlay's "Configure my System Now", which also searches the
// local network ("SearchThread": the locator's request to the
// discovery_address and discovery_port settings every 300 ms, for 2000
// ms) and fills in the first controller's name. "Done" saves through the
// list control; back never saves. An edited record can be deleted after a
// confirmation, unless it is the only one.
//
// Threads: the frame and input threads under the render-tree lock.
// "SearchThread" touches no surface: its result goes through the mailbox,
// and the destructor signals it (the mailbox's stop, seen within one
// 100 ms wait for a reply) and joins it.
#pragma once

#include <stdint.h>

#include "launcher/launchcontent.h"
#include "launcher/launchermailbox.h"
#include "launcher/menubar.h"
#include "launcher/userlaunchnetscan.h"
#include "util/qvstring.h"

class CControllerEntry;
class CControllerListCtrl;
class CEditBox;
class CLauncherButton;
class CLauncherCheckBox;
class CLauncherText;
class CSurfWaitGraphic2;
class CUserLaunchContentStart;

class CUserLaunchAddCtlr : public CUserLaunchContent, public CLocalSystemOwner {
 public:
  static constexpr uint32_t kFocusDelayMs = 250;
  static constexpr uint32_t kSearchMs = 2000;
  static constexpr uint32_t kSearchIntervalMs = 300;
  static constexpr uint32_t kCollectMs = 100;
  static constexpr int32_t kFormWidth = 400;
  static constexpr int32_t kFormHeight = 200;
  static constexpr uint32_t kTrashSlot = 17;
  static constexpr uint32_t kScanSlot = 16;

  // entry: the record to edit, or null to add one; search 1 only from
  // "Configure my System Now".
  CUserLaunchAddCtlr(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1,
                     CUserLaunchContentStart* start, CControllerListCtrl* list,
                     CControllerEntry* entry, uint32_t search);
  // Stops and joins "SearchThread" (no limit: it ends within one wait).
  ~CUserLaunchAddCtlr() override;

  CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                    const CQVRect& rect1) override;
  int Layout(const CQVRect& rect, int index) override;
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  void OnTextChanged(CSurfEditText* edit) override;
  void OnCheckChanged(CLauncherCheckBox* box, uint32_t checked) override;
  void OnKeyboard(uint32_t shown) override;
  // The focus timer, and the search's result from the mailbox.
  void OnTimer() override;
  // "Done".
  int OnDone(CSurf* button) override { return Save(); }

  // Writes the form into the record (a new one when adding) and pops.
  int Save();
  // The confirmation's "Ok": the record goes, the page pops.
  void DeleteConfirmed();
  void CloseConfirm();
  // The network scan page's choice: the name, Done, and the scan page pops.
  void OnLocalSystemSelected(const CQVString& name) override;

  CEditBox* GetNameField() const { return m_name; }
  CEditBox* GetPasswordField() const { return m_password; }
  CLauncherCheckBox* GetSaveBox() const { return m_save; }
  CLauncherButton* GetDeleteButton() const { return m_delete; }
  CLauncherButton* GetScanButton() const { return m_scan; }
  CLauncherButton* GetDoneButton() const { return m_done; }
  CSurfWaitGraphic2* GetWaitGraphic() const { return m_wait; }
  // The search's "nothing answered" line (search mode only; alpha 0 until
  // the search ends without a controller).
  CLauncherText* GetNoAnswerText() const { return m_noAnswer; }
  CLauncherText* GetNameLabel() const { return m_nameLabel; }
  CLauncherText* GetPasswordLabel() const { return m_passwordLabel; }
  CControllerEntry* GetEntry() const { return m_entry; }
  // Whether "SearchThread" has posted its result (tests).
  bool IsSearching() const { return m_searching; }

 private:
  void SearchThread();
  void OnSearchResult(bool found, const CQVString& name);
  void SetDoneEnabled(bool enabled);

  CLauncherText* m_nameLabel;
  CEditBox* m_name;
  CLauncherText* m_passwordLabel;
  CEditBox* m_password;
  CLauncherCheckBox* m_save;
  CLauncherButton* m_delete = nullptr;
  CLauncherButton* m_scan = nullptr;
  CUserLaunchContentStart* m_start;
  CControllerListCtrl* m_list;
  CControllerEntry* m_entry;
  CLauncherButton* m_done = nullptr;
  CSurfWaitGraphic2* m_wait = nullptr;
  CLauncherText* m_noAnswer = nullptr;
  bool m_focusPending = false;
  uint32_t m_focusAt = 0;
  bool m_searching = false;
  // Last: stopped and joined before anything else goes.
  CLauncherMailbox m_mailbox;
};

// Title "Edit System" or "Add new System", back (pops at once, nothing
// saved) and "Done" (the content's Save).
class CAddCtlrMenubar : public CUserLaunchStdMenubar {
 public:
  CAddCtlrMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                  const CQVRect& rect1, const CQVString& title);
};
