// Payloads that replace a plan view's layouts from the message thread while
// the main thread presses and drags on its entities and the render thread
// runs animation and timer passes (the 50 ms presses fire there). Clean
// under ThreadSanitizer and AddressSanitizer; every press fires at most once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plansurf/surf_planview.h"
#include "surf/scenerunner/scenerunner.h"

namespace {

TEST(PlanViewThreads, LayoutsReplacedWhileFramesTimersAndPressesRun) {
  RegisterPlanSurfTypes();
  surftest::CSceneRunner runner(200, 100);
  // Before any frame the view matrix is the identity: the polygon from
  // (-1, -1) to (1, 1) covers the whole window, so every press hits it.
  const std::string plan =
      "planview_payload(60, [plan_layout([plan_polygon([(-1, -1), (1, -1), (1, 1), (-1, 1)], "
      "flags=0x1C, outline_highlight=50, fill_highlight=60), plan_polygon([(-1, -1), (1, -1), "
      "(1, 1)], flags=0x1C)])], scale=1000)";
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(5, 60, (0, 0, 200, 100), style=0x800, "
      "payload=" +
      plan + "))])");
  auto* view = dynamic_cast<CSurfPlanView1*>(runner.Find(5));
  ASSERT_NE(view, nullptr);
  constexpr int kRounds = 60;
  std::vector<std::string> exprs;
  for (int i = 0; i < kRounds; i++) {
    exprs.push_back("message(PAYLOAD, u32(5) + " + plan + ")");
    exprs.push_back("plan_custom(5, 1, 0, " + std::to_string(i % 3) + ", 3, " +
                    std::to_string(i * 4 % 256) + ", 30)");
    exprs.push_back("plan_custom(5, 2, 1000, 2000, 30000, " + std::to_string(i * 7000) +
                    ", 900, 40)");
  }
  const std::vector<std::vector<uint8_t>> messages = surftest::Wire(exprs);

  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop.load()) {
      runner.Advance(7);
      std::this_thread::yield();
    }
  });
  std::thread input([&] {
    // Taps (fired by the release or by the 50 ms timer, whichever comes
    // first), drags and pinches.
    for (int i = 0; i < kRounds; i++) {
      runner.Press(50, 50);
      runner.Move(50 + i % 20, 50);
      if (i % 2) {
        runner.PinchBegin(40, 40, 80, 60);
        runner.PinchMove(30 + i % 7, 40, 90, 60 + i % 5);
      }
      runner.Release(50, 50);
    }
  });
  for (const std::vector<uint8_t>& m : messages) runner.Feed(m);
  input.join();
  stop.store(true);
  frames.join();

  // Quiet now: everything started has run out.
  runner.Advance(0);
  runner.Advance(1000);
  EXPECT_FALSE(view->HasPendingPress());
  int presses = 0, releases = 0;
  for (const std::string& r : runner.TakeReports()) {
    if (r.rfind("id=20185 surface=5 sub=4 values=1,", 0) == 0) presses++;
    if (r.rfind("id=20185 surface=5 sub=4 values=0,", 0) == 0 ||
        r.rfind("id=20185 surface=5 sub=4 values=2,", 0) == 0)
      releases++;
  }
  // A press fires at most once per pointer press, and a release reports
  // only an entity that was pressed.
  EXPECT_LE(presses, kRounds);
  EXPECT_LE(releases, presses);
  EXPECT_EQ(view->GetLayoutCount(), 1u);
  // Quiet, a tap fires exactly once.
  runner.Press(50, 50);
  runner.Advance(0);
  runner.Advance(50);
  runner.Release(50, 50);
  runner.Advance(300);
  EXPECT_EQ(runner.TakeReports(),
            (std::vector<std::string>{"id=20185 surface=5 sub=4 values=1,0,50,50,0,0",
                                      "id=20185 surface=5 sub=4 values=0,0,50,50,0,0"}));
}

}  // namespace
