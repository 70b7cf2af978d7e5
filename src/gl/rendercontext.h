// The per-frame drawing state that the surface tree passes down to every
// Paint and on to the shader draws. The main window starts each frame with
// every field 0 except the three orientation fields, which it copies from
// its own state. The shader set reads only the tint word.
#pragma once

#include <stdint.h>

class CSurf;

struct RenderContext {
  int32_t offsetX = 0;  // translation not yet folded into a matrix (pixels)
  int32_t offsetY = 0;
  int32_t depth = 0;               // nesting of Render calls drawing children
  int32_t stencilDepth = 0;        // active stencil clips (0 or 1)
  uint32_t orientation = 0;        // display orientation 0 or 1
  uint32_t transitionPhase = 0;    // 0 none, 1 towards orientation 0, 2 towards 1
  int32_t transitionProgress = 0;  // 0..1000
  int32_t clipLeft = 0;            // screen edges of the last stencil clip
  int32_t clipRight = 0;
  int32_t clipTop = 0;
  int32_t clipBottom = 0;
  int32_t dimLevel = 0;  // 0..255, the largest dim level of the ancestors
  int32_t noCull = 0;    // non-zero: the clip-rectangle stack is left alone
  // 0xAABBGGRR: strength in the top byte, then the tint colour. The texture
  // shaders draw a silhouette in it (their override colour) when the top
  // byte is not 0.
  uint32_t tint = 0;
  // Where the child coordinates of originOf lie on the screen, for each
  // orientation (its ChildToScreenX/Y of 0, final flag clear). A surface
  // sets them while it draws its children, so that placing a child takes
  // one step from its parent rather than a walk up to the root.
  const CSurf* originOf = nullptr;
  int32_t originX[2] = {0, 0};
  int32_t originY[2] = {0, 0};
};
