// A shell bridge for benches that drive the main window without a shell:
// every request of the window is ignored; a bench overrides the redraw it
// measures.
#pragma once

#include <stdint.h>

#include <string>

#include "shell/shellbridge.h"

class CQuietBridge : public CShellBridge {
 public:
  int FileSavePrompt(const uint8_t*, uint32_t, const std::string&, const std::string&) override {
    return 0;
  }
  int FileOpenPrompt(std::string*, const std::string&) override { return 0; }
  void SignalExitApp(int) override {}
  void SetWindowTitle(const std::string&) override {}
  void* CreateTracer(uint32_t, const std::string&) override { return nullptr; }
  void InvalidateTracer(void*) override {}
  void CloseTracer(void*) override {}
  int LoadAppImage(const std::string&, int) override { return 0; }
  void StartCamera(uint32_t, uint32_t, uint32_t) override {}
  void StopCamera() override {}
  void LaunchBrowser(const std::string&) override {}
};
