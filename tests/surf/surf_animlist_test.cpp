// A surface's animation list through the scene runner: adding and
// retargeting, rectangles, the pass results and the done signal, the value
// table, follow-ups, the jog gesture with its acknowledgements and the
// clean-up of discarded subtrees.
#include "surftest.h"

namespace {

class SurfAnimListTest : public SurfTest {
 protected:
  CSurf* Add(uint32_t id, const CQVRect& r, CSurf* parent = nullptr) {
    parent = parent ? parent : runner.Root();
    CSurf* s = new CSurf(parent, id, r, r, 0);
    parent->AddChild(s);
    return s;
  }
  void Run(int ms) {
    for (int t = 0; t < ms; t += 20) runner.Advance(20);
  }
  int Pass(CSurf* s) {
    SurfWallTime now = runner.clock.WallNow();
    CSurfHold anim(runner.Scene()->GetAnimationLock());
    return s->RunAnimations(now.seconds, now.microseconds);
  }
};

TEST_F(SurfAnimListTest, SameTargetKeepsAnAnimationAndANewOneRetargetsIt) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  s->AddAnimation(7, 255, 0, 1000, 40, SURF_EASE_OUT, 0, 0, 0, 0);
  EXPECT_TRUE(runner.Scene()->IsAnimating(s));
  Run(500);
  CSurfAnimation* a = s->FindAnimation(7);
  ASSERT_NE(a, nullptr);
  int32_t shown = (int32_t)s->GetAlpha();
  EXPECT_EQ(shown, a->GetValue());
  s->AddAnimation(7, shown, 0, 300, 0, SURF_EASE_LINEAR, 0, 0, 0, 0);
  EXPECT_EQ(s->FindAnimation(7), a);
  EXPECT_EQ(a->GetDuration(), 1000u);
  s->AddAnimation(7, shown, 128, 200, 0, SURF_EASE_LINEAR, 0, 0, 0, 0);
  EXPECT_EQ(s->FindAnimation(7), a);
  EXPECT_EQ(a->GetStart(), shown);
  EXPECT_EQ(a->GetTarget(), 128);
  EXPECT_EQ(a->GetDuration(), 200u);
  EXPECT_EQ(a->GetEasing(), (uint32_t)SURF_EASE_OUT);  // easing and delay stay
  EXPECT_EQ(a->GetDelay(), 40u);
  EXPECT_EQ(s->FindNextAnimation(7, a), nullptr);
  Run(260);
  EXPECT_EQ(s->GetAlpha(), 128u);
  EXPECT_EQ(s->FindAnimation(7), nullptr);
  // A different key is another animation.
  s->AddAnimation(7, 128, 0, 100, 0, 2, 0, 1, 0, 0);
  s->AddAnimation(7, 128, 10, 100, 0, 2, 0, 2, 0, 0);
  CSurfAnimation* first = s->FindAnimation(7);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(s->FindNextAnimation(7, first), nullptr);
  s->StopAnimationByKey(7, 2, 2);
  EXPECT_EQ(s->FindAnimation(7)->GetKey(), 1u);
  // Equal ends create nothing.
  s->StopAnimation(7, 2);
  s->AddAnimation(20, 5, 5, 100, 0, 2, 0, 0, 0, 0);
  EXPECT_EQ(s->GetAnimations(), nullptr);
}

TEST_F(SurfAnimListTest, FlagTwoMakesANonBlockingAnimationAndIsDropped) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  s->AddAnimation(21, 0, 90, 100, 0, 2, 0x402, 0, 0, 0);
  CSurfAnimation* a = s->FindAnimation(21);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsNonBlocking());
  EXPECT_EQ(a->GetFlags(), 0x400u);
  EXPECT_FALSE(s->HasBlockingAnimation());
}

TEST_F(SurfAnimListTest, ZeroDurationRectanglesApplyAtOnce) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  runner.Root()->SetFlags(runner.Root()->GetFlags() & ~SURF_FLAG_REDRAW);
  s->AnimateRect(0, 9, s->GetViewRect(), CQVRect(5, 5, 2000, 2000), 0, 0, 0, 2, 0);
  EXPECT_EQ(s->GetViewRect(), CQVRect(5, 5, 2000, 2000));
  s->AnimateRect(1, 6, s->GetRect(1), CQVRect(7, 8, 9, 10), 0, 0, 0, 2, 0);
  EXPECT_EQ(s->GetRect(1), CQVRect(7, 8, 9, 10));
  EXPECT_EQ(s->GetAnimations(), nullptr);
  EXPECT_FALSE(runner.Root()->GetFlags() & SURF_FLAG_REDRAW);  // quiet
  EXPECT_FALSE(runner.Scene()->IsAnimating(s));
}

TEST_F(SurfAnimListTest, SecondMoveContinuesFromWhereTheFirstIs) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  s->AnimateRect(0, 6, s->GetRect(0), CQVRect(1000, 0, 10, 10), 0, 1000, 0, 0, 0);
  CQVRect target;
  EXPECT_TRUE(s->GetMoveTarget(0, &target));
  EXPECT_EQ(target, CQVRect(1000, 0, 10, 10));
  EXPECT_EQ(s->GetFinalScreenRect(0).x, 1000);
  EXPECT_FALSE(s->GetMoveTarget(1, &target));
  Run(400);
  int32_t x = s->GetRect(0).x;
  EXPECT_GT(x, 0);
  s->AnimateRect(0, 6, s->GetRect(0), CQVRect(x, 500, 10, 10), 0, 50, 0, 0, 0);
  CSurfAnimation* a = s->FindAnimation(6);
  EXPECT_EQ(a->GetEasing(), (uint32_t)SURF_EASE_LINEAR);
  EXPECT_EQ(a->GetDuration(), 1000u);
  Run(500);
  EXPECT_EQ(s->GetRect(0).x, x);
  EXPECT_GT(s->GetRect(0).y, 200);
  EXPECT_LT(s->GetRect(0).y, 500);
  Run(600);
  EXPECT_EQ(s->GetRect(0), CQVRect(x, 500, 10, 10));
}

TEST_F(SurfAnimListTest, RaisingMoveSwapsWithTheLastChildPastHalfWay) {
  CSurf* p = Add(1, CQVRect(0, 0, 500, 500));
  CSurf* a = Add(2, CQVRect(0, 0, 10, 10), p);
  Add(3, CQVRect(0, 0, 10, 10), p);
  Add(4, CQVRect(0, 0, 10, 10), p);
  a->AnimateRect(0, 6, a->GetRect(0), CQVRect(100, 0, 10, 10), SURF_ANIM_RAISE, 1000, 0, 2, 0);
  Run(480);
  EXPECT_EQ(ChildIds(p), (std::vector<uint32_t>{2, 3, 4}));
  Run(40);  // progress 501 is reached between 500 and 520 ms
  EXPECT_EQ(ChildIds(p), (std::vector<uint32_t>{4, 3, 2}));
  ExpectLinksSound(p);
  EXPECT_FALSE(a->FindAnimation(6)->GetFlags() & SURF_ANIM_RAISE);
}

TEST_F(SurfAnimListTest, FlipShowsTheSurfaceOnceBelowNinetyDegrees) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  s->SetAlphaQuiet(0);
  s->Command(0x800000, 0, 900);  // type 69 from 180 to 0
  ASSERT_NE(s->FindAnimation(69), nullptr);
  Run(440);
  EXPECT_GE(s->GetRotationFor(1, 0), 90);
  EXPECT_EQ(s->GetAlpha(), 0u);
  Run(40);
  EXPECT_LT(s->GetRotationFor(1, 1), 90);
  EXPECT_EQ(s->GetAlpha(), 255u);
  Run(500);
  EXPECT_EQ(s->GetRotationFor(1, 0), 0);
  s->Command(0x800000, 4, 900);  // not a flip
  EXPECT_EQ(s->GetAnimations(), nullptr);
}

TEST_F(SurfAnimListTest, CommandsAnimateAlphaTintAndDimLevel) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  s->Command(1, 55, 100);
  s->Command(0x400000, 200, 100);
  s->Command(0x20000000, 99, 100);
  uint32_t alpha;
  EXPECT_TRUE(s->GetAlphaTarget(&alpha));
  EXPECT_EQ(alpha, 55u);
  Run(120);
  EXPECT_EQ(s->GetAlpha(), 55u);
  EXPECT_EQ(s->GetTintStrength(), 200u);
  EXPECT_EQ(s->GetDimLevel(), 99);
  EXPECT_FALSE(s->GetAlphaTarget(&alpha));
}

TEST_F(SurfAnimListTest, PassAnswersOneThenTwoThenZeroAndSignalsDone) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  CSurfScene* scene = runner.Scene();
  s->AddAnimation(20, 0, 90, 100, 0, 2, 0, 0, 0, 0);
  s->AddAnimation(21, 0, 90, 300, 0, 2, SURF_ANIM_NONBLOCKING_REQUEST, 0, 0, 0);
  scene->ResetAnimationsDone();
  runner.clock.Advance(20);
  EXPECT_EQ(Pass(s), 1);
  runner.Advance(0);
  runner.clock.Advance(100);
  EXPECT_EQ(Pass(s), 2);
  runner.Advance(0);
  EXPECT_TRUE(scene->IsAnimating(s));
  EXPECT_TRUE(scene->WaitAnimationsDone());  // only non-blocking ones run
  runner.clock.Advance(1000);
  EXPECT_EQ(Pass(s), 0);
  runner.Advance(0);
  EXPECT_FALSE(scene->IsAnimating(s));
  EXPECT_EQ(s->GetRotationFor(0, 0), 90);
  EXPECT_EQ(s->GetRotationFor(1, 0), 90);
}

TEST_F(SurfAnimListTest, FrozenSurfacesTickNothing) {
  CSurf* s = Add(1, CQVRect(0, 0, 10, 10));
  s->FadeTo(0, 100);
  s->SetFlags(s->GetFlags() | SURF_FLAG_FROZEN);
  Run(200);
  EXPECT_EQ(s->GetAlpha(), 255u);
  EXPECT_TRUE(runner.Scene()->IsAnimating(s));
  s->SetFlags(s->GetFlags() & ~SURF_FLAG_FROZEN);
  Run(20);
  EXPECT_EQ(s->GetAlpha(), 0u);
}

// Puts a follow-up in place of each finished rotation and stops its own
// alpha animation from within the pass.
struct Chained : CSurf {
  Chained(CSurf* p) : CSurf(p, 9, CQVRect(0, 0, 10, 10), CQVRect(0, 0, 10, 10), 0) {}
  int followUps = 1;
  std::vector<uint32_t> ends;
  CSurfAnimation* OnAnimationEnd(CSurfAnimation* a) override {
    ends.push_back(a->GetType());
    if (a->GetType() == 20 && followUps-- > 0) return new CSurfAnimation(0, 22, 0, 45, 0, 0, 2);
    return CSurf::OnAnimationEnd(a);
  }
  void OnAnimation(CSurfAnimation* a) override {
    CSurf::OnAnimation(a);
    if (a->GetType() == 7 && a->GetValue() < 200) StopAnimation(7, 2);
  }
};

TEST_F(SurfAnimListTest, FollowUpTakesThePlaceAndStopsWithinAPassAreSafe) {
  Chained* s = new Chained(runner.Root());
  runner.Root()->AddChild(s);
  s->AddAnimation(20, 0, 30, 40, 0, 2, 0, 0, 0, 0);
  s->FadeTo(0, 100);
  Run(40);
  // The rotation ended and its follow-up (duration 0) was ticked at once.
  EXPECT_EQ(s->GetRotationFor(0, 0), 30);
  EXPECT_EQ(s->GetRotationFor(2, 0), 45);
  EXPECT_EQ(s->ends, (std::vector<uint32_t>{20, 22}));
  Run(100);
  EXPECT_EQ(s->GetAnimations(), nullptr);
  EXPECT_LT(s->GetAlpha(), 200u);
  EXPECT_GT(s->GetAlpha(), 0u);  // stopped half way, never ended
}

TEST_F(SurfAnimListTest, TransformRunsBetweenTwoSurfacesAndClearsAtTheEnd) {
  CSurf* s = Add(1, CQVRect(100, 100, 50, 50));
  CSurf* t = Add(2, CQVRect(0, 0, 200, 100));
  s->AddTransformAnimation(0, t, 0, 0, 100, 0, 2, 0);
  SurfWallTime now = runner.clock.WallNow();
  {
    CSurfHold anim(runner.Scene()->GetAnimationLock());
    runner.Scene()->NotifyAnimations(now.seconds, now.microseconds);
  }
  Run(60);
  EXPECT_TRUE(s->GetFlags() & SURF_FLAG_ZOOMED);
  CQVRect mid = s->GetTransformRect();
  EXPECT_GT(mid.x, 0);
  EXPECT_LT(mid.x, 100);
  EXPECT_LT(mid.width, 200);
  EXPECT_GT(mid.width, 50);
  Run(60);
  EXPECT_FALSE(s->GetFlags() & SURF_FLAG_ZOOMED);
  EXPECT_EQ(s->GetTransformRect(), CQVRect());
  // Without Start, or with its second surface gone, nothing is measured.
  s->AddTransformAnimation(0, t, 0, 0, 100, 0, 2, 0);
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 2)])");
  runner.Scene()->EmptyGarbage();
  {
    CSurfHold anim(runner.Scene()->GetAnimationLock());
    runner.Scene()->NotifyAnimations(now.seconds, now.microseconds);
  }
  Run(40);
  EXPECT_EQ(s->GetTransformRect(), CQVRect());
}

TEST_F(SurfAnimListTest, JogReportsPastItsThresholdAndWaitsForTheAcknowledgement) {
  Add(1, CQVRect(0, 0, 10, 10));
  runner.FeedExpr("repeated(JOG, [jog(1, 3, 0, 1000, 100, 10)])");
  CSurf* s = Find(1);
  EXPECT_EQ(s->GetJogThreshold(), 10);
  ASSERT_NE(s->FindAnimation(24), nullptr);
  EXPECT_TRUE(s->FindAnimation(24)->IsNonBlocking());
  Run(100);  // x 10: not past the threshold
  EXPECT_EQ(s->GetRect(0).x, 10);
  EXPECT_TRUE(runner.TakeReports().empty());
  Run(20);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20207 parent=0 surface=1 x=12 y=0 code=1"}));
  EXPECT_TRUE(s->GetFlags() & SURF_FLAG_REPORT_OUT);
  Run(120);  // x 24: past again, but one report is outstanding
  EXPECT_TRUE(runner.TakeReports().empty());
  EXPECT_TRUE(s->GetFlags() & SURF_FLAG_REPORT_WAIT);
  runner.FeedExpr("repeated(ACK_ACTION, [u32(1)])");
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20207 parent=0 surface=1 x=24 y=0 code=1"}));
  runner.FeedExpr("repeated(ACK_ACTION, [u32(1)])");
  EXPECT_FALSE(s->GetFlags() & (SURF_FLAG_REPORT_OUT | SURF_FLAG_REPORT_WAIT));
  runner.FeedExpr("repeated(JOG, [jog(1, 0xFFFFFFFF)])");
  EXPECT_EQ(s->FindAnimation(24), nullptr);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20207 parent=0 surface=1 x=24 y=0 code=0"}));
  // Command 2 moves down towards the lower bound and stops there.
  runner.FeedExpr("repeated(JOG, [jog(1, 2, 20, 1000, 1000, 0)])");
  Run(200);
  EXPECT_EQ(s->GetRect(0).x, 20);
  EXPECT_EQ(s->FindAnimation(23), nullptr);
}

TEST_F(SurfAnimListTest, DiscardedSubtreesLeaveNoAnimationOrTimerBehind) {
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 100), children=[Record(2, 0, (0, 0, 10, "
      "10), children=[Record(3, 0, (0, 0, 5, 5))])]))])");
  CSurf* a = Find(1);
  CSurf* b = Find(2);
  CSurf* c = Find(3);
  for (CSurf* s : {a, b, c}) {
    s->FadeTo(0, 1000);
    s->AnimateRect(0, 6, s->GetRect(0), CQVRect(50, 50, 5, 5), 0, 1000, 0, 0, 0);
    runner.Scene()->AddTimer(s, 100, 1);
  }
  runner.Advance(20);
  runner.FeedExpr("repeated(REMOVE_CHILD, [remove_child(0, 1)])");
  for (CSurf* s : {a, b, c}) {
    EXPECT_FALSE(runner.Scene()->IsAnimating(s));
    EXPECT_EQ(runner.Scene()->CountTimers(s), 0);
    EXPECT_EQ(s->GetAnimations(), nullptr);
  }
  runner.Scene()->EmptyGarbage();
  Run(200);
  EXPECT_FALSE(runner.Scene()->HasAnimating());
}

TEST_F(SurfAnimListTest, RotationViewAndRectRows) {
  Add(1, CQVRect(0, 0, 100, 100));
  CSurf* s = Find(1);
  runner.FeedExpr(
      "repeated(ROTATE, [rotate(1, 2, 45, 100, 0), rotate(1, 7, 10, 100), "
      "rotate(99, 0, 1, 1)])");
  ASSERT_NE(s->FindAnimation(22), nullptr);
  EXPECT_EQ(s->GetAnimations()->GetNext(), nullptr);  // index 7 is ignored
  runner.FeedExpr("repeated(ANIMATE_VIEW, [animate_view(1, (10, 20, 2000, 3000), 100)])");
  ASSERT_NE(s->FindAnimation(9), nullptr);
  EXPECT_TRUE(s->FindAnimation(9)->IsNonBlocking());
  s->AnimateRect(0, 6, s->GetRect(0), CQVRect(300, 0, 100, 100), 0, 1000, 0, 0, 0);
  runner.FeedExpr("repeated(RECT0, [set_rect(1, (1, 2, 3, 4))])");  // stops the move
  EXPECT_EQ(s->FindAnimation(6), nullptr);
  Run(120);
  EXPECT_EQ(s->GetRotationFor(2, 0), 45);
  EXPECT_EQ(s->GetViewRect(), CQVRect(10, 20, 2000, 3000));
  EXPECT_EQ(s->GetRect(0), CQVRect(1, 2, 3, 4));
  runner.FeedExpr("repeated(VIEW_RECT, [view_rect(1, (0, 0, 1000, 1000))])");
  EXPECT_EQ(s->GetViewRect(), CQVRect(0, 0, 1000, 1000));
}

}  // namespace
