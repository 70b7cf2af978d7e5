// The video shaders of the shader set: CShaderYUV422 converts YUV planes to
// RGB while drawing (planar: three one-channel textures; bi-planar: a Y
// texture and one luminance-alpha texture holding Cb and Cr), opaque, faded
// or obscured; CShaderOES draws external-image textures and exists only on a
// GL that lists GL_OES_EGL_image_external.
//
// The colour conversion follows what the decoder reports: limited or full
// range, BT.601 or BT.709 (YUVColourCoding). The matrix and the offsets are
// uniforms of every program, so one program serves every coding.
//
// Render thread only, like the whole set.
#pragma once

#include <stdint.h>

#include "gl/shaders.h"
#include "gl/yuv.h"

struct YUVColourCoding {
  YUVRange range = YUVRange::kLimited;
  YUVMatrix matrix = YUVMatrix::kBT601;
};

// rgb = matrix x (yuv - offset), samples 0..1; the matrix column-major, with
// the range's scales folded in.
struct YUVConversion {
  float matrix[9];
  float offset[3];
};
YUVConversion GetYUVConversion(YUVColourCoding coding);

class CShaderYUV422 : public CGLProgram {
 public:
  static constexpr int kPrograms = 5;

  CShaderYUV422();
  ~CShaderYUV422() override;

  // Program 1 (blending off) at alpha 255 or more, else program 0 with
  // straight-alpha blending. The context is not read.
  void DrawPlanar(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
                  uint32_t textureY, uint32_t textureCb, uint32_t textureCr, unsigned mode,
                  int count, YUVColourCoding coding = {});
  // Obscure 1..255 dims towards the picture's brightness in blue only
  // (program 4); 0 draws as DrawPlanar does, with programs 3 and 2.
  void DrawBiPlanar(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
                    uint32_t textureY, uint32_t textureUV, int obscure, unsigned mode, int count,
                    YUVColourCoding coding = {});

  struct Program {
    int32_t name = -1;
    int32_t mvp = -1, position = -1, texCoord = -1;
    int32_t samplerY = -1, samplerCb = -1, samplerCr = -1, samplerUV = -1;
    int32_t alpha = -1, obscure = -1;
    int32_t colourMatrix = -1, colourOffset = -1;
  };
  Program m_yuv[kPrograms];

 private:
  // Uses program i with the buffer bound and the layout, matrix and colour
  // coding set; false when the program does not exist.
  bool Begin(int i, const float* matrix, uint32_t buffer, int alpha, YUVColourCoding coding);
};

class CShaderOES : public CGLProgram {
 public:
  // GL_TEXTURE_EXTERNAL_OES, absent from the desktop GL headers.
  static constexpr unsigned kTextureExternal = 0x8D65;

  CShaderOES();
  // The external texture on unit 0 over the buffer (textured layout).
  void Draw(const RenderContext* context, const float* matrix, uint32_t buffer, uint32_t texture,
            unsigned mode, int count);

  int32_t m_mvp = -1, m_position = -1, m_texCoord = -1, m_sampler = -1;
};

extern CShaderYUV422* g_pShaderYUV422;
extern CShaderOES* g_pShaderOES;

// Whether the current context lists the external-image extension.
bool ExternalImageAvailable();
