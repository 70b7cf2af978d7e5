// The graphic store: controller-sent images and primitives, the shell's
// icons, and the GL names waiting for deletion on the render thread.
#pragma once

#include <stdint.h>

#include "graphics/gldeletes.h"

class CGraphicStore {
 public:
  // GL names from any thread, deleted by the render pass (see gldeletes.h).
  static void DeleteBuffer(uint32_t name) { CGLDeleteQueues::DeleteBuffer(name); }
  static void DeleteTexture(uint32_t name) { CGLDeleteQueues::DeleteTexture(name); }
  static void FlushDeletes() { CGLDeleteQueues::FlushDeletes(); }
};
