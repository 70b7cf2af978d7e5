#include "graphics/glservices.h"

#include <atomic>

namespace {
std::atomic<CGLServices*> g_services{nullptr};
}

CGLServices* GetGLServices() {
  return g_services.load(std::memory_order_acquire);
}

void SetGLServices(CGLServices* services) {
  g_services.store(services, std::memory_order_release);
}
