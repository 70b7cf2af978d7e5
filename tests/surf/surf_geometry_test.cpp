// Geometry, visibility, commands, scroll position and sorting.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "surftest.h"

namespace {

class SurfGeometryTest : public SurfTest {
 protected:
  CSurf* Add(CSurf* parent, uint32_t id, CQVRect r0, CQVRect r1 = CQVRect(-1, -1, -1, -1)) {
    if (r1.x == -1 && r1.width == -1) r1 = r0;
    CSurf* s = new CSurf(parent, id, r0, r1, 0);
    parent->AddChild(s);
    return s;
  }
};

TEST_F(SurfGeometryTest, ScreenRectsThroughContentOffsets) {
  runner.Root()->SetRect(0, CQVRect(50, 60, 1024, 640), 1);
  CSurf* a = Add(runner.Root(), 1, CQVRect(100, 200, 300, 300), CQVRect(10, 20, 30, 30));
  CSurf* b = Add(a, 2, CQVRect(5, 6, 7, 8), CQVRect(1, 2, 3, 4));
  a->SetContentOffset(30, 40);
  // The root's own position never counts; a shifts its children by its offset.
  EXPECT_EQ(runner.Root()->GetScreenRect(0, 0), CQVRect(0, 0, 1024, 640));
  EXPECT_EQ(a->GetScreenRect(0, 0), CQVRect(100, 200, 300, 300));
  EXPECT_EQ(b->GetScreenRect(0, 0), CQVRect(75, 166, 7, 8));
  EXPECT_EQ(b->GetScreenRect(1, 0), CQVRect(-19, -18, 3, 4));
  EXPECT_EQ(b->ToScreenX(0, 1, 0), 76);
  EXPECT_EQ(b->ToScreenY(0, 1, 0), 167);
  // With the self-offset style a's offset moves a itself too.
  a->SetStyle(SURF_STYLE_OFFSET_SELF);
  EXPECT_EQ(a->GetScreenRect(0, 0), CQVRect(70, 160, 300, 300));
  EXPECT_EQ(a->ToScreenX(0, 0, 0), 70);
  // The final rectangle keeps the root's position and ignores offsets.
  EXPECT_EQ(runner.Root()->GetFinalScreenRect(0), CQVRect(50, 60, 1024, 640));
  EXPECT_EQ(b->GetFinalScreenRect(0), CQVRect(155, 266, 7, 8));
}

TEST_F(SurfGeometryTest, ScreenToLocalGivesTheRootInLocalCoordinates) {
  CSurf* a = Add(runner.Root(), 1, CQVRect(100, 200, 300, 300));
  CSurf* b = Add(a, 2, CQVRect(5, 6, 7, 8));
  CQVRect r(0, 0, 0, 0);
  EXPECT_EQ(b->ScreenToLocal(0, r), CQVRect(-105, -206, 1024, 640));
  EXPECT_EQ(r, CQVRect(5, 6, 0, 0));  // the caller's rectangle moved by b's position
}

TEST_F(SurfGeometryTest, BlendedAndRenderRectsDuringTransitions) {
  CSurf* a = Add(runner.Root(), 1, CQVRect(0, 0, 100, 100), CQVRect(200, 100, 300, 50));
  struct Case {
    uint32_t orientation, phase;
    int progress;
    uint32_t style;
    CQVRect want;
  } cases[] = {
      {0, 0, 0, 0, CQVRect(0, 0, 100, 100)},
      {1, 0, 0, 0, CQVRect(200, 100, 300, 50)},
      {0, 2, 250, 0, CQVRect(50, 25, 150, 87)},   // toward 1: t = 250
      {0, 1, 250, 0, CQVRect(150, 75, 250, 62)},  // toward 0: t = 750
      {0, 2, 250, SURF_STYLE_ABSENT_0, CQVRect(200, 100, 300, 50)},
      {0, 2, 250, SURF_STYLE_ABSENT_1, CQVRect(0, 0, 100, 100)},
  };
  for (const Case& c : cases) {
    RenderContext ctx;
    ctx.orientation = c.orientation;
    ctx.transitionPhase = c.phase;
    ctx.transitionProgress = c.progress;
    a->SetStyle(c.style);
    EXPECT_EQ(a->GetBlendedRect(ctx), c.want) << c.phase << "/" << c.progress;
    EXPECT_EQ(a->GetRenderRect(ctx), c.want);
  }
}

TEST_F(SurfGeometryTest, Visibility) {
  CSurf* p = Add(runner.Root(), 1, CQVRect(0, 0, 10, 10));
  CSurf* s = Add(p, 2, CQVRect(0, 0, 10, 10));
  struct Case {
    uint32_t style, alpha, parentAlpha;
    int32_t parentDim;
    int v0, v1, v2;
  } cases[] = {
      {0, 255, 255, 0, 1, 1, 1},
      {0, 0, 255, 0, 0, 0, 1},  // alpha 0: only "any orientation"
      {SURF_STYLE_ABSENT_0, 255, 255, 0, 0, 1, 1},
      {SURF_STYLE_ABSENT_1, 255, 255, 0, 1, 0, 1},
      {0, 255, 0, 0, 0, 0, 1},  // the parent decides
      {SURF_STYLE_DIMMABLE, 255, 255, 1, 0, 0, 1},
      {0, 255, 255, 1, 1, 1, 1},  // dimming needs the style
  };
  for (const Case& c : cases) {
    s->SetStyle(c.style);
    s->SetAlphaQuiet(c.alpha);
    p->SetAlphaQuiet(c.parentAlpha);
    p->SetDimLevel(c.parentDim);
    EXPECT_EQ(s->IsVisible(0), c.v0) << std::hex << c.style << " " << c.alpha;
    EXPECT_EQ(s->IsVisible(1), c.v1);
    EXPECT_EQ(s->IsVisible(2), c.v2);
  }
}

TEST_F(SurfGeometryTest, AHidingAncestorHidesTheSubtree) {
  struct Hider : CSurf {
    using CSurf::CSurf;
    CSurf* hidden = nullptr;
    int IsChildHidden(CSurf* child) override { return child == hidden; }
  };
  Hider* h = new Hider(runner.Root(), 1, CQVRect(), CQVRect(), 0);
  runner.Root()->AddChild(h);
  CSurf* a = Add(h, 2, CQVRect());
  CSurf* a1 = Add(a, 3, CQVRect());
  CSurf* b = Add(h, 4, CQVRect());
  h->hidden = a;
  EXPECT_EQ(a->IsVisible(0), 0);
  EXPECT_EQ(a1->IsVisible(0), 0);
  EXPECT_EQ(b->IsVisible(0), 1);
}

TEST_F(SurfGeometryTest, StyleCommands) {
  CSurf* s = Add(runner.Root(), 1, CQVRect());
  struct Case {
    uint32_t code, value, styleBefore, styleAfter;
  } cases[] = {
      {1024, 1, 0, 0x400},
      {1024, 0, 0x401, 0x1},
      {8, 1, 0, 0x8},
      {16, 1, 0, 0x10},
      {2048, 5, 0, 0x800},
      {8192, 1, 0, 0x2000},
      {0x80000, 1, 0, 0x80000},
      {8, 1, SURF_STYLE_GROUP_ROOT, SURF_STYLE_GROUP_ROOT},          // group roots refuse 8
      {16, 1, SURF_STYLE_GROUP_ROOT | 0x10, SURF_STYLE_GROUP_ROOT},  // and 16 clears
      {1024, 1, SURF_STYLE_GROUP_ROOT, SURF_STYLE_GROUP_ROOT | 0x400},
      {4096, 1, 0, 0},  // not a command
  };
  for (const Case& c : cases) {
    s->SetStyle(c.styleBefore);
    s->Command(c.code, c.value, 0);
    EXPECT_EQ(s->GetStyle(), c.styleAfter) << c.code;
  }
}

TEST_F(SurfGeometryTest, ResetZoomAndTintCommands) {
  CSurf* s = Add(runner.Root(), 1, CQVRect());
  s->SetViewRect(CQVRect(5, 5, 3000, 2000));
  s->SetZoomStateForTest(3, 3000);
  runner.Root()->SetFlags(0);
  s->Command(128, 0, 0);
  EXPECT_EQ(s->GetViewRect(), CQVRect(0, 0, 1000, 1000));
  EXPECT_EQ(s->GetFlags() & SURF_FLAG_ZOOMED, 0u);
  EXPECT_EQ(s->GetZoomState(3), 1000);
  EXPECT_EQ(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  s->Command(0x300000, 0x123456, 0);
  EXPECT_EQ(s->GetTintColor(), 0x123456u);
}

TEST_F(SurfGeometryTest, ScrollPosition) {
  CSurf* p = Add(runner.Root(), 1, CQVRect(0, 0, 100, 10));
  CSurf* s = Add(p, 2, CQVRect(7, 0, 400, 10));
  s->SetScrollPosition(0, 5, 3, 3);  // max equal to min: nothing
  EXPECT_EQ(s->GetRect(0).x, 7);
  s->SetScrollPosition(0, 5, 9, 3);
  EXPECT_EQ(s->GetRect(0).x, 7);
  s->SetScrollPosition(0, 50, 0, 100);
  EXPECT_EQ(s->GetRect(0).x, 150);  // (400 - 100) * 50 / 100
  s->SetScrollPosition(0, -7, 0, 3);
  EXPECT_EQ(s->GetRect(0).x, -700);
}

TEST_F(SurfGeometryTest, SortPutsEveryChildAfterItsContainersAndKeepsTheRest) {
  CSurf* p = Add(runner.Root(), 1, CQVRect(0, 0, 1000, 1000));
  // 10 inside 11 inside 12; 13 unrelated; 14 equal to 13; 15 inside 14.
  Add(p, 10, CQVRect(20, 20, 10, 10));
  Add(p, 15, CQVRect(501, 501, 5, 5));
  Add(p, 11, CQVRect(10, 10, 50, 50));
  Add(p, 13, CQVRect(500, 500, 100, 100));
  Add(p, 12, CQVRect(0, 0, 100, 100));
  Add(p, 14, CQVRect(500, 500, 100, 100));
  p->SortChildren();
  EXPECT_EQ(ChildIds(p), (std::vector<uint32_t>{13, 12, 11, 14, 10, 15}));
  ExpectLinksSound(p);
  // Sorting again changes nothing.
  p->SortChildren();
  EXPECT_EQ(ChildIds(p), (std::vector<uint32_t>{13, 12, 11, 14, 10, 15}));
  CSurf* empty = Add(runner.Root(), 2, CQVRect());
  empty->SortChildren();
  EXPECT_EQ(empty->GetFirstChild(), nullptr);
}

// The order every pair compared gives: a stable sort by how many siblings
// contain each child, an equal rectangle counting when it comes earlier.
std::vector<uint32_t> PairwiseOrder(const std::vector<CQVRect>& rects) {
  std::vector<std::pair<int, uint32_t>> keyed;
  for (size_t i = 0; i < rects.size(); ++i) {
    int n = 0;
    for (size_t j = 0; j < rects.size(); ++j)
      if (i != j && rects[i].IsInside(rects[j]) && (!(rects[i] == rects[j]) || j < i)) ++n;
    keyed.push_back({n, (uint32_t)(100 + i)});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint32_t> ids;
  for (const auto& k : keyed) ids.push_back(k.second);
  return ids;
}

struct SortCase {
  const char* name;
  std::vector<CQVRect> (*make)();
};

// A small linear congruential generator: the same children on every run.
uint32_t Next(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

const SortCase kSortCases[] = {
    {"ListOfRowsWithHeaders", [] {
       std::vector<CQVRect> v;
       for (int i = 0; i < 60; ++i) {
         v.push_back(CQVRect(0, i * 40, 800, 40));
         if (i % 10 == 0) v.push_back(CQVRect(0, i * 40, 800, 20));  // a header inside a row
       }
       std::reverse(v.begin(), v.end());
       return v;
     }},
    {"RowOfTilesWithCaptions", [] {
       // Each tile after its caption strip, which spans the tile's width.
       std::vector<CQVRect> v;
       for (int i = 0; i < 50; ++i) {
         v.push_back(CQVRect(i * 30, 0, 30, 10));
         v.push_back(CQVRect(i * 30, 0, 30, 30));
       }
       return v;
     }},
    {"GridWithBadgesFirst", [] {
       std::vector<CQVRect> v;
       for (int i = 0; i < 64; ++i) {
         const int x = (i % 8) * 40, y = (i / 8) * 40;
         v.push_back(CQVRect(x + 5, y + 5, 10, 10));
         v.push_back(CQVRect(x, y, 40, 40));
       }
       return v;
     }},
    {"NestedFramesAndEqualStacks", [] {
       std::vector<CQVRect> v;
       for (int i = 0; i < 12; ++i) v.push_back(CQVRect(i * 5, i * 5, 200 - i * 10, 200 - i * 10));
       for (int i = 0; i < 6; ++i) v.push_back(CQVRect(0, 0, 1024, 640));  // pages on pages
       for (int i = 0; i < 6; ++i) v.push_back(CQVRect(50, 50, 10, 10));
       std::reverse(v.begin(), v.end());
       return v;
     }},
    {"EmptyAndNegativeSizes", [] {
       return std::vector<CQVRect>{CQVRect(5, 5, 0, 0),    CQVRect(0, 0, 10, 10),
                                   CQVRect(5, 5, 0, 0),    CQVRect(8, 8, -3, 2),
                                   CQVRect(7, 2, 2, -5),   CQVRect(0, 0, 0, 10),
                                   CQVRect(3, 3, 4, 4),    CQVRect(20, 20, -1, -1),
                                   CQVRect(0, 0, 10, 10),  CQVRect(6, 6, 1, 1)};
     }},
    {"ExtremeCoordinates", [] {
       return std::vector<CQVRect>{
           CQVRect(INT32_MAX - 5, 0, 10, 10), CQVRect(INT32_MAX - 10, 0, INT32_MAX, 20),
           CQVRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
           CQVRect(INT32_MIN + 1, INT32_MIN + 1, 5, 5), CQVRect(0, 0, 1, 1)};
     }},
    {"ScatteredOverlaps", [] {
       std::vector<CQVRect> v;
       uint32_t seed = 7;
       for (int i = 0; i < 150; ++i) {
         const int x = (int)(Next(seed) % 300), y = (int)(Next(seed) % 300);
         const int w = (int)(Next(seed) % 120), h = (int)(Next(seed) % 120);
         v.push_back(CQVRect(x, y, w, h));
         if (i % 7 == 0) v.push_back(v[Next(seed) % v.size()]);  // an equal one later
       }
       return v;
     }},
};

void PrintTo(const SortCase& c, std::ostream* os) {
  *os << c.name;
}

class SurfSortTest : public SurfGeometryTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SurfSortTest, OrderEqualsThePairwiseSort) {
  const std::vector<CQVRect> rects = GetParam().make();
  CSurf* p = Add(runner.Root(), 1, CQVRect(0, 0, 1000, 1000));
  for (size_t i = 0; i < rects.size(); ++i) Add(p, (uint32_t)(100 + i), rects[i]);
  runner.FeedExpr("message(SORT_CHILDREN, u32(1, 0))");
  EXPECT_EQ(ChildIds(p), PairwiseOrder(rects));
  ExpectLinksSound(p);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SurfSortTest, ::testing::ValuesIn(kSortCases),
                         [](const ::testing::TestParamInfo<SortCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
