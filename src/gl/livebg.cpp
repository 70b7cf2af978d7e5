#include "gl/livebg.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/glupload.h"
#include "gl/livebg_particles.h"
#include "gl/livebg_shader.h"
#include "gl/shaders.h"
#include "graphics/gldeletes.h"

namespace {

class CSystemBackgroundEnv : public CBackgroundEnv {
 public:
  uint32_t NowMs() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
  }
  void SetViewport() override {}
  uint32_t ScreenFramebuffer() override { return 0; }
  void SendReport(CQVMSG*) override {}
};

// The text after the n-th comma (n >= 1), or null when there are fewer.
const char* AfterComma(const char* text, int n) {
  const char* p = text;
  for (int i = 0; i < n; i++) {
    p = p ? strchr(p, ',') : nullptr;
    if (!p) return nullptr;
    p++;
  }
  return p;
}

int32_t Wrap(int64_t v) {
  return (int32_t)(uint32_t)(uint64_t)v;
}

}  // namespace

CBackgroundEnv* DefaultBackgroundEnv() {
  static CSystemBackgroundEnv env;
  return &env;
}

// --- Parsers ------------------------------------------------------------------

int32_t ParseDecimal(const char* text) {
  if (!text) return 0;
  const long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int32_t)v;
}

uint32_t ParseColorTriplet(const char* text) {
  const char* g = AfterComma(text, 1);
  const char* b = AfterComma(text, 2);
  if (!g || !b) return 0;
  return (uint32_t)ParseDecimal(text) | (uint32_t)ParseDecimal(g) << 8 |
         (uint32_t)ParseDecimal(b) << 16;
}

uint32_t ParseColorQuad(const char* text) {
  const char* g = AfterComma(text, 1);
  const char* b = AfterComma(text, 2);
  const char* a = AfterComma(text, 3);
  if (!g || !b || !a) return 0;
  return (uint32_t)ParseDecimal(text) | (uint32_t)ParseDecimal(g) << 8 |
         (uint32_t)ParseDecimal(b) << 16 | (uint32_t)ParseDecimal(a) << 24;
}

IntPair ParseIntPair(const char* text) {
  const char* y = AfterComma(text, 1);
  return {ParseDecimal(text), y ? ParseDecimal(y) : 0};
}

FloatPair ParseFloatPair(const char* text) {
  const char* b = AfterComma(text, 1);
  if (!b) return {0.0f, 0.0f};
  return {(float)atof(text), (float)atof(b)};
}

CQVRect ParseRectCorners(const char* text) {
  const char* y1 = AfterComma(text, 1);
  const char* x2 = AfterComma(text, 2);
  const char* y2 = AfterComma(text, 3);
  if (!y1 || !x2 || !y2) return CQVRect();
  const int64_t ax = ParseDecimal(text), ay = ParseDecimal(y1);
  return CQVRect((int32_t)ax, (int32_t)ay, Wrap(ParseDecimal(x2) - ax + 1),
                 Wrap(ParseDecimal(y2) - ay + 1));
}

// --- Random and interpolation ---------------------------------------------------

int32_t RandomLerpInt(int32_t a, int32_t b) {
  const int64_t t = rand() % 1000;
  return Wrap(((int64_t)a * t + (int64_t)b * (1000 - t)) / 1000);
}

uint32_t RandomLerpColor(uint32_t c1, uint32_t c2) {
  const uint32_t t = (uint32_t)(rand() % 255);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t a = (c1 >> shift) & 255, b = (c2 >> shift) & 255;
    out |= ((b * (255 - t) + a * t) / 255) << shift;
  }
  return out;
}

float RandomLerpFloatPair(FloatPair range) {
  const float t = (float)((rand() % 1000) / 1000.0);
  return t * range.a + (1.0f - t) * range.b;
}

CQVRect LerpRect(int32_t t, const CQVRect& a, const CQVRect& b) {
  auto mix = [t](int32_t va, int32_t vb) {
    return Wrap(((int64_t)va * t + (int64_t)vb * (1000 - (int64_t)t)) / 1000);
  };
  return CQVRect(mix(a.x, b.x), mix(a.y, b.y), mix(a.width, b.width), mix(a.height, b.height));
}

uint32_t LerpColorRGB(int32_t t, uint32_t c1, uint32_t c2) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int64_t a = (c1 >> shift) & 255, b = (c2 >> shift) & 255;
    out |= (uint32_t)((b * (1000 - (int64_t)t) + a * t) / 1000) << shift;
  }
  return out;
}

const uint8_t* TakeModelBlock(CQVMSG* msg, uint32_t n) {
  const uint32_t left =
      msg->GetLength() > msg->GetPosition() ? msg->GetLength() - msg->GetPosition() : 0;
  if (n > left || msg->GetReadPtr() == nullptr) {
    msg->Skip(left);
    return nullptr;
  }
  const uint8_t* p = msg->GetReadPtr();
  msg->Skip(n + ((4 - n % 4) % 4));
  return p;
}

void StripPrecision(char* source) {
  if (!source) return;
  static const char kKey[] = "precision ";
  char* p = source;
  while ((p = strstr(p, kKey)) != nullptr) {
    while (*p != '\0' && *p != '\n' && *p != '\r') *p++ = ' ';
  }
}

// --- CBackgroundModel -------------------------------------------------------------

CBackgroundModel::CBackgroundModel() : m_env(DefaultBackgroundEnv()) {
  MatrixIdentity(fbMatrix);
}

CBackgroundModel::~CBackgroundModel() {
  DeleteFrameBuffer();
  CGLDeleteQueues::DeleteBuffer(particleBuffer);
}

void CBackgroundModel::SetParam(const char* name, const char* value) {
  auto is = [name](const char* key) { return strcmp(name, key) == 0; };
  const int32_t n = ParseDecimal(value);
  if (is("SpriteCount")) spriteCount = n < 0 ? 0 : (n > kMaxSprites ? kMaxSprites : n);
  if (is("Color1")) colour1 = ParseColorTriplet(value);
  if (is("Color2")) colour2 = ParseColorTriplet(value);
  if (is("Origin1")) origin1 = ParseIntPair(value);
  if (is("Origin2")) origin2 = ParseIntPair(value);
  if (is("OriginSpread1")) originSpread1 = ParseIntPair(value);
  if (is("OriginSpread2")) originSpread2 = ParseIntPair(value);
  if (is("OriginDistribution")) originDistribution = n;
  if (is("OriginDistributionWeight")) originDistributionWeight = n;
  if (is("Size1")) size1 = n;
  if (is("Size2")) size2 = n;
  if (is("TTL1")) ttl1 = n;
  if (is("TTL2")) ttl2 = n;
  if (is("Move1")) move1 = n;
  if (is("Move2")) move2 = n;
  if (is("WindX")) windX = n;
  if (is("WindY")) windY = n;
  if (is("AlphaRampT1")) {
    rampIn = (float)n / 100.0f;
    rampOut = (float)(100.0 - n) / 100.0f;
  }
  if (is("AlphaFactL")) alphaFactL = (float)n / 100.0f;
  if (is("AlphaFactR")) alphaFactR = (float)n / 100.0f;
  if (is("EdgeSoftness")) edgeSoftness = n;
  if (is("EdgeAlphaFact")) edgeAlphaFact = n;
  if (is("AlphaMax")) alphaMax = (float)n / 255.0f;
  if (is("Shape") && strcmp(value, "Hex") == 0) shape = 1;
  if (is("RenderMode") && strcmp(value, "Alpha") == 0) renderMode = 1;
  if (is("Scale")) scale = n;
  if (is("ScaleMode")) scaleMode = strcmp(value, "Smooth") == 0 ? 1 : 0;
}

void CBackgroundModel::ForgetGL() {
  particleBuffer = frameBuffer = fbTexture = renderBuffer = blitBuffer = kNoName;
}

bool CBackgroundModel::CreateFrameBuffer(int width, int height) {
  if (frameBuffer != kNoName) printf("ERROR: Frame Buffer already exists\n");
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) return false;
  GLuint fb = 0, tex = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  CGLUploads::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint filter = scaleMode == 1 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, m_env->ScreenFramebuffer());
  m_env->SetViewport();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  frameBuffer = fb;
  fbTexture = tex;
  fbWidth = width;
  fbHeight = height;
  if (!complete) {
    // A size the driver refuses would otherwise draw into nothing every
    // frame; the caller draws directly instead.
    DeleteFrameBuffer();
    return false;
  }
  return true;
}

void CBackgroundModel::DrawFrameBuffer(uint32_t target, const float* matrix, int alpha,
                                       RenderContext* ctx) {
  glBindFramebuffer(GL_FRAMEBUFFER, target == 0 ? m_env->ScreenFramebuffer() : target);
  m_env->SetViewport();
  if (g_pShaderTexture)
    g_pShaderTexture->Draw(ctx, matrix, alpha, blitBuffer, fbTexture, GL_TRIANGLE_STRIP, 4, GL_ONE,
                           GL_ONE_MINUS_SRC_ALPHA);
}

void CBackgroundModel::DeleteFrameBuffer() {
  // Queued, not deleted: a model replaced by a controller message dies on
  // the thread that reads it, where GL has no context.
  CGLDeleteQueues::DeleteTexture(fbTexture);
  CGLDeleteQueues::DeleteFramebuffer(frameBuffer);
  CGLDeleteQueues::DeleteRenderbuffer(renderBuffer);
  CGLDeleteQueues::DeleteBuffer(blitBuffer);
  fbTexture = frameBuffer = renderBuffer = blitBuffer = kNoName;
}

void CBackgroundModel::BuildPerspective(float* out, int width, int height) {
  const float w = (float)width, h = (float)height;
  float view[16], model[16], projection[16], vm[16];
  MatrixLookAt(view, 0.0f, 0.0f, 1.5f, 0.0f, 0.0f, -5.0f, 0.0f, 1.0f, 0.0f);
  MatrixIdentity(model);
  MatrixFrustum(projection, -w / 4, w / 4, h / 4, -h / 4, 500.0f, 3000.0f);
  MatrixTranslateInPlace(projection, -w / 2, -h / 2, -1000.0f);
  MatrixMultiply(vm, view, model);
  MatrixMultiply(out, projection, vm);
}

bool CBackgroundModel::BindFrameBuffer(int fbw, int fbh, float x0, float y0, float x1, float y1) {
  if (fbw != fbWidth || fbh != fbHeight) DeleteFrameBuffer();
  if (frameBuffer == kNoName) {
    if (fbw == m_fbRefusedW && fbh == m_fbRefusedH) return false;
    if (!CreateFrameBuffer(fbw, fbh)) {
      m_fbRefusedW = fbw;
      m_fbRefusedH = fbh;
      return false;
    }
    m_fbRefusedW = m_fbRefusedH = -1;
    const float quad[] = {x0, y0, 0, 0, 0, x0, y1, 0, 0, 1, x1, y0, 0, 1, 0, x1, y1, 0, 1, 1};
    size_t capacity = 0;
    CGLUploads::FillArrayBuffer(blitBuffer, capacity, quad, sizeof quad);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glViewport(0, 0, fbw, fbh);
  BuildPerspective(fbMatrix, fbw, fbh);
  // The frame buffer is filled bottom-up so that its texture reads top row
  // first like every other texture: the blit quad then shows the picture
  // the right way up, as a direct draw would.
  for (int i = 1; i < 16; i += 4) fbMatrix[i] = -fbMatrix[i];
  return true;
}

// --- Factory ------------------------------------------------------------------------

CBackgroundModel* CreateBackgroundModel(const char* name, int32_t cornerRadius) {
  if (!name) return nullptr;
  if (strcmp(name, "Bubbles") == 0) return new CBubbleModel;
  if (strcmp(name, "MoveForward") == 0) return new CMoveForwardModel;
  if (strcmp(name, "LensFlare1") == 0) return new CLensFlareModel;
  if (strcmp(name, "GLSL") == 0) return new CEffectModel(0, cornerRadius);
  if (strcmp(name, "GLSL-Overlay") == 0) return new CEffectModel(1, cornerRadius);
  if (strcmp(name, "GLSL-Overlay-Filter") == 0) return new CEffectModel(2, cornerRadius);
  if (strcmp(name, "GLSL2") == 0) return new CGLSL2Model;
  return nullptr;
}
