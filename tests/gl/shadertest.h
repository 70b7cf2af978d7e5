// Fixture for the shader-set tests: the renderer fixture with the set built
// once per suite, and small makers of textures and buffers whose names are
// deleted after each test. Expected pixels come from the documented
// formulas computed here in double, never from the code under test.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "gl/renderertest.h"
#include "gl/shaders.h"

class ShaderTest : public RendererTest {
 public:
  static constexpr int W = kScreenWidth;
  static constexpr int H = kScreenHeight;

 protected:
  static void SetUpTestSuite() {
    RendererTest::SetUpTestSuite();
    if (s_reason->empty()) CreateShaders();
  }
  static void TearDownTestSuite() {
    if (s_reason != nullptr && s_reason->empty()) DestroyShaders();
    RendererTest::TearDownTestSuite();
  }
  void SetUp() override {
    RendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s_gl->PixelProjection(m_pixels);
  }
  void TearDown() override {
    if (s_reason->empty()) {
      for (GLuint t : m_textures) glDeleteTextures(1, &t);
      for (GLuint b : m_buffers) glDeleteBuffers(1, &b);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glUseProgram(0);
    }
    RendererTest::TearDown();
  }

  // A w x h RGBA texture of 0xAABBGGRR texels (rows top first), NEAREST.
  GLuint Texture(int w, int h, const std::vector<uint32_t>& texels, GLenum filter = GL_NEAREST) {
    GLuint t = 0;
    glGenTextures(1, &t);
    m_textures.push_back(t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
  // A w x h alpha-only texture.
  GLuint AlphaTexture(int w, int h, const std::vector<uint8_t>& alphas) {
    GLuint t = 0;
    glGenTextures(1, &t);
    m_textures.push_back(t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alphas.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
  GLuint Buffer(const void* data, size_t bytes) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    m_buffers.push_back(b);
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return b;
  }
  GLuint Buffer(const std::vector<float>& floats) {
    return Buffer(floats.data(), floats.size() * sizeof(float));
  }
  // A strip of 4 textured vertices (x, y, z, u, v) over (x, y, w, h)
  // showing (0, 0)-(u, v), plus `extra` floats per corner after u, v.
  GLuint Quad(float x, float y, float w, float h, float u = 1, float v = 1,
              const std::vector<std::vector<float>>& extra = {}) {
    const float c[4][4] = {{x, y, 0, 0}, {x, y + h, 0, v}, {x + w, y, u, 0}, {x + w, y + h, u, v}};
    std::vector<float> out;
    for (int i = 0; i < 4; i++) {
      out.insert(out.end(), {c[i][0], c[i][1], 0.0f, c[i][2], c[i][3]});
      if (!extra.empty()) out.insert(out.end(), extra[i].begin(), extra[i].end());
    }
    return Buffer(out);
  }

  // The state a draw leaves behind.
  struct GLState {
    GLint program = 0, buffer = 0, texture = 0, src = 0, dst = 0;
    bool blend = false;
    float blendColour[4] = {0, 0, 0, 0};
  };
  static GLState State() {
    GLState s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.buffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.src);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.dst);
    s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glGetFloatv(GL_BLEND_COLOR, s.blendColour);
    return s;
  }
  // A blend state no draw sets, to see what a draw leaves untouched.
  static void SentinelBlend(bool on) {
    if (on)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
  }

  static std::string CaptureOut() { return ::testing::internal::GetCapturedStdout(); }

  float m_pixels[16];  // pixel coordinates to clip space
  std::vector<GLuint> m_textures, m_buffers;
};
