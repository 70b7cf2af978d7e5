#include "gl/livebg_particles.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glupload.h"
#include "gl/shaders.h"
#include "graphics/alphadib.h"
#include "graphics/gldeletes.h"
#include "graphics/pngload.h"

namespace {

int32_t Wrap(int64_t v) {
  return (int32_t)(uint32_t)(uint64_t)v;
}

// r mod 1000 of a fresh rand().
int32_t R1000() {
  return rand() % 1000;
}

// rand() % n for a box side; a side of 0 (no valid remainder) gives 0, the
// box's left or top edge. The random number is drawn either way so that
// the sequence stays the same.
int64_t RandomIn(int64_t n) {
  const int64_t r = rand();
  return n == 0 ? 0 : r % n;
}

uint32_t IntegerSqrt(uint32_t v) {
  uint32_t r = (uint32_t)sqrt((double)v);
  while ((uint64_t)r * r > v) r--;
  while ((uint64_t)(r + 1) * (r + 1) <= v) r++;
  return r;
}

uint32_t Clamp255(int64_t a) {
  return (uint32_t)(a < 0 ? 0 : (a > 255 ? 255 : a));
}

void MakeDynamicBuffer(uint32_t& name, const void* data, size_t bytes) {
  CGLDeleteQueues::DeleteBuffer(name);
  GLuint b = 0;
  glGenBuffers(1, &b);
  glBindBuffer(GL_ARRAY_BUFFER, b);
  CGLUploads::BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  name = b;
}

void UploadDynamic(uint32_t name, const void* data, size_t bytes) {
  if (bytes == 0 || name == CBackgroundModel::kNoName) return;
  glBindBuffer(GL_ARRAY_BUFFER, name);
  CGLUploads::BufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, data);
}

void PutQuad(float* v, int stride, float x0, float y0, float x1, float y1) {
  const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                               {x0, y1, 0, 1}, {x1, y0, 1, 0}, {x1, y1, 1, 1}};
  for (int i = 0; i < 6; i++) {
    float* p = v + i * stride;
    p[0] = corners[i][0];
    p[1] = corners[i][1];
    p[2] = 0.0f;
    p[3] = corners[i][2];
    p[4] = corners[i][3];
  }
}

}  // namespace

float SpriteRamp(float f, float rampIn, float rampOut) {
  if (rampIn > f) return f / rampIn;
  if (f > rampOut) return 1.0f - (f - rampOut) / (1.0f - rampOut);
  return 1.0f;
}

// --- CSpriteModel -------------------------------------------------------------------

CSpriteModel::~CSpriteModel() {
  delete[] m_sprites;
  delete[] m_vertices;
}

void CSpriteModel::SpawnAll(int width, int height, int floatsPerSprite) {
  delete[] m_sprites;
  delete[] m_vertices;
  m_spriteTotal = std::clamp(spriteCount, 0, kMaxSprites);
  m_sprites = new BackgroundSprite[(size_t)m_spriteTotal]();
  m_vertices = new float[(size_t)m_spriteTotal * (size_t)floatsPerSprite]();
  const uint32_t now = m_env->NowMs();
  for (int i = 0; i < m_spriteTotal; i++) {
    SpawnSprite(width, height, now, m_sprites[i]);
    UpdateSprite(m_sprites[i], m_vertices + (size_t)i * floatsPerSprite, now, width, height);
  }
  MakeDynamicBuffer(particleBuffer, m_vertices,
                    (size_t)m_spriteTotal * (size_t)floatsPerSprite * sizeof(float));
}

void CSpriteModel::UpdateAll(int width, int height, int floatsPerSprite) {
  const uint32_t now = m_env->NowMs();
  for (int i = 0; i < m_spriteTotal; i++)
    UpdateSprite(m_sprites[i], m_vertices + (size_t)i * floatsPerSprite, now, width, height);
  UploadDynamic(particleBuffer, m_vertices,
                (size_t)m_spriteTotal * (size_t)floatsPerSprite * sizeof(float));
}

float CSpriteModel::Age(BackgroundSprite& s, uint32_t now, int width, int height, uint32_t* age) {
  *age = now - s.born;
  if (*age > s.ttl) {
    SpawnSprite(width, height, now, s);
    *age = 0;
  }
  // A lifetime of 0 leaves 0 / 0: such a sprite is shown at the start of
  // its life.
  return s.ttl == 0 ? 0.0f : (float)*age / (float)s.ttl;
}

// --- CBubbleModel -------------------------------------------------------------------

CBubbleModel::CBubbleModel() {
  rotation = 0.0f;
}

CBubbleModel::~CBubbleModel() {
  if (texture) texture->ReleaseQueued();
  texture = nullptr;
}

void CBubbleModel::SetParam(const char* name, const char* value) {
  auto is = [name](const char* key) { return strcmp(name, key) == 0; };
  const int32_t n = ParseDecimal(value);
  if (is("SpawnModel") && strcmp(value, "Perspective") == 0) spawnModel = 1;
  if (is("MoveModel")) {
    if (strcmp(value, "Random") == 0) moveModel = 1;
    if (strcmp(value, "Cyclone") == 0) moveModel = 2;
  }
  if (is("PerspectiveBox1")) perspectiveBox1 = ParseRectCorners(value);
  if (is("PerspectiveBox2")) perspectiveBox2 = ParseRectCorners(value);
  struct Field {
    const char* key;
    int32_t* field;
  };
  const Field fields[] = {{"PerspectiveFactor1", &perspectiveFactor1},
                          {"PerspectiveFactor2", &perspectiveFactor2},
                          {"MoveXMax", &moveXMax},
                          {"MoveYMax", &moveYMax},
                          {"AccelXMax", &accelXMax},
                          {"AccelYMax", &accelYMax},
                          {"AccelDurationMin", &accelDurationMin},
                          {"AccelDurationMax", &accelDurationMax},
                          {"AlphaOnDurationMax", &alphaOnDurationMax},
                          {"AlphaOnDurationMin", &alphaOnDurationMin},
                          {"AlphaOffDurationMax", &alphaOffDurationMax},
                          {"AlphaOffDurationMin", &alphaOffDurationMin},
                          {"AlphaTransTime", &alphaTransTime},
                          {"CycloneVelocity", &cycloneVelocity}};
  for (const Field& f : fields)
    if (is(f.key)) *f.field = n;
  CBackgroundModel::SetParam(name, value);
}

int CBubbleModel::EdgeFor(int width, int height) const {
  const int64_t d = (int64_t)std::max(width, height) * size2;
  if (d < 6400) return 1000;
  const int64_t q = d / 100 / 32 * 32;
  return (int)(32000 / q);
}

void CBubbleModel::MakeSpriteTexture(CAlphaDIB* bitmap, int edge) const {
  const int W = bitmap->GetWidth(), H = bitmap->GetHeight();
  auto put = [bitmap](int x, int y, uint32_t a) {
    if (x < 0 || y < 0 || x >= bitmap->GetRowLength() || y >= bitmap->GetRowCount()) return;
    uint32_t* p = bitmap->GetPixelAddress(x, y);
    if (p) *p = a << 24 | 0x00FFFFFFu;
  };
  if (shape == 1) {
    const int64_t e = (int64_t)edge * edgeSoftness / 1000;
    for (int r = 0; r < H / 2; r++) {
      const int L = W - H / 2 + r;
      const int first = W / 2 - L / 2;
      const int64_t A = r < edgeSoftness ? (int64_t)r * 255 / edgeSoftness : 255;
      for (int x = 0; x < L; x++) {
        int64_t a = A;
        if (x < e)
          a = x * A / e;
        else if (x > L - e)
          a = (L - x) * A / e;
        if (a < 255) a = a * edgeAlphaFact / 100;
        put(first + x, r, Clamp255(a));
        put(first + x, H - 1 - r, Clamp255(a));
      }
    }
    return;
  }
  if (edgeSoftness < 1) {
    bitmap->FillRoundRectCorners(0xFFFFFFFF, 0, 0, W, H, W / 2, 0, -1);
    return;
  }
  const int R = W / 2;
  const int64_t inner = (int64_t)(100 - (int64_t)edgeSoftness) * R / 100;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const int64_t d = IntegerSqrt((uint32_t)((x - R) * (x - R) + (y - R) * (y - R)));
      if (d >= R) continue;
      if (d < inner) {
        put(x, y, 255);
        continue;
      }
      const int64_t t = (d - inner) * 255 / (R - inner);
      int64_t a = 255 - t;
      if (t > 0) a = a * edgeAlphaFact / 100;
      put(x, y, Clamp255(a));
    }
}

uint32_t CBubbleModel::RandomDuration(uint32_t now, int32_t lo, int32_t hi) {
  const int64_t t = R1000();
  return now + (uint32_t)(((1000 - t) * hi + (int64_t)lo * t) / 1000);
}

void CBubbleModel::NewAcceleration(BackgroundSprite& s, uint32_t now) const {
  const float fx = (float)R1000() / 1000.0f;
  s.accelX = (float)accelXMax * (1.0f - 2.0f * fx);
  const float fy = (float)R1000() / 1000.0f;
  s.accelY = (float)accelYMax * (1.0f - 2.0f * fy);
  s.nextAccel = RandomDuration(now, accelDurationMin, accelDurationMax);
}

void CBubbleModel::SpawnSprite(int w, int h, uint32_t now, BackgroundSprite& s) {
  const int64_t m = std::max(w, h);
  int64_t t = 0;
  if (spawnModel == 1) {
    t = R1000();
    s.speedPercent = Wrap((perspectiveFactor2 * (1000 - t) + perspectiveFactor1 * t) / 1000);
    const CQVRect box = LerpRect((int32_t)t, perspectiveBox1, perspectiveBox2);
    const int64_t bx = (int64_t)box.x * w / 100, by = (int64_t)box.y * h / 100;
    const int64_t bw = (int64_t)box.width * w / 100, bh = (int64_t)box.height * h / 100;
    s.size = (float)(((size2 * (1000 - t) + size1 * t) / 1000 * m)) / 100.0f;
    s.x = (float)(RandomIn(bw) + bx);
    s.y = (float)(RandomIn(bh) + by);
    s.posX = s.x;
    s.posY = s.y;
    if (moveModel == 1) {
      NewAcceleration(s, now);
      s.blinkState = 0;
      s.blinkTime = RandomDuration(now, alphaOnDurationMin, alphaOnDurationMax);
    } else {
      const int64_t r1 = rand(), r2 = rand() % 1000;
      const int64_t speed = ((1000 - r2) * (m * move2 / 100) + (move1 * m / 100) * r2) / 1000;
      const float angle = (float)((r1 % 180) / 3.1415);
      s.dx = cosf(angle) * (float)speed;
      s.dy = sinf(angle) * (float)speed;
    }
  } else {
    const int64_t o1x = origin1.x * (int64_t)w / 100, o1y = origin1.y * (int64_t)h / 100;
    const int64_t o2x = origin2.x * (int64_t)w / 100, o2y = origin2.y * (int64_t)h / 100;
    const int64_t s1x = originSpread1.x * (int64_t)w / 100,
                  s1y = originSpread1.y * (int64_t)h / 100;
    const int64_t s2x = originSpread2.x * (int64_t)w / 100,
                  s2y = originSpread2.y * (int64_t)h / 100;
    t = R1000();
    const int64_t q = 1000 - t;
    const int64_t cx = (o2x * q + o1x * t) / 1000, cy = (o2y * q + o1y * t) / 1000;
    const int64_t sx = (s2x * q + s1x * t) / 1000, sy = (s2y * q + s1y * t) / 1000;
    const int64_t amp = ((q * move2 + t * move1) / 1000) * m / 100;
    const float angle = (float)((rand() % 180) / 3.1415);
    const float dist = (float)(R1000() / 1000.0);
    s.x = (float)cx + (float)sx * cosf(angle) * dist;
    s.y = (float)cy + (float)sy * dist * sinf(angle);
    s.dx = (float)((R1000() - 500) * amp / 500.0);
    s.dy = (float)((R1000() - 500) * amp / 500.0);
    const int64_t t2 = R1000();
    s.size = (float)(((1000 - t2) * size2 + t2 * size1) / 1000 * m) / 100.0f;
    s.speedPercent = 100;
    s.angle = angle;
  }
  s.born = now;
  s.ttl = (uint32_t)(((1000 - t) * ttl2 + (int64_t)ttl1 * t) / 1000);
  const uint32_t c = LerpColorRGB(R1000(), colour1, colour2);
  s.red = (float)(c & 255) / 255.0f;
  s.green = (float)((c >> 8) & 255) / 255.0f;
  s.blue = (float)((c >> 16) & 255) / 255.0f;
}

void CBubbleModel::UpdateSprite(BackgroundSprite& s, float* v, uint32_t now, int w, int h) {
  uint32_t age = 0;
  const float f = Age(s, now, w, h, &age);
  const float k = (float)s.speedPercent / 100.0f;
  const float baseX = k * (float)windX * (float)age / 500.0f + f * s.dx;
  const float baseY = k * (float)windY * (float)age / 500.0f + f * s.dy;
  float widthFactor = shape == 1 ? 1.2f : 1.0f, heightFactor = 1.0f, blink = 1.0f;
  float x0 = 0, y0 = 0, side = 0;
  if (moveModel == 2) {
    const float a = s.angle + rotation;
    x0 = (float)w * 0.5f + 0.5f * (s.x + baseX) * cosf(a);
    y0 = s.y + baseY;
    widthFactor = heightFactor = side = 0.5f * sinf(a) + 1.0f;
  } else if (moveModel == 1) {
    x0 = s.posX;
    y0 = s.posY;
    if (s.nextAccel < now) NewAcceleration(s, now);
    const float mx = fabsf((float)moveXMax), my = fabsf((float)moveYMax);
    s.dx = std::clamp(s.dx + 0.03f * s.accelX, -mx, mx);
    s.dy = std::clamp(s.dy + 0.03f * s.accelY, -my, my);
    s.posX += s.dx * (float)s.speedPercent * 0.03f / 100.0f;
    s.posY += s.dy * (float)s.speedPercent * 0.03f / 100.0f;
    const float trans = (float)alphaTransTime;
    switch (s.blinkState) {
      case 0:
        if (s.blinkTime < now) {
          s.blinkState = 3;
          s.blinkTime = now;
        }
        break;
      case 3: {
        const uint32_t dt = now - s.blinkTime;
        if ((float)dt < trans) {
          blink = 1.0f - (float)dt / trans;
        } else {
          s.blinkState = 1;
          s.blinkTime = RandomDuration(now, alphaOffDurationMin, alphaOffDurationMax);
          blink = 0.0f;
        }
        break;
      }
      case 1:
        blink = 0.0f;
        if (s.blinkTime < now) {
          s.blinkState = 2;
          s.blinkTime = now;
        }
        break;
      case 2: {
        const uint32_t dt = now - s.blinkTime;
        if ((float)dt < trans) {
          blink = (float)dt / trans;
        } else {
          s.blinkState = 0;
          s.blinkTime = RandomDuration(now, alphaOnDurationMin, alphaOnDurationMax);
          blink = 1.0f;
        }
        break;
      }
      default:
        break;
    }
  } else {
    x0 = s.x + baseX;
    y0 = s.y + baseY;
  }
  if (moveModel != 2) {
    const float fx = w > 0 ? x0 / (float)w : 0.0f;
    side = (1.0f - fx) * alphaFactL + fx * alphaFactR;
  }
  const float x1 = x0 + s.size * widthFactor, y1 = y0 + s.size * heightFactor;
  s.alpha = side * SpriteRamp(f, rampIn, rampOut);
  PutQuad(v, kFloatsPerVertex, x0, y0, x1, y1);
  const float a = s.alpha * blink;
  for (int i = 0; i < kVerticesPerSprite; i++) {
    float* p = v + i * kFloatsPerVertex;
    p[5] = s.red * a;
    p[6] = s.green * a;
    p[7] = s.blue * a;
    p[8] = 1.0f;
  }
}

void CBubbleModel::Setup(int width, int height) {
  if (texture) texture->Release();
  CAlphaDIB bitmap(kTextureSide, kTextureSide);
  MakeSpriteTexture(&bitmap, EdgeFor(width, height));
  texture = new CGLDIB(&bitmap, CGLDIB::kHasAlpha);
  SpawnAll(width, height, kFloatsPerVertex * kVerticesPerSprite);
}

void CBubbleModel::Render(int alpha, int w, int h, CRectStack* clip, const float* matrix,
                          RenderContext* ctx, int ownTarget) {
  if (!m_sprites) return;
  if (moveModel == 2 && cycloneVelocity != 0) {
    const int64_t period = (int64_t)cycloneVelocity * 100;
    const int64_t now = m_env->NowMs();
    rotation = (float)((double)(now % period * 360 / period) * 0.017453292519943295);
  }
  UpdateAll(w, h, kFloatsPerVertex * kVerticesPerSprite);
  if (m_spriteTotal > 0 && g_pShaderTextureColors && texture)
    g_pShaderTextureColors->Draw(ctx, matrix, particleBuffer, texture->m_textureID, GL_ONE, GL_ONE,
                                 GL_TRIANGLES, m_spriteTotal * kVerticesPerSprite);
}

// --- CLensFlareModel ----------------------------------------------------------------

CLensFlareModel::~CLensFlareModel() {
  delete[] m_flareVertices;
  CGLDeleteQueues::DeleteBuffer(flareBuffer);
}

void CLensFlareModel::SetParam(const char* name, const char* value) {
  CBubbleModel::SetParam(name, value);
  auto is = [name](const char* key) { return strcmp(name, key) == 0; };
  const int32_t n = ParseDecimal(value);
  if (is("ColorFlare")) colorFlare = ParseColorTriplet(value);
  if (is("RotationMin")) rotationMin = n;
  if (is("RotationMax")) rotationMax = n;
  if (is("ThicknessFactor")) thicknessFactor = n;
  if (is("LengthFactor")) lengthFactor = n;
}

void CLensFlareModel::SpawnSprite(int w, int h, uint32_t now, BackgroundSprite& s) {
  CBubbleModel::SpawnSprite(w, h, now, s);
  int64_t rate = rotationMax;
  if (rotationMax != rotationMin)
    rate = rotationMin + rand() % llabs((int64_t)rotationMax - rotationMin);
  s.rotRate = (float)((double)rate * 3.14159 / 180 / 1000);
}

void CLensFlareModel::UpdateFlare(const BackgroundSprite& s, float* v, uint32_t now) const {
  const float T = (float)thicknessFactor / 100.0f;
  const float t = s.flareWidth * T, u = s.flareLength * T, l = s.flareLength * (float)lengthFactor;
  // (X, Y, A) with X and Y as +-1 t, +-2 u, +-3 v.
  static const int8_t kTemplate[24][3] = {
      {-3, -1, 0}, {2, -1, 1}, {-2, 1, 1}, {-2, 1, 1},  {-3, 1, 0},  {-3, -1, 0},
      {2, -1, 1},  {3, -1, 0}, {3, 1, 0},  {3, 1, 0},   {-2, 1, 1},  {2, -1, 1},
      {-2, -3, 0}, {2, -3, 0}, {2, -1, 1}, {-2, -1, 1}, {-2, -3, 0}, {2, -1, 1},
      {-2, 1, 1},  {2, 1, 1},  {-2, 3, 0}, {2, 1, 1},   {2, 3, 0},   {-2, 3, 0}};
  const float extent[4] = {0.0f, t, u, l};
  auto value = [&extent](int code) { return code < 0 ? -extent[-code] : extent[code]; };
  const float a = (float)now * s.rotRate;
  const float c = cosf(a), sn = sinf(a);
  for (int i = 0; i < kVerticesPerSprite; i++) {
    const float X = value(kTemplate[i][0]), Y = value(kTemplate[i][1]);
    float* p = v + i * kFloatsPerVertex;
    p[0] = X * c - Y * sn + s.posX;
    p[1] = Y * c + X * sn + s.posY;
    p[2] = 0.0f;
    p[3] = (float)kTemplate[i][2] * s.alpha;
  }
}

void CLensFlareModel::Setup(int width, int height) {
  CBubbleModel::Setup(width, height);
  delete[] m_flareVertices;
  m_flareVertices = new float[(size_t)m_spriteTotal * kVerticesPerSprite * kFloatsPerVertex]();
  const uint32_t now = m_env->NowMs();
  for (int i = 0; i < m_spriteTotal; i++)
    UpdateFlare(m_sprites[i], m_flareVertices + (size_t)i * kVerticesPerSprite * kFloatsPerVertex,
                now);
  MakeDynamicBuffer(flareBuffer, m_flareVertices, (size_t)m_spriteTotal * kSpriteBytes);
}

void CLensFlareModel::Render(int alpha, int w, int h, CRectStack* clip, const float* matrix,
                             RenderContext* ctx, int ownTarget) {
  CBubbleModel::Render(alpha, w, h, clip, matrix, ctx, ownTarget);
  if (!m_flareVertices) return;
  const uint32_t now = m_env->NowMs();
  for (int i = 0; i < m_spriteTotal; i++)
    UpdateFlare(m_sprites[i], m_flareVertices + (size_t)i * kVerticesPerSprite * kFloatsPerVertex,
                now);
  UploadDynamic(flareBuffer, m_flareVertices, (size_t)m_spriteTotal * kSpriteBytes);
  if (m_spriteTotal > 0 && g_pShaderFill)
    g_pShaderFill->DrawShaded(ctx, matrix, 255, colorFlare, flareBuffer, GL_TRIANGLES,
                              m_spriteTotal * kVerticesPerSprite, kFloatsPerVertex * 4, 0, 1);
}

// --- CMoveForwardModel --------------------------------------------------------------

CMoveForwardModel::~CMoveForwardModel() {
  delete m_pendingImage;
  if (texture) texture->ReleaseQueued();
  texture = nullptr;
}

void CMoveForwardModel::Init(CQVMSG* msg) {
  const int32_t n = msg->GetInt();
  if (n < 1) return;
  const uint8_t* png = TakeModelBlock(msg, (uint32_t)n);
  if (!png) return;
  delete m_pendingImage;
  m_pendingImage = LoadPNG(png, (uint32_t)n, 0);
}

void CMoveForwardModel::Setup(int width, int height) {
  if (m_pendingImage) {
    if (texture) texture->Release();
    texture = new CGLDIB(m_pendingImage, CGLDIB::kHasAlpha);
    delete m_pendingImage;
    m_pendingImage = nullptr;
  }
  if (!texture) return;
  SpawnAll(width, height, kFloatsPerVertex * kVerticesPerSprite);
}

void CMoveForwardModel::SpawnSprite(int w, int h, uint32_t now, BackgroundSprite& s) {
  const int64_t n = spriteCount;
  float angle = 0.0f;
  if (n >= 2) {
    const int64_t jitter = ((1000 - 2 * (int64_t)R1000()) * (180 / n)) / 1000;
    angle = m_lastAngle + (float)(360.0 / (double)n) + (float)jitter;
  } else {
    angle = (float)(rand() % 360);
  }
  while (angle > 360.0f) angle -= 360.0f;
  m_lastAngle = angle;
  const float rad = (float)(angle * 3.14159 / 180);
  const float sn = sinf(rad), c = cosf(rad);
  const int64_t t1 = R1000();
  const int64_t d1 = ((1000 - t1) * move2 + (int64_t)move1 * t1) / 1000;
  const int64_t t2 = R1000();
  const int64_t d2 = ((1000 - t2) * move2 + (int64_t)move1 * t2) / 1000;
  s.distStart = (float)((double)std::min(d1, d2) / 1000.0);
  s.distEnd = (float)((double)std::max(d1, d2) / 1000.0);
  const int64_t sx = originSpread1.x * (int64_t)w / 100, sy = originSpread1.y * (int64_t)h / 100;
  const int64_t ox = origin1.x * (int64_t)w / 100, oy = origin1.y * (int64_t)h / 100;
  s.x = c * s.distStart * (float)sx + (float)ox;
  s.y = sn * s.distStart * (float)sy + (float)oy;
  s.dx = c * (s.distEnd - s.distStart) * (float)sx;
  s.dy = (s.distEnd - s.distStart) * sn * (float)sy;
  s.born = now;
  const int64_t t = R1000();
  s.ttl = (uint32_t)(((1000 - t) * ttl2 + t * ttl1) / 1000);
  s.size = (float)(((1000 - t) * size2 + t * size1) / 1000 * std::max(w, h)) / 100.0f;
}

void CMoveForwardModel::UpdateSprite(BackgroundSprite& s, float* v, uint32_t now, int w, int h) {
  uint32_t age = 0;
  const float f = Age(s, now, w, h, &age);
  const float k = s.distStart + (s.distEnd - s.distStart) * f;
  const float qw = (float)(texture ? texture->m_imageWidth : 0) * k;
  const float qh = (float)(texture ? texture->m_imageHeight : 0) * k;
  const float x0 = s.x + s.dx * f - qw / 2, y0 = s.y + s.dy * f - qh / 2;
  const float fx = w > 0 ? x0 / (float)w : 0.0f;
  s.alpha =
      ((1.0f - fx) * alphaFactL + fx * alphaFactR) * SpriteRamp(f, rampIn, rampOut) * alphaMax;
  PutQuad(v, kFloatsPerVertex, x0, y0, x0 + qw, y0 + qh);
  for (int i = 0; i < kVerticesPerSprite; i++) v[i * kFloatsPerVertex + 5] = s.alpha;
}

void CMoveForwardModel::Render(int alpha, int w, int h, CRectStack* clip, const float* matrix,
                               RenderContext* ctx, int ownTarget) {
  if (!m_sprites || !texture) return;
  UpdateAll(w, h, kFloatsPerVertex * kVerticesPerSprite);
  if (m_spriteTotal > 0 && g_pShaderTexture)
    g_pShaderTexture->DrawVertexAlpha(ctx, matrix, 255, particleBuffer, texture->m_textureID,
                                      GL_TRIANGLES, m_spriteTotal * kVerticesPerSprite, GL_ONE,
                                      GL_ONE_MINUS_SRC_ALPHA);
}
