// Headless GL for tests: an EGL surfaceless display (one per program, never
// terminated: terminating unloads the driver under LeakSanitizer's nose), a
// compatibility context per suite and a frame buffer object that stands in
// for the screen. Readback returns rows top first. A textured-quad program
// and a flat-colour program of the harness's own draw what the code under
// test built; CPU references of the blend equations give expected pixels.
//
// The thread that opens the context owns it (the render thread); other test
// threads only call hand-over methods of the code under test.
//
// A machine without headless GL skips the GL tests with the reason; with
// OVRA_REQUIRE_GL=1 (the CI script sets it) they fail instead.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace glharness {

// Tolerances in levels (0..255), measured on llvmpipe.
constexpr int kExact = 0;        // 1:1 copies: NEAREST, LINEAR at texel centres
constexpr int kOneBlend = 1;     // one blend of the draw's factors
constexpr int kShaderBlend = 2;  // a colour computed in a shader, then blended
constexpr int kYUVLinear = 3;    // YUV matrix with bilinear chroma
constexpr int kYUVFlat = 1;      // YUV matrix with flat chroma

// True when OVRA_REQUIRE_GL=1: a missing GL is then a failure, not a skip.
bool GLRequired();

// GL errors raised since the last call, as text; "" when there were none.
std::string GLErrors();

class CHeadlessGL {
 public:
  CHeadlessGL() = default;
  ~CHeadlessGL() { Close(); }
  CHeadlessGL(const CHeadlessGL&) = delete;
  CHeadlessGL& operator=(const CHeadlessGL&) = delete;

  // Makes a context current on this thread with a width x height RGBA8 +
  // depth-stencil frame buffer bound and the viewport set to it. False with
  // Reason() when a step fails.
  bool Open(int width, int height);
  // Destroys the frame buffer and the context (the display stays).
  void Close();
  bool IsOpen() const { return m_context != nullptr; }
  const std::string& Reason() const { return m_reason; }

  // A new size for the frame buffer (contents undefined).
  bool Resize(int width, int height);
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The frame buffer that plays the screen (0 would be a window's).
  GLuint Screen() const { return m_fbo; }
  // Binds the screen and sets the viewport to it.
  void BindScreen() const;

  // Clears colour (0xAABBGGRR), depth and stencil.
  void Clear(uint32_t rgba) const;
  // RGBA bytes of the whole screen, rows top first.
  std::vector<uint8_t> ReadPixels() const;
  // 0xAABBGGRR of pixel (x, y), (0, 0) the top-left pixel.
  static uint32_t PixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y);
  uint32_t Pixel(int x, int y) const;

  // Maps pixel coordinates (x right, y down, (0, 0) the top-left corner) to
  // clip space: pixel centres fall on texel centres of a 1:1 quad.
  void PixelProjection(float* m) const;

 private:
  void* m_context = nullptr;  // EGLContext
  GLuint m_fbo = 0, m_colour = 0, m_depth = 0;
  int m_width = 0, m_height = 0;
  std::string m_reason;
};

// Draws vertex buffers of x, y, z, u, v floats (20 bytes each) with a
// texture, or of x, y, z floats with one flat colour.
class CTestPrograms {
 public:
  ~CTestPrograms();
  // Compiles and links both programs; false with the log in `error`.
  bool Build(std::string* error);
  void DrawTexture(GLuint texture, GLuint buffer, GLenum mode, int first, int count,
                   const float* mvp) const;
  // Vertices of `stride` bytes starting with x, y, z floats.
  void DrawColour(uint32_t rgba, GLuint buffer, int stride, GLenum mode, int first, int count,
                  const float* mvp) const;

 private:
  GLuint m_texture = 0, m_colour = 0;
};

// Expected results of the blend equation GL_FUNC_ADD, in double.
struct RGBA {
  double r, g, b, a;  // 0..1
};
RGBA ToRGBA(uint32_t abgr);
uint32_t FromRGBA(const RGBA& c);  // rounded to the nearest level
// src x sfactor + dst x dfactor per channel, clamped to 0..1. The constant
// colour is (constant, constant, constant, constantAlpha) for the
// GL_CONSTANT_* factors.
RGBA Blend(const RGBA& src, const RGBA& dst, GLenum sfactor, GLenum dfactor,
           double constantAlpha = 1.0, double constantColour = 0.0);

// Largest per-channel difference of two 0xAABBGGRR colours.
int ChannelDistance(uint32_t a, uint32_t b);

// Base fixture: one context per suite, each test on a cleared screen, each
// test ends with GL_NO_ERROR. The skip (or, under OVRA_REQUIRE_GL=1, the
// failure) happens in SetUp.
class GLTest : public ::testing::Test {
 public:
  static constexpr int kScreenWidth = 64;
  static constexpr int kScreenHeight = 64;

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static CHeadlessGL* s_gl;
  static CTestPrograms* s_programs;
  static std::string* s_reason;
};

}  // namespace glharness
