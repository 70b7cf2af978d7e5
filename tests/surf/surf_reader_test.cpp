// The surface-definition reader against records written by surfwire.py.
#include <string>

#include "surftest.h"

namespace {

class SurfReaderTest : public SurfTest {};

TEST_F(SurfReaderTest, TwoSubtreesOfOneInsertMessageEndUpInReverseOrder) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(5, 0, (0, 0, 10, 10)))])");
  runner.FeedExpr("tree(INSERT_TREE, [(0, Record(6)), (0, Record(7))])");
  EXPECT_EQ(ChildIds(runner.Root()), (std::vector<uint32_t>{7, 6, 5}));
  ExpectLinksSound(runner.Root());
}

TEST_F(SurfReaderTest, AppendWithHandleZeroReadsExactlyOneSubtree) {
  // A second subtree follows in the payload but the handle promises one.
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(1)), (0, Record(2))], handle=0)");
  EXPECT_EQ(ChildIds(runner.Root()), (std::vector<uint32_t>{1}));
}

TEST_F(SurfReaderTest, NegativeHandleReadsNothingButMarksTheBuild) {
  runner.clock.Advance(1000);
  uint32_t before = runner.clock.MonotonicMs();
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(1))], handle=0x8000)");
  EXPECT_EQ(runner.Root()->GetFirstChild(), nullptr);
  EXPECT_TRUE(runner.Root()->GetFlags() & SURF_FLAG_BUILD_REDRAW);
  // Not due before 501 ms, due at 501 ms.
  runner.clock.Advance(500);
  EXPECT_FALSE(runner.Scene()->CheckRedraw());
  runner.clock.Advance(1);
  EXPECT_TRUE(runner.Scene()->CheckRedraw());
  EXPECT_FALSE(runner.Root()->GetFlags() & SURF_FLAG_BUILD_REDRAW);
  EXPECT_EQ(runner.clock.MonotonicMs() - before, 501u);
}

TEST_F(SurfReaderTest, MissingParentBuildsNothingAndLeavesNoMark) {
  runner.FeedExpr("tree(APPEND_TREE, [(99, Record(1)), (0, Record(2))])");
  EXPECT_EQ(runner.Root()->GetFirstChild(), nullptr);
  EXPECT_FALSE(runner.Root()->GetFlags() & SURF_FLAG_BUILD_REDRAW);
}

TEST_F(SurfReaderTest, CountWordReadsTwoThousandChildren) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, children=[Record(10 + i) for i in range(2000)]))])");
  CSurf* p = Find(1);
  ASSERT_NE(p, nullptr);
  std::vector<uint32_t> ids = ChildIds(p);
  ASSERT_EQ(ids.size(), 2000u);
  EXPECT_EQ(ids.front(), 10u);
  EXPECT_EQ(ids.back(), 2009u);
  ExpectLinksSound(p);
}

TEST_F(SurfReaderTest, RectangleFormsAndSignExtension) {
  runner.Feed(surftest::Wire(
      "tree(APPEND_TREE, [(0, Record(1, 0, (1, -2, 70000, 3), (4, 5, 6, 0x7FFFFFFF), wide=True)),"
      " (0, Record(2, 0, (0, 0, 0xFFFF, 0x8000), (-1, 0, 0, 0)))])"));
  CSurf* wide = Find(1);
  CSurf* narrow = Find(2);
  ASSERT_TRUE(wide && narrow);
  EXPECT_EQ(wide->GetRect(0), CQVRect(1, -2, 70000, 3));
  EXPECT_EQ(wide->GetRect(1), CQVRect(4, 5, 6, 0x7FFFFFFF));
  EXPECT_EQ(narrow->GetRect(0), CQVRect(0, 0, -1, -32768));
  EXPECT_EQ(narrow->GetRect(1), CQVRect(-1, 0, 0, 0));
}

TEST_F(SurfReaderTest, OptionalFieldsAlphaRotationsAndView) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 9, 9), alpha=77, rotations=(10, -20, 90),"
      " view=(5, -6, 2000, 500), style=0x400))])");
  CSurf* s = Find(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetAlpha(), 77u);
  EXPECT_EQ(s->GetStyle(), 0x400u);
  for (int o = 0; o < 2; ++o) {
    EXPECT_EQ(s->GetRotationFor(0, o), 10);
    EXPECT_EQ(s->GetRotationFor(1, o), -20);
    EXPECT_EQ(s->GetRotationFor(2, o), 90);
  }
  EXPECT_EQ(s->GetViewRect(), CQVRect(5, -6, 2000, 500));
  EXPECT_TRUE(s->GetFlags() & SURF_FLAG_ZOOMED);
}

TEST_F(SurfReaderTest, ZeroAlphaMakesAnInvisibleSurface) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(1, alpha=0)), (0, Record(2, alpha=1))])");
  EXPECT_EQ(Find(1)->IsVisible(0), 0);
  EXPECT_EQ(Find(1)->IsVisible(2), 1);
  EXPECT_EQ(Find(2)->IsVisible(0), 1);
}

TEST_F(SurfReaderTest, RenderTargetStyleIsIgnoredAndGroupRootsPassDown) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, style=0x8, children=[Record(2)])),"
      " (0, Record(3, 0, style=0x100000, children=[Record(4, children=[Record(5)]),"
      " Record(6, style=0x80000000)]))])");
  CSurf* s1 = Find(1);
  EXPECT_EQ(s1->GetStyle() & 0x8, 0u);
  EXPECT_EQ(s1->GetRenderTarget(), runner.Root()->GetRenderTarget());
  EXPECT_EQ(Find(2)->GetRenderTarget(), runner.Root()->GetRenderTarget());
  CSurf* group = Find(3);
  EXPECT_EQ(group->GetGroupRoot(), group);
  EXPECT_EQ(Find(4)->GetGroupRoot(), group);
  EXPECT_EQ(Find(5)->GetGroupRoot(), group);
  // The self-offset style keeps a surface out of its parent's group.
  EXPECT_EQ(Find(6)->GetGroupRoot(), nullptr);
}

TEST_F(SurfReaderTest, Code39IsABlueRectangleOfKindZero) {
  // A payload after it would be read by a kind that reads one; 39 reads none,
  // so the sibling that follows must come out whole.
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 39)), (0, Record(2, 1, payload=rect_payload(1, 0x123456, "
      "0x654321, 7)))])");
  CSurfRect* r = dynamic_cast<CSurfRect*>(Find(1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetKind(), 0u);
  EXPECT_EQ(r->GetColor(0), 0xFF0000u);
  CSurfRect* r2 = dynamic_cast<CSurfRect*>(Find(2));
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->GetColor(0), 0x123456u);
  EXPECT_EQ(r2->GetColor(1), 0x654321u);
  EXPECT_EQ(r2->GetRadius(), 7);
}

TEST_F(SurfReaderTest, UnknownCodeEndsTheListAtThatLevel) {
  // Parent 1 (plain) has children 2, a code-56 record, 3; the list ends at
  // the code-56 record, so 3 is never built; 1 keeps 2.
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, children=[Record(2), Record(50, 56), Record(3)]))])");
  ASSERT_NE(Find(1), nullptr);
  EXPECT_EQ(ChildIds(Find(1)), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Find(50), nullptr);
  EXPECT_EQ(Find(3), nullptr);
}

TEST_F(SurfReaderTest, RegisteredFactoryBuildsItsCode) {
  struct Marked : CSurf {
    using CSurf::CSurf;
  };
  RegisterSurfType(
      200, [](CSurf* p, uint32_t id, const CQVRect& a, const CQVRect& b, uint32_t code) -> CSurf* {
        return new Marked(p, id, a, b, code);
      });
  runner.FeedExpr("tree(APPEND_TREE, [(0, Record(1, 200))])");
  RegisterSurfType(200, nullptr);
  ASSERT_NE(Find(1), nullptr);
  EXPECT_NE(dynamic_cast<Marked*>(Find(1)), nullptr);
  EXPECT_EQ(Find(1)->GetKind(), 200u);
}

TEST_F(SurfReaderTest, DuplicateIdIsBuiltAndTheEarlierIsFoundFirst) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (1, 0, 5, 5))), (0, Record(1, 0, (2, 0, 5, 5)))])");
  EXPECT_EQ(ChildIds(runner.Root()), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(Find(1)->GetRect(0).x, 1);
}

TEST_F(SurfReaderTest, RecordsDeeperThan128LevelsEndReading) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, chain(129, 1000))])");
  EXPECT_NE(Find(1127), nullptr);  // level 128
  EXPECT_EQ(Find(1128), nullptr);  // level 129
  // Reading ended: a later subtree of the same message is not built.
  runner.FeedExpr("tree(APPEND_TREE, [(0, chain(129, 3000)), (0, Record(5000))])");
  EXPECT_EQ(Find(5000), nullptr);
  // 128 levels are read whole, and what follows them too.
  runner.FeedExpr("tree(APPEND_TREE, [(0, chain(128, 2000)), (0, Record(6000))])");
  EXPECT_NE(Find(2127), nullptr);
  EXPECT_NE(Find(6000), nullptr);
}

// Chain messages of 100 levels: ids first + 100k + 1 .. first + 100k + 100
// under first + 100k, for k in [0, count).
std::vector<std::string> Chains(uint32_t first, int count) {
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) {
    const std::string parent = std::to_string(first + 100 * k);
    out.push_back("tree(APPEND_TREE, [(" + parent + ", chain(100, " + parent + " + 1))])");
  }
  return out;
}

TEST_F(SurfReaderTest, TheWholeTreeEndsAtItsDepthBound) {
  ASSERT_EQ(kSurfMaxTreeDepth, 1000);
  // Surface n lies n levels below the root: 1000 is the deepest allowed.
  for (const auto& frame : surftest::Wire(Chains(0, 10))) runner.Feed(frame);
  ASSERT_NE(Find(1000), nullptr);
  EXPECT_EQ(Find(1000)->GetDepth(), 1000);
  EXPECT_EQ(Find(1)->GetDepth(), 1);
  // A subtree that would reach below the bound is refused whole, even the
  // levels that would have fitted, with one line naming its parent; the
  // next subtree of the message is built.
  const size_t garbage = runner.Scene()->GarbageCount();
  testing::internal::CaptureStderr();
  runner.FeedExpr(
      "tree(APPEND_TREE, [(995, chain(10, 5001)), (1000, Record(5100)), (0, Record(6000))])");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Find(5001), nullptr);
  EXPECT_EQ(Find(5100), nullptr);
  ASSERT_NE(Find(6000), nullptr);
  EXPECT_EQ(Find(6000)->GetDepth(), 1);
  EXPECT_EQ(err,
            "surface tree: a subtree under surface 995 would lie deeper than 1000 levels: refused\n"
            "surface tree: a subtree under surface 1000 would lie deeper than 1000 levels: "
            "refused\n");
  // The refused subtrees go out through the garbage.
  EXPECT_EQ(runner.Scene()->GarbageCount(), garbage + 2);
  EXPECT_EQ(Find(995)->GetFirstChild()->GetId(), 996u);
  EXPECT_EQ(Find(1000)->GetFirstChild(), nullptr);
  runner.Frame();
  EXPECT_EQ(runner.Scene()->GarbageCount(), 0u);
}

TEST_F(SurfReaderTest, ASubtreeBuiltElsewhereTakesItsDepthsWhenLinked) {
  runner.FeedExpr("tree(APPEND_TREE, [(0, chain(3, 1))])");
  // Built without a parent, then linked below level 3.
  CSurf* top = new CSurf(nullptr, 10, CQVRect(), CQVRect(), 0);
  CSurf* below = new CSurf(top, 11, CQVRect(), CQVRect(), 0);
  top->AddChild(below);
  EXPECT_EQ(below->GetDepth(), 1);
  {
    CSurfHold render(runner.Scene()->GetRenderLock());
    Find(3)->AddChild(top);
  }
  EXPECT_EQ(top->GetDepth(), 4);
  EXPECT_EQ(below->GetDepth(), 5);
  // Records read under it continue from there.
  runner.FeedExpr("tree(APPEND_TREE, [(11, Record(12))])");
  EXPECT_EQ(Find(12)->GetDepth(), 6);
}

TEST_F(SurfReaderTest, TruncationAtEveryByteBuildsAPrefixOfTheTree) {
  std::vector<uint8_t> full = surftest::Wire(
      "tree(APPEND_TREE, [(0, Record(1, 1, (0, 0, 50, 50), payload=rect_payload(1, 0xFF, 0xFF00, "
      "3),"
      " children=[Record(2, 0, (1, 1, 5, 5), rotations=(1, 2, 3), children=[Record(3, 41,"
      " payload=rect_payload(41, 1, 2, 3, border=4))]), Record(4, view=(0, 0, 500, 500))]))])");
  int previous = 0;
  for (size_t len = 8; len <= full.size(); ++len) {
    surftest::CSceneRunner r(100, 100);
    std::vector<uint8_t> cut(full.begin(), full.begin() + len);
    uint32_t payload = (uint32_t)(len - 8);
    memcpy(&cut[4], &payload, 4);
    r.Feed(cut);
    int built = CountSubtree(r.Root()) - 1;
    EXPECT_GE(built, previous) << "length " << len;
    previous = built;
    // Whatever was built hangs in the tree in record order.
    for (CSurf* s = r.Root(); s; s = SurfNextInSubtree(s, r.Root())) ExpectLinksSound(s);
  }
  EXPECT_EQ(previous, 4);
}

}  // namespace
