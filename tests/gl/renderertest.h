// Fixture for the renderer's GL tests: the harness's context and screen, the
// GL layer's services installed, and the deletion queues flushed before and
// after each test so that names from one test never reach the next.
#pragma once

#include <stdint.h>

#include <vector>

#include "gl/glservices_gl.h"
#include "gl/glupload.h"
#include "gl/harness/glharness.h"
#include "graphics/gldeletes.h"

class RendererTest : public glharness::GLTest {
 protected:
  void SetUp() override {
    glharness::GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallGLServices();
    CGLDeleteQueues::FlushDeletes();
  }
  void TearDown() override {
    if (s_reason->empty()) {
      CGLDeleteQueues::FlushDeletes();
      RemoveGLServices();
    }
    glharness::GLTest::TearDown();
  }

 public:
  // The buffer's whole contents as floats.
  static std::vector<float> BufferFloats(uint32_t name) {
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    std::vector<float> out((size_t)bytes / sizeof(float));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(out.size() * sizeof(float)), out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
  }
  static int BufferBytes(uint32_t name) {
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return bytes;
  }
  static bool BufferAlive(uint32_t name) { return glIsBuffer(name) == GL_TRUE; }
  static bool TextureAlive(uint32_t name) { return glIsTexture(name) == GL_TRUE; }

  // Upload counts since construction.
  struct Uploads {
    uint64_t textures0 = CGLUploads::TextureUploads();
    uint64_t buffers0 = CGLUploads::BufferUploads();
    uint64_t Textures() const { return CGLUploads::TextureUploads() - textures0; }
    uint64_t Buffers() const { return CGLUploads::BufferUploads() - buffers0; }
  };
};
