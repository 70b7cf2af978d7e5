// CLauncherLinkSurf: a text that opens a web address in the system
// browser when pressed: an invisible press area (a kind 2 button) under a
// text of S(14).
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CLauncherButton;
class CSurfText;

class CLauncherLinkSurf : public CLauncherSurf {
 public:
  CLauncherLinkSurf(CSurf* parent, const CQVString& text, const CQVString& url, uint32_t alignment,
                    uint32_t colour, int32_t margin);

  int32_t GetFontSize() const;
  const CQVString& GetURL() const { return m_url; }

  // The button gets rect, the text rect less the margin on every side.
  int Layout(const CQVRect& rect, int index) override;
  // Any press of the button opens the address (the launcher host's
  // browser, which takes http and https addresses only); handled here.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;

  CLauncherButton* GetButton() const { return m_button; }
  CSurfText* GetText() const { return m_text; }

 private:
  CQVString m_url;
  CLauncherButton* m_button;
  CSurfText* m_text;
  int32_t m_margin;
};
