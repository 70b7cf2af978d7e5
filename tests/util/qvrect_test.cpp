#include "util/qvrect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Str(const CQVRect& r) {
  std::ostringstream s;
  s << r.x << "," << r.y << "," << r.width << "," << r.height;
  return s.str();
}

std::string Entries(const CRectList& l) {
  std::string s;
  for (int i = 0; i < l.GetCount(); i++) s += (i ? " " : "") + Str(l.GetRect(i));
  return s;
}

// ------------------------------------------------------------ CQVRect

TEST(Rect, ContainsEdges) {
  CQVRect r(3, 4, 5, 6);
  EXPECT_TRUE(r.Contains(r.x + r.width - 1, r.y));
  EXPECT_FALSE(r.Contains(r.x + r.width, r.y));
  EXPECT_TRUE(r.Contains(3, 9));
  EXPECT_FALSE(r.Contains(3, 10));
  EXPECT_FALSE(r.Contains(2, 4));
}

TEST(Rect, IntersectionExamples) {
  const struct {
    CQVRect b;
    const char* want;
  } cases[] = {
      {CQVRect(5, 5, 10, 10), "5,5,5,5"},
      {CQVRect(-5, 0, 10, 10), "0,0,5,10"},
      {CQVRect(2, 3, 4, 2), "2,3,4,2"},
      {CQVRect(-20, 0, 5, 5), "0,0,-15,5"},  // wholly left: B's right + 1 - A.x
  };
  CQVRect a(0, 0, 10, 10);
  for (const auto& c : cases) EXPECT_EQ(Str(a.Intersection(c.b)), c.want) << Str(c.b);
  EXPECT_EQ(a.Intersection(CQVRect(20, 0, 5, 5)).width, 0);
}

TEST(Rect, InterpolateEnds) {
  CQVRect a(0, 10, 100, 7), b(11, -10, 0, 100);
  EXPECT_EQ(CQVRect::Interpolate(a, b, 0), a);
  EXPECT_EQ(CQVRect::Interpolate(a, b, 1000), b);
  // Truncated towards zero: 5.5 -> 5, 0, 50, 53.5 -> 53.
  EXPECT_EQ(Str(CQVRect::Interpolate(a, b, 500)), "5,0,50,53");
  CQVRect big(INT_MIN, INT_MAX, INT_MIN, INT_MAX);
  EXPECT_EQ(CQVRect::Interpolate(big, big, INT_MIN).x, INT_MIN);  // no overflow
}

TEST(Rect, FitAspect) {
  EXPECT_EQ(Str(CQVRect(0, 0, 100, 100).FitAspect(16, 9)), "0,22,100,56");
  EXPECT_EQ(Str(CQVRect(0, 0, 100, 100).FitAspect(9, 16)), "22,0,56,100");
  EXPECT_EQ(Str(CQVRect(10, 10, 160, 90).FitAspect(16, 9)), "10,10,160,90");
  // Sizes or aspects of zero give the empty result, never a division by zero.
  const CQVRect zeros[] = {CQVRect(0, 0, 0, 100), CQVRect(0, 0, 100, 0), CQVRect(0, 0, 0, 0)};
  for (const CQVRect& r : zeros) {
    EXPECT_TRUE(r.FitAspect(16, 9).IsEmpty()) << Str(r);
    EXPECT_TRUE(r.FitAspect(0, 9).IsEmpty()) << Str(r);
    EXPECT_TRUE(r.FitAspect(16, 0).IsEmpty()) << Str(r);
  }
  EXPECT_EQ(Str(CQVRect(0, 0, 100, 100).FitAspect(0, 9)), "0,0,0,0");
  EXPECT_EQ(Str(CQVRect(0, 0, 100, 100).FitAspect(16, 0)), "0,0,0,0");
}

TEST(Rect, PartsAndSplits) {
  CQVRect r(10, 20, 30, 40);
  EXPECT_EQ(Str(r.LeftPart(5)), "10,20,5,40");
  EXPECT_EQ(Str(r.LeftPart(-5)), "10,20,0,40");
  EXPECT_EQ(Str(r.RightPart(50)), "10,20,30,40");
  EXPECT_EQ(Str(r.RightPart(5)), "35,20,5,40");
  EXPECT_EQ(Str(r.TopPart(-1)), "10,20,30,0");
  EXPECT_EQ(Str(r.BottomPart(10)), "10,50,30,10");

  CQVRect s = r;
  EXPECT_EQ(Str(s.SplitLeft(8, 2, 1)), "10,20,6,40");
  EXPECT_EQ(Str(s), "18,20,22,40");
  EXPECT_EQ(Str(s.SplitRight(8, 2, 0)), "34,20,6,40");
  EXPECT_EQ(Str(s), "18,20,22,40");
  EXPECT_EQ(Str(s.SplitTop(10, 0, 1)), "18,20,22,10");
  EXPECT_EQ(Str(s.SplitBottom(10, 3, 1)), "18,53,22,7");
  EXPECT_EQ(Str(s), "18,30,22,20");

  EXPECT_EQ(r.CutLeft(0, 0), nullptr);
  CQVRect* c = r.CutBottom(4, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Str(*c), "10,57,30,3");
  EXPECT_EQ(Str(r), "10,20,30,36");
  delete c;
}

TEST(Rect, SizeAndCentre) {
  CQVRect r(0, 0, 11, 20);
  r.LimitSize(4, 30);  // 11/2 - 4/2 = 3
  EXPECT_EQ(Str(r), "3,0,4,20");
  r.MinSize(10, 21);  // 4/2 - 10/2 = -3; 20/2 - 21/2 = 0
  EXPECT_EQ(Str(r), "0,0,10,21");
  r.CenterIn(CQVRect(100, 100, 20, 20));
  EXPECT_EQ(Str(r), "105,100,10,21");
  r.CenterAt(0, 0);
  EXPECT_EQ(Str(r), "-5,-10,10,21");
  r.Deflate(2, -1);
  EXPECT_EQ(Str(r), "-3,-11,6,23");
  r.Inflate(2, -1);
  EXPECT_EQ(Str(r), "-5,-10,10,21");
  const int m[4] = {1, 2, 3, 4};
  r.DeflateMargins(m);
  EXPECT_EQ(Str(r), "-4,-7,7,14");
  int l, t, rr, b;
  r.GetLTRB(l, t, rr, b);
  EXPECT_EQ(rr, 3);
  EXPECT_EQ(b, 7);
  r.Mirror(1, 0, 100, 100);  // 100 - 3
  EXPECT_EQ(Str(r), "97,-7,7,14");
  EXPECT_EQ(Str(CX12Rect(2, 3, 5, 3)), "2,3,4,1");
  EXPECT_EQ(Str(CDXYRect(2, 3, 5, 3)), "2,3,5,3");
}

TEST(Rect, CellsAndFits) {
  CQVRect r(0, 0, 100, 50);
  // (100 - 2*5) / 3 = 30 per cell.
  EXPECT_EQ(Str(r.ColumnCell(3, 1, 5)), "35,0,30,50");
  EXPECT_EQ(Str(r.GridCell(3, 2, 2, 1, 5)), "70,28,30,22");  // rows of 22.5
  EXPECT_TRUE(r.GridCell(0, 1, 0, 0, 0).IsEmpty());
  EXPECT_EQ(Str(r.FitHeight(25)), "25,13,50,25");
  EXPECT_EQ(Str(r.FitWidth(50)), "25,13,50,25");
  EXPECT_TRUE(CQVRect(0, 0, 10, 0).FitHeight(5).IsEmpty());
  EXPECT_EQ(Str(r.PercentPart(50, 0, 3, 10)), "3,0,45,50");  // 110 * .5 - 10
  EXPECT_EQ(r.PercentPart(0, 0, 3, 10), r);
  EXPECT_EQ(r.PercentPart(60, 40, 3, 10), r);
}

TEST(Rect, MergeAdjacent) {
  CQVRect a(0, 0, 10, 5);
  EXPECT_TRUE(a.MergeAdjacent(CQVRect(10, 0, 3, 5)));
  EXPECT_EQ(Str(a), "0,0,13,5");
  EXPECT_FALSE(a.MergeAdjacent(CQVRect(14, 0, 3, 5)));  // one column apart
  EXPECT_FALSE(a.MergeAdjacent(CQVRect(13, 0, 3, 4)));  // other rows
  EXPECT_TRUE(a.MergeAdjacent(CQVRect(0, -3, 13, 3)));
  EXPECT_EQ(Str(a), "0,-3,13,8");
}

// Pixel-set model of rectangles on a small grid (coordinates -4 to 35).
constexpr int kOrg = 4, kSide = 40;
using Pixels = std::bitset<kSide * kSide>;

Pixels Cover(const CQVRect& r) {
  Pixels p;
  for (int y = r.y; y < r.y + r.height; y++)
    for (int x = r.x; x < r.x + r.width; x++) p.set((y + kOrg) * kSide + x + kOrg);
  return p;
}

Pixels Cover(const CRectList& l) {
  Pixels p;
  for (int i = 0; i < l.GetCount(); i++) p |= Cover(l.GetRect(i));
  return p;
}

bool NoEmptyEntries(const CRectList& l) {
  for (int i = 0; i < l.GetCount(); i++)
    if (l.GetRect(i).IsEmpty()) return false;
  return true;
}

struct RandomRects {
  std::mt19937 rng{12345};
  CQVRect Next(int lo = -3, int hi = 20, int maxSize = 9) {
    std::uniform_int_distribution<int> pos(lo, hi), size(0, maxSize);
    return CQVRect(pos(rng), pos(rng), size(rng), size(rng));
  }
};

TEST(Rect, IntersectionMatchesPixelModel) {
  RandomRects gen;
  for (int n = 0; n < 3000; n++) {
    CQVRect a = gen.Next(), b = gen.Next();
    Pixels both = Cover(a) & Cover(b);
    CQVRect in = a.Intersection(b);
    ASSERT_EQ(Cover(in), both) << Str(a) << " & " << Str(b) << " = " << Str(in);
    ASSERT_EQ(in.IsEmpty(), both.none()) << Str(a) << " & " << Str(b);
    if (!a.IsEmpty() && !b.IsEmpty()) {
      ASSERT_EQ(a.Intersects(b), both.any()) << Str(a) << " & " << Str(b);
      ASSERT_EQ(a.IsInside(b), (Cover(a) & ~Cover(b)).none()) << Str(a) << " in " << Str(b);
    }
  }
}

// ------------------------------------------------------------ CRectList

TEST(RectList, AddMergesAndIgnoresCovered) {
  CRectList l;
  CQVRect a(0, 0, 10, 10), b(10, 0, 10, 10), c(2, 2, 3, 3);
  l.AddRect(&a);
  l.AddRect(&b);
  EXPECT_EQ(Entries(l), "0,0,20,10");
  l.AddRect(&c);
  EXPECT_EQ(Entries(l), "0,0,20,10");
  CQVRect empty(5, 50, 0, 4);
  l.AddRect(&empty);
  l.AddRect(nullptr);
  EXPECT_EQ(l.GetCount(), 1);
}

TEST(RectList, AddCoveringReplacesFirstAndDropsLaterCovered) {
  CRectList l;
  l.AddRaw(CQVRect(0, 0, 4, 4));
  l.AddRaw(CQVRect(30, 0, 4, 4));
  l.AddRaw(CQVRect(6, 0, 4, 4));
  CQVRect big(0, 0, 12, 6);
  l.AddRect(&big);
  EXPECT_EQ(Entries(l), "0,0,12,6 30,0,4,4");
}

TEST(RectList, ExcludeSplitsInOrder) {
  CRectList l;
  l.AddRaw(CQVRect(0, 0, 10, 10));
  l.Exclude(CQVRect(2, 2, 4, 4));
  EXPECT_EQ(Entries(l), "0,2,2,4 0,0,10,2 0,6,10,4 6,2,4,4");
  EXPECT_EQ(Str(l.GetRect(-1)), "0,0,0,0");
  EXPECT_EQ(Str(l.GetRect(4)), "0,0,0,0");
}

TEST(RectList, ExcludeCutsEveryOverlappingEntry) {
  // Two raw entries both hold the cut; each must lose it.
  CRectList l;
  l.AddRaw(CQVRect(2, 2, 4, 4));
  l.AddRaw(CQVRect(0, 0, 10, 10));
  CQVRect cut(3, 3, 1, 1);
  Pixels want = Cover(l) & ~Cover(cut);
  l.Exclude(cut);
  EXPECT_EQ(Cover(l), want);
  for (int i = 0; i < l.GetCount(); i++) EXPECT_FALSE(l.EntryIntersects(i, cut)) << i;
}

TEST(RectList, OptimizeJoinsTouchingEntries) {
  const struct {
    std::vector<CQVRect> entries;
    const char* want;
  } cases[] = {
      // Entry 0 takes the one below; the entry that moved into its place
      // waits for the next scan, which then joins the row to its right.
      {{CQVRect(0, 0, 5, 5), CQVRect(0, 5, 5, 5), CQVRect(5, 0, 5, 5), CQVRect(20, 0, 5, 5),
        CQVRect(10, 0, 5, 5)},
       "0,0,5,10 5,0,10,5 20,0,5,5"},
      // After entry 0 took the square below it, the square to its right
      // matches only its old rows and must not be stretched over the corner.
      {{CQVRect(0, 0, 5, 5), CQVRect(0, 5, 5, 5), CQVRect(30, 30, 1, 1), CQVRect(5, 0, 5, 5)},
       "0,0,5,10 30,30,1,1 5,0,5,5"},
      // Overlapping by up to two columns joins; three does not.
      {{CQVRect(0, 0, 5, 1), CQVRect(3, 0, 5, 1), CQVRect(20, 0, 5, 1), CQVRect(17, 0, 6, 1)},
       "0,0,8,1 20,0,5,1 17,0,6,1"},
  };
  for (const auto& c : cases) {
    CRectList l;
    for (const CQVRect& r : c.entries) l.AddRaw(r);
    Pixels before = Cover(l);
    l.Optimize();
    EXPECT_EQ(Cover(l), before) << c.want;
    EXPECT_EQ(Entries(l), c.want);
  }
}

TEST(RectList, FullListDropsAndBadIndexesAreHarmless) {
  CRectList l;
  for (int i = 0; i < 300; i++) l.AddRaw(CQVRect(i * 2, 0, 1, 1));
  EXPECT_EQ(l.GetCount(), CRectList::MAX_RECTS);
  EXPECT_EQ(l.Add(1000, 0, 1, 1), CRectList::MAX_RECTS);
  // A full list still cuts: the entries shrink, the strips are dropped.
  l.Exclude(CQVRect(-1, -1, 3000, 3000));
  EXPECT_EQ(l.GetCount(), 0);
  l.AddRaw(CQVRect(0, 0, 4, 4));
  l.RemoveAt(-1);
  l.RemoveAt(1);
  l.JoinX(0, 1);
  l.JoinY(0, 0);
  l.SplitOffTop(0, 4);   // would leave the entry empty
  l.SplitOffLeft(3, 1);  // no such entry
  EXPECT_FALSE(l.IsCoveredBy(2, CQVRect(0, 0, 1, 1)));
  EXPECT_FALSE(l.MergeInto(7, CQVRect(4, 0, 1, 4)));
  EXPECT_EQ(Entries(l), "0,0,4,4");
  l.SplitOffRight(0, 1);
  l.SplitOffBottom(0, 3);
  EXPECT_EQ(Entries(l), "0,0,3,1 3,0,1,4 0,1,3,3");
}

TEST(RectList, CopySortBounds) {
  CRectList l;
  l.Add(5, 1, 1, 1);
  l.Add(0, 3, 2, 2);
  l.Add(9, 0, 1, 3);
  EXPECT_EQ(l.GetArea(), 8);
  EXPECT_EQ(Str(l.GetBounds()), "0,0,10,5");
  CRectList* c = l.Clone();
  c->Sort(-1, 0);
  EXPECT_EQ(Entries(*c), "0,3,2,2 5,1,1,1 9,0,1,3");
  c->Sort(0, 1);
  EXPECT_EQ(Entries(*c), "0,3,2,2 5,1,1,1 9,0,1,3");
  c->Offset(1, -1);
  EXPECT_EQ(Entries(*c), "1,2,2,2 6,0,1,1 10,-1,1,3");
  l.ExcludeList(*c);  // cuts l's entries out of c
  EXPECT_EQ(Entries(*c), "2,3,1,1 6,0,1,1 10,-1,1,3 1,2,2,1");
  l.ExcludeList(l);
  EXPECT_EQ(l.GetCount(), 0);
  l.CopyFrom(*c);
  EXPECT_EQ(Entries(l), Entries(*c));
  EXPECT_EQ(Str(CRectList().GetBounds()), "0,0,0,0");
  delete c;
}

// Random adds and cuts against the pixel model. While the list has room,
// AddRect covers exactly the old area plus r and Exclude removes exactly r.
// (Entries may overlap: AddRect keeps later entries that only partly overlap
// an entry it replaces.)
TEST(RectList, AddAndExcludeMatchPixelModel) {
  RandomRects gen;
  for (int round = 0; round < 200; round++) {
    CRectList l;
    Pixels model;
    for (int op = 0; op < 40; op++) {
      CQVRect r = gen.Next();
      Pixels area = Cover(r);
      if (gen.rng() % 3 == 0) {
        l.Exclude(r);
        model &= ~area;
      } else {
        CQVRect copy = r;
        l.AddRect(&copy);
        model |= area;
      }
      ASSERT_LT(l.GetCount(), CRectList::MAX_RECTS);
      ASSERT_EQ(Cover(l), model) << "round " << round << " op " << op << " " << Str(r);
      ASSERT_TRUE(NoEmptyEntries(l)) << Entries(l);
    }
    Pixels before = Cover(l);
    l.Optimize();
    ASSERT_EQ(Cover(l), before);
  }
}

// Lists built raw may overlap; Exclude still removes exactly r and AddRect
// never loses coverage.
TEST(RectList, OverlappingEntriesMatchPixelModel) {
  RandomRects gen;
  for (int round = 0; round < 500; round++) {
    CRectList l;
    for (int k = 0; k < 6; k++) l.AddRaw(gen.Next(-3, 20, 12));
    Pixels model = Cover(l);
    CQVRect r = gen.Next(-3, 20, 12);
    if (round % 2) {
      l.Exclude(r);
      ASSERT_EQ(Cover(l), model & ~Cover(r)) << "round " << round << " cut " << Str(r);
    } else {
      CQVRect copy = r;
      l.AddRect(&copy);
      ASSERT_EQ(Cover(l), model | Cover(r)) << "round " << round << " add " << Str(r);
    }
    ASSERT_TRUE(NoEmptyEntries(l)) << Entries(l);
  }
}

// Controller messages may carry any i32; edges past the i32 range must not
// overflow (the sanitizer build fails on that) and still give exact answers.
TEST(RectList, ExtremeCoordinates) {
  CQVRect a(INT_MAX - 2, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(Str(a.Intersection(CQVRect(0, -5, INT_MAX, 10))), "2147483645,-5,2,4");
  EXPECT_TRUE(a.Contains(INT_MAX, -2));
  EXPECT_FALSE(a.Contains(INT_MAX, -1));
  CRectList l;
  l.AddRaw(CQVRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  l.AddRaw(a);
  l.Exclude(CQVRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  EXPECT_EQ(Entries(l), Str(a));
  CQVRect b(INT_MAX, INT_MIN, 1, INT_MAX);
  l.AddRect(&b);
  EXPECT_EQ(Entries(l), Str(a));
}

// AddRect as it was first written: the cut-out of r runs again for every
// entry it visits. Kept as the reference for the version that cuts once and
// again only after a trim. Entries are replaced by rebuilding the list
// through the public members, which keeps their order.
void SetEntry(CRectList& l, int i, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::vector<CQVRect> all;
  for (int k = 0; k < l.GetCount(); k++) all.push_back(l.GetRect(k));
  all[i] = CQVRect((int)x0, (int)y0, (int)(x1 - x0 + 1), (int)(y1 - y0 + 1));
  l.RemoveAll();
  for (const CQVRect& e : all) l.AddRaw(e);
}

void RefTrimPair(int64_t& r0, int64_t& r1, int64_t& e0, int64_t& e1, bool rIn, bool eIn) {
  if (r0 >= e0 && r0 <= e1 && rIn) {
    r0 = e1 + 1;
  } else if (e0 >= r0 && e0 <= r1 && eIn) {
    e0 = r1 + 1;
  }
  if (r1 >= e0 && r1 <= e1 && rIn) {
    r1 = e0 - 1;
  } else if (e1 >= r0 && e1 <= r1 && eIn) {
    e1 = r0 - 1;
  }
}

void RefRemoveLaterWithin(CRectList& l, int i, const CQVRect& r) {
  for (int j = i + 1; j < l.GetCount();) {
    if (l.GetRect(j).IsInside(r)) {
      l.RemoveAt(j);
    } else {
      j++;
    }
  }
}

void RefAddRect(CRectList& l, CQVRect* r) {
  if (r == nullptr || r->IsEmpty()) return;
  auto within = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) { return a0 >= b0 && a1 <= b1; };
  for (int i = 0; i < l.GetCount(); i++) {
    if (l.IsCoveredBy(i, *r)) return;
    if (l.Covers(i, *r)) {
      SetEntry(l, i, r->x, r->y, r->GetRight(), r->GetBottom());
      RefRemoveLaterWithin(l, i, *r);
      return;
    }
    l.Exclude(*r);
    if (i >= l.GetCount()) break;
    if (l.MergeInto(i, *r)) {
      RefRemoveLaterWithin(l, i, *r);
      return;
    }
    if (!l.EntryIntersects(i, *r)) continue;
    const CQVRect e = l.GetRect(i);
    int64_t ex0 = e.x, ey0 = e.y, ex1 = e.GetRight(), ey1 = e.GetBottom();
    int64_t rx0 = r->x, ry0 = r->y, rx1 = r->GetRight(), ry1 = r->GetBottom();
    RefTrimPair(rx0, rx1, ex0, ex1, within(ry0, ry1, ey0, ey1), within(ey0, ey1, ry0, ry1));
    RefTrimPair(ry0, ry1, ey0, ey1, within(rx0, rx1, ex0, ex1), within(ex0, ex1, rx0, rx1));
    *r = CQVRect((int)rx0, (int)ry0, (int)(rx1 - rx0 + 1), (int)(ry1 - ry0 + 1));
    if (ex1 < ex0 || ey1 < ey0) {
      l.RemoveAt(i--);
    } else {
      SetEntry(l, i, ex0, ey0, ex1, ey1);
    }
    if (r->IsEmpty()) return;
  }
  l.AddRaw(*r);
}

// Same entries in the same order as the reference, and the same trimmed r,
// on random sequences: lists that start with overlapping raw entries, small
// and large areas, cuts in between, and lists driven to the 256-entry limit.
TEST(RectList, AddRectMatchesReferenceOnRandomSequences) {
  RandomRects gen;
  for (int round = 0; round < 121; round++) {
    CRectList ours, ref;
    const int raw = (int)(gen.rng() % 8);
    for (int k = 0; k < raw; k++) {
      CQVRect r = gen.Next(-3, 40, 20);
      ours.AddRaw(r);
      ref.AddRaw(r);
    }
    // A long round of small areas on a coarse grid (few of them touch) fills
    // the list to its limit; the rest mix sizes on a small field.
    const bool big = round == 0;
    int most = 0;
    for (int op = 0; op < (big ? 320 : 50); op++) {
      std::uniform_int_distribution<int> cell(0, 40), size(1, 6);
      CQVRect r = big ? CQVRect(cell(gen.rng) * 8, cell(gen.rng) * 8, size(gen.rng), size(gen.rng))
                      : gen.Next(-3, 40, 20);
      if (gen.rng() % (big ? 20 : 5) == 0) {
        ours.Exclude(r);
        ref.Exclude(r);
      } else {
        CQVRect a = r, b = r;
        ours.AddRect(&a);
        RefAddRect(ref, &b);
        ASSERT_EQ(Str(a), Str(b)) << "round " << round << " op " << op;
      }
      // A difference never heals: long rounds compare every few steps.
      if (!big || op % 8 == 0)
        ASSERT_EQ(Entries(ours), Entries(ref)) << "round " << round << " op " << op << " " << Str(r);
      most = std::max(most, ours.GetCount());
    }
    ASSERT_EQ(Entries(ours), Entries(ref)) << "round " << round;
    if (big) EXPECT_EQ(most, CRectList::MAX_RECTS) << "round " << round;
  }
}

// ------------------------------------------------------------ CRectStack

TEST(RectStack, PushClipsAndPops) {
  CRectStack s(CQVRect(0, 0, 100, 100));
  s.Push(CQVRect(50, 50, 100, 100));
  EXPECT_EQ(Str(s.GetTop()), "50,50,50,50");
  s.Push(CQVRect(200, 0, 10, 10));  // disjoint
  EXPECT_TRUE(s.GetTop().IsEmpty());
  s.Pop();
  // Beside the top (rows overlap, columns apart): pushed unchanged.
  s.PushUnclipped(CQVRect(0, 60, 20, 10));
  EXPECT_EQ(Str(s.GetTop()), "0,60,20,10");
  s.Pop();
  // Apart in both directions: an empty level.
  s.PushUnclipped(CQVRect(0, 0, 20, 10));
  EXPECT_EQ(Str(s.GetTop()), "0,0,0,0");
  s.Pop();
  s.Pop();
  s.Pop();  // at the base: kept
  EXPECT_EQ(s.GetDepth(), 1);
  EXPECT_EQ(Str(s.GetTop()), "0,0,100,100");
}

TEST(RectStack, DepthAndOrigins) {
  CRectStack s(CQVRect(0, 0, 1000, 1000));
  for (int i = 1; i < 300; i++) s.Push(CQVRect(i, 0, 1000, 1000));
  EXPECT_EQ(s.GetDepth(), CRectStack::MAX_DEPTH);
  EXPECT_EQ(s.GetTop().x, 255);  // the 257th level was not pushed
  EXPECT_EQ(s.PushOrigin(3, 4), 1);
  EXPECT_EQ(Str(s.GetSavedOrigin(0)), "258,4,745,1000");
  EXPECT_EQ(Str(s.GetSavedOrigin(1)), "0,0,0,0");
  EXPECT_EQ(s.PopOrigin(), 0);
  EXPECT_EQ(s.PopOrigin(), 0);
  s.SetOrigin(7, 8);
  s.SetReflection(128, 40);
  EXPECT_EQ(s.GetOriginX() + s.GetOriginY(), 15);
  EXPECT_EQ(s.GetReflectionAlpha(), 128);
  EXPECT_EQ(s.GetReflectionLine(), 40);
  EXPECT_EQ(CRectStack(CQVRect()).GetReflectionAlpha(), 0);
}

}  // namespace
