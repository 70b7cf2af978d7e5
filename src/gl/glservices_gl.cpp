#include "gl/glservices_gl.h"

#include <algorithm>

#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "graphics/gldeletes.h"
#include "util/qvdiag.h"

namespace {
CGLServicesGL g_services;
}

void InstallGLServices() {
  SetGLServices(&g_services);
}

void RemoveGLServices() {
  if (GetGLServices() == &g_services) SetGLServices(nullptr);
}

CGLDIB* CGLServicesGL::MakeTexture(CQVDibDC* dib, uint32_t flags) {
  return dib ? new CGLDIB(dib, flags) : nullptr;
}

CGLDIB* CGLServicesGL::MakeBlockTexture(const CGLTextureBlock& block) {
  const bool usable = block.pixels && (block.bytesPerPixel == 1 || block.bytesPerPixel == 4) &&
                      block.stride > 0 && block.rows > 0;
  const bool reuse = usable && block.mayReuse &&
                     block.reuseTexture != CGLTextureBlock::kNoTexture &&
                     block.reuseWidth >= block.stride && block.reuseHeight >= block.rows;
  // The caller gives up the earlier texture either way.
  if (!reuse) CGLDeleteQueues::DeleteTexture(block.reuseTexture);
  if (!usable) return nullptr;

  const GLenum format = block.bytesPerPixel == 1 ? GL_ALPHA : GL_RGBA;
  // 8-bit rows of any width: without alignment 1 the driver would read up to
  // three bytes past each row of the block.
  glPixelStorei(GL_UNPACK_ALIGNMENT, block.bytesPerPixel == 1 ? 1 : 4);
  CGLDIB* dib;
  if (reuse) {
    glBindTexture(GL_TEXTURE_2D, block.reuseTexture);
    CGLUploads::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, block.stride, block.rows, format,
                              GL_UNSIGNED_BYTE, block.pixels);
    dib = new CGLDIB(block.reuseTexture, block.usedWidth, block.usedHeight, block.reuseWidth,
                     block.reuseHeight);
  } else {
    GLuint name = 0;
    glGenTextures(1, &name);
    QV_ASSERT(name != 0);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, format, block.stride, block.rows, format,
                           GL_UNSIGNED_BYTE, block.pixels);
    dib = new CGLDIB(name, block.usedWidth, block.usedHeight, block.stride, block.rows);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The new object owns its texture whatever the caller's flags say.
  dib->m_flags = block.flags & ~(uint32_t)CGLDIB::kNotOwned;
  if (format == GL_ALPHA) dib->m_flags |= CGLDIB::kAlphaFormat;
  dib->m_centre = block.centre;
  dib->m_inkWidth = std::clamp(block.inkWidth, 0, std::min(block.stride, dib->m_textureWidth));
  dib->m_inkHeight = std::clamp(block.inkHeight, 0, std::min(block.rows, dib->m_textureHeight));
  return dib;
}

CGLDIB* CGLServicesGL::MakeMemoryDIB(int usedWidth, int usedHeight, int bufferWidth,
                                     int bufferHeight, uint8_t* pixels) {
  return new CGLDIBMem(usedWidth, usedHeight, bufferWidth, bufferHeight, pixels);
}

void CGLServicesGL::ReleaseDIB(CGLDIB* dib) {
  if (dib) dib->ReleaseQueued();
}

void CGLServicesGL::ForgetTexture(CGLDIB* dib) {
  if (dib) dib->ForgetTexture();
}

void CGLServicesGL::DeleteTextures(const uint32_t* names, int count) {
  if (count > 0) glDeleteTextures(count, names);
}

void CGLServicesGL::DeleteBuffers(const uint32_t* names, int count) {
  if (count > 0) glDeleteBuffers(count, names);
}

void CGLServicesGL::DeleteFramebuffers(const uint32_t* names, int count) {
  if (count > 0) glDeleteFramebuffers(count, names);
}

void CGLServicesGL::DeleteRenderbuffers(const uint32_t* names, int count) {
  if (count > 0) glDeleteRenderbuffers(count, names);
}

void CGLServicesGL::DeletePrograms(const uint32_t* names, int count) {
  for (int i = 0; i < count; i++) glDeleteProgram(names[i]);
}
