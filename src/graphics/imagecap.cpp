#include "graphics/imagecap.h"

#include <atomic>

namespace {

std::atomic<int> g_cap{0};

}  // namespace

void SetImageSideCap(int side) {
  g_cap.store(side > 0 ? side : 0, std::memory_order_relaxed);
}

int CapImageSide(int bound) {
  const int cap = g_cap.load(std::memory_order_relaxed);
  return cap > 0 && cap < bound ? cap : bound;
}
