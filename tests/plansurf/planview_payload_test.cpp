// The plan view's creation payload, written by surfwire.py: layouts, label
// areas, the type-60 view fields and entity assignments.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
