// CUserLaunchPage: the root of what the client shows while no controller
// link exists. It holds a stack of contents (one screen each, with the
// menubar each content makes), an optional overlay dialog, the landscape
// background and a translucent strip behind the top menubar. Contents are
// pushed and popped with a 500 ms horizontal slide; dialogs fade in and out
// over 250 ms.
//
// The first content: the command-line content when the link carries the
// login context the program was started with; otherwise the pass-code page
// in unlock mode when "passcode.dat" holds a code, else the start page.
//
// Popped contents, their menubars and closed dialogs are marked for removal
// (second flags word, bit 0) and freed by the main window's purge of marked
// children once their slides and fades have ended.
//
// Threads: the page holds no lock. Its operations run on the thread that
// delivers the event (input, timers, mailbox records), all under the
// scene's render-tree lock; launcher threads reach it only through a
// CLauncherMailbox.
//
// The launcher's CLaunchPageFactory makes this page for the main window;
// programs install it once at start-up with InstallUserLaunchPage()
// (userlaunchpage_install.cpp), next to their other launcher hooks.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CLaunchPageFactory;
class CLauncherIcon;
class CSurfRect;
class CUserLaunchContent;
class CUserLaunchMenubar;

// The on-screen keyboard appeared (1) or went away (0).
class CSIPSink {
 public:
  virtual ~CSIPSink() {}
  virtual void OnSIPVisible(uint32_t shown) = 0;
};

class CUserLaunchPage : public CLauncherSurf, public CSIPSink {
 public:
  static constexpr uint32_t kMaxDepth = 10;
  // Layout units: the menubar's and the backdrop's height.
  static constexpr int32_t kMenubarHeight = 60;
  static constexpr uint32_t kBackdropAlpha = 75;
  static constexpr uint32_t kSlideMs = 500;
  static constexpr uint32_t kFadeMs = 250;
  // The background's icon slot (the landscape the main window loads).
  static constexpr uint32_t kBackgroundSlot = 9;

  // The rectangles are the main window's client rectangles of both
  // orientations; autoConnect 1 (at start) lets the start page connect by
  // itself, 0 (rebuilt after a session) not.
  CUserLaunchPage(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, uint32_t autoConnect);
  // Tells the main window that the page goes; the children go with it.
  ~CUserLaunchPage() override;

  // Pushes a content and the menubar it makes; the covered content is
  // parked one width to the left. A full stack (kMaxDepth) refuses the
  // push and deletes the content: false.
  bool PushContent(CUserLaunchContent* content);
  // Slides the top content out to the right and brings back the one below,
  // closing the dialog shown over it; nothing with fewer than two levels.
  void PopContent();
  // Shows an overlay dialog over everything, replacing the current one.
  void ShowDialog(CLauncherSurf* dialog);
  // Fades the current dialog out and forgets it; nothing without one.
  void CloseDialog();

  int Layout(const CQVRect& rect, int index) override;
  void OnSIPVisible(uint32_t shown) override;

  uint32_t GetDepth() const { return m_depth; }
  uint32_t GetAutoConnect() const { return m_autoConnect; }
  CUserLaunchContent* GetContent(uint32_t level) const {
    return level < kMaxDepth ? m_contents[level] : nullptr;
  }
  CUserLaunchMenubar* GetMenubar(uint32_t level) const {
    return level < kMaxDepth ? m_menubars[level] : nullptr;
  }
  CUserLaunchContent* GetTopContent() const { return m_contents[m_depth - 1]; }
  CUserLaunchMenubar* GetTopMenubar() const { return m_menubars[m_depth - 1]; }
  CLauncherSurf* GetDialog() const { return m_dialog; }
  CLauncherIcon* GetBackground() const { return m_background; }
  CSurfRect* GetBackdrop() const { return m_backdrop; }

 private:
  // The first content as the page's context asks for it.
  CUserLaunchContent* CreateFirstContent(const CQVRect& rect0, const CQVRect& rect1);
  // The backdrop's alpha behind the top menubar (keyboard hidden).
  uint32_t BackdropAlpha() const;

  CLauncherIcon* m_background;
  CSurfRect* m_backdrop;
  CLauncherSurf* m_dialog = nullptr;
  CUserLaunchContent* m_contents[kMaxDepth] = {};
  CUserLaunchMenubar* m_menubars[kMaxDepth] = {};
  uint32_t m_depth = 0;
  uint32_t m_autoConnect;
};

// The launcher's page factory (one for the process): makes a
// CUserLaunchPage.
CLaunchPageFactory* UserLaunchPageFactory();
// Installs UserLaunchPageFactory() as the main window's launch-page
// factory. The programs call it once at start-up, before the main window
// exists. Defined apart (userlaunchpage_install.cpp) as it reaches into the
// shell, which the launcher's tests do not link.
void InstallUserLaunchPage();
