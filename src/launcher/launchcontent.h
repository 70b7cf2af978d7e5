// CUserLaunchContent: one screen of the launch page's stack (start page,
// add and edit page, network scan, pass-code page, command-line content).
// Each content makes its own menubar; the page places both and slides them
// in and out. CUserLaunchContentCommandLine: the content of a program
// started with a login context on its command line; it only shows the
// "Connecting to System" dialog.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"
#include "util/qvstring.h"

class CConnectDlg;
class CLauncherButton;
class CUserLaunchMenubar;
class CUserLaunchPage;

class CUserLaunchContent : public CLauncherSurf {
 public:
  // Flag bits: a standard menubar with the title, its back button, its
  // "Done" button.
  static constexpr uint32_t kStdMenubar = 1, kBackButton = 2, kDoneButton = 4;

  // Flags 0, empty title: the form every content of the client uses.
  CUserLaunchContent(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1);
  // A titled content with a standard menubar (flag bit 0).
  CUserLaunchContent(CUserLaunchPage* page, const CQVString& title, uint32_t flags);

  // The content's menubar, a child of page with the given rectangles (not
  // yet linked). Base: a standard menubar with flag bit 0 (its Done button
  // is remembered), else a plain one.
  virtual CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                            const CQVRect& rect1);
  // The on-screen keyboard appeared (1) or went away (0). Base: nothing.
  virtual void OnKeyboard(uint32_t shown) {}
  // The standard menubar's buttons; 1 when handled. Base: 0 (Back then
  // pops the page).
  virtual int OnBack(CSurf* button) { return 0; }
  virtual int OnDone(CSurf* button) { return 0; }
  // Another content is pushed over this one. Base: OnCovered.
  virtual void OnCoveredBy(CUserLaunchContent* content) { OnCovered(); }

  void Push(CUserLaunchContent* content);
  void Pop();
  // Fades the standard menubar's Done button over 250 ms.
  void SetDoneAlpha(uint32_t alpha);

  CUserLaunchPage* GetPage() const { return m_page; }
  uint32_t GetContentFlags() const { return m_contentFlags; }
  const CQVString& GetTitle() const { return m_title; }
  CLauncherButton* GetDoneButton() const { return m_done; }

 private:
  CUserLaunchPage* m_page;
  uint32_t m_contentFlags = 0;
  CQVString m_title;
  CLauncherButton* m_done = nullptr;
};

class CUserLaunchContentCommandLine : public CUserLaunchContent {
 public:
  // Asks for a one-shot 0 ms timer: the dialog is made by the animation
  // thread's timer pass, not inside the page's construction.
  CUserLaunchContentCommandLine(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1);

  // Makes the connect dialog (once) and fades it in over 250 ms.
  void OnTimer() override;
  // The dialog takes the whole content.
  int Layout(const CQVRect& rect, int index) override;

  CConnectDlg* GetDialog() const { return m_dialog; }

 private:
  CConnectDlg* m_dialog = nullptr;
};
