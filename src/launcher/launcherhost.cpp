#include "launcher/launcherhost.h"

#include <atomic>

namespace {
std::atomic<CLauncherHost*> g_host{nullptr};
}

CLauncherHost* GetLauncherHost() {
  return g_host.load(std::memory_order_acquire);
}

void SetLauncherHost(CLauncherHost* host) {
  g_host.store(host, std::memory_order_release);
}
