// The draws the surface core makes, each behind one function so that the
// surfaces do not depend on how the shader set spells them.
#pragma once

#include <stdint.h>

class CRoundRectVBO;
struct RenderContext;

enum SurfBlend {
  SURF_BLEND_ALPHA,   // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
  SURF_BLEND_ADD,     // GL_ONE, GL_ONE
  SURF_BLEND_DARKEN,  // GL_ZERO, GL_ONE_MINUS_SRC_COLOR
};

// A rounded rectangle's geometry inputs and its shader dimensions.
struct SurfRoundRect {
  int32_t width = 0, height = 0;
  int32_t radius = 0;  // geometry radius
  int32_t border = 1;
  int32_t edge = 0;  // outset of the border patches
  int32_t fill = 1;
  int32_t shapeParam = -1;
  uint32_t colour1 = 0, colour2 = 0;  // 0xAABBGGRR stops
  int32_t dims[4] = {0, 0, 0, 0};
  int32_t additive = 0;  // blend GL_SRC_ALPHA, GL_ONE instead of "over"
  int32_t clip = 0;      // a stencil shape: the clip program, no colour
};

// A width x height rectangle at the matrix's origin in colour 0x00BBGGRR
// with the given alpha (0..255).
void SurfDrawRect(RenderContext& ctx, const float* matrix, int alpha, int32_t width, int32_t height,
                  uint32_t colour, SurfBlend blend);
// Updates the geometry and draws it: a stencil shape with clip set, else
// filled with fill set, else as a ring.
void SurfDrawRoundRect(RenderContext& ctx, const float* matrix, int alpha, CRoundRectVBO& vbo,
                       const SurfRoundRect& shape);
// The largest texture side the GL context takes.
int32_t SurfMaxTextureSize();
// The clear colour of the screen from 0x00BBGGRR (alpha 1).
void SurfSetClearColour(uint32_t colour);
