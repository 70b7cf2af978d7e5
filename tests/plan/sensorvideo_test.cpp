// Sensor fields (positions, item fields, outline, turning boxes, hit test,
// frame interval) and video maps (grid, mesh, the camera by id) through the
// recording back end.
#include <gtest/gtest.h>
#include <math.h>

#include "plan/planlayout.h"
#include "plan/plansensorfield.h"
#include "plan/planvideomap.h"
#include "plantest.h"
#include "util/qvmemfile.h"

using plantest::Bytes;

namespace {

// Plan units are window pixels in a 1024 x 1024 window: x' = x and y' = y + z
// (z lowers a point on the screen, so heights are visible in projections).
const float kPixels[16] = {1.0f / 512, 0,           0, 0, 0,  -1.0f / 512, 0, 0,
                           0,          -1.0f / 512, 1, 0, -1, 1,           0, 1};
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Fixture {
  plantest::RecordingGL gl;
  PlanDrawContext ctx;
  Fixture() {
    ctx.gl = &gl;
    ctx.windowWidth = 1024;
    ctx.windowHeight = 1024;
  }
  std::vector<plantest::RecordingGL::Call> Calls(const std::string& kind) const {
    std::vector<plantest::RecordingGL::Call> out;
    for (const auto& c : gl.m_calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
};

PlanSensorItem Item(int32_t u, int32_t v, int32_t height, int32_t size, uint32_t colour) {
  PlanSensorItem i;
  i.u = u, i.v = v, i.height = height, i.size = size, i.colour = colour;
  return i;
}

// The plan clock of the box tests.
uint32_t s_now = 0;
uint32_t Now() {
  return s_now;
}
struct ClockGuard {
  explicit ClockGuard(uint32_t t) {
    s_now = t;
    SetPlanClock(Now);
  }
  ~ClockGuard() { SetPlanClock(nullptr); }
};

TEST(PlanSensorField, ItemPositions) {
  CPlanLayoutSensorField f;
  struct Case {
    int32_t u, v;
    PlanPoint at;
  };
  const Case square[] = {{500, 500, {50, 50}},   {0, 0, {0, 100}},      {0, 1000, {0, 0}},
                         {1000, 1000, {100, 0}}, {1000, 0, {100, 100}}, {250, 750, {25, 25}}};
  for (const Case& c : square) EXPECT_EQ(f.GetItemPosition(c.u, c.v), c.at) << c.u << "," << c.v;
  // A skewed quadrilateral: top from c0 to c1, bottom from c3 to c2, each
  // division truncating.
  f.SetCornerXY(0, 0, 0), f.SetCornerXY(1, 301, 7), f.SetCornerXY(2, 250, 199),
      f.SetCornerXY(3, -10, 150);
  const int32_t u = 333, v = 600;
  const int64_t topX = (0 * (1000 - u) + 301 * u) / 1000, topY = (0 * (1000 - u) + 7 * u) / 1000;
  const int64_t botX = (-10 * (1000 - u) + 250 * u) / 1000,
                botY = (150 * (1000 - u) + 199 * u) / 1000;
  EXPECT_EQ(f.GetItemPosition(u, v), (PlanPoint{(int32_t)((botX * (1000 - v) + topX * v) / 1000),
                                                (int32_t)((botY * (1000 - v) + topY * v) / 1000)}));
  // Wire values far outside 0..1000 and corners at the limits: computed
  // wide, then clamped (32-bit products overflow here).
  CPlanLayoutSensorField big;
  big.SetCornerXY(0, INT32_MIN, INT32_MIN), big.SetCornerXY(1, INT32_MAX, INT32_MIN);
  big.SetCornerXY(2, INT32_MAX, INT32_MAX), big.SetCornerXY(3, INT32_MIN, INT32_MAX);
  EXPECT_EQ(big.GetItemPosition(INT32_MAX, INT32_MIN), (PlanPoint{INT32_MAX, INT32_MAX}));
  EXPECT_EQ(big.GetItemPosition(INT32_MIN, INT32_MAX), (PlanPoint{INT32_MIN, INT32_MIN}));
  EXPECT_EQ(big.GetItemPosition(500, 500), (PlanPoint{0, 0}));
  EXPECT_EQ(LerpPoint({0, 0}, {1000, -1000}, 250), (PlanPoint{250, -250}));
  EXPECT_EQ(LerpPoint({INT32_MIN, 0}, {INT32_MAX, 0}, INT32_MAX).x, INT32_MAX);
}

TEST(PlanSensorField, ItemFieldsAndIntervals) {
  CPlanLayoutSensorField f;
  EXPECT_EQ(f.GetFrameInterval(), 0u) << "no items, no frames";
  PlanSensorItem i = Item(1, 2, 3, 4, 0x11223344);
  f.AddItem(&i);
  EXPECT_EQ(f.GetFrameInterval(), 20u);
  struct Case {
    uint32_t field;
    int32_t value;
    uint32_t colour;  // after the change
    int32_t read;     // GetItemField(field) after it
  };
  const Case cases[] = {
      {3, 300, 0x1122332C, 44},                                    // red 44 and green's lowest bit
      {4, 0xAB, 0x1122AB44, 0xAB},  {5, 0x2FF, 0x13FF3244, 0xFF},  // blue 0xFF, a bit of alpha
      {6, 0x1CD, 0xCD223244, 0xCD},                                // alpha takes the low byte only
      {5, -1, 0xFFFF3244, 0xFF},  // a negative value sets every byte above
  };
  for (const Case& c : cases) {
    auto* item = static_cast<PlanSensorItem*>(f.GetItem(0));
    item->colour = 0x11223244;
    f.SetItemField(0, c.field, c.value);
    EXPECT_EQ(item->colour, c.colour) << c.field << " " << c.value;
    EXPECT_EQ(f.GetItemField(0, c.field), c.read);
  }
  for (uint32_t code = 0; code < 3; code++) {
    f.SetItemField(0, code, -77 - (int32_t)code);
    EXPECT_EQ(f.GetItemField(0, code), -77 - (int32_t)code);
  }
  // Out of range: reads 0, changes nothing.
  const PlanSensorItem before = *static_cast<PlanSensorItem*>(f.GetItem(0));
  f.SetItemField(1, 0, 5);
  f.SetItemField(0, 7, 5);
  EXPECT_EQ(f.GetItemField(1, 0), 0);
  EXPECT_EQ(f.GetItemField(0, 7), 0);
  EXPECT_EQ(f.GetItem(1), nullptr);
  EXPECT_EQ(memcmp(&before, f.GetItem(0), sizeof(before)), 0);
  f.ClearItems();
  EXPECT_EQ(f.GetFrameInterval(), 0u);
}

TEST(PlanSensorField, OutlineHeightsAndPasses) {
  struct Case {
    uint8_t elevation;
    int32_t style;
    int32_t outlineAlpha, fillAlpha, outlineBoost;
    uint32_t flags;
    float z;          // -1: no geometry
    int32_t outline;  // GL alpha, -1: not drawn
    int32_t blend;
  };
  const float up = 100 + 0.9f * 320;
  const Case cases[] = {
      {255, 0, 255, 255, 0, 0, up, 255, kPlanBlendNormal},
      {255, 2, 255, 255, 0, 0, 100, 255, kPlanBlendNormal},  // styles 1-3 on the base
      {125, 2, 255, 255, 0, kPlanFlagAdditive, 260, 255, kPlanBlendAdditive},
      {0, 0, 0, 255, 0, 0, 100, -1, 0},                  // the fill alpha only builds geometry
      {0, 0, 0, 0, 0, 0, -1, -1, 0},                     // nothing due: nothing built
      {0, 0, 0, 0, 128, 0, 100, 128, kPlanBlendNormal},  // a highlight raises it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elevation) + "/" + std::to_string(c.style) + "/" +
                 std::to_string(c.outlineAlpha) + "/" + std::to_string(c.fillAlpha));
    Fixture fx;
    CPlanLayoutSensorField f;
    f.m_elevation = c.elevation;
    f.m_style = c.style;
    f.m_outlineAlpha = c.outlineAlpha;
    f.m_fillAlpha = c.fillAlpha;
    f.m_outlineBoost = c.outlineBoost;
    f.m_flags = c.flags;
    f.DrawOutline(255, kPixels, fx.ctx, 100, 320);
    if (c.z < 0) {
      EXPECT_EQ(f.m_outlineBuffer, kPlanNoBuffer);
      EXPECT_TRUE(fx.gl.m_calls.empty());
      continue;
    }
    const std::vector<float>& v = fx.gl.Buffer(f.m_outlineBuffer);
    ASSERT_EQ(v.size(), 15u);
    const float expect[15] = {0, 0, c.z, 100, 0, c.z, 100, 100, c.z, 0, 100, c.z, 0, 0, c.z};
    for (int k = 0; k < 15; k++) EXPECT_EQ(v[k], expect[k]) << k;
    const auto lines = fx.Calls("fill");
    if (c.outline < 0) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].mode, kPlanLineStrip);
    EXPECT_EQ(lines[0].count, 5u);
    EXPECT_EQ(lines[0].stride, 12u);
    EXPECT_EQ(lines[0].alpha, c.outline);
    EXPECT_EQ(lines[0].blend, c.blend);
    EXPECT_EQ(fx.Calls("width").at(0).value, 2.5f);
  }
  // Style 4 draws its outline without depth writes; the geometry is rebuilt
  // once after a change marks it.
  Fixture fx;
  CPlanLayoutSensorField f;
  f.m_style = 4;
  f.DrawOutline(255, kPixels, fx.ctx, 0, 320);
  std::vector<std::string> kinds;
  for (const auto& c : fx.gl.m_calls) kinds.push_back(c.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"depth", "width", "fill", "depth"}));
  EXPECT_EQ(fx.gl.m_calls.front().value, 0.0f);
  EXPECT_EQ(fx.gl.m_calls.back().value, 1.0f);
  const int32_t first = f.m_outlineBuffer;
  f.SetCornerXY(2, 300, 300);
  f.m_flags |= kPlanFlagRebuild;
  f.DrawOutline(255, kPixels, fx.ctx, 0, 320);
  EXPECT_EQ(fx.gl.m_deleted, std::vector<int32_t>{first});
  EXPECT_EQ(fx.gl.Buffer(f.m_outlineBuffer)[6], 300.0f);
  EXPECT_EQ(f.m_flags & kPlanFlagRebuild, 0u);
}

TEST(PlanSensorField, BoxesTurnOnThePlanClock) {
  Fixture fx;
  CPlanLayoutSensorField f;
  f.SetCornerXY(1, 1000, 0), f.SetCornerXY(2, 1000, 1000), f.SetCornerXY(3, 0, 1000);
  PlanSensorItem item = Item(250, 750, 500, 40, 0xFF00FF00);
  f.AddItem(&item);
  PlanSensorItem hidden = Item(500, 500, 500, 40, 0x00FFFFFF);
  f.AddItem(&hidden);
  const int32_t base = 64, H = 320;
  // 100 degrees a second: the box turns by the clock's milliseconds / 10,
  // modulo a whole turn.
  const std::pair<uint32_t, float> times[] = {
      {0, 0}, {1000, 100}, {2500, 250}, {3700, 10}, {4294967295u, 429496729 % 360}};
  for (auto [now, degrees] : times) {
    ClockGuard clock(now);
    fx.gl.m_calls.clear();
    f.DrawDetail(255, kIdentity, fx.ctx, base, H);
    const auto boxes = fx.Calls("box");
    ASSERT_EQ(boxes.size(), 1u) << "the item with alpha byte 0 is not drawn";
    const auto& b = boxes[0];
    EXPECT_EQ(b.alpha, 255);
    EXPECT_EQ(b.colour, 0x00FF00u);
    EXPECT_EQ(b.size[0], 40);
    EXPECT_EQ(b.size[1], 40);
    EXPECT_EQ(b.size[2], 500 * H / 1000);
    EXPECT_EQ(b.blend, kPlanSrcAlpha);
    EXPECT_EQ(b.dst, kPlanOneMinusSrcAlpha);
    // T(p, base) x Rz(a) x T(-20, -20, 1) with p = (250, 250).
    const double a = degrees * M_PI / 180, c = cos(a), s = sin(a);
    EXPECT_NEAR(b.matrix[0], c, 1e-5) << now;
    EXPECT_NEAR(b.matrix[1], s, 1e-5) << now;
    EXPECT_NEAR(b.matrix[12], 250 - 20 * c + 20 * s, 1e-3);
    EXPECT_NEAR(b.matrix[13], 250 - 20 * s - 20 * c, 1e-3);
    EXPECT_NEAR(b.matrix[14], base + 1, 1e-5);
    // Depth writes are off around the boxes.
    EXPECT_EQ(fx.gl.m_calls.front().kind, "depth");
    EXPECT_EQ(fx.gl.m_calls.back().kind, "depth");
    EXPECT_EQ(fx.gl.m_calls.back().value, 1.0f);
  }
}

TEST(PlanSensorField, ItemProjectionsAlphasAndDiscs) {
  Fixture fx;
  CPlanLayoutSensorField f;
  PlanSensorItem item = Item(500, 500, 250, 30, 0xFF0000FF);
  f.AddItem(&item);
  f.DrawDetail(1, kPixels, fx.ctx, 10, 320);
  const auto* i = static_cast<PlanSensorItem*>(f.GetItem(0));
  // Centre (50, 50) at z = 10 + 80: the screen point is (50, 140); half the
  // size is 15 pixels across.
  EXPECT_EQ(i->screenX, 50);
  EXPECT_EQ(i->screenY, 140);
  EXPECT_EQ(i->screenRadius, 15.0f);
  ASSERT_EQ(fx.Calls("box").size(), 1u);
  EXPECT_EQ(fx.Calls("box")[0].alpha, 1) << "alpha byte 255 at strength 1";
  // Alpha byte 254 at strength 1 is below 255: no box.
  static_cast<PlanSensorItem*>(f.GetItem(0))->colour = 0xFE0000FF;
  fx.gl.m_calls.clear();
  f.DrawDetail(1, kPixels, fx.ctx, 10, 320);
  EXPECT_TRUE(fx.Calls("box").empty());
  // Discs at the projected centres.
  static_cast<PlanSensorItem*>(f.GetItem(0))->colour = 0x800000FF;
  f.DrawItems(255, kIdentity, fx.ctx);
  const auto discs = fx.Calls("hard disc");
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].alpha, 128);
  EXPECT_EQ(discs[0].colour, 0xFFu);
  EXPECT_EQ(discs[0].value, 15.0f);
  EXPECT_EQ(discs[0].matrix[12], 50.0f);
  EXPECT_EQ(discs[0].matrix[13], 140.0f);
  EXPECT_EQ(f.ItemHook15(), 0u) << "the plan view does not draw them";
  // A box height beyond the 32-bit range is clamped.
  static_cast<PlanSensorItem*>(f.GetItem(0))->colour = 0xFF0000FF;
  static_cast<PlanSensorItem*>(f.GetItem(0))->height = INT32_MAX;
  fx.gl.m_calls.clear();
  f.DrawDetail(255, kIdentity, fx.ctx, INT32_MAX, INT32_MAX);
  EXPECT_EQ(fx.Calls("box").at(0).size[2], INT32_MAX);
}

TEST(PlanSensorField, HitTestAndPointerProtocol) {
  Fixture fx;
  CPlanLayoutSensorField f;
  f.m_elevation = 0;
  struct Case {
    int32_t x, y;
    bool hit;
  };
  // The default square at z = 0: its top-left corner counts (one crossing
  // on the right edge), the top-right does not, horizontal edges never do.
  const Case cases[] = {{0, 0, true},     {100, 0, false}, {0, 100, true},  {50, 50, true},
                        {101, 50, false}, {-1, 50, false}, {50, 101, false}};
  PlanDrawContext ctx = fx.ctx;
  for (const Case& c : cases) {
    f.m_flags = kPlanFlagTouchable;
    EXPECT_EQ(f.HitTest(ctx, c.x, c.y, 0, 320, kPixels), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(f.OnPointerDown(ctx, c.x, c.y, 0, 320, kPixels), c.hit ? 2 : 0);
    f.m_flags = 0;
    EXPECT_EQ(f.OnPointerDown(ctx, c.x, c.y, 0, 320, kPixels), 0) << "not touchable";
  }
  // Elevation 255 and style 2: the outline lies on the base but the hit test
  // is at 0.9 of the floor height (288 pixels lower here).
  f.m_elevation = 255;
  f.m_style = 2;
  f.m_flags = kPlanFlagTouchable;
  EXPECT_FALSE(f.HitTest(ctx, 50, 50, 0, 320, kPixels));
  EXPECT_TRUE(f.HitTest(ctx, 50, 50 + 288, 0, 320, kPixels));
  EXPECT_EQ(f.FieldZ(0, 320), 0.0f);
  // Up without a hitting move answers 0; after one, 3 on the field, else 4.
  EXPECT_EQ(f.OnPointerUp(ctx, 50, 338, 0, 320, kPixels), 0);
  EXPECT_EQ(f.OnPointerMove(ctx, 50, 338, 0, 320, kPixels), 2);
  EXPECT_EQ(f.OnPointerUp(ctx, 500, 500, 0, 320, kPixels), 4);
  EXPECT_EQ(f.OnPointerMove(ctx, 50, 338, 0, 320, kPixels), 2);
  EXPECT_EQ(f.OnPointerUp(ctx, 50, 338, 0, 320, kPixels), 3);
  f.m_alpha = 0;
  EXPECT_EQ(f.OnPointerDown(ctx, 50, 338, 0, 320, kPixels), 0) << "alpha 0 is untouchable";
  // Unprojected tests and rotated bounds.
  EXPECT_TRUE(f.ContainsPoint({50, 50}));
  EXPECT_FALSE(f.ContainsPoint({150, 50}));
  EXPECT_EQ(CPlanLayoutSensorField::IntDistance({0, 0}, {30, 40}), 50);
  EXPECT_EQ(f.GetScreenBounds({1, 0, 500, 500}), CQVRect(0, 0, 101, 101));
  // A quarter turn about (500, 500): (dx, dy) to (dy, -dx).
  EXPECT_EQ(f.GetScreenBounds({0, 1, 500, 500}), CQVRect(0, 900, 101, 101));
}

TEST(PlanSensorField, RecordsAndLayoutMessage) {
  // Items travel only in mode 0.
  CPlanLayoutSensorField f;
  PlanSensorItem i = Item(1, 2, 3, 4, 5);
  f.AddItem(&i);
  CMemoryFile one(1024, 1024, 0);
  ASSERT_TRUE(f.Write(one, 1596, 1));
  EXPECT_EQ(one.GetDataSize(), 44u + 32u) << "mode 1: common part with an empty id list, corners";
  one.Open(CQVFile::MODE_READ);
  CPlanLayoutSensorField g;
  g.AddItem(&i);
  ASSERT_TRUE(g.Read(one, 1596, 1));
  EXPECT_EQ(g.GetItemCount(), 0u) << "other modes empty the list";
  // A count the record does not hold fails fast and keeps what was read.
  Bytes rec = plantest::Common();
  rec.I32(1).I32(2).I32(3).I32(4).I32(5).I32(6).I32(7).I32(8).U32(0xFFFFFFFF);
  rec.I32(0).I32(10).I32(20).I32(30).I32(40).U32(50).I32(0).I32(1);
  Bytes msg;
  msg.U32(2).Entity(kPlanTypeSensorField, rec);
  msg.Entity(kPlanTypeVideoMap,
             Bytes().Raw(plantest::Common()).I32(0).I32(0).I32(8).I32(6).U32(129).U32(2));
  msg.I32(5).I32(300).I32(1);
  CPlanLayout layout;
  layout.ReadMessage(*plantest::Message(msg), 0);
  ASSERT_EQ(layout.GetCount(), 2u) << "both stay: IsValid is always true";
  auto* field = static_cast<CPlanLayoutSensorField*>(layout.GetEntity(0));
  EXPECT_EQ(field->GetCorner(3), (PlanPoint{7, 8}));
  EXPECT_EQ(field->GetItemCount(), 1u);
  EXPECT_EQ(field->GetItemField(0, 2), 30);
  auto* map = static_cast<CPlanLayoutVideoMap*>(layout.GetEntity(1));
  EXPECT_EQ(map->GetColumns() * map->GetRows(), 0u) << "129 columns fail the read";
  EXPECT_EQ(map->GetBounds(), CQVRect(0, 0, 8, 6));
  EXPECT_EQ(layout.m_floorHeight, 300);
}

struct VideoFixture : Fixture {
  CPlanLayoutVideoMap map;
  void Draw(int32_t alpha = 255) { map.DrawDetail(alpha, kIdentity, ctx, 0, 320); }
};

TEST(PlanVideoMap, DefaultGridAndMesh) {
  CPlanLayoutVideoMap m;
  EXPECT_EQ(m.m_style, 6);
  EXPECT_EQ(m.m_elevation, 0);
  EXPECT_EQ(m.GetBounds(), CQVRect(0, 0, 400, 300));
  EXPECT_EQ(m.MeshVertexCount(), 72u) << "(6 x 5 - 6) x (4 - 1)";
  EXPECT_EQ(m.GetGridPoint(0, 0), (PlanGridPoint{20, 15, 0, 0, 0}));
  EXPECT_EQ(m.GetGridPoint(4, 3), (PlanGridPoint{380, 285, 0, 1000, 1000}));
  EXPECT_EQ(m.GetGridPoint(1, 2), (PlanGridPoint{110, 195, 0, 250, 666}));
  EXPECT_EQ(m.GetGridPoint(5, 0), PlanGridPoint{});
  EXPECT_EQ(m.GetGridPoint(0, 4), PlanGridPoint{});
  const std::vector<float> v = m.BuildMesh();
  ASSERT_EQ(v.size(), 72u * 5);
  // First cell: P (0,0), R (0,1), Q (1,0), then Q, R, S (1,1).
  const float first[30] = {20,  15, 0, 0,     0, 20, 105, 0, 0, 0.333f, 110, 15,  0, 0.25f, 0,
                           110, 15, 0, 0.25f, 0, 20, 105, 0, 0, 0.333f, 110, 105, 0, 0.25f, 0.333f};
  for (int k = 0; k < 30; k++) EXPECT_FLOAT_EQ(v[k], first[k]) << k;
  // The last vertex is grid point (4, 3) with texture (1, 1).
  const float* last = &v[71 * 5];
  EXPECT_EQ(last[0], 380.0f);
  EXPECT_EQ(last[1], 285.0f);
  EXPECT_EQ(last[3], 1.0f);
  EXPECT_EQ(last[4], 1.0f);
  // Grid positions on a rectangle at the limits: computed wide, clamped.
  m.m_rect = CQVRect(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX);
  m.m_grid[0].u = INT32_MAX;
  m.m_grid[0].v = INT32_MIN;
  EXPECT_EQ(m.GetGridPoint(0, 0).u, INT32_MAX);
  EXPECT_EQ(m.GetGridPoint(0, 0).v, INT32_MIN);
}

TEST(PlanVideoMap, DrawsTheCameraFoundById) {
  VideoFixture f;
  f.Draw();
  EXPECT_TRUE(f.gl.m_calls.empty()) << "no camera";
  EXPECT_TRUE(f.gl.m_prepared.empty());
  EXPECT_EQ(f.map.m_meshBuffer, kPlanNoBuffer);
  // A camera named through the delegate part, without a picture yet.
  CRenderDelegate* delegate = f.map.GetRenderDelegate();
  ASSERT_EQ(delegate, static_cast<CRenderDelegate*>(&f.map));
  delegate->SetSurface(77);
  f.Draw();
  EXPECT_EQ(f.gl.m_prepared, std::vector<uint32_t>{77});
  EXPECT_TRUE(f.gl.m_calls.empty());
  EXPECT_EQ(f.map.m_meshBuffer, kPlanNoBuffer) << "no mesh before a picture";
  // With a picture: the mesh once, then the video on it.
  f.gl.m_pictures.insert(77);
  f.Draw();
  f.Draw(128);
  const auto videos = f.Calls("video");
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].texture, 77u);
  EXPECT_EQ(videos[0].count, 72u);
  EXPECT_EQ(videos[0].buffer, f.map.m_meshBuffer);
  EXPECT_EQ(videos[0].alpha, 255);
  EXPECT_EQ(videos[1].alpha, 128);
  EXPECT_EQ(f.gl.m_buffers.size(), 1u) << "the mesh is built once";
  EXPECT_EQ(f.gl.Buffer(f.map.m_meshBuffer), f.map.BuildMesh());
  // Entity alpha 128 in a layout of full strength: about half.
  f.map.m_alpha = 128;
  f.Draw();
  EXPECT_EQ(f.Calls("video").back().alpha, 128);
  // A picture filling only part of its texture (a decoder's padded planes):
  // the mesh is made again with the texture coordinates scaled to it.
  const int32_t whole = f.map.m_meshBuffer;
  f.gl.m_pictureScale[0] = 0.5f;
  f.gl.m_pictureScale[1] = 0.75f;
  f.Draw();
  EXPECT_EQ(f.gl.m_deleted, std::vector<int32_t>{whole});
  const std::vector<float>& scaled = f.gl.Buffer(f.map.m_meshBuffer);
  ASSERT_EQ(scaled.size(), 72u * 5);
  EXPECT_EQ(scaled[71 * 5 + 3], 0.5f);
  EXPECT_EQ(scaled[71 * 5 + 4], 0.75f);
  EXPECT_EQ(f.Calls("video").back().buffer, f.map.m_meshBuffer);
  f.Draw();
  EXPECT_EQ(f.gl.m_deleted.size(), 1u) << "an unchanged share keeps the mesh";
  f.gl.m_pictureScale[0] = f.gl.m_pictureScale[1] = 1.0f;
  // The camera gone (its surface no longer found), or detached: nothing.
  f.gl.m_calls.clear();
  f.gl.m_pictures.clear();
  f.Draw();
  EXPECT_TRUE(f.gl.m_calls.empty());
  f.gl.m_pictures.insert(77);
  delegate->SetSurface(0);
  f.Draw();
  EXPECT_TRUE(f.gl.m_calls.empty());
  // After a lost context the mesh is made again; the destructor queues it.
  delegate->SetSurface(77);
  f.map.ReleaseGL();
  const size_t made = f.gl.m_buffers.size();
  f.Draw();
  EXPECT_EQ(f.gl.m_buffers.size(), made + 1);
  const int32_t mesh = f.map.m_meshBuffer;
  {
    CPlanLayoutVideoMap* gone = new CPlanLayoutVideoMap();
    gone->SetSurface(77);
    gone->DrawDetail(255, kIdentity, f.ctx, 0, 320);
    const int32_t name = gone->m_meshBuffer;
    delete gone;
    EXPECT_EQ(f.gl.m_queued, std::vector<int32_t>{name});
  }
  EXPECT_NE(mesh, kPlanNoBuffer);
}

TEST(PlanVideoMap, GridLimitsAndShortRecords) {
  auto read = [](uint32_t columns, uint32_t rows, uint32_t points) {
    Bytes b = plantest::Common();
    b.I32(0).I32(0).I32(1000).I32(1000).U32(columns).U32(rows);
    for (uint32_t i = 0; i < points; i++) b.I32(i).I32(i).I32(0).I32(i).I32(i);
    CMemoryFile f(1024, 1024, 0);
    f.Write(b.data(), (uint32_t)b.size());
    f.Open(CQVFile::MODE_READ);
    auto m = std::make_unique<CPlanLayoutVideoMap>();
    const int ok = m->Read(f, 1596, 0);
    return std::make_pair(ok, std::move(m));
  };
  auto [ok128, big] = read(128, 128, 128 * 128);
  EXPECT_TRUE(ok128);
  EXPECT_EQ(big->MeshVertexCount(), (6u * 128 - 6) * 127);
  EXPECT_EQ(big->GetGridPoint(127, 127).s, 128 * 128 - 1);
  for (auto [c, r] : {std::pair<uint32_t, uint32_t>{129, 2}, {2, 129}, {0xFFFFFFFF, 0xFFFFFFFF}}) {
    auto [ok, m] = read(c, r, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(m->GetColumns(), 0u);
    EXPECT_EQ(m->MeshVertexCount(), 0u);
  }
  // Short: the points not read are zero; 1 x n draws nothing.
  auto [okShort, part] = read(2, 2, 3);
  EXPECT_FALSE(okShort);
  EXPECT_EQ(part->GetGridPoint(1, 1), PlanGridPoint{});
  EXPECT_EQ(part->GetGridPoint(0, 1).s, 2);
  for (auto [c, r] : {std::pair<uint32_t, uint32_t>{1, 5}, {5, 1}}) {
    VideoFixture f;
    auto [ok, m] = read(c, r, c * r);
    EXPECT_TRUE(ok);
    m->SetSurface(3);
    f.gl.m_pictures.insert(3);
    m->DrawDetail(255, kIdentity, f.ctx, 0, 320);
    EXPECT_TRUE(f.Calls("video").empty());
    EXPECT_EQ(m->m_meshBuffer, kPlanNoBuffer);
  }
}

TEST(PlanVideoMap, EditingOperations) {
  CPlanLayoutVideoMap m;
  PlanPoint pts[24];
  EXPECT_EQ(m.GetOutlinePoints(pts, 24), 24u);
  EXPECT_EQ(pts[0], (PlanPoint{0, 0}));
  EXPECT_EQ(pts[2], (PlanPoint{399, 299}));
  EXPECT_EQ(pts[4], (PlanPoint{20, 15}));
  EXPECT_EQ(m.GetOutlinePoints(pts, 3), 3u);
  m.MovePoint(4 + 6, 200, 150, 9);  // point (1, 1) to the centre
  EXPECT_EQ(m.GetGridPoint(1, 1), (PlanGridPoint{200, 150, 9, 250, 333}));
  m.SetTexturePoint(4 + 6, 1, 2);
  EXPECT_EQ(m.GetGridPoint(1, 1).t, 2);
  m.MovePoint(2, 799, 599, 0);  // the bottom-right corner; the top-left stays
  EXPECT_EQ(m.GetBounds(), CQVRect(0, 0, 800, 600));
  m.Rotate90(false);
  EXPECT_EQ(m.GetBounds(), CQVRect(0, 0, 600, 800));
  EXPECT_EQ(m.m_grid[0].u, 1000 - 50);
  EXPECT_EQ(m.m_grid[0].v, 50);
  m.Rotate90(true);
  EXPECT_EQ(m.m_grid[0].u, 50);
  EXPECT_EQ(m.m_grid[0].v, 50);
  m.m_rect.width = 0;
  m.MovePoint(4, 1, 1, 1);  // no width: left alone rather than divided by 0
  EXPECT_EQ(m.m_grid[0].z, 0);
}

}  // namespace
