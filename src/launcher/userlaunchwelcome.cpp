#include "launcher/userlaunchwelcome.h"

#include <algorithm>

#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchcontentstart.h"

CUserLaunchWelcome::CUserLaunchWelcome(CSurf* parent, CUserLaunchContentStart* start)
    : CLauncherSurf(parent), m_start(start) {
  m_title = AddText(CQVString("Welcome to OVRA 8"), 1, 18);
  m_demo = AddButton(CQVString("Continue with Demo Account"), 0);
  m_configure = AddButton(CQVString("Configure my System Now"), 0);
}

int CUserLaunchWelcome::Layout(const CQVRect& rect, int index) {
  const int32_t button = LauncherScale(kButtonHeight);
  const int32_t block = 2 * button + LauncherScale(kGap);
  const int32_t titleHeight = std::max(0, (rect.height - block) / 2);
  m_title->SetRectAnimated(CQVRect(rect.x, rect.y, rect.width, titleHeight), index);
  CQVRect r = rect;
  r.LimitSize(std::min(rect.width, LauncherScale(kWidth)), std::min(rect.height, block));
  const int32_t h = std::min(button, r.height);
  m_demo->SetRectAnimated(CQVRect(r.x, r.y, r.width, h), index);
  m_configure->SetRectAnimated(CQVRect(r.x, r.y + r.height - h, r.width, h), index);
  return 1;
}

int CUserLaunchWelcome::OnChildCommand(CSurf* child, uint32_t code, uint32_t value) {
  if (!child) return 0;
  if (child == m_demo) {
    m_start->AddDemoSystem();
    return 1;
  }
  if (child == m_configure) {
    m_start->ConfigureSystem();
    return 1;
  }
  return 0;
}
