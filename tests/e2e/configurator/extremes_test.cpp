// A controller that sends well-formed messages with extreme values in their
// fields (alphas past 255, cursor sizes of 16 bits, a negative glow width,
// arcs the size of a 16-bit or a 32-bit rectangle): the configurator, under
// the sanitizers in CI, keeps drawing what it can, keeps its memory and
// keeps answering the link, and the sanitizers have nothing to report.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/configurator/configuratortest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;

constexpr char kBackdrop[] = "32,48,96";
constexpr char kRed[] = "255,0,0";

class ConfiguratorExtremesTest : public e2e::ConfiguratorTest {
 protected:
  void SetUp() override { StartOnBackdrop(800, 600); }

  // A session in a window of width x height: a backdrop over the window
  // (surface 1) holding a red rectangle (surface 2) at (100, 100, 200, 100).
  void StartOnBackdrop(int width, int height) {
    ConfiguratorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetWindowSize(width, height);
    KeepSanitizerReports();
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(SendFrames("message(DELETE_CHILDREN, u32(0))"));
    ASSERT_NO_FATAL_FAILURE(
        SendFrames("tree(APPEND_TREE, [(0, Record(1, 1, (0, 0, " + std::to_string(width) + ", " +
                   std::to_string(height) +
                   "), payload=rect_payload(1, 0x603020), children=[Record(2, 1, (100, 100, "
                   "200, 100), payload=rect_payload(1, 0x0000FF))]))])"));
    ASSERT_TRUE(WaitPixel(150, 150, kRed, kWaitMs));
    ASSERT_EQ(Pixel(700, 500), kBackdrop);
  }

  // The program's peak resident size so far, in MB (0 when unreadable).
  long PeakMb() {
    std::ifstream f("/proc/" + std::to_string(m_app.Pid()) + "/status");
    for (std::string line; std::getline(f, line);)
      if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6) / 1024;
    return 0;
  }
  // A green square (or one of colour 0x00BBGGRR, seen as rgb) at (650, 480),
  // beyond any cursor these tests place: the program still builds and draws.
  void ExpectStillDrawing(int id, const std::string& colour = "0x00FF00",
                          const std::string& rgb = "0,255,0") {
    ASSERT_NO_FATAL_FAILURE(SendFrames("tree(APPEND_TREE, [(1, Record(" + std::to_string(id) +
                                       ", 1, (650, 480, 100, 100), payload=rect_payload(1, " +
                                       colour + ")))])"));
    EXPECT_TRUE(WaitPixel(700, 530, rgb, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(
        SendFrames("repeated(REMOVE_CHILD, [u32(1, " + std::to_string(id) + ")])"));
  }
};

TEST_F(ConfiguratorExtremesTest, AlphasPastTheirRangeDrawAsOpaqueOrNothing) {
  // Fades of the red rectangle to targets no alpha byte holds, watched
  // part way and at their end: above 255 it stays opaque.
  for (const char* target : {"0x7FFFFFFF", "0x100"}) {
    ASSERT_NO_FATAL_FAILURE(
        SendFrames(std::string("message(COMMAND, command(2, 1, ") + target + ", 600))"));
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(Pixel(150, 150), kRed) << "fade to " << target;
      usleep(200000);
    }
  }
  // The same through a script's command step.
  ASSERT_NO_FATAL_FAILURE(SendFrames("script(1, timing(ms=600), [step(4, 2, a=1, b=0x7FFFFFFF)])"));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(Pixel(150, 150), kRed) << "script fade";
    usleep(200000);
  }
  // Negative targets fade it out.
  ASSERT_NO_FATAL_FAILURE(SendFrames("message(COMMAND, command(2, 1, 0x80000000, 300))"));
  EXPECT_TRUE(WaitPixel(150, 150, kBackdrop, kWaitMs));
  EXPECT_LT(Echo(), 2000);
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(10));
  Shot("after-the-fades");
  End();
}

TEST_F(ConfiguratorExtremesTest, CursorSizesOfSixteenBitsKeepMemoryAndTheLink) {
  const long before = PeakMb();
  // The highlight cursor onto the red rectangle with the largest inset and
  // glow a script's cursor step can carry, then a smaller one while the
  // first still animates.
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("script(1, timing(ms=300), [step(32, 2, a=0x0000FFFF, b=0x0000FFFF)])"));
  usleep(100000);
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("script(1, timing(ms=300), [step(32, 2, a=0x000003E8, b=0x000003E8)])"));
  const long echo = Echo();
  usleep(500000);
  const long after = PeakMb();
  printf("cursor of 16-bit sizes: echo in %ld ms, peak %ld MB before, %ld MB after\n", echo, before,
         after);
  EXPECT_LT(echo, 2000);
  EXPECT_LT(after - before, 128) << "the cursor's texture grew the program";
  Shot("large-cursor");
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(10));
  End();
}

TEST_F(ConfiguratorExtremesTest, NegativeGlowWidthLeavesTheRestOfTheWindowAlone) {
  // A glow width of -32768 on the red rectangle, the cursor's usual home.
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("script(1, timing(ms=300), [step(32, 2, a=0x80000000, b=0)])"));
  usleep(800000);
  Shot("negative-glow");
  // Far from the rectangle the window shows the backdrop as it was.
  EXPECT_EQ(Pixels({{700, 530}, {20, 20}, {780, 580}, {20, 580}}),
            (std::vector<std::string>{kBackdrop, kBackdrop, kBackdrop, kBackdrop}));
  EXPECT_LT(Echo(), 2000);
  End();
}

TEST_F(ConfiguratorExtremesTest, ArcsOfTheLargestRectanglesKeepMemoryAndTheLink) {
  const long before = PeakMb();
  // A red arc (thickness 20, from 0 over 270 degrees) on the largest plain
  // rectangle, then one on the largest wide rectangle.
  const std::string arc = "payload=colour3(0x0000FF) * 2 + bytes([20]) + i16(0, 270)";
  ASSERT_NO_FATAL_FAILURE(
      SendFrames("tree(APPEND_TREE, [(1, Record(5, 29, (0, 0, 32767, 32767), " + arc + "))])"));
  const long echo = Echo();
  ASSERT_NO_FATAL_FAILURE(SendFrames(
      "tree(APPEND_TREE, [(1, Record(6, 29, (0, 0, 0x7FFFFFFF, 0x7FFFFFFF), wide=True, " + arc +
      "))])"));
  const long echoWide = Echo();
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(10));
  const long after = PeakMb();
  printf("arcs of 32767 and 2^31-1: echo in %ld and %ld ms, peak %ld MB before, %ld MB after\n",
         echo, echoWide, before, after);
  EXPECT_LT(echo, 2000);
  EXPECT_LT(echoWide, 2000);
  EXPECT_LT(after - before, 128) << "the arcs' textures grew the program";
  EXPECT_EQ(Pixel(150, 150), kRed);
  Shot("large-arcs");
  End();
}

// A widget the controller sends with sizes past what its surface holds
// (borders, outline widths, radii, stretch borders of its image), into the
// backdrop of a 1024 x 640 window; with a press that toggles it where given.
struct WidgetSizes {
  const char* name;
  // The frames: the widget (surface 20 under the backdrop) and what it uses.
  std::string frames;
  // A point of the widget pressed and released (x < 0: none).
  int pressX, pressY;
};

void PrintTo(const WidgetSizes& w, std::ostream* os) {
  *os << w.name;
}

// A 16 x 16 magenta image (1292) with stretch borders (first, 8), stored
// and used as the idle image of an 80 x 40 button at (500, 300).
std::string NineSliceButton(const std::string& first) {
  return "image_add(1292, png(16, 16, (255, 0, 255, 255)), stretch=(" + first +
         ", 8)) + tree(APPEND_TREE, [(1, Record(20, 4, (500, 300, 80, 40), "
         "payload=button_payload((1292, 0, 0))))])";
}

const WidgetSizes kWidgetSizes[] = {
    {"Rect58BorderOfTwoToTheThirtyOneLessOne",
     "tree(APPEND_TREE, [(1, Record(20, 58, (500, 100, 400, 300), payload=rect_payload(58, "
     "0x0000FF, radius=2, border=0x7FFFFFFF, shape=0xFFFF, ring=0xFFF50380)))])",
     -1, -1},
    {"Ring41BorderOfTwoToTheThirtyOneLessOne",
     "tree(APPEND_TREE, [(1, Record(20, 41, (500, 100, 400, 300), style=0x80000, "
     "payload=rect_payload(41, 0x0000FF, radius=20, border=0x7FFFFFFF)))])",
     -1, -1},
    {"Ring69BorderOfTwoToTheThirtyOneLessOne",
     "tree(APPEND_TREE, [(1, Record(20, 69, (500, 100, 400, 300), style=0x80000, "
     "payload=rect_payload(69, 0x0000FF, radius=20, border=0x7FFFFFFF)))])",
     -1, -1},
    {"Rect58BorderWiderThanTheRectangle",
     "tree(APPEND_TREE, [(1, Record(20, 58, (500, 100, 400, 300), payload=rect_payload(58, "
     "0x0000FF, radius=20, border=1000, ring=0)))])",
     -1, -1},
    {"ToggledButtonOutlineOfTwoToTheThirtyOneLessOne",
     "tree(APPEND_TREE, [(1, Record(20, 71, (700, 60, 80, 40), style=0x80002, "
     "payload=buttonext_payload(0xFFFF, 0, 0, (0, 0, 80, 40), outline=0xFF00FF, "
     "outline_width=0x7FFFFFFF, outline_alpha=255)))])",
     -1, -1},
    {"ButtonToggledByAPressOutlineOfTwoToTheThirtyOneLessOne",
     "tree(APPEND_TREE, [(1, Record(20, 71, (700, 60, 80, 40), style=0x1080000, "
     "payload=buttonext_payload(0xFFFF, 0, 0, (0, 0, 80, 40), outline=0xFF00FF, "
     "outline_width=0x7FFFFFFF, outline_alpha=255)))])",
     740, 80},
    {"ButtonBorderWiderThanTheButton",
     "tree(APPEND_TREE, [(1, Record(20, 71, (700, 60, 80, 40), "
     "payload=buttonext_payload(0xFFFF, 0xFFE0A020, 0, (0, 0, 80, 40))))])",
     -1, -1},
    {"ImageStretchBorderOfTwoToTheThirtyOneLessOne", NineSliceButton("0x7FFFFFFF"), -1, -1},
    {"ImageStretchBorderWiderThanTheButton", NineSliceButton("1000"), -1, -1},
    {"RoundButtonRadiusWiderThanTheButton",
     "tree(APPEND_TREE, [(1, Record(20, 59, (500, 300, 80, 40), payload=round_payload("
     "[round_layer(0xFFC01020, r=1000)], [], [])))])",
     -1, -1},
    {"DesktopScrollThumbRadiusOfMinusTwoToTheThirtyOne",
     "tree(APPEND_TREE, [(1, Record(20, 61, (500, 200, 40, 40), style=0x10000, "
     "payload=desktop_payload((40, 90000), vbar=bar_desc(10), thumb_radius=0x80000000, "
     "thumb=0xFF00C0C0)))])",
     -1, -1},
};

class ConfiguratorWidgetSizesTest : public ConfiguratorExtremesTest,
                                    public testing::WithParamInterface<WidgetSizes> {
 protected:
  void SetUp() override { StartOnBackdrop(1024, 640); }

  // Far from every widget, the red rectangle and the green square, the
  // window shows the backdrop.
  void ExpectBackdropAway(const char* when) {
    EXPECT_EQ(Pixels({{100, 600}, {20, 20}, {1000, 620}, {300, 450}}),
              (std::vector<std::string>{kBackdrop, kBackdrop, kBackdrop, kBackdrop}))
        << "drawn outside the widget " << when;
  }
};

TEST_P(ConfiguratorWidgetSizesTest, DrawsOnlyInsideItsSurfaceAndKeepsTheLink) {
  const WidgetSizes& w = GetParam();
  ASSERT_NO_FATAL_FAILURE(SendFrames(w.frames));
  // A frame drawn with the widget in it, then the window away from it.
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(10));
  Shot("sent");
  if (!Running()) return End();
  ExpectBackdropAway("as sent");
  if (w.pressX >= 0) {
    // A click toggles it: its release report {parent 1, id 20, inside}.
    Xdo({"mousemove", "--window", m_window, std::to_string(w.pressX), std::to_string(w.pressY),
         "click", "1"});
    EXPECT_EQ(Expect("RECV 0 20201 "), "RECV 0 20201 01000000140000000000000000000000");
    // Two frames after the release (a yellow square, then a cyan one): the
    // second draws the button toggled.
    ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(11, "0x00FFFF", "255,255,0"));
    ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(12, "0xFFFF00", "0,255,255"));
    Shot("pressed");
    if (!Running()) return End();
    ExpectBackdropAway("after the press");
  }
  EXPECT_LT(Echo(), 2000);
  ASSERT_NO_FATAL_FAILURE(ExpectStillDrawing(13));
  End();
}

INSTANTIATE_TEST_SUITE_P(Faults, ConfiguratorWidgetSizesTest, testing::ValuesIn(kWidgetSizes),
                         [](const testing::TestParamInfo<WidgetSizes>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
