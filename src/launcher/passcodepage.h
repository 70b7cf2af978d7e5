// CPasscodePage: the four-digit lock of the launcher. In unlock mode it is
// the launch page's first content and opens the start page once the stored
// code is typed; from the start menubar's lock button it enables a new
// code (typed twice) or disables the stored one (typed once). A keypad of
// ten keys, four circles that fill as digits are typed, and a prompt for
// the current step. The code lives in "passcode.dat" (passcode.h).
//
// Keyboard: while the page is the top content it holds the scene's
// keyboard focus; a typed digit (top row or keypad) presses its key, as a
// pointer press would, and Backspace takes back the last digit typed.
//
// Threads: the frame and input threads only, under the render-tree lock.
#pragma once

#include <stdint.h>

#include "launcher/launchcontent.h"
#include "launcher/menubar.h"
#include "util/qvstring.h"

class CLauncherButton;
class CLauncherText;
class CSurfRect;

class CPasscodePage : public CUserLaunchContent {
 public:
  enum : uint32_t {
    STATE_UNLOCK = 0,
    STATE_REQUESTED = 1,
    STATE_ENABLED = 2,
    STATE_DISABLED = 3,
    STATE_CONFIRM = 4,
    STATE_NEW_ENABLED = 5,
  };
  static constexpr int32_t kKey = 70;
  static constexpr int32_t kGap = 8;
  static constexpr int32_t kCircle = 40;
  static constexpr int32_t kDot = 30;

  // mode 0: unlock at start; 1: from the lock button, which becomes 2 or 3
  // as the file holds a code or not; any other value is the state.
  CPasscodePage(CUserLaunchPage* page, const CQVRect& rect0, const CQVRect& rect1, uint32_t mode);

  CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& rect0,
                                    const CQVRect& rect1) override;
  // A digit key: the step of the current state; 0 for any other child.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  int Layout(const CQVRect& rect, int index) override;
  // Typed characters while the page has the focus: '0' to '9' press their
  // key, 8 (Backspace) takes back the last digit; others do nothing.
  void OnChar(uint32_t character, uint32_t modifiers) override;
  // Covered, the page lets the focus go; on top again, it takes it back.
  void OnCovered() override;
  void OnPopped() override;

  static CQVString StateText(uint32_t state);

  uint32_t GetState() const { return m_state; }
  const CQVString& GetEntry() const { return m_entry; }
  CLauncherButton* GetKey(int k) const { return m_keys[k]; }
  CSurfRect* GetCircle(int i) const { return m_circles[i]; }
  CSurfRect* GetDot(int i) const { return m_dots[i]; }
  CLauncherText* GetPrompt() const { return m_prompt; }

 private:
  int OnDigit(int digit);
  // Backspace: the entry (and the code of the step that counts it) loses
  // its last digit.
  void EraseDigit();
  // The scene's keyboard focus comes to this page.
  void TakeKeyboard();
  // Empties the entry and lays out.
  void ResetEntry();
  void SetState(uint32_t state);
  // The string the circles count in the current state.
  const CQVString& Typed() const;

  CSurfRect* m_circles[4];
  CSurfRect* m_dots[4];
  CLauncherButton* m_keys[10];
  CLauncherText* m_prompt;
  uint32_t m_state;
  CQVString m_entry;
  CQVString m_first;
  CQVString m_confirm;
};

// Title "App Pass Code"; a back button (which pops the page) except in
// unlock mode.
class CPasscodeMenubar : public CUserLaunchStdMenubar {
 public:
  CPasscodeMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                   const CQVRect& rect1, uint32_t state);
};
