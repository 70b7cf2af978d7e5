// The menubars of the launch page's contents: CUserLaunchMenubar (plain:
// no title, no buttons) and CUserLaunchStdMenubar (title, back and "Done"
// buttons, for a titled content with the standard-menubar flag). The page
// slides a content's menubar along with it, half as far.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CLauncherButton;
class CLauncherText;
class CUserLaunchContent;

class CUserLaunchMenubar : public CLauncherSurf {
 public:
  // A child of page (not yet linked) belonging to content.
  CUserLaunchMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                     const CQVRect& rect1);
  // Whether the page shows the white strip behind this menubar. Base: 1.
  virtual uint32_t ShowsBackdrop() { return 1; }

  CUserLaunchContent* GetContent() const { return m_content; }

 private:
  CUserLaunchContent* m_content;
};

class CUserLaunchStdMenubar : public CUserLaunchMenubar {
 public:
  // Buttons as the content's flags ask; the title in style 1, centred.
  CUserLaunchStdMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                        const CQVRect& rect1);

  // Title: rect narrowed by S(8) at both sides; the buttons inside rect
  // less S(8) all round: Done at the right, twice as wide as high; back the
  // square at the left.
  int Layout(const CQVRect& rect, int index) override;
  // Back: the content's OnBack, then a pop unless it handled the press.
  // Done: the content's OnDone. 1 for both, 0 for any other child.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  CLauncherButton* GetBackButton() const { return m_back; }
  CLauncherButton* GetDoneButton() const { return m_done; }
  CLauncherText* GetTitleText() const { return m_title; }

 protected:
  // The same bar for a content of its own: title and buttons (flag bits
  // as the content's) given here. The title then takes rect less S(8) on
  // every side.
  CUserLaunchStdMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                        const CQVRect& rect1, const CQVString& title, uint32_t flags);

 private:
  void Build(const CQVString& title, uint32_t flags);

  int32_t m_titleInset = 0;
  CLauncherButton* m_back = nullptr;
  CLauncherButton* m_done = nullptr;
  CLauncherText* m_title = nullptr;
};
