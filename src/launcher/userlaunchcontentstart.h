// CUserLaunchContentStart: the launcher's home screen: product logo, build
// text, the privacy-policy link (the privacy_url setting; none when unset),
// the title "Systems" and the controller list. CStartupMenubar switches
// edit mode and, in edit mode, offers adding a system and the pass code.
// With no controller saved, the welcome overlay (CUserLaunchWelcome)
// covers the list and offers the demo account (its password is the
// demo_password setting) or configuring a first system. The start page is
// the list's owner and the password dialog's handler.
//
// Threads: the frame and input threads only, under the render-tree lock;
// the list's threads reach it through the list's mailbox.
#pragma once

#include <stdint.h>

#include "launcher/controllerlistctrl.h"
#include "launcher/launchcontent.h"
#include "launcher/menubar.h"
#include "launcher/passworddlg.h"

class CControllerList;
class CHzSeparator;
class CLauncherIcon;
class CLauncherLinkSurf;
class CLauncherText;
class CStartupMenubar;
class CSurfText;
class CUserLaunchWelcome;

// Where a start page built without a list gets its saved list: null (the
// default) loads the data folder's with the process's password store. The
// launcher's tests install one with a store in memory.
using SavedListSource = CControllerList* (*)();
void SetSavedListSource(SavedListSource source);

class CUserLaunchContentStart : public CUserLaunchContent,
                                public CControllerListOwner,
                                public CPasswordHandler {
 public:
  static constexpr uint32_t kLogoSlot = 4;
  static constexpr int32_t kLogoWidth = 275;
  static constexpr int32_t kListWidth = 400;
  static constexpr uint32_t kFadeMs = 250;

  // list: the saved list (owned by the list control); null: the saved
  // list source's.
  CUserLaunchContentStart(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1,
                          uint32_t autoConnect, CControllerList* list = nullptr);

  CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                    const CQVRect& rect1) override;
  int Layout(const CQVRect& rect, int index) override;

  // CControllerListOwner.
  int IsEditMode() override;
  void EditSystem(CControllerEntry* entry) override;
  void AskPassword(CControllerEntry* entry, CControllerCell* cell) override;
  // CPasswordHandler.
  void OnPassword(const CQVString& text) override;
  void OnCancel() override;

  // Pushes the add page that searches the network for a controller.
  void ConfigureSystem();
  // Saves the demo account and lets the list connect to it on sight.
  void AddDemoSystem();
  // The page's layout and the list's discovery as edit mode says.
  void Relayout();

  CStartupMenubar* GetMenubar() const { return m_menubar; }
  CLauncherIcon* GetLogo() const { return m_logo; }
  CSurfText* GetBuildText() const { return m_build; }
  CLauncherLinkSurf* GetPrivacyLink() const { return m_privacy; }
  CLauncherText* GetTitleText() const { return m_title; }
  CHzSeparator* GetSeparator() const { return m_separator; }
  CControllerListCtrl* GetList() const { return m_list; }
  CUserLaunchWelcome* GetWelcome() const { return m_welcome; }
  CControllerEntry* GetPendingEntry() const { return m_pendingEntry; }
  CControllerCell* GetPendingCell() const { return m_pendingCell; }

 private:
  CStartupMenubar* m_menubar = nullptr;
  CLauncherIcon* m_logo;
  CSurfText* m_build;
  CLauncherLinkSurf* m_privacy = nullptr;
  CLauncherText* m_title;
  CHzSeparator* m_separator;
  CControllerListCtrl* m_list;
  CUserLaunchWelcome* m_welcome = nullptr;
  CControllerEntry* m_pendingEntry = nullptr;
  CControllerCell* m_pendingCell = nullptr;
};

class CStartupMenubar : public CUserLaunchMenubar {
 public:
  static constexpr uint32_t kLockSlot = 12;
  static constexpr uint32_t kPlusSlot = 11;
  static constexpr uint32_t kEditSlot = 10;
  // From this many saved systems on, no more can be added.
  static constexpr uint32_t kPlusLimit = 20;

  CStartupMenubar(CSurf* page, CUserLaunchContentStart* start, const CQVRect& rect0,
                  const CQVRect& rect1);

  // The backdrop shows in edit mode only.
  uint32_t ShowsBackdrop() override { return IsEditMode(); }
  int Layout(const CQVRect& rect, int index) override;
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  // A page pushed over the start page ends edit mode.
  void OnCovered() override;

  uint32_t IsEditMode() const;
  CLauncherButton* GetLockButton() const { return m_lock; }
  CLauncherButton* GetPlusButton() const { return m_plus; }
  CLauncherButton* GetEditToggle() const { return m_edit; }

 private:
  CUserLaunchContentStart* m_start;
  CLauncherButton* m_lock;
  CLauncherButton* m_plus;
  CLauncherButton* m_edit;
};
