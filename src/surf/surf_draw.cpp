#include "surf/surf_draw.h"

#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/shaders.h"
#include "surf/surf.h"

void SurfDrawRect(RenderContext& ctx, const float* matrix, int alpha, int32_t width, int32_t height,
                  uint32_t colour, SurfBlend blend) {
  if (!g_pShaderFill) return;
  int src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
  if (blend == SURF_BLEND_ADD) {
    src = GL_ONE;
    dst = GL_ONE;
  } else if (blend == SURF_BLEND_DARKEN) {
    src = GL_ZERO;
    dst = GL_ONE_MINUS_SRC_COLOR;
  }
  g_pShaderFill->DrawRect(&ctx, matrix, alpha, width, height, colour, src, dst);
}

void SurfDrawRoundRect(RenderContext& ctx, const float* matrix, int alpha, CRoundRectVBO& vbo,
                       const SurfRoundRect& shape) {
  vbo.Update(shape.width, shape.height, shape.radius, shape.colour1, shape.colour2, shape.edge,
             shape.fill, shape.shapeParam);
  if (!g_pShaderRoundRect) return;
  if (shape.clip) {
    g_pShaderRoundRect->DrawVBO(&ctx, matrix, (float)shape.radius, vbo.m_bufferID,
                                vbo.m_totalCount);
    return;
  }
  RoundRectParams params{shape.dims[0], shape.dims[1], shape.dims[2], shape.dims[3]};
  if (shape.fill)
    g_pShaderRoundRect->DrawFilled(&ctx, matrix, alpha, params, &vbo, shape.additive);
  else
    g_pShaderRoundRect->Draw(&ctx, matrix, alpha, params, &vbo, shape.additive);
}

int32_t SurfMaxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size > 0 ? (int32_t)size : 0;
}

void SurfSetClearColour(uint32_t colour) {
  glClearColor((float)(colour & 0xFF) / 255.0f, (float)((colour >> 8) & 0xFF) / 255.0f,
               (float)((colour >> 16) & 0xFF) / 255.0f, 1.0f);
}
