// Gradient, vertex-list and box surfaces: payloads, hostile counts, the
// sub-commands of message 20185 and the box geometry.
#include "surf/surf_box.h"
#include "surf/surf_vbo.h"
#include "surftest.h"

namespace {

class SurfVBOTest : public SurfTest {
 protected:
  CSurfVBO* BuildVBO(const std::string& records, int n,
                     const std::string& words = "0, 0, 1, 0, 0, 0, 0, 0") {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(5, 57, (0, 0, 300, 200), payload=u32(" + words +
                    ") + u32(" + std::to_string(n) + ")" + records + "))])");
    return dynamic_cast<CSurfVBO*>(Find(5));
  }
  // A record (xMode, yMode, x, y, colour, reserved) on the wire.
  static std::string Rec(int xm, int ym, int x, int y, uint32_t colour = 0xFF0000FF) {
    return " + u32(" + std::to_string(xm) + ", " + std::to_string(ym) + ", " + std::to_string(x) +
           ", " + std::to_string(y) + ", " + std::to_string(colour) + ", 0)";
  }
  std::string Quad() {
    return Rec(2, 2, 0, 0) + Rec(2, 2, 1000, 0) + Rec(2, 2, 0, 1000) + Rec(2, 2, 1000, 1000);
  }
};

TEST_F(SurfVBOTest, RelativeRecordsFillTheSurfaceAtAnySize) {
  CSurfVBO* v = BuildVBO(Quad(), 4);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->GetRecords().size(), 4u);
  EXPECT_EQ(v->GetPrimitive(), 1);
  for (auto size : {std::pair<int, int>{300, 200}, {17, 9}}) {
    SurfColourVertex last = v->BuildVertex(3, size.first, size.second);
    EXPECT_FLOAT_EQ(last.x, (float)size.first);
    EXPECT_FLOAT_EQ(last.y, (float)size.second);
    EXPECT_FLOAT_EQ(last.z, -5.0f);
    SurfColourVertex first = v->BuildVertex(0, size.first, size.second);
    EXPECT_FLOAT_EQ(first.x, 0.0f);
  }
}

TEST_F(SurfVBOTest, CoordinateModes) {
  CSurfVBO* v = BuildVBO(Rec(1, 0, 10, 7) + Rec(3, 9, 50, 50) + Rec(2, 1, -500, 20), 3);
  ASSERT_NE(v, nullptr);
  SurfColourVertex a = v->BuildVertex(0, 300, 100);
  EXPECT_FLOAT_EQ(a.x, 290.0f);
  EXPECT_FLOAT_EQ(a.y, 7.0f);
  SurfColourVertex b = v->BuildVertex(1, 300, 100);  // unknown modes place at 0
  EXPECT_FLOAT_EQ(b.x, 0.0f);
  EXPECT_FLOAT_EQ(b.y, 0.0f);
  SurfColourVertex c = v->BuildVertex(2, 300, 100);
  EXPECT_FLOAT_EQ(c.x, -150.0f);
  EXPECT_FLOAT_EQ(c.y, 80.0f);
  EXPECT_EQ(c.rgba[0], 0xFF);
  EXPECT_EQ(c.rgba[3], 0xFF);
}

TEST_F(SurfVBOTest, TintIsAppliedToColourNotAlpha) {
  CSurfVBO* v = BuildVBO(Rec(0, 0, 0, 0, 0x800000FF), 1);
  ASSERT_NE(v, nullptr);
  v->SetBuildTint(0xFF00FF00);  // full strength green
  SurfColourVertex t = v->BuildVertex(0, 10, 10);
  EXPECT_EQ(t.rgba[3], 0x80);
  EXPECT_EQ((uint32_t)t.rgba[0] | t.rgba[1] << 8 | t.rgba[2] << 16,
            CSurf::TintColor(0xFF00FF00, 0x0000FF));
}

TEST_F(SurfVBOTest, CountsThePayloadDoesNotCarryLeaveTheListUnchanged) {
  CSurfVBO* v = BuildVBO(Quad(), 4);
  ASSERT_NE(v, nullptr);
  // 0x0AAAAAAB x 24 wraps 32 bits to a small product; 2^32 - 1 records.
  for (const char* n : {"0x0AAAAAAB", "0xFFFFFFFF", "5"}) {
    SCOPED_TRACE(n);
    runner.FeedExpr(std::string("message(PAYLOAD, u32(5) + u32(0, 0, 2, 0, 0, 0, 0, 0) + u32(") +
                    n + ") + u32(1, 1, 1, 1, 1, 1) * 4)");
    EXPECT_EQ(v->GetRecords().size(), 4u);
    EXPECT_EQ(v->GetRecords()[3].x, 1000);
  }
  runner.FeedExpr("message(PAYLOAD, u32(5) + u32(0, 0, 2, 0, 0, 0, 0, 0) + u32(0))");
  EXPECT_TRUE(v->GetRecords().empty());
}

struct SubCase {
  const char* body;
  int32_t y1, y2, y3;
  bool redraw;
};

TEST_F(SurfVBOTest, SubCommandsChangeOnlyAddressedRecords) {
  const SubCase cases[] = {
      {"u32(28) + u32(2, 1) + i16(-7, 33)", -7, 33, 0, true},     // records 1 and 2
      {"u32(28) + u32(2, 3) + i16(5, 6)", 0, 0, 0, false},        // past the list
      {"u32(28) + u32(1, -1) + i16(5)", 0, 0, 0, false},          // negative first
      {"u32(28) + u32(-1, 2) + i16(5)", 0, 0, 0, false},          // negative count
      {"u32(28) + u32(0x7FFFFFFF, 0x7FFFFFFF)", 0, 0, 0, false},  // sum past 32 bits
      {"u32(28) + u32(2, 1) + i16(9)", 0, 0, 0, false},           // values missing
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(c.body);
    CSurfVBO* v =
        BuildVBO(Rec(0, 0, 0, 0) + Rec(0, 0, 0, 0) + Rec(0, 0, 0, 0) + Rec(0, 0, 0, 0), 4);
    ASSERT_NE(v, nullptr);
    v->SetFlags(v->GetFlags() & ~SURF_FLAG_CONTENT);
    runner.FeedExpr(std::string("message(CUSTOM, u32(5) + ") + c.body + ")");
    EXPECT_EQ(v->GetRecords()[1].y, c.y1);
    EXPECT_EQ(v->GetRecords()[2].y, c.y2);
    EXPECT_EQ(v->GetRecords()[3].y, c.y3);
    EXPECT_EQ((v->GetFlags() & SURF_FLAG_CONTENT) != 0, c.redraw);
    runner.FeedExpr("message(REMOVE_CHILD, u32(0, 5))");
  }
}

TEST_F(SurfVBOTest, SubCommand27SetsX) {
  CSurfVBO* v = BuildVBO(Rec(0, 0, 0, 0) + Rec(0, 0, 0, 0), 2);
  ASSERT_NE(v, nullptr);
  runner.FeedExpr("message(CUSTOM, u32(5) + u32(27) + u32(2, 0) + i16(-3, 0x7FFF))");
  EXPECT_EQ(v->GetRecords()[0].x, -3);
  EXPECT_EQ(v->GetRecords()[1].x, 0x7FFF);
}

TEST_F(SurfVBOTest, SetVerticesResetsTheShadow) {
  CSurfVBO* v = BuildVBO(Quad(), 4, "0, 0, 1, 0, 0, 128, 8, 4");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetShadowAlpha(), 128);
  EXPECT_EQ(v->GetShadowSpread(), 8);
  SurfVertexRecord r[2] = {{0, 0, 1, 2, 0xFF000000, 0}, {0, 0, 3, 4, 0xFF000000, 0}};
  v->SetVertices(2, 1, 0, r, 2);
  EXPECT_EQ(v->GetShadowAlpha(), 0);
  EXPECT_EQ(v->GetRecords().size(), 2u);
  EXPECT_TRUE(v->GetFlags() & SURF_FLAG_CONTENT);
}

TEST_F(SurfVBOTest, GradientPayloadAndNoChangeNoRebuild) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(6, 7, (0, 0, 50, 50), payload=colour3(0xFF) + "
      "colour3(0xFF0000) * 2 + colour3(1) * 3 + bytes([1])))])");
  CSurfGradient* g = dynamic_cast<CSurfGradient*>(Find(6));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetColour(0, 0), 0xFFu);
  EXPECT_EQ(g->GetColour(0, 1), 0xFF0000u);
  EXPECT_EQ(g->GetColour(1, 2), 1u);
  g->SetFlags(g->GetFlags() & ~SURF_FLAG_CONTENT);
  runner.FeedExpr(
      "message(PAYLOAD, u32(6) + colour3(0xFF) + colour3(0xFF0000) * 2 + "
      "colour3(1) * 3 + bytes([1]))");
  EXPECT_EQ(g->GetFlags() & SURF_FLAG_CONTENT, 0u);
  runner.FeedExpr(
      "message(PAYLOAD, u32(6) + colour3(0xFF) + colour3(0xFF0000) * 2 + "
      "colour3(1) * 3 + bytes([2]))");
  EXPECT_TRUE(g->GetFlags() & SURF_FLAG_CONTENT);
}

// --- Boxes ------------------------------------------------------------------------------

TEST(SurfBoxGeometry, BorderWidthFitsTheBox) {
  EXPECT_EQ(BorderBoxWidth(100, 10, 8), 4);
  EXPECT_EQ(BorderBoxWidth(2, 100, 8), 0);
  EXPECT_EQ(BorderBoxWidth(100, 100, 8), 8);
  // A box one pixel wide has no room for a border (W / 2 - 1 would be -1).
  EXPECT_EQ(BorderBoxWidth(1, 1, 0xFFFFFFFF), 0);
  EXPECT_EQ(BorderBoxWidth(40, 1, 9), 0);
}

TEST(SurfBoxGeometry, ColourBoxCornersAndMirror) {
  const uint32_t colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  const uint32_t opac[4] = {10, 20, 30, 40};
  auto plain = BuildColorBoxGeometry(40, 20, false, colours, opac, 0);
  ASSERT_EQ(plain.size(), 6u);
  // The first vertex is the top-left corner with its colour and opacity.
  EXPECT_FLOAT_EQ(plain[0].x, 0.0f);
  EXPECT_EQ(plain[0].rgba[0], 0xFF);
  EXPECT_EQ(plain[0].rgba[3], 10);
  EXPECT_FLOAT_EQ(plain[5].x, 40.0f);
  EXPECT_FLOAT_EQ(plain[5].y, 20.0f);
  EXPECT_EQ(plain[5].rgba[3], 40);
  // Mirrored: the top-left colour sits at the top-right corner.
  auto mirrored = BuildColorBoxGeometry(40, 20, true, colours, opac, 0);
  EXPECT_FLOAT_EQ(mirrored[0].x, 40.0f);
  EXPECT_FLOAT_EQ(mirrored[0].y, 0.0f);
  EXPECT_EQ(mirrored[0].rgba[0], 0xFF);
}

TEST(SurfBoxGeometry, BorderBoxShadesOuterToInnerAndCentre) {
  const uint32_t colours[6] = {1, 2, 3, 4, 5, 6};
  const uint32_t opac[6] = {11, 12, 13, 14, 15, 16};
  auto g = BuildBorderBoxGeometry(100, 10, 8, colours, opac, 0);
  ASSERT_EQ(g.size(), 54u);
  // b = 4: triangle 1's inner vertex at (4, 4) carries entry 2.
  EXPECT_FLOAT_EQ(g[1].x, 4.0f);
  EXPECT_FLOAT_EQ(g[1].y, 4.0f);
  EXPECT_EQ(g[1].rgba[0], 3);
  EXPECT_EQ(g[1].rgba[3], 13);
  // The centre's last triangle: (W - b, b) with entry 4.
  EXPECT_FLOAT_EQ(g[53].x, 96.0f);
  EXPECT_EQ(g[53].rgba[0], 5);
  // A box 2 wide: b = 0, the border collapses onto the edges.
  auto thin = BuildBorderBoxGeometry(2, 50, 8, colours, opac, 0);
  EXPECT_FLOAT_EQ(thin[1].x, 0.0f);
  EXPECT_FLOAT_EQ(thin[49].x, 2.0f);
}

TEST_F(SurfVBOTest, BoxPayloads) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(8, 22, (0, 0, 40, 40), payload=colour3(0x0000FF) + "
      "bytes([1]) + colour3(2) + bytes([2]) + colour3(3) + bytes([3]) + colour3(4) + "
      "bytes([4]))), (0, Record(9, 20, (0, 0, 40, 40), payload=(colour3(7) + bytes([9])) "
      "* 6 + bytes([3])))])");
  CSurfColorBox* c = dynamic_cast<CSurfColorBox*>(Find(8));
  CSurfBorderBox* b = dynamic_cast<CSurfBorderBox*>(Find(9));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(c->GetCornerColour(0), 0x0000FFu);
  EXPECT_EQ(c->GetCornerOpacity(3), 4u);
  EXPECT_EQ(b->GetBorder(), 3u);
  EXPECT_TRUE(b->GetFlags() & SURF_FLAG_CONTENT);
}

}  // namespace
