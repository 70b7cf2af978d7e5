// The scene: garbage, deletion count, frame-rate requests, layer lists,
// focus, the animating list, one frame and redraw requests from other
// threads.
#include <atomic>
#include <chrono>
#include <thread>

#include "common/framecount.h"
#include "graphics/graphicshost.h"
#include "graphics/graphstore.h"
#include "surftest.h"

namespace {

class SurfSceneTest : public SurfTest {
 protected:
  CSurf* Add(uint32_t id) {
    CSurf* s = new CSurf(runner.Root(), id, CQVRect(0, 0, 10, 10), CQVRect(0, 0, 10, 10), 0);
    runner.Root()->AddChild(s);
    return s;
  }
};

struct Counting : CSurf {
  Counting(CSurf* parent, uint32_t id, int* released)
      : CSurf(parent, id, CQVRect(), CQVRect(), 0), released(released) {}
  void ReleaseGraphics() override {
    ++*released;
    CSurf::ReleaseGraphics();
  }
  int* released;
};

TEST_F(SurfSceneTest, GarbageListGrowsPastTheOldLimitAndIsFreedAtTheNextFrame) {
  for (uint32_t i = 1; i <= 300; ++i)
    runner.Scene()->AddToGarbage(new CSurf(nullptr, i, CQVRect(), CQVRect(), 0));
  runner.Scene()->AddToGarbage(nullptr);  // refused with a message
  EXPECT_EQ(runner.Scene()->GarbageCount(), 300u);
  uint64_t before = runner.Scene()->GetDeletionCount();
  runner.Frame();  // no GL: the garbage still goes
  EXPECT_EQ(runner.Scene()->GarbageCount(), 0u);
  EXPECT_EQ(runner.Scene()->GetDeletionCount() - before, 300u);
}

TEST_F(SurfSceneTest, ImageGarbageReleasesThenRefreshesTheTree) {
  int released = 0;
  runner.Root()->AddChild(new Counting(runner.Root(), 1, &released));
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(released, 0);  // nothing queued, nothing refreshed
  int gone = 0;
  struct Tracked : CDIBDC32 {
    explicit Tracked(int* gone) : CDIBDC32(nullptr), gone(gone) {}
    ~Tracked() override { ++*gone; }
    int* gone;
  };
  // The graphic store reaches the scene through its host seam.
  ASSERT_EQ(GetGraphicsHost(), runner.Scene());
  EXPECT_EQ(GetGraphicsHost()->GetRenderLock(), runner.Scene()->GetRenderLock());
  GetGraphicsHost()->AddDIBToGarbage(new Tracked(&gone));
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(released, 1);
}

TEST_F(SurfSceneTest, RenderObjectsAreReleasedOnlyByTheFrame) {
  static int releases;
  releases = 0;
  int object = 0;
  for (int i = 0; i < 300; ++i)
    runner.Scene()->AddRenderObjectToGarbage(&object, [](void*) { ++releases; });
  EXPECT_EQ(releases, 0);
  runner.Scene()->EmptyGarbage();
  EXPECT_EQ(releases, 300);
}

TEST_F(SurfSceneTest, FrameRateRequestsKeepTheSmallestPositiveInterval) {
  int a, b, c;
  CSurfScene* scene = runner.Scene();
  EXPECT_EQ(scene->GetFrameInterval(), 0u);
  scene->AddFrameRateRequest(&a, 40);
  scene->AddFrameRateRequest(&b, 20);
  EXPECT_EQ(scene->GetFrameInterval(), 20u);
  scene->AddFrameRateRequest(&c, 0);  // a request, but no pace of its own
  EXPECT_EQ(scene->GetFrameInterval(), 20u);
  scene->RemoveFrameRateRequest(&b);  // recomputed over positive ones only
  EXPECT_EQ(scene->GetFrameInterval(), 40u);
  scene->RemoveFrameRateRequest(&a);
  EXPECT_EQ(scene->GetFrameInterval(), 0u);
  EXPECT_TRUE(scene->HasFrameRequests());
  scene->RemoveFrameRateRequest(&c);
  EXPECT_FALSE(scene->HasFrameRequests());
  for (int i = 0; i < 70; ++i) scene->AddFrameRateRequest(&b, 100 + i);
  scene->AddFrameRateRequest(&a, 5);  // the 65th+ are not recorded
  EXPECT_EQ(scene->GetFrameInterval(), 100u);
}

TEST_F(SurfSceneTest, DeletedSurfacesLeaveRequestsFocusAndLayerListsAndTheHostHears) {
  CSurf* s = Add(1);
  CSurf* t = Add(2);
  CSurf* child = new CSurf(s, 3, CQVRect(0, 0, 5, 5), CQVRect(0, 0, 5, 5), 0);
  s->AddChild(child);
  CSurfScene* scene = runner.Scene();
  scene->AddFrameRateRequest(s, 30);
  scene->SetFocusSurface(s);
  scene->AddToLayerList(0x20000, s);
  scene->AddToLayerList(0x20000, t);
  scene->AddToLayerList(0x50000, t);  // not a selector
  scene->AddAnimatingSurface(s);
  runner.Root()->RemoveChild(s);
  scene->AddToGarbage(s);
  // Discarded is not deleted: the host hears when the frame frees the
  // subtree, of each surface in it.
  EXPECT_TRUE(runner.host.Deleted().empty());
  scene->EmptyGarbage();
  EXPECT_EQ(runner.host.Deleted(), (std::vector<CSurf*>{s, child}));
  EXPECT_EQ(scene->GetFrameInterval(), 0u);
  EXPECT_EQ(scene->GetFocusSurface(), nullptr);
  EXPECT_EQ(scene->GetLayerList(0x20000), (std::vector<CSurf*>{t}));
  EXPECT_FALSE(scene->HasAnimating());
}

TEST_F(SurfSceneTest, LayerListsHoldThirtyTwo) {
  std::vector<CSurf*> all;
  for (uint32_t i = 1; i <= 40; ++i) all.push_back(Add(i));
  for (CSurf* s : all) runner.Scene()->AddToLayerList(0x40000, s);
  EXPECT_EQ(runner.Scene()->GetLayerList(0x40000).size(), 32u);
  runner.Scene()->ClearLayerList(0x40000);
  EXPECT_TRUE(runner.Scene()->GetLayerList(0x40000).empty());
}

struct Focusable : CSurf {
  Focusable(CSurf* p, uint32_t id, int* killed)
      : CSurf(p, id, CQVRect(), CQVRect(), 0), killed(killed) {}
  void KillFocus() override { ++*killed; }
  int* killed;
};

TEST_F(SurfSceneTest, FocusMovesAndTheOldFocusIsTold) {
  int killed = 0;
  Focusable* a = new Focusable(runner.Root(), 1, &killed);
  Focusable* b = new Focusable(runner.Root(), 2, &killed);
  runner.Root()->AddChild(a);
  runner.Root()->AddChild(b);
  runner.Scene()->SetFocusSurface(a);
  runner.Scene()->SetFocusSurface(a);
  EXPECT_EQ(killed, 0);
  runner.Scene()->SetFocusSurface(b);
  EXPECT_EQ(killed, 1);
  runner.Scene()->ClearFocusSurface(a);
  EXPECT_EQ(runner.Scene()->GetFocusSurface(), b);
  runner.Scene()->ClearFocusSurface(b);
  EXPECT_EQ(runner.Scene()->GetFocusSurface(), nullptr);
  runner.Scene()->QueueFocusIn(a);
  runner.Scene()->QueueFocusOut(b);
  EXPECT_EQ(runner.host.focusIn, (std::vector<CSurf*>{a}));
  EXPECT_EQ(runner.host.focusOut, (std::vector<CSurf*>{b}));
}

struct Animated : CSurf {
  Animated(CSurf* p, uint32_t id) : CSurf(p, id, CQVRect(), CQVRect(), 0) {}
  int steps = 0, left = 0, done = 0;
  int RunAnimations(int64_t, int64_t) override {
    ++steps;
    return left-- > 0;
  }
  void OnAnimationsDone() override { ++done; }
};

TEST_F(SurfSceneTest, AnimationPassDropsFinishedSurfacesAndSignalsDone) {
  Animated* a = new Animated(runner.Root(), 1);
  Animated* b = new Animated(runner.Root(), 2);
  runner.Root()->AddChild(a);
  runner.Root()->AddChild(b);
  a->left = 2;
  b->left = 0;
  CSurfScene* scene = runner.Scene();
  scene->AddAnimatingSurface(a);
  scene->AddAnimatingSurface(a);
  scene->AddAnimatingSurface(b);
  scene->ResetAnimationsDone();
  runner.Advance(20);
  EXPECT_EQ(b->done, 1);
  EXPECT_FALSE(scene->IsAnimating(b));
  EXPECT_TRUE(scene->IsAnimating(a));
  runner.Advance(20);
  runner.Advance(20);
  EXPECT_EQ(a->steps, 3);
  EXPECT_EQ(a->done, 1);
  EXPECT_FALSE(scene->HasAnimating());
  EXPECT_TRUE(scene->WaitAnimationsDone());
}

TEST_F(SurfSceneTest, FrameDrawsOnlyWhenAskedOrWhenTheBuildIsDue) {
  CSurfScene* scene = runner.Scene();
  runner.Root()->SetFlags(0);
  EXPECT_EQ(scene->Frame(), 0);
  Add(1)->Invalidate();
  EXPECT_EQ(scene->Frame(), 1);
  EXPECT_EQ(runner.Root()->GetFlags() & SURF_FLAG_REDRAW, 0u);
  EXPECT_EQ(scene->Frame(), 0);
  scene->MarkBuild();
  runner.clock.Advance(500);
  EXPECT_EQ(scene->Frame(), 0);
  runner.clock.Advance(1);
  EXPECT_EQ(scene->Frame(), 1);
  int requester;
  scene->AddFrameRateRequest(&requester, 0);  // any request, even of interval 0
  EXPECT_EQ(scene->Frame(), 1);
  EXPECT_EQ(scene->Frame(), 1);
  scene->RemoveFrameRateRequest(&requester);
  EXPECT_EQ(scene->Frame(), 0);
}

}  // namespace

namespace {

// A capture or decoder thread asks for frames without the render-tree lock
// while the frame loop reads and clears the root's flags under it and the
// session thread marks and clears tree builds there. Each request waits for
// a frame drawn after it: one the flags lost never comes.
TEST(SurfSceneThreads, RedrawRequestsFromAnotherThreadAreNeverLost) {
  surftest::CSceneRunner runner(64, 64);
  CSurfScene* scene = runner.Scene();
  runner.Root()->SetFlags(0);
  testcommon::CFrameCount frames;
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) {
      if (scene->Frame()) frames.Drawn();
    }
  });
  std::thread session([&] {
    // The manual clock stands still: these builds never fall due.
    while (!stop.load()) {
      scene->MarkBuild();
      scene->ClearDeferredRedraw();
    }
  });
  const int lost = frames.FirstUndrawn(
      2000, [&] { scene->RequestRedraw(); }, std::chrono::seconds(5));
  stop.store(true);
  loop.join();
  session.join();
  EXPECT_EQ(lost, 0) << "request " << lost << " drew no frame";
}

}  // namespace
