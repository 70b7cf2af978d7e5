// The drawing pad (alpha map, line rule against drawref.py, stroke reports)
// and the wait graphics' phases, frame-rate requests and hostile payloads.
#include <math.h>

#include <sstream>

#include "common/pyref.h"
#include "surf/surf_drawpad.h"
#include "surf/surf_wait.h"
#include "surftest.h"

namespace {

// --- CAlphaMAP ------------------------------------------------------------------------

TEST(SurfAlphaMap, SizesRoundUpToFour) {
  CAlphaMAP a(30, 30), b(0, -4), c(201, 1);
  EXPECT_EQ(a.GetWidth(), 32u);
  EXPECT_EQ(a.GetHeight(), 32u);
  EXPECT_EQ(b.GetWidth(), 0u);
  EXPECT_EQ(b.GetHeight(), 0u);
  EXPECT_EQ(c.GetWidth(), 204u);
  EXPECT_EQ(c.GetHeight(), 4u);
  EXPECT_EQ(a.GetPixelAddress(32, 0), nullptr);
  EXPECT_EQ(a.GetPixelAddress(-1, 0), nullptr);
}

TEST(SurfAlphaMap, RoundRectOfHalfTheSideIsASoftDisc) {
  CAlphaMAP m(30, 30);
  m.Clear();
  m.FillRoundRect(16);
  const uint8_t* b = m.GetBits();
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[31], 0);
  EXPECT_EQ(b[31 * 32], 0);
  EXPECT_EQ(b[31 * 32 + 31], 0);
  EXPECT_EQ(b[16 * 32 + 16], 255);
  // The rim: some bytes strictly between 0 and 255.
  int soft = 0;
  for (int i = 0; i < 32 * 32; i++) soft += b[i] > 0 && b[i] < 255;
  EXPECT_GT(soft, 8);
  // Symmetric about both axes.
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      EXPECT_EQ(b[y * 32 + x], b[y * 32 + 31 - x]);
      EXPECT_EQ(b[y * 32 + x], b[(31 - y) * 32 + x]);
    }
}

TEST(SurfAlphaMap, RoundRectWithHugeRadiusStaysInside) {
  CAlphaMAP m(8, 8);
  m.Clear();
  m.FillRoundRect(40);  // writes clip to the map
  CAlphaMAP e(0, 0);
  e.FillRoundRect(3);
}

// --- Lines ---------------------------------------------------------------------------------

std::vector<uint8_t> Stroke(int w, int h, int margin, const std::vector<std::pair<int, int>>& pts) {
  CAlphaMAP m(w, h);
  m.Clear();
  SurfDrawSegment(&m, margin, pts[0].first, pts[0].second, pts[0].first, pts[0].second);
  for (size_t i = 1; i < pts.size(); i++)
    SurfDrawSegment(&m, margin, pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second);
  return std::vector<uint8_t>(m.GetBits(), m.GetBits() + m.GetWidth() * m.GetHeight());
}

std::vector<unsigned char> StrokeRef(int w, int h, int margin,
                                     const std::vector<std::pair<int, int>>& pts, bool dot = true) {
  std::ostringstream args;
  args << "'drawref', '" << ((w + 3) & ~3) << "', '" << ((h + 3) & ~3) << "', '" << margin << "'";
  if (!dot) args << ", 'nodot'";
  for (auto& p : pts) args << ", '" << p.first << "," << p.second << "'";
  const std::string dir = std::string(OVRA_SOURCE_DIR) + "/tests/surf";
  return testref::FromHex(testref::RunPython("import sys; sys.path.insert(0, '" + dir +
                                             "'); import drawref; drawref.main([" + args.str() +
                                             "])"));
}

TEST(SurfDrawLine, StrokesEqualTheLineRule) {
  struct Case {
    int w, h, margin;
    std::vector<std::pair<int, int>> pts;
  } cases[] = {
      {40, 30, 3, {{5, 5}, {30, 12}, {10, 25}, {10, 25}, {38, 2}}},
      {40, 30, 3, {{20, 20}}},                   // a tap: one dot
      {20, 20, 3, {{1, 1}, {19, 19}, {0, 19}}},  // end points pulled into the margin
      {17, 13, 0, {{0, 0}, {16, 12}, {16, 0}}},  // margin 0: writes clip at the edges
      {16, 16, 9, {{2, 3}, {14, 15}}},           // margin past half the side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " margin " << c.margin);
    std::vector<uint8_t> got = Stroke(c.w, c.h, c.margin, c.pts);
    std::vector<unsigned char> want = StrokeRef(c.w, c.h, c.margin, c.pts);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  }
}

TEST(SurfDrawLine, MarginKeepsEndPointsInside) {
  CAlphaMAP m(100, 100);
  m.Clear();
  SurfDrawSegment(&m, 3, 1, 1, 1, 1);
  EXPECT_EQ(*m.GetPixelAddress(3, 3), 255);
  EXPECT_EQ(*m.GetPixelAddress(1, 1), 0);
  SurfDrawSegment(&m, 3, 99, 99, 99, 99);
  EXPECT_EQ(*m.GetPixelAddress(97, 97), 255);
}

// --- Drawing pad ---------------------------------------------------------------------------

class SurfDrawTest : public SurfTest {
 protected:
  CSurfDraw* Pad(int w, int h, uint32_t style = 0) {
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(3, 0, (0, 0, 400, 400), children=[Record(7, 17, "
        "(0, 0, " +
        std::to_string(w) + ", " + std::to_string(h) + "), style=" + std::to_string(style) +
        ", payload=colour3(0x00FF00) + bytes([3]))]))])");
    return dynamic_cast<CSurfDraw*>(Find(7));
  }
  // The points of the single 20216 report, as sent.
  std::vector<std::pair<int, int>> SentPoints() {
    std::vector<std::pair<int, int>> out;
    for (auto& frame : runner.Reports()) {
      if (frame.size() < 20 || (frame[2] | frame[3] << 8) != 20216) continue;
      const uint8_t* p = frame.data() + 8;
      auto i32 = [](const uint8_t* q) {
        return (int32_t)(q[0] | q[1] << 8 | q[2] << 16 | (uint32_t)q[3] << 24);
      };
      EXPECT_EQ(i32(p), 3);
      EXPECT_EQ(i32(p + 4), 7);
      const int n = i32(p + 8);
      EXPECT_EQ(frame.size(), 20u + 4u * n);
      for (int k = 0; k < n; k++) {
        const uint8_t* q = p + 12 + 4 * k;
        out.push_back({(int16_t)(q[0] | q[1] << 8), (int16_t)(q[2] | q[3] << 8)});
      }
    }
    return out;
  }
};

TEST_F(SurfDrawTest, TapSendsOnePointAndLeavesADot) {
  CSurfDraw* pad = Pad(200, 100);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->GetColour(), 0x00FF00u);
  ASSERT_EQ(runner.Press(100, 50), 1);
  EXPECT_EQ(runner.Release(100, 50), 2);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20216 parent=3 surface=7 n=1 points=1001:1001"}));
  ASSERT_NE(pad->GetMap(), nullptr);
  EXPECT_EQ(pad->GetMap()->GetBits()[49 * 200 + 99], 255);
}

TEST_F(SurfDrawTest, FarEdgeAndOutsidePointsAreLimited) {
  CSurfDraw* pad = Pad(200, 100);
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(runner.Press(199, 99), 1);
  EXPECT_EQ(runner.Move(5000, -40), 2);
  runner.Release(5000, -40);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20216 parent=3 surface=7 n=2 points=1991:1981,1991:1"}));
}

TEST_F(SurfDrawTest, CapacityGrowsInBlocksOf256) {
  CSurfDraw* pad = Pad(300, 300);
  ASSERT_NE(pad, nullptr);
  runner.Press(0, 0);
  EXPECT_EQ(pad->GetPointCapacity(), 256u);
  for (int i = 1; i < 300; i++) {
    runner.Move(i, i % 7);
    if (i == 255) EXPECT_EQ(pad->GetPointCapacity(), 256u);
  }
  EXPECT_EQ(pad->GetPointCount(), 300u);
  EXPECT_EQ(pad->GetPointCapacity(), 512u);
  runner.Release(0, 0);
  EXPECT_EQ(SentPoints().size(), 300u);
  EXPECT_EQ(pad->GetPointCount(), 0u);
}

TEST_F(SurfDrawTest, StrokeMapEqualsTheLineRuleAndClearRedrawsTheCurrentStroke) {
  CSurfDraw* pad = Pad(50, 40);
  ASSERT_NE(pad, nullptr);
  runner.Press(3, 4);
  runner.Release(3, 4);
  const std::vector<std::pair<int, int>> pts = {{10, 10}, {40, 20}, {25, 35}};
  runner.Press(10, 10);
  runner.Move(40, 20);
  runner.Move(25, 35);
  const CAlphaMAP* m = pad->GetMap();
  std::vector<unsigned char> drawn = StrokeRef(50, 40, 3, {{3, 4}});
  std::vector<unsigned char> stroke = StrokeRef(50, 40, 3, pts);
  for (size_t i = 0; i < drawn.size(); i++) drawn[i] = std::max(drawn[i], stroke[i]);
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), m->GetBits()));
  // Command 0x10000 mid-stroke clears earlier strokes and redraws this one's
  // segments.
  runner.FeedExpr("repeated(COMMAND, [command(7, 0x10000)])");
  std::vector<unsigned char> want = StrokeRef(50, 40, 3, pts, false);
  ASSERT_EQ(want.size(), (size_t)m->GetWidth() * m->GetHeight());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), m->GetBits()));
  runner.Release(25, 35);
  // Between strokes the command clears the pad.
  runner.FeedExpr("repeated(COMMAND, [command(7, 0x10000)])");
  EXPECT_EQ(*std::max_element(m->GetBits(), m->GetBits() + want.size()), 0);
}

TEST_F(SurfDrawTest, MovesWithoutAPressAndRelayOfPointerPositions) {
  CSurfDraw* pad = Pad(60, 60, SURF_STYLE_CLICKABLE);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(runner.Move(5, 5), 2);  // no stroke: nothing collected or sent
  EXPECT_EQ(runner.Release(5, 5), 2);
  EXPECT_TRUE(runner.TakeReports().empty());
  // A clickable pad relays the pointer as received; the press and the
  // release themselves send no pointer report.
  ASSERT_EQ(runner.Press(1, 1), 1);
  runner.Move(-9, 70);
  runner.Release(-9, 70);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20204 parent=3 surface=7 state=1 x=-9 y=70",
                                      "id=20216 parent=3 surface=7 n=2 points=34:34,1:1967"}));
}

TEST_F(SurfDrawTest, CancelSendsTheStrokeLikeARelease) {
  CSurfDraw* pad = Pad(200, 200);
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(runner.Press(10, 10), 1);
  runner.Move(20, 20);
  EXPECT_EQ(runner.Cancel(20, 20), 2);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20216 parent=3 surface=7 n=2 points=101:101,201:201"}));
  EXPECT_EQ(pad->GetPointCount(), 0u);
  EXPECT_EQ(pad->GetFlags() & SURF_FLAG_PRESSED, 0u);
  // The stroke is over: later moves and releases send nothing.
  runner.Move(30, 30);
  runner.Release(30, 30);
  EXPECT_TRUE(runner.TakeReports().empty());
}

TEST_F(SurfDrawTest, HitTestsAndPressesOfChildrenAndOfATransparentPad) {
  struct Case {
    uint32_t style;
    int x, y, hit;
  } cases[] = {
      {0, 10, 10, 0},                                        // not clickable
      {SURF_STYLE_CLICKABLE, 10, 10, 1},                     //
      {SURF_STYLE_CLICKABLE | SURF_STYLE_HIT2, 10, 10, 2},   //
      {SURF_STYLE_CLICKABLE | SURF_STYLE_BLOCK, 10, 10, 1},  // never 4
      {SURF_STYLE_CLICKABLE, 60, 10, 0},                     // outside the pad
  };
  for (const Case& c : cases) {
    CSurfDraw* pad = Pad(50, 50, c.style);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(runner.HitTest(c.x, c.y), c.hit) << c.style << " " << c.x;
    runner.FeedExpr("message(REMOVE_CHILD, u32(0, 3))");
  }
  // A clickable child answers first, for hit tests and presses.
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(3, 0, (0, 0, 400, 400), children=[Record(7, 17, "
      "(0, 0, 100, 100), style=0x400, payload=colour3(1) + bytes([3]), children=["
      "Record(8, 0, (50, 50, 20, 20), style=0x1400)])]))])");
  CSurfDraw* pad = dynamic_cast<CSurfDraw*>(Find(7));
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(runner.HitTest(55, 55), 2);
  EXPECT_EQ(runner.HitTest(5, 5), 1);
  EXPECT_EQ(runner.Press(55, 55), 1);
  EXPECT_EQ(pad->GetPointCount(), 0u);
  runner.Release(55, 55);
  runner.TakeReports();
  // Alpha 0: no hit and no stroke.
  pad->SetAlpha(0, 0);
  EXPECT_EQ(runner.HitTest(5, 5), 0);
  EXPECT_EQ(runner.Press(5, 5), 2);
  EXPECT_EQ(pad->GetPointCount(), 0u);
}

TEST_F(SurfDrawTest, APadWhoseMapTheHeapCannotHoldStillSendsItsStroke) {
  // 8192 x 8192 asks for a 64 MB map. The small_heap run refuses blocks
  // above 32 MB: the pad then keeps no map; otherwise it draws the dot.
  CSurfDraw* pad = Pad(8192, 8192);
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(runner.Press(100, 50), 1);
  runner.Release(100, 50);
  EXPECT_EQ(SentPoints().size(), 1u);
  if (const CAlphaMAP* map = pad->GetMap()) {
    ASSERT_NE(map->GetBits(), nullptr);
    EXPECT_EQ(map->GetBits()[(size_t)49 * 8192 + 99], 255);
  }
}

TEST_F(SurfDrawTest, MarginZeroAndTinySurfaces) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(9, 17, (0, 0, 3, 2), payload=colour3(1) + "
      "bytes([0]))), (0, Record(10, 17, (0, 0, 12, 12), payload=colour3(1) + "
      "bytes([200])))])");
  for (uint32_t id : {9u, 10u}) {
    CSurfDraw* pad = dynamic_cast<CSurfDraw*>(Find(id));
    ASSERT_NE(pad, nullptr);
    pad->BeginStroke(0, 0, 0);
    pad->ExtendStroke(0, 11, 11);
    pad->ExtendStroke(0, 0, 11);
    pad->EndStroke(0);
  }
}

// --- Wait graphics ---------------------------------------------------------------------------

TEST(SurfWaitPhase, TurnsAtTheRate) {
  // Rate 18: one turn every 600 ms; 36: every 300 ms.
  EXPECT_EQ(CSurfWaitGraphic2::Phase(0, 18), 0);
  EXPECT_EQ(CSurfWaitGraphic2::Phase(300, 18), 180);
  EXPECT_EQ(CSurfWaitGraphic2::Phase(600, 18), 0);
  EXPECT_EQ(CSurfWaitGraphic2::Phase(3599, 18), CSurfWaitGraphic2::Phase(599, 18));
  EXPECT_EQ(CSurfWaitGraphic2::Phase(150, 36), 180);
  EXPECT_EQ(CSurfWaitGraphic2::Phase(300, 36), 0);
  EXPECT_EQ(CSurfWaitGraphic2::Phase(1234, 0), 0);
  EXPECT_EQ(CSurfWaitGraphic2::Phase(0xFFFFFFFF, 0x7FFFFFFF) % 360,
            CSurfWaitGraphic2::Phase(0xFFFFFFFF, 0x7FFFFFFF));
}

TEST(SurfWaitRings, StaggeredRingsAtTwelveHundred) {
  const uint32_t now = 1500 * 7 + 1200;
  SurfWaitRing r0 = CSurfWaitGraphic3::Ring(0, now, 3, 1500, 1000);
  SurfWaitRing r1 = CSurfWaitGraphic3::Ring(1, now, 3, 1500, 1000);
  SurfWaitRing r2 = CSurfWaitGraphic3::Ring(2, now, 3, 1500, 1000);
  EXPECT_FALSE(r0.drawn);
  ASSERT_TRUE(r1.drawn);
  EXPECT_EQ(r1.fade, 33 * 255 / 250);
  EXPECT_FLOAT_EQ(r1.scale, 0.274f);
  ASSERT_TRUE(r2.drawn);
  EXPECT_EQ(r2.fade, 255);
  EXPECT_EQ(CSurfWaitGraphic3::SegmentCount(200), 128u);
  EXPECT_EQ(CSurfWaitGraphic3::SegmentCount(10), 16u);
  EXPECT_EQ(CSurfWaitGraphic3::SegmentCount(-7), 16u);
}

TEST(SurfWaitRings, UnusableValuesDrawNothing) {
  struct {
    int32_t count;
    uint32_t period, lifetime;
  } cases[] = {{0, 1500, 1000}, {-3, 1500, 1000}, {3, 0, 1000}, {3, 1500, 0}};
  for (auto& c : cases)
    for (uint32_t now : {0u, 777u, 0xFFFFFFFFu})
      EXPECT_FALSE(CSurfWaitGraphic3::Ring(0, now, c.count, c.period, c.lifetime).drawn);
  // Large values stay in range.
  SurfWaitRing big = CSurfWaitGraphic3::Ring(5, 0xFFFFFFF0u, 0x7FFFFFFF, 0xFFFFFFFFu, 0xFFFFFFFEu);
  EXPECT_LE(big.fade, 255);
  EXPECT_GE(big.fade, 0);
}

TEST(SurfWaitDots, DotTextureIsASoftDisc) {
  int32_t side = 0;
  std::vector<uint8_t> t = CSurfWaitGraphic4::DotTexture(30, &side);
  EXPECT_EQ(side, 32);
  ASSERT_EQ(t.size(), 32u * 32u);
  EXPECT_EQ(t[16 * 32 + 16], 255);
  EXPECT_EQ(t[0], 0);
  // d = 225 + 0 lies between (R - 1)^2 = 225 and 256: 255 on the inner edge.
  EXPECT_EQ(t[16 * 32 + 1], 255);
  EXPECT_EQ(t[16 * 32 + 0], 0);
  CSurfWaitGraphic4::DotTexture(0x7FFFFFFF, &side);
  EXPECT_EQ(side, CSurfWaitGraphic4::kMaxDotSize);
  CSurfWaitGraphic4::DotTexture(-5, &side);
  EXPECT_EQ(side, 0);
}

class SurfWaitTest : public SurfTest {};

TEST_F(SurfWaitTest, FrameRateRequestFollowsAlphaAndRate) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(4, 15, (0, 0, 80, 40)))])");
  CSurfWaitGraphic2* w = dynamic_cast<CSurfWaitGraphic2*>(Find(4));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetThickness(), 5u);
  EXPECT_EQ(w->GetSweep(), 180);
  EXPECT_TRUE(w->IsRunning());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 30u);
  w->SetAlpha(0, 0);
  EXPECT_FALSE(w->IsRunning());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
  w->SetAlpha(255, 0);
  EXPECT_TRUE(w->IsRunning());
  w->Command(0x10000, 36, 0);
  EXPECT_EQ(w->GetRate(), 36);
  EXPECT_TRUE(w->IsRunning());
  w->Command(0x10000, 0, 0);
  EXPECT_FALSE(w->IsRunning());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
}

TEST_F(SurfWaitTest, RingsAndDotsFollowTheirAlphaAnimations) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(5, 45, (0, 0, 50, 50), payload=colour3(1) + "
      "u32(3, 1500, 1000, 40, 2))), (0, Record(6, 52, (0, 0, 50, 50), alpha=0, "
      "payload=colour3(1) + colour3(2) + u32(1000, 1000, 5, 8, 200)))])");
  CSurfWaitGraphic3* rings = dynamic_cast<CSurfWaitGraphic3*>(Find(5));
  CSurfWaitGraphic4* dots = dynamic_cast<CSurfWaitGraphic4*>(Find(6));
  ASSERT_TRUE(rings && dots);
  EXPECT_TRUE(rings->IsRunning());
  EXPECT_FALSE(dots->IsRunning());
  // Rings fade out over 100 ms (command 1 with value 0 starts nothing);
  // dots fade in over 100 ms (command 1 with a value starts at once).
  runner.FeedExpr("repeated(COMMAND, [command(5, 1, 0, 100), command(6, 1, 200, 100)])");
  EXPECT_TRUE(dots->IsRunning());
  dots->SetAlphaQuiet(0);  // withdrawn again: the first fade step restores it
  EXPECT_FALSE(dots->IsRunning());
  runner.Advance(60);
  EXPECT_TRUE(rings->IsRunning());
  EXPECT_TRUE(dots->IsRunning());
  EXPECT_EQ(dots->GetAlpha(), 120u);
  runner.Advance(40);
  EXPECT_FALSE(rings->IsRunning());
  EXPECT_EQ(rings->GetAlpha(), 0u);
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 30u);  // the dots' request
  runner.FeedExpr("repeated(COMMAND, [command(6, 1, 0, 50)])");
  runner.Advance(50);
  EXPECT_FALSE(dots->IsRunning());
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
}

TEST_F(SurfWaitTest, Mode1ReadsItsColourAndWaitsForARate) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(4, 18, (0, 0, 80, 40), alpha=0, "
      "payload=colour3(0x123456) + u32(99)))])");
  CSurfWaitGraphic2* w = dynamic_cast<CSurfWaitGraphic2*>(Find(4));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetColour(0), 0x123456u);
  EXPECT_EQ(w->GetRate(), 0);
  EXPECT_FALSE(w->IsRunning());
}

TEST_F(SurfWaitTest, HostilePayloadsAreStoredAndRemoveTheirRequests) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(5, 45, (0, 0, 50, 50), payload=colour3(1) + "
      "u32(0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF))), (0, Record(6, 52, "
      "(0, 0, 50, 50), payload=colour3(1) + colour3(2) + u32(0, 0, -5, 0x7FFFFFFF, "
      "-1)))])");
  CSurfWaitGraphic3* rings = dynamic_cast<CSurfWaitGraphic3*>(Find(5));
  CSurfWaitGraphic4* dots = dynamic_cast<CSurfWaitGraphic4*>(Find(6));
  ASSERT_NE(rings, nullptr);
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(rings->GetRingCount(), 0x7FFFFFFF);
  EXPECT_EQ(dots->GetDotCount(), -5);
  SurfWaitDot d;
  EXPECT_FALSE(dots->Dot(0, 1234, 10, 10, &d));
  EXPECT_TRUE(rings->IsRunning());
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 5))");
  runner.FeedExpr("message(REMOVE_CHILD, u32(0, 6))");
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(runner.Scene()->GetFrameInterval(), 0u);
}

TEST_F(SurfWaitTest, DotsRiseOneAfterAnother) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(6, 52, (0, 0, 232, 132), payload=colour3(0) + "
      "colour3(0xC8C8C8) + u32(1000, 1000, 5, 32, 200)))])");
  CSurfWaitGraphic4* dots = dynamic_cast<CSurfWaitGraphic4*>(Find(6));
  ASSERT_NE(dots, nullptr);
  SurfWaitDot d0, d1;
  // At 500 ms dot 0 is at the top of its jump, dot 1 300 ms into it.
  ASSERT_TRUE(dots->Dot(0, 500, 200, 100, &d0));
  ASSERT_TRUE(dots->Dot(1, 500, 200, 100, &d1));
  EXPECT_EQ(d0.x, 0);
  EXPECT_EQ(d1.x, 50);
  EXPECT_EQ(d0.lift, 99);
  EXPECT_EQ(d1.lift, (int32_t)(sin(300 * 3.14159 / 1000) * 100));
  EXPECT_EQ(d0.colour & 0xFF, 199u);
  // Dot 1 at 150 ms has not left yet; at 1500 ms dot 0 rests.
  ASSERT_TRUE(dots->Dot(1, 150, 200, 100, &d1));
  EXPECT_EQ(d1.lift, 0);
  EXPECT_EQ(d1.colour, 0u);
  ASSERT_TRUE(dots->Dot(0, 1500, 200, 100, &d0));
  EXPECT_EQ(d0.lift, 0);
}

}  // namespace
