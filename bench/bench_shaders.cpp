// One frame of 300 textured, blended quads (200 x 100, eight textures,
// alphas 55..255, half with the default factors, half premultiplied
// GL_ONE, GL_ONE_MINUS_SRC_ALPHA) at 1280 x 800 on llvmpipe: CVBO::SetQuad
// and CShaderTexture::Draw per quad against a bare GL loop that draws the
// same quads from the same buffers with one program and one blend function.
// Each frame ends with glFinish; 0.2 s of warm-up frames precede each side's
// timing. Headless EGL (surfaceless Mesa) with an
// FBO as the screen, LP_NUM_THREADS=2. Ratio: ours / anchor, wall time.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "bench_gl.h"
#include "bench_ratio.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"

namespace {

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kQuads = 300, kTextures = 8;
constexpr int kQuadW = 200, kQuadH = 100;

// The anchor's one program: the texture times an alpha uniform.
const char kVS[] =
    "attribute vec4 p;\nattribute vec2 t;\nuniform mat4 m;\nvarying vec2 v;\n"
    "void main() { gl_Position = m * p; v = t; }\n";
const char kFS[] =
    "uniform sampler2D s;\nuniform float a;\nvarying vec2 v;\n"
    "void main() { gl_FragColor = texture2D(s, v) * a; }\n";

GLuint AnchorProgram() {
  GLuint program = glCreateProgram();
  for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, kVS}, {GL_FRAGMENT_SHADER, kFS}}) {
    GLuint s = glCreateShader(type);
    const char* text = src;
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    glAttachShader(program, s);
    glDeleteShader(s);
  }
  glBindAttribLocation(program, 0, "p");
  glBindAttribLocation(program, 1, "t");
  glLinkProgram(program);
  return program;
}

struct Scene {
  std::vector<std::unique_ptr<CGLDIB>> textures;
  std::vector<CVBO> quads = std::vector<CVBO>(kQuads);
  int x[kQuads], y[kQuads], alpha[kQuads];
  float projection[16];
  GLuint anchor = 0;

  Scene() {
    for (int t = 0; t < kTextures; t++) {
      std::vector<uint32_t> px(256 * 128);
      for (size_t i = 0; i < px.size(); i++)
        px[i] = (uint32_t)(i * 2654435761u) | 0x80000000u | (uint32_t)t << 24;
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
      textures.push_back(std::make_unique<CGLDIB>(name, kQuadW, kQuadH, 256, 128));
    }
    srand(7);
    for (int i = 0; i < kQuads; i++) {
      x[i] = rand() % (kScreenW - kQuadW);
      y[i] = rand() % (kScreenH - kQuadH);
      alpha[i] = 55 + i * 200 / (kQuads - 1);
    }
    for (float& f : projection) f = 0;
    projection[0] = 2.0f / kScreenW;
    projection[5] = -2.0f / kScreenH;
    projection[10] = 1;
    projection[12] = -1;
    projection[13] = 1;
    projection[15] = 1;
    anchor = AnchorProgram();
  }

  void Ours() {
    for (int i = 0; i < kQuads; i++) {
      const CGLDIB* t = textures[i % kTextures].get();
      quads[i].SetQuad(x[i], y[i], kQuadW, kQuadH, t, 0);
      const bool premultiplied = i % 2 == 1;
      g_pShaderTexture->Draw(nullptr, projection, alpha[i], quads[i].m_bufferID, t->m_textureID,
                             GL_TRIANGLE_STRIP, 4, premultiplied ? GL_ONE : -1,
                             GL_ONE_MINUS_SRC_ALPHA);
    }
    glFinish();
  }

  void Anchor() {
    glUseProgram(anchor);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUniformMatrix4fv(glGetUniformLocation(anchor, "m"), 1, GL_FALSE, projection);
    const GLint a = glGetUniformLocation(anchor, "a");
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    for (int i = 0; i < kQuads; i++) {
      glBindTexture(GL_TEXTURE_2D, textures[i % kTextures]->m_textureID);
      glBindBuffer(GL_ARRAY_BUFFER, quads[i].m_bufferID);
      glUniform1f(a, alpha[i] / 255.0f);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, (const void*)0);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glFinish();
  }
};

Scene* g_scene = nullptr;

void ShaderFrame(benchmark::State& state) {
  g_scene->Ours();  // builds the buffers: later frames upload nothing
  const uint64_t buffers = CGLUploads::BufferUploads(), textures = CGLUploads::TextureUploads();
  for (auto _ : state) g_scene->Ours();
  if (CGLUploads::BufferUploads() != buffers || CGLUploads::TextureUploads() != textures)
    state.SkipWithError("an unchanged frame uploaded");
}
BENCHMARK(ShaderFrame)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

void ShaderFrame_Anchor(benchmark::State& state) {
  g_scene->Ours();
  for (auto _ : state) g_scene->Anchor();
}
BENCHMARK(ShaderFrame_Anchor)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!OpenHeadlessGL(kScreenW, kScreenH)) {
    fprintf(stderr, "no headless GL (EGL surfaceless); nothing measured\n");
    return 0;
  }
  CreateShaders();
  g_scene = new Scene;
  const int rc =
      RunBenchmarksWithRatios(argc, argv, "SetQuad + CShaderTexture::Draw / bare GL", false);
  delete g_scene;
  DestroyShaders();
  CGLDeleteQueues::FlushDeletes();
  return rc;
}
