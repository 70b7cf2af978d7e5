// Alphas from the controller outside 0..255, through each message that sets
// one, drawn in the headless GL harness: a value above 255 draws as 255, a
// negative one (as a signed word) as 0, and the tree draws without
// arithmetic faults.
#include <string>

#include "surfgltest.h"

namespace {

using glharness::ChannelDistance;

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kMs = 1000;

using surftest::HeldByte;
using surftest::kByteWords;

struct WayIn {
  const char* name;
  // Expression fading surfaces 1 and 2 (under 10) to the value V.
  const char* wire;
  bool animated;  // false: the value is set at once
};

const WayIn kWays[] = {
    {"20120 fade", "repeated(COMMAND, [command(1, 1, V, 1000), command(2, 1, V, 1000)])", true},
    {"20122 command step",
     "script(10, timing(ms=1000), [step(OP_COMMAND, 1, a=1, b=V), step(OP_COMMAND, 2, a=1, b=V)])",
     true},
    {"20122 fade step",
     "script(10, timing(ms=1000), [step(OP_FADE, 1, b=V), step(OP_FADE, 2, b=V)])", true},
    {"20122 immediate fade step",
     "script(10, timing(ms=1000), [step(OP_FADE, 1, b=V, flags=STEP_IMMEDIATE), "
     "step(OP_FADE, 2, b=V, flags=STEP_IMMEDIATE)])",
     false},
};

class SurfAlphaTest : public SurfGLTest {
 protected:
  // 1: a red rectangle on the left half; 2: a container on the right half
  // whose green child takes its alpha from it.
  void BuildScene() {
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    Build(
        "(0, Record(10, 0, (0, 0, 64, 64), children=["
        "Record(1, 1, (16, 16, 16, 32), payload=rect_payload(1, 0x0000FF)),"
        "Record(2, 0, (32, 16, 16, 32), children=["
        "Record(3, 1, (0, 0, 16, 32), payload=rect_payload(1, 0x00FF00))])]))");
  }
  void Expect(const std::vector<uint8_t>& px, int x, int y, uint32_t colour, int a) {
    const uint32_t want = a == 0     ? (0xFF000000 | kBack)
                          : a == 255 ? (0xFF000000 | colour)
                                     : Blended(colour, a / 255.0, kBack);
    const uint32_t got = runner->Pixel(px, x, y);
    EXPECT_LE(ChannelDistance(got, want),
              a == 0 || a == 255 ? glharness::kExact : glharness::kShaderBlend)
        << "at (" << x << ", " << y << ") alpha " << a << ": got 0x" << std::hex << got
        << ", want 0x" << want;
  }
  void ExpectBoth(int a) {
    const std::vector<uint8_t> px = Draw();
    Expect(px, 24, 32, kRed, a);
    Expect(px, 40, 32, kGreen, a);
    EXPECT_LE(runner->Find(1)->GetAlpha(), 255u);
    EXPECT_LE(runner->Find(2)->GetAlpha(), 255u);
  }
};

TEST_F(SurfAlphaTest, AlphasOutsideTheByteDrawHeldToIt) {
  for (const WayIn& way : kWays) {
    for (uint32_t v : kByteWords) {
      SCOPED_TRACE(std::string(way.name) + " to " + std::to_string(v));
      BuildScene();
      std::string wire = way.wire;
      for (size_t at; (at = wire.find('V')) != std::string::npos;)
        wire.replace(at, 1, std::to_string(v));
      runner->FeedExpr(wire);
      runner->Advance(0);
      if (way.animated) {
        runner->Advance(kMs / 2);
        ExpectBoth(surftest::FadeFrom255(v, kMs / 2, kMs));
        runner->Advance(kMs / 2 + 100);
      }
      ExpectBoth(HeldByte(v));
    }
  }
}

TEST_F(SurfAlphaTest, DimLevelsOutsideTheByteDimHeldToIt) {
  // A container's dim level (20120 code 0x20000000) over a dimmable child:
  // the child draws at (255 - level) x 255 / 255 with the level held to
  // 0..255.
  for (uint32_t v : kByteWords) {
    SCOPED_TRACE(v);
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    Build(
        "(0, Record(10, 0, (0, 0, 64, 64), children=[Record(1, 1, (16, 16, 32, 32), "
        "style=0x4000, payload=rect_payload(1, 0x0000FF))]))");
    runner->FeedExpr("repeated(COMMAND, [command(10, 0x20000000, " + std::to_string(v) + ", 0)])");
    runner->Advance(0);
    const std::vector<uint8_t> px = Draw();
    Expect(px, 32, 32, kRed, (255 - HeldByte(v)) * 255 / 255);
    EXPECT_LE(runner->Find(10)->GetDimLevel(), 255);
  }
}

TEST_F(SurfAlphaTest, TintStrengthsOutsideTheByteTintHeldToIt) {
  // A grey rectangle tinted blue (20120 codes 0x300000 and 0x400000) at a
  // strength s held to 0..255: luminance l = 128; each byte becomes
  // ((tint byte x l / 255) x s + 128 x (255 - s)) / 255.
  for (uint32_t v : kByteWords) {
    SCOPED_TRACE(v);
    runner->FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
    Build("(0, Record(1, 1, (16, 16, 32, 32), payload=rect_payload(1, 0x808080)))");
    runner->FeedExpr("repeated(COMMAND, [command(1, 0x300000, 0xFF0000), command(1, 0x400000, " +
                     std::to_string(v) + ", 0)])");
    runner->Advance(0);
    const uint32_t s = (uint32_t)HeldByte(v);
    const uint32_t rg = (0 * 128 / 255 * s + 128 * (255 - s)) / 255;
    const uint32_t b = (255 * 128 / 255 * s + 128 * (255 - s)) / 255;
    const uint32_t want = 0xFF000000 | b << 16 | rg << 8 | rg;
    const uint32_t got = runner->Pixel(Draw(), 32, 32);
    EXPECT_LE(ChannelDistance(got, want), glharness::kShaderBlend)
        << "got 0x" << std::hex << got << ", want 0x" << want;
    EXPECT_LE(runner->Find(1)->GetTintStrength(), 255u);
  }
}

}  // namespace
