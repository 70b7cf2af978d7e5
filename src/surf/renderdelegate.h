// CRenderDelegate: a receiver of the picture of a surface that has one (a
// camera or image stream surface). Such a surface asks its parent chain for
// a delegate when it is made (CSurf::GetRenderDelegate) and names itself to
// it; the delegate then draws that surface's frames in its own way (the
// floor plan's video map lays them on a mesh).
//
// The delegate keeps the surface's id, never a pointer, and looks the
// surface up again wherever it draws: either side may go first without
// leaving the other a dangling pointer. Called under the render-tree lock.
#pragma once

#include <stdint.h>

class CRenderDelegate {
 public:
  // 0 detaches.
  virtual void SetSurface(uint32_t surfaceId) = 0;

 protected:
  ~CRenderDelegate() = default;
};
