#include "graphics/graphicshost.h"

#include <atomic>

namespace {
std::atomic<CGraphicsHost*> g_host{nullptr};
}

CGraphicsHost* GetGraphicsHost() {
  return g_host.load(std::memory_order_acquire);
}

void SetGraphicsHost(CGraphicsHost* host) {
  g_host.store(host, std::memory_order_release);
}
