// CBackTitleMenubar: a menubar with a centred title and a back button that
// pops its content (the scan page's and the advanced settings page's).
// LauncherWaitBeside: where a page or menubar puts its wait square next to
// a centred text.
#pragma once

#include <stdint.h>

#include "launcher/menubar.h"

class CLauncherButton;
class CLauncherText;

class CBackTitleMenubar : public CUserLaunchMenubar {
 public:
  // Back: icon slot 13, kind 4; the title in style 1, centred.
  CBackTitleMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& rect0,
                    const CQVRect& rect1, const CQVString& title);

  // M less S(8) all round: the title takes it, back its left square.
  int Layout(const CQVRect& rect, int index) override;
  // Back pops the content; 1. 0 for any other child.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  CLauncherButton* GetBackButton() const { return m_back; }
  CLauncherText* GetTitle() const { return m_title; }

 private:
  CLauncherButton* m_back;
  CLauncherText* m_title;
};

// A square of side `side` vertically centred in r, left of a text of width
// textWidth centred in r, with a gap of `gap`; when it would start left of
// minX, at the right end of r, rightGap in from its right edge.
CQVRect LauncherWaitBeside(const CQVRect& r, int32_t textWidth, int32_t side, int32_t gap,
                           int32_t minX, int32_t rightGap);
