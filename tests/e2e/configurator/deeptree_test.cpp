// A controller that nests surfaces far deeper than any screen does: the
// configurator draws a chain down to the tree's depth bound (on its
// animation thread, under the sanitizers in CI), refuses a subtree that
// would lie deeper with one line on standard error, and its session goes on.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "e2e/configurator/configuratortest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;

using e2e::DeepChainMessages;

constexpr char kRefusedLine[] = "surface tree: a subtree under surface ";

class ConfiguratorDeepTreeTest : public e2e::ConfiguratorTest {
 protected:
  void SetUp() override {
    ConfiguratorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_joinStderr = true;
    SetWindowSize(800, 600);
    KeepSanitizerReports();
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(SendFrames("message(DELETE_CHILDREN, u32(0))"));
    // Surface 1 at (100, 100); every level below lies on it, 200 x 100.
    ASSERT_NO_FATAL_FAILURE(
        SendFrames("tree(APPEND_TREE, [(0, Record(1, 0, (100, 100, 200, 100)))])"));
  }

  // A green square under the main window at (450, 100): the program still
  // builds and draws.
  void ExpectStillDrawing(int id) {
    ASSERT_NO_FATAL_FAILURE(
        SendFrames("tree(APPEND_TREE, [(0, Record(" + std::to_string(id) +
                   ", 1, (450, 100, 100, 100), payload=rect_payload(1, 0x00FF00)))])"));
    EXPECT_TRUE(WaitPixel(500, 150, "0,255,0", kWaitMs));
  }
  // The refusal lines the program wrote since the last call.
  std::vector<std::string> RefusalLines(unsigned quietMs) {
    std::vector<std::string> found;
    const std::vector<std::string>& seen = m_app.Seen();
    for (size_t i = m_seenRead; i < seen.size(); ++i)
      if (seen[i].rfind(kRefusedLine, 0) == 0) found.push_back(seen[i]);
    m_seenRead = seen.size();
    for (std::string line; !(line = m_app.ReadLine(quietMs)).empty();)
      if (line.rfind(kRefusedLine, 0) == 0) found.push_back(line);
    return found;
  }

  size_t m_seenRead = 0;
};

TEST_F(ConfiguratorDeepTreeTest, ChainToTheBoundDrawsAndOneLevelMoreIsRefused) {
  const long t0 = NowMs();
  // Levels 2 to 901, then 902 to 999 and a red leaf at level 1000, the
  // bound.
  ASSERT_NO_FATAL_FAILURE(SendFrames(DeepChainMessages(0, 9)));
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("tree(APPEND_TREE, [(901, chain(98, 902, rect=(0, 0, 200, 100), leaf=Record(1000, "
                 "1, (0, 0, 200, 100), payload=rect_payload(1, 0x0000FF))))])"));
  const long echo = Echo();
  const long tEcho = NowMs() - t0;
  ASSERT_TRUE(WaitPixel(150, 150, "255,0,0", kWaitMs));
  const long tDrawn = NowMs() - t0;
  printf("1000 levels: echo after %ld ms (%ld ms from its request), drawn after %ld ms\n", tEcho,
         echo, tDrawn);
  Shot("chain-to-the-bound");
  EXPECT_LT(echo, 2000);
  EXPECT_EQ(RefusalLines(200), std::vector<std::string>{});

  // One level more, then a square under the main window in the same
  // message: the first subtree is refused whole, the second is built.
  ASSERT_NO_FATAL_FAILURE(SendFrames(
      "tree(APPEND_TREE, [(1000, Record(1001, 1, (0, 0, 200, 100), payload=rect_payload(1, "
      "0x00FF00))), (0, Record(2000, 1, (450, 100, 100, 100), payload=rect_payload(1, "
      "0xFF0000)))])"));
  EXPECT_TRUE(WaitPixel(500, 150, "0,0,255", kWaitMs));
  EXPECT_EQ(Pixel(150, 150), "255,0,0");
  EXPECT_LT(Echo(), 2000);
  EXPECT_EQ(RefusalLines(300),
            (std::vector<std::string>{std::string(kRefusedLine) +
                                      "1000 would lie deeper than 1000 levels: refused"}));
  ASSERT_NO_FATAL_FAILURE(SendFrames("repeated(REMOVE_CHILD, [u32(0, 2000)])"));
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(2001));
  End();
}

TEST_F(ConfiguratorDeepTreeTest, HundredThousandLevelsInAThousandMessagesLeaveItRunning) {
  const long t0 = NowMs();
  ASSERT_NO_FATAL_FAILURE(SendFrames(DeepChainMessages(0, 500)));
  ASSERT_NO_FATAL_FAILURE(SendFrames(DeepChainMessages(500, 1000)));
  const long echo = Echo();
  printf("100,000 levels in 1,000 messages: echo after %ld ms (%ld ms from its request)\n",
         NowMs() - t0, echo);
  // Message 9 would have reached level 1001: refused whole; the messages
  // after it name parents that do not exist.
  EXPECT_EQ(RefusalLines(300),
            (std::vector<std::string>{std::string(kRefusedLine) +
                                      "901 would lie deeper than 1000 levels: refused"}));
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(200000));
  Shot("after-100000-levels");
  End();
}

}  // namespace
