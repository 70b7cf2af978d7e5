// Fixture of the render-object tests: the renderer's GL fixture with a
// projection that puts pixel centres on texel centres, objects released at
// the end of a test as the main window's garbage pass would, and texture
// read-back.
#pragma once

#include <memory>
#include <vector>

#include "gl/renderertest.h"
#include "gl/renderobject.h"

struct ReleaseObject {
  void operator()(CRenderObject* o) const { o->Release(); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ReleaseObject>;

class RenderObjectTest : public RendererTest {
 protected:
  float m_mvp[16];
  void SetUp() override {
    RendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s_gl->PixelProjection(m_mvp);
  }

 public:
  static GLint TexLevel(uint32_t texture, GLenum which) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
  }
  // Level 0 of a texture in `format`, rows packed without padding.
  static std::vector<uint8_t> TextureBytes(uint32_t texture, GLenum format, int bytesPerPixel) {
    std::vector<uint8_t> out((size_t)TexLevel(texture, GL_TEXTURE_WIDTH) *
                             TexLevel(texture, GL_TEXTURE_HEIGHT) * bytesPerPixel);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
};
