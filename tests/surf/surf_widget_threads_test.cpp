// Widget input, commands and frames on three threads at once, as the main
// thread, the message thread and the render thread drive them: drags of a
// handle, arc and flip commands that start and retarget animations, and
// animation passes that apply them. Clean under ThreadSanitizer; the end
// state is what the last command and every release ask for.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_arc.h"
#include "surf/surf_drag.h"
#include "surf/surf_panel.h"

namespace {

TEST(SurfWidgetThreads, DragsCommandsAndFramesTogether) {
  surftest::CSceneRunner runner(1024, 640);
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 0, (0, 0, 100, 300), children=[Record(2, 62, "
      "(0, 0, 100, 40), payload=u32(2, 0, 0, 0xFFFFFFFF))])), (0, Record(5, 29, "
      "(200, 0, 100, 60), payload=colour3(1) + colour3(1) + bytes([4]) + i16(0, 90))), "
      "(0, Record(12, 72, (400, 0, 100, 100), payload=u32(0)))])");
  CSurfArc1* arc = dynamic_cast<CSurfArc1*>(runner.Find(5));
  CSurfFlip* flip = dynamic_cast<CSurfFlip*>(runner.Find(12));
  ASSERT_TRUE(arc && flip);
  constexpr int kRounds = 100;
  std::vector<std::string> exprs;
  for (int i = 0; i < kRounds; i++)
    exprs.push_back("repeated(COMMAND, [command(5, 0x1000000, " + std::to_string(i) +
                    ", 30), command(12, 0x30000000, " + std::to_string(i % 2 ? 180 : 0) +
                    ", 30)])");
  const std::vector<std::vector<uint8_t>> commands = surftest::Wire(exprs);

  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop.load()) {
      runner.Advance(7);
      std::this_thread::yield();
    }
  });
  std::thread input([&] {
    // Each drag goes down and back, so the next press finds the handle at
    // the top again.
    for (int i = 0; i < kRounds; i++) {
      runner.Press(10, 5);
      runner.Move(10, 5 + i % 50);
      runner.Move(10, 5);
      runner.Release(10, 5);
    }
  });
  for (const std::vector<uint8_t>& c : commands) runner.Feed(c);
  input.join();
  stop.store(true);
  frames.join();

  // Longer than the highlight fade.
  runner.Advance(CSurfDragBase::kFadeMs);
  EXPECT_EQ(arc->GetStart(), kRounds - 1);
  EXPECT_EQ(flip->GetSide(), 1u);
  EXPECT_EQ(flip->GetRotationFor(1, 0), 0);
  EXPECT_EQ(dynamic_cast<CSurfDragHandle*>(runner.Find(2))->GetLevel(), 0u);
  EXPECT_EQ(runner.Find(2)->GetRect(0).y, 0);
  int drags = 0;
  for (const std::vector<uint8_t>& f : runner.Reports()) {
    if ((f[2] | f[3] << 8) != 20185) continue;
    ++drags;
    EXPECT_EQ(f.size(), 8u + 20u);
  }
  EXPECT_EQ(drags, kRounds);
}

}  // namespace
