// Camera and image stream surfaces drawn by a render delegate (the floor
// plan's video map): the pending frame is uploaded and the picture drawn on
// the delegate's triangles under the surface's own object lock, which the
// decoding thread takes to replace the render object.
#include "gl/renderobject.h"
#include "mediasurf/surf_imagelocal.h"
#include "mediasurf/surf_rtsp.h"

int CSurfRTSP::PreparePicture(float* uScale, float* vScale) {
  PrepareRender();
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (!m_render) return 0;
  m_render->GetPictureScale(uScale, vScale);
  return 1;
}

int CSurfRTSP::RenderWithBuffer(const RenderContext* ctx, const float* matrix, int alpha,
                                uint32_t buffer, int count) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_render ? m_render->RenderWithBuffer(ctx, matrix, alpha, buffer, count) : 0;
}

int CSurfImageLocal::PreparePicture(float* uScale, float* vScale) {
  PrepareRender();
  std::lock_guard<std::mutex> lock(m_objectLock);
  if (!m_render) return 0;
  m_render->GetPictureScale(uScale, vScale);
  return 1;
}

int CSurfImageLocal::RenderWithBuffer(const RenderContext* ctx, const float* matrix, int alpha,
                                      uint32_t buffer, int count) {
  std::lock_guard<std::mutex> lock(m_objectLock);
  return m_render ? m_render->RenderWithBuffer(ctx, matrix, alpha, buffer, count) : 0;
}
