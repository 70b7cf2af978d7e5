#include "surf/surf_widgetgl.h"

#include "gl/glapi.h"
#include "gl/glupload.h"

uint32_t SurfUploadTexture(uint32_t format, int width, int height, const void* bytes) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Alpha rows are not a multiple of 4 bytes for every width.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, (GLint)format, width, height, format, GL_UNSIGNED_BYTE,
                         bytes);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

void SurfDeleteTexture(uint32_t& name) {
  if (name == 0xFFFFFFFFu) return;
  GLuint n = name;
  glDeleteTextures(1, &n);
  name = 0xFFFFFFFFu;
}
