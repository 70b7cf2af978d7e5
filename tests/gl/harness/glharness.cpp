#include "gl/harness/glharness.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace glharness {
namespace {

std::string EGLFailure(const char* step) {
  char text[128];
  snprintf(text, sizeof(text), "no headless GL: %s failed (EGL error 0x%04X)", step,
           (unsigned)eglGetError());
  return text;
}

// One display per program. Software rendering and a fixed llvmpipe thread
// count unless the caller chose otherwise: results do not depend on them.
EGLDisplay TheDisplay(std::string& reason) {
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    auto getDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLint major = 0, minor = 0;
    if (!getDisplay) {
      failure = EGLFailure("eglGetProcAddress(eglGetPlatformDisplayEXT)");
    } else if ((display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                     nullptr)) == EGL_NO_DISPLAY) {
      failure = EGLFailure("eglGetPlatformDisplayEXT(surfaceless)");
    } else if (!eglInitialize(display, &major, &minor)) {
      failure = EGLFailure("eglInitialize");
      display = EGL_NO_DISPLAY;
    }
  }
  reason = failure;
  return display;
}

GLuint Compile(GLenum kind, const char* source, std::string* error) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    *error = std::string("shader: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint Link(const char* vertex, const char* fragment, std::string* error) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, error);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragment, error) : 0;
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "a_position");
  glBindAttribLocation(program, 1, "a_uv");
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    *error = std::string("program: ") + log;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Version-less GLSL 1.10, as the client's own shaders.
const char* kTextureVS =
    "attribute vec3 a_position;\n"
    "attribute vec2 a_uv;\n"
    "uniform mat4 u_mvp;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = u_mvp * vec4(a_position, 1.0); }\n";
const char* kTextureFS =
    "uniform sampler2D u_texture;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_texture, v_uv); }\n";
const char* kColourVS =
    "attribute vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main() { gl_Position = u_mvp * vec4(a_position, 1.0); }\n";
const char* kColourFS =
    "uniform vec4 u_colour;\n"
    "void main() { gl_FragColor = u_colour; }\n";

double Factor(GLenum f, int channel, const RGBA& s, const RGBA& d, double ca, double cc) {
  const double sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
  const double constant = channel == 3 ? ca : cc;
  switch (f) {
    case GL_ZERO:
      return 0;
    case GL_ONE:
      return 1;
    case GL_SRC_COLOR:
      return sc[channel];
    case GL_ONE_MINUS_SRC_COLOR:
      return 1 - sc[channel];
    case GL_DST_COLOR:
      return dc[channel];
    case GL_ONE_MINUS_DST_COLOR:
      return 1 - dc[channel];
    case GL_SRC_ALPHA:
      return s.a;
    case GL_ONE_MINUS_SRC_ALPHA:
      return 1 - s.a;
    case GL_DST_ALPHA:
      return d.a;
    case GL_ONE_MINUS_DST_ALPHA:
      return 1 - d.a;
    case GL_CONSTANT_COLOR:
      return constant;
    case GL_ONE_MINUS_CONSTANT_COLOR:
      return 1 - constant;
    case GL_CONSTANT_ALPHA:
      return ca;
    case GL_ONE_MINUS_CONSTANT_ALPHA:
      return 1 - ca;
    case GL_SRC_ALPHA_SATURATE:
      return channel == 3 ? 1 : std::min(s.a, 1 - d.a);
    default:
      ADD_FAILURE() << "blend factor 0x" << std::hex << f << " has no reference";
      return 0;
  }
}

}  // namespace

bool GLRequired() {
  const char* v = getenv("OVRA_REQUIRE_GL");
  return v && strcmp(v, "1") == 0;
}

std::string GLErrors() {
  std::string out;
  for (int i = 0; i < 16; i++) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    char text[32];
    snprintf(text, sizeof(text), "%s0x%04X", out.empty() ? "" : " ", (unsigned)e);
    out += text;
  }
  return out;
}

bool CHeadlessGL::Open(int width, int height) {
  Close();
  EGLDisplay display = TheDisplay(m_reason);
  if (display == EGL_NO_DISPLAY) return false;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    m_reason = EGLFailure("eglBindAPI(EGL_OPENGL_API)");
    return false;
  }
  // A 2.1 context is a compatibility context; Mesa hands out its newest one.
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    m_reason = EGLFailure("eglCreateContext(OpenGL 2.1, no config)");
    return false;
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    m_reason = EGLFailure("eglMakeCurrent(surfaceless)");
    eglDestroyContext(display, context);
    return false;
  }
  m_context = context;
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  glGetError();  // a 2.x context does not know the query
  if (profile & GL_CONTEXT_CORE_PROFILE_BIT) {
    m_reason = "no headless GL: the context is a core profile, not a compatibility one";
    Close();
    return false;
  }
  if (!Resize(width, height)) {
    std::string why = m_reason;
    Close();
    m_reason = why;
    return false;
  }
  return true;
}

bool CHeadlessGL::Resize(int width, int height) {
  if (!m_fbo) {
    glGenFramebuffers(1, &m_fbo);
    glGenRenderbuffers(1, &m_colour);
    glGenRenderbuffers(1, &m_depth);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char text[96];
    snprintf(text, sizeof(text), "no headless GL: frame buffer incomplete (status 0x%04X)",
             (unsigned)status);
    m_reason = text;
    return false;
  }
  m_width = width;
  m_height = height;
  BindScreen();
  return true;
}

void CHeadlessGL::Close() {
  if (!m_context) return;
  EGLDisplay display = eglGetCurrentDisplay();
  if (m_fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depth);
    m_fbo = m_colour = m_depth = 0;
  }
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, (EGLContext)m_context);
  m_context = nullptr;
}

void CHeadlessGL::BindScreen() const {
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glViewport(0, 0, m_width, m_height);
}

void CHeadlessGL::Clear(uint32_t rgba) const {
  const RGBA c = ToRGBA(rgba);
  glClearColor((float)c.r, (float)c.g, (float)c.b, (float)c.a);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

std::vector<uint8_t> CHeadlessGL::ReadPixels() const {
  const size_t row = (size_t)m_width * 4;
  std::vector<uint8_t> bottomUp(row * m_height), topDown(row * m_height);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL counts rows from the bottom.
  for (int y = 0; y < m_height; y++)
    memcpy(&topDown[row * y], &bottomUp[row * (m_height - 1 - y)], row);
  return topDown;
}

uint32_t CHeadlessGL::PixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
  const uint8_t* p = &pixels[((size_t)y * width + x) * 4];
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint32_t CHeadlessGL::Pixel(int x, int y) const {
  return PixelAt(ReadPixels(), m_width, x, y);
}

void CHeadlessGL::PixelProjection(float* m) const {
  for (int i = 0; i < 16; i++) m[i] = 0.0f;
  m[0] = 2.0f / (float)m_width;
  m[5] = -2.0f / (float)m_height;
  m[10] = 1.0f;
  m[12] = -1.0f;
  m[13] = 1.0f;
  m[15] = 1.0f;
}

CTestPrograms::~CTestPrograms() {
  // The context may be gone already; names of a destroyed context need no
  // deletion.
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
    if (m_texture) glDeleteProgram(m_texture);
    if (m_colour) glDeleteProgram(m_colour);
  }
}

bool CTestPrograms::Build(std::string* error) {
  m_texture = Link(kTextureVS, kTextureFS, error);
  m_colour = m_texture ? Link(kColourVS, kColourFS, error) : 0;
  return m_colour != 0;
}

void CTestPrograms::DrawTexture(GLuint texture, GLuint buffer, GLenum mode, int first, int count,
                                const float* mvp) const {
  glUseProgram(m_texture);
  glUniformMatrix4fv(glGetUniformLocation(m_texture, "u_mvp"), 1, GL_FALSE, mvp);
  glUniform1i(glGetUniformLocation(m_texture, "u_texture"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, (const void*)0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
  glDrawArrays(mode, first, count);
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

void CTestPrograms::DrawColour(uint32_t rgba, GLuint buffer, int stride, GLenum mode, int first,
                               int count, const float* mvp) const {
  const RGBA c = ToRGBA(rgba);
  glUseProgram(m_colour);
  glUniformMatrix4fv(glGetUniformLocation(m_colour, "u_mvp"), 1, GL_FALSE, mvp);
  glUniform4f(glGetUniformLocation(m_colour, "u_colour"), (float)c.r, (float)c.g, (float)c.b,
              (float)c.a);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (const void*)0);
  glDrawArrays(mode, first, count);
  glDisableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(0);
}

RGBA ToRGBA(uint32_t abgr) {
  return {(abgr & 0xFF) / 255.0, ((abgr >> 8) & 0xFF) / 255.0, ((abgr >> 16) & 0xFF) / 255.0,
          (abgr >> 24) / 255.0};
}

uint32_t FromRGBA(const RGBA& c) {
  auto level = [](double v) { return (uint32_t)std::lround(std::clamp(v, 0.0, 1.0) * 255.0); };
  return level(c.r) | (level(c.g) << 8) | (level(c.b) << 16) | (level(c.a) << 24);
}

RGBA Blend(const RGBA& src, const RGBA& dst, GLenum sfactor, GLenum dfactor, double constantAlpha,
           double constantColour) {
  const double s[4] = {src.r, src.g, src.b, src.a}, d[4] = {dst.r, dst.g, dst.b, dst.a};
  double out[4];
  for (int c = 0; c < 4; c++) {
    out[c] = s[c] * Factor(sfactor, c, src, dst, constantAlpha, constantColour) +
             d[c] * Factor(dfactor, c, src, dst, constantAlpha, constantColour);
    out[c] = std::clamp(out[c], 0.0, 1.0);
  }
  return {out[0], out[1], out[2], out[3]};
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
  return worst;
}

CHeadlessGL* GLTest::s_gl = nullptr;
CTestPrograms* GLTest::s_programs = nullptr;
std::string* GLTest::s_reason = nullptr;

void GLTest::SetUpTestSuite() {
  s_gl = new CHeadlessGL;
  s_reason = new std::string;
  if (!s_gl->Open(kScreenWidth, kScreenHeight)) {
    *s_reason = s_gl->Reason();
    return;
  }
  s_programs = new CTestPrograms;
  std::string error;
  if (!s_programs->Build(&error)) *s_reason = "harness programs: " + error;
}

void GLTest::TearDownTestSuite() {
  delete s_programs;
  s_programs = nullptr;
  delete s_gl;
  s_gl = nullptr;
  delete s_reason;
  s_reason = nullptr;
}

void GLTest::SetUp() {
  if (!s_reason->empty()) {
    if (GLRequired()) FAIL() << *s_reason << " (OVRA_REQUIRE_GL=1)";
    GTEST_SKIP() << *s_reason;
  }
  if (s_gl->Width() != kScreenWidth || s_gl->Height() != kScreenHeight)
    ASSERT_TRUE(s_gl->Resize(kScreenWidth, kScreenHeight)) << s_gl->Reason();
  s_gl->BindScreen();
  s_gl->Clear(0);
  GLErrors();
}

void GLTest::TearDown() {
  if (s_reason->empty()) EXPECT_EQ(GLErrors(), "") << "GL errors left by the test";
}

}  // namespace glharness
