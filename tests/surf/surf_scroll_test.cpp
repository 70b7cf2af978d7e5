// The scroll container's payloads, commands, reports and kinetics, the
// desktop variant's input, the scroll bar and the spinner, driven through
// the scene runner with its hand-advanced clock (no GL).
#include "surf/surf_scroll.h"

#include <algorithm>
#include <string>

#include "graphics/graphstore.h"
#include "surf/surf_scrollbar.h"
#include "surf/surf_scrollspinner.h"
#include "surftest.h"

namespace {

using Reports = std::vector<std::string>;

// Children: n clickable rectangles of w x h stacked from y 0 (ids 100...).
std::string Rows(int n, int w, int h, uint32_t style = 0x400) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += "Record(" + std::to_string(100 + i) + ", 1, (0, " + std::to_string(i * h) + ", " +
           std::to_string(w) + ", " + std::to_string(h) + "), style=" + std::to_string(style) +
           ", payload=rect_payload(1, 0xFF)),";
  return out;
}

// Children side by side: n of w x h from x 0.
std::string Columns(int n, int w, int h) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += "Record(" + std::to_string(100 + i) + ", 1, (" + std::to_string(i * w) + ", 0, " +
           std::to_string(w) + ", " + std::to_string(h) +
           "), style=1024, payload=rect_payload(1, "
           "0xFF)),";
  return out;
}

size_t Count(const Reports& r, const std::string& part) {
  return (size_t)std::count_if(
      r.begin(), r.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

class SurfScrollTest : public SurfTest {
 protected:
  SurfScrollTest() { SetGraphicStore(&store); }
  ~SurfScrollTest() override { SetGraphicStore(nullptr); }

  // A container 10 of code at (0, 0, 200, 100) under the root.
  CSurfScroll* Make(int code, uint32_t style, const std::string& payload,
                    const std::string& children = "", int highBits = 0) {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(10, " + std::to_string(code) +
                    ", (0, 0, 200, 100), style=" + std::to_string(style) + ", payload=" + payload +
                    ", high_bits=" + std::to_string(highBits) + ", children=[" + children +
                    "]))])");
    return dynamic_cast<CSurfScroll*>(Find(10));
  }
  // A vertical drag from (x, y0) to (x, y1) taking ms, the position applied.
  void Drag(int x, int y0, int y1, int ms, int x1 = INT32_MIN) {
    runner.Press(x, y0);
    runner.Advance(ms);
    runner.Move(x1 == INT32_MIN ? x : x1, y1);
    runner.Advance(0);
  }
  // Advances in frame steps until the container's animations end; the ms.
  int64_t RunOut(CSurf* s, int step = 20, int64_t limit = 60000) {
    int64_t t = 0;
    while (s->GetAnimations() && t < limit) {
      runner.Advance(step);
      t += step;
    }
    return t;
  }

  CGraphicStore store;
};

// --- Payloads ------------------------------------------------------------------------------

TEST_F(SurfScrollTest, BarDescriptorFieldsAndPositionsOnlyWithHeaderBit29) {
  const std::string bars =
      "scroll_payload(5, (400, 1000), (500, 900), vbar=bar_desc(12, 3, 4, 5, 77, 6, 7, 40), "
      "hbar=bar_desc(8, 1, 2, 3, 78, 4, 5, 9), positions=(-1, -2, -3, -4))";
  CSurfScroll* s = Make(5, SCROLL_STYLE_VBAR, bars, "", 1);
  ASSERT_NE(s, nullptr);
  const ScrollBarDesc& v = s->VBar();
  EXPECT_EQ(v.thickness, 12u);
  EXPECT_EQ(v.outerMargin, 3);
  EXPECT_EQ(v.startMargin, 4);
  EXPECT_EQ(v.endMargin, 5);
  EXPECT_EQ(v.imageId, 77u);
  EXPECT_EQ(v.firstCap, 6);
  EXPECT_EQ(v.secondCap, 7);
  EXPECT_EQ(v.reportStep, 40);
  EXPECT_EQ(v.enabled, 1u);
  EXPECT_EQ(s->HBar().enabled, 0u);
  EXPECT_EQ(s->HBar().reportStep, 9);
  EXPECT_EQ(s->GetContentHeight(1), 900);
  EXPECT_EQ(s->GetX(0), -1);
  EXPECT_EQ(s->GetY(1), -4);
  EXPECT_EQ(s->GetTargetY(0), -2);
  // The vertical track: right strip of 12 inside the outer margin, less
  // the start and end margins.
  EXPECT_EQ(v.rect, CQVRect(200 - 3 - 12, 4, 12, 100 - 4 - 5));
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  // Without bit 29 the same bytes end before the positions: none are read.
  s = Make(5, 0, "scroll_payload(5, (400, 1000))");
  EXPECT_EQ(s->GetY(0), 0);
  EXPECT_EQ(s->GetContentWidth(0), 400);
}

TEST_F(SurfScrollTest, TypeFieldsOf37_30_54_And61) {
  CSurfScroll* s = Make(37, 0, "scroll_payload(37, (200, 300), clip=(5, -7))");
  EXPECT_EQ(s->GetClipTop(), 5);
  EXPECT_EQ(s->GetClipBottom(), -7);
  EXPECT_EQ(s->GetRenderTarget(), nullptr);
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  s = Make(30, 0,
           "scroll_payload(30, (200, 300), blocks=(carousel_block(10, 20, 30, 40, 50, 600, 0, 3, "
           "(1, 2, 3, 4)), None), drag_mode=3, linked=(7, 8, 9, 11), dim=90)");
  EXPECT_EQ(s->GetCarousel(0, CSurfScroll::kFlat), 10u);
  EXPECT_EQ(s->GetCarousel(0, CSurfScroll::kShift), 30u);
  EXPECT_EQ(s->GetCarousel(0, CSurfScroll::kFarAlpha), 40u);
  EXPECT_EQ(s->GetCarousel(0, CSurfScroll::kTilt), 50u);
  EXPECT_EQ(s->GetCarousel(0, CSurfScroll::kFarScale), 600u);
  EXPECT_EQ(s->GetEdgeFade(1), 3u);
  EXPECT_EQ(s->GetEdgeFadeColour(0), 0x04030201u);
  EXPECT_EQ(s->GetDragMode(), 3u);
  EXPECT_EQ(s->GetLinkedId(3), 11u);
  EXPECT_EQ(s->GetDimLevel(), 90);
  // A non-zero edge-fade extent: its own render target, style 0x8.
  EXPECT_EQ(s->GetRenderTarget(), s);
  EXPECT_TRUE(s->GetStyle() & SURF_STYLE_RENDER_TARGET);
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  s = Make(30, 0, "scroll_payload(30, (200, 300))");
  EXPECT_EQ(s->GetRenderTarget(), nullptr);
  EXPECT_FALSE(s->GetStyle() & SURF_STYLE_RENDER_TARGET);
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  s = Make(54, 0, "scroll_payload(54, (200, 300), radius=6, press_delay=0, late_drag=40)");
  EXPECT_EQ(s->GetClipRadius(), 6);
  EXPECT_EQ(s->GetPressDelay(), 0u);
  EXPECT_EQ(s->GetLateDragWindow(), 40u);
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  auto* d = dynamic_cast<CSurfScrollDeskTop*>(
      Make(61, SCROLL_STYLE_VBAR,
           "desktop_payload((200, 300), vbar=bar_desc(10, 2), radius=3, thumb_radius=5, "
           "thumb=0x11223344, track=0x80FF00FF, positions=(0, -20, 0, -30))",
           "", 1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetThumbRadius(), 5u);
  EXPECT_EQ(d->GetThumbColour(), 0x11223344u);
  EXPECT_EQ(d->GetTrackColour(), 0x80FF00FFu);
  EXPECT_EQ(d->GetClipRadius(), 3);
  EXPECT_EQ(d->GetY(1), -30);
  EXPECT_EQ(d->GetDragMode(), 2u);
  EXPECT_TRUE(d->GetStyle() & SURF_STYLE_CLIP);
  EXPECT_EQ(d->VBar().kind, 1u);
  // Laid out as an image bar (inside its outer margin) before it turns
  // plain; the next layout puts it at the edge.
  EXPECT_EQ(d->VBar().rect, CQVRect(188, 0, 10, 100));
  d->LayoutBar(0, d->VBar(), 0);
  EXPECT_EQ(d->VBar().rect, CQVRect(190, 0, 10, 100));
  EXPECT_EQ(d->VBar().thumbLength, 100 * 100 / 300);
}

// --- Kinetics ---------------------------------------------------------------------------------

TEST_F(SurfScrollTest, EdgeFadeExtentsAnimateLinearlyBySelector) {
  // Command 0x40000000: (value - 0x10000000) bits 28-31 pick the extent,
  // bits 0-27 the target; a selector above 3 changes nothing.
  CSurfScroll* s = Make(30, 0,
                        "scroll_payload(30, (200, 300), blocks=(carousel_block(fade1=10), "
                        "carousel_block(fade1=20, fade2=30)))");
  ASSERT_EQ(s->GetRenderTarget(), s);
  runner.FeedExpr(
      "repeated(COMMAND, [command(10, 0x40000000, 0x10000000 + (1 << 28) + 50, 100), "
      "command(10, 0x40000000, 0x10000000 + (3 << 28) + 130, 200), "
      "command(10, 0x40000000, 0x10000000 + (4 << 28) + 7, 100)])");
  runner.Advance(0);
  runner.Advance(50);
  EXPECT_EQ(s->GetEdgeFade(1), 25u);  // 0 to 50, half way
  EXPECT_EQ(s->GetEdgeFade(3), 30u + (130 - 30) / 4);
  EXPECT_LE(RunOut(s), 200);
  const uint32_t want[4] = {10, 50, 20, 130};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->GetEdgeFade(i), want[i]) << i;
}

TEST_F(SurfScrollTest, FlingEndTimeAndDistanceAndClamp) {
  // 7500 px/s at 600 px/s^2: 12.5 s and 46,875 px; faster drags are flung
  // at 7500.
  for (int dy : {-75, -200}) {
    CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 200000))");
    Drag(100, 90, 90 + dy, 10);
    const int32_t start = s->GetY(0);
    ASSERT_EQ(start, dy);
    runner.Release(100, 90 + dy);
    runner.Advance(12400);
    const int64_t expected = (int64_t)start - 46875;
    EXPECT_GT(s->GetY(0), expected + 1);
    runner.Advance(100);
    EXPECT_NEAR(s->GetY(0), expected, 1);
    runner.Advance(1);
    EXPECT_EQ(s->FindAnimation(4), nullptr) << dy;
    EXPECT_NEAR(s->GetY(0), expected, 1) << dy;
    runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  }
}

TEST_F(SurfScrollTest, OldSamplesGiveNoFlingAndDragsStopAtTheBounds) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 1000))");
  Drag(100, 90, 40, 10);
  EXPECT_EQ(s->GetY(0), -50);
  runner.Advance(150);  // a pause before lifting
  runner.Release(100, 40);
  runner.Advance(100);
  EXPECT_EQ(s->GetY(0), -50);
  EXPECT_EQ(s->GetAnimations(), nullptr);
  // Past either end the position stays at the bound.
  Drag(100, 10, 90, 200);
  EXPECT_EQ(s->GetY(0), 0);
  runner.Move(100, -2000);
  runner.Advance(0);
  EXPECT_EQ(s->GetY(0), 100 - 1000);
  runner.Advance(200);
  runner.Release(100, -2000);
}

TEST_F(SurfScrollTest, PressOnAMovingListStopsItAndReachesNoChild) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 5000))", Rows(100, 200, 50));
  Drag(100, 90, 20, 10);
  runner.Release(100, 20);
  runner.Advance(100);
  ASSERT_NE(s->FindAnimation(4), nullptr);
  runner.TakeReports();
  EXPECT_EQ(runner.HitTest(100, 50), 2);  // moving content is not clickable
  EXPECT_EQ(runner.Press(100, 50), 1);
  const int32_t stopped = s->GetY(0);
  runner.Advance(300);
  EXPECT_EQ(s->GetY(0), stopped);
  runner.Release(100, 50);
  runner.Advance(300);
  EXPECT_EQ(Count(runner.TakeReports(), "id=20204"), 0u);
  EXPECT_EQ(s->GetY(0), stopped);
}

TEST_F(SurfScrollTest, PressDelayZeroAndHundred) {
  // Delay 0: the child has the press at once. Delay 100: nothing until the
  // timer, or press and release together at a quick release.
  CSurfScroll* s = Make(54, 0, "scroll_payload(54, (200, 1000), press_delay=0)", Rows(20, 200, 50));
  runner.Press(100, 60);
  EXPECT_EQ(runner.TakeReports(),
            Reports{"id=20204 parent=10 surface=101 state=1 x=100 y=10 modifiers=0"});
  runner.Release(100, 60);
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  s = Make(54, 0, "scroll_payload(54, (200, 1000), press_delay=100)", Rows(20, 200, 50));
  runner.TakeReports();
  runner.Press(100, 60);
  EXPECT_EQ(s->GetDragState(), CSurfScroll::kPressed);
  runner.Advance(50);
  EXPECT_TRUE(runner.TakeReports().empty());
  runner.Release(100, 60);
  EXPECT_EQ(runner.TakeReports(),
            (Reports{"id=20204 parent=10 surface=101 state=1 x=100 y=10 modifiers=0",
                     "id=20204 parent=10 surface=101 state=0 x=100 y=10"}));
  // Held past the delay: the timer delivers it (its first tick starts it).
  runner.Press(100, 60);
  runner.Advance(0);
  runner.Advance(100);
  EXPECT_EQ(runner.TakeReports(),
            Reports{"id=20204 parent=10 surface=101 state=1 x=100 y=10 modifiers=0"});
  EXPECT_EQ(s->GetDragState(), CSurfScroll::kIdle);
  runner.Release(100, 60);
}

TEST_F(SurfScrollTest, DragModes) {
  struct Case {
    int mode;
    int dx, dy;
    int32_t x, y;         // position after the move
    size_t childPresses;  // 20204 state 1 from a child
  } cases[] = {
      {1, 0, 0, 0, 0, 0},      // taken at once, never a child's
      {2, 0, -40, 0, 0, 1},    // the children's only
      {3, 0, -40, 0, 0, 1},    // vertical: to the child
      {3, -40, 0, -40, 0, 0},  // horizontal: scrolls
      {4, -40, 0, 0, 0, 1},    // horizontal: to the child
      {4, 0, -40, 0, -40, 0},  // vertical: scrolls
  };
  for (const Case& c : cases) {
    CSurfScroll* s =
        Make(30, 0, "scroll_payload(30, (400, 1000), drag_mode=" + std::to_string(c.mode) + ")",
             Rows(20, 200, 50));
    runner.TakeReports();
    runner.Press(100, 60);
    runner.Advance(10);
    runner.Move(100 + c.dx, 60 + c.dy);
    runner.Advance(0);
    EXPECT_EQ(s->GetX(0), c.x) << c.mode << " " << c.dx;
    EXPECT_EQ(s->GetY(0), c.y) << c.mode << " " << c.dy;
    runner.Advance(200);
    runner.Release(100 + c.dx, 60 + c.dy);
    const Reports r = runner.TakeReports();
    EXPECT_EQ(Count(r, "surface=101 state=1 x=100 y=10"), c.childPresses) << c.mode;
    if (c.mode == 1) {
      // Never past the threshold: the release is reported.
      EXPECT_EQ(Count(r, "id=20202 parent=0 surface=10"), 1u);
      EXPECT_EQ(Count(r, "id=20204 parent=0 surface=10 state=0 x=100 y=60"), 1u);
    }
    runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
    runner.Advance(300);
  }
}

TEST_F(SurfScrollTest, PageSnappingReportsEachEndWithStepZero) {
  struct Case {
    int dx;
    int32_t x;
  } cases[] = {{-30, 0}, {-120, -200}, {-350, -400}};
  for (const Case& c : cases) {
    CSurfScroll* s = Make(5, SCROLL_STYLE_PAGE_SNAP, "scroll_payload(5, (800, 100))");
    runner.TakeReports();
    Drag(100, 50, 50, 10, 100 + c.dx);
    runner.Advance(200);  // no velocity: the nearest page
    runner.Release(100 + c.dx, 50);
    RunOut(s);
    EXPECT_EQ(s->GetX(0), c.x);
    const Reports r = runner.TakeReports();
    EXPECT_EQ(Count(r, "id=20202 parent=0 surface=10 index=0 x=" + std::to_string(c.x) + " y=0"),
              1u)
        << c.dx;
    runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))");
  }
}

TEST_F(SurfScrollTest, CentreSnappingAfterAFling) {
  // Five children of 100 in a view of 200: the one nearest the centre ends
  // centred (x = 100 - child x - 50).
  CSurfScroll* s = Make(30, 0,
                        "scroll_payload(30, (500, 100), blocks=(carousel_block(20, 50), "
                        "carousel_block(20, 50)))",
                        Columns(5, 100, 100));
  Drag(150, 50, 50, 20, 120);
  runner.Release(120, 50);  // 1500 px/s to the left
  RunOut(s);
  EXPECT_EQ(((100 - s->GetX(0)) - 50) % 100, 0) << s->GetX(0);
  EXPECT_GE(s->GetX(0), 200 - 500);
  EXPECT_EQ(s->GetX(1), s->GetX(0));
}

// --- Reports ----------------------------------------------------------------------------------

TEST_F(SurfScrollTest, ReportStepDuringAFlingAndRearming) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 100000), vbar=bar_desc(step=40))");
  Drag(100, 90, 54, 6);  // 36 px: within the step, 6000 px/s
  EXPECT_TRUE(runner.TakeReports().empty());
  runner.Release(100, 54);
  Reports r;
  while (r.empty() && s->GetAnimations()) {
    runner.Advance(16);
    r = runner.TakeReports();
  }
  // One report, y plus half a view in the fling's direction.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], "id=20202 parent=0 surface=10 index=0 x=0 y=" + std::to_string(s->GetY(0) - 50));
  EXPECT_FALSE(s->IsReportArmed());
  RunOut(s);
  EXPECT_TRUE(runner.TakeReports().empty());
  // Far from the last report: sent at once, still disarmed.
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x100000)])");
  EXPECT_EQ(runner.TakeReports(),
            Reports{"id=20202 parent=0 surface=10 index=0 x=0 y=" + std::to_string(s->GetY(0))});
  EXPECT_FALSE(s->IsReportArmed());
  // Within the steps: only re-armed.
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x100000)])");
  EXPECT_TRUE(runner.TakeReports().empty());
  EXPECT_TRUE(s->IsReportArmed());
}

TEST_F(SurfScrollTest, JogEndReportsPositionAndRow) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 1000))");
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x3000000, -100)])");
  ASSERT_EQ(s->GetY(0), -100);
  runner.TakeReports();
  runner.FeedExpr("repeated(SLIDE, [slide(10, 4, 20, (0, 50, 200, 20))])");
  // Row (50 + 10 - (0 - 100)) / 20.
  EXPECT_EQ(runner.TakeReports(), (Reports{"id=20202 parent=0 surface=10 index=0 x=0 y=-100",
                                           "id=20214 surface=10 row=8 x=0 y=-100"}));
  runner.FeedExpr("repeated(SLIDE, [slide(10, 4, 0, (0, 50, 200, 20))])");
  EXPECT_EQ(Count(runner.TakeReports(), "row=0 "), 1u);
}

TEST_F(SurfScrollTest, PageAndEdgeScrolling) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 250))");
  runner.FeedExpr("repeated(SCROLL_PAGE, [u32(10, 1)])");
  RunOut(s);
  EXPECT_EQ(s->GetY(0), -100);
  runner.FeedExpr("repeated(SCROLL_PAGE, [u32(10, 3)])");  // content fits across
  EXPECT_EQ(s->GetAnimations(), nullptr);
  // A short slide (50 px) still takes 500 ms.
  runner.FeedExpr("repeated(SLIDE, [slide(10, 1)])");
  runner.Advance(0);
  runner.Advance(490);
  EXPECT_NE(s->GetY(0), -150);
  runner.Advance(10);
  EXPECT_EQ(s->GetY(0), -150);
  runner.FeedExpr("repeated(SCROLL_PAGE, [u32(10, 1)])");
  RunOut(s);
  EXPECT_EQ(s->GetY(0), -150);  // at the end bound already
  runner.FeedExpr("repeated(SCROLL_PAGE, [u32(10, 0)]) ");
  RunOut(s);
  EXPECT_EQ(s->GetY(0), -50);
}

TEST_F(SurfScrollTest, ScrollIntoViewOnlyForDescendants) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 1000))", Rows(20, 200, 50));
  EXPECT_EQ(s->ScrollIntoView(Find(106)), 250);  // 300..349 below the view
  RunOut(s);
  EXPECT_EQ(s->GetY(0), 100 - 349);
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(50, 0, (0, 0, 10, 10)))])");
  EXPECT_EQ(s->ScrollIntoView(Find(50)), 0);
  EXPECT_EQ(s->ScrollIntoView(nullptr), 0);
  EXPECT_EQ(s->GetAnimations(), nullptr);
}

TEST_F(SurfScrollTest, LinkedSurfaceFollowsAndMayBeRemoved) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(20, 5, (0, 200, 100, 50), payload=scroll_payload(5, (300, "
      "50))))])");
  CSurfScroll* s = Make(30, 0, "scroll_payload(30, (600, 100), linked=(20, 0, 0, 0))");
  auto* linked = dynamic_cast<CSurfScroll*>(Find(20));
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x2000000, -200, 100)])");
  RunOut(s);
  EXPECT_EQ(linked->GetX(0), (300 - 100) * -200 / (600 - 200));
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 20))");
  {
    CSurfHold render(runner.Scene()->GetRenderLock());
    runner.Scene()->EmptyGarbage();
  }
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x2000000, -400, 100)])");
  RunOut(s);
  EXPECT_EQ(s->GetX(0), -400);
}

TEST_F(SurfScrollTest, PinnedChildStaysAtTheTop) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 1000))", Rows(20, 200, 50));
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x1000000, 102)])");
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x3000000, -130, 100)])");
  RunOut(s);
  // Row 2 (y 100) scrolled 30 past the top is moved down by 30.
  EXPECT_EQ(Find(102)->GetRect(0).y, 130);
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x1000000, 0)])");
  RunOut(Find(102));
  EXPECT_EQ(Find(102)->GetRect(0).y, 0);
}

// The wheel (as the window delivers it) and positions without a duration
// do what each step of an animated move does: the pinned header stays at
// the top, the other orientation's y follows (style 0x400000), a linked
// container follows x, and the position is reported past the step (a
// wheel notch is a step of a moving list, a jump a finished move).
TEST_F(SurfScrollTest, WheelAndPositionsWithoutADurationStepLikeAnimations) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(20, 5, (0, 200, 100, 50), payload=scroll_payload(5, (300, "
      "50))))])");
  CSurfScroll* s = Make(30, SCROLL_STYLE_FOLLOW_Y,
                        "scroll_payload(30, (600, 1000), vbar=bar_desc(step=20), "
                        "linked=(20, 0, 0, 0))",
                        Rows(20, 200, 50));
  ASSERT_NE(s, nullptr);
  auto* linked = dynamic_cast<CSurfScroll*>(Find(20));
  ASSERT_NE(linked, nullptr);
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x1000000, 102)])");  // header at y 100
  const struct {
    const char* name;
    int16_t wheel;          // a wheel notch at (50, 50), or
    std::string command;    // a position command without milliseconds
    int32_t x, y, linkedX;  // afterwards
    Reports reports;
  } rows[] = {
      {"wheel", -130, "", 0, -130, 0, {"id=20202 parent=0 surface=10 index=0 x=0 y=-130"}},
      {"wheel within the step", -10, "", 0, -140, 0, {}},
      {"y without a duration",
       0,
       "command(10, 0x3000000, -300)",
       0,
       -300,
       0,
       {"id=20202 parent=0 surface=10 index=0 x=0 y=-300"}},
      {"x without a duration", 0, "command(10, 0x2000000, -200)", -200, -300, -100, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Re-armed: a position away from the last report is reported first.
    for (int i = 0; i < 2; ++i) runner.FeedExpr("repeated(COMMAND, [command(10, 0x100000)])");
    ASSERT_EQ(s->IsReportArmed(), 1u);
    runner.TakeReports();
    if (row.command.empty())
      EXPECT_EQ(runner.Wheel(50, 50, row.wheel), 1);
    else
      runner.FeedExpr("repeated(COMMAND, [" + row.command + "])");
    EXPECT_EQ(s->GetX(0), row.x);
    EXPECT_EQ(s->GetY(0), row.y);
    EXPECT_EQ(Find(102)->GetRect(0).y, -row.y);  // at the top of the view
    EXPECT_EQ(s->GetY(1), row.y);
    EXPECT_EQ(linked->GetX(0), row.linkedX);
    EXPECT_EQ(runner.TakeReports(), row.reports);
  }
}

TEST_F(SurfScrollTest, BoundsPropertiesClampOrAnimate) {
  CSurfScroll* s = Make(5, 0, "scroll_payload(5, (200, 1000))");
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x3000000, -500)])");
  // Vertical bounds [-300, -100] (minimum = -b, maximum = -a) at once.
  runner.FeedExpr("repeated(PROPERTY, [property_(10, 0x7000000, 100, 300)])");
  EXPECT_EQ(s->GetY(0), -300);
  // Above the maximum with milliseconds: animated down to it.
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x3000000, 0)])");
  runner.FeedExpr("repeated(PROPERTY, [property_(10, 0x7000000, 100, 300, 200)])");
  EXPECT_EQ(s->GetTargetY(0), -100);
  runner.Advance(0);
  runner.Advance(100);
  EXPECT_EQ(s->GetY(0), -50);
  runner.Advance(100);
  EXPECT_EQ(s->GetY(0), -100);
  // Orientation 1's bounds leave orientation 0 alone.
  runner.FeedExpr("repeated(PROPERTY, [property_(10, 0x9000000, 500, 600)])");
  EXPECT_EQ(s->GetY(0), -100);
  EXPECT_EQ(s->GetY(1), -500);
}

TEST_F(SurfScrollTest, StickyChildPressUsesItsContentOffset) {
  // A sticky header drawn pinned at the top (y 100 - 130, content offset -30): a press
  // at the top of the view reaches it at its own y 0.
  CSurfScroll* s =
      Make(54, 0, "scroll_payload(54, (200, 1000), press_delay=0)",
           Rows(1, 200, 1000, 0) + "Record(120, 1, (0, 100, 200, 20), style=" +
               std::to_string(SCROLL_STYLE_STICKY | 0x400) + ", payload=rect_payload(1, 0xFF))");
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x3000000, -130)])");
  Find(120)->SetContentOffset(0, -30);
  runner.TakeReports();
  runner.Press(50, 5);
  EXPECT_EQ(runner.TakeReports(),
            Reports{"id=20204 parent=10 surface=120 state=1 x=50 y=5 modifiers=0"});
  EXPECT_EQ(s->GetDragState(), CSurfScroll::kDragging);  // a 1 from a sticky child
  runner.Release(50, 5);
}

// --- Desktop variant and bars ----------------------------------------------------------------

TEST_F(SurfScrollTest, DesktopTrackPageThumbDragAndWheel) {
  CSurfScroll* s =
      Make(61, SCROLL_STYLE_VBAR, "desktop_payload((200, 1000), vbar=bar_desc(10, step=20))",
           Rows(20, 180, 50));
  // A press on the content never scrolls.
  Drag(50, 60, 0, 20);
  runner.Release(50, 0);
  EXPECT_EQ(s->GetY(0), 0);
  // The track after the thumb pages one view forward over 250 ms.
  EXPECT_EQ(runner.Press(195, 50), 1);
  runner.Release(195, 50);
  runner.Advance(125);
  EXPECT_EQ(s->GetY(0), -50);
  runner.Advance(125);
  EXPECT_EQ(s->GetY(0), -100);
  // Thumb (length 10 at offset 1) dragged by 10: ten content pixels each.
  const int32_t offset = s->VBar().thumbOffset;
  EXPECT_EQ(offset, (10 - 100) * -100 / 900);
  runner.Press(195, offset + 2);
  EXPECT_EQ(s->GetDragState(), CSurfScroll::kThumbV);
  runner.Move(195, offset + 12);
  runner.Advance(0);
  EXPECT_EQ(s->GetY(0), -200);
  runner.Release(195, offset + 12);
  RunOut(s);
  runner.TakeReports();
  // The wheel scrolls at once and reports past the step.
  EXPECT_EQ(runner.Wheel(50, 50, -30), 1);
  EXPECT_EQ(s->GetY(0), -230);
  // Reported (far from the last report), then re-armed.
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x100000)])");
  runner.FeedExpr("repeated(COMMAND, [command(10, 0x100000)])");
  runner.TakeReports();
  runner.Wheel(50, 50, -30);
  EXPECT_EQ(runner.TakeReports(), Reports{"id=20202 parent=0 surface=10 index=0 x=0 y=-260"});
  runner.Wheel(50, 50, -30);
  EXPECT_TRUE(runner.TakeReports().empty());  // disarmed
  EXPECT_EQ(runner.Wheel(500, 50, -30), 0);   // outside
}

// Parent 40 (height 100) holding targets 50 and 51 of the given height;
// 50 at y. Bar 60 of height 100 with cap 4.
std::string BarScene(int height, int y, const std::string& targets) {
  return "tree(APPEND_TREE, [(0, Record(40, 0, (0, 0, 200, 100), children=[Record(50, 0, (0, " +
         std::to_string(y) + ", 200, " + std::to_string(height) + ")), Record(51, 0, (0, 0, 200, " +
         std::to_string(height) +
         "))])), (0, Record(60, 14, (300, 0, 10, 100), "
         "payload=scrollbar_payload(9, 4, [" +
         targets + "]))), (0, Record(61, 0, (0, 0, 5, 5)))])";
}

TEST_F(SurfScrollTest, ScrollBarActivityThumbAndTargetIds) {
  runner.FeedExpr(BarScene(100, 0, "50"));
  auto* bar = dynamic_cast<CSurfScrollBar*>(Find(60));
  ASSERT_NE(bar, nullptr);
  runner.Advance(250);
  EXPECT_EQ(bar->GetActiveLevel(), 0);  // exactly as tall as its parent
  EXPECT_EQ(runner.HitTest(305, 50), 0);
  runner.FeedExpr("repeated(RECT0, [set_rect(50, (0, -150, 200, 400))])");
  runner.FeedExpr("repeated(COMMAND, [command(60, 0x10000)])");
  runner.Advance(250);
  EXPECT_EQ(bar->GetActiveLevel(), 16);
  EXPECT_EQ(bar->GetThumbLength(0), 25);                     // 100 x 100 / 400
  EXPECT_EQ(bar->GetThumbOffset(), (100 - 25) * 150 / 300);  // halfway along 75
  // A target of height 0 in a parent of negative height: inactive, no
  // division by its height.
  runner.FeedExpr("repeated(RECT0, [set_rect(40, (0, 0, 200, -5)), set_rect(50, (0, 0, 200, 0))])");
  runner.FeedExpr("repeated(COMMAND, [command(60, 0x10000)])");
  runner.Advance(250);
  EXPECT_EQ(bar->GetActiveLevel(), 0);
  for (int id : {40, 60, 61})
    runner.FeedExpr("message(REMOVE_CHILD, u32(0, " + std::to_string(id) + "))");
  // Ten ids: eight kept, the rest read past (the next record still reads).
  runner.FeedExpr(BarScene(400, 0, "1, 2, 3, 4, 5, 6, 7, 8, 50, 51"));
  bar = dynamic_cast<CSurfScrollBar*>(Find(60));
  EXPECT_EQ(bar->GetTargetIdCount(), 8);
  EXPECT_EQ(bar->GetTargetId(7), 8u);
  EXPECT_NE(Find(61), nullptr);
  EXPECT_EQ(bar->GetActiveLevel(), 0);  // none of the eight exists
}

// --- Spinner ---------------------------------------------------------------------------------

class SurfSpinnerTest : public SurfScrollTest {
 protected:
  // Spinner 30 at (0, 0, 100, 100) of n rows of 20 (c = 40, T = 20 n).
  CSurfScrollSpinner* MakeSpinner(int n, int selected, uint32_t style = 0, int rowHeight = 20) {
    std::string rows;
    for (int i = 0; i < n; ++i)
      rows += "Record(" + std::to_string(200 + i) + ", 0, (0, " + std::to_string(20 * i) +
              ", 100, 20)),";
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(30, 46, (0, 0, 100, 100), style=" + std::to_string(style) +
        ", payload=spinner_payload(" + std::to_string(rowHeight) + ", " + std::to_string(selected) +
        "), children=[" + rows + "]))])");
    runner.TakeReports();
    return dynamic_cast<CSurfScrollSpinner*>(Find(30));
  }
  Reports Selections() {
    Reports out;
    for (const std::string& r : runner.TakeReports())
      if (r.find("id=20185") != std::string::npos) out.push_back(r);
    return out;
  }
};

TEST_F(SurfSpinnerTest, WrappingGoesTheShortWayRound) {
  CSurfScrollSpinner* s = MakeSpinner(10, 9);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetY(0), 40 - 180);
  runner.FeedExpr("repeated(COMMAND, [command(30, 0x1000000, 0)])");
  EXPECT_EQ(Selections(), Reports{"id=20185 surface=30 sub=11 values=0"});
  runner.Advance(125);
  EXPECT_EQ(s->GetY(0), -150);  // one row forward, halfway
  RunOut(s);
  EXPECT_EQ(s->GetY(0), -160);
  EXPECT_EQ(s->GetSelected(), 0);
  EXPECT_TRUE(Selections().empty());
}

TEST_F(SurfSpinnerTest, BoundedDragStopsAtTheFirstRow) {
  CSurfScrollSpinner* s = MakeSpinner(10, 0, 0x10000);
  ASSERT_EQ(s->GetY(0), 40);
  runner.Press(50, 50);
  runner.Advance(200);
  runner.Move(50, 150);
  runner.Advance(0);
  EXPECT_EQ(s->GetY(0), 40);
  runner.Advance(200);
  runner.Release(50, 150);
  RunOut(s);
  EXPECT_EQ(s->GetY(0), 40);
  EXPECT_EQ(s->GetSelected(), 0);
}

TEST_F(SurfSpinnerTest, TapBelowTheCentreSelectsTheNextRowOnce) {
  CSurfScrollSpinner* s = MakeSpinner(10, 3);
  runner.Press(50, 65);
  runner.Advance(30);
  runner.Release(50, 65);
  RunOut(s);
  EXPECT_EQ(Selections(), Reports{"id=20185 surface=30 sub=11 values=4"});
  EXPECT_EQ(s->GetY(0), 40 - 80);
}

TEST_F(SurfSpinnerTest, SlowReleaseRecentresTheSelectedRow) {
  CSurfScrollSpinner* s = MakeSpinner(10, 3);
  ASSERT_EQ(s->GetY(0), -20);
  runner.Press(50, 50);
  runner.Advance(20);
  runner.Move(50, 62);  // past the threshold
  runner.Advance(20);
  runner.Move(50, 55);
  runner.Advance(200);
  runner.Release(50, 55);
  runner.Advance(0);  // the fling of velocity 0 ends
  EXPECT_EQ(Selections(), Reports{"id=20185 surface=30 sub=11 values=3"});
  runner.Advance(100);
  EXPECT_GT(s->GetY(0), -20);
  EXPECT_LT(s->GetY(0), -15);
  runner.Advance(150);
  EXPECT_EQ(s->GetY(0), -20);
  RunOut(s);
  EXPECT_TRUE(Selections().empty());
}

TEST_F(SurfSpinnerTest, FlingOverFiveRowsReportsEachRow) {
  CSurfScrollSpinner* s = MakeSpinner(10, 0, 0x40000);
  runner.Press(50, 50);
  runner.Advance(36);
  runner.Move(50, 38);  // -333 px/s
  runner.Advance(0);
  runner.Release(50, 38);
  RunOut(s, 10);
  const Reports r = Selections();
  Reports expected;
  for (int row = 1; row <= 5; ++row)
    expected.push_back("id=20185 surface=30 sub=15 values=" + std::to_string(row));
  expected.push_back("id=20185 surface=30 sub=11 values=5");
  EXPECT_EQ(r, expected);
  EXPECT_EQ(s->GetY(0), 40 - 100);
}

TEST_F(SurfSpinnerTest, RowHeightZeroIsInert) {
  CSurfScrollSpinner* s = MakeSpinner(3, 1, 0, 0);
  EXPECT_EQ(runner.Press(50, 50), kSurfNotHandled);
  runner.Release(50, 50);
  runner.FeedExpr("repeated(COMMAND, [command(30, 0x1000000, 2)])");
  RunOut(s);
  EXPECT_TRUE(Selections().empty());
  EXPECT_EQ(s->GetSelected(), 1);
}

TEST_F(SurfSpinnerTest, FarPositionsCostNoLoops) {
  // A row height of 1 far out: the corrections are divisions.
  CSurfScrollSpinner* s = MakeSpinner(3, 0x7FFFFF00, 0, 1);
  runner.FeedExpr("repeated(COMMAND, [command(30, 0x1000000, 1)])");
  RunOut(s);
  EXPECT_EQ(s->GetSelected(), 1);
}

}  // namespace
