// Row layout, mirror and flip containers, panel geometry, the image store's
// payloads, and the drag surfaces' move, resize and report rules.
#include "surf/surf_drag.h"
#include "surf/surf_imagestore.h"
#include "surf/surf_panel.h"
#include "surftest.h"

namespace {

class SurfLayoutTest : public SurfTest {
 protected:
  // A row of width rowW with children of the given widths.
  CSurfXAlign* Row(int rowW, const std::vector<int>& widths, uint32_t style, int anchor) {
    std::string children;
    for (size_t i = 0; i < widths.size(); i++)
      children += "Record(" + std::to_string(20 + i) + ", 0, (0, 3, " + std::to_string(widths[i]) +
                  ", 10)),";
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(10, 10, (0, 0, " + std::to_string(rowW) +
                    ", 40), style=" + std::to_string(style) + ", payload=i16(" +
                    std::to_string(anchor) + ", " + std::to_string(anchor) + "), children=[" +
                    children + "]))])");
    return dynamic_cast<CSurfXAlign*>(Find(10));
  }
  std::vector<int> Xs(CSurfXAlign* row) {
    std::vector<int> xs;
    for (CSurf* c = row->GetFirstChild(); c; c = c->GetNext()) xs.push_back(c->GetRect(0).x);
    return xs;
  }
  void Drop() { runner.FeedExpr("message(REMOVE_CHILD, u32(0, 10))"); }
};

TEST_F(SurfLayoutTest, RowPlacements) {
  struct Case {
    int rowW;
    std::vector<int> widths;
    uint32_t style;
    int anchor;
    std::vector<int> xs;
  } cases[] = {
      {300, {50, 50, 50}, 0, 150, {75, 125, 175}},
      {300, {50, 50, 50}, 0, 40, {75, 125, 175}},  // would cross the left edge: re-centred
      {300, {50, 50, 50}, SURF_XALIGN_LEFT, 40, {0, 50, 100}},
      {300, {50, 50, 50}, SURF_XALIGN_RIGHT, 40, {150, 200, 250}},
  };
  for (const Case& c : cases) {
    CSurfXAlign* row = Row(c.rowW, c.widths, c.style, c.anchor);
    ASSERT_NE(row, nullptr);
    row->Layout(0);
    EXPECT_EQ(Xs(row), c.xs);
    Drop();
  }
}

TEST_F(SurfLayoutTest, SqueezeCapStretchAndFullHeight) {
  CSurfXAlign* row = Row(100, {80, 60}, 0, 50);
  ASSERT_NE(row, nullptr);
  row->GetLastChild()->SetFlags(row->GetLastChild()->GetFlags() | SURF_FLAG_SQUEEZABLE);
  row->Layout(0);
  EXPECT_EQ(Xs(row), (std::vector<int>{0, 80}));
  EXPECT_EQ(row->GetLastChild()->GetRect(0).width, 20);
  Drop();
  row = Row(400, {150, 90}, SURF_XALIGN_WIDTH_CAP | 0x40000000u | SURF_XALIGN_LEFT, 0);
  row->Layout(0);
  EXPECT_EQ(row->GetFirstChild()->GetRect(0).width, 100);
  EXPECT_EQ(Xs(row), (std::vector<int>{0, 100}));
  Drop();
  row =
      Row(200, {50, 50}, SURF_XALIGN_LEFT | SURF_XALIGN_STRETCH_LAST | SURF_XALIGN_FULL_HEIGHT, 0);
  row->Layout(0);
  EXPECT_EQ(row->GetLastChild()->GetRect(0).width, 150);
  EXPECT_EQ(row->GetLastChild()->GetRect(0).y, 0);
  EXPECT_EQ(row->GetLastChild()->GetRect(0).height, 40);
}

TEST_F(SurfLayoutTest, SameAnchorDoesNotAskForALayout) {
  CSurfXAlign* row = Row(300, {50}, 0, 150);
  ASSERT_NE(row, nullptr);
  row->SetFlags(row->GetFlags() & ~SURF_FLAG_LIST_200);
  runner.FeedExpr("message(PAYLOAD, u32(10) + i16(150, 150))");
  EXPECT_EQ(row->GetFlags() & SURF_FLAG_LIST_200, 0u);
  runner.FeedExpr("message(PAYLOAD, u32(10) + i16(151, 150))");
  EXPECT_NE(row->GetFlags() & SURF_FLAG_LIST_200, 0u);
}

TEST_F(SurfLayoutTest, MirrorReflectionPerOrientationAndHalfWay) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(11, 9, (0, 0, 100, 100), payload=bytes([128, 0]) "
      "+ i16(10, 20) + colour3(5)))])");
  CSurfMirror* m = dynamic_cast<CSurfMirror*>(Find(11));
  ASSERT_NE(m, nullptr);
  RenderContext ctx;
  int alpha = 255, ra = -1, off = -1;
  ASSERT_TRUE(m->Reflection(ctx, &alpha, &ra, &off));
  EXPECT_EQ(ra, 128);
  EXPECT_EQ(off, 10);
  ctx.orientation = 1;
  ASSERT_TRUE(m->Reflection(ctx, &alpha, &ra, &off));
  EXPECT_EQ(ra, 0);
  ctx.transitionPhase = 2;
  ctx.transitionProgress = 500;
  ASSERT_TRUE(m->Reflection(ctx, &alpha, &ra, &off));
  EXPECT_EQ(ra, 64);
  EXPECT_EQ(off, 15);
}

TEST_F(SurfLayoutTest, FlipSidesAndTurn) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(12, 72, (0, 0, 100, 100), payload=u32(0), "
      "children=[Record(30, 0, (0, 0, 5, 5)), Record(31, 0, (0, 0, 5, 5), "
      "style=0x10000000), Record(32, 0, (0, 0, 5, 5), style=0x20000000), Record(33, 0, "
      "(0, 0, 5, 5), style=0x30000000)]))])");
  CSurfFlip* f = dynamic_cast<CSurfFlip*>(Find(12));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetKind(), 0u);
  auto hidden = [&] {
    std::vector<int> h;
    for (uint32_t id : {30u, 31u, 32u, 33u}) h.push_back(f->IsChildHidden(Find(id)));
    return h;
  };
  EXPECT_EQ(hidden(), (std::vector<int>{1, 0, 1, 0}));
  // A turn from 0 to 180 over 1000 ms passes 91 at 506 ms (180 x t / 1000
  // truncated): the side changes there and the angle jumps from 90 to -89.
  runner.FeedExpr("repeated(COMMAND, [command(12, 0x30000000, 180, 1000)])");
  EXPECT_EQ(f->GetRotationFor(1, 0), 0);
  runner.Advance(505);
  EXPECT_EQ(f->GetSide(), 0u);
  EXPECT_EQ(f->GetRotationFor(1, 0), 90);
  EXPECT_EQ(f->GetRotationFor(1, 1), 90);
  runner.Advance(1);
  EXPECT_EQ(f->GetSide(), 1u);
  EXPECT_EQ(f->GetRotationFor(1, 0), -89);
  EXPECT_EQ(hidden(), (std::vector<int>{1, 1, 0, 0}));
  runner.Advance(494);
  EXPECT_EQ(f->GetRotationFor(1, 0), 0);
  EXPECT_EQ(f->GetAnimations(), nullptr);
  // From the back a turn to 0 starts at 180: half-way the front returns.
  runner.FeedExpr("repeated(COMMAND, [command(12, 0x30000000, 0, 200)])");
  runner.Advance(100);
  EXPECT_EQ(f->GetSide(), 0u);
  EXPECT_EQ(f->GetRotationFor(1, 0), 90);
}

TEST(SurfPanelGeometry, FadeEdges) {
  float v[24];
  EXPECT_EQ(CSurfPanel::BuildGeometry(0, 0, 100, 200, v), 4);
  EXPECT_FLOAT_EQ(v[4], 200.0f);
  ASSERT_EQ(CSurfPanel::BuildGeometry(2, 40, 100, 200, v), 6);
  EXPECT_FLOAT_EQ(v[3], 0.0f);  // transparent at the top edge
  EXPECT_FLOAT_EQ(v[9], 40.0f);
  EXPECT_FLOAT_EQ(v[11], 1.0f);  // opaque from y = 40
  ASSERT_EQ(CSurfPanel::BuildGeometry(1, 40, 100, 200, v), 6);
  EXPECT_FLOAT_EQ(v[9], 160.0f);
  EXPECT_FLOAT_EQ(v[23], 0.0f);
  EXPECT_EQ(CSurfPanel::BuildGeometry(3, 40, 100, 200, v), 0);
}

TEST_F(SurfLayoutTest, PanelPayloads) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(13, 36, (0, 0, 100, 200), payload=u32(77, 2, 40))),"
      " (0, Record(14, 25, (0, 0, 10, 10), payload=u32(123456)))])");
  CSurfPanel* p = dynamic_cast<CSurfPanel*>(Find(13));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetSource(), 77u);
  EXPECT_EQ(p->GetFadeEdge(), 2u);
  EXPECT_EQ(p->GetFadeExtent(), 40);
  CSurfPanel* q = dynamic_cast<CSurfPanel*>(Find(14));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->GetItem(), nullptr);  // an unknown image draws nothing
}

// --- Image store ---------------------------------------------------------------------------

TEST_F(SurfLayoutTest, ImagePayloadIdsAndColours) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(15, 2, (0, 0, 90, 40), rect1=(0, 0, 40, 130), "
      "high_bits=1, payload=u32(7))), (0, Record(16, 42, (0, 0, 10, 10), "
      "payload=u32(8, 9) + colour3(1) + colour3(2) + colour3(3) + colour3(4))), "
      "(0, Record(17, 68, (0, 0, 10, 10), payload=u32(5, 6) + colour3(0xFF) + "
      "colour3(0xFF00)))])");
  CSurfImageStore* a = dynamic_cast<CSurfImageStore*>(Find(15));
  CSurfImageStore* b = dynamic_cast<CSurfImageStore*>(Find(16));
  CSurfImageStore* c = dynamic_cast<CSurfImageStore*>(Find(17));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetImageId(0), 7u);
  EXPECT_EQ(a->GetImageId(1), 7u);
  EXPECT_EQ(b->GetImageId(0), 8u);
  EXPECT_EQ(b->GetImageId(1), 9u);
  EXPECT_EQ(b->GetCornerColour(3), 4u);
  EXPECT_EQ(c->GetMaskColour(1), 0xFF00u);
  EXPECT_NE(a->GetFlags() & SURF_FLAG_REFETCH, 0u);
  EXPECT_EQ(a->FetchSize(), 0u);
  a->SetStyle(a->GetStyle() | SURF_IMAGE_SIZED);
  EXPECT_EQ(a->FetchSize(), 144u);
  a->SetImageId(99);
  EXPECT_EQ(a->GetImageId(1), 99u);
  // Sub-code 10 replaces the corner colours; a short one keeps them.
  runner.FeedExpr(
      "message(CUSTOM, u32(16, 10) + colour3(11) + colour3(12) + colour3(13) + "
      "colour3(14))");
  EXPECT_EQ(b->GetCornerColour(0), 11u);
  runner.FeedExpr("message(CUSTOM, u32(16, 10) + colour3(21))");
  EXPECT_EQ(b->GetCornerColour(0), 11u);
}

TEST_F(SurfLayoutTest, SaturationAnimatesOnTheSceneClock) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(16, 2, (0, 0, 10, 10), payload=u32(8, 9)))])");
  CSurfImageStore* b = dynamic_cast<CSurfImageStore*>(Find(16));
  ASSERT_NE(b, nullptr);
  runner.FeedExpr("repeated(COMMAND, [command(16, 0x80000, 0, 500)])");
  EXPECT_EQ(b->GetSaturation(), 255u);
  // Linear: 255 - t x 255 / 500, each step asking for a frame.
  CSurf* root = runner.Root();
  int now = 0;
  for (int t : {100, 250, 499}) {
    root->SetFlags(root->GetFlags() & ~SURF_FLAG_REDRAW);
    runner.Advance(t - now);
    now = t;
    EXPECT_EQ(b->GetSaturation(), 255u - (uint32_t)(t * 255 / 500)) << t;
    EXPECT_NE(root->GetFlags() & SURF_FLAG_REDRAW, 0u) << t;
  }
  runner.Advance(1);
  EXPECT_EQ(b->GetSaturation(), 0u);
  EXPECT_EQ(b->GetAnimations(), nullptr);
  // A value past a byte ends at 255; other codes reach the base (a fade).
  runner.FeedExpr("repeated(COMMAND, [command(16, 0x80000, 999, 10)])");
  runner.Advance(10);
  EXPECT_EQ(b->GetSaturation(), 255u);
  runner.FeedExpr("repeated(COMMAND, [command(16, 1, 0, 100)])");
  runner.Advance(50);
  EXPECT_EQ(b->GetAlpha(), 128u);
}

// --- Drag surfaces ----------------------------------------------------------------------------
//
// Pointer events go through the scene's routing from the root, in root
// coordinates; reports are decoded by surfwire.py.

class SurfDragTest : public SurfTest {
 protected:
  std::vector<std::string> Reports() { return runner.TakeReports(); }
};

TEST_F(SurfDragTest, VerticalHandleStaysInsideItsParentAndReportsOnRelease) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 300), children=[Record(2, 62, "
      "(0, 100, 100, 40), rect1=(0, 7, 100, 40), payload=u32(2, 0, 0x10101010, "
      "0xFFFFFFFF))]))])");
  CSurfDragHandle* h = dynamic_cast<CSurfDragHandle*>(Find(2));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetKind(), 0u);
  EXPECT_EQ(runner.QueryCursor(5, 105), 4);
  EXPECT_EQ(runner.QueryCursor(5, 145), 0);
  EXPECT_EQ(runner.Move(10, 120), 2);  // no drag yet
  EXPECT_EQ(h->GetRect(0).y, 100);
  ASSERT_EQ(runner.Press(10, 105), 1);  // 5 below the handle's top
  EXPECT_EQ(h->GetLevel(), 32u);
  EXPECT_EQ(h->OutlineColour(), 0xFFFFFFFFu);
  // To y 500 of the handle: stops at 300 - 40.
  EXPECT_EQ(runner.Move(10, 600), 1);
  EXPECT_EQ(h->GetRect(0).y, 260);
  // Far above the parent's top: 0.
  EXPECT_EQ(runner.Move(10, -1000), 1);
  EXPECT_EQ(h->GetRect(0).y, 0);
  // The grab point stays under the pointer.
  EXPECT_EQ(runner.Move(10, 50), 1);
  EXPECT_EQ(h->GetRect(0).y, 45);
  EXPECT_EQ(h->GetRect(0).x, 0);
  EXPECT_TRUE(Reports().empty());  // moves report nothing
  ASSERT_EQ(runner.Release(10, 50), 1);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"id=20185 surface=2 sub=20 values=0,0,45"}));
  EXPECT_EQ(runner.Release(10, 50), 2);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SurfDragTest, HighlightFadesAfterTheReleaseAndAPressStopsTheFade) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 300), children=[Record(2, 62, "
      "(0, 0, 100, 40), payload=u32(2, 0, 0x10101010, 0xFFFFFFFF))]))])");
  CSurfDragHandle* h = dynamic_cast<CSurfDragHandle*>(Find(2));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(runner.Press(5, 5), 1);
  ASSERT_EQ(runner.Release(5, 5), 1);
  EXPECT_EQ(h->GetLevel(), 32u);
  EXPECT_EQ(h->HasBlockingAnimation(), 0);  // the fade blocks nothing
  // Linear over 350 ms: 32 - 32 t / 350.
  runner.Advance(175);
  EXPECT_EQ(h->GetLevel(), 16u);
  const uint32_t mid = (255 * 16 + 0x10 * 16) / 32;
  EXPECT_EQ(h->OutlineColour(), mid * 0x01010101u);
  runner.Advance(100);
  EXPECT_EQ(h->GetLevel(), 32u - 275u * 32u / 350u);
  // A press during the fade lights the outline again for good.
  ASSERT_EQ(runner.Press(5, 5), 1);
  EXPECT_EQ(h->GetLevel(), 32u);
  runner.Advance(200);
  EXPECT_EQ(h->GetLevel(), 32u);
  ASSERT_EQ(runner.Release(5, 5), 1);
  runner.Advance(350);
  EXPECT_EQ(h->GetLevel(), 0u);
  EXPECT_EQ(h->OutlineColour(), 0x10101010u);
  EXPECT_EQ(h->GetAnimations(), nullptr);
}

TEST_F(SurfDragTest, ReportCarriesTheDisplayOrientationNotTheEvents) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 300), children=[Record(2, 62, "
      "(0, 100, 100, 40), rect1=(3, 7, 100, 40), payload=u32(2, 0, 0, 0))]))])");
  CSurf* h = Find(2);
  ASSERT_EQ(runner.Press(10, 105), 1);
  runner.Scene()->SetOrientation(1, 0, 0);
  {
    CSurfHold render(runner.Scene()->GetRenderLock());
    EXPECT_EQ(h->OnPointerUp(0, SurfPoint{10, 5}, 0), 1);
  }
  EXPECT_EQ(Reports(), (std::vector<std::string>{"id=20185 surface=2 sub=20 values=1,3,7"}));
}

TEST_F(SurfDragTest, AxesSmallParentsAndCancels) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 30, 30), children=[Record(2, 62, "
      "(5, 0, 40, 10), payload=u32(1, 0, 0, 0))])), (0, Record(3, 0, (100, 0, 100, 100), "
      "children=[Record(4, 62, (0, 0, 50, 50), payload=u32(7, 0, 0, 0))]))])");
  // A parent smaller than the handle: the handle goes to 30 - 40.
  ASSERT_EQ(runner.Press(6, 1), 1);
  EXPECT_EQ(runner.QueryCursor(6, 1), 3);
  runner.Move(8, 1);
  EXPECT_EQ(Find(2)->GetRect(0).x, -10);
  // A cancel leaves the drag in progress until the next release.
  EXPECT_EQ(runner.Cancel(8, 1), 2);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(dynamic_cast<CSurfDragHandle*>(Find(2))->IsDragging());
  EXPECT_EQ(runner.Release(8, 1), 1);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"id=20185 surface=2 sub=20 values=0,-10,0"}));
  // Another axis: the press is taken and lit, the bar stays.
  EXPECT_EQ(runner.QueryCursor(110, 10), 2);
  ASSERT_EQ(runner.Press(110, 10), 1);
  EXPECT_EQ(dynamic_cast<CSurfDragHandle*>(Find(4))->GetLevel(), 32u);
  EXPECT_EQ(runner.Move(150, 40), 2);
  EXPECT_EQ(Find(4)->GetRect(0), CQVRect(0, 0, 50, 50));
  // A hidden handle takes no press.
  runner.Release(150, 40);
  Find(4)->SetAlpha(0, 0);
  EXPECT_EQ(runner.Press(110, 10), 2);
}

class SurfDragRectTest : public SurfDragTest {
 protected:
  // A rectangle editor at (50, 50) under a 500 x 300 parent at the origin.
  CSurfDragRect* Editor(uint32_t logicalW, const std::string& rect) {
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 500, 300), children=[Record(2, 64, "
        "(50, 50, 150, 100), payload=u32(10, 0, 0, 0xFFFFFFFF, " +
        std::to_string(logicalW) + ", 0) + i16" + rect + ")]))])");
    return dynamic_cast<CSurfDragRect*>(Find(2));
  }
  // The centre of handle i of the editor's own rectangle (grown by s / 2),
  // in root coordinates.
  std::pair<int, int> HandlePoint(CSurfDragRect* r, int i) {
    const CQVRect own = r->GetRect(0);
    const CQVRect h =
        CSurfDragRect::GetHandleRect(i, CQVRect(-5, -5, own.width + 10, own.height + 10), 10);
    return {own.x + h.x + 5, own.y + h.y + 5};
  }
  int PressHandle(CSurfDragRect* r, int i) {
    press = HandlePoint(r, i);
    return runner.Press(press.first, press.second);
  }
  std::pair<int, int> press;
};

TEST_F(SurfDragRectTest, LogicalUnitsScaleMovesAndTheMinimum) {
  CSurfDragRect* r = Editor(1000, "(100, 50, 300, 100)");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(PressHandle(r, 4), 1);
  EXPECT_EQ(r->GetActiveHandle(), 4);
  EXPECT_EQ(r->GetLevel(), 32u);
  EXPECT_EQ(runner.Move(press.first + 10, press.second), 2);
  EXPECT_EQ(r->GetEditRect().x, 120);  // 10 pixels are 20 units
  EXPECT_EQ(r->GetRect(0).x, 60);      // back in parent pixels
  EXPECT_EQ(r->GetRect(0).width, 150);
  ASSERT_EQ(runner.Release(0, 0), 1);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"id=20185 surface=2 sub=20 values=0,120,50,300,100"}));
  // The minimum width is 16 units: the right-middle handle pulled far left.
  ASSERT_EQ(PressHandle(r, 7), 1);
  runner.Move(press.first - 400, press.second);
  EXPECT_EQ(r->GetEditRect().width, 16);
  EXPECT_EQ(r->GetRect(0).width, 8);
}

TEST_F(SurfDragRectTest, LeftEdgeStopsAtTheMinimumAndRightEdgeOnePastTheRange) {
  CSurfDragRect* r = Editor(0, "(100, 50, 100, 100)");
  ASSERT_NE(r, nullptr);
  runner.FeedExpr("repeated(RECT0, [set_rect(2, (100, 50, 100, 100))])");
  // The right edge may end one unit past the range.
  ASSERT_EQ(PressHandle(r, 7), 1);
  runner.Move(press.first + 5000, press.second);
  EXPECT_EQ(r->GetEditRect().x + r->GetEditRect().width, 501);
  runner.Release(0, 0);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"id=20185 surface=2 sub=20 values=0,100,50,401,100"}));
  // The left-middle and the top-left handle 150 to the right: minimum
  // width + 1, the right edge where it was (sub-code 29 leaves the layout
  // rectangle alone, so it is set again for each press).
  for (int handle : {1, 0}) {
    runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(100, 50, 100, 100) + u32(0))");
    runner.FeedExpr("repeated(RECT0, [set_rect(2, (100, 50, 100, 100))])");
    ASSERT_EQ(PressHandle(r, handle), 1);
    EXPECT_EQ(r->GetActiveHandle(), handle);
    runner.Move(press.first + 150, press.second);
    EXPECT_EQ(r->GetEditRect().width, 9);
    EXPECT_EQ(r->GetEditRect().x + r->GetEditRect().width, 200);
    runner.Release(0, 0);
  }
}

TEST_F(SurfDragRectTest, ZeroWidthParentLeavesTheRectangle) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 0, 300), children=[Record(2, 64, "
      "(0, 0, 50, 50), payload=u32(10, 0, 0, 0, 1000, 1000) + i16(10, 10, 100, "
      "100))]))])");
  CSurfDragRect* r = dynamic_cast<CSurfDragRect*>(Find(2));
  ASSERT_NE(r, nullptr);
  // The parent has no width, so the press goes to the editor directly.
  CRectStack clip(runner.Root()->GetRect(0));
  CSurfHold render(runner.Scene()->GetRenderLock());
  ASSERT_EQ(r->OnPointerDown(0, SurfPoint{25, 25}, 0, clip), 1);
  r->OnPointerMove(0, SurfPoint{55, 55}, 0);
  EXPECT_EQ(r->GetEditRect(), CQVRect(10, 10, 100, 100));
}

TEST_F(SurfDragRectTest, GuidesFlagsAndHostileCounts) {
  CSurfDragRect* r = Editor(0, "(10, 0, 100, 50)");
  ASSERT_NE(r, nullptr);
  runner.FeedExpr("message(CUSTOM, u32(2, 30) + u32(2, 10, 109) + u32(1, 49))");
  EXPECT_EQ(r->GetGuideFlags(), 1u | 2u | 8u);
  runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(11, 0, 100, 50) + u32(0))");
  runner.FeedExpr("message(CUSTOM, u32(2, 30) + u32(2, 10, 109) + u32(0))");
  EXPECT_EQ(r->GetGuideFlags(), 0u);
  // 65 guides: the first 64 are kept and the y list still read.
  std::string many = "u32(65)";
  for (int i = 0; i < 65; i++) many += " + u32(" + std::to_string(1000 + i) + ")";
  runner.FeedExpr("message(CUSTOM, u32(2, 30) + " + many + " + u32(1, 0))");
  EXPECT_EQ(r->GetGuideCount(0), 64u);
  EXPECT_EQ(r->GetGuideCount(1), 1u);
  EXPECT_EQ(r->GetGuideFlags(), 4u);
  // A count past the message changes nothing.
  runner.FeedExpr("message(CUSTOM, u32(2, 30) + u32(0x40000001, 5))");
  runner.FeedExpr("message(CUSTOM, u32(2, 30) + u32(1, 11) + u32(3, 1))");
  EXPECT_EQ(r->GetGuideCount(0), 64u);
  EXPECT_EQ(r->GetGuideFlags(), 4u);
  // A move onto guides sets the flags the rectangle reaches.
  runner.FeedExpr("message(CUSTOM, u32(2, 30) + u32(1, 20) + u32(0))");
  ASSERT_EQ(PressHandle(r, 4), 1);
  runner.Move(press.first + 9, press.second);
  EXPECT_EQ(r->GetEditRect().x, 20);
  EXPECT_EQ(r->GetGuideFlags(), 1u);
}

TEST_F(SurfDragRectTest, HandleModesAndCursorKinds) {
  CSurfDragRect* r = Editor(0, "(0, 0, 150, 100)");
  ASSERT_NE(r, nullptr);
  const int kinds[9] = {5, 3, 6, 4, 7, 4, 6, 3, 5};
  // Mode 1 still shows every kind although only the centre takes a press.
  runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(0, 0, 150, 100) + u32(1))");
  for (int i = 0; i < 9; i++) {
    const std::pair<int, int> p = HandlePoint(r, i);
    EXPECT_EQ(runner.QueryCursor(p.first, p.second), kinds[i]) << i;
  }
  // Inside the grown rectangle but on no handle; outside it.
  EXPECT_EQ(runner.QueryCursor(50 + 40, 50 + 20), 0);
  EXPECT_EQ(runner.QueryCursor(50 + 40, 50 + 106), 0);
  EXPECT_EQ(PressHandle(r, 0), 2);
  EXPECT_EQ(PressHandle(r, 4), 1);
  runner.Release(0, 0);
  runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(0, 0, 150, 100) + u32(2))");
  EXPECT_EQ(PressHandle(r, 4), 2);
}

TEST_F(SurfDragRectTest, HandleOutsideTheOwnRectangleTakesTheSubCode29RectangleWhileHeld) {
  CSurfDragRect* r = Editor(0, "(50, 50, 150, 100)");
  ASSERT_NE(r, nullptr);
  // The top-left handle reaches 5 pixels outside the surface.
  ASSERT_EQ(runner.Press(46, 46), 1);
  EXPECT_EQ(r->GetActiveHandle(), 0);
  // While held, sub-code 29 replaces the rectangle at the press too.
  runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(60, 60, 100, 100) + u32(0))");
  runner.Move(46 + 10, 46 + 10);
  EXPECT_EQ(r->GetEditRect(), CQVRect(70, 70, 90, 90));
  runner.Release(0, 0);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"id=20185 surface=2 sub=20 values=0,70,70,90,90"}));
}

TEST_F(SurfDragTest, GripMovesItsAncestorByEachMove) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (10, 10, 200, 200), children=[Record(2, 0, "
      "(0, 0, 100, 100), children=[Record(3, 70, (0, 0, 20, 20), payload=u32(1))])]))])");
  CSurfDragSurf* g = dynamic_cast<CSurfDragSurf*>(Find(3));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GetTarget(), Find(1));
  ASSERT_EQ(runner.Press(15, 15), 1);
  EXPECT_EQ(runner.Move(22, 18), 1);
  EXPECT_EQ(Find(1)->GetRect(0), CQVRect(17, 13, 200, 200));
  // The grip moved with its ancestor: only the movement since the last
  // move applies.
  runner.Move(25, 20);
  EXPECT_EQ(Find(1)->GetRect(0), CQVRect(20, 15, 200, 200));
  EXPECT_EQ(runner.Release(25, 20), 1);
  EXPECT_EQ(runner.Move(40, 40), 2);
  EXPECT_EQ(Find(1)->GetRect(0), CQVRect(20, 15, 200, 200));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(runner.QueryCursor(25, 20), 0);
  runner.FeedExpr("message(PAYLOAD, u32(3) + u32(999))");
  EXPECT_EQ(g->GetTarget(), nullptr);
  EXPECT_EQ(runner.Press(25, 20), 2);
}

// The child-moved notice climbs to the first surface that answers it.
TEST_F(SurfDragTest, ChildPointerMoveClimbsToTheFirstAnswer) {
  struct Listener : CSurf {
    Listener(CSurf* parent, uint32_t id, int answer)
        : CSurf(parent, id, CQVRect(), CQVRect(), 0), answer(answer) {}
    int OnChildPointerMove(CSurf* child) override {
      from = child;
      return answer ? answer : CSurf::OnChildPointerMove(child);
    }
    int answer;
    CSurf* from = nullptr;
  };
  Listener* top = new Listener(runner.Root(), 50, 1);
  runner.Root()->AddChild(top);
  Listener* middle = new Listener(top, 51, 0);
  top->AddChild(middle);
  CSurf* mid2 = new CSurf(middle, 52, CQVRect(), CQVRect(), 0);
  middle->AddChild(mid2);
  CSurf* knob = new CSurf(mid2, 53, CQVRect(), CQVRect(), 0);
  mid2->AddChild(knob);
  // The knob asks its parent; each surface passes itself upwards.
  EXPECT_EQ(mid2->OnChildPointerMove(knob), 1);
  EXPECT_EQ(middle->from, mid2);
  EXPECT_EQ(top->from, middle);
  // Nobody answers above the root.
  EXPECT_EQ(runner.Root()->OnChildPointerMove(top), 0);
}

}  // namespace

// Handle size and rectangles straight from the wire at the ends of their
// ranges: the handle geometry wraps like every other wire coordinate, so
// presses, cursor queries and moves never do undefined arithmetic (the
// sanitizers stop the test if they do).
TEST_F(SurfDragRectTest, ExtremeWireGeometryTakesPressesWithoutOverflow) {
  struct Case {
    const char* rect;    // the editor surface's own rectangle (i32 each)
    const char* handle;  // handle size (i32)
    const char* edit;    // the edited rectangle (i16 each)
  };
  const Case cases[] = {
      {"(0x7FFFFF00, 0x7FFFFF00, 0x7FFFFFFF, 0x7FFFFFFF)", "0x7FFFFFFF", "(0, 0, 100, 100)"},
      {"(-0x80000000, -0x80000000, 0x7FFFFFFF, 0x7FFFFFFF)", "0x7FFFFFFE",
       "(-32768, -32768, 32767, 32767)"},
      {"(10, 10, 300, 200)", "-0x80000000", "(32767, 32767, 32767, 32767)"},
      {"(0x32000000, 0, 0x64000000, 0x64000000)", "0x32000000", "(0, 0, 8, 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    runner.FeedExpr(std::string("tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 500, 300), "
                                "children=[Record(2, 64, ") +
                    c.rect + ", payload=u32(" + c.handle + ", 0, 0, 0xFFFFFFFF, 0, 0) + i16" +
                    c.edit + ")]))])");
    ASSERT_NE(dynamic_cast<CSurfDragRect*>(Find(2)), nullptr);
    for (const auto& p : std::vector<std::pair<int, int>>{
             {0, 0}, {100, 100}, {499, 299}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}}) {
      runner.QueryCursor(p.first, p.second);
      if (runner.Press(p.first, p.second) != 1) continue;
      runner.Move(p.first + 7, p.second + 7);
      // A held handle always ends with a report of the edited rectangle.
      EXPECT_EQ(runner.Release(0, 0), 1);
      EXPECT_EQ(Reports().size(), 1u);
    }
    runner.FeedExpr("message(DELETE_CHILDREN, u32(0))");
    ASSERT_EQ(Find(2), nullptr);
  }
}
