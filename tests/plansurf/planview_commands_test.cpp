// The plan view's controller commands (20185 sub-commands, entity
// operations, the jog of 20153) and the animations they start, on the scene
// runner's clock without GL; reports decoded by surfwire.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/planlayout.h"
#include "plansurf/surf_planview.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_animation.h"

namespace {

const char* kPlan =
    "planview_payload(60, [plan_layout([plan_polygon([(0, 0), (100, 0), (100, 100)], "
    "outline=0x000010, fill=0x001000), plan_polygon([(0, 0), (10, 0), (10, 10)])]), "
    "plan_layout([plan_polygon([(0, 0), (50, 0), (50, 50)])])], rotation=350000, tilt=10000, "
    "scale=1000)";

class PlanViewCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPlanSurfTypes();
    runner.FeedExpr(std::string("tree(APPEND_TREE, [(0, Record(5, 60, (0, 0, 200, 100), "
                                "payload=") +
                    kPlan + "))])");
    v = dynamic_cast<CSurfPlanView1*>(runner.Find(5));
    ASSERT_NE(v, nullptr);
  }
  void Sub(const std::string& words) { runner.FeedExpr("plan_custom(5, " + words + ")"); }
  CSurfAnimation* Find(uint32_t type, uint32_t key = 0, uint32_t second = 0) {
    for (CSurfAnimation* a = v->GetAnimations(); a; a = a->GetNext())
      if (a->GetType() == type && a->GetKey() == key && a->GetSecondKey() == second &&
          !a->IsCancelled())
        return a;
    return nullptr;
  }
  int CountAnimations() {
    int n = 0;
    for (CSurfAnimation* a = v->GetAnimations(); a; a = a->GetNext()) n += !a->IsCancelled();
    return n;
  }
  CPlanLayoutEntity* Entity(uint32_t layout, uint32_t index) {
    return v->GetLayout(layout)->GetEntity(index);
  }
  // Both passes at the current time, then after ms.
  void Run(int64_t ms) {
    runner.Advance(0);
    runner.Advance(ms);
  }

  surftest::CSceneRunner runner{200, 100};
  CSurfPlanView1* v = nullptr;
};

TEST(PlanViewTurn, ShortestWayTargets) {
  struct {
    int32_t c, d, want;
  } cases[] = {
      {3500, 10000, 3700}, {0, 170000, 1700},  {0, 180000, 1800}, {0, 180001, -1799},
      {0, 190000, -1700},  {0, -190000, 1700}, {-3600, 0, -3600}, {36000, 10000, 36100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CSurfPlanView1::ShortestTurnTarget(c.c, c.d), c.want) << c.c << " " << c.d;
  // Unbounded angles: the target stays within half a turn of c x 100 after
  // whole turns, whatever the words (no 32-bit wrap, no long loops).
  const int32_t extremes[] = {INT32_MIN, -2000000000, -1, 0, 1, 123456789, INT32_MAX};
  for (int32_t c : extremes) {
    for (int32_t d : extremes) {
      const int64_t t = CSurfPlanView1::ShortestTurnTarget(c, d);
      const int64_t here = (int64_t)c * 100;
      if (here + 180000 > (int64_t)INT32_MAX * 100 || here - 180000 < (int64_t)INT32_MIN * 100)
        continue;  // the target may lie beyond the i32 range and is clamped
      // Some v with v / 100 = t is d moved by whole turns to within half a
      // turn of c x 100.
      bool found = false;
      for (int64_t r = -99; r <= 99 && !found; r++) {
        const int64_t v = t * 100 + r;
        found = v / 100 == t && ((int64_t)d - v) % 360000 == 0 && v <= here + 180000 &&
                v >= here - 180000;
      }
      EXPECT_TRUE(found) << c << " " << d << " -> " << t;
    }
  }
}

TEST_F(PlanViewCommands, CameraAnimationTargetsAndTruncation) {
  Sub("2, 1500, -2500, 45000, 10000, 2000, 400");
  ASSERT_NE(Find(41), nullptr);
  EXPECT_EQ(Find(41)->GetTarget(), 1);
  EXPECT_EQ(Find(42)->GetTarget(), -2);
  EXPECT_EQ(Find(43)->GetStart(), 100);
  EXPECT_EQ(Find(43)->GetTarget(), 450);
  // From 350 degrees, 10 degrees is 20 degrees further on.
  EXPECT_EQ(Find(44)->GetStart(), 3500);
  EXPECT_EQ(Find(44)->GetTarget(), 3700);
  EXPECT_EQ(Find(45)->GetStart(), 1000);
  EXPECT_EQ(Find(45)->GetTarget(), 2000);
  EXPECT_EQ(Find(44)->GetEasing(), (uint32_t)SURF_EASE_SCURVE);
  Run(400);
  EXPECT_EQ(v->GetPanX(), 1.0f);
  EXPECT_EQ(v->GetPanY(), -2.0f);
  EXPECT_FLOAT_EQ(v->GetTiltAngle(), 45.0f);
  EXPECT_FLOAT_EQ(v->GetRotationAngle(), 370.0f);
  EXPECT_EQ(v->GetZoomScale(), 2000);
}

TEST_F(PlanViewCommands, EntityOperations) {
  const uint32_t ref1 = 1;  // layout 0, entity 1
  // 1 and 2: colour animations keyed by the reference.
  Sub("1, 0, 1, 1, 0x0000FF, 100");
  Sub("1, 0, 1, 2, 0x00FF00, 100");
  ASSERT_NE(Find(39, ref1), nullptr);
  ASSERT_NE(Find(40, ref1), nullptr);
  // 4 and 5: outline and fill alpha.
  Sub("1, 0, 1, 4, 100, 100");
  Sub("1, 0, 1, 5, 50, 100");
  EXPECT_EQ(Find(50, ref1)->GetEasing(), (uint32_t)SURF_EASE_LINEAR);
  Run(100);
  EXPECT_EQ(Entity(0, 1)->m_outlineColour, 0x0000FFu);
  EXPECT_EQ(Entity(0, 1)->m_fillColour, 0x00FF00u);
  EXPECT_EQ(Entity(0, 1)->m_outlineAlpha, 100);
  EXPECT_EQ(Entity(0, 1)->m_fillAlpha, 50);
  // Untouched: the other entities.
  EXPECT_EQ(Entity(0, 0)->m_outlineColour, 0x000010u);
  EXPECT_EQ(Entity(1, 0)->m_fillAlpha, 255);

  // 3: alpha 255 to 128; the second alpha at once, a re-sort at the first
  // step (translucent), and again when done.
  v->GetLayout(0)->m_orderDirty = 0;
  Sub("1, 0, 0, 3, 128, 100");
  EXPECT_EQ(Entity(0, 0)->m_secondAlpha, 128);
  EXPECT_EQ(v->GetLayout(0)->m_orderDirty, 0u);
  Run(10);
  EXPECT_LT(Entity(0, 0)->m_alpha, 255);
  EXPECT_EQ(v->GetLayout(0)->m_orderDirty, 1u);
  v->GetLayout(0)->m_orderDirty = 0;
  runner.Advance(10);
  EXPECT_EQ(v->GetLayout(0)->m_orderDirty, 0u);
  runner.Advance(100);
  EXPECT_EQ(Entity(0, 0)->m_alpha, 128);
  EXPECT_EQ(v->GetLayout(0)->m_orderDirty, 1u);

  // 6: item fields; field 7 has no type of its own (type 0).
  Sub("1, 1, 0, 6, 3, 3, 200, 0, 40, 6, 70, 7, 9");
  EXPECT_NE(Find(79, 1u << 24, 3), nullptr);
  EXPECT_NE(Find(85, 1u << 24, 3), nullptr);
  EXPECT_NE(Find(0, 1u << 24, 3), nullptr);
  EXPECT_EQ(Find(79, 1u << 24, 3)->GetEasing(), (uint32_t)SURF_EASE_SCURVE);
}

TEST_F(PlanViewCommands, ReferencesThatNameNoEntityChangeNothing) {
  const int before = CountAnimations();
  // Layout 8 (and any index not below the count), entity beyond the
  // layout, negative indexes, an entity index beyond 24 bits that would
  // wrap into another reference, unknown operations.
  for (const char* words :
       {"1, 8, 0, 1, 255, 10", "1, 2, 0, 1, 255, 10", "1, 0, 2, 1, 255, 10", "1, -1, 0, 3, 0, 10",
        "1, 0, -1, 3, 0, 10", "1, 0, 0x1000001, 3, 0, 10", "1, 0, 0, 7, 0, 10", "1, 0, 0, 0, 0, 10",
        "0", "4", "6, 1, 2", "3, 2, 0, 10", "3, -1, 0, 10"})
    Sub(words);
  EXPECT_EQ(CountAnimations(), before);
  EXPECT_EQ(Entity(0, 0)->m_secondAlpha, 255);
  EXPECT_EQ(Entity(0, 1)->m_secondAlpha, 255);
}

TEST_F(PlanViewCommands, LayoutAlphaAndLabelAreas) {
  Sub("3, 1, 0, 100");
  ASSERT_NE(Find(47, 1), nullptr);
  Run(100);
  EXPECT_EQ(v->GetLayoutAlpha(1), 0);
  EXPECT_EQ(v->GetLayoutAlpha(0), 255);
  Sub("5, 1, 10, 20, 30, 40");
  Sub("5, 2, 1, 2, 3, 4");
  EXPECT_EQ(v->GetLabelArea(1), CQVRect(10, 20, 30, 40));
  EXPECT_EQ(v->GetLabelArea(0), CQVRect(0, 0, 0, 0));
}

TEST_F(PlanViewCommands, JogTurnsAndTiltsAndReportsWhenItStops) {
  // Rate 0 stops and reports once, with the current angles.
  runner.FeedExpr("message(JOG, jog(5, 2, 0, 0, 0, 0))");
  EXPECT_EQ(runner.TakeReports(),
            std::vector<std::string>{"id=20185 surface=5 code=2 words=0,0,0,10000,350000,1000"});
  // A turn at 100 tenths a second, from 350 degrees downwards.
  runner.FeedExpr("message(JOG, jog(5, 2, 0, 0, 100, 0))");
  Run(1000);
  EXPECT_FLOAT_EQ(v->GetRotationAngle(), 340.0f);
  runner.FeedExpr("message(JOG, jog(5, 2, 0, 0, 0, 0))");
  EXPECT_EQ(Find(54), nullptr);
  EXPECT_EQ(runner.TakeReports().size(), 1u);
  // The tilt jog stops at 0 and at 90 degrees.
  runner.FeedExpr("message(JOG, jog(5, 1, 0, 0, 100, 0))");
  Run(3000);
  EXPECT_EQ(v->GetTiltAngle(), 0.0f);
  EXPECT_EQ(Find(53), nullptr);
  runner.FeedExpr("message(JOG, jog(5, 1, 0, 0, -1000, 0))");
  Run(1000);
  runner.Advance(1000);
  EXPECT_EQ(v->GetTiltAngle(), 90.0f);
  EXPECT_EQ(Find(53), nullptr);
  EXPECT_EQ(runner.TakeReports().size(), 0u);
}

TEST_F(PlanViewCommands, ViewReportClampsPansAndAngles) {
  runner.FeedExpr(
      "message(PAYLOAD, u32(5) + planview_payload(60, [plan_layout([])], pan=(3000000, "
      "-3000000), tilt=-2147483648, rotation=2147483647, scale=7))");
  runner.FeedExpr("message(JOG, jog(5, 0, 0, 0, 0, 0))");
  EXPECT_EQ(runner.TakeReports(),
            std::vector<std::string>{"id=20185 surface=5 code=2 words=0,2147483647,-2147483648,"
                                     "-2147483648,2147483647,7"});
}

}  // namespace
