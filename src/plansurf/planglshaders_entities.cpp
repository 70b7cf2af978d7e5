// The plan back end's draws of sensor-field boxes and discs and of the
// video map's picture. The picture's surface is looked up by id in the
// scene at every frame: a camera removed from the tree is not found and
// nothing is drawn, and no pointer to it is kept past the draw.
#include "gl/shaders.h"
#include "plansurf/planglshaders.h"
#include "surf/surf.h"
#include "surf/surfscene.h"

void CPlanGLShaders::DrawBox(const float* matrix, int32_t alpha, int32_t sizeX, int32_t sizeY,
                             int32_t sizeZ, uint32_t colour, int32_t srcFactor, int32_t dstFactor) {
  if (!g_pShaderFill) return;
  g_pShaderFill->DrawBox(nullptr, matrix, alpha, sizeX, sizeY, sizeZ, colour, srcFactor, dstFactor);
}

void CPlanGLShaders::DrawDisc(const float* matrix, int32_t alpha, uint32_t colour,
                              int32_t blendMode, float radius) {
  if (!g_pShaderDisc) return;
  g_pShaderDisc->DrawDisc(nullptr, matrix, alpha, colour, blendMode, radius);
}

bool CPlanGLShaders::PrepareVideo(uint32_t surfaceId, float* uScale, float* vScale) {
  m_videoSurface = nullptr;
  CSurfScene* scene = GetSurfScene();
  CSurf* root = scene ? scene->GetRoot() : nullptr;
  CSurf* surface = root && surfaceId ? root->FindById(surfaceId) : nullptr;
  if (!surface || !surface->PreparePicture(uScale, vScale)) return false;
  m_videoSurface = surface;
  m_videoId = surfaceId;
  return true;
}

// Only right after PrepareVideo of the same id (one entity's draw, with no
// change of the tree in between).
void CPlanGLShaders::DrawVideo(uint32_t surfaceId, const float* matrix, int32_t alpha,
                               int32_t buffer, uint32_t count) {
  CSurf* surface = m_videoSurface;
  m_videoSurface = nullptr;
  if (!surface || surfaceId != m_videoId || buffer == kPlanNoBuffer || buffer < 0 || count == 0)
    return;
  surface->RenderWithBuffer(nullptr, matrix, alpha, (uint32_t)buffer, (int)count);
}
