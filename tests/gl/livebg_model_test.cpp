// Live-background models without GL: the parameter parsers, the random and
// plain interpolations (against glibc's rand driven from Python through
// ctypes), the shared and model parameters, the sprite bitmaps (against a
// Python rendering of the same loops), spawning and the payload readers,
// including hostile payloads.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "gl/livebg.h"
#include "gl/livebg_particles.h"
#include "gl/livebg_shader.h"
#include "graphics/alphadib.h"

namespace {

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

class FixedClock : public CBackgroundEnv {
 public:
  uint32_t now = 50000;
  uint32_t NowMs() override { return now; }
  void SetViewport() override {}
  uint32_t ScreenFramebuffer() override { return 0; }
  void SendReport(CQVMSG*) override {}
};

TEST(LiveBgParse, ParsersTable) {
  struct {
    const char* text;
    uint32_t triplet, quad;
  } colours[] = {
      {"255,128,0", 0x000080FF, 0},
      {"255,128", 0, 0},
      {"1,2,3,4", 0x030201, 0x04030201},
      {"300,0,0", 300, 0},  // spills into green
      {"x,y,z", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : colours) {
    EXPECT_EQ(ParseColorTriplet(c.text), c.triplet) << c.text;
    EXPECT_EQ(ParseColorQuad(c.text), c.quad) << c.text;
  }
  struct {
    const char* text;
    int32_t x, y;
    float a, b;
  } pairs[] = {{"10,20", 10, 20, 10, 20},
               {"7", 7, 0, 0, 0},
               {"0.25,1.5", 0, 1, 0.25f, 1.5f},
               {"-3,-4", -3, -4, -3, -4},
               {"abc", 0, 0, 0, 0}};
  for (const auto& p : pairs) {
    const IntPair i = ParseIntPair(p.text);
    const FloatPair f = ParseFloatPair(p.text);
    EXPECT_EQ(i.x, p.x) << p.text;
    EXPECT_EQ(i.y, p.y) << p.text;
    EXPECT_FLOAT_EQ(f.a, p.a) << p.text;
    EXPECT_FLOAT_EQ(f.b, p.b) << p.text;
  }
  struct {
    const char* text;
    CQVRect r;
  } rects[] = {{"10,20,30,40", CQVRect(10, 20, 21, 21)},
               {"0,0,0,0", CQVRect(0, 0, 1, 1)},
               {"10,20,30", CQVRect()},
               {"-2147483648,0,2147483647,0", CQVRect(INT32_MIN, 0, 0, 1)}};
  for (const auto& r : rects) EXPECT_EQ(ParseRectCorners(r.text), r.r) << r.text;
  EXPECT_EQ(ParseDecimal("99999999999"), INT32_MAX);
  EXPECT_EQ(ParseDecimal("-99999999999"), INT32_MIN);
}

TEST(LiveBgParse, LerpsTable) {
  const CQVRect a(0, 100, 1000, -50), b(1000, 0, 0, 50);
  struct {
    int32_t t;
    CQVRect r;
  } rects[] = {
      {0, b}, {1000, a}, {500, CQVRect(500, 50, 500, 0)}, {250, CQVRect(750, 25, 250, 25)}};
  for (const auto& r : rects) EXPECT_EQ(LerpRect(r.t, a, b), r.r) << r.t;
  struct {
    int32_t t;
    uint32_t c1, c2, out;
  } colours[] = {{0, 0xFF00FF, 0x00FF00, 0x00FF00},
                 {1000, 0x11FF00FF, 0x00FF00, 0xFF00FF},  // no alpha byte
                 {500, 0x0000C8, 0x000064, 0x000096},
                 {333, 0xFFFFFF, 0, 0x545454}};
  for (const auto& c : colours) EXPECT_EQ(LerpColorRGB(c.t, c.c1, c.c2), c.out) << c.t;
  EXPECT_FLOAT_EQ(SpriteRamp(0.1f, 0.25f, 0.75f), 0.4f);
  EXPECT_FLOAT_EQ(SpriteRamp(0.5f, 0.25f, 0.75f), 1.0f);
  EXPECT_NEAR(SpriteRamp(0.9f, 0.25f, 0.75f), 0.4f, 1e-6);
}

// The random lerps draw from glibc's rand exactly as the formulas say: the
// same seed in Python's ctypes view of libc gives the same values.
TEST(LiveBgParse, RandomLerpsMatchGlibcRand) {
  srand(4242);
  std::vector<double> mine;
  for (int i = 0; i < 20; i++) mine.push_back(RandomLerpInt(-700, 2500));
  for (int i = 0; i < 20; i++) mine.push_back(RandomLerpColor(0x80FF2010, 0x10203040));
  for (int i = 0; i < 20; i++) mine.push_back(RandomLerpFloatPair({0.25f, -3.5f}));
  const std::string out = testref::RunPython(R"(
import ctypes
libc = ctypes.CDLL("libc.so.6")
libc.srand(4242)
def div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
vals = []
for i in range(20):
    t = libc.rand() % 1000
    vals.append(div(-700 * t + 2500 * (1000 - t), 1000))
for i in range(20):
    t = libc.rand() % 255
    c = 0
    for s in range(0, 32, 8):
        a = (0x80FF2010 >> s) & 255
        b = (0x10203040 >> s) & 255
        c |= ((b * (255 - t) + a * t) // 255) << s
    vals.append(c)
for i in range(20):
    t = (libc.rand() % 1000) / 1000.0
    vals.append(t * 0.25 + (1 - t) * -3.5)
print(" ".join(repr(v) for v in vals))
)");
  const std::vector<double> ref = Numbers(out);
  ASSERT_EQ(ref.size(), mine.size());
  for (size_t i = 0; i < ref.size(); i++) EXPECT_NEAR(mine[i], ref[i], i < 40 ? 0 : 1e-5) << i;
}

TEST(LiveBgParse, SharedParameters) {
  CBubbleModel m;
  struct {
    const char* key;
    const char* value;
  } pairs[] = {{"AlphaRampT1", "20"}, {"AlphaFactL", "50"},    {"AlphaMax", "51"},
               {"Shape", "Hex"},      {"RenderMode", "Alpha"}, {"ScaleMode", "Smooth"},
               {"Origin1", "10,90"},  {"Color2", "1,2,3"},     {"Scale", "3"}};
  for (const auto& p : pairs) m.SetParam(p.key, p.value);
  EXPECT_FLOAT_EQ(m.rampIn, 0.2f);
  EXPECT_FLOAT_EQ(m.rampOut, 0.8f);
  EXPECT_FLOAT_EQ(m.alphaFactL, 0.5f);
  EXPECT_FLOAT_EQ(m.alphaMax, 0.2f);
  EXPECT_EQ(m.shape, 1u);
  EXPECT_EQ(m.renderMode, 1u);
  EXPECT_EQ(m.scaleMode, 1u);
  EXPECT_EQ(m.origin1.y, 90);
  EXPECT_EQ(m.colour2, 0x030201u);
  EXPECT_EQ(m.scale, 3);
  m.SetParam("ScaleMode", "Rough");
  m.SetParam("Shape", "Round");  // changes nothing
  EXPECT_EQ(m.scaleMode, 0u);
  EXPECT_EQ(m.shape, 1u);
  struct {
    const char* value;
    int32_t count;
  } counts[] = {{"50", 50}, {"-5", 0}, {"1000000000", CBackgroundModel::kMaxSprites}, {"x", 0}};
  for (const auto& c : counts) {
    m.SetParam("SpriteCount", c.value);
    EXPECT_EQ(m.spriteCount, c.count) << c.value;
  }
}

TEST(LiveBgParse, FactoryNames) {
  const char* known[] = {"Bubbles",      "MoveForward",         "LensFlare1", "GLSL",
                         "GLSL-Overlay", "GLSL-Overlay-Filter", "GLSL2"};
  for (const char* n : known) {
    std::unique_ptr<CBackgroundModel> m(CreateBackgroundModel(n, 0));
    EXPECT_NE(m, nullptr) << n;
  }
  for (const char* n : {"bubbles", "GLSL ", "", "GLSL3"})
    EXPECT_EQ(CreateBackgroundModel(n, 0), nullptr) << n;
  std::unique_ptr<CBackgroundModel> e(CreateBackgroundModel("GLSL-Overlay-Filter", 20));
  EXPECT_EQ(static_cast<CEffectModel*>(e.get())->mode, 2u);
  EXPECT_EQ(static_cast<CEffectModel*>(e.get())->cornerRadius, 20);
}

TEST(LiveBgParse, StripPrecisionAndSections) {
  char src[] = "precision mediump float;\r\nvoid main() {}\nprecision highp int;";
  StripPrecision(src);
  EXPECT_STREQ(src, "                        \r\nvoid main() {}\n                    ");
  std::string out;
  EXPECT_TRUE(CGLSL2Model::ExtractSection("x[A]one[/A][A]two[/A]", "A", &out));
  EXPECT_EQ(out, "one");
  EXPECT_FALSE(CGLSL2Model::ExtractSection("[/A]x[A]open", "A", &out));
  EXPECT_FALSE(CGLSL2Model::ExtractSection("nothing", "A", &out));
  EXPECT_EQ(CGLSL2Model::FindEntityVector("Entity.v3.Spawn.Range", "Spawn.Range"), 2);
  EXPECT_EQ(CGLSL2Model::FindEntityVector("Entity.v16.Vel.Range", "Vel.Range"), 15);
  EXPECT_EQ(CGLSL2Model::FindEntityVector("Entity.v17.Vel.Range", "Vel.Range"), -1);
  EXPECT_EQ(CGLSL2Model::FindEntityVector("Entity.v0.Vel.Range", "Vel.Range"), -1);
}

TEST(LiveBgParse, EffectColourKeyOrder) {
  CEffectModel a(0, 0), b(0, 0);
  a.SetParam("Color1", "255,0,0");
  a.SetParam("Color2", "0,0,255");
  b.SetParam("Color2", "0,0,255");
  b.SetParam("Color1", "255,0,0");
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(a.fgCorner[k], 0x0000FFu);
    EXPECT_EQ(a.bgCorner[k], 0xFF0000u);
    EXPECT_EQ(b.fgCorner[k], 0x0000FFu);
    EXPECT_EQ(b.bgCorner[k], 0x0000FFu);
  }
  a.SetParam("Color_FG_LR", "1,2,3");
  EXPECT_EQ(a.fgCorner[CEffectModel::kLR], 0x030201u);
  EXPECT_EQ(a.fgCorner[CEffectModel::kUL], 0x0000FFu);
}

TEST(LiveBgParse, GLSL2EntityCounts) {
  CGLSL2Model m;
  struct {
    const char* value;
    uint32_t count;
  } cases[] = {{"4", 4},   {"16", 16}, {"17", 16}, {"255", 16},
               {"256", 0}, {"300", 0}, {"0", 0},   {"-1", 0}};
  for (const auto& c : cases) {
    m.SetParam("EntityCount", c.value);
    EXPECT_EQ(m.entityCount, c.count) << c.value;
  }
  m.SetParam("TextureXMin", "0.2");
  m.SetParam("TextureXMaxPT", "0.7");
  EXPECT_FLOAT_EQ(m.texXMin, 0.2f);
  EXPECT_FLOAT_EQ(m.texXMinPT, 0.2f);
  EXPECT_FLOAT_EQ(m.texXMaxPT, 0.7f);
  EXPECT_FLOAT_EQ(m.texXMax, 1.0f);
  m.SetParam("Entity.v3.Spawn.RangeType", "XTexRange");
  m.SetParam("Entity.v2.Spawn.RangeType", "YTexRange");
  m.SetParam("Entity.v1.Spawn.RangeType", "Other");
  EXPECT_EQ(m.vectors[2].rangeType, 1u);
  EXPECT_EQ(m.vectors[1].rangeType, 2u);
  EXPECT_EQ(m.vectors[0].rangeType, 0u);
  m.SetParam("EntityColor1", "1,2,3,4");
  EXPECT_EQ(m.entityColor1, 0x04030201u);
}

// --- Sprite bitmaps -------------------------------------------------------------------

struct SpriteCase {
  int shape, edge, soft, fact;
};

// The sprite loops in Python, one line per case with one alpha per pixel of
// the 32 x 32 bitmap (-1 where nothing is drawn).
std::vector<std::string> PythonSprites(const std::vector<SpriteCase>& cases) {
  std::string list;
  for (const SpriteCase& c : cases)
    list += "(" + std::to_string(c.shape) + "," + std::to_string(c.edge) + "," +
            std::to_string(c.soft) + "," + std::to_string(c.fact) + "),";
  const std::string out = testref::RunPython("cases = [" + list + R"(]
import math
W = H = 32
def div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
for shape, edge, soft, fact in cases:
    px = [[-1] * W for _ in range(H)]
    if shape == 1:
        e = div(edge * soft, 1000)
        for r in range(H // 2):
            L = W - H // 2 + r
            first = W // 2 - L // 2
            A = div(r * 255, soft) if r < soft else 255
            for x in range(L):
                if x < e:
                    a = div(x * A, e)
                elif x > L - e:
                    a = div((L - x) * A, e)
                else:
                    a = A
                if a < 255:
                    a = div(a * fact, 100)
                px[r][first + x] = a
                px[H - 1 - r][first + x] = a
    else:
        R = W // 2
        inner = div((100 - soft) * R, 100)
        for y in range(H):
            for x in range(W):
                d = math.isqrt((x - R) ** 2 + (y - R) ** 2)
                if d < R:
                    if d >= inner:
                        t = div((d - inner) * 255, R - inner)
                        a = 255 - t
                        if t > 0:
                            a = div(a * fact, 100)
                        px[y][x] = a
                    else:
                        px[y][x] = 255
    print(" ".join(str(v) for row in px for v in row))
)");
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(LiveBgSprites, BitmapsMatchPythonLoops) {
  const std::vector<SpriteCase> cases = {{1, 1000, 6, 80},
                                         {1, 500, 20, 100},
                                         {1, 1000, 0, 100},
                                         {0, 1000, 30, 70},
                                         {0, 1000, 100, 100}};
  const std::vector<std::string> lines = PythonSprites(cases);
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const SpriteCase& c = cases[i];
    CBubbleModel m;
    m.shape = (uint32_t)c.shape;
    m.edgeSoftness = c.soft;
    m.edgeAlphaFact = c.fact;
    CAlphaDIB bitmap(32, 32);
    m.MakeSpriteTexture(&bitmap, c.edge);
    const std::vector<double> ref = Numbers(lines[i]);
    ASSERT_EQ(ref.size(), 1024u);
    int bad = 0;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        const uint32_t p = *bitmap.GetPixelAddress(x, y);
        const int want = (int)ref[y * 32 + x];
        const uint32_t expect = want < 0 ? 0 : ((uint32_t)want << 24 | 0xFFFFFF);
        if (p != expect && bad++ < 4)
          ADD_FAILURE() << "shape " << c.shape << " soft " << c.soft << " at " << x << "," << y
                        << " got " << std::hex << p << " want " << expect;
      }
  }
}

TEST(LiveBgSprites, HardDiscIsOpaqueInsideClearOutside) {
  CBubbleModel m;
  CAlphaDIB bitmap(32, 32);
  m.MakeSpriteTexture(&bitmap, 1000);
  EXPECT_EQ(*bitmap.GetPixelAddress(16, 16) >> 24, 255u);
  EXPECT_EQ(*bitmap.GetPixelAddress(0, 0), 0u);
  EXPECT_EQ(*bitmap.GetPixelAddress(31, 31), 0u);
  EXPECT_EQ(*bitmap.GetPixelAddress(16, 1) >> 24, 255u);
}

TEST(LiveBgSprites, SoftEdgeMeasure) {
  CBubbleModel m;
  m.SetParam("Size2", "10");
  EXPECT_EQ(m.EdgeFor(600, 400), 1000);  // d = 6000
  m.SetParam("Size2", "20");
  EXPECT_EQ(m.EdgeFor(1280, 800), 32000 / 256);  // d = 25600
}

// --- Spawning ------------------------------------------------------------------------

TEST(LiveBgSpawn, MoveForwardDirectionsAndScales) {
  CMoveForwardModel m;
  for (auto kv : {std::pair<const char*, const char*>{"SpriteCount", "8"},
                  {"OriginSpread1", "100,100"},
                  {"Origin1", "50,50"},
                  {"Move1", "100"},
                  {"Move2", "1000"},
                  {"TTL1", "1000"},
                  {"TTL2", "1000"}})
    m.SetParam(kv.first, kv.second);
  srand(99);
  double last = -1;
  for (int i = 0; i < 24; i++) {
    BackgroundSprite s;
    m.SpawnSprite(1000, 1000, 7, s);
    EXPECT_GE(s.distStart, 0.1f);
    EXPECT_LE(s.distEnd, 1.0f);
    EXPECT_LE(s.distStart, s.distEnd);
    EXPECT_EQ(s.ttl, 1000u);
    const double deg = atan2(s.dy, s.dx) * 180.0 / M_PI;
    if (s.distEnd > s.distStart + 0.01f && last >= -360) {
      double step = fmod(deg - last + 720.0, 360.0);
      EXPECT_GE(step, 45.0 - 22.6) << i;
      EXPECT_LE(step, 45.0 + 22.6) << i;
    }
    last = s.distEnd > s.distStart + 0.01f ? deg : -1000;
  }
}

TEST(LiveBgSpawn, FlatSpawnStaysInItsBox) {
  CBubbleModel m;
  for (auto kv : {std::pair<const char*, const char*>{"Origin1", "25,50"},
                  {"Origin2", "75,50"},
                  {"OriginSpread1", "10,20"},
                  {"OriginSpread2", "10,20"},
                  {"Size1", "5"},
                  {"Size2", "10"},
                  {"TTL1", "500"},
                  {"TTL2", "1500"}})
    m.SetParam(kv.first, kv.second);
  srand(5);
  for (int i = 0; i < 200; i++) {
    BackgroundSprite s;
    m.SpawnSprite(200, 100, 0, s);
    // Centre between the origins, plus the spread along the spawn angle
    // (0..179 divided by 3.1415: any direction).
    EXPECT_GE(s.x, 50 - 20 - 0.01f);
    EXPECT_LE(s.x, 150 + 20 + 0.01f);
    EXPECT_GE(s.y, 50 - 20 - 0.01f);
    EXPECT_LE(s.y, 50 + 20 + 0.01f);
    EXPECT_GE(s.size, 10.0f);
    EXPECT_LE(s.size, 20.0f);
    EXPECT_GE(s.ttl, 500u);
    EXPECT_LE(s.ttl, 1500u);
  }
}

TEST(LiveBgSpawn, PerspectiveZeroBoxUsesItsEdge) {
  CBubbleModel m;
  m.SetParam("SpawnModel", "Perspective");
  m.SetParam("PerspectiveBox1", "20,30,19,29");  // zero width and height
  m.SetParam("PerspectiveBox2", "20,30,19,29");
  srand(1);
  for (int i = 0; i < 20; i++) {
    BackgroundSprite s;
    m.SpawnSprite(100, 100, 0, s);
    EXPECT_EQ(s.x, 20.0f);
    EXPECT_EQ(s.y, 30.0f);
  }
}

TEST(LiveBgSpawn, LensFlareRate) {
  CLensFlareModel m;
  m.SetParam("RotationMin", "90");
  m.SetParam("RotationMax", "90");
  BackgroundSprite s;
  m.SpawnSprite(100, 100, 0, s);
  EXPECT_NEAR(s.rotRate, 90 * 3.14159 / 180 / 1000, 1e-9);
  m.SetParam("RotationMax", "-10");
  srand(3);
  for (int i = 0; i < 50; i++) {
    m.SpawnSprite(100, 100, 0, s);
    EXPECT_GE(s.rotRate, (float)(90 * 3.14159 / 180 / 1000) - 1e-9);
    EXPECT_LT(s.rotRate, (float)(190 * 3.14159 / 180 / 1000));
  }
}

// --- Payloads ------------------------------------------------------------------------

CQVMSG* Payload(const std::vector<uint8_t>& bytes) {
  CQVMSG* msg = new CQVMSG(0, 20117, (uint32_t)bytes.size(), 0);
  msg->WriteRaw(bytes.data(), (uint32_t)bytes.size());
  msg->Rewind();
  return msg;
}

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

TEST(LiveBgPayload, EffectTextAndLimits) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 16; i++) bytes.push_back((uint8_t)(i + 1));
  const std::string text = "void main() { gl_FragColor = vec4(1.0); }";
  PutU32(bytes, (uint32_t)text.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
  while (bytes.size() % 4) bytes.push_back(0);
  std::unique_ptr<CQVMSG> msg(Payload(bytes));
  CEffectModel m(0, 0);
  m.Init(msg.get());
  EXPECT_EQ(m.effectId[15], 16);
  ASSERT_NE(m.shaderText, nullptr);
  EXPECT_EQ(std::string(m.shaderText), text);
  EXPECT_EQ(msg->GetPosition(), msg->GetLength());

  // A length past the payload, and one above 64000: no text.
  for (uint32_t len : {(uint32_t)text.size() + 8, 64001u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + 16);
    PutU32(b, len);
    b.insert(b.end(), text.begin(), text.end());
    std::unique_ptr<CQVMSG> m2(Payload(b));
    CEffectModel e(0, 0);
    e.Init(m2.get());
    EXPECT_EQ(e.shaderText, nullptr) << len;
  }
}

TEST(LiveBgPayload, ImageLengthPastPayloadEndsModelData) {
  for (const char* name : {"MoveForward", "GLSL-Overlay", "GLSL-Overlay-Filter"}) {
    std::vector<uint8_t> bytes;
    PutU32(bytes, 1000);  // image length past the end
    for (int i = 0; i < 40; i++) bytes.push_back(0x55);
    std::unique_ptr<CQVMSG> msg(Payload(bytes));
    std::unique_ptr<CBackgroundModel> m(CreateBackgroundModel(name, 0));
    m->Init(msg.get());
    EXPECT_EQ(msg->GetPosition(), msg->GetLength()) << name;
    if (auto* e = dynamic_cast<CEffectModel*>(m.get())) {
      EXPECT_EQ(e->image, nullptr);
      EXPECT_EQ(e->shaderText, nullptr);
    }
  }
}

TEST(LiveBgPayload, GLSL2Sections) {
  const std::string script =
      "junk[VERTEX_SHADER]precision mediump float;\nattribute vec3 a_Position;\n"
      "void main(){gl_Position=vec4(a_Position,1.0);}[/VERTEX_SHADER]\n"
      "[FRAGMENT_SHADER]void main(){gl_FragColor=vec4(1.0);}[/FRAGMENT_SHADER]";
  std::vector<uint8_t> bytes(16, 7);
  PutU32(bytes, (uint32_t)script.size());
  bytes.insert(bytes.end(), script.begin(), script.end());
  while (bytes.size() % 4) bytes.push_back(0);
  std::unique_ptr<CQVMSG> msg(Payload(bytes));
  CGLSL2Model m;
  m.Init(msg.get());
  EXPECT_TRUE(m.hasVertex);
  EXPECT_TRUE(m.hasFragment);
  EXPECT_EQ(m.vertexSource.find("precision mediump float;\nattribute"), 0u);
  EXPECT_EQ(m.fragmentSource, "void main(){gl_FragColor=vec4(1.0);}");
  EXPECT_EQ(m.scriptId[0], 7);
}

// Hostile parameters end fast and keep memory bounded (no GL: the set-up
// arrays are what the counts would size).
TEST(LiveBgPayload, HostileSpriteCountsAreBounded) {
  FixedClock clock;
  for (const char* count : {"-5", "1000000000", "2147483647"}) {
    CBubbleModel m;
    m.SetEnv(&clock);
    m.SetParam("SpriteCount", count);
    EXPECT_GE(m.spriteCount, 0);
    EXPECT_LE(m.spriteCount, CBackgroundModel::kMaxSprites);
  }
}

}  // namespace
