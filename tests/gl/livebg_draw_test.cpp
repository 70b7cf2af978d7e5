// Live-background models on the headless context: particle pictures from a
// seeded rand and a stepped clock, the effect cache's slots and draws, the
// effect model's corners, cycle, speed, frame buffer and overlay image, and
// the GLSL2 model's quad, entities and link report.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "gl/gl_es.h"
#include "gl/livebg.h"
#include "gl/livebg_particles.h"
#include "gl/livebg_shader.h"
#include "gl/rendercontext.h"
#include "gl/shaders_effects.h"
#include "gl/shadertest.h"
#include "graphics/alphadib.h"

namespace {

class HarnessEnv : public CBackgroundEnv {
 public:
  uint32_t now = 100000;
  GLuint screen = 0;
  int width = 0, height = 0, viewports = 0;
  std::vector<std::vector<uint8_t>> reports;
  uint32_t NowMs() override { return now; }
  void SetViewport() override {
    glViewport(0, 0, width, height);
    viewports++;
  }
  uint32_t ScreenFramebuffer() override { return screen; }
  void SendReport(CQVMSG* msg) override {
    const uint8_t* w = msg->GetWire();
    reports.emplace_back(w, w + msg->GetWireSize());
  }
};

using Params = std::vector<std::pair<const char*, const char*>>;

void Apply(CBackgroundModel* m, const Params& params) {
  for (const auto& p : params) m->SetParam(p.first, p.second);
}

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}
void PutBlock(std::vector<uint8_t>& v, const std::vector<uint8_t>& block) {
  PutU32(v, (uint32_t)block.size());
  v.insert(v.end(), block.begin(), block.end());
  while (v.size() % 4) v.push_back(0);
}
void PutText(std::vector<uint8_t>& v, const std::string& text) {
  PutBlock(v, std::vector<uint8_t>(text.begin(), text.end()));
}
std::vector<uint8_t> Id(uint8_t seed) {
  std::vector<uint8_t> id(16);
  for (int i = 0; i < 16; i++) id[i] = (uint8_t)(seed * 16 + i);
  return id;
}

void Init(CBackgroundModel* m, const std::vector<uint8_t>& bytes) {
  CQVMSG msg(0, 20117, (uint32_t)bytes.size(), 0);
  msg.WriteRaw(bytes.data(), (uint32_t)bytes.size());
  msg.Rewind();
  m->Init(&msg);
}

// Model data of an effect: optional image blocks, then id and text.
std::vector<uint8_t> EffectData(const std::string& text, uint8_t id,
                                const std::vector<std::vector<uint8_t>>& images = {}) {
  std::vector<uint8_t> v;
  for (const auto& image : images) PutBlock(v, image);
  const std::vector<uint8_t> i = Id(id);
  v.insert(v.end(), i.begin(), i.end());
  PutText(v, text);
  return v;
}

// Image files made by Pillow from a Python expression of `im`.
std::vector<uint8_t> PillowImage(const std::string& make, const std::string& format) {
  return testref::RunPythonHex("from PIL import Image\nimport io\n" + make +
                               "\nb = io.BytesIO()\nim.save(b, '" + format +
                               "', quality=100)\nprint(b.getvalue().hex())\n");
}

const char kVaryings[] =
    "varying vec2 TexCoordOut;\n"
    "varying vec3 InputColor1Out;\n"
    "varying vec3 InputColor2Out;\n"
    "uniform float time;\n";

class LiveBgTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    env.screen = s_gl->Screen();
    env.width = W;
    env.height = H;
    s_gl->Clear(0xFF000000);
  }
  void Draw(CBackgroundModel* m, int w = W, int h = H, int ownTarget = 0) {
    s_gl->BindScreen();
    m->Render(255, w, h, nullptr, m_pixels, &ctx, ownTarget);
  }
  uint32_t Px(int x, int y) { return s_gl->Pixel(x, y); }
  static int Red(uint32_t c) { return (int)(c & 255); }
  static int Green(uint32_t c) { return (int)((c >> 8) & 255); }
  static int Blue(uint32_t c) { return (int)((c >> 16) & 255); }

  HarnessEnv env;
  RenderContext ctx;
};

// --- Particles -------------------------------------------------------------------

const Params kBubbles = {{"SpriteCount", "20"},
                         {"Color1", "255,200,100"},
                         {"Color2", "100,200,255"},
                         {"Origin1", "20,20"},
                         {"Origin2", "80,80"},
                         {"OriginSpread1", "20,20"},
                         {"OriginSpread2", "20,20"},
                         {"Size1", "10"},
                         {"Size2", "20"},
                         {"TTL1", "500"},
                         {"TTL2", "2000"},
                         {"Move1", "20"},
                         {"Move2", "40"},
                         {"AlphaRampT1", "10"}};

TEST_F(LiveBgTest, BubblesSameSeedSamePicture) {
  auto picture = [&](unsigned seed, uint32_t later) {
    srand(seed);
    env.now = 100000;
    CBubbleModel m;
    m.SetEnv(&env);
    Apply(&m, kBubbles);
    m.Setup(W, H);
    env.now += later;
    s_gl->Clear(0xFF000000);
    Draw(&m);
    return s_gl->ReadPixels();
  };
  const std::vector<uint8_t> a = picture(11, 300), b = picture(11, 300), c = picture(11, 340);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  int lit = 0;
  for (size_t i = 0; i < a.size(); i += 4) lit += a[i] + a[i + 1] + a[i + 2] > 0;
  EXPECT_GT(lit, 20);
}

TEST_F(LiveBgTest, BubblesLitOnlyWhereSpawnAndSizeAllow) {
  srand(2);
  CBubbleModel m;
  m.SetEnv(&env);
  Apply(&m, {{"SpriteCount", "5"},
             {"Origin1", "50,50"},
             {"Origin2", "50,50"},
             {"Size1", "10"},
             {"Size2", "10"},
             {"TTL1", "1000"},
             {"TTL2", "1000"},
             {"Color1", "255,255,255"},
             {"Color2", "255,255,255"}});
  m.Setup(W, H);
  env.now += 500;
  Draw(&m);
  const std::vector<uint8_t> px = s_gl->ReadPixels();
  int lit = 0, stray = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint32_t c = glharness::CHeadlessGL::PixelAt(px, W, x, y) & 0xFFFFFF;
      if (!c) continue;
      lit++;
      // Sprites of 6.4 pixels at (32, 32).
      if (x < 32 || x > 38 || y < 32 || y > 38) stray++;
    }
  EXPECT_GT(lit, 10);
  EXPECT_EQ(stray, 0);
}

TEST_F(LiveBgTest, StillSpriteFollowsTheLifeRamp) {
  srand(3);
  CBubbleModel m;
  m.SetEnv(&env);
  Apply(&m, {{"SpriteCount", "1"},
             {"Origin1", "25,25"},
             {"Origin2", "25,25"},
             {"Size1", "50"},
             {"Size2", "50"},
             {"TTL1", "1000"},
             {"TTL2", "1000"},
             {"Color1", "255,255,255"},
             {"Color2", "255,255,255"},
             {"AlphaRampT1", "25"}});
  m.Setup(W, H);
  const uint32_t born = env.now;
  for (int percent : {10, 50, 90}) {
    env.now = born + (uint32_t)percent * 10;
    s_gl->Clear(0xFF000000);
    Draw(&m);
    const double ramp = SpriteRamp(percent / 100.0f, 0.25f, 0.75f);
    EXPECT_NEAR(m.Vertices()[5], ramp, 1e-5) << percent;
    EXPECT_NEAR(Red(Px(32, 32)), 255 * ramp, 3) << percent;
    EXPECT_EQ(Px(2, 2) & 0xFFFFFF, 0u);
  }
}

TEST_F(LiveBgTest, SpritesRespawnAfterTheirLifetime) {
  srand(4);
  CBubbleModel m;
  m.SetEnv(&env);
  Apply(&m, {{"SpriteCount", "3"}, {"TTL1", "1000"}, {"TTL2", "1000"}});
  m.Setup(W, H);
  const uint32_t born = env.now;
  env.now = born + 1000;
  Draw(&m);
  for (int i = 0; i < 3; i++) EXPECT_EQ(m.Sprites()[i].born, born);
  env.now = born + 1001;
  Draw(&m);
  for (int i = 0; i < 3; i++) EXPECT_EQ(m.Sprites()[i].born, born + 1001);
}

TEST_F(LiveBgTest, HexQuadsAreWider) {
  CBubbleModel m;
  m.SetEnv(&env);
  Apply(&m, {{"SpriteCount", "4"},
             {"Shape", "Hex"},
             {"Size1", "10"},
             {"Size2", "30"},
             {"TTL1", "1000"},
             {"TTL2", "1000"}});
  m.Setup(W, H);
  for (int i = 0; i < 4; i++) {
    const float* v = m.Vertices() + i * 54;
    const float w = v[9 * 5 + 0] - v[0], h = v[9 * 5 + 1] - v[1];
    EXPECT_NEAR(w, 1.2f * h, 1e-4);
  }
}

TEST_F(LiveBgTest, CycloneTurnsOncePerPeriod) {
  CBubbleModel m;
  m.SetEnv(&env);
  Apply(&m, {{"MoveModel", "Cyclone"}, {"CycloneVelocity", "50"}, {"TTL1", "1000"}});
  m.Setup(W, H);
  for (auto [now, degrees] :
       {std::pair<uint32_t, double>{101250, 90}, {102500, 180}, {105000, 0}}) {
    env.now = now;
    Draw(&m);
    EXPECT_NEAR(m.rotation, degrees * M_PI / 180, 1e-5) << now;
  }
}

TEST_F(LiveBgTest, RandomMovementAcceleratesWithinLimitsAndBlinks) {
  srand(8);
  CBubbleModel m;
  m.SetEnv(&env);
  Apply(&m, {{"SpriteCount", "1"},
             {"SpawnModel", "Perspective"},
             {"MoveModel", "Random"},
             {"PerspectiveBox1", "0,0,99,99"},
             {"PerspectiveBox2", "0,0,99,99"},
             {"MoveXMax", "2"},
             {"MoveYMax", "2"},
             {"TTL1", "1000000"},
             {"TTL2", "1000000"},
             {"Color1", "255,255,255"},
             {"Color2", "255,255,255"},
             {"AlphaFactL", "100"}});
  m.Setup(W, H);
  const BackgroundSprite& s = m.Sprites()[0];
  // The spawn update started from velocity 0.
  EXPECT_NEAR(s.dx, 0.03f * s.accelX, 1e-4);
  EXPECT_NEAR(s.dy, 0.03f * s.accelY, 1e-4);
  const uint32_t born = env.now;
  struct {
    uint32_t at;
    float blink;
  } steps[] = {{1000, 1.0f}, {1001, 1.0f}, {1501, 0.5f}, {2001, 0.0f},
               {2500, 0.0f}, {3002, 0.0f}, {3502, 0.5f}, {4002, 1.0f}};
  for (const auto& st : steps) {
    env.now = born + st.at;
    Draw(&m);
    EXPECT_LE(fabsf(s.dx), 2.0f);
    EXPECT_LE(fabsf(s.dy), 2.0f);
    EXPECT_NEAR(m.Vertices()[5], s.alpha * st.blink, 1e-4) << st.at;
  }
}

TEST_F(LiveBgTest, LensFlareDrawsWithEmptyCrosses) {
  srand(9);
  CLensFlareModel m;
  m.SetEnv(&env);
  Apply(&m, kBubbles);
  Apply(&m, {{"RotationMin", "90"}, {"RotationMax", "90"}});
  m.Setup(W, H);
  env.now += 100;
  Draw(&m);
  EXPECT_EQ(BufferBytes(m.flareBuffer), 20 * 384);
  for (int i = 0; i < 20; i++) {
    const float* v = m.FlareVertices() + i * 96;
    for (int k = 0; k < 24; k++) {
      EXPECT_EQ(v[k * 4], m.Sprites()[i].posX);
      EXPECT_EQ(v[k * 4 + 1], m.Sprites()[i].posY);
    }
  }
}

TEST_F(LiveBgTest, MoveForwardDrawsTheImageAtItsScale) {
  const std::vector<uint8_t> png =
      PillowImage("im = Image.new('RGBA', (64, 32), (0, 255, 0, 255))", "PNG");
  ASSERT_FALSE(png.empty());
  CMoveForwardModel m;
  m.SetEnv(&env);
  Apply(&m, {{"SpriteCount", "1"},
             {"Origin1", "50,50"},
             {"Move1", "500"},
             {"Move2", "500"},
             {"TTL1", "1000"},
             {"TTL2", "1000"}});
  std::vector<uint8_t> data;
  PutBlock(data, png);
  Init(&m, data);
  ASSERT_NE(m.PendingImage(), nullptr);
  m.Setup(W, H);
  env.now += 500;
  Draw(&m);
  const float* v = m.Vertices();
  EXPECT_NEAR(v[6 * 5] - v[0], 32.0f, 1e-3);
  EXPECT_NEAR(v[6 * 5 + 1] - v[1], 16.0f, 1e-3);
  EXPECT_NEAR(Green(Px(32, 32)), 255, 2);
  EXPECT_EQ(Px(32, 45) & 0xFFFFFF, 0u);
}

TEST_F(LiveBgTest, HostileParticleParametersStayBounded) {
  for (const Params& p : {Params{{"SpriteCount", "-5"}}, Params{{"SpriteCount", "1000000000"}},
                          Params{{"TTL1", "0"}, {"TTL2", "0"}, {"SpriteCount", "10"}},
                          Params{{"SpawnModel", "Perspective"}, {"SpriteCount", "10"}}}) {
    CLensFlareModel m;
    m.SetEnv(&env);
    Apply(&m, p);
    m.Setup(W, H);
    env.now += 40;
    Draw(&m);
    EXPECT_LE(m.SpriteTotal(), CBackgroundModel::kMaxSprites);
    EXPECT_EQ(BufferBytes(m.particleBuffer), m.SpriteTotal() * 216);
  }
}

// --- Effect cache ----------------------------------------------------------------

const char kRed[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";

class EffectCacheTest : public LiveBgTest {
 protected:
  // Four effect vertices over the screen.
  GLuint ScreenQuad() {
    std::vector<float> v;
    const float c[4][4] = {
        {0, 0, 0, 0}, {0, (float)H, 0, 1}, {(float)W, 0, 1, 0}, {(float)W, (float)H, 1, 1}};
    for (auto& k : c) v.insert(v.end(), {k[0], k[1], 0, k[2], k[3], 0, 0, 0, 0, 0, 0});
    return Buffer(v);
  }
};

TEST_F(EffectCacheTest, NinthReferencedEffectFindsNoSlot) {
  CShaderEffects cache;
  for (int i = 0; i < 8; i++) {
    const std::vector<uint8_t> id = Id((uint8_t)i);
    EXPECT_EQ(cache.Compile(id.data(), kRed), i);
    cache.AddRef(id.data());
  }
  EXPECT_EQ(cache.Compile(Id(9).data(), kRed), -1);
  // Slot 5 free again: the new effect replaces it, its old program gone.
  const int32_t old = cache.GetSlot(5).program;
  cache.Release(Id(5).data());
  EXPECT_EQ(cache.Compile(Id(9).data(), kRed), 5);
  EXPECT_EQ(glIsProgram((GLuint)old), GL_FALSE);
  EXPECT_EQ(cache.Find(Id(5).data()), -1);
  EXPECT_EQ(cache.Find(Id(9).data()), 5);
}

TEST_F(EffectCacheTest, ZeroIdCompilesIntoAFreeSlot) {
  CShaderEffects cache;
  const uint8_t zero[16] = {0};
  EXPECT_EQ(cache.Find(zero), -1);
  EXPECT_EQ(cache.Compile(zero, kRed), 0);
  cache.AddRef(zero);
  EXPECT_EQ(cache.GetSlot(0).refCount, 1);
  EXPECT_EQ(cache.Compile(Id(1).data(), kRed), 1);
  EXPECT_EQ(cache.GetSlot(0).refCount, 1);
}

TEST_F(EffectCacheTest, TimeAndBlendAndSlotRange) {
  CShaderEffects cache;
  const std::vector<uint8_t> id = Id(3);
  const int slot = cache.Compile(
      id.data(), "uniform float time; void main() { gl_FragColor = vec4(time / 2.0, 0, 0, 1); }");
  const GLuint quad = ScreenQuad();
  for (int bad : {-1, 8}) cache.Draw(&ctx, m_pixels, bad, 255, quad, 1500, 3);
  EXPECT_EQ(Px(10, 10), 0xFF000000u);
  glEnable(GL_BLEND);
  cache.Draw(&ctx, m_pixels, slot, 255, quad, 1500, 3);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
  EXPECT_NEAR(Red(Px(10, 10)), 0.75 * 255, 1);
}

TEST_F(EffectCacheTest, FailingShaderCompilesOnceAndDrawsNothing) {
  CShaderEffects cache;
  const std::vector<uint8_t> id = Id(4);
  testing::internal::CaptureStdout();
  const int slot = cache.Compile(id.data(), "void main() { this is not glsl }");
  const std::string log = CaptureOut();
  EXPECT_NE(log.find("ERROR"), std::string::npos);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(cache.GetSlot(0).program, -1);
  EXPECT_EQ(cache.Find(id.data()), 0);  // found: never compiled again
  cache.Draw(&ctx, m_pixels, slot, 255, ScreenQuad(), 0, 3);
  EXPECT_EQ(Px(10, 10), 0xFF000000u);
}

// --- Effect model ----------------------------------------------------------------

std::string Fragment(const std::string& body) {
  return std::string(kVaryings) + "void main() { gl_FragColor = " + body + "; }";
}

class EffectModelTest : public LiveBgTest {
 protected:
  std::unique_ptr<CEffectModel> Make(const std::string& text, const Params& params,
                                     uint32_t mode = 0, int radius = 0,
                                     const std::vector<std::vector<uint8_t>>& images = {}) {
    std::unique_ptr<CEffectModel> m(new CEffectModel(mode, radius));
    m->SetEnv(&env);
    Apply(m.get(), params);
    // Ids are unique over the program: the cache is the set's, shared by
    // every test.
    static uint8_t s_nextId = 40;
    Init(m.get(), EffectData(text, s_nextId++, images));
    m->Setup(W, H);
    return m;
  }
  // Pixels of the four screen corners against the corner colours.
  void ExpectCorners(int tolerance) {
    const std::string where = testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_NEAR(Red(Px(0, 0)), 250, tolerance) << where;
    EXPECT_NEAR(Red(Px(0, H - 1)), 10, tolerance);
    EXPECT_NEAR(Green(Px(0, H - 1)), 250, tolerance);
    EXPECT_NEAR(Green(Px(W - 1, 0)), 10, tolerance);
    EXPECT_NEAR(Blue(Px(0, 0)), 0, tolerance);
    EXPECT_NEAR(Blue(Px(W - 1, H - 1)), 255, tolerance);
  }
  const Params kCorners = {{"Color_BG_UL", "250,0,0"}, {"Color_BG_LL", "10,0,0"},
                           {"Color_BG_UR", "10,0,0"},  {"Color_BG_LR", "10,0,0"},
                           {"Color_FG_UL", "0,10,0"},  {"Color_FG_LL", "0,250,0"},
                           {"Color_FG_UR", "0,10,0"},  {"Color_FG_LR", "0,10,0"}};
  const std::string kShowVaryings =
      Fragment("vec4(InputColor1Out.r, InputColor2Out.g, TexCoordOut.y, 1.0)");
  const std::string kShowTime = Fragment("vec4(time / 40.0, 0.0, 0.0, 1.0)");
};

TEST_F(EffectModelTest, CornerColoursDirectAndThroughTheFrameBuffer) {
  auto direct = Make(kShowVaryings, kCorners);
  Draw(direct.get());
  EXPECT_EQ(direct->frameBuffer, CBackgroundModel::kNoName);
  ExpectCorners(8);
  s_gl->Clear(0xFF000000);
  Params half = kCorners;
  half.push_back({"Scale", "2"});
  auto scaled = Make(kShowVaryings, half);
  Draw(scaled.get());
  EXPECT_EQ(scaled->fbWidth, 32);
  EXPECT_EQ(scaled->fbHeight, 32);
  ExpectCorners(16);
  EXPECT_EQ(scaled->scale, 2);
}

TEST_F(EffectModelTest, FrameBufferSizeFollowsScale) {
  auto m = Make(kShowTime, {{"Scale", "2"}});
  Draw(m.get(), 1600, 900);
  EXPECT_EQ(m->fbWidth, 800);
  EXPECT_EQ(m->fbHeight, 450);
  float expect[16];
  CBackgroundModel::BuildPerspective(expect, 800, 450);
  EXPECT_FLOAT_EQ(m->fbMatrix[0], expect[0]);
  EXPECT_FLOAT_EQ(m->fbMatrix[5], -expect[5]);
}

TEST_F(EffectModelTest, CycleRestartsWithACrossFade) {
  auto m = Make(kShowTime, {});
  const uint32_t start = m->startTime;
  env.now = start + 30500;
  Draw(m.get());
  // 30.5 s drawn opaque, then 0.5 s at alpha 127 over it.
  const double first = 30.5 / 40 * 255, second = 0.5 / 40 * 255;
  EXPECT_NEAR(Red(Px(5, 5)), second * 127 / 255 + first * (1 - 127.0 / 255), 3);
  env.now = start + 31001;
  Draw(m.get());
  EXPECT_EQ(m->startTime, env.now - 1000);
  EXPECT_NEAR(Red(Px(5, 5)), 1.0 / 40 * 255, 2);
}

TEST_F(EffectModelTest, SpeedScalesTheTime) {
  auto m = Make(kShowTime, {{"Speed", "50"}});
  env.now = m->startTime + 20000;
  Draw(m.get());
  EXPECT_NEAR(Red(Px(5, 5)), 10.0 / 40 * 255, 2);
}

TEST_F(EffectModelTest, RoundedCornersThroughTheFrameBuffer) {
  auto m = Make(Fragment("vec4(1.0, 1.0, 1.0, 1.0)"), {}, 0, 20);
  Draw(m.get());
  EXPECT_NE(m->frameBuffer, CBackgroundModel::kNoName);
  EXPECT_EQ(Px(1, 1), 0xFF000000u);
  EXPECT_EQ(Px(W - 2, H - 2), 0xFF000000u);
  EXPECT_EQ(Px(32, 32), 0xFFFFFFFFu);
  EXPECT_EQ(Px(32, 1), 0xFFFFFFFFu);
}

TEST_F(EffectModelTest, PrecisionQualifiersCompile) {
  auto m = Make(
      "precision mediump float;\nvarying mediump vec2 TexCoordOut;\n"
      "void main() { lowp vec4 c = vec4(0.0, 0.0, 1.0, 1.0); gl_FragColor = c; }",
      {});
  Draw(m.get());
  ASSERT_GE(m->effectSlot, 0);
  EXPECT_NE(g_pShaderEffects->GetSlot(m->effectSlot).program, -1);
  EXPECT_EQ(Px(5, 5), 0xFFFF0000u);
}

TEST_F(EffectModelTest, EffectIsReferencedOnceAndReleasedOnce) {
  auto m = Make(kShowTime, {});
  Draw(m.get());
  Draw(m.get());
  const int slot = m->effectSlot;
  ASSERT_GE(slot, 0);
  const int32_t before = g_pShaderEffects->GetSlot(slot).refCount;
  EXPECT_GE(before, 1);
  m.reset();
  EXPECT_EQ(g_pShaderEffects->GetSlot(slot).refCount, before - 1);
}

TEST_F(EffectModelTest, OverlayZoomCropsStretchFills) {
  const std::vector<uint8_t> png = PillowImage(
      "im = Image.new('RGBA', (64, 32), (0, 255, 0, 255))\n"
      "im.paste((255, 0, 0, 255), (0, 0, 16, 32))\n"
      "im.paste((0, 0, 255, 255), (48, 0, 64, 32))",
      "PNG");
  for (const char* mode : {"Zoom", "Stretch"}) {
    s_gl->Clear(0xFF000000);
    auto m = Make(Fragment("vec4(0.0, 0.0, 0.0, 1.0)"), {{"ImageScaleMode", mode}}, 1, 0, {png});
    Draw(m.get());
    const bool zoom = strcmp(mode, "Zoom") == 0;
    // The overlay is premultiplied by the bitmaps' shift: 255 x 255 >> 8
    // is 254.
    EXPECT_EQ(Px(2, 32) & 0xFFFFFF, zoom ? 0x00FE00u : 0x0000FEu) << mode;
    EXPECT_EQ(Px(61, 32) & 0xFFFFFF, zoom ? 0x00FE00u : 0xFE0000u) << mode;
  }
}

TEST_F(EffectModelTest, FilterModeTakesColoursFromJPEGAndAlphaFromPNG) {
  const std::vector<uint8_t> jpeg =
      PillowImage("im = Image.new('RGB', (16, 8), (200, 40, 90))", "JPEG");
  const std::vector<uint8_t> png =
      PillowImage("im = Image.new('RGBA', (8, 16), (1, 2, 3, 77))", "PNG");
  CEffectModel m(2, 0);
  Init(&m, EffectData(kShowTime, 7, {jpeg, png}));
  ASSERT_NE(m.image, nullptr);
  EXPECT_EQ(m.maskImage, nullptr);
  ASSERT_NE(m.shaderText, nullptr);
  const uint32_t inside = m.image->GetPixel(2, 2), outside = m.image->GetPixel(2, 12);
  EXPECT_EQ(inside >> 24, 77u);
  EXPECT_LE(glharness::ChannelDistance(inside | 0xFF000000u, 0xFF5A28C8u), 2);
  EXPECT_EQ(outside, 0x4D030201u);  // rows past the JPEG keep the PNG's own
}

// The overlay goes over the effect as the image file's straight pixels
// say: colour x alpha plus the effect x (1 - alpha). A transparent pixel
// adds nothing of its colour, in the plain overlay and in the filter whose
// colours come from the JPEG.
TEST_F(EffectModelTest, OverlayComposesOverTheEffectByItsAlpha) {
  // Bands of 16 pixels: transparent white, half red, opaque blue, quarter
  // green.
  const std::vector<uint8_t> png = PillowImage(
      "im = Image.new('RGBA', (64, 64), (255, 255, 255, 0))\n"
      "im.paste((255, 0, 0, 128), (16, 0, 32, 64))\n"
      "im.paste((0, 0, 255, 255), (32, 0, 48, 64))\n"
      "im.paste((0, 255, 0, 64), (48, 0, 64, 64))",
      "PNG");
  const std::vector<uint8_t> jpeg =
      PillowImage("im = Image.new('RGB', (64, 64), (255, 255, 255))", "JPEG");
  const uint32_t effect = 0xFF996633;  // the fragment's colour below
  const uint32_t bands[4] = {0x00FFFFFF, 0x800000FF, 0xFFFF0000, 0x4000FF00};
  struct Case {
    uint32_t mode;
    std::vector<std::vector<uint8_t>> images;
    bool jpegColours;
  };
  const Case cases[] = {{1, {png}, false}, {2, {jpeg, png}, true}};
  for (const Case& c : cases) {
    s_gl->Clear(0xFF000000);
    auto m = Make(Fragment("vec4(0.2, 0.4, 0.6, 1.0)"), {{"ImageScaleMode", "Stretch"}}, c.mode, 0,
                  c.images);
    Draw(m.get());
    for (int band = 0; band < 4; band++) {
      const uint32_t src = c.jpegColours ? ((bands[band] & 0xFF000000u) | 0xFFFFFF) : bands[band];
      // Over an opaque picture the result stays opaque.
      const uint32_t want =
          0xFF000000u | glharness::FromRGBA(glharness::Blend(glharness::ToRGBA(src),
                                                             glharness::ToRGBA(effect),
                                                             GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
      for (int y : {2, 32, 61})
        EXPECT_LE(glharness::ChannelDistance(Px(band * 16 + 8, y), want), 2)
            << "mode " << c.mode << " band " << band << " y " << y << ": " << std::hex
            << Px(band * 16 + 8, y) << " want " << want;
    }
  }
}

TEST_F(EffectModelTest, HostileScalesEndFast) {
  for (const char* scale : {"-2", "0", "100000"}) {
    auto m = Make(kShowTime, {{"Scale", scale}});
    Draw(m.get());
    EXPECT_GE(m->scale, 1) << scale;
    if (strcmp(scale, "100000") == 0) {
      EXPECT_EQ(m->fbWidth, 1);
      EXPECT_EQ(m->fbHeight, 1);
    } else {
      EXPECT_EQ(m->frameBuffer, CBackgroundModel::kNoName) << scale;
    }
  }
}

// --- GLSL2 -----------------------------------------------------------------------

const char kScript[] =
    "[VERTEX_SHADER]\n"
    "precision mediump float;\n"
    "attribute vec3 a_Position;\nattribute vec2 a_TexCoordIn;\nattribute vec4 a_BaseColor;\n"
    "uniform mat4 u_MVPMatrix;\nuniform vec2 u_OutSize;\n"
    "void main() { gl_Position = u_MVPMatrix * vec4(a_Position.x * u_OutSize.x,\n"
    "  (1.0 - a_Position.y) * u_OutSize.y, 0.0, 1.0); }\n"
    "[/VERTEX_SHADER]\n"
    "[FRAGMENT_SHADER]\n"
    "uniform vec4 u_Color0;\nuniform vec4 u_Pos0;\n"
    "void main() { gl_FragColor = vec4(u_Color0.rgb * u_Color0.a, min(1.0, 1.0 + abs(u_Pos0.x))); "
    "}\n"
    "[/FRAGMENT_SHADER]\n";

class GLSL2Test : public LiveBgTest {
 protected:
  std::unique_ptr<CGLSL2Model> Make(const std::string& script, const Params& params) {
    std::unique_ptr<CGLSL2Model> m(new CGLSL2Model);
    m->SetEnv(&env);
    Apply(m.get(), params);
    std::vector<uint8_t> data = Id(1);
    PutText(data, script);
    Init(m.get(), data);
    return m;
  }
};

TEST_F(GLSL2Test, EntityColourFadesIn) {
  auto m = Make(kScript, {{"EntityCount", "1"},
                          {"EntityColor1", "255,0,0,255"},
                          {"EntityColor2", "255,0,0,255"},
                          {"Entity.HandleName", "u_Pos"},
                          {"Entity.Lifespan.Min", "1000"},
                          {"Entity.Lifespan.Max", "1000"}});
  Draw(m.get());
  ASSERT_NE(m->program, -1);
  EXPECT_NE(m->vectorLocation[0], -1);
  EXPECT_EQ(Px(5, 5), 0xFF000000u);  // age 0: alpha 0
  env.now += 125;
  Draw(m.get());
  EXPECT_NEAR(Red(Px(5, 5)), 127, 2);
  env.now += 375;
  Draw(m.get());
  EXPECT_EQ(Px(5, 5), 0xFF0000FFu);
  EXPECT_TRUE(env.reports.empty());
}

TEST_F(GLSL2Test, PortraitQuadUsesThePTValues) {
  auto m = Make(kScript, {{"TextureXMin", "0.1"},
                          {"TextureXMinPT", "0.3"},
                          {"TextureYMaxPT", "0.6"},
                          {"Color_BG_LL", "255,0,0"}});
  m->UpdateQuad(600, 800);
  std::vector<float> v = BufferFloats(m->unitQuad);
  ASSERT_EQ(v.size(), 36u);
  EXPECT_FLOAT_EQ(v[3], 0.3f);
  EXPECT_FLOAT_EQ(v[9 + 4], 0.6f);
  EXPECT_FLOAT_EQ(v[5], 1.0f);  // lower left red
  m->UpdateQuad(800, 600);
  v = BufferFloats(m->unitQuad);
  EXPECT_FLOAT_EQ(v[3], 0.1f);
  EXPECT_FLOAT_EQ(v[9 + 4], 1.0f);
}

TEST_F(GLSL2Test, TextureRangeBoundsTheSpawn) {
  auto m = Make(kScript, {{"TextureXMin", "0.2"},
                          {"TextureXMax", "0.8"},
                          {"Entity.v3.Spawn.Range", "0,1"},
                          {"Entity.v3.Spawn.RangeType", "XTexRange"},
                          {"EntityCount", "4"}});
  m->UpdateQuad(800, 600);
  srand(12);
  for (int i = 0; i < 200; i++) {
    CGLSL2Model::Entity e;
    m->SpawnEntity(e, 0);
    EXPECT_GE(e.pos[2], 0.2f);
    EXPECT_LE(e.pos[2], 0.8f);
  }
}

TEST_F(GLSL2Test, SeventeenEntitiesKeepSixteen) {
  auto m = Make(kScript, {{"EntityCount", "17"}, {"Entity.HandleName", "u_Pos"}});
  Draw(m.get());
  Draw(m.get());
  EXPECT_EQ(m->entityCount, 16u);
  EXPECT_NE(m->program, -1);
  EXPECT_NE(m->colourLocation[0], -1);
}

TEST_F(GLSL2Test, LinkFailureIsReportedOncePerPayload) {
  std::string broken = kScript;
  broken.replace(broken.find("gl_FragColor = vec4"), 19, "gl_FragColor = vec5");
  auto m = Make(broken, {});
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; i++) Draw(m.get());
  CaptureOut();
  ASSERT_EQ(env.reports.size(), 1u);
  const std::vector<uint8_t>& r = env.reports[0];
  ASSERT_GE(r.size(), 12u);
  EXPECT_EQ(r[0] | r[1] << 8, 0);
  EXPECT_EQ(r[2] | r[3] << 8, 20249);
  const uint32_t length = r[4] | r[5] << 8 | r[6] << 16 | (uint32_t)r[7] << 24;
  const uint32_t n = r[8] | r[9] << 8 | r[10] << 16 | (uint32_t)r[11] << 24;
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, 9999u);
  EXPECT_EQ(length, 4 + (n + 3) / 4 * 4);
  EXPECT_EQ(r.size(), 8 + length);
  for (size_t i = 12 + n; i < r.size(); i++) EXPECT_EQ(r[i], 0);
  EXPECT_EQ(memchr(r.data() + 12, 0, n), nullptr);
  EXPECT_EQ(m->program, -1);
  EXPECT_EQ(Px(5, 5), 0xFF000000u);
  // A new payload is a new chance (and a new report).
  std::vector<uint8_t> data = Id(1);
  PutText(data, broken);
  Init(m.get(), data);
  testing::internal::CaptureStdout();
  Draw(m.get());
  CaptureOut();
  EXPECT_EQ(env.reports.size(), 2u);
}

TEST_F(GLSL2Test, MissingSectionNeverCompilesNorReports) {
  auto m = Make("[VERTEX_SHADER]void main(){}[/VERTEX_SHADER]", {});
  Draw(m.get());
  EXPECT_EQ(m->program, -1);
  EXPECT_TRUE(env.reports.empty());
}

}  // namespace
