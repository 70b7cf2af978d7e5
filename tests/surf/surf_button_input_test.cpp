// CSurfButton input through the scene runner: the press paths, auto-repeat
// on the hand-advanced clock, the lock-out, click sounds, sliders and the
// knob slide; reports decoded by surfwire.py.
#include <algorithm>

#include "comm/qvmsg.h"
#include "graphics/graphstore.h"
#include "surf/surf_button.h"
#include "surf/surf_buttonext.h"
#include "surftest.h"

namespace {

const std::string kPressed = "id=20201 parent=0 surface=5 state=1";

class ButtonInputTest : public SurfTest {
 protected:
  // A clickable rectangle (id 2) under the whole root, and the button (id
  // 5, code) at (10, 10, 40, 20) above it.
  CSurfButton* Build(uint32_t style, uint32_t code = 4, const std::string& extra = "b''") {
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(2, 1, (0, 0, 200, 100), style=0x400, "
        "payload=rect_payload(1, 0x102030))), (0, Record(5, " +
        std::to_string(code) + ", (10, 10, 40, 20), style=" + std::to_string(style) +
        ", payload=button_payload((0, 0, 0), extra=" + extra + ")))])");
    runner.TakeReports();
    return dynamic_cast<CSurfButton*>(Find(5));
  }
  // Reports of the button (20201), as surfwire describes them.
  std::vector<std::string> ButtonReports() {
    std::vector<std::string> out;
    for (const std::string& r : runner.TakeReports())
      if (r.rfind("id=20201", 0) == 0) out.push_back(r);
    return out;
  }
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) runner.Advance(10);
  }
  // A press and release on the button of Build: 1 when the press was
  // reported.
  long PressReported() {
    runner.Press(20, 15, 0);
    runner.Release(20, 15, 0);
    std::vector<std::string> r = ButtonReports();
    return std::count(r.begin(), r.end(), kPressed + " modifiers=0");
  }
};

TEST_F(ButtonInputTest, PressPaths) {
  struct Case {
    const char* name;
    uint32_t style;
    int answer;                        // the root's answer to the press
    bool below;                        // the clickable rectangle saw it too
    std::vector<std::string> onPress;  // 20201 reports
    int releaseX;                      // release point
    std::vector<std::string> onRelease;
    int32_t toggle;  // toggle level after release
  } cases[] = {
      {"plain", 0, 1, true, {}, 20, {}, 0},
      {"report press", BUTTON_STYLE_REPORT_PRESS, 1, false, {kPressed + " modifiers=4"}, 20, {}, 0},
      {"report release inside",
       BUTTON_STYLE_REPORT_RELEASE,
       1,
       true,
       {},
       20,
       {"id=20201 parent=0 surface=5 state=0 modifiers=4"},
       0},
      {"report release outside",
       BUTTON_STYLE_REPORT_RELEASE | BUTTON_STYLE_REPORT_PRESS,
       1,
       false,
       {kPressed + " modifiers=4"},
       120,
       {"id=20201 parent=0 surface=5 state=2 modifiers=4"},
       0},
      {"toggle inside",
       BUTTON_STYLE_TOGGLE | BUTTON_STYLE_REPORT_PRESS,
       1,
       false,
       {kPressed + " modifiers=4"},
       20,
       {},
       32},
      {"toggle outside",
       BUTTON_STYLE_TOGGLE | BUTTON_STYLE_REPORT_PRESS,
       1,
       false,
       {kPressed + " modifiers=4"},
       120,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Advance(0);
    CSurfButton* b = Build(c.style);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(runner.Press(20, 15, 4), c.answer);
    std::vector<std::string> reports = runner.TakeReports();
    bool below = std::any_of(reports.begin(), reports.end(),
                             [](const std::string& r) { return r.rfind("id=20204", 0) == 0; });
    EXPECT_EQ(below, c.below);
    std::vector<std::string> presses;
    for (const auto& r : reports)
      if (r.rfind("id=20201", 0) == 0) presses.push_back(r);
    EXPECT_EQ(presses, c.onPress);
    // The press highlight shows at once unless the button is a toggle.
    EXPECT_EQ(b->GetPressLevel(), (c.style & BUTTON_STYLE_TOGGLE) ? 0 : 32);
    EXPECT_EQ(b->IsPressed(), 1u);
    runner.Release(c.releaseX, 15, 4);
    EXPECT_EQ(ButtonReports(), c.onRelease);
    EXPECT_EQ(b->IsPressed(), 0u);
    Run(260);
    EXPECT_EQ(b->GetToggleLevel(), c.toggle);
    EXPECT_EQ(b->GetPressLevel(), 0);
  }
}

TEST_F(ButtonInputTest, AutoRepeatEvery250MsWithoutPointerFlags) {
  Build(BUTTON_STYLE_REPEAT | BUTTON_STYLE_REPORT_PRESS);
  runner.Press(20, 15, 4);
  EXPECT_EQ(ButtonReports(), std::vector<std::string>{kPressed + " modifiers=4"});
  runner.Advance(0);  // the timer's first tick records its start
  for (int i = 0; i < 3; ++i) {
    runner.Advance(249);
    EXPECT_TRUE(ButtonReports().empty());
    runner.Advance(1);
    EXPECT_EQ(ButtonReports(), std::vector<std::string>{kPressed});
  }
  runner.Release(20, 15, 0);
  Run(1000);
  EXPECT_TRUE(ButtonReports().empty());
  EXPECT_EQ(runner.Scene()->CountTimers(Find(5)), 0);
}

TEST_F(ButtonInputTest, CancelAlwaysReportsStateTwoWithThreeFields) {
  for (uint32_t style : {0u, (uint32_t)BUTTON_STYLE_REPEAT, (uint32_t)BUTTON_STYLE_TOGGLE}) {
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Advance(0);
    CSurfButton* b = Build(style);
    runner.Press(20, 15, 4);
    ButtonReports();
    runner.Cancel(20, 15);
    EXPECT_EQ(ButtonReports(), std::vector<std::string>{"id=20201 parent=0 surface=5 state=2"});
    EXPECT_EQ(b->IsPressed(), 0u);
    EXPECT_EQ(runner.Scene()->CountTimers(b), 0);
    // Not pressed any more: a second cancel sends nothing.
    runner.Cancel(20, 15);
    EXPECT_TRUE(ButtonReports().empty());
  }
}

TEST_F(ButtonInputTest, LockOutSilencesPressReportsFor5000Ms) {
  Build(BUTTON_STYLE_REPORT_PRESS | BUTTON_STYLE_LOCKOUT | BUTTON_STYLE_REPORT_RELEASE);
  EXPECT_EQ(PressReported(), 1);
  runner.clock.Advance(4999);
  EXPECT_EQ(PressReported(), 0);  // the release is still reported (checked below)
  runner.clock.Advance(1);
  EXPECT_EQ(PressReported(), 0);
  runner.clock.Advance(1);
  EXPECT_EQ(PressReported(), 1);
  runner.Press(20, 15, 0);
  runner.Release(20, 15, 0);
  EXPECT_EQ(ButtonReports(),
            std::vector<std::string>{"id=20201 parent=0 surface=5 state=0 modifiers=0"});
}

// The controller's answer to a press, a script (20121 or 20122, to any
// surface), ends the lock-out at once, as it ends a pending deferred
// redraw; one to a surface that is not there does neither.
TEST_F(ButtonInputTest, AScriptFromTheControllerEndsTheLockOut) {
  const struct {
    const char* name;
    std::string answer;
    int reported;  // presses reported right after the answer
  } cases[] = {
      {"20121", "script(2, timing(ms=0), [], msg_id=ANIMATE)", 1},
      {"20122", "script(5, timing(ms=0), [])", 1},
      {"20122 to a missing surface", "script(77, timing(ms=0), [])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Advance(0);
    Build(BUTTON_STYLE_REPORT_PRESS | BUTTON_STYLE_LOCKOUT);
    runner.clock.Advance(5001);  // the lock-out of the case before has ended
    EXPECT_EQ(PressReported(), 1);
    runner.clock.Advance(100);
    EXPECT_EQ(PressReported(), 0);  // locked out
    runner.Scene()->MarkBuild();
    runner.FeedExpr(c.answer);
    EXPECT_EQ(PressReported(), c.reported);
    EXPECT_EQ((runner.Root()->GetFlags() & SURF_FLAG_BUILD_REDRAW) == 0, c.reported == 1);
  }
}

TEST_F(ButtonInputTest, ClickSoundOnPressOrReleasePerStyle) {
  struct Case {
    uint32_t style;
    int afterPress, afterRelease;
  } cases[] = {
      {0, 1, 1},
      {BUTTON_STYLE_CLICK_ON_RELEASE, 0, 1},
      {BUTTON_STYLE_NO_CLICK, 0, 0},
      {BUTTON_STYLE_NO_CLICK | BUTTON_STYLE_CLICK_ON_RELEASE, 0, 0},
  };
  for (const Case& c : cases) {
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Advance(0);
    Build(c.style);
    runner.host.clicks = 0;
    runner.Press(20, 15);
    EXPECT_EQ(runner.host.clicks, c.afterPress) << std::hex << c.style;
    runner.Release(20, 15);
    EXPECT_EQ(runner.host.clicks, c.afterRelease) << std::hex << c.style;
  }
  // A release outside plays nothing.
  runner.host.clicks = 0;
  runner.Press(20, 15);
  runner.Release(150, 15);
  EXPECT_EQ(runner.host.clicks, 0);
}

TEST_F(ButtonInputTest, PayloadImageIdsByHeaderFlagsAndStyle) {
  // Header flags are the surface header's top four bits (Record.high_bits
  // sets bits 29 to 31): 0x2 and 0x4 leave out orientation 1's ids, which
  // then copy orientation 0's; 0x8 carries orientation 1's three ids only.
  struct Case {
    const char* name;
    uint32_t highBits, style;
    const char* payload;
    uint32_t ids0[4], ids1[4];
  } cases[] = {
      {"both orientations", 0, 0, "u32(1, 2, 3, 4, 5, 6)", {1, 2, 3, 0}, {4, 5, 6, 0}},
      {"four images",
       0,
       BUTTON_STYLE_FOUR_IMAGES,
       "u32(1, 2, 3, 7, 4, 5, 6, 8)",
       {1, 2, 3, 7},
       {4, 5, 6, 8}},
      {"flag 0x2", 1, 0, "u32(1, 2, 3, 99, 99, 99)", {1, 2, 3, 0}, {1, 2, 3, 0}},
      {"flag 0x4", 2, BUTTON_STYLE_FOUR_IMAGES, "u32(1, 2, 3, 7, 99)", {1, 2, 3, 7}, {1, 2, 3, 7}},
      {"flag 0x8", 4, BUTTON_STYLE_FOUR_IMAGES, "u32(4, 5, 6, 99)", {0, 0, 0, 0}, {4, 5, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.FeedExpr(
        "tree(APPEND_TREE, [(0, Record(5, 4, (10, 10, 40, 20), style=" + std::to_string(c.style) +
        ", high_bits=" + std::to_string(c.highBits) + ", payload=" + c.payload + "))])");
    CSurfButton* b = dynamic_cast<CSurfButton*>(Find(5));
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(b->GetImageId(i, 0), c.ids0[i]) << "image " << i;
      EXPECT_EQ(b->GetImageId(i, 1), c.ids1[i]) << "image " << i;
    }
  }
}

TEST_F(ButtonInputTest, TypeExtrasOfThePayload) {
  // 26: cross-fade id and level; 27: additive bits; 48: volume channel;
  // each then one ignored word where the Part has one.
  CSurfButton* b = Build(0, 26, "u32(77) + bytes([200])");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetCrossFadeId(), 77u);
  EXPECT_EQ(b->GetCrossFadeLevel(), 200);
  runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
  b = Build(0, 27, "u32(5, 0xFFFFFFFF)");
  EXPECT_EQ(b->GetAdditiveBits(), 5u);
  runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
  b = Build(0, 48, "u32(3, 0xFFFFFFFF)");
  EXPECT_EQ(b->GetVolumeChannel(), 3u);
}

TEST_F(ButtonInputTest, HitMarginsOfCode53WidenThePress) {
  // Margins left 5, right 6, top 3, bottom 4 around (10, 10, 40, 20): the
  // hit rectangle is x 5 to 55 and y 7 to 33.
  struct Case {
    int x, y;
    bool taken;
  } cases[] = {{5, 15, true}, {4, 15, false}, {55, 15, true}, {56, 15, false},
               {20, 7, true}, {20, 6, false}, {20, 33, true}, {20, 34, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Advance(0);
    CSurfButton* b = Build(BUTTON_STYLE_REPORT_PRESS, 53, "i16(5, 6, 3, 4)");
    ASSERT_NE(b, nullptr);
    runner.Press(c.x, c.y, 0);
    EXPECT_EQ(b->IsPressed(), c.taken ? 1u : 0u);
    EXPECT_EQ(ButtonReports().size(), c.taken ? 1u : 0u);
    runner.Release(c.x, c.y, 0);
    // The hit test takes the point in the button's own coordinates.
    CRectStack clip(CQVRect(0, 0, 1024, 640));
    EXPECT_EQ(b->HitTest(0, SurfPoint{c.x - 10, c.y - 10}, clip) != 0, c.taken);
  }
}

TEST_F(ButtonInputTest, CommandsAnimateLevelsAndSetStyleBits) {
  CSurfButton* b = Build(0);
  ASSERT_NE(b, nullptr);
  // Code 2: the toggle level to 32 (value not 0) over the argument's ms,
  // linearly; code 4 the press level likewise; value 0 goes back to 0.
  runner.FeedExpr("repeated(COMMAND, [command(5, 2, 1, 100), command(5, 4, 7, 200)])");
  runner.Advance(0);
  runner.Advance(50);
  EXPECT_EQ(b->GetToggleLevel(), 16);
  EXPECT_EQ(b->GetPressLevel(), 8);
  Run(160);
  EXPECT_EQ(b->GetToggleLevel(), 32);
  EXPECT_EQ(b->GetPressLevel(), 32);
  runner.FeedExpr("repeated(COMMAND, [command(5, 2, 0, 0), command(5, 4, 0, 0)])");
  Run(20);
  EXPECT_EQ(b->GetToggleLevel(), 0);
  EXPECT_EQ(b->GetPressLevel(), 0);
  // Codes 0x200000, 0x2000000 and 0x4000000 set or clear their style bit.
  for (uint32_t bit : {(uint32_t)BUTTON_STYLE_NO_HIGHLIGHT, (uint32_t)BUTTON_STYLE_HSLIDER,
                       (uint32_t)BUTTON_STYLE_VSLIDER}) {
    runner.FeedExpr("repeated(COMMAND, [command(5, " + std::to_string(bit) + ", 1)])");
    EXPECT_EQ(b->GetStyle() & bit, bit);
    runner.FeedExpr("repeated(COMMAND, [command(5, " + std::to_string(bit) + ", 0)])");
    EXPECT_EQ(b->GetStyle() & bit, 0u);
  }
}

TEST_F(ButtonInputTest, CrossFadePropertyAnimatesOnlyWithAnImage) {
  // Property 0x40000: image id, target level, ms. An id the graphic store
  // does not hold is stored but nothing animates.
  CGraphicStore store;
  SetGraphicStore(&store);
  CSurfButton* b = Build(0, 26, "u32(0) + bytes([0])");
  ASSERT_NE(b, nullptr);
  runner.FeedExpr("repeated(PROPERTY, [u32(5, 0x40000, 88, 200, 100)])");
  Run(110);
  EXPECT_EQ(b->GetCrossFadeId(), 88u);
  EXPECT_EQ(b->GetCrossFadeLevel(), 0);
  for (const auto& frame :
       surftest::Wire(std::vector<std::string>{"image_add(88, png(4, 4, (1, 2, 3, 255)))"})) {
    std::vector<uint8_t> copy(frame);
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(copy.data()));
    store.OnMessage(&msg);
  }
  // The same id again finds nothing new; a changed one is looked up.
  runner.FeedExpr("repeated(PROPERTY, [u32(5, 0x40000, 89, 200, 100)])");
  Run(110);
  EXPECT_EQ(b->GetCrossFadeLevel(), 0);
  runner.FeedExpr("repeated(PROPERTY, [u32(5, 0x40000, 88, 200, 100)])");
  runner.Advance(0);
  runner.Advance(50);
  EXPECT_EQ(b->GetCrossFadeLevel(), 100);
  Run(60);
  EXPECT_EQ(b->GetCrossFadeLevel(), 200);
  runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
  runner.Advance(0);
  SetGraphicStore(nullptr);
}

TEST_F(ButtonInputTest, PictureAlphaCommandOfThePictureButton) {
  // Code 0x10000 of a picture button animates its picture alpha (type 28)
  // from 255 to the value; other codes are the button's.
  runner.FeedExpr(
      "tree(APPEND_TREE, [(0, Record(9, 71, (0, 0, 60, 40), payload=buttonext_payload(8, 0, 0, "
      "(0, 0, 60, 40))))])");
  CSurfButtonExt* b = dynamic_cast<CSurfButtonExt*>(Find(9));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetPictureAlpha(), 255u);
  runner.FeedExpr("repeated(COMMAND, [command(9, 0x10000, 55, 100), command(9, 2, 1, 0)])");
  runner.Advance(0);
  runner.Advance(50);
  EXPECT_EQ(b->GetPictureAlpha(), 155u);
  Run(60);
  EXPECT_EQ(b->GetPictureAlpha(), 55u);
  EXPECT_EQ(b->GetToggleLevel(), 32);
}

class SliderTest : public ButtonInputTest {
 protected:
  // A 10 x 10 knob (id 5) in a track (id 3) of the given size.
  CSurfButton* Knob(uint32_t style, int trackWidth, int trackHeight, uint32_t code = 4,
                    const std::string& extra = "b''", int x = 0, int y = 0) {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(3, 0, (0, 0, " + std::to_string(trackWidth) +
                    ", " + std::to_string(trackHeight) + "), children=[Record(5, " +
                    std::to_string(code) + ", (" + std::to_string(x) + ", " + std::to_string(y) +
                    ", 10, 10), style=" + std::to_string(style) +
                    ", payload=button_payload((0, 0, 0), extra=" + extra + "))]))])");
    runner.TakeReports();
    return dynamic_cast<CSurfButton*>(Find(5));
  }
  std::vector<std::string> Actions() {
    std::vector<std::string> out;
    for (const std::string& r : runner.TakeReports())
      if (r.rfind("id=20207", 0) == 0) out.push_back(r);
    return out;
  }
};

TEST_F(SliderTest, DragStopsAtTheEdgesWithOneReportPerChange) {
  CSurfButton* knob = Knob(BUTTON_STYLE_HSLIDER, 60, 10);
  EXPECT_EQ(runner.Press(5, 5), 1);
  EXPECT_EQ(runner.Move(30, 5), 1);
  EXPECT_EQ(knob->GetRect(0).x, 25);
  EXPECT_EQ(runner.Move(200, 5), 1);
  EXPECT_EQ(knob->GetRect(0).x, 50);
  EXPECT_EQ(runner.Move(300, 5), 1);  // past the edge: no change, no report
  EXPECT_EQ(runner.Move(-80, 5), 1);
  EXPECT_EQ(knob->GetRect(0).x, 0);
  EXPECT_EQ(Actions(), (std::vector<std::string>{
                           "id=20207 parent=3 surface=5 x=25 y=0 code=0",
                           "id=20207 parent=3 surface=5 x=50 y=0 code=0",
                           "id=20207 parent=3 surface=5 x=0 y=0 code=0",
                       }));
  runner.Release(5, 5);
}

TEST_F(SliderTest, VerticalDrag) {
  CSurfButton* knob = Knob(BUTTON_STYLE_VSLIDER, 10, 50);
  runner.Press(5, 5);
  runner.Move(5, 25);
  EXPECT_EQ(knob->GetRect(0).y, 20);
  runner.Move(5, 100);
  EXPECT_EQ(knob->GetRect(0).y, 40);
  EXPECT_EQ(Actions().size(), 2u);
}

TEST_F(SliderTest, VolumeSliderPlacedFromThePayloadUnlessChannelEight) {
  runner.host.volume = 30;
  CSurfButton* knob = Knob(BUTTON_STYLE_HSLIDER | BUTTON_STYLE_VOLUME, 60, 10, 48, "u32(3, 0)", 7);
  EXPECT_EQ(knob->GetVolumeChannel(), 3u);
  EXPECT_EQ(knob->GetRect(0).x, 15);  // 30 % of a travel of 50
  runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
  runner.Advance(0);
  knob = Knob(BUTTON_STYLE_HSLIDER | BUTTON_STYLE_VOLUME, 60, 10, 48, "u32(8, 0)", 7);
  EXPECT_EQ(knob->GetRect(0).x, 7);
  // Dragging sets the volume from the position.
  runner.Press(10, 5);
  runner.Move(30, 5);
  EXPECT_EQ(knob->GetRect(0).x, 27);
  EXPECT_EQ(runner.host.volume, 54);
}

TEST_F(SliderTest, NoTravelMovesNothing) {
  runner.host.volume = 30;
  for (int width : {10, 6}) {
    runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    runner.Advance(0);
    CSurfButton* knob =
        Knob(BUTTON_STYLE_HSLIDER | BUTTON_STYLE_VOLUME, width, 10, 48, "u32(8, 0)");
    runner.Press(3, 5);
    EXPECT_EQ(runner.Move(40, 5), 1);
    EXPECT_EQ(runner.Move(-40, 5), 1);
    EXPECT_EQ(knob->GetRect(0).x, 0);
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(runner.host.volume, 30);
    runner.Release(3, 5);
  }
}

TEST_F(SliderTest, KnobSlideAtSpeed1000FromTheMiddleTakes500Ms) {
  CSurfButton* knob = Knob(BUTTON_STYLE_HSLIDER, 110, 10, 4, "b''", 50);
  runner.FeedExpr("repeated(SLIDE, [u32(5, 2, 1000) + i16(0, 0, 0, 0)])");
  runner.Advance(0);
  runner.Advance(250);
  EXPECT_EQ(knob->GetRect(0).x, 25);
  runner.Advance(200);
  EXPECT_EQ(knob->GetRect(0).x, 5);
  runner.Advance(50);
  EXPECT_EQ(knob->GetRect(0).x, 0);
  // Stop: one action report, the knob's timer gone.
  Actions();
  runner.FeedExpr("repeated(SLIDE, [u32(5, 0xFFFFFFFF, 0) + i16(0, 0, 0, 0)])");
  EXPECT_EQ(Actions(), std::vector<std::string>{"id=20207 parent=3 surface=5 x=0 y=0 code=0"});
  EXPECT_EQ(runner.Scene()->CountTimers(knob), 0);
}

}  // namespace
