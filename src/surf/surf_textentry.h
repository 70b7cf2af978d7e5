// CSurfTextEntry: the viewer's full-screen overlay through which the user
// types with the on-screen keyboard. It holds a dimming background and the
// keyboard header (which holds its own edit text). Editing an existing text
// surface (the target), it slides the page holding the target so that the
// target stays visible above the keyboard, hides the target while the
// keyboard's field shows its text, and on Enter writes the typed text back
// and hands it to the window (CSurfHost::CloseTextEntry).
//
// Target and page are controller surfaces that a message may remove while
// the overlay is open: the overlay keeps their ids and looks them up again
// whenever the scene has deleted surfaces since the last look.
#pragma once

#include <stdint.h>

#include "surf/surf.h"
#include "surf/surf_keystate.h"

class CKeyboardHeader;
class CSurfRect;
class CSurfText;

class CSurfTextEntry : public CSurf {
 public:
  static constexpr uint32_t kAnimationMs = 250;
  // Flag bit: do not dim the page while the keyboard is open.
  static constexpr uint32_t FLAG_NO_DIM = 0x2;
  // Target style bit that sets FLAG_NO_DIM.
  static constexpr uint32_t kTargetNoDim = 0x1000000;

  // A free entry: the keyboard is built from the entry message (the
  // keyboard's message form); no target, no page.
  CSurfTextEntry(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, CQVMSG* entry);
  // Editing a text surface, with a key-state block or none.
  CSurfTextEntry(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, CSurfText* target,
                 const KeyStateBlock* block);
  ~CSurfTextEntry() override;

  // Presses never reach the surfaces beneath the overlay.
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;

  // Mode 0 opens with dimming, 1 without dimming or hiding the target, 2
  // closes.
  void ShowEditor(int index, int mode);
  // Enter commits; 1-4, 22 and 24 are ignored; the rest goes to the edit
  // text.
  void OnKey(uint32_t character);
  void OnKeyDown(uint32_t key, uint32_t extra) override;
  void OnChar(uint32_t character, uint32_t modifiers) override { OnKey(character); }
  // As OnKey for each character: the edit text takes the run up to the
  // next character the overlay handles itself.
  size_t TakeChars(const uint32_t* chars, size_t count, uint32_t modifiers) override;
  void SetFocus() override;

  // The target and page as they are now (none once removed).
  CSurfText* GetTarget();
  CSurf* GetPage();
  uint32_t GetTargetId() const { return m_targetId; }
  uint32_t GetPageId() const { return m_pageId; }
  uint32_t GetEntryFlags() const { return m_entryFlags; }
  int32_t GetShift() const { return m_shift; }
  CSurfRect* GetBackground() const { return m_background; }
  CKeyboardHeader* GetKeyboard() const { return m_keyboard; }

  // The vertical shift for a target at screen y with height h in an
  // overlay of height H.
  static int32_t ComputeShift(int32_t overlayHeight, int32_t y, int32_t h);

 private:
  void MakeBackground();
  // The keyboard's rectangles: the client rectangles moved down by their
  // own height.
  static CQVRect Below(const CQVRect& r) { return CQVRect(r.x, r.y + r.height, r.width, r.height); }
  // Drops the cached pointers when surfaces were deleted since they were
  // found, then finds them again by id.
  void Refresh();

  uint32_t m_entryFlags = 0;
  CSurfRect* m_background = nullptr;
  CKeyboardHeader* m_keyboard = nullptr;
  uint32_t m_targetId = 0;
  uint32_t m_pageId = 0;
  bool m_hasTarget = false;
  bool m_hasPage = false;
  CSurfText* m_target = nullptr;
  CSurf* m_page = nullptr;
  uint64_t m_seenDeletions = 0;
  int32_t m_shift = 0;
};
