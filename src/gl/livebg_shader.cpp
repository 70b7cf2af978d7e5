#include "gl/livebg_shader.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "gl/shaders_common.h"
#include "gl/shaders_effects.h"
#include "graphics/alphadib.h"
#include "graphics/gldeletes.h"
#include "graphics/jpegload.h"
#include "graphics/pngload.h"

using namespace shaders;

namespace {

bool Is(const char* a, const char* b) {
  return strcmp(a, b) == 0;
}

void ColourFloats(float* out, uint32_t c) {
  out[0] = (float)(c & 255) / 255.0f;
  out[1] = (float)((c >> 8) & 255) / 255.0f;
  out[2] = (float)((c >> 16) & 255) / 255.0f;
}

// The effective scale divisor: values below 1 draw at full resolution.
int32_t Divisor(int32_t scale) {
  return scale < 1 ? 1 : scale;
}

int32_t Side(int32_t length, int32_t divisor) {
  return std::max(1, length / divisor);
}

// The divisor, at least `divisor`, whose frame buffer for w x h stays within
// the sized-pixel bound: a huge surface draws at a lower resolution.
int32_t BoundedDivisor(int32_t w, int32_t h, int32_t divisor) {
  const double area = (double)std::max(w, 1) * (double)std::max(h, 1);
  const double least = ceil(sqrt(area / (double)CGLUploads::kMaxSizedPixels));
  int32_t s = std::max(divisor, (int32_t)std::min(least, 2147483647.0));
  while ((int64_t)Side(w, s) * Side(h, s) > CGLUploads::kMaxSizedPixels) ++s;
  return s;
}

// The model data's text block: u32 length, then (up to `limit` bytes) the
// text and padding. False when there is no text.
bool ReadText(CQVMSG* msg, uint32_t limit, std::string* out) {
  const uint32_t n = msg->GetDWord();
  if (n > limit) return false;
  const uint8_t* p = TakeModelBlock(msg, n);
  if (!p) return false;
  out->assign((const char*)p, strnlen((const char*)p, n));
  return true;
}

}  // namespace

// --- CEffectModel -------------------------------------------------------------------

CEffectModel::CEffectModel(uint32_t mode, int32_t cornerRadius)
    : mode(mode), startTime(m_env->NowMs()), cornerRadius(cornerRadius) {}

void CEffectModel::SetEnv(CBackgroundEnv* env) {
  CBackgroundModel::SetEnv(env);
  startTime = m_env->NowMs();
}

CEffectModel::~CEffectModel() {
  CGLDeleteQueues::DeleteBuffer(quadBuffer);
  delete roundQuad;
  delete imageQuad;
  if (texture) texture->ReleaseQueued();
  texture = nullptr;
  delete maskImage;
  delete image;
  delete[] shaderText;
  if (effectSlot >= 0 && g_pShaderEffects) g_pShaderEffects->Release(effectId);
}

void CEffectModel::SetParam(const char* name, const char* value) {
  CBackgroundModel::SetParam(name, value);
  if (Is(name, "Color") || Is(name, "Color1"))
    std::fill(fgCorner, fgCorner + 4, ParseColorTriplet(value));
  if (Is(name, "Color2") || Is(name, "Color1"))
    std::fill(bgCorner, bgCorner + 4, ParseColorTriplet(value));
  struct Corner {
    const char* key;
    uint32_t* field;
  };
  const Corner corners[] = {{"Color_FG_UL", &fgCorner[kUL]}, {"Color_FG_UR", &fgCorner[kUR]},
                            {"Color_FG_LL", &fgCorner[kLL]}, {"Color_FG_LR", &fgCorner[kLR]},
                            {"Color_BG_UL", &bgCorner[kUL]}, {"Color_BG_UR", &bgCorner[kUR]},
                            {"Color_BG_LL", &bgCorner[kLL]}, {"Color_BG_LR", &bgCorner[kLR]}};
  for (const Corner& c : corners)
    if (Is(name, c.key)) *c.field = ParseColorTriplet(value);
  if (Is(name, "TextureXMin")) texXMin = (float)atof(value);
  if (Is(name, "TextureXMax")) texXMax = (float)atof(value);
  if (Is(name, "TextureYMin")) texYMin = (float)atof(value);
  if (Is(name, "TextureYMax")) texYMax = (float)atof(value);
  if (Is(name, "Speed")) speed = ParseDecimal(value);
  if (Is(name, "MinFrameUpdate")) minFrameUpdate = (uint32_t)ParseDecimal(value);
  if (Is(name, "ImageScaleMode")) {
    if (Is(value, "Stretch")) imageScaleMode = 0;
    if (Is(value, "Zoom")) imageScaleMode = 1;
  }
}

void CEffectModel::Init(CQVMSG* msg) {
  if (mode == 2) {
    const int32_t a = msg->GetInt();
    if (a >= 1) {
      const uint8_t* jpeg = TakeModelBlock(msg, (uint32_t)a);
      if (!jpeg) return;
      delete maskImage;
      maskImage = DecodeJPEGToDIB(jpeg, (uint32_t)a);
    }
    const int32_t b = msg->GetInt();
    if (b >= 1) {
      const uint8_t* png = TakeModelBlock(msg, (uint32_t)b);
      if (!png) return;
      delete image;
      image = LoadPNG(png, (uint32_t)b, PNGLOAD_STRAIGHT_ALPHA);
    }
    if (image && maskImage) {
      // The JPEG gives the colours, the PNG the transparency.
      const int rows = std::min(image->GetRowCount(), maskImage->GetRowCount());
      const int cols = std::min(image->GetRowLength(), maskImage->GetRowLength());
      for (int y = 0; y < rows; y++) {
        uint32_t* dst = image->GetPixelAddress(0, y);
        const uint32_t* src = maskImage->GetPixelAddress(0, y);
        for (int x = 0; x < cols; x++) dst[x] = (dst[x] & 0xFF000000u) | (src[x] & 0x00FFFFFFu);
      }
    }
    delete maskImage;
    maskImage = nullptr;
  } else if (mode == 1) {
    const int32_t a = msg->GetInt();
    if (a > 0) {
      const uint8_t* png = TakeModelBlock(msg, (uint32_t)a);
      if (!png) return;
      delete image;
      image = LoadPNG(png, (uint32_t)a, PNGLOAD_STRAIGHT_ALPHA);
    }
  }
  msg->ReadData(effectId, 16);
  delete[] shaderText;
  shaderText = nullptr;
  shaderLength = 0;
  std::string text;
  if (!ReadText(msg, kMaxText, &text)) return;
  shaderText = new char[text.size() + 1];
  memcpy(shaderText, text.c_str(), text.size() + 1);
  shaderLength = (uint32_t)text.size();
}

void CEffectModel::Setup(int width, int height) {
  if (!image) return;
  if (texture) texture->Release();
  // The overlay is drawn with (ONE, ONE_MINUS_SRC_ALPHA): straight colour
  // would add a transparent pixel's colour to the effect. The filter mode
  // merges the JPEG's colours under the PNG's alpha first, so the image is
  // loaded straight and premultiplied only here.
  image->Premultiply();
  texture = new CGLDIB(image, CGLDIB::kHasAlpha);
  delete image;
  image = nullptr;
}

void CEffectModel::SetCornerColors(float* vertex, int k) const {
  ColourFloats(vertex + 5, bgCorner[k]);
  ColourFloats(vertex + 8, fgCorner[k]);
}

void CEffectModel::BindQuad(int w, int h) {
  if (quadBuffer != kNoName && quadWidth == w && quadHeight == h) {
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    return;
  }
  if (quadBuffer != kNoName) {
    const GLuint n = quadBuffer;
    glDeleteBuffers(1, &n);
    quadBuffer = kNoName;
  }
  const float corners[4][4] = {{0, 0, texXMin, texYMin},
                               {0, (float)h, texXMin, texYMax},
                               {(float)w, 0, texXMax, texYMin},
                               {(float)w, (float)h, texXMax, texYMax}};
  float v[4 * 11];
  for (int k = 0; k < 4; k++) {
    float* p = v + k * 11;
    p[0] = corners[k][0];
    p[1] = corners[k][1];
    p[2] = 0.0f;
    p[3] = corners[k][2];
    p[4] = corners[k][3];
    SetCornerColors(p, k);
  }
  size_t capacity = 0;
  CGLUploads::FillArrayBuffer(quadBuffer, capacity, v, sizeof v);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
  quadWidth = w;
  quadHeight = h;
}

void CEffectModel::Render(int alpha, int w, int h, CRectStack* clip, const float* matrix,
                          RenderContext* ctx, int ownTarget) {
  if (!g_pShaderEffects) return;
  if (effectSlot < 0) {
    if (!shaderText || shaderLength == 0) return;
    int slot = g_pShaderEffects->Find(effectId);
    if (slot == -1) slot = g_pShaderEffects->Compile(effectId, shaderText);
    if (slot < 0) return;
    g_pShaderEffects->AddRef(effectId);
    effectSlot = slot;
  }
  const int32_t s = Divisor(scale);
  scale = s;
  bool through = ownTarget == 0 && (s >= 2 || cornerRadius > 0);
  bool fresh = false;
  const float* drawMatrix = matrix;
  int W = w, H = h;
  if (through) {
    const int32_t b = BoundedDivisor(w, h, s);
    const int32_t fbw = Side(w, b), fbh = Side(h, b);
    fresh = frameBuffer == kNoName || fbw != fbWidth || fbh != fbHeight;
    through = BindFrameBuffer(fbw, fbh, 0.0f, 0.0f, (float)w, (float)h);
    if (through) {
      drawMatrix = fbMatrix;
      W = fbw;
      H = fbh;
    }
  }
  BindQuad(W, H);
  const uint32_t now = m_env->NowMs();
  const uint32_t t = now - startTime;
  // A new frame buffer holds no picture yet: it is drawn whatever the
  // throttle says.
  if (!through || fresh || t - lastDraw >= minFrameUpdate) {
    const int b = renderMode == 1 ? 0 : 3;
    auto draw = [&](int a, int64_t ms) {
      g_pShaderEffects->Draw(ctx, drawMatrix, effectSlot, a, quadBuffer, (uint32_t)ms, b);
    };
    if (t <= cycle) {
      draw(255, (int64_t)speed * t / 100);
    } else if (t <= cycle + crossFade) {
      draw(255, (int64_t)speed * t / 100);
      draw((int)((int64_t)(t - cycle) * 255 / crossFade), (int64_t)(t - cycle) * speed / 100);
    } else {
      startTime = now - crossFade;
      draw(255, (int64_t)speed * crossFade / 100);
    }
    lastDraw = t;
  }
  if (through) {
    if (cornerRadius <= 0) {
      DrawFrameBuffer(0, matrix, alpha, ctx);
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, m_env->ScreenFramebuffer());
      m_env->SetViewport();
      if (!roundQuad) roundQuad = new CRoundDIBVBO;
      roundQuad->Update(w, h, cornerRadius, -1);
      if (g_pShaderTexture)
        g_pShaderTexture->DrawRoundMask(ctx, matrix, alpha, roundQuad->m_bufferID, fbTexture,
                                        GL_TRIANGLES, roundQuad->m_vertexCount, GL_SRC_ALPHA,
                                        GL_ONE_MINUS_SRC_ALPHA);
    }
  }
  DrawOverlay(alpha, w, h, matrix, ctx);
}

void CEffectModel::DrawOverlay(int alpha, int w, int h, const float* matrix, RenderContext* ctx) {
  if (!texture || texture->m_imageWidth <= 0 || texture->m_imageHeight <= 0 || !g_pShaderTexture)
    return;
  if (!imageQuad) imageQuad = new CVBO;
  float uv[4] = {0.0f, 0.0f, texture->m_uScale, texture->m_vScale};
  if (imageScaleMode == 1 && h > 0) {
    const float sa = (float)w / (float)h;
    const float ia = (float)texture->m_imageWidth / (float)texture->m_imageHeight;
    if (sa > ia) {
      const float e = texture->m_vScale * ia / sa;
      uv[1] = texture->m_vScale / 2 - e / 2;
      uv[3] = uv[1] + e;
    } else {
      const float e = texture->m_uScale * sa / ia;
      uv[0] = texture->m_uScale / 2 - e / 2;
      uv[2] = uv[0] + e;
    }
  }
  imageQuad->SetQuadUV(w, h, uv);
  g_pShaderTexture->Draw(ctx, matrix, alpha, imageQuad->m_bufferID, texture->m_textureID,
                         GL_TRIANGLE_STRIP, 4, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// --- CGLSL2Model --------------------------------------------------------------------

CGLSL2Model::CGLSL2Model() {
  scale = 1;
  std::fill(colourLocation, colourLocation + kMaxEntities, -1);
  std::fill(vectorLocation, vectorLocation + kMaxEntities, -1);
}

CGLSL2Model::~CGLSL2Model() {
  delete[] m_entities;
  CGLDeleteQueues::DeleteBuffer(unitQuad);
  CGLDeleteQueues::DeleteProgram((uint32_t)program);
}

int CGLSL2Model::FindEntityVector(const char* key, const char* name) {
  char text[96];
  for (int n = 1; n <= kVectors; n++) {
    snprintf(text, sizeof text, "Entity.v%d.%s", n, name);
    if (strcmp(text, key) == 0) return n - 1;
  }
  return -1;
}

void CGLSL2Model::SetParam(const char* name, const char* value) {
  CBackgroundModel::SetParam(name, value);
  struct Corner {
    const char* key;
    uint32_t* field;
  };
  const Corner corners[] = {{"Color_BG_UL", &bgCorner[kUL]},
                            {"Color_BG_UR", &bgCorner[kUR]},
                            {"Color_BG_LL", &bgCorner[kLL]},
                            {"Color_BG_LR", &bgCorner[kLR]}};
  for (const Corner& c : corners)
    if (Is(name, c.key)) *c.field = ParseColorTriplet(value);
  struct Range {
    const char* key;
    float* value;
    float* twin;
  };
  const Range ranges[] = {
      {"TextureXMin", &texXMin, &texXMinPT},  {"TextureXMax", &texXMax, &texXMaxPT},
      {"TextureYMin", &texYMin, &texYMinPT},  {"TextureYMax", &texYMax, &texYMaxPT},
      {"TextureXMinPT", &texXMinPT, nullptr}, {"TextureXMaxPT", &texXMaxPT, nullptr},
      {"TextureYMinPT", &texYMinPT, nullptr}, {"TextureYMaxPT", &texYMaxPT, nullptr}};
  for (const Range& r : ranges)
    if (Is(name, r.key)) {
      *r.value = (float)atof(value);
      if (r.twin) *r.twin = *r.value;
    }
  if (Is(name, "MinFrameUpdate")) minFrameUpdate = (uint32_t)ParseDecimal(value);
  if (Is(name, "Entity.HandleName")) handleName = value;
  if (Is(name, "EntityCount")) SetEntityCount(ParseDecimal(value));
  if (Is(name, "EntityColor1")) entityColor1 = ParseColorQuad(value);
  if (Is(name, "EntityColor2")) entityColor2 = ParseColorQuad(value);
  if (Is(name, "Entity.Lifespan.Min")) lifespanMin = ParseDecimal(value);
  if (Is(name, "Entity.Lifespan.Max")) lifespanMax = ParseDecimal(value);
  if (Is(name, "Entity.Lifespan.AlphaTime")) alphaTime = ParseDecimal(value);
  int v = FindEntityVector(name, "Spawn.Range");
  if (v >= 0) vectors[v].spawn = ParseFloatPair(value);
  v = FindEntityVector(name, "Spawn.RangeType");
  if (v >= 0) vectors[v].rangeType = Is(value, "XTexRange") ? 1 : (Is(value, "YTexRange") ? 2 : 0);
  v = FindEntityVector(name, "Vel.Range");
  if (v >= 0) vectors[v].velocity = ParseFloatPair(value);
}

void CGLSL2Model::SetEntityCount(int32_t n) {
  delete[] m_entities;
  m_entities = nullptr;
  entityCount = 0;
  if (n < 1 || n > 255) return;
  entityCount = (uint32_t)std::min<int32_t>(n, kMaxEntities);
  m_entities = new Entity[entityCount]();
}

bool CGLSL2Model::ExtractSection(const char* script, const char* name, std::string* out) {
  const std::string open = std::string("[") + name + "]";
  const std::string close = std::string("[/") + name + "]";
  const char* begin = strstr(script, open.c_str());
  if (!begin) return false;
  begin += open.size();
  const char* end = strstr(begin, close.c_str());
  if (!end) return false;
  out->assign(begin, end);
  return true;
}

void CGLSL2Model::Init(CQVMSG* msg) {
  msg->ReadData(scriptId, 16);
  hasVertex = hasFragment = false;
  vertexSource.clear();
  fragmentSource.clear();
  std::string script;
  if (!ReadText(msg, kMaxText, &script)) return;
  hasVertex = ExtractSection(script.c_str(), "VERTEX_SHADER", &vertexSource);
  hasFragment = ExtractSection(script.c_str(), "FRAGMENT_SHADER", &fragmentSource);
}

int CGLSL2Model::Compile() {
  if (!hasVertex || !hasFragment) return 0;
  const std::string sources[2] = {DesktopShaderSource(vertexSource.c_str()),
                                  DesktopShaderSource(fragmentSource.c_str())};
  const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  const GLuint p = glCreateProgram();
  for (int i = 0; i < 2; i++) {
    // A shader that does not compile stays attached: the link then fails
    // and its log goes to the controller.
    const GLuint sh = glCreateShader(types[i]);
    const char* text = sources[i].c_str();
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    glAttachShader(p, sh);
    glDeleteShader(sh);
  }
  // a_Position at location 0: a compatibility context draws nothing unless
  // array 0 is enabled.
  glBindAttribLocation(p, 0, "a_Position");
  glLinkProgram(p);
  GLint linked = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) {
    program = (int32_t)p;
    mvpLocation = glGetUniformLocation(p, "u_MVPMatrix");
    outSizeLocation = glGetUniformLocation(p, "u_OutSize");
    positionLocation = glGetAttribLocation(p, "a_Position");
    texCoordLocation = glGetAttribLocation(p, "a_TexCoordIn");
    baseColorLocation = glGetAttribLocation(p, "a_BaseColor");
    char name[160];
    for (uint32_t i = 0; i < entityCount; i++) {
      snprintf(name, sizeof name, "u_Color%u", i);
      colourLocation[i] = glGetUniformLocation(p, name);
      snprintf(name, sizeof name, "%s%u", handleName.c_str(), i);
      vectorLocation[i] = glGetUniformLocation(p, name);
    }
    return 1;
  }
  std::vector<char> log(10000, 0);
  glGetProgramInfoLog(p, (GLsizei)log.size() - 1, nullptr, log.data());
  const uint32_t n = (uint32_t)std::min<size_t>(strlen(log.data()), 9999);
  CQVMSG report(0, kLinkReport, 4 + n + 3, 0);
  report.WriteInt(n);
  report.WriteData(log.data(), n);
  m_env->SendReport(&report);
  glDeleteProgram(p);
  // Without sources later frames stop at once: one report per payload.
  hasVertex = hasFragment = false;
  vertexSource.clear();
  fragmentSource.clear();
  program = -1;
  return 0;
}

void CGLSL2Model::UpdateQuad(int w, int h) {
  if (w == unitQuadWidth && h == unitQuadHeight && unitQuad != kNoName) return;
  unitQuadWidth = w;
  unitQuadHeight = h;
  CGLDeleteQueues::DeleteBuffer(unitQuad);
  unitQuad = kNoName;
  const bool portrait = h > w;
  const float x0 = portrait ? texXMinPT : texXMin, x1 = portrait ? texXMaxPT : texXMax;
  const float y0 = portrait ? texYMinPT : texYMin, y1 = portrait ? texYMaxPT : texYMax;
  const float corners[4][5] = {{0, 0, x0, y0, (float)kLL},
                               {0, 1, x0, y1, (float)kUL},
                               {1, 0, x1, y0, (float)kLR},
                               {1, 1, x1, y1, (float)kUR}};
  float v[4 * 9];
  for (int k = 0; k < 4; k++) {
    float* p = v + k * 9;
    p[0] = corners[k][0];
    p[1] = corners[k][1];
    p[2] = 0.0f;
    p[3] = corners[k][2];
    p[4] = corners[k][3];
    ColourFloats(p + 5, bgCorner[(int)corners[k][4]]);
    p[8] = 1.0f;
  }
  size_t capacity = 0;
  CGLUploads::FillArrayBuffer(unitQuad, capacity, v, sizeof v);
}

float CGLSL2Model::SpawnValue(int vector) const {
  const Vector& vec = vectors[vector];
  const float v = RandomLerpFloatPair(vec.spawn);
  if (vec.rangeType != 1 && vec.rangeType != 2) return v;
  const bool portrait = unitQuadHeight > unitQuadWidth;
  float lo = 0, hi = 0;
  if (vec.rangeType == 1) {
    lo = portrait ? texXMinPT : texXMin;
    hi = portrait ? texXMaxPT : texXMax;
  } else {
    lo = portrait ? texYMinPT : texYMin;
    hi = portrait ? texYMaxPT : texYMax;
  }
  return lo == hi ? 0.0f : v * (hi - lo) + lo;
}

void CGLSL2Model::SpawnEntity(Entity& e, uint32_t now) {
  e = Entity();
  e.born = now;
  e.lifespan = (uint32_t)RandomLerpInt(lifespanMin, lifespanMax);
  const uint32_t c = RandomLerpColor(entityColor1, entityColor2);
  for (int i = 0; i < 4; i++) e.colour[i] = (float)((c >> (8 * i)) & 255) / 255.0f;
  for (int i = 0; i < 4; i++) e.pos[i] = SpawnValue(i);
  for (int i = 0; i < 4; i++) e.vel[i] = RandomLerpFloatPair(vectors[i].velocity);
}

void CGLSL2Model::Render(int alpha, int w, int h, CRectStack* clip, const float* matrix,
                         RenderContext* ctx, int ownTarget) {
  if (program == -1 && Compile() == 0) return;
  const int32_t s = Divisor(scale);
  bool through = ownTarget == 0 && s >= 2;
  const float* drawMatrix = matrix;
  int W = w, H = h;
  if (through) {
    const int32_t b = BoundedDivisor(w, h, s);
    const int32_t fbw = Side(w, b), fbh = Side(h, b);
    through = BindFrameBuffer(fbw, fbh, -3.0f, -1.0f, (float)w + 3.0f, (float)h + 1.0f);
    if (through) {
      drawMatrix = fbMatrix;
      W = fbw;
      H = fbh;
    }
  }
  UpdateQuad(W, H);
  const uint32_t now = m_env->NowMs();
  for (uint32_t i = 0; i < entityCount; i++) {
    Entity& e = m_entities[i];
    if (e.lifespan == 0 || now - e.born >= e.lifespan) SpawnEntity(e, now);
  }
  glUseProgram((GLuint)program);
  glDisable(GL_BLEND);
  glBindBuffer(GL_ARRAY_BUFFER, unitQuad);
  const uint32_t fade = (uint32_t)alphaTime;
  for (uint32_t i = 0; i < entityCount; i++) {
    const Entity& e = m_entities[i];
    const uint32_t age = now - e.born;
    float a = e.colour[3];
    if (age < fade) a *= (float)age / (float)fade;
    if (e.lifespan - age < fade) a *= (float)(e.lifespan - age) / (float)fade;
    if (colourLocation[i] >= 0)
      glUniform4f(colourLocation[i], e.colour[0], e.colour[1], e.colour[2], a);
    const float k = (float)age / 1000.0f;
    if (vectorLocation[i] >= 0)
      glUniform4f(vectorLocation[i], e.pos[0] + e.vel[0] * k, e.pos[1] + e.vel[1] * k,
                  e.pos[2] + e.vel[2] * k, e.pos[3] + e.vel[3] * k);
  }
  if (outSizeLocation >= 0) glUniform2f(outSizeLocation, (float)W, (float)H);
  FloatAttribute(positionLocation, 3, 36, 0);
  FloatAttribute(texCoordLocation, 2, 36, 12);
  FloatAttribute(baseColorLocation, 4, 36, 20);
  if (mvpLocation >= 0) UniformMatrix(mvpLocation, drawMatrix);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (through) DrawFrameBuffer(0, matrix, alpha, ctx);
}
