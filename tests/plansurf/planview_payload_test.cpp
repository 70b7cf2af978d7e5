// The plan view's creation payload, written by surfwire.py: layouts, label
// areas, the type-60 view fields and entity assignments.
#include <gtest/gtest.h>

#include <string>

#include "plan/planlayout.h"
#include "plansurf/surf_planview.h"
#include "surf/scenerunner/scenerunner.h"

namespace {

class PlanViewPayload : public ::testing::Test {
 protected:
  void SetUp() override { RegisterPlanSurfTypes(); }
  CSurfPlanView1* Build(const std::string& payload, int code = 32, uint32_t style = 0) {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(5, " + std::to_string(code) +
                    ", (0, 0, 200, 100), style=" + std::to_string(style) + ", payload=" + payload +
                    "))])");
    return dynamic_cast<CSurfPlanView1*>(runner.Find(5));
  }
  surftest::CSceneRunner runner{200, 100};
};

const char* kSquare = "plan_polygon([(0, 0), (100, 0), (100, 100), (0, 100)])";

TEST_F(PlanViewPayload, TypeThirtyTwoReadsLayoutsAndAreasAndKeepsScale200) {
  CSurfPlanView1* v = Build(std::string("planview_payload(32, [plan_layout([") + kSquare +
                            "], base=300), plan_layout([" + kSquare + ", " + kSquare +
                            "], base=-20)], areas=((1, 2, 3, 4), (5, 6, 7, 8)))");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->GetLayoutCount(), 2u);
  EXPECT_EQ(v->GetLayout(0)->GetCount(), 1u);
  EXPECT_EQ(v->GetLayout(1)->GetCount(), 2u);
  EXPECT_EQ(v->GetLayout(0)->m_base, 300);
  EXPECT_EQ(v->GetLabelArea(0), CQVRect(1, 2, 3, 4));
  EXPECT_EQ(v->GetLabelArea(1), CQVRect(5, 6, 7, 8));
  EXPECT_EQ(v->GetZoomScale(), 200);
  EXPECT_EQ(v->GetLayoutAlpha(0), 255);
  EXPECT_EQ(v->GetLayoutAlpha(-1), 255);
  EXPECT_EQ(v->GetLayoutAlpha(2), 255);
}

TEST_F(PlanViewPayload, TypeSixtyReadsAlphasViewAndAssignments) {
  CSurfPlanView1* v = Build(
      std::string("planview_payload(60, [plan_layout([") + kSquare + ", " + kSquare +
          "])], alphas=[77], areas=((1, 2, 3, 4), (5, 6, 7, 8)), pan=(-7, 9), tilt=12500, "
          "rotation=-400000, scale=3000, assignments=[(0, 0, 1, 0x123456), (0, 1, 2, 0x654321), "
          "(0, 0, 3, 99), (0, 1, 4, 11), (0, 1, 5, 22), (0, 0, 6, 5), (1, 0, 1, 1), (0, 2, 1, 1), "
          "(-1, 0, 3, 1)])",
      60);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->GetLayoutCount(), 1u);
  EXPECT_EQ(v->GetLayoutAlpha(0), 77);
  EXPECT_EQ(v->GetLabelArea(1), CQVRect(5, 6, 7, 8));
  EXPECT_EQ(v->GetPanX(), -7.0f);
  EXPECT_EQ(v->GetPanY(), 9.0f);
  EXPECT_FLOAT_EQ(v->GetTiltAngle(), 12.5f);
  EXPECT_FLOAT_EQ(v->GetRotationAngle(), -400.0f);
  EXPECT_EQ(v->GetZoomScale(), 3000);
  CPlanLayoutEntity* a = v->GetLayout(0)->GetEntity(0);
  CPlanLayoutEntity* b = v->GetLayout(0)->GetEntity(1);
  EXPECT_EQ(a->m_outlineColour, 0x123456u);
  EXPECT_EQ(b->m_fillColour, 0x654321u);
  EXPECT_EQ(a->m_alpha, 99);
  EXPECT_EQ(b->m_outlineBoost, 11);
  EXPECT_EQ(b->m_fillBoost, 22);
  // Field 6, layout 1, entity 2 and layout -1 name nothing.
  EXPECT_EQ(b->m_alpha, 255);
  EXPECT_EQ(a->m_fillColour, 0xFFFFFFu);
}

TEST_F(PlanViewPayload, NineLayoutsReadEightThenMisreadEightReadsAreas) {
  const std::string layouts = std::string("[plan_layout([") + kSquare + "])] * ";
  CSurfPlanView1* v =
      Build("planview_payload(32, " + layouts + "8, areas=((9, 2, 3, 4), (5, 6, 7, 8)))");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetLayoutCount(), 8u);
  EXPECT_EQ(v->GetLabelArea(0), CQVRect(9, 2, 3, 4));
  EXPECT_EQ(v->GetLabelArea(1), CQVRect(5, 6, 7, 8));
  // The ninth layout's words are read as the label areas.
  runner.FeedExpr("message(PAYLOAD, u32(5) + planview_payload(32, " + layouts +
                  "9, areas=((9, 2, 3, 4), (5, 6, 7, 8))))");
  EXPECT_EQ(v->GetLayoutCount(), 8u);
  EXPECT_EQ(v->GetLabelArea(0).x, 1);  // the ninth layout's entity count
  EXPECT_NE(v->GetLabelArea(1), CQVRect(5, 6, 7, 8));
}

TEST_F(PlanViewPayload, LayoutsDrawInOrderOfTheirBase) {
  CSurfPlanView1* v =
      Build(std::string("planview_payload(32, [plan_layout([") + kSquare +
            "], base=300), plan_layout([], base=-20), plan_layout([" + kSquare + "], base=0)])");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetLayout(1)->m_base, -20);
  EXPECT_EQ(v->GetEntity((2u << 24) | 0), v->GetLayout(2)->GetEntity(0));
  EXPECT_EQ(v->GetEntity((2u << 24) | 1), nullptr);
  EXPECT_EQ(v->GetEntity(3u << 24), nullptr);
}

// The fit and the view matrix without drawing: at rotation and tilt 0 the
// matrix is translate x scale, so its diagonal is the scale s = f / 1000.
TEST_F(PlanViewPayload, FitGivesTheScaleAndNoAreaGivesNoPlan) {
  CSurfPlanView1* v = Build(std::string("planview_payload(32, [plan_layout([") + kSquare + "])])");
  ASSERT_NE(v, nullptr);
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, m[16];
  v->SetZoomScale(1000);
  // 800 x 400 on the 1000 x 1000 plan rectangle: f = 400.
  ASSERT_TRUE(v->BuildViewMatrix(identity, 0, 0, 800, 400, m));
  EXPECT_FLOAT_EQ(m[0], 0.4f);
  EXPECT_FLOAT_EQ(m[5], 0.4f);
  // Centre: (400 - 500 x 0.4, 200 - 500 x 0.4).
  EXPECT_FLOAT_EQ(m[12], 200.0f);
  EXPECT_FLOAT_EQ(m[13], 0.0f);
  // The zoom scale 200 draws a fifth of it: f = 400 x 200 / 1000.
  v->SetZoomScale(200);
  ASSERT_TRUE(v->BuildViewMatrix(identity, 0, 0, 800, 400, m));
  EXPECT_FLOAT_EQ(m[0], 0.08f);
  // Fitting to the plan ignores the zoom scale: the square (0..100) fills
  // the height.
  v->SetStyle(v->GetStyle() | PLANVIEW_STYLE_FIT);
  const CQVRect bounds = v->GetPlanBounds();
  ASSERT_GT(bounds.height, 0);
  ASSERT_TRUE(v->BuildViewMatrix(identity, 0, 0, 800, 400, m));
  EXPECT_FLOAT_EQ(m[0], (float)(400 * 1000 / bounds.height) / 1000.0f);
  // No area: nothing to fit into.
  EXPECT_FALSE(v->BuildViewMatrix(identity, 0, 0, 0, 400, m));
  EXPECT_FALSE(v->BuildViewMatrix(identity, 0, 0, 800, 0, m));
  EXPECT_FALSE(v->BuildViewMatrix(identity, 0, 0, -5, 400, m));
}

}  // namespace
