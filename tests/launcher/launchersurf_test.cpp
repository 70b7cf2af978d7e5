// The launcher surface base: lazy layout per orientation, the animation
// bracket, animated placement and fading, page notifications, ids.
#include <thread>

#include "launcher/launcherbutton.h"
#include "launcher/launcherscroll.h"
#include "launchertest.h"
#include "surf/surf_animation.h"

using launchertest::ReferenceMove;

namespace {

// Records its layouts.
class CProbe : public CLauncherSurf {
 public:
  explicit CProbe(CSurf* parent) : CLauncherSurf(parent) {}
  int Layout(const CQVRect& rect, int index) override {
    layouts.push_back({rect, index});
    return 7 + index;
  }
  void OnPopped() override {
    ++popped;
    CLauncherSurf::OnPopped();
  }
  void OnCovered() override {
    ++covered;
    CLauncherSurf::OnCovered();
  }
  struct Call {
    CQVRect rect;
    int index;
  };
  std::vector<Call> layouts;
  int popped = 0, covered = 0;
};

}  // namespace

TEST_F(LauncherGLTest, IdsComeFromOneCounterInOrder) {
  const uint32_t first = CLauncherSurf::NextSurfaceID();
  CProbe* a = Add(new CProbe(runner->Root()));
  CProbe* b = Add(new CProbe(runner->Root()));
  EXPECT_EQ(a->GetId(), first + 1);
  EXPECT_EQ(b->GetId(), first + 2);
  // The toolkit's hooks hand out the same counter's ids.
  EXPECT_EQ(GetSurfLauncherHooks()->NextSurfaceID(), first + 3);
}

TEST_P(LauncherScaleTest, FreshSurfacesAreEmptyWithBothLayoutsPending) {
  CProbe* probe = Add(new CProbe(runner->Root()));
  CLauncherButton* button = Add(new CLauncherButton(runner->Root(), CQVString("A"), 0));
  CLauncherScrollSurf* list = Add(new CLauncherScrollSurf(runner->Root()));
  for (int o = 0; o < 2; ++o) {
    EXPECT_EQ(probe->GetRect(o), CQVRect(0, 0, 0, 0));
    EXPECT_EQ(button->GetRect(o), CQVRect(0, 0, 0, 0));
    EXPECT_EQ(list->GetRect(o), CQVRect(0, 0, 0, 0));
  }
  EXPECT_EQ(probe->GetLayoutDirty(), 3u);
  EXPECT_EQ(button->GetLayoutDirty(), 3u);
  EXPECT_EQ(list->GetId(), 1u);
  // S(n) is the host's display length.
  EXPECT_EQ(LauncherScale(16), 16 * GetParam());
}

TEST_P(LauncherScaleTest, SizeChangesMarkBothOrientationsPositionChangesNothing) {
  struct Case {
    int orientation;
    CQVRect rect;
    uint32_t dirty;  // after both layouts ran
  };
  const Case cases[] = {
      {0, CQVRect(10, 10, 30, 20), 0},  // same size, moved
      {1, CQVRect(3, 4, 40, 40), 0},    // same size elsewhere in orientation 1
      {0, CQVRect(10, 10, 31, 20), 3},  // wider
      {1, CQVRect(3, 4, 40, 41), 3},    // taller in orientation 1: both
  };
  for (const Case& c : cases) {
    CProbe* probe = Add(new CProbe(runner->Root()));
    probe->SetRect(0, CQVRect(0, 0, 30, 20), 0);
    probe->SetRect(1, CQVRect(0, 0, 40, 40), 0);
    runner->Scene()->SetOrientation(0, 0, 0);
    runner->Frame();
    runner->Scene()->SetOrientation(1, 0, 0);
    runner->Frame();
    runner->Scene()->SetOrientation(0, 0, 0);
    ASSERT_EQ(probe->GetLayoutDirty(), 0u);
    ASSERT_EQ(probe->layouts.size(), 2u);
    EXPECT_EQ(probe->layouts[0].rect, CQVRect(0, 0, 30, 20));
    EXPECT_EQ(probe->layouts[0].index, 0);
    EXPECT_EQ(probe->layouts[1].rect, CQVRect(0, 0, 40, 40));
    EXPECT_EQ(probe->layouts[1].index, 1);
    EXPECT_EQ(probe->SetRect(c.orientation, c.rect, 0), 1);
    EXPECT_EQ(probe->GetLayoutDirty(), c.dirty) << c.rect.width << "x" << c.rect.height;
    // The next draw lays out the drawn orientation only, once.
    runner->Frame();
    runner->Frame();
    EXPECT_EQ(probe->layouts.size(), c.dirty ? 3u : 2u);
    EXPECT_EQ(probe->GetLayoutDirty(), c.dirty & 2u);
    EXPECT_EQ(probe->LayoutAll(), 8);  // Layout(rect 1, 1)'s answer
  }
}

TEST_P(LauncherScaleTest, GrowthFromTheTopLeftFollowsTheSCurve) {
  CProbe* probe = Add(new CProbe(runner->Root()));
  const CQVRect target(S(4), S(6), S(20), S(12));
  CLauncherSurf::BeginAnimation(500);
  probe->SetRectAnimated(target, 0);
  CLauncherSurf::EndAnimation();
  // The children were placed for the final size before the move.
  ASSERT_EQ(probe->layouts.size(), 1u);
  EXPECT_EQ(probe->layouts[0].rect, CQVRect(0, 0, target.width, target.height));
  EXPECT_EQ(probe->GetRect(0), CQVRect(0, 0, 0, 0));
  runner->Advance(250);
  EXPECT_EQ(probe->GetRect(0), ReferenceMove(CQVRect(0, 0, 0, 0), target, 500, 250));
  runner->Advance(250);
  EXPECT_EQ(probe->GetRect(0), target);
  // Animations started inside the bracket outlive it.
  EXPECT_FALSE(CLauncherSurf::GetAnimationTime(nullptr));
}

TEST_F(LauncherGLTest, TheOtherOrientationNeverAnimates) {
  CProbe* probe = Add(new CProbe(runner->Root()));
  runner->Scene()->SetOrientation(0, 0, 0);
  CLauncherSurf::BeginAnimation(500);
  probe->SetRectAnimated(CQVRect(5, 5, 20, 10), 1);
  CLauncherSurf::EndAnimation();
  EXPECT_EQ(probe->GetRect(1), CQVRect(5, 5, 20, 10));
  EXPECT_EQ(probe->FindAnimation(6), nullptr);
  // In orientation 1 the same call animates orientation 1.
  runner->Scene()->SetOrientation(1, 0, 0);
  CLauncherSurf::BeginAnimation(500);
  probe->SetRectAnimated(CQVRect(9, 9, 20, 10), 1);
  CLauncherSurf::EndAnimation();
  EXPECT_NE(probe->FindAnimation(6), nullptr);
  EXPECT_EQ(probe->GetRect(1), CQVRect(5, 5, 20, 10));
  runner->Scene()->SetOrientation(0, 0, 0);
}

TEST_F(LauncherGLTest, ButtonsAndListsJumpFromAnEmptyRectangle) {
  CLauncherButton* button = Add(new CLauncherButton(runner->Root(), CQVString("A"), 0));
  CLauncherScrollSurf* list = Add(new CLauncherScrollSurf(runner->Root()));
  CLauncherSurf::BeginAnimation(250);
  button->SetRectAnimated(CQVRect(2, 2, 20, 10), 0);
  list->SetRectAnimated(CQVRect(2, 20, 30, 30), 0);
  CLauncherSurf::EndAnimation();
  EXPECT_EQ(button->GetRect(0), CQVRect(2, 2, 20, 10));
  EXPECT_EQ(list->GetRect(0), CQVRect(2, 20, 30, 30));
  // From a non-empty rectangle they move over the bracket's time.
  CLauncherSurf::BeginAnimation(250);
  button->SetRectAnimated(CQVRect(12, 2, 20, 10), 0);
  CLauncherSurf::EndAnimation();
  EXPECT_EQ(button->GetRect(0), CQVRect(2, 2, 20, 10));
  runner->Advance(250);
  EXPECT_EQ(button->GetRect(0), CQVRect(12, 2, 20, 10));
}

TEST_F(LauncherGLTest, AlphaOutsideABracketIsStoredWithoutARedraw) {
  CProbe* probe = Add(new CProbe(runner->Root()));
  runner->Frame();
  const int wakes = runner->host.Wakes();
  probe->SetAlphaAnimated(100);
  EXPECT_EQ(probe->GetAlpha(), 100u);
  EXPECT_EQ(runner->Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  EXPECT_EQ(runner->host.Wakes(), wakes);
  EXPECT_EQ(probe->FindAnimation(7), nullptr);
  // Inside a bracket: a linear fade over its time.
  CLauncherSurf::BeginAnimation(200);
  probe->SetAlphaAnimated(0);
  CLauncherSurf::EndAnimation();
  EXPECT_EQ(probe->GetAlpha(), 100u);
  runner->Advance(100);
  EXPECT_EQ(probe->GetAlpha(), 50u);
  runner->Advance(100);
  EXPECT_EQ(probe->GetAlpha(), 0u);
}

TEST_F(LauncherGLTest, PageNotificationsReachLauncherSurfacesThroughLauncherSurfaces) {
  CProbe* page = Add(new CProbe(runner->Root()));
  CProbe* inner = new CProbe(page);
  page->AddChild(inner);
  CLauncherButton* button = new CLauncherButton(page, CQVString("B"), 0);
  page->AddChild(button);
  // Below a non-launcher surface the notification stops.
  CProbe* hidden = new CProbe(button);
  button->AddChild(hidden);
  page->OnCovered();
  page->OnPopped();
  EXPECT_EQ(inner->covered, 1);
  EXPECT_EQ(inner->popped, 1);
  EXPECT_EQ(hidden->covered, 0);
  EXPECT_EQ(hidden->popped, 0);
}

TEST_F(LauncherGLTest, DestructionRemovesTheSurfacesTimers) {
  CProbe* probe = Add(new CProbe(runner->Root()));
  runner->Scene()->AddTimer(probe, 100, 1);
  EXPECT_EQ(runner->Scene()->CountTimers(probe), 1);
  runner->Root()->RemoveChild(probe);
  delete probe;
  EXPECT_EQ(runner->Scene()->HasTimers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, LauncherScaleTest, ::testing::Values(1, 2));
