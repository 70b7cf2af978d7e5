// CUserLaunchWelcome: what the start page shows over its empty list: a
// welcome title and two choices, the demo account or configuring a first
// system.
#pragma once

#include <stdint.h>

#include "launcher/launchersurf.h"

class CLauncherButton;
class CLauncherText;
class CUserLaunchContentStart;

class CUserLaunchWelcome : public CLauncherSurf {
 public:
  static constexpr int32_t kButtonHeight = 50;
  static constexpr int32_t kGap = 8;
  static constexpr int32_t kWidth = 400;

  CUserLaunchWelcome(CSurf* parent, CUserLaunchContentStart* start);

  int Layout(const CQVRect& rect, int index) override;
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  // No timer is registered for the overlay; nothing to do.
  void OnTimer() override {}

  CLauncherText* GetTitle() const { return m_title; }
  CLauncherButton* GetDemoButton() const { return m_demo; }
  CLauncherButton* GetConfigureButton() const { return m_configure; }

 private:
  CUserLaunchContentStart* m_start;
  CLauncherText* m_title;
  CLauncherButton* m_demo;
  CLauncherButton* m_configure;
};
