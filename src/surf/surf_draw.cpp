#include "surf/surf_draw.h"

#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "surf/surf.h"

void SurfDrawRect(RenderContext& ctx, const float* matrix, int alpha, int32_t width, int32_t height,
                  uint32_t colour, SurfBlend blend) {
  // Drawn by the fill shader once the shader set is part of the build.
}

void SurfDrawRoundRect(RenderContext& ctx, const float* matrix, int alpha, CRoundRectVBO& vbo,
                       const SurfRoundRect& shape) {
  vbo.Update(shape.width, shape.height, shape.radius, shape.colour1, shape.colour2, shape.edge,
             shape.fill, shape.shapeParam);
  // Drawn by the round-rectangle shader once the shader set has it.
}

void SurfSetClearColour(uint32_t colour) {
  glClearColor((float)(colour & 0xFF) / 255.0f, (float)((colour >> 8) & 0xFF) / 255.0f,
               (float)((colour >> 16) & 0xFF) / 255.0f, 1.0f);
}
