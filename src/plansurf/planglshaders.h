// CPlanGLShaders: the floor-plan entities' GL road (CPlanGL) on the shader
// set. Buffers are static array buffers made through the counted upload
// path, so a frame that only redraws uploads nothing; draws go to the shader
// of the same kind (fill, light, disc, texture). One instance serves every
// plan view for the life of the process; it keeps nothing between entity
// draws.
#pragma once

#include "plan/plangl.h"

class CSurf;

class CPlanGLShaders : public CPlanGL {
 public:
  // The process-wide back end; making it installs the description of
  // graphic-store textures that image entities draw with.
  static CPlanGLShaders* Get();
  CPlanGLShaders();

  int32_t MakeBuffer(const void* data, uint32_t bytes) override;
  void DeleteBuffer(int32_t name) override;
  void LineWidth(float width) override;
  void DepthMask(bool write) override;
  void DrawFill(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer, int32_t mode,
                uint32_t count, uint32_t stride, uint32_t first, int32_t blendMode) override;
  void DrawStrip(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                 uint32_t stride, int32_t srcFactor, int32_t dstFactor, uint32_t count) override;
  void DrawShaded(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer, int32_t mode,
                  uint32_t count, uint32_t stride, uint32_t first, int32_t blendMode) override;
  void DrawSoftDisc(const float* matrix, int32_t alpha, uint32_t colour, float cx, float cy,
                    float inner, float outer, int32_t buffer, int32_t blendMode) override;
  void DrawLight(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                 const PlanLight& light, int32_t mode, uint32_t count, uint32_t stride) override;
  void DrawTexture(const float* matrix, int32_t alpha, int32_t buffer, uint32_t texture,
                   int32_t mode, uint32_t count, int32_t srcFactor, int32_t dstFactor) override;
  // Sensor-field boxes and discs, video-map pictures
  // (planglshaders_entities.cpp).
  void DrawBox(const float* matrix, int32_t alpha, int32_t sizeX, int32_t sizeY, int32_t sizeZ,
               uint32_t colour, int32_t srcFactor, int32_t dstFactor) override;
  void DrawDisc(const float* matrix, int32_t alpha, uint32_t colour, int32_t blendMode,
                float radius) override;
  bool PrepareVideo(uint32_t surfaceId, float* uScale, float* vScale) override;
  void DrawVideo(uint32_t surfaceId, const float* matrix, int32_t alpha, int32_t buffer,
                 uint32_t count) override;

 private:
  // The surface PrepareVideo found, for the DrawVideo that follows it in
  // the same entity draw (render thread).
  CSurf* m_videoSurface = nullptr;
  uint32_t m_videoId = 0;
};
