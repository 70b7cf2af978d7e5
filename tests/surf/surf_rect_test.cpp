// The rectangle surface's payload, corner radius and bars.
#include "surftest.h"

namespace {

class SurfRectTest : public SurfTest {
 protected:
  CSurfRect* Rect(uint32_t id) { return dynamic_cast<CSurfRect*>(Find(id)); }
};

TEST_F(SurfRectTest, PayloadPerKind) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 1, payload=rect_payload(1, 0x010203, 0x040506, 9))),"
      " (0, Record(2, 41, payload=rect_payload(41, 1, 2, 3, border=7))),"
      " (0, Record(3, 47, payload=rect_payload(47, 1, 2, 3, shape=5))),"
      " (0, Record(4, 58, payload=rect_payload(58, 1, 2, 3, border=4, shape=6, ring=8))),"
      " (0, Record(5, 69, payload=rect_payload(69, 1, 2, 3, border=4, shape=6, alpha0=10, "
      "alpha1=20))),"
      " (0, Record(6, 1, payload=rect_payload(1, 0xFFFFFF, 0, 255)))])");
  struct Case {
    uint32_t id, c0, c1;
    int32_t radius, border, shape, ring;
    uint32_t a0, a1;
  } cases[] = {
      {1, 0x010203, 0x040506, 9, 0, -1, 0, 255, 255},
      {2, 1, 2, 3, 7, -1, 0, 255, 255},
      {3, 1, 2, 3, 0, 5, 0, 255, 255},
      {4, 1, 2, 3, 4, 6, 8, 255, 255},
      {5, 1, 2, 3, 4, 6, 0, 10, 20},
      {6, 0xFFFFFF, 0, 255, 0, -1, 0, 255, 255},  // the record after a 69 stays in step
  };
  for (const Case& c : cases) {
    CSurfRect* r = Rect(c.id);
    ASSERT_NE(r, nullptr) << c.id;
    const uint32_t kinds[] = {1, 41, 47, 58, 69, 1};
    EXPECT_EQ(r->GetKind(), kinds[c.id - 1]);
    EXPECT_EQ(r->GetColor(0), c.c0) << c.id;
    EXPECT_EQ(r->GetColor(1), c.c1) << c.id;
    EXPECT_EQ(r->GetRadius(), c.radius) << c.id;
    EXPECT_EQ(r->GetBorder(), c.border) << c.id;
    EXPECT_EQ(r->GetShapeParam(), c.shape) << c.id;
    EXPECT_EQ(r->GetRingOffset(), c.ring) << c.id;
    EXPECT_EQ(r->GetStopAlpha(0), c.a0) << c.id;
    EXPECT_EQ(r->GetStopAlpha(1), c.a1) << c.id;
  }
}

TEST_F(SurfRectTest, UpdateThatOnlyChangesTheShapeParameterAsksForNoRedraw) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 47, payload=rect_payload(47, 1, 2, 3, shape=5)))])");
  CSurfRect* r = Rect(1);
  r->SetFlags(0);
  runner.Root()->SetFlags(0);
  runner.FeedExpr("repeated(PAYLOAD, [u32(1) + rect_payload(47, 1, 2, 3, shape=9)])");
  EXPECT_EQ(r->GetShapeParam(), 9);
  EXPECT_EQ(r->GetFlags() & (SURF_FLAG_CONTENT | SURF_FLAG_REDRAW), 0u);
  EXPECT_EQ(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  runner.FeedExpr("repeated(PAYLOAD, [u32(1) + rect_payload(47, 1, 2, 4, shape=9)])");
  EXPECT_EQ(r->GetFlags() & (SURF_FLAG_CONTENT | SURF_FLAG_REDRAW),
            SURF_FLAG_CONTENT | SURF_FLAG_REDRAW);
  EXPECT_NE(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
}

TEST_F(SurfRectTest, CornerRadiusFitsTheRectangle) {
  struct Case {
    int32_t radius, w, h, want;
  } cases[] = {
      {40, 60, 30, 14},  // half of 30, less 1
      {3, 4, 4, 1},      // below 2: the square path
      {10, 60, 30, 10}, {15, 60, 30, 14}, {14, 60, 30, 14},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CSurfRect::FitRadius(c.radius, c.w, c.h), c.want) << c.radius;
}

class Levels : public CSurfLevelSource {
 public:
  int IsPlayerActive() override { return player; }
  int IsServerActive() override { return server; }
  int GetServerLevel(int32_t* level) override {
    *level = serverLevel;
    return 1;
  }
  int GetPlayerLevel(int32_t* level) override {
    *level = playerLevel;
    return 1;
  }
  int32_t GetPlayerProgress() override { return progress; }
  int player = 0, server = 0, serverLevel = 0, playerLevel = 0, progress = 0;
};

TEST_F(SurfRectTest, LevelBarFollowsTheLevelSourceEvery125Ms) {
  Levels levels;
  SetSurfLevelSource(&levels);
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 200, 20), children=[Record(2, 1, (0, 0, 0, 20),"
      " style=0x10000, payload=rect_payload(1, 0xFF))]))])");
  CSurfRect* bar = Rect(2);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(runner.Scene()->CountTimers(bar), 1);
  runner.Advance(0);
  runner.Advance(125);
  EXPECT_EQ(bar->GetRect(0).width, 0);  // nothing active: nothing moves
  levels.server = 1;
  levels.serverLevel = 150;  // limited to 100
  runner.Advance(125);       // the timer starts a move of 50 ms to the full width
  runner.Advance(25);
  EXPECT_GT(bar->GetRect(0).width, 0);
  EXPECT_LT(bar->GetRect(0).width, 200);
  runner.Advance(25);
  EXPECT_EQ(bar->GetRect(0), CQVRect(0, 0, 200, 20));
  levels.serverLevel = 25;
  runner.Advance(125);  // shrinking takes the bar's period
  runner.Advance(62);
  EXPECT_GT(bar->GetRect(0).width, 50);
  runner.Advance(63);
  EXPECT_EQ(bar->GetRect(0).width, 50);
  levels.server = 0;
  levels.player = 1;
  levels.playerLevel = 50;
  runner.Advance(125);
  runner.Advance(50);
  EXPECT_EQ(bar->GetRect(0).width, 100);
  SetSurfLevelSource(nullptr);
  runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(1)])");
  runner.Frame();
  EXPECT_FALSE(runner.Scene()->HasTimers());
}

TEST_F(SurfRectTest, ProgressBarAndAFlatBar) {
  Levels levels;
  levels.player = 1;
  levels.progress = 30;
  SetSurfLevelSource(&levels);
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 12), children=[Record(2, 1, (5, 0, 10, 0),"
      " style=0x20000, payload=rect_payload(1, 0xFF))]))])");
  CSurfRect* bar = Rect(2);
  runner.Advance(0);
  runner.Advance(125);
  runner.Advance(50);  // growing takes 50 ms
  // A bar without height starts at x 1 and takes a radius of half the
  // parent's height less one.
  EXPECT_EQ(bar->GetRect(0), CQVRect(1, 0, 30, 12));
  EXPECT_EQ(bar->GetRadius(), 5);
  SetSurfLevelSource(nullptr);
}

}  // namespace
