// CSurfRoundButton: the state blended from the idle, toggled and pressed
// records by the levels, against a Python BlendColor32, and the drawn fill.
#include <sstream>

#include "buttontest.h"
#include "common/pyref.h"
#include "surf/surf_button.h"

namespace {

constexpr uint32_t kIdle = 0xFF1020C0, kPressed = 0xFF20C010, kToggled = 0xFFC01020;

// BlendColor32(BlendColor32(idle, toggled, T), pressed, P) or the single
// blends, as the press and toggle levels select them.
uint32_t PythonState(int32_t p, int32_t t) {
  std::ostringstream script;
  script << R"PY(
def blend(a, b, w):
    if w < 1: return a
    return sum((((b >> s) & 255) * w + ((a >> s) & 255) * (32 - w)) // 32 << s for s in (0, 8, 16, 24))
)PY";
  script << "idle, pressed, toggled, P, T = " << kIdle << ", " << kPressed << ", " << kToggled
         << ", " << p << ", " << t << "\n";
  script << R"PY(
if P < 1: c = blend(idle, toggled, T)
elif T > 0: c = blend(blend(idle, toggled, T), pressed, P)
else: c = blend(idle, pressed, P)
print(c)
)PY";
  return (uint32_t)std::stoul(testref::RunPython(script.str()));
}

class RoundButtonTest : public ButtonGLTest {};

TEST_F(RoundButtonTest, PressedWhileToggledBlendsTowardsToggledThenPressed) {
  Feed(
      {"tree(APPEND_TREE, [(0, Record(7, 59, (10, 10, 40, 30), payload=round_payload("
       "[round_layer(" +
       std::to_string(kIdle) + ", r=4, e=2)], [round_layer(" + std::to_string(kPressed) +
       ", r=8, e=6)], [round_layer(" + std::to_string(kToggled) +
       ", r=12, e=4)], margins=(1, 2, 3, 4))))])"});
  auto* button = dynamic_cast<CSurfRoundButton*>(runner->Find(7));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetRecord(CSurfRoundButton::kToggled).layer[0].colourA, kToggled);
  EXPECT_EQ(button->GetHitMargins()[3], 4);
  struct Case {
    int32_t p, t;
  } cases[] = {{0, 0}, {0, 16}, {16, 0}, {16, 8}, {8, 32}, {32, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE("P " + std::to_string(c.p) + " T " + std::to_string(c.t));
    button->ApplyLevel(BUTTON_ANIM_PRESS, c.p);
    button->ApplyLevel(BUTTON_ANIM_TOGGLE, c.t);
    const uint32_t want = PythonState(c.p, c.t);
    RoundButtonState s = button->CurrentState();
    EXPECT_EQ(s.layer[0].colourA, want);
    EXPECT_EQ(s.layer[0].colourB, want);
    // Values blend the same way: r of idle 4, toggled 12, pressed 8.
    int32_t r = c.t > 0 ? (12 * c.t + 4 * (32 - c.t)) / 32 : 4;
    if (c.p > 0) r = (8 * c.p + r * (32 - c.p)) / 32;
    EXPECT_EQ(s.layer[0].r, r);
    ExpectPixel(Draw(), 30, 25, want & 0xFFFFFF);
  }
}

TEST(RoundButtonBlend, FlagsFollowTheDominantRecord) {
  RoundButtonState from, to;
  from.layer[0].colourA = 0x40000000;  // visible
  from.layer[0].flags = 1;
  to.layer[0].colourB = 0x30000000;  // visible
  to.layer[0].flags = 2;
  EXPECT_EQ(BlendRoundButtonState(from, to, 16).layer[0].flags, 1u);
  EXPECT_EQ(BlendRoundButtonState(from, to, 17).layer[0].flags, 2u);
  EXPECT_EQ(BlendRoundButtonState(from, to, 0).layer[0].flags, 1u);
  // The top bit of an alpha does not count as visible.
  to.layer[0].colourB = 0x80000000;
  EXPECT_EQ(BlendRoundButtonState(from, to, 30).layer[0].flags, 1u);
  from.layer[0].colourA = 0x80FFFFFF;
  EXPECT_EQ(BlendRoundButtonState(from, to, 3).layer[0].flags, 2u);
}

}  // namespace
