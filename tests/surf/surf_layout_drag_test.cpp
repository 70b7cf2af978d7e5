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
  f->OnTurnStep(90);
  EXPECT_EQ(f->GetSide(), 0u);
  EXPECT_EQ(f->GetRotationFor(1, 0), 90);
  f->OnTurnStep(91);
  EXPECT_EQ(f->GetSide(), 1u);
  EXPECT_EQ(f->GetRotationFor(1, 0), -89);
  EXPECT_EQ(hidden(), (std::vector<int>{1, 1, 0, 0}));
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
  b->Command(0x80000, 0, 500);
  EXPECT_EQ(b->GetSaturation(), 0u);
}

// --- Drag surfaces ----------------------------------------------------------------------------

class SurfDragTest : public SurfTest {
 protected:
  std::vector<std::vector<uint8_t>> Reports20185() {
    std::vector<std::vector<uint8_t>> out;
    for (auto& f : runner.Reports())
      if ((f[2] | f[3] << 8) == 20185) out.push_back(f);
    return out;
  }
  static int32_t Word(const std::vector<uint8_t>& f, int i) {
    const uint8_t* p = f.data() + 8 + 4 * i;
    return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
  }
};

TEST_F(SurfDragTest, VerticalHandleStaysInsideItsParent) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 300), children=[Record(2, 62, "
      "(0, 100, 100, 40), rect1=(0, 7, 100, 40), payload=u32(2, 0, 0x10101010, "
      "0xFFFFFFFF))]))])");
  CSurfDragHandle* h = dynamic_cast<CSurfDragHandle*>(Find(2));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetKind(), 0u);
  EXPECT_EQ(h->QueryCursorKind(0, 5, 5), 4);
  EXPECT_EQ(h->QueryCursorKind(0, 5, 45), 0);
  EXPECT_EQ(h->PointerMove(0, 0, 0), 2);
  ASSERT_EQ(h->PointerDown(0, 10, 5), 1);
  EXPECT_EQ(h->GetLevel(), 32u);
  EXPECT_EQ(h->OutlineColour(), 0xFFFFFFFFu);
  EXPECT_EQ(h->PointerMove(0, 10, 500), 1);
  EXPECT_EQ(h->GetRect(0).y, 260);
  EXPECT_EQ(h->PointerMove(0, 10, -1000), 1);
  EXPECT_EQ(h->GetRect(0).y, 0);
  // The report carries the scene's orientation and its rectangle.
  runner.Scene()->SetOrientation(1, 0, 0);
  EXPECT_EQ(h->PointerUp(0, 10, 0), 1);
  auto reports = Reports20185();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Word(reports[0], 0), 2);
  EXPECT_EQ(Word(reports[0], 1), 20);
  EXPECT_EQ(Word(reports[0], 2), 1);
  EXPECT_EQ(Word(reports[0], 4), 7);
  EXPECT_EQ(h->PointerUp(0, 10, 0), 2);
}

TEST_F(SurfDragTest, HandleInASmallerParentGoesNegative) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 30, 30), children=[Record(2, 62, "
      "(5, 0, 40, 10), payload=u32(1, 0, 0, 0))]))])");
  CSurfDragHandle* h = dynamic_cast<CSurfDragHandle*>(Find(2));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->PointerDown(0, 1, 1), 1);
  h->PointerMove(0, 3, 1);
  EXPECT_EQ(h->GetRect(0).x, -10);
}

class SurfDragRectTest : public SurfDragTest {
 protected:
  // A rectangle editor under a 500 x 300 parent.
  CSurfDragRect* Editor(uint32_t logicalW, const std::string& rect) {
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 500, 300), children=[Record(2, 64, "
        "(50, 50, 150, 100), payload=u32(10, 0, 0, 0xFFFFFFFF, " +
        std::to_string(logicalW) + ", 0) + i16" + rect + ")]))])");
    return dynamic_cast<CSurfDragRect*>(Find(2));
  }
  // Presses handle i of the surface's own rectangle (grown by s / 2).
  int PressHandle(CSurfDragRect* r, int i) {
    const CQVRect own = r->GetClientRect(0);
    const CQVRect g(own.x - 5, own.y - 5, own.width + 10, own.height + 10);
    const CQVRect h = CSurfDragRect::GetHandleRect(i, g, 10);
    press = {h.x + 5, h.y + 5};
    return r->PointerDown(0, press.first, press.second);
  }
  std::pair<int, int> press;
};

TEST_F(SurfDragRectTest, LogicalUnitsScaleMovesAndTheMinimum) {
  CSurfDragRect* r = Editor(1000, "(100, 50, 300, 100)");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(PressHandle(r, 4), 1);
  EXPECT_EQ(r->GetActiveHandle(), 4);
  EXPECT_EQ(r->PointerMove(0, press.first + 10, press.second), 2);
  EXPECT_EQ(r->GetEditRect().x, 120);  // 10 pixels are 20 units
  EXPECT_EQ(r->GetRect(0).x, 60);      // back in parent pixels
  // The minimum width is 16 units: the right-middle handle pulled far left.
  r->PointerUp(0, 0, 0);
  ASSERT_EQ(PressHandle(r, 7), 1);
  r->PointerMove(0, press.first - 400, press.second);
  EXPECT_EQ(r->GetEditRect().width, 16);
}

TEST_F(SurfDragRectTest, LeftEdgeStopsAtTheMinimumAndRightEdgeOnePastTheRange) {
  CSurfDragRect* r = Editor(0, "(100, 50, 100, 100)");
  ASSERT_NE(r, nullptr);
  // The right edge may end one unit past the range.
  ASSERT_EQ(PressHandle(r, 7), 1);
  r->PointerMove(0, press.first + 5000, press.second);
  EXPECT_EQ(r->GetEditRect().x + r->GetEditRect().width, 501);
  r->PointerUp(0, 0, 0);
  auto reports = Reports20185();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Word(reports[0], 1), 20);
  EXPECT_EQ(Word(reports[0], 3), 100);
  EXPECT_EQ(Word(reports[0], 5), 401);
  // Own rectangles of 100 pixels again for each press (sub-code 29 leaves
  // the layout rectangle alone).
  for (int handle : {1, 0}) {
    runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(100, 50, 100, 100) + u32(0))");
    runner.FeedExpr("repeated(RECT0, [set_rect(2, (100, 50, 100, 100))])");
    ASSERT_EQ(r->GetRect(0).width, 100);
    ASSERT_EQ(PressHandle(r, handle), 1);
    EXPECT_EQ(r->GetActiveHandle(), handle);
    r->PointerMove(0, press.first + 150, press.second);
    EXPECT_EQ(r->GetEditRect().width, 9);
    EXPECT_EQ(r->GetEditRect().x + r->GetEditRect().width, 200);
    r->PointerUp(0, 0, 0);
  }
}

TEST_F(SurfDragRectTest, ZeroWidthParentLeavesTheRectangle) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 0, 300), children=[Record(2, 64, "
      "(0, 0, 50, 50), payload=u32(10, 0, 0, 0, 1000, 1000) + i16(10, 10, 100, "
      "100))]))])");
  CSurfDragRect* r = dynamic_cast<CSurfDragRect*>(Find(2));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(PressHandle(r, 4), 1);
  r->PointerMove(0, press.first + 30, press.second + 30);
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
}

TEST_F(SurfDragRectTest, HandleModesAndCursorKinds) {
  CSurfDragRect* r = Editor(0, "(0, 0, 150, 100)");
  ASSERT_NE(r, nullptr);
  const int kinds[9] = {5, 3, 6, 4, 7, 4, 6, 3, 5};
  runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(0, 0, 150, 100) + u32(1))");
  for (int i = 0; i < 9; i++) {
    const CQVRect h = CSurfDragRect::GetHandleRect(i, CQVRect(-5, -5, 160, 110), 10);
    EXPECT_EQ(r->QueryCursorKind(0, h.x + 5, h.y + 5), kinds[i]) << i;
  }
  EXPECT_EQ(PressHandle(r, 0), 2);  // mode 1: only the centre takes a press
  EXPECT_EQ(PressHandle(r, 4), 1);
  r->PointerUp(0, 0, 0);
  runner.FeedExpr("message(CUSTOM, u32(2, 29) + i16(0, 0, 150, 100) + u32(2))");
  EXPECT_EQ(PressHandle(r, 4), 2);
}

TEST_F(SurfDragTest, GripMovesItsAncestor) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (10, 10, 200, 200), children=[Record(2, 0, "
      "(0, 0, 100, 100), children=[Record(3, 70, (0, 0, 20, 20), payload=u32(1))])]))])");
  CSurfDragSurf* g = dynamic_cast<CSurfDragSurf*>(Find(3));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GetTarget(), Find(1));
  ASSERT_EQ(g->PointerDown(0, 5, 5), 1);
  g->PointerMove(0, 12, 8);
  EXPECT_EQ(Find(1)->GetRect(0).x, 17);
  EXPECT_EQ(Find(1)->GetRect(0).y, 13);
  EXPECT_EQ(g->PointerUp(0, 0, 0), 1);
  runner.FeedExpr("message(PAYLOAD, u32(3) + u32(999))");
  EXPECT_EQ(g->GetTarget(), nullptr);
  EXPECT_EQ(g->PointerDown(0, 5, 5), 2);
}

}  // namespace
