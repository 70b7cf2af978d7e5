// Animation scripts (messages 20122 and 20121) written by surfwire.py.
#include <atomic>
#include <chrono>
#include <thread>

#include "comm/qvmsg.h"
#include "surf/surfdispatch.h"
#include "surftest.h"

namespace {

class SurfScriptTest : public SurfTest {
 protected:
  void SetUp() override {
    // 1 holds 2 and 3; 4 stands beside 1.
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(1, 0, (100, 50, 200, 100), children=["
        "Record(2, 0, (50, 10, 50, 20)), Record(3, 0, (10, 20, 30, 40))])),"
        " (0, Record(4, 0, (0, 0, 0, 100)))])");
  }
  void Script(const std::string& timing, const std::string& steps, uint32_t to = 1) {
    runner.FeedExpr("script(" + std::to_string(to) + ", " + timing + ", [" + steps + "])");
  }
};

TEST_F(SurfScriptTest, TimingWordGivesDurationAndEasing) {
  struct Case {
    const char* timing;
    uint32_t ms, easing;
  };
  const Case cases[] = {
      {"timing(bits=0x50000)", 900, SURF_EASE_SCURVE},
      {"timing(bits=0x40000, ease_out=True)", 450, SURF_EASE_OUT},
      {"timing(bits=0x10000)", 100, SURF_EASE_SCURVE},
      {"timing(bits=0, ease_out=True)", 250, SURF_EASE_OUT},
      {"timing(ms=4660)", 4660, SURF_EASE_SCURVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timing);
    Script(c.timing, "step(OP_MOVE, 3, (0, 0, 30, 40))");
    CSurfAnimation* a = Find(3)->FindAnimation(6);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetDuration(), c.ms);
    EXPECT_EQ(a->GetEasing(), c.easing);
    Find(3)->StopAnimation(6, 2);
  }
  std::vector<uint8_t> frame = surftest::Wire("script(1, timing(ms=4660), [])");
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  msg.GetDWord();
  EXPECT_EQ(Find(1)->AnimateAsync(&msg), 4660u);
}

TEST_F(SurfScriptTest, ImmediateFadeSetsAlphaAndStopsARunningFade) {
  Find(2)->FadeTo(0, 1000);
  Script("timing(bits=0)", "step(OP_FADE, 2, b=77, flags=STEP_IMMEDIATE)");
  EXPECT_EQ(Find(2)->GetAlpha(), 77u);
  EXPECT_EQ(Find(2)->FindAnimation(7), nullptr);
  Script("timing(bits=0)", "step(OP_FADE, 2, b=10)");
  CSurfAnimation* a = Find(2)->FindAnimation(7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetStart(), 77);
  EXPECT_EQ(a->GetEasing(), (uint32_t)SURF_EASE_LINEAR);
}

TEST_F(SurfScriptTest, RotationIndexThreeAnimatesTheFlipType) {
  Script("timing(bits=0)",
         "step(OP_ROTATE, 2, a=3, b=180), step(OP_ROTATE, 3, a=1, b=30, flags=0x400),"
         "step(OP_ROTATE, 3, a=2, b=-15, flags=STEP_IMMEDIATE)");
  CSurfAnimation* flip = Find(2)->FindAnimation(89);
  ASSERT_NE(flip, nullptr);
  EXPECT_EQ(flip->GetTarget(), 180);
  CSurfAnimation* turn = Find(3)->FindAnimation(21);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->GetFlags(), 0x400u);
  EXPECT_EQ(Find(3)->GetRotation(2), -15);
}

TEST_F(SurfScriptTest, DelayFieldIsReadAndTheNextStepFollowsIt) {
  Script("timing(bits=0)", "step(OP_MOVE, 2, (5, 5, 50, 20), delay=300), step(OP_FADE, 3, b=9)");
  CSurfAnimation* move = Find(2)->FindAnimation(6);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->GetDelay(), 300u);
  EXPECT_EQ(move->GetFlags(), 0x1000u);
  ASSERT_NE(Find(3)->FindAnimation(7), nullptr);
  EXPECT_EQ(Find(3)->FindAnimation(7)->GetTarget(), 9);
}

TEST_F(SurfScriptTest, MissingSurfaceIsReportedAndTheScriptGoesOn) {
  testing::internal::CaptureStdout();
  // 4 exists, but outside the addressed subtree.
  Script("timing(bits=0)",
         "step(OP_FADE, 99, b=1), step(OP_FADE, 4, b=1), step(OP_FADE, 3, b=9),"
         "step(77, 3), step(OP_BOUNCE, 3, (5, 0, 0, 0), a=4444)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "MISSING SURF IN ANIMATEASYNCMISSING SURF IN ANIMATEASYNC");
  EXPECT_EQ(Find(4)->FindAnimation(7), nullptr);
  EXPECT_NE(Find(3)->FindAnimation(7), nullptr);
  EXPECT_EQ(Find(3)->GetAnimations()->GetNext(), nullptr);
}

TEST_F(SurfScriptTest, ShortPayloadEndsTheScript) {
  testing::internal::CaptureStdout();
  runner.FeedExpr("script(1, timing(bits=0), [step(OP_FADE, 2, b=3)], count=0x7FFFFFFF)");
  runner.FeedExpr("script(1, timing(bits=0), [step(OP_FADE, 3, b=3)[:30]], count=1)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(Find(2)->FindAnimation(7), nullptr);
  EXPECT_EQ(Find(3)->FindAnimation(7), nullptr);
}

TEST_F(SurfScriptTest, ZoomAndBounceTargets) {
  // 1's screen rectangle is (100, 50, 200, 100); 2's is (150, 60, 50, 20).
  Script("timing(bits=0)", "step(OP_ZOOM_TO, 1, a=2)");
  ASSERT_NE(Find(1)->FindAnimation(9), nullptr);
  EXPECT_EQ(
      Find(1)->FindAnimation(9)->GetTargetRect(),
      CQVRect((150 + 25) - (100 + 100), (60 + 10) - (50 + 50), 50 * 1000 / 200, 20 * 1000 / 100));
  Find(1)->StopAnimation(9, 2);
  Script("timing(bits=0)", "step(OP_ZOOM_TO, 1, a=555)");
  EXPECT_EQ(Find(1)->FindAnimation(9), nullptr);  // already {0, 0, 1000, 1000}
  Script("timing(bits=0)", "step(OP_ZOOM_TO, 4, a=2)", 4);
  EXPECT_EQ(Find(4)->FindAnimation(9), nullptr);  // 4 has no width
  Script("timing(bits=0)", "step(OP_IMAGE_RECT, 3)");
  ASSERT_NE(Find(3)->FindAnimation(62), nullptr);
  EXPECT_EQ(Find(3)->FindAnimation(62)->GetTargetRect(), CQVRect(0, 0, 1000, 1000));
  // Zoom about (50, 30) by 2 x 3 on 1 (200 x 100): dx -50, dy -20.
  Script("timing(bits=0)", "step(OP_ZOOM_POINT, 2, (50, 30, 2000, 3000), a=1)");
  ASSERT_NE(Find(1)->FindAnimation(9), nullptr);
  EXPECT_EQ(Find(1)->FindAnimation(9)->GetTargetRect(), CQVRect(-50 + 100, -20 + 60, 2000, 3000));
  // A bounce may name any surface of the tree.
  Script("timing(bits=0)", "step(OP_BOUNCE, 3, (5, -7, 0, 0), a=4)");
  ASSERT_NE(Find(4)->FindAnimation(30), nullptr);
  EXPECT_EQ(Find(4)->FindAnimation(30)->GetTargetRect(), CQVRect(5, -7, 0, 100));
  runner.Advance(125);
  EXPECT_NE(Find(4)->GetRect(0).x, 0);
  runner.Advance(200);
  EXPECT_EQ(Find(4)->GetRect(0), CQVRect(0, 0, 0, 100));
}

TEST_F(SurfScriptTest, CommandPropertyAndTransformSteps) {
  Script("timing(bits=0)",
         "step(OP_COMMAND, 2, a=1, b=20), step(OP_TRANSFORM, 3, a=2, b=1),"
         "step(OP_CURSOR, 2, a=0x10002, b=3), step(OP_CURSOR_FADE, 0, a=5)");
  ASSERT_NE(Find(2)->FindAnimation(7), nullptr);
  EXPECT_EQ(Find(2)->FindAnimation(7)->GetDuration(), 250u);
  EXPECT_NE(Find(3)->FindAnimation(68), nullptr);
}

TEST_F(SurfScriptTest, BlockingScriptOfEightyMillisecondsOnlyWaits) {
  int64_t t0 = runner.clock.NowMs();
  runner.FeedExpr("script(1, timing(ms=80), [step(OP_FADE, 2, b=0)], msg_id=ANIMATE)");
  // No sleep; the wait passes 2 s on this clock since no frame runs.
  EXPECT_EQ(runner.clock.NowMs() - t0, 2000);
  t0 = runner.clock.NowMs();
  runner.FeedExpr("script(1, timing(ms=500), [], msg_id=ANIMATE)");
  EXPECT_EQ(runner.clock.NowMs() - t0, 400 + 2000);
}

// A scene on the system clock with a frame thread, as the programs run it.
TEST(SurfScriptThreads, BlockingScriptLetsFramesRunWhileItWaits) {
  surftest::CRecordingHost host;
  CSurfScene* scene = new CSurfScene(&host, nullptr);
  SetSurfScene(scene);
  CQVRect r(0, 0, 400, 300);
  scene->SetRoot(new CSurfRect(nullptr, 0, r, r, 0, 0));
  CSurfDispatch dispatch(scene);
  auto feed = [&](const std::string& expr) {
    std::vector<uint8_t> frame = surftest::Wire(expr);
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
    dispatch.Dispatch(&msg);
  };
  feed("tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 10, 10)))])");
  std::atomic<bool> stop{false};
  std::atomic<int> moved{0};
  std::thread frames([&] {
    int32_t last = 0;
    while (!stop.load()) {
      {
        CSurfHold render(scene->GetRenderLock());
        scene->AnimationPass();
        scene->TimerPass();
        CSurf* s = scene->GetRoot()->FindById(1);
        if (s && s->GetRect(0).x != last) {
          last = s->GetRect(0).x;
          moved.fetch_add(1);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto start = std::chrono::steady_clock::now();
  feed("script(0, timing(ms=300), [step(OP_MOVE, 1, (200, 0, 10, 10))], msg_id=ANIMATE)");
  auto took = std::chrono::steady_clock::now() - start;
  int movesDuringScript = moved.load();
  stop.store(true);
  frames.join();
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_GT(movesDuringScript, 3);
  EXPECT_EQ(scene->GetRoot()->FindById(1)->GetRect(0).x, 200);
  delete scene;
}

// Scripts with raising moves from one thread while input and frames run on
// two others: the lock order holds (ThreadSanitizer run).
TEST(SurfScriptThreads, ScriptsInputAndFramesTogether) {
  surftest::CRecordingHost host;
  CSurfScene* scene = new CSurfScene(&host, nullptr);
  SetSurfScene(scene);
  CQVRect r(0, 0, 400, 300);
  scene->SetRoot(new CSurfRect(nullptr, 0, r, r, 0, 0));
  CSurfDispatch dispatch(scene);
  std::vector<std::vector<uint8_t>> frames = surftest::Wire(std::vector<std::string>{
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 400, 300), children=[Record(i, 0, (0, 0, 50, "
      "50), style=0x400) for i in range(2, 6)]))])",
      "script(1, timing(ms=40), [step(OP_MOVE, i, (i * 20, i * 10, 50, 50), flags=0x2000) for i "
      "in range(2, 6)])",
      "script(1, timing(ms=40), [step(OP_MOVE, i, (0, 0, 50, 50), flags=0x2000) for i in "
      "range(2, 6)])",
  });
  auto feed = [&](const std::vector<uint8_t>& f) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(f.data()));
    dispatch.Dispatch(&msg);
  };
  feed(frames[0]);
  std::atomic<bool> stop{false};
  std::thread render([&] {
    while (!stop.load()) {
      {
        CSurfHold hold(scene->GetRenderLock());
        scene->AnimationPass();
        scene->TimerPass();
      }
      std::this_thread::yield();
    }
  });
  std::thread input([&] {
    while (!stop.load()) {
      {
        CSurfHold hold(scene->GetRenderLock());
        CRectStack clip(r);
        scene->GetRoot()->OnPointerDown(0, SurfPoint{60, 40}, 0, clip);
        scene->GetRoot()->OnPointerUp(0, SurfPoint{60, 40}, 0);
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 40; ++i) feed(frames[1 + (i & 1)]);
  stop.store(true);
  render.join();
  input.join();
  EXPECT_EQ(scene->GetRoot()->FindById(1)->GetFirstChild()->GetParent()->GetId(), 1u);
  delete scene;
}

}  // namespace
