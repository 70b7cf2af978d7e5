// Pointer routing, hit testing, the deferred press, pinch zoom and its
// reports, delivered through the scene runner as the main window does;
// reports decoded by surfwire.py.
#include <functional>
#include <string>

#include "surftest.h"

namespace {

// Logs every routed call it sees, then does what the base does (or answers
// a fixed value).
struct Probe : CSurf {
  Probe(CSurf* parent, uint32_t id, const CQVRect& r, std::vector<std::string>* log)
      : CSurf(parent, id, r, r, 0), log(log) {}
  std::vector<std::string>* log;
  int wheelAnswer = 0;
  void Note(const char* op) { log->push_back(std::string(op) + std::to_string(GetId())); }
  int OnPointerDown(int i, SurfPoint p, uint32_t m, CRectStack& clip) override {
    Note("down");
    return CSurf::OnPointerDown(i, p, m, clip);
  }
  int OnPointerMove(int i, SurfPoint p, uint32_t m) override {
    Note("move");
    return CSurf::OnPointerMove(i, p, m);
  }
  int OnPointerUp(int i, SurfPoint p, uint32_t m) override {
    Note("up");
    return CSurf::OnPointerUp(i, p, m);
  }
  int OnMouseWheel(int i, SurfPoint p, int16_t delta) override {
    Note("wheel");
    return wheelAnswer ? wheelAnswer : CSurf::OnMouseWheel(i, p, delta);
  }
};

class SurfInputTest : public SurfTest {
 protected:
  Probe* Add(uint32_t id, const CQVRect& r, uint32_t style, CSurf* parent = nullptr) {
    parent = parent ? parent : runner.Root();
    Probe* p = new Probe(parent, id, r, &log);
    p->SetStyle(style);
    parent->AddChild(p);
    return p;
  }
  // Frames every 20 ms for the given time.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 20) runner.Advance(20);
  }
  std::vector<std::string> log;
};

constexpr uint32_t kClick = SURF_STYLE_CLICKABLE;
constexpr uint32_t kZoom = SURF_STYLE_CLICKABLE | SURF_STYLE_PINCH;

TEST_F(SurfInputTest, PressGoesTopDownAndMoveBottomUp) {
  CQVRect r(10, 10, 100, 100);
  Add(1, r, 0);
  Add(2, r, 0);
  Add(3, r, 0);
  EXPECT_EQ(runner.Press(20, 20), kSurfNotHandled);
  EXPECT_EQ(runner.Move(20, 20), kSurfNotHandled);
  EXPECT_EQ(runner.Release(20, 20), kSurfNotHandled);
  EXPECT_EQ(log, (std::vector<std::string>{"down3", "down2", "down1", "move1", "move2", "move3",
                                           "up3", "up2", "up1"}));
  EXPECT_TRUE(runner.TakeReports().empty());
}

TEST_F(SurfInputTest, ClickableSurfaceReportsPressMoveAndReleaseInItsCoordinates) {
  CSurf* panel = Add(5, CQVRect(100, 50, 300, 300), 0);
  Add(6, CQVRect(20, 30, 100, 100), kClick, panel);
  Add(7, CQVRect(0, 0, 10, 10), kClick, panel);  // elsewhere
  EXPECT_EQ(runner.Press(130, 90, 4), 1);
  EXPECT_EQ(runner.Move(135, 95, 8), kSurfNotHandled);
  EXPECT_EQ(runner.Release(140, 99, 8), kSurfNotHandled);
  EXPECT_EQ(runner.TakeReports(), (std::vector<std::string>{
                                      "id=20204 parent=5 surface=6 state=1 x=10 y=10 modifiers=4",
                                      "id=20204 parent=5 surface=6 state=1 x=15 y=15 modifiers=8",
                                      "id=20204 parent=5 surface=6 state=0 x=20 y=19",
                                  }));
  EXPECT_FALSE(Find(6)->GetFlags() & SURF_FLAG_PRESSED);
  // The press ended the search: the sibling below never saw it.
  EXPECT_EQ(log[0], "down5");
  EXPECT_EQ(log[1], "down7");
  EXPECT_EQ(log[2], "down6");
  EXPECT_EQ(log.size(), 9u);  // down x3, move x3 (5 then 6 then 7), up 5 then 7 then 6
}

TEST_F(SurfInputTest, PassThroughPressIsReportedAndStillOfferedBelow) {
  CQVRect r(0, 0, 50, 50);
  Add(1, r, kClick);
  Add(2, r, kClick | SURF_STYLE_PASS_PRESS);
  EXPECT_EQ(runner.Press(5, 5), 1);  // the lower one takes it at last
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20204 parent=0 surface=2 state=1 x=5 y=5 modifiers=0",
                                      "id=20204 parent=0 surface=1 state=1 x=5 y=5 modifiers=0"}));
}

TEST_F(SurfInputTest, PointsOutsideTheVisiblePartAreNotOffered) {
  CSurf* clipper = Add(1, CQVRect(0, 0, 40, 40), 0);
  Add(2, CQVRect(30, 30, 40, 40), kClick, clipper);  // reaches outside its parent
  EXPECT_EQ(runner.Press(50, 50), kSurfNotHandled);  // inside 2, outside 1
  EXPECT_EQ(runner.Press(39, 39), 1);
  EXPECT_EQ(runner.Press(40, 40), kSurfNotHandled);  // right and bottom edges excluded
  Find(2)->SetAlphaQuiet(0);                         // invisible surfaces take no press
  EXPECT_EQ(runner.Press(35, 35), kSurfNotHandled);
}

TEST_F(SurfInputTest, HitTestAnswersAndBlocking) {
  struct Case {
    const char* name;
    std::vector<uint32_t> styles;  // children from first (bottom) to last (top)
    int expected;
  };
  const uint32_t kBlock = kClick | SURF_STYLE_BLOCK;
  const Case cases[] = {
      {"nothing clickable", {0, 0}, 0},
      {"clickable", {kClick}, 1},
      {"style 0x1000", {kClick | SURF_STYLE_HIT2}, 2},
      {"largest wins", {kClick | SURF_STYLE_HIT2, kClick}, 2},
      {"blocker above a hit blocks it", {kClick, kBlock}, 4},
      {"blocker below a hit is ignored", {kBlock, kClick}, 1},
      {"blocker alone", {kBlock}, 4},
      {"block bit without clickable is no target", {SURF_STYLE_BLOCK}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Root()->DeleteChildren();
    runner.Scene()->EmptyGarbage();
    uint32_t id = 1;
    for (uint32_t style : c.styles) Add(id++, CQVRect(0, 0, 20, 20), style);
    EXPECT_EQ(runner.HitTest(10, 10), c.expected);
    EXPECT_EQ(runner.HitTest(25, 10), 0);
  }
}

TEST_F(SurfInputTest, QueryCursorAndWheel) {
  Probe* a = Add(1, CQVRect(0, 0, 100, 100), 0);
  Probe* b = Add(2, CQVRect(10, 10, 20, 20), kClick, a);
  EXPECT_EQ(runner.QueryCursor(15, 15), 1);
  EXPECT_EQ(runner.QueryCursor(50, 50), 0);
  EXPECT_EQ(runner.Wheel(15, 15, 120), 0);
  b->wheelAnswer = 1;
  log.clear();
  EXPECT_EQ(runner.Wheel(15, 15, 120), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"wheel1", "wheel2"}));
  log.clear();
  // The wheel keeps screen coordinates: outside 1's screen rectangle none
  // of its children is asked.
  EXPECT_EQ(runner.Wheel(150, 150, 120), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"wheel1"}));
}

TEST_F(SurfInputTest, CancelForgetsThePress) {
  Add(1, CQVRect(0, 0, 50, 50), kClick);
  runner.Press(5, 5);
  EXPECT_EQ(runner.Cancel(5, 5), kSurfNotHandled);
  runner.Release(5, 5);
  EXPECT_EQ(runner.TakeReports().size(), 1u);  // the press only
}

TEST_F(SurfInputTest, DeferredPressReleasedEarlySendsPressWithModifiersThenRelease) {
  Add(1, CQVRect(0, 0, 200, 200), kZoom);
  EXPECT_EQ(runner.Press(10, 20, 4), 1);
  EXPECT_TRUE(Find(1)->GetFlags() & SURF_FLAG_DEFERRED_PRESS);
  Run(60);
  EXPECT_TRUE(runner.TakeReports().empty());
  runner.Release(12, 22, 8);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20204 parent=0 surface=1 state=1 x=10 y=20 modifiers=8",
                                      "id=20204 parent=0 surface=1 state=0 x=12 y=22"}));
  EXPECT_EQ(runner.Scene()->CountTimers(Find(1)), 0);
  Run(200);
  EXPECT_TRUE(runner.TakeReports().empty());
}

TEST_F(SurfInputTest, DeferredPressHeldIsSentByTheTimerWithoutModifiers) {
  Add(1, CQVRect(0, 0, 200, 200), kZoom);
  runner.Press(10, 20, 4);
  Run(100);
  EXPECT_TRUE(runner.TakeReports().empty());  // the timer started one frame late
  Run(60);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20204 parent=0 surface=1 state=1 x=10 y=20"}));
  runner.Move(11, 21, 4);
  runner.Release(12, 22, 4);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20204 parent=0 surface=1 state=1 x=11 y=21 modifiers=4",
                                      "id=20204 parent=0 surface=1 state=0 x=12 y=22"}));
}

TEST_F(SurfInputTest, ZoomableRectangleSendsItsDeferredPressFromTheTimer) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 1, (0, 0, 100, 100), style=0xC00, "
      "payload=rect_payload(1, 0xFF)))])");
  runner.Press(10, 20, 4);
  Run(160);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20204 parent=0 surface=1 state=1 x=10 y=20"}));
}

TEST_F(SurfInputTest, ViewMappingOfAZoomedSurface) {
  CSurf* s = Add(1, CQVRect(0, 0, 100, 100), kClick);
  s->SetViewRect(CQVRect(0, 0, 2000, 2000));
  EXPECT_EQ(s->ViewToLocal(SurfPoint{75, 75}).x, 62);
  EXPECT_EQ(s->ViewToLocal(SurfPoint{75, 75}).y, 62);
  runner.Press(75, 75);
  EXPECT_EQ(
      runner.TakeReports(),
      (std::vector<std::string>{"id=20204 parent=0 surface=1 state=1 x=62 y=62 modifiers=0"}));
  // Pan first, then scale about the centre.
  s->SetViewRect(CQVRect(10, -20, 500, 4000));
  SurfPoint q = s->ViewToLocal(SurfPoint{75, 75});
  EXPECT_EQ(q.x, 50 + (65 - 50) * 1000 / 500);
  EXPECT_EQ(q.y, 50 + (95 - 50) * 1000 / 4000);
  s->SetViewRect(CQVRect(0, 0, 1000, 1000));
  EXPECT_EQ(s->ViewToLocal(SurfPoint{75, 75}).x, 75);
}

class SurfPinchTest : public SurfInputTest {
 protected:
  void SetUp() override {
    Add(1, CQVRect(0, 0, 400, 400), kZoom);
    Run(300);  // the last zoom report lies far enough back
  }
  void Limits(const std::string& args) {
    runner.FeedExpr("repeated(ZOOM_LIMITS, [zoom_limits(1, " + args + ")])");
  }
};

TEST_F(SurfPinchTest, TwoHundredToFourHundredPixelsDoublesTheScale) {
  Limits(
      "sx_min=500, sx_max=4000, sy_min=500, sy_max=4000, px_min=-1000, px_max=1000, "
      "py_min=-1000, py_max=1000");
  CSurf* s = Find(1);
  EXPECT_EQ(s->GetPinchLimit(0), 500);
  EXPECT_EQ(s->GetPinchLimit(1), 4000);
  EXPECT_EQ(runner.PinchBegin(100, 200, 300, 200), kSurfNotHandled);
  EXPECT_TRUE(s->GetFlags() & SURF_FLAG_PINCH);
  EXPECT_EQ(runner.PinchMove(0, 200, 400, 200), 1);
  EXPECT_EQ(s->GetZoomState(3), 2000);
  EXPECT_EQ(s->GetViewRect(), CQVRect(0, 0, 2000, 2000));
  EXPECT_TRUE(s->GetFlags() & SURF_FLAG_ZOOMED);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20223 parent=0 surface=1 continues=1 scale_x=2000 "
                                      "scale_y=2000 pan_x=0 pan_y=0"}));
}

TEST_F(SurfPinchTest, PinchLimitCapsTheScale) {
  Limits("sx_min=1000, sx_max=1500, sy_min=1000, sy_max=1500");
  runner.PinchBegin(100, 200, 300, 200);
  runner.PinchMove(0, 200, 400, 200);
  EXPECT_EQ(Find(1)->GetZoomState(3), 1500);
  EXPECT_EQ(Find(1)->GetViewRect().width, 1500);
}

TEST_F(SurfPinchTest, PointersTooCloseChangeNothing) {
  Limits("sx_min=500, sx_max=4000, sy_min=500, sy_max=4000");
  runner.PinchBegin(100, 100, 105, 105);  // 7 pixels apart
  EXPECT_EQ(runner.PinchMove(0, 0, 300, 300), 1);
  EXPECT_EQ(Find(1)->GetZoomState(3), 1000);
  EXPECT_TRUE(runner.TakeReports().empty());
}

TEST_F(SurfPinchTest, ZeroLimitsAndZeroSizesDivideByNothing) {
  // A scale minimum of 0 would let the scale reach 0 and divide by it.
  Limits(
      "sx_min=0, sx_max=4000, sy_min=0, sy_max=4000, px_min=-1000, px_max=1000, "
      "py_min=-1000, py_max=1000");
  CSurf* s = Find(1);
  EXPECT_EQ(s->GetPinchLimit(0), 0);
  runner.PinchBegin(100, 200, 300, 200);
  EXPECT_EQ(runner.PinchMove(200, 200, 200, 200), 1);
  EXPECT_EQ(s->GetZoomState(3), 1);
  // A surface without width scales without panning.
  s->SetRect(0, CQVRect(0, 0, 0, 400), 0);
  s->SetRect(1, CQVRect(0, 0, 0, 400), 0);
  CQVRect view = s->GetViewRect();
  EXPECT_EQ(runner.PinchMove(0, 200, 400, 200), 1);
  EXPECT_EQ(s->GetZoomState(3), 2000);
  EXPECT_EQ(s->GetViewRect(), view);
}

TEST_F(SurfPinchTest, ReportsAreThrottledWithATrailingReportAndAFinalOne) {
  Limits("sx_min=500, sx_max=4000, sy_min=500, sy_max=4000");
  runner.PinchBegin(100, 200, 300, 200);
  runner.PinchMove(50, 200, 350, 200);  // at once
  runner.PinchMove(0, 200, 400, 200);   // within 250 ms: by the timer
  std::vector<std::string> first = runner.TakeReports();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("continues=1 scale_x=1500"), std::string::npos) << first[0];
  EXPECT_TRUE(Find(1)->GetFlags() & SURF_FLAG_ZOOM_REPORT);
  Run(300);
  std::vector<std::string> trailing = runner.TakeReports();
  ASSERT_EQ(trailing.size(), 1u);
  EXPECT_NE(trailing[0].find("continues=1 scale_x=2000"), std::string::npos) << trailing[0];
  // Again within 250 ms, then a release before the timer: the final report
  // comes at once and the timer then sends nothing.
  runner.PinchMove(100, 200, 300, 200);
  runner.PinchMove(25, 200, 375, 200);
  runner.TakeReports();
  runner.Release(200, 200);
  std::vector<std::string> final = runner.TakeReports();
  ASSERT_EQ(final.size(), 1u);
  EXPECT_NE(final[0].find("continues=0"), std::string::npos) << final[0];
  Run(300);
  EXPECT_TRUE(runner.TakeReports().empty());
}

TEST_F(SurfPinchTest, LimitsAllThousandCloseTheZoom) {
  Limits("sx_min=500, sx_max=4000, sy_min=500, sy_max=4000");
  EXPECT_TRUE(Find(1)->GetStyle() & SURF_STYLE_PINCH);
  Limits("1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000");
  CSurf* s = Find(1);
  EXPECT_FALSE(s->GetStyle() & SURF_STYLE_PINCH);
  EXPECT_EQ(s->GetPinchLimit(0), 1000);
  EXPECT_EQ(s->GetPinchLimit(1), 20000);
  // Without the zoom style a press is reported at once.
  runner.Press(5, 5);
  EXPECT_EQ(runner.TakeReports().size(), 1u);
}

TEST_F(SurfPinchTest, SetZoomKeepsTheLimits) {
  Limits(
      "sx_min=500, sx_max=3000, sy_min=800, sy_max=2000, px_min=-50, px_max=40, py_min=-10, "
      "py_max=20");
  CSurf* s = Find(1);
  s->SetZoom(5000, 500, 500, 100, -100, 0);
  EXPECT_EQ(s->GetViewRect(), CQVRect(40, -10, 3000, 2000));
  s->SetZoom(100, 500, 500, -100, 100, 0);
  EXPECT_EQ(s->GetViewRect(), CQVRect(-50, 20, 500, 800));
}

}  // namespace
