// The GL layer's side of CGLServices: how the 2D graphics (image items, font
// servers, the text atlas) make, reuse, let go of and forget textures, and
// how the deletion queues reach GL's delete calls.
//
// InstallGLServices once the render thread's context exists and before the
// first draw; RemoveGLServices after the last frame, while the context still
// exists. Calls that need the context run on the render thread only (see
// graphics/glservices.h); ReleaseDIB and ForgetTexture make no GL call.
#pragma once

#include "graphics/glservices.h"

class CGLServicesGL : public CGLServices {
 public:
  CGLDIB* MakeTexture(CQVDibDC* dib, uint32_t flags) override;
  CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) override;
  CGLDIB* MakeMemoryDIB(int usedWidth, int usedHeight, int bufferWidth, int bufferHeight,
                        uint8_t* pixels) override;
  void ReleaseDIB(CGLDIB* dib) override;
  void ForgetTexture(CGLDIB* dib) override;
  void DeleteTextures(const uint32_t* names, int count) override;
  void DeleteBuffers(const uint32_t* names, int count) override;
  void DeleteFramebuffers(const uint32_t* names, int count) override;
  void DeleteRenderbuffers(const uint32_t* names, int count) override;
  void DeletePrograms(const uint32_t* names, int count) override;
};

void InstallGLServices();
void RemoveGLServices();
