#include "plansurf/planglshaders.h"

#include <stddef.h>

#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "plan/planimages.h"

namespace {

// What an image entity draws with, from a store item's texture object.
bool DescribeTexture(CGLDIB* texture, PlanTexture* out) {
  if (!texture || texture->m_textureID == CGLDIB::kNoTexture) return false;
  out->name = texture->m_textureID;
  out->hasAlpha = (texture->m_flags & CGLDIB::kHasAlpha) != 0;
  out->su = texture->m_uScale;
  out->sv = texture->m_vScale;
  return true;
}

}  // namespace

CPlanGLShaders::CPlanGLShaders() {
  // The plan model never sees GL texture objects: image entities get their
  // textures described through this, once plan views draw on the shaders.
  SetPlanTextureDescriber(&DescribeTexture);
}

CPlanGLShaders* CPlanGLShaders::Get() {
  static CPlanGLShaders s_backEnd;
  return &s_backEnd;
}

int32_t CPlanGLShaders::MakeBuffer(const void* data, uint32_t bytes) {
  if (!data || bytes == 0) return kPlanNoBuffer;
  uint32_t name = CGLUploads::kNoName;
  size_t capacity = 0;
  CGLUploads::FillArrayBuffer(name, capacity, data, bytes);
  // GL names are small positive numbers; one that does not fit the entity's
  // signed field would read as "no buffer" and leak, so it is given back.
  if (name == CGLUploads::kNoName || name > 0x7FFFFFFFu) {
    if (name != CGLUploads::kNoName) glDeleteBuffers(1, &name);
    return kPlanNoBuffer;
  }
  return (int32_t)name;
}

void CPlanGLShaders::DeleteBuffer(int32_t name) {
  if (name == kPlanNoBuffer || name < 0) return;
  GLuint n = (GLuint)name;
  glDeleteBuffers(1, &n);
}

void CPlanGLShaders::LineWidth(float width) {
  glLineWidth(width);
}

void CPlanGLShaders::DepthMask(bool write) {
  glDepthMask(write ? GL_TRUE : GL_FALSE);
}

// A draw with no buffer or no vertices draws nothing.
static bool Drawable(int32_t buffer, uint32_t count) {
  return buffer != kPlanNoBuffer && buffer >= 0 && count > 0;
}

void CPlanGLShaders::DrawFill(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                              int32_t mode, uint32_t count, uint32_t stride, uint32_t first,
                              int32_t blendMode) {
  if (!g_pShaderFill || !Drawable(buffer, count)) return;
  g_pShaderFill->Draw(nullptr, matrix, alpha, colour, (uint32_t)buffer, (uint32_t)mode, (int)count,
                      (int)stride, (int)first, blendMode);
}

void CPlanGLShaders::DrawStrip(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                               uint32_t stride, int32_t srcFactor, int32_t dstFactor,
                               uint32_t count) {
  if (!g_pShaderFill || !Drawable(buffer, count)) return;
  g_pShaderFill->DrawStrip(nullptr, matrix, alpha, colour, (uint32_t)buffer, (int)stride, srcFactor,
                           dstFactor, (int)count);
}

void CPlanGLShaders::DrawShaded(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                                int32_t mode, uint32_t count, uint32_t stride, uint32_t first,
                                int32_t blendMode) {
  if (!g_pShaderFill || !Drawable(buffer, count)) return;
  g_pShaderFill->DrawShaded(nullptr, matrix, alpha, colour, (uint32_t)buffer, (uint32_t)mode,
                            (int)count, (int)stride, (int)first, blendMode);
}

void CPlanGLShaders::DrawSoftDisc(const float* matrix, int32_t alpha, uint32_t colour, float cx,
                                  float cy, float inner, float outer, int32_t buffer,
                                  int32_t blendMode) {
  if (!g_pShaderDisc || !Drawable(buffer, 4)) return;
  g_pShaderDisc->DrawSoftDisc(nullptr, matrix, alpha, colour, cx, cy, inner, outer,
                              (uint32_t)buffer, blendMode);
}

void CPlanGLShaders::DrawLight(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                               const PlanLight& light, int32_t mode, uint32_t count,
                               uint32_t stride) {
  if (!g_pShaderLight || !Drawable(buffer, count)) return;
  LightPosition position{light.position[0], light.position[1], light.position[2],
                         light.position[3]};
  g_pShaderLight->Draw(nullptr, matrix, alpha, colour, (uint32_t)buffer, position, (uint32_t)mode,
                       (int)count, (int)stride, 0);
}

void CPlanGLShaders::DrawTexture(const float* matrix, int32_t alpha, int32_t buffer,
                                 uint32_t texture, int32_t mode, uint32_t count, int32_t srcFactor,
                                 int32_t dstFactor) {
  if (!g_pShaderTexture || !Drawable(buffer, count) || alpha <= 0) return;
  g_pShaderTexture->Draw(nullptr, matrix, alpha, (uint32_t)buffer, texture, (uint32_t)mode,
                         (int)count, srcFactor, dstFactor);
}
