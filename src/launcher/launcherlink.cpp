#include "launcher/launcherlink.h"

#include <string>

#include "launcher/launcherbutton.h"
#include "launcher/launcherhost.h"
#include "surf/surf_text.h"

CLauncherLinkSurf::CLauncherLinkSurf(CSurf* parent, const CQVString& text, const CQVString& url,
                                     uint32_t alignment, uint32_t colour, int32_t margin)
    : CLauncherSurf(parent), m_url(url), m_margin(margin) {
  m_button = new CLauncherButton(this, CQVString(""), CLauncherButton::kInvisible);
  AddChild(m_button);
  m_text = AddSurfText(text, LauncherScale(14), colour);
  m_text->SetAlignment(alignment);
}

int32_t CLauncherLinkSurf::GetFontSize() const {
  return m_text->GetLineHeight(0);
}

int CLauncherLinkSurf::Layout(const CQVRect& rect, int index) {
  m_button->SetRect(index, rect, 0);
  m_text->SetRect(index, LauncherInset(rect, m_margin, m_margin, m_margin, m_margin), 0);
  return 1;
}

int CLauncherLinkSurf::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (child != m_button) return CLauncherSurf::OnChildCommand(child, code, value);
  CLauncherHost* host = GetLauncherHost();
  // Reading the characters may convert a string in place: use a copy.
  CQVString copy(m_url);
  const char* p = (char*)copy;
  if (host && p) host->LaunchBrowser(std::string(p));
  return 1;
}
