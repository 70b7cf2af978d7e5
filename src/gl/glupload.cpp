#include "gl/glupload.h"

#include <atomic>

#include "util/qvdiag.h"

namespace {
std::atomic<uint64_t> g_textureUploads{0};
std::atomic<uint64_t> g_bufferUploads{0};
}  // namespace

void CGLUploads::TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* pixels) {
  g_textureUploads.fetch_add(1, std::memory_order_relaxed);
  glTexImage2D(target, level, internalFormat, width, height, 0, format, type, pixels);
}

void CGLUploads::TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                               GLsizei height, GLenum format, GLenum type, const void* pixels) {
  g_textureUploads.fetch_add(1, std::memory_order_relaxed);
  glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

void CGLUploads::BufferData(GLenum target, GLsizeiptr bytes, const void* data, GLenum usage) {
  g_bufferUploads.fetch_add(1, std::memory_order_relaxed);
  glBufferData(target, bytes, data, usage);
}

void CGLUploads::BufferSubData(GLenum target, GLintptr offset, GLsizeiptr bytes, const void* data) {
  g_bufferUploads.fetch_add(1, std::memory_order_relaxed);
  glBufferSubData(target, offset, bytes, data);
}

uint64_t CGLUploads::TextureUploads() {
  return g_textureUploads.load(std::memory_order_relaxed);
}

uint64_t CGLUploads::BufferUploads() {
  return g_bufferUploads.load(std::memory_order_relaxed);
}

void CGLUploads::FillArrayBuffer(uint32_t& name, size_t& capacity, const void* data, size_t bytes) {
  if (name == kNoName) {
    GLuint fresh = 0;
    glGenBuffers(1, &fresh);
    QV_ASSERT(fresh != kNoName);
    name = fresh;
    capacity = 0;
  }
  glBindBuffer(GL_ARRAY_BUFFER, name);
  if (capacity >= bytes && capacity > 0) {
    BufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, data);
  } else {
    // A first build, or a buffer made smaller by another build: sub-data
    // past its end would be refused by GL and leave the old vertices.
    BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, GL_STATIC_DRAW);
    capacity = bytes;
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}
