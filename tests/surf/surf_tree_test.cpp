// Surface base: flags, child lists, searches, change notification.
#include "surftest.h"

namespace {

class SurfTreeTest : public SurfTest {
 protected:
  CSurf* Add(CSurf* parent, uint32_t id, CQVRect r = CQVRect(0, 0, 10, 10)) {
    CSurf* s = new CSurf(parent, id, r, r, 0);
    parent->AddChild(s);
    return s;
  }
};

TEST_F(SurfTreeTest, FindByIdIsPreOrderFromTheSurfaceItself) {
  CSurf* a = Add(runner.Root(), 1);
  CSurf* a1 = Add(a, 7);
  Add(runner.Root(), 7);
  EXPECT_EQ(a->FindById(1), a);
  EXPECT_EQ(runner.Root()->FindById(7), a1);  // the deeper one comes first in pre-order
  EXPECT_EQ(runner.Root()->FindById(0), runner.Root());
  EXPECT_EQ(a1->FindById(1), nullptr);  // never above the surface
}

TEST_F(SurfTreeTest, RemoveChildByIdMarksTheListEvenWhenAbsent) {
  CSurf* p = Add(runner.Root(), 1);
  p->SetFlags(SURF_FLAG_80);
  EXPECT_EQ(p->RemoveChildById(5), nullptr);
  EXPECT_EQ(p->GetFlags() & (SURF_FLAG_CHILDREN | SURF_FLAG_LIST_200),
            SURF_FLAG_CHILDREN | SURF_FLAG_LIST_200);
  CSurf* c = Add(p, 5);
  Add(p, 6);
  EXPECT_EQ(p->RemoveChildById(5), c);
  EXPECT_EQ(c->GetNext(), nullptr);
  EXPECT_EQ(ChildIds(p), (std::vector<uint32_t>{6}));
  ExpectLinksSound(p);
  delete c;
  CSurf other(nullptr, 9, CQVRect(), CQVRect(), 0);
  EXPECT_EQ(p->RemoveChild(&other), nullptr);
}

TEST_F(SurfTreeTest, SwapChildrenAdjacentDistantAndEnds) {
  CSurf* p = Add(runner.Root(), 1);
  CSurf* s[5];
  for (int i = 0; i < 5; ++i) s[i] = Add(p, 10 + i);
  struct Case {
    int a, b;
    std::vector<uint32_t> want;
  } cases[] = {
      {0, 1, {11, 10, 12, 13, 14}},  // adjacent, at the head
      {1, 0, {10, 11, 12, 13, 14}},  // and back, named the other way
      {0, 4, {14, 11, 12, 13, 10}},  // both ends
      {2, 3, {14, 11, 13, 12, 10}},  // adjacent in the middle
      {1, 3, {14, 13, 11, 12, 10}},  // distant in the middle
  };
  for (const Case& c : cases) {
    p->SwapChildren(s[c.a], s[c.b]);
    EXPECT_EQ(ChildIds(p), c.want) << c.a << "," << c.b;
    ExpectLinksSound(p);
  }
}

TEST_F(SurfTreeTest, DeleteChildrenHandsEveryChildToTheGarbage) {
  CSurf* p = Add(runner.Root(), 1);
  p->DeleteChildren();  // none: nothing queued
  EXPECT_EQ(runner.Scene()->GarbageCount(), 0u);
  Add(Add(p, 2), 3);
  Add(p, 4);
  uint64_t deletions = runner.Scene()->GetDeletionCount();
  p->DeleteChildren();
  EXPECT_EQ(p->GetFirstChild(), nullptr);
  EXPECT_EQ(runner.Scene()->GarbageCount(), 2u);
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(runner.Scene()->GarbageCount(), 0u);
  EXPECT_EQ(runner.Scene()->GetDeletionCount() - deletions, 3u);
}

TEST_F(SurfTreeTest, SetRectReportsChangesAndSizeFlag) {
  CSurf* s = Add(runner.Root(), 1, CQVRect(1, 2, 3, 4));
  runner.Root()->SetFlags(0);
  EXPECT_EQ(s->SetRect(0, CQVRect(1, 2, 3, 4), 0), 0);
  EXPECT_EQ(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  EXPECT_EQ(s->SetRect(0, CQVRect(9, 2, 3, 4), 0), 1);
  EXPECT_EQ(s->GetFlags() & SURF_FLAG_SIZE, 0u);  // x only
  EXPECT_NE(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  runner.Root()->SetFlags(0);
  EXPECT_EQ(s->SetRect(1, CQVRect(9, 2, 5, 4), 1), 1);
  EXPECT_NE(s->GetFlags() & SURF_FLAG_SIZE, 0u);
  EXPECT_EQ(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);  // noRedraw
}

TEST_F(SurfTreeTest, InvalidateMarksTheRenderTargetAndWakesTheFrame) {
  CSurf* target = Add(runner.Root(), 1);
  target->SetStyle(SURF_STYLE_RENDER_TARGET);
  CSurf* inner = Add(target, 2);
  inner->SetRenderTarget(target);
  int wakes = runner.host.Wakes();
  inner->Invalidate();
  EXPECT_NE(target->GetFlags() & SURF_FLAG_CONTENT, 0u);
  EXPECT_NE(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  EXPECT_GT(runner.host.Wakes(), wakes);
  EXPECT_EQ(inner->SetAlpha(255, 0), 0);
  EXPECT_EQ(inner->SetAlpha(10, 0), 1);
  EXPECT_EQ(inner->GetAlpha(), 10u);
}

TEST_F(SurfTreeTest, ViewRectFlags) {
  CSurf* s = Add(runner.Root(), 1);
  EXPECT_EQ(s->SetViewRect(CQVRect(0, 0, 1000, 1000)), 0);
  EXPECT_EQ(s->SetViewRect(CQVRect(0, 0, 2000, 1000)), 1);
  EXPECT_NE(s->GetFlags() & SURF_FLAG_ZOOMED, 0u);
  s->SetFlags(s->GetFlags() & ~SURF_FLAG_VIEW_CHANGED);
  EXPECT_EQ(s->SetViewRect(CQVRect(0, 0, 1000, 1000)), 1);
  EXPECT_EQ(s->GetFlags() & SURF_FLAG_ZOOMED, 0u);
  EXPECT_NE(s->GetFlags() & SURF_FLAG_VIEW_CHANGED, 0u);
}

TEST_F(SurfTreeTest, StyleRotationAndInheritedFlags) {
  CSurf* s = Add(runner.Root(), 1);
  s->SetRotation(3, 45);
  EXPECT_EQ(s->GetRotation(3), 0);
  s->SetRotation(2, 45);
  EXPECT_EQ(s->GetRotation(2), 45);
  EXPECT_EQ(s->GetRotationFor(2, 1), 45);
  s->SetStyle(SURF_STYLE_GROUP_ROOT | SURF_STYLE_RENDER_TARGET);
  EXPECT_EQ(s->GetGroupRoot(), s);
  EXPECT_EQ(s->GetStyle() & SURF_STYLE_RENDER_TARGET, 0u);
  EXPECT_EQ(s->GetRenderTarget(), nullptr);
  CSurfRect kinded(nullptr, 2, CQVRect(), CQVRect(), 0, 1);
  kinded.SetStyle(SURF_STYLE_GROUP_ROOT | SURF_STYLE_RENDER_TARGET);
  EXPECT_EQ(kinded.GetGroupRoot(), nullptr);  // only kind 0 heads a group
  EXPECT_EQ(kinded.GetRenderTarget(), &kinded);
  s->SetFlags(0x20);
  CSurf child(s, 3, CQVRect(), CQVRect(), 0);
  EXPECT_EQ(child.GetFlags(), SURF_FLAG_INHERIT_40);
  s->SetFlags(SURF_FLAG_80);
  CSurf child2(s, 4, CQVRect(), CQVRect(), 0);
  EXPECT_EQ(child2.GetFlags(), SURF_FLAG_INHERIT_100);
}

TEST_F(SurfTreeTest, PurgeDeletedChildrenAtEveryLevel) {
  CSurf* a = Add(runner.Root(), 1);
  CSurf* b = Add(a, 2);
  Add(b, 3)->SetFlags2(1);
  Add(a, 4)->SetFlags2(1);
  runner.Scene()->AddTimer(Find(4), 100, 1);
  runner.Root()->PurgeDeletedChildren();
  EXPECT_EQ(Find(3), nullptr);
  EXPECT_EQ(Find(4), nullptr);
  EXPECT_EQ(ChildIds(a), (std::vector<uint32_t>{2}));
  EXPECT_FALSE(runner.Scene()->HasTimers());
}

TEST_F(SurfTreeTest, AMarkedChildStillAnimatingWaitsForTheNextPurge) {
  CSurf* a = Add(runner.Root(), 1);
  Add(a, 2)->SetFlags2(1);  // a marked child of a child still animating
  a->FadeTo(0, 100);
  a->SetFlags2(1);
  runner.Root()->PurgeDeletedChildren();
  ASSERT_EQ(Find(1), a);
  EXPECT_EQ(Find(2), nullptr);
  runner.Advance(100);
  runner.Root()->PurgeDeletedChildren();
  EXPECT_EQ(Find(1), nullptr);
}

TEST_F(SurfTreeTest, DeepTreesAreSearchedAndFreedWithoutRecursion) {
  // Far deeper than any record the reader accepts: the walks must not
  // depend on the call stack.
  CSurf* s = runner.Root();
  for (uint32_t i = 1; i <= 100000; ++i) s = Add(s, i);
  EXPECT_EQ(runner.Root()->FindById(100000), s);
  runner.Root()->SetFlagsDeep(0x40000000);
  EXPECT_NE(s->GetFlags() & 0x40000000, 0u);
  runner.Root()->DeleteChildren();
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(runner.Root()->GetFirstChild(), nullptr);
}

TEST_F(SurfTreeTest, ActionReportAndItsAcknowledgement) {
  CSurf* p = Add(runner.Root(), 1);
  CSurf* s = Add(p, 2, CQVRect(-5, 7, 10, 10));
  s->SetFlags(SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT);
  s->AckActionReport(0);
  EXPECT_EQ(s->GetFlags() & (SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT), SURF_FLAG_REPORT_OUT);
  EXPECT_EQ(s->GetReportedX(), -5);
  EXPECT_EQ(s->GetReportedY(), 7);
  auto reports = runner.Reports();
  ASSERT_EQ(reports.size(), 1u);
  std::vector<uint8_t> want =
      surftest::Wire("message(ACTION_REPORT, u32(1, 2, -5, 7) + bytes([1]))");
  EXPECT_EQ(reports[0], want);
  // Without a waiting report the outstanding mark just clears.
  s->AckActionReport(0);
  EXPECT_EQ(s->GetFlags() & SURF_FLAG_REPORT_OUT, 0u);
  EXPECT_EQ(runner.Reports().size(), 1u);
}

}  // namespace
