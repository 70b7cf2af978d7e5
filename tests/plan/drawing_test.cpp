// What entities hand to the GL back end: the alpha rule, depth writes,
// blending, highlight boosts, polygon heights, anchors and images.
#include <gtest/gtest.h>

#include "plan/planimages.h"
#include "plan/planlayout.h"
#include "plan/planpolygon.h"
#include "plan/plantext.h"
#include "plan/planwall.h"
#include "plantest.h"
#include "util/qvmemfile.h"

namespace {

const float kMatrix[16] = {};

struct Fixture {
  plantest::RecordingGL gl;
  PlanDrawContext ctx;
  Fixture() { ctx.gl = &gl; }
};

void Square(CPlanLayoutPolygon& p) {
  for (PlanPoint q : {PlanPoint{0, 0}, {100, 0}, {100, 100}, {0, 100}}) p.AddPoint(q.x, q.y);
}

TEST(PlanDrawing, AlphaRuleTable) {
  struct Case {
    int32_t layout, alpha, outlineAlpha, outlineBoost, fillAlpha, fillBoost;
    int32_t outlineGL, fillGL;  // -1: pass not drawn
  };
  const Case cases[] = {
      {255, 255, 255, 0, 255, 0, 255, 255},
      {255, 255, 0, 0, 255, 0, -1, 255},
      {128, 255, 255, 0, 255, 0, 128, 128},
      {1, 255, 255, 0, 255, 0, 1, 1},        // k = 1: s = 255 is just due
      {1, 254, 255, 0, 255, 0, -1, -1},      // k = 0
      {255, 255, 100, 200, 40, 0, 255, 40},  // the boost is capped at 255
      {255, 255, 1, 0, 0, 0, 1, -1},
      {255, 0, 255, 0, 255, 0, -1, -1},
      {200, 100, 255, -255, 0, 255, -1, 78},     // a negative boost can take a pass away
      {255, 255, -1, 0, INT32_MAX, 0, -1, 255},  // hostile alphas from the wire
  };
  for (const Case& c : cases) {
    Fixture f;
    CPlanLayoutPolygon p;
    Square(p);
    p.m_alpha = c.alpha;
    p.m_outlineAlpha = c.outlineAlpha;
    p.m_outlineBoost = c.outlineBoost;
    p.m_fillAlpha = c.fillAlpha;
    p.m_fillBoost = c.fillBoost;
    p.DrawOutline(c.layout, kMatrix, f.ctx, 0, 320);
    int32_t outline = -1, fill = -1;
    for (const auto& call : f.gl.m_calls) {
      if (call.kind == "fill" && call.mode == kPlanLineStrip) outline = call.alpha;
      if (call.kind == "fill" && call.mode == kPlanTriangles) fill = call.alpha;
    }
    SCOPED_TRACE(std::to_string(c.layout) + "/" + std::to_string(c.alpha) + "/" +
                 std::to_string(c.outlineAlpha) + "/" + std::to_string(c.fillAlpha));
    EXPECT_EQ(outline, c.outlineGL);
    EXPECT_EQ(fill, c.fillGL);
    // Buffers exist only when a pass was due.
    EXPECT_EQ(!f.gl.m_buffers.empty(), c.outlineGL >= 0 || c.fillGL >= 0);
  }
}

TEST(PlanDrawing, PolygonPassesStyleFourAndAdditiveBlending) {
  Fixture f;
  CPlanLayoutPolygon p;
  Square(p);
  p.m_style = 4;
  p.m_flags = kPlanFlagAdditive;
  p.DrawOutline(255, kMatrix, f.ctx, 0, 320);
  const auto& c = f.gl.m_calls;
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].kind, "depth");
  EXPECT_EQ(c[0].value, 0);
  EXPECT_EQ(c[1].kind, "width");
  EXPECT_EQ(c[1].value, 2.5f);
  EXPECT_EQ(c[2].count, 5u) << "n + 1 outline vertices";
  EXPECT_EQ(c[2].blend, kPlanBlendAdditive);
  EXPECT_EQ(c[2].colour, p.m_outlineColour);
  EXPECT_EQ(c[3].count, 6u) << "two triangles";
  EXPECT_EQ(c[3].blend, kPlanBlendAdditive);
  EXPECT_EQ(c[4].kind, "depth");
  EXPECT_EQ(c[4].value, 1);
  // The outline buffer closes the ring.
  const std::vector<float>& o = f.gl.Buffer(c[2].buffer);
  ASSERT_EQ(o.size(), 15u);
  EXPECT_EQ(o[12], o[0]);
  EXPECT_EQ(o[13], o[1]);
}

TEST(PlanDrawing, PolygonHeights) {
  struct Case {
    uint8_t elevation;
    int32_t style;
    float z;
  };
  const Case cases[] = {
      {125, 0, 40 + 160}, {255, 2, 40}, {255, 0, 40 + 288}, {250, 1, 40 + 320}, {0, 3, 40}};
  for (const Case& c : cases) {
    Fixture f;
    CPlanLayoutPolygon p;
    Square(p);
    p.m_elevation = c.elevation;
    p.m_style = c.style;
    p.DrawOutline(255, kMatrix, f.ctx, 40, 320);
    for (const auto& [name, v] : f.gl.m_buffers)
      for (size_t i = 2; i < v.size(); i += 3) EXPECT_EQ(v[i], c.z) << (int)c.elevation;
  }
}

TEST(PlanDrawing, FailedFillIsRememberedUntilTheGeometryChanges) {
  Fixture f;
  CPlanLayoutPolygon p;
  for (PlanPoint q : {PlanPoint{0, 0}, {0, 100}, {100, 100}, {100, 0}}) p.AddPoint(q.x, q.y);
  p.DrawOutline(255, kMatrix, f.ctx, 0, 320);
  EXPECT_TRUE(p.FillFailed());
  EXPECT_EQ(p.m_fillBuffer, kPlanNoBuffer);
  EXPECT_EQ(p.m_triangleCount, 0u);
  // The outline still draws.
  EXPECT_EQ(f.gl.m_calls.back().mode, kPlanLineStrip);
  // Counter-clockwise points and flag bit 29: the fill comes.
  p.SetPoint(1, PackPlanPoint(100, 0));
  p.SetPoint(3, PackPlanPoint(0, 100));
  p.m_flags |= kPlanFlagRebuild;
  p.DrawOutline(255, kMatrix, f.ctx, 0, 320);
  EXPECT_FALSE(p.FillFailed());
  EXPECT_EQ(p.m_triangleCount, 2u);
  EXPECT_EQ(f.gl.m_deleted.size(), 1u) << "the old outline buffer";
}

TEST(PlanDrawing, WallBoosts) {
  Fixture f;
  CPlanLayout l;
  auto* w = static_cast<CPlanLayoutOrthoWall*>(l.CreateEntity(kPlanTypeWall));
  w->AppendSegment(100, 0);
  CPlanLayoutOrthoWall::JoinWalls(l);
  w->m_outlineColour = 0x10F0E0;
  w->m_fillColour = 0x000000;
  w->m_outlineBoost = 40;
  w->m_fillBoost = 30;
  w->m_outlineAlpha = 100;
  w->DrawOutline(255, kMatrix, f.ctx, 0, 320);
  ASSERT_EQ(f.gl.m_calls.size(), 1u);
  EXPECT_EQ(f.gl.m_calls[0].colour, 0x38FFFFu);
  EXPECT_EQ(f.gl.m_calls[0].alpha, 140);
  w->DrawDetail(255, kMatrix, f.ctx, 0, 320);
  EXPECT_EQ(f.gl.m_calls.back().colour, 0x1E1E1Eu);
  EXPECT_EQ(f.gl.m_calls.back().alpha, 255);
  // Too faint a top face: none, but the sides still draw.
  f.gl.m_calls.clear();
  w->m_outlineAlpha = 0;
  w->DrawOutline(255, kMatrix, f.ctx, 0, 320);
  w->DrawDetail(255, kMatrix, f.ctx, 0, 320);
  ASSERT_EQ(f.gl.m_calls.size(), 1u);
  EXPECT_EQ(f.gl.m_calls[0].kind, "strip");
}

TEST(PlanDrawing, TextAndPointAnchors) {
  Fixture f;  // outlives the entities
  // A matrix that shows z on the screen's x axis: X = z / 1000, W = 1.
  float m[16] = {};
  m[8] = 0.001f;
  m[15] = 1;
  PlanDrawContext ctx;
  ctx.windowWidth = 2000;
  ctx.windowHeight = 100;
  auto z = [&](CScreenCoordinateProvider* p) {
    return (UnpackPlanPoint(p->GetScreenPosition()).x - 1000) * 1000 / 1000;
  };
  CPlanLayoutText t;
  CPlanLayoutPoint pt;
  EXPECT_EQ(t.GetScreenCoordinateProvider()->GetScreenPosition(), 0u);
  t.DrawOutline(255, m, ctx, 0, 320);
  pt.DrawOutline(255, m, ctx, 0, 320);
  EXPECT_EQ(z(&t), 320);
  EXPECT_EQ(z(&pt), 160);
  pt.DrawOutline(255, m, ctx, 0, 321);
  EXPECT_EQ(z(&pt), 160) << "the half truncates";
  t.m_alpha = 77;
  t.m_secondAlpha = 99;
  EXPECT_EQ(t.GetScreenCoordinateProvider()->GetAlpha(), 77);
  EXPECT_EQ(t.GetScreenCoordinateProvider()->GetSecondAlpha(), 99);
  CPlanLayout l;
  l.CreateEntity(kPlanTypeText);
  l.CreateEntity(kPlanTypePolygon);
  EXPECT_NE(l.GetEntityScreenCoordinateProvider(0), nullptr);
  EXPECT_EQ(l.GetEntityScreenCoordinateProvider(1), nullptr);
  EXPECT_EQ(l.GetEntityScreenCoordinateProvider(2), nullptr);
  EXPECT_EQ(l.GetEntityScreenCoordinateProvider(-1), nullptr);
  EXPECT_EQ(l.GetEntityRenderDelegate(0), nullptr);
  // The point's square, for whoever asks.
  pt.m_position = {10, 20};
  pt.DrawFill(f.ctx, 5, 100);
  EXPECT_EQ(f.gl.Buffer(pt.m_squareBuffer),
            (std::vector<float>{-20, -10, 105, -20, 50, 105, 40, -10, 105, 40, 50, 105}));
}

// An image source double: counts references, remembers the digests asked.
class FakeImage : public CPlanImage {
 public:
  explicit FakeImage(bool texture) : m_texture(texture) {}
  void AddRef() override { m_refs++; }
  void Release() override {
    if (--m_refs == 0) m_released = true;
  }
  bool GetTexture(PlanTexture* out) override {
    if (m_texture) *out = {7, true, 0.5f, 0.25f};
    return m_texture;
  }
  int m_refs = 1;
  bool m_released = false;
  bool m_texture;
};

class FakeSource : public CPlanImageSource {
 public:
  CPlanImage* FindResourceItem(const uint8_t d[16]) override {
    m_asked.push_back(std::vector<uint8_t>(d, d + 16));
    m_shared.m_refs++;
    return &m_shared;
  }
  CPlanImage* LoadResourceImage(const uint8_t d[16]) override {
    m_asked.push_back(std::vector<uint8_t>(d, d + 16));
    m_private.emplace_back(new FakeImage(m_texture));
    return m_private.back().get();
  }
  FakeImage m_shared{true};
  std::vector<std::unique_ptr<FakeImage>> m_private;
  std::vector<std::vector<uint8_t>> m_asked;
  bool m_texture = true;
};

struct SourceScope {
  explicit SourceScope(CPlanImageSource* s) { SetPlanImageSource(s); }
  ~SourceScope() { SetPlanImageSource(nullptr); }
};

std::unique_ptr<CMemoryFile> ImageRecord(const std::string& digest) {
  plantest::Bytes b = plantest::Common();
  b.I32(100).I32(50).I32(0).I32(0).Str(digest);
  auto f = std::make_unique<CMemoryFile>(1024, 1024, 0);
  f->Write(b.data(), (uint32_t)b.size());
  f->Open(CQVFile::MODE_READ);
  return f;
}

TEST(PlanDrawing, ImageEntity) {
  FakeSource source;
  SourceScope scope(&source);
  Fixture f;
  {
    CPlanLayoutImage img;
    // 31 characters: no image, and the source is not asked.
    ASSERT_TRUE(img.Read(*ImageRecord("00112233445566778899aabbccddeef"), 1596, 0));
    EXPECT_EQ(img.m_image, nullptr);
    EXPECT_TRUE(source.m_asked.empty());
    img.DrawOutline(255, kMatrix, f.ctx, 0, 320);
    EXPECT_TRUE(f.gl.m_calls.empty());
    // 33 characters: the first 32 name the digest.
    ASSERT_TRUE(img.Read(*ImageRecord("00112233445566778899AABBCCDDEEFF9"), 1596, 0));
    ASSERT_EQ(source.m_asked.size(), 1u);
    EXPECT_EQ(source.m_asked[0][0], 0x00);
    EXPECT_EQ(source.m_asked[0][5], 0x55);
    EXPECT_EQ(source.m_asked[0][15], 0xFF);
    ASSERT_NE(img.m_image, nullptr);
    // Alpha 0 still builds the quad; the shader ignores the draw.
    img.m_alpha = 0;
    img.DrawOutline(255, kMatrix, f.ctx, 10, 320);
    ASSERT_EQ(f.gl.m_calls.size(), 1u);
    EXPECT_EQ(f.gl.m_calls[0].kind, "texture");
    EXPECT_EQ(f.gl.m_calls[0].alpha, 0);
    EXPECT_EQ(f.gl.m_calls[0].mode, kPlanTriangleStrip);
    EXPECT_EQ(f.gl.m_calls[0].texture, 7u);
    EXPECT_EQ(f.gl.m_calls[0].blend, kPlanSrcAlpha);
    EXPECT_EQ(f.gl.m_calls[0].dst, kPlanOneMinusSrcAlpha);
    // Corners in reverse order mirror the texture.
    EXPECT_EQ(f.gl.Buffer(img.m_quadBuffer),
              (std::vector<float>{100, 50, 10, 0,    0, 100, 0, 10, 0,    0.25f,
                                  0,   50, 10, 0.5f, 0, 0,   0, 10, 0.5f, 0.25f}));
    // Reading again replaces (and releases) the image.
    FakeImage* first = source.m_private[0].get();
    ASSERT_TRUE(img.Read(*ImageRecord("ffeeddccbbaa99887766554433221100"), 1596, 0));
    EXPECT_TRUE(first->m_released);
  }
  EXPECT_TRUE(source.m_private[1]->m_released) << "the destructor releases its image";
}

TEST(PlanDrawing, PolygonImage) {
  FakeSource source;
  SourceScope scope(&source);
  Fixture f;
  plantest::Bytes b = plantest::Common();
  b.U32(3).I32(0).I32(0).I32(200).I32(0).I32(0).I32(100).Str("000102030405060708090a0b0c0d0e0f");
  CMemoryFile file(1024, 1024, 0);
  file.Write(b.data(), (uint32_t)b.size());
  file.Open(CQVFile::MODE_READ);
  {
    CPlanLayoutPolygonImage p;
    ASSERT_TRUE(p.Read(file, 1596, 0));
    EXPECT_EQ(source.m_shared.m_refs, 2) << "the entity holds one reference";
    p.DrawOutline(255, kMatrix, f.ctx, 0, 320);
    ASSERT_EQ(f.gl.m_calls.size(), 1u) << "no outline pass";
    EXPECT_EQ(f.gl.m_calls[0].kind, "texture");
    EXPECT_EQ(f.gl.m_calls[0].count, 3u);
    const std::vector<float>& v = f.gl.Buffer(p.m_fillBuffer);
    ASSERT_EQ(v.size(), 15u);
    // u = (x - bx) su / bw with the bounds' width 201, v likewise.
    for (size_t i = 0; i < 15; i += 5) {
      EXPECT_FLOAT_EQ(v[i + 3], v[i] * 0.5f / 201);
      EXPECT_FLOAT_EQ(v[i + 4], v[i + 1] * 0.25f / 101);
    }
  }
  EXPECT_EQ(source.m_shared.m_refs, 1);
  // Without a texture the polygon image draws nothing.
  source.m_shared.m_texture = false;
  file.Open(CQVFile::MODE_READ);
  CPlanLayoutPolygonImage q;
  ASSERT_TRUE(q.Read(file, 1596, 0));
  q.DrawOutline(255, kMatrix, f.ctx, 0, 320);
  EXPECT_EQ(f.gl.m_calls.size(), 1u);
}

}  // namespace
