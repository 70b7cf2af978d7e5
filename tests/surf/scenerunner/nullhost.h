// A window that asks nothing of anyone: every request is dropped and every
// question gets a plain answer (volume 50, scale 1, no resources, no
// controller version). For benchmarks and fuzz targets that drive the tree
// without looking at what it asks; tests that check requests use the
// recording host of scenerunner.h.
#pragma once

#include "surf/surfhost.h"

namespace surftest {

class CNullHost : public CSurfHost {
 public:
  void SendReport(CQVMSG*) override {}
  void WakeFrame() override {}
  void PlayClickSound() override {}
  void SetVolume(int, int) override {}
  int GetVolume() override { return 50; }
  void QueueFocusIn(CSurf*) override {}
  void QueueFocusOut(CSurf*) override {}
  void OnSurfaceDeleted(CSurf*) override {}
  void CloseTextEntry(uint32_t, uint32_t, const CQVString&) override {}
  int ScaleDisplayLength(int n) override { return n; }
  void SetViewport() override {}
  uint32_t GetScreenFramebuffer() override { return 0; }
  CResourceManager* GetResourceManager() override { return nullptr; }
  uint32_t GetControllerVersion() override { return 0; }
  void OnRootCustomMessage(CQVMSG*) override {}
};

}  // namespace surftest
