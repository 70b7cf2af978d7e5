#include "platform/heap.h"

#include <malloc.h>

namespace {
constexpr int kMiB = 1024 * 1024;
// llvmpipe's per-frame blocks (scene bins, vertex buffers, a tile layout of
// the frame) stay below the mapping threshold; the trim threshold keeps a
// frame's worth of freed memory for the next.
constexpr int kMmapThreshold = 64 * kMiB;
constexpr int kTrimThreshold = 256 * kMiB;
constexpr int kTopPad = 64 * kMiB;
}  // namespace

void KeepHeapForFrames() {
  // Each setting stands alone: one that the allocator refuses leaves the
  // others in force.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_TOP_PAD, kTopPad);
}
