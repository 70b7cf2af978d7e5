// Every pixel and vertex upload of the GL layer passes through CGLUploads, so
// that tests and benchmarks can count them: "an unchanged frame uploads
// nothing" is one comparison of two counters. The counters are process-wide
// and may be read from any thread; the uploads themselves run on the render
// thread with the context current.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gl/glapi.h"

class CGLUploads {
 public:
  static constexpr uint32_t kNoName = 0xFFFFFFFF;
  // The most pixels one texture or frame buffer sized from the controller's
  // rectangles holds (a 4K screen fits): larger ones are drawn at a lower
  // resolution or cut, so that no size on the wire reaches hundreds of MB.
  static constexpr int64_t kMaxSizedPixels = int64_t(1) << 23;

  // The GL calls of the same names, counted.
  static void TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLsizei height, GLenum format, GLenum type, const void* pixels);
  static void TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* pixels);
  static void BufferData(GLenum target, GLsizeiptr bytes, const void* data, GLenum usage);
  static void BufferSubData(GLenum target, GLintptr offset, GLsizeiptr bytes, const void* data);

  // Texture uploads (image and sub-image) and buffer uploads (data and
  // sub-data) since the process started.
  static uint64_t TextureUploads();
  static uint64_t BufferUploads();

  // Fills the array buffer `name` with `bytes` of vertices from offset 0:
  // generates a name when it is kNoName, overwrites in place when the
  // buffer already holds `capacity` >= bytes, otherwise gives the same name a
  // new store. `capacity` follows the buffer's size. The binding is reset to
  // 0 afterwards.
  static void FillArrayBuffer(uint32_t& name, size_t& capacity, const void* data, size_t bytes);
};
