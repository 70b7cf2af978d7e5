// Where a frame places each surface for culling: the rectangle the render
// pass pushes is the surface's render rectangle as the walk up to the root
// gives it, through scroll containers, content offsets and transitions, and
// placing a surface costs the same at any depth.
#include <stdio.h>

#include <string>
#include <vector>

#include "surf/surf_panel.h"
#include "surf/surf_scroll.h"
#include "surfgltest.h"

namespace {

// Pushed on the clip stack unclipped (style 0x2100): the top of the stack
// while it paints is the rectangle culling used.
struct Probe : CSurf {
  Probe(CSurf* parent, uint32_t id, CQVRect r0, CQVRect r1, uint32_t style)
      : CSurf(parent, id, r0, r1, 0) {
    SetStyle(style | 0x2100);
    parent->AddChild(this);
  }
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override {
    culled.push_back(clip.GetTop());
  }
  std::vector<CQVRect> culled;
};

class SurfPlacementTest : public SurfGLTest {};

TEST_F(SurfPlacementTest, CullingRectsAreTheRenderRectsThroughScrollsOffsetsAndTransitions) {
  // 1 (content offset 3, -2) > scroll 10 (positions per orientation) > 2
  // (content offset 2, 3) > scroll 11; probes hang at every level.
  Build(
      "(0, Record(1, 0, (2, 3, 50, 50), rect1=(4, 1, 56, 60), children=["
      " Record(10, 5, (1, 2, 40, 40), rect1=(3, 0, 44, 50), high_bits=1,"
      "  payload=scroll_payload(5, (80, 120), (90, 100), positions=(-7, -30, -3, -20)),"
      "  children=[Record(2, 0, (0, 35, 30, 30), rect1=(2, 25, 34, 30), children=["
      "   Record(11, 5, (1, 1, 25, 25), rect1=(2, 3, 20, 24), high_bits=1,"
      "    payload=scroll_payload(5, (50, 60), (40, 50), positions=(-5, -9, -1, -4)))])])]))");
  CSurf* plain = runner->Find(1);
  CSurf* mid = runner->Find(2);
  auto* outer = dynamic_cast<CSurfScroll*>(runner->Find(10));
  auto* inner = dynamic_cast<CSurfScroll*>(runner->Find(11));
  ASSERT_TRUE(plain && mid && outer && inner);
  plain->SetContentOffset(3, -2);
  mid->SetContentOffset(2, 3);
  ASSERT_EQ(outer->GetY(0), -30);
  ASSERT_EQ(inner->GetX(1), -1);
  // Probes at every level, plain, absent in one orientation, or moved by
  // their own content offset (sticky under a scroll container); each lies
  // inside its parent's scrolled view.
  struct Level {
    CSurf* parent;
    CQVRect r0, r1;
  } levels[] = {
      {runner->Root(), CQVRect(3, 4, 6, 5), CQVRect(2, 6, 5, 7)},
      {plain, CQVRect(3, 4, 6, 5), CQVRect(2, 6, 5, 7)},
      {outer, CQVRect(3, 34, 6, 5), CQVRect(2, 26, 5, 7)},
      {mid, CQVRect(3, 4, 6, 5), CQVRect(2, 6, 5, 7)},
      {inner, CQVRect(3, 12, 6, 5), CQVRect(2, 10, 5, 7)},
  };
  std::vector<Probe*> probes;
  for (const Level& l : levels)
    for (uint32_t style : {0u, (uint32_t)SURF_STYLE_ABSENT_0, (uint32_t)SURF_STYLE_ABSENT_1,
                           (uint32_t)SURF_STYLE_OFFSET_SELF}) {
      probes.push_back(new Probe(l.parent, 100 + (uint32_t)probes.size(), l.r0, l.r1, style));
      probes.back()->SetContentOffset(5, -6);
    }
  Probe* anchor = probes[16];  // under 11, no style
  // A chain of probes below, each placing its children by its offset.
  Probe* chain = anchor;
  for (uint32_t id = 200; id < 204; ++id) {
    chain = new Probe(chain, id, CQVRect(1, 2, 9, 9), CQVRect(2, 1, 8, 8),
                      id % 2 ? SURF_STYLE_OFFSET_SELF : 0u);
    chain->SetContentOffset((int32_t)id - 202, 3);
    probes.push_back(chain);
  }
  struct Case {
    uint32_t orientation, phase;
    int32_t progress;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 300}, {1, 1, 700}, {0, 1, 0}, {1, 2, 1000}};
  for (const Case& c : cases) {
    runner->Scene()->SetOrientation(c.orientation, c.phase, c.progress);
    for (Probe* p : probes) p->culled.clear();
    runner->Frame();
    RenderContext walk;
    walk.orientation = c.orientation;
    walk.transitionPhase = c.phase;
    walk.transitionProgress = c.progress;
    const int t = c.phase == 1 ? 1000 - c.progress : c.progress;
    for (Probe* p : probes) {
      const uint32_t style = p->GetStyle();
      // Absent in the orientation shown, or faded out fully on the way.
      const bool shown =
          c.phase == 0 ? !(style & (c.orientation ? SURF_STYLE_ABSENT_1 : SURF_STYLE_ABSENT_0))
                       : !((style & SURF_STYLE_ABSENT_0) && t == 0) &&
                             !((style & SURF_STYLE_ABSENT_1) && t == 1000);
      const std::string where =
          "probe " + std::to_string(p->GetId()) + ", orientation " + std::to_string(c.orientation) +
          ", phase " + std::to_string(c.phase) + ", progress " + std::to_string(c.progress);
      ASSERT_EQ(p->culled.size(), shown ? 1u : 0u) << where;
      if (shown) EXPECT_EQ(p->culled[0], p->GetRenderRect(walk)) << where;
    }
  }
  // The walk itself, orientation 0: x = 3 (the probe) + 1 - 5 (11 and its
  // position) + 0 - 2 (2 and its offset) + 1 - 7 (10 and its position) +
  // 2 - 3 (1 and its offset); y = 12 + 1 - 9 + 35 - 3 + 2 - 30 + 3 + 2.
  EXPECT_EQ(anchor->GetScreenRect(0, 0), CQVRect(-10, 13, 6, 5));
}

TEST_F(SurfPlacementTest, AStencilClipUnderAScrolledContainerStartsAtItsScreenPlace) {
  // 1 (content offset 2, 1) > scroll 10 (position -6, -20) > clip 3 > a red
  // rectangle over the whole screen.
  Build(
      "(0, Record(1, 0, (5, 4, 50, 50), children=["
      " Record(10, 5, (2, 3, 44, 44), high_bits=1,"
      "  payload=scroll_payload(5, (80, 120), positions=(-6, -20, 0, 0)), children=["
      "   Record(3, 0, (9, 25, 20, 30), style=0x2000, children=["
      "    Record(4, 1, (-30, -30, 100, 90), payload=rect_payload(1, 0xFF))])])]))");
  runner->Find(1)->SetContentOffset(2, 1);
  const std::vector<uint8_t> px = Draw();
  auto at = [&](int x, int y) { return runner->Pixel(px, x, y) & 0xFFFFFF; };
  // The shape is drawn at 3's drawing position, x = 5 + 2 - 6 + 9 = 10,
  // w + 1 columns wide, from the top of the display: its own y there is
  // 4 + 3 - 20 + 25 = 12, less its screen y (the offset counted) 12 - 1 =
  // 11, so from row 1 down.
  EXPECT_EQ(at(9, 20), kBack);
  EXPECT_EQ(at(10, 20), 0x0000FFu);
  EXPECT_EQ(at(30, 20), 0x0000FFu);
  EXPECT_EQ(at(31, 20), kBack);
  EXPECT_EQ(at(15, 0), kBack);
  EXPECT_EQ(at(15, 1), 0x0000FFu);
  EXPECT_EQ(runner->Find(3)->GetScreenRect(0, 0).y, 11);
}

// Counts the placement steps a frame takes (each level a conversion
// passes, whether walking up or handing an origin down).
int64_t g_steps = 0;

template <class Base>
struct Counted : Base {
  template <class... Kind>
  Counted(CSurf* parent, uint32_t id, Kind... kind)
      : Base(parent, id, CQVRect(0, 0, 20, 20), CQVRect(1, 1, 20, 20), kind...) {
    parent->AddChild(this);
  }
  SurfPoint ChildStep(int index, int flag) override {
    ++g_steps;
    return Base::ChildStep(index, flag);
  }
};

class SurfPlacementCostTest : public SurfTest {
 protected:
  // Steps of one frame of the tree make() builds under the root.
  template <class Make>
  int64_t FrameSteps(Make make) {
    make();
    runner.Frame();  // first frames may lay out
    g_steps = 0;
    runner.Frame();
    const int64_t steps = g_steps;
    {
      CSurfHold render(runner.Scene()->GetRenderLock());
      runner.Root()->DeleteChildren();
    }
    runner.Frame();
    return steps;
  }
  template <class Base, class... Kind>
  void ExpectChainCostsAsMuchAsAFlatTree(const char* name, Kind... kind) {
    const int n = kSurfMaxTreeDepth;
    const int64_t chain = FrameSteps([&] {
      CSurf* s = runner.Root();
      for (int i = 1; i <= n; ++i) s = new Counted<Base>(s, (uint32_t)i, kind...);
      ASSERT_EQ(s->GetDepth(), n);
    });
    const int64_t flat = FrameSteps([&] {
      CSurf* top = new Counted<Base>(runner.Root(), 1, kind...);
      for (int i = 2; i <= n; ++i) new Counted<Base>(top, (uint32_t)i, kind...);
    });
    printf("%s: %lld steps a frame for a chain of %d, %lld for a flat tree\n", name,
           (long long)chain, n, (long long)flat);
    // Every surface is placed; a chain costs no more per surface.
    EXPECT_GE(flat, n);
    EXPECT_LE(chain, 2 * flat);
  }
};

TEST_F(SurfPlacementCostTest, AChainToTheBoundCostsAFrameAsMuchAsAFlatTree) {
  ExpectChainCostsAsMuchAsAFlatTree<CSurf>("surfaces", 0u);
  ExpectChainCostsAsMuchAsAFlatTree<CSurfScroll>("scroll containers", 5u);
  ExpectChainCostsAsMuchAsAFlatTree<CSurfMirror>("mirrors");
}

}  // namespace
