// The plan view's label children without GL: links by index, the label
// layout (edge columns and rows, radial and centred places, gliding), the
// anchor reports and the render delegate a label hands to a camera. The
// entities' screen positions are set by the test where a frame would
// project them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/rendercontext.h"
#include "mediasurf/surf_rtsp.h"
#include "plan/plantext.h"
#include "plan/planvideomap.h"
#include "plansurf/surf_planlabel.h"
#include "plansurf/surf_planview.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surfscene.h"

namespace {

class PlanLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPlanSurfTypes();
    RegisterMediaSurfTypes();
  }
  // A 400 x 300 plan view (id 5) with one layout of the given entities, the
  // label area of both orientations and the label records as children.
  CSurfPlanView1* Build(const std::string& entities, const std::string& labels,
                        const std::string& area = "(0, 0, 400, 300)") {
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(5, 32, (0, 0, 400, 300), payload="
        "planview_payload(32, [plan_layout([" +
        entities + "])], areas=(" + area + ", " + area + ")), children=[" + labels + "]))])");
    view = dynamic_cast<CSurfPlanView1*>(runner.Find(5));
    return view;
  }
  // A label record: id, placement code in both orientations, rectangle.
  static std::string Label(uint32_t id, int entity, uint32_t code, const std::string& rect,
                           uint32_t extraStyle = 0) {
    const uint32_t style = (code << 16) | (code << 24) | extraStyle;
    return "Record(" + std::to_string(id) + ", 35, " + rect + ", style=" + std::to_string(style) +
           ", payload=plan_label(0, " + std::to_string(entity) + ")),";
  }
  static std::string Texts(int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += "plan_text('t', 0, 0),";
    return out;
  }
  // Where a frame would have projected entity i.
  void Place(int i, int32_t x, int32_t y) {
    auto* anchor = static_cast<CPlanLayoutAnchor*>(view->GetLayout(0)->GetEntity(i));
    anchor->m_screen = PackPlanPoint(x, y);
  }
  CPlanLayoutAnchor* Entity(int i) {
    return static_cast<CPlanLayoutAnchor*>(view->GetLayout(0)->GetEntity(i));
  }
  CSurfPlanViewOverlay* L(uint32_t id) {
    return dynamic_cast<CSurfPlanViewOverlay*>(runner.Find(id));
  }
  void Layout(uint32_t orientation = 0) {
    RenderContext ctx;
    ctx.orientation = orientation;
    view->LayoutLabels(ctx);
  }

  surftest::CSceneRunner runner{400, 300};
  CSurfPlanView1* view = nullptr;
};

TEST_F(PlanLabels, EdgeColumnSpreadsNeighbours) {
  ASSERT_TRUE(Build(Texts(2), Label(7, 0, 2, "(5, 5, 60, 40)") + Label(8, 1, 2, "(5, 5, 60, 40)")));
  Place(0, 100, 100);
  Place(1, 100, 103);
  Layout();
  // 3 pixels apart, 40 high: the upper one moves up until their centres are
  // 41 apart; both in the left column.
  EXPECT_EQ(L(7)->GetRect(0), CQVRect(0, 42, 60, 40));
  EXPECT_EQ(L(8)->GetRect(0), CQVRect(0, 83, 60, 40));
  // With the linked entities at alpha 0 their size counts as 0: they stay
  // on their anchors and overlap.
  Entity(0)->m_alpha = 0;
  Entity(1)->m_alpha = 0;
  view->InvalidateLabelLayout();
  Layout();
  EXPECT_EQ(L(7)->GetLastPlacement(), CQVRect(0, 80, 60, 40));
  EXPECT_EQ(L(8)->GetLastPlacement(), CQVRect(0, 83, 60, 40));
}

TEST_F(PlanLabels, CodeFiveStacksFromTheTopWhateverTheAnchors) {
  std::string labels;
  for (uint32_t i = 0; i < 5; i++) labels += Label(10 + i, (int)i, 5, "(0, 0, 50, 40)");
  ASSERT_TRUE(Build(Texts(5), labels, "(10, 20, 380, 260)"));
  const int32_t anchors[2][5] = {{250, 10, 120, 200, 60}, {5, 290, 100, 99, 7}};
  for (const auto& ys : anchors) {
    for (int i = 0; i < 5; i++) Place(i, 200, ys[i]);
    for (uint32_t i = 0; i < 5; i++) L(10 + i)->SetFlags(L(10 + i)->GetFlags() & ~0x30000000u);
    Layout();
    // In anchor order from the area's top: centres 40, 80, 120 on the
    // cursor (the first pushed back down to the top), then 161 and 202 as
    // the spread keeps one pixel between neighbours.
    std::vector<std::pair<int32_t, uint32_t>> order;
    for (uint32_t i = 0; i < 5; i++) order.push_back({ys[i], 10 + i});
    std::sort(order.begin(), order.end());
    const int32_t tops[5] = {20, 60, 100, 141, 182};
    for (int k = 0; k < 5; k++)
      EXPECT_EQ(L(order[k].second)->GetRect(0), CQVRect(10, tops[k], 50, 40)) << k;
  }
}

TEST_F(PlanLabels, RadialAndCentredPlaces) {
  struct Case {
    uint32_t code;
    int32_t ax, ay;
    CQVRect area, want;
  };
  const CQVRect all(0, 0, 400, 300);
  const Case cases[] = {
      {8, 200, 150, all, CQVRect(3, 4, 40, 20)},      // on the centre: not moved
      {8, 260, 230, all, CQVRect(258, 244, 40, 20)},  // pushed 30 along (60, 80)
      {8, 390, 150, all, CQVRect(360, 140, 40, 20)},  // kept inside on the right
      {16, 10, 400, CQVRect(50, 50, 200, 100), CQVRect(50, 130, 40, 20)},  // clamped
      {16, 100, 100, all, CQVRect(80, 90, 40, 20)},
      {8, INT32_MAX, INT32_MIN, all, CQVRect(360, 0, 40, 20)},  // far anchors stay in range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.ax) + "," +
                 std::to_string(c.ay));
    if (view) runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
    runner.Scene()->EmptyGarbage();
    const std::string area = "(" + std::to_string(c.area.x) + ", " + std::to_string(c.area.y) +
                             ", " + std::to_string(c.area.width) + ", " +
                             std::to_string(c.area.height) + ")";
    ASSERT_TRUE(Build(Texts(1), Label(7, 0, c.code, "(3, 4, 40, 20)"), area));
    Place(0, c.ax, c.ay);
    Layout();
    EXPECT_EQ(L(7)->GetRect(0), c.want);
    EXPECT_EQ(view->GetLabelCentreX(), 200) << "one label: the view's centre";
  }
}

TEST_F(PlanLabels, FirstPlacementJumpsThenGlides) {
  ASSERT_TRUE(Build(Texts(1), Label(7, 0, 1, "(0, 0, 60, 40)")));
  Place(0, 100, 100);
  Layout();
  // Right column: x = 400 - 60 - 1.
  EXPECT_EQ(L(7)->GetRect(0), CQVRect(339, 80, 60, 40));
  Place(0, 100, 200);
  Layout();
  EXPECT_EQ(L(7)->GetRect(0), CQVRect(339, 80, 60, 40)) << "a move starts, nothing jumps";
  // Easing 4 chases the target: a step of 50 ms covers a quarter of the way.
  runner.Advance(50);
  EXPECT_EQ(L(7)->GetRect(0).y, 105);
  runner.Advance(500);
  EXPECT_EQ(L(7)->GetRect(0), CQVRect(339, 180, 60, 40));
  // The other orientation's first placement jumps as well.
  Layout(1);
  EXPECT_EQ(L(7)->GetRect(1), CQVRect(339, 180, 60, 40));
  EXPECT_TRUE(L(7)->GetFlags() & CSurfPlanViewOverlay::kPlacedOrientation1);
}

TEST_F(PlanLabels, AnchorReports) {
  const uint32_t report = CSurfPlanViewOverlay::kStyleReportAnchor;
  ASSERT_TRUE(
      Build(Texts(2), Label(7, 0, 0, "(0, 0, 20, 10)", report) + Label(8, 1, 1, "(0, 0, 20, 10)")));
  // Style 0x20000000 without a placement code reads as code 0 in both
  // orientations (bit 29 is not part of orientation 1's code).
  EXPECT_EQ(L(7)->GetPlacement(0), 0u);
  EXPECT_EQ(L(7)->GetPlacement(1), 0u);
  Place(0, 31, -4);
  Place(1, 50, 50);
  runner.TakeReports();
  view->ReportOverlayAnchors();
  EXPECT_EQ(runner.TakeReports(), std::vector<std::string>{"id=20227 surface=7 x=31 y=-4"});
  view->ReportOverlayAnchors();
  EXPECT_TRUE(runner.TakeReports().empty()) << "an anchor that did not move is not reported";
  Place(0, 32, -4);
  view->ReportOverlayAnchors();
  EXPECT_EQ(runner.TakeReports(), std::vector<std::string>{"id=20227 surface=7 x=32 y=-4"});
}

TEST_F(PlanLabels, LinksFollowTheCurrentLayouts) {
  ASSERT_TRUE(Build("plan_text('a', 0, 0), plan_point(5, 5)",
                    Label(7, 1, 0, "(0, 0, 20, 10)") + Label(8, 9, 0, "(0, 0, 20, 10)") +
                        "Record(9, 35, (0, 0, 20, 10), payload=plan_label(9, 0)),"));
  Entity(1)->m_secondAlpha = 77;
  Entity(1)->m_alpha = 99;
  EXPECT_EQ(L(7)->GetStateAlpha(), 77u);
  EXPECT_EQ(L(7)->GetLinkedAlpha(), 99);
  // Entity 9 and layout 9 do not exist: no link, 255.
  for (uint32_t id : {8u, 9u}) {
    EXPECT_EQ(L(id)->GetLink(), nullptr);
    EXPECT_EQ(L(id)->GetStateAlpha(), 255u);
    EXPECT_EQ(L(id)->GetLinkedAlpha(), 255);
  }
  // A payload replacing the layouts deletes the old entities: the labels
  // find the new ones by index (under ASan a kept pointer would fault).
  runner.FeedExpr(
      "repeated(PAYLOAD, [u32(5) + planview_payload(32, [plan_layout([plan_point(1, 1), "
      "plan_text('b', 2, 2)])])])");
  ASSERT_EQ(view->GetLayoutCount(), 1u);
  Entity(1)->m_secondAlpha = 12;
  EXPECT_EQ(L(7)->GetStateAlpha(), 12u);
  Place(1, 5, 6);
  view->ReportOverlayAnchors();
  view->InvalidateLabelLayout();
  Layout();
  EXPECT_EQ(L(7)->GetRect(0), CQVRect(0, 0, 20, 10)) << "code 0 labels are placed while drawn";
  runner.FeedExpr("repeated(PAYLOAD, [u32(5) + planview_payload(32, [])])");
  EXPECT_EQ(L(7)->GetLink(), nullptr);
  EXPECT_EQ(L(7)->GetStateAlpha(), 255u);
}

TEST_F(PlanLabels, SizeCommandsAnimateAndRelayout) {
  ASSERT_TRUE(Build(Texts(1), Label(7, 0, 1, "(0, 0, 60, 40)")));
  view->SetFlags(view->GetFlags() & ~PLANVIEW_FLAG_LABELS_DUE);
  L(7)->Command(0x10000, 100, 300);
  L(7)->Command(0x20000, 10, 300);
  L(7)->Command(0x40000, 10, 300);  // ignored
  runner.Advance(300);
  EXPECT_EQ(L(7)->GetRect(0), CQVRect(0, 0, 100, 10));
  EXPECT_TRUE(view->GetFlags() & PLANVIEW_FLAG_LABELS_DUE);
  // A removed label asks the view for a new layout when it goes.
  view->SetFlags(view->GetFlags() & ~PLANVIEW_FLAG_LABELS_DUE);
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(5, 7)])");
  EXPECT_EQ(runner.Find(7), nullptr);
  runner.Scene()->EmptyGarbage();
  EXPECT_TRUE(view->GetFlags() & PLANVIEW_FLAG_LABELS_DUE);
}

TEST_F(PlanLabels, ACameraInALabelNamesItselfToTheVideoMap) {
  ASSERT_TRUE(Build("plan_text('a', 0, 0), plan_video_map()",
                    "Record(7, 35, (0, 0, 20, 10), payload=plan_label(0, 1), children=["
                    "Record(19, 19, (0, 0, 32, 24))]),"
                    "Record(8, 35, (0, 0, 20, 10), payload=plan_label(0, 0), children=["
                    "Record(20, 19, (0, 0, 32, 24))]),"));
  auto* map = dynamic_cast<CPlanLayoutVideoMap*>(view->GetLayout(0)->GetEntity(1));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetSurface(), 19u) << "the camera under the text's label found no delegate";
  EXPECT_EQ(L(7)->GetLink(), nullptr) << "a video map has no screen position";
  EXPECT_NE(dynamic_cast<CSurfRTSP*>(runner.Find(19)), nullptr);
  // The camera removed: the map keeps only its id, which no longer names a
  // surface.
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(7, 19)])");
  runner.Frame();
  EXPECT_EQ(runner.Find(19), nullptr);
}

}  // namespace
