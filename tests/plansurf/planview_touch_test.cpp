// The plan view's touch and gesture rules through the scene runner's pointer
// calls, one table of the written cases; reports decoded by surfwire.py.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "plan/planlayout.h"
#include "plansurf/surf_planview.h"
#include "platform/programkind.h"
#include "surf/surf_animation.h"
#include "surf/surfgltest.h"
#include "surf/surfscene.h"

namespace {

// Touchable, highlighted outline and fill, one style and group.
const char* kTouch = "flags=0x1C, style=5, group=7, outline_highlight=200, fill_highlight=100";

std::string Poly(int x0, int y0, int x1, int y1, const std::string& extra) {
  std::ostringstream s;
  s << "plan_polygon([(" << x0 << ", " << y0 << "), (" << x1 << ", " << y0 << "), (" << x1 << ", "
    << y1 << "), (" << x0 << ", " << y1 << ")], " << extra << ")";
  return s.str();
}

// One pointer step: press, move, release, pinch begin, pinch move, or
// advance the clock (x = ms).
struct Step {
  char op;
  int x = 0, y = 0, x2 = 0, y2 = 0;
  uint32_t flags = 0;
};

struct TouchCase {
  const char* name;
  uint32_t style;
  std::vector<Step> steps;
  // Reports in order, as surfwire.py describes them.
  std::vector<std::string> reports;
  int clicks;
  // -1: not checked.
  int tiltTenths = -1, phiTenths = -1000000, scale = -1;
  bool panned = false;
  int planScale = 1000;
};

class PlanViewTouch : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterPlanSurfTypes();
  }
  // Layout 0: A, B, C of one group (A at the view's top left quarter), a
  // polygon of another style; layout 1: D with A's style and group.
  CSurfPlanView1* BuildPlan(uint32_t style, int scale = 1000) {
    const std::string l0 = "plan_layout([" + Poly(100, 100, 450, 450, kTouch) + ", " +
                           Poly(550, 100, 900, 450, kTouch) + ", " +
                           Poly(100, 550, 450, 900, kTouch) + ", " +
                           Poly(550, 550, 900, 900, "flags=0x1C, style=6, group=7") + "])";
    const std::string l1 = "plan_layout([" + Poly(600, 600, 650, 650, kTouch) + "], base=-100)";
    Build("(0, Record(5, 60, (0, 0, 64, 64), style=" + std::to_string(style) +
          ", payload=planview_payload(60, [" + l0 + ", " + l1 +
          "], scale=" + std::to_string(scale) + ")))");
    auto* v = dynamic_cast<CSurfPlanView1*>(runner->Find(5));
    Draw();  // the entities hit-test with the last frame's matrix
    runner->host.ClearReports();
    return v;
  }
};

// Plan (275, 275), A's centre, is near pixel (17, 17) at scale 1000 on the
// 64 x 64 view; (725, 725), the untouchable polygon, near (46, 46); (500,
// 500) between the polygons is (32, 32).
TEST_F(PlanViewTouch, WrittenCases) {
  const std::string press = "id=20185 surface=5 sub=4 values=1,0,";
  const TouchCase cases[] = {
      {"tap within 50 ms",
       0x800,
       {{'P', 17, 17}, {'A', 20}, {'R', 17, 17}},
       {press + "17,17,0,0", "id=20185 surface=5 sub=4 values=0,0,17,17,0,0"},
       1},
      {"drag 10 px is still a tap",
       0x800,
       {{'P', 17, 17}, {'M', 27, 27}, {'R', 17, 17}},
       {press + "17,17,0,0", "id=20185 surface=5 sub=4 values=0,0,17,17,0,0"},
       1},
      {"drag 11 px pans and reports the view later",
       0x800,
       {{'P', 17, 17}, {'M', 28, 17}, {'R', 28, 17}, {'A', 0}, {'A', 250}},
       {"id=20185 surface=5 code=2 words=0,11000,0,0,0,1000"},
       0,
       -1,
       -1000000,
       -1,
       true},
      {"hold 50 ms fires and ends the gesture",
       0x800,
       {{'P', 17, 17}, {'A', 0}, {'A', 50}, {'M', 40, 17}, {'R', 17, 17}, {'A', 300}},
       {press + "17,17,0,0", "id=20185 surface=5 sub=4 values=0,0,17,17,0,0"},
       1},
      {"press outside gesture mode acts at once",
       0,
       {{'P', 17, 17}, {'R', 17, 17}},
       {press + "17,17,0,0", "id=20185 surface=5 sub=4 values=0,0,17,17,0,0"},
       1},
      {"press on nothing outside gesture mode", 0, {{'P', 32, 32}, {'R', 32, 32}}, {}, 0},
      {"release elsewhere",
       0,
       {{'P', 17, 17}, {'R', 32, 32}},
       {press + "17,17,0,0", "id=20185 surface=5 sub=4 values=2,0,32,32,0,0"},
       1},
      {"twist 4 degrees turns",
       0x800,
       {{'P', 20, 32}, {'B', 20, 32, 44, 32}, {'N', 20, 32 + 1, 44, 32 - 1}},
       {},
       0,
       0,
       -48},
      {"both down 6 px tilt",
       0x800,
       {{'P', 20, 32}, {'B', 20, 32, 44, 32}, {'N', 20, 38, 44, 38}},
       {},
       0,
       84},
      {"tilt by H / 2 adds 45 degrees",
       0x800,
       {{'P', 20, 20}, {'B', 20, 20, 44, 20}, {'N', 20, 14, 44, 14}, {'N', 20, 52, 44, 52}},
       {},
       0,
       450},
      {"spread 6 px each way decides nothing",
       0x800,
       {{'P', 20, 32}, {'B', 20, 32, 44, 32}, {'N', 14, 32, 50, 32}},
       {},
       0,
       0,
       0,
       1000},
      {"spread to twice the distance doubles the scale",
       0x800,
       {{'P', 20, 32}, {'B', 20, 32, 44, 32}, {'N', 8, 32, 56, 32}},
       {},
       0,
       0,
       0,
       2000},
      {"a scale of 200 jumps to the minimum 250",
       0x800,
       {{'P', 20, 32}, {'B', 20, 32, 44, 32}, {'N', 9, 32, 35, 32}},
       {},
       0,
       0,
       0,
       250,
       false,
       200},
  };
  for (const TouchCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSurfPlanView1* v = BuildPlan(c.style, c.planScale);
    ASSERT_NE(v, nullptr);
    const int clicks = runner->host.clicks;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case 'P':
          runner->Press(s.x, s.y, s.flags);
          break;
        case 'M':
          runner->Move(s.x, s.y, s.flags);
          break;
        case 'R':
          runner->Release(s.x, s.y, s.flags);
          break;
        case 'B':
          runner->PinchBegin(s.x, s.y, s.x2, s.y2);
          break;
        case 'N':
          runner->PinchMove(s.x, s.y, s.x2, s.y2);
          break;
        case 'A':
          runner->Advance(s.x);
          break;
      }
    }
    EXPECT_EQ(runner->TakeReports(), c.reports);
    EXPECT_EQ(runner->host.clicks - clicks, c.clicks);
    if (c.tiltTenths >= 0) EXPECT_EQ((int)lroundf(v->GetTiltAngle() * 10), c.tiltTenths);
    if (c.phiTenths > -1000000) EXPECT_EQ((int)lroundf(v->GetRotationAngle() * 10), c.phiTenths);
    if (c.scale >= 0) EXPECT_EQ(v->GetZoomScale(), c.scale);
    if (c.panned) EXPECT_EQ(v->GetPanX(), 11.0f);
    EXPECT_FALSE(v->HasPendingPress());
    runner->FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 5)])");
    Draw();
  }
}

// Keys of the running animations of a type.
std::vector<uint32_t> AnimationKeys(CSurf* s, uint32_t type) {
  std::vector<uint32_t> keys;
  for (CSurfAnimation* a = s->GetAnimations(); a; a = a->GetNext())
    if (a->GetType() == type && !a->IsCancelled()) keys.push_back(a->GetKey());
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST_F(PlanViewTouch, PressHighlightsTheGroupOfItsLayoutOnly) {
  CSurfPlanView1* v = BuildPlan(0);
  ASSERT_NE(v, nullptr);
  runner->Press(17, 17);
  // A, B and C: layout 0, entities 0-2; neither D (layout 1) nor the other
  // style.
  EXPECT_EQ(AnimationKeys(v, 48), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(AnimationKeys(v, 49), (std::vector<uint32_t>{0, 1, 2}));
  runner->Advance(0);
  runner->Advance(1);
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(v->GetLayout(0)->GetEntity(i)->m_outlineBoost, 200) << i;
    EXPECT_EQ(v->GetLayout(0)->GetEntity(i)->m_fillBoost, 100) << i;
  }
  EXPECT_EQ(v->GetLayout(1)->GetEntity(0)->m_outlineBoost, 0);
  // The release fades the group back over 250 ms.
  runner->Release(17, 17);
  runner->Advance(0);
  runner->Advance(125);
  EXPECT_EQ(v->GetLayout(0)->GetEntity(2)->m_outlineBoost, 100);
  EXPECT_EQ(v->GetLayout(0)->GetEntity(2)->m_fillBoost, 50);
  runner->Advance(125);
  EXPECT_EQ(v->GetLayout(0)->GetEntity(1)->m_fillBoost, 0);
}

TEST_F(PlanViewTouch, NewLayoutsDropThePendingPress) {
  CSurfPlanView1* v = BuildPlan(0x800);
  ASSERT_NE(v, nullptr);
  runner->Press(17, 17);
  ASSERT_TRUE(v->HasPendingPress());
  // The controller replaces the layouts while the press waits: the entity
  // it named is gone, so neither the timer nor the release may fire it.
  runner->FeedExpr("message(PAYLOAD, u32(5) + planview_payload(60, [plan_layout([" +
                   Poly(0, 0, 1000, 1000, kTouch) + "])], scale=1000))");
  EXPECT_FALSE(v->HasPendingPress());
  runner->Advance(0);
  runner->Advance(60);
  runner->Release(17, 17);
  runner->Advance(0);
  runner->Advance(300);
  EXPECT_EQ(runner->TakeReports(), std::vector<std::string>{});
  EXPECT_EQ(runner->host.clicks, 0);
}

TEST_F(PlanViewTouch, ViewerZoomAndTurnTiltDrags) {
  CProgramKindScope viewer(PROGRAM_VIEWER);
  CSurfPlanView1* v = BuildPlan(0x800);
  ASSERT_NE(v, nullptr);
  // Flag bit 2: the scale follows the pointer's height from the scale at
  // the press, a thousandth a pixel, within the zoom limits.
  runner->Press(32, 32, 0x4);
  runner->Move(32, 42, 0x4);
  EXPECT_EQ(v->GetZoomScale(), 1010);
  runner->Move(32, -900, 0x4);
  EXPECT_EQ(v->GetZoomScale(), 250);
  runner->FeedExpr("message(ZOOM_LIMITS, zoom_limits(5, 0, 30000, 0, 30000))");
  runner->Move(32, -1000, 0x4);
  // A minimum of 0 still leaves a scale of 1: the fit divides by it.
  EXPECT_EQ(v->GetZoomScale(), 1);
  runner->Release(32, -1000, 0x4);
  runner->Advance(0);
  runner->Advance(250);
  EXPECT_EQ(runner->TakeReports(),
            std::vector<std::string>{"id=20185 surface=5 code=2 words=0,0,0,0,0,1"});
  // Flag bit 1: 90 degrees per width and height of the surface.
  runner->Press(32, 32, 0x2);
  runner->Move(48, 40, 0x2);
  EXPECT_EQ(v->GetRotationAngle(), 22.0f);  // 16 x 90 / 64, whole degrees
  EXPECT_EQ(v->GetTiltAngle(), 11.0f);      // 8 x 90 / 64
  runner->Move(48, -200, 0x2);
  EXPECT_EQ(v->GetTiltAngle(), 0.0f);
  runner->Release(48, -200, 0x2);
  EXPECT_EQ(v->GetPanX(), 0.0f);
}

TEST_F(PlanViewTouch, ConfiguratorIgnoresTheViewerFlags) {
  CSurfPlanView1* v = BuildPlan(0x800);
  ASSERT_NE(v, nullptr);
  runner->Press(32, 32, 0x4);
  runner->Move(32, 52, 0x6);
  runner->Release(32, 52, 0x6);
  EXPECT_EQ(v->GetZoomScale(), 1000);
  EXPECT_EQ(v->GetRotationAngle(), 0.0f);
  EXPECT_EQ(v->GetPanY(), 20.0f);
}

}  // namespace
