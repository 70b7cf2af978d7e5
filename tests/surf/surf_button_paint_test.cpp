// CSurfButton painting: the weights of images 0, 1 and 2 for press and
// toggle levels, probed on solid-colour images against the blend equations
// computed here.
#include "buttontest.h"
#include "surf/surf_button.h"

namespace {

struct Colour {
  double r, g, b;
};
Colour FromBGR(uint32_t c) {
  return {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0};
}
uint32_t ToBGR(const Colour& c) {
  auto level = [](double v) { return (uint32_t)(v * 255.0 + 0.5); };
  return level(c.r) | level(c.g) << 8 | level(c.b) << 16;
}
// An opaque image at alpha a / 255 over dst: premultiplied (GL_ONE,
// GL_ONE_MINUS_SRC_ALPHA), or added (GL_ONE, GL_ONE).
Colour Over(const Colour& src, int a, const Colour& dst, bool additive) {
  double k = a / 255.0, keep = additive ? 1.0 : 1.0 - k;
  auto ch = [&](double s, double d) { return std::min(1.0, s * k + d * keep); };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b)};
}

constexpr uint32_t kIdle = 0x0000C0, kPressed = 0x00C000, kToggled = 0xC00000;

class ButtonPaintTest : public ButtonGLTest {
 protected:
  // Three solid 8 x 8 images (ids 101..103) and a 40 x 20 button at (8, 8).
  void Build(uint32_t code, const std::string& extra = "b''") {
    Feed({"image_add(101, png(8, 8, (0xC0, 0, 0, 255)))",
          "image_add(102, png(8, 8, (0, 0xC0, 0, 255)))",
          "image_add(103, png(8, 8, (0, 0, 0xC0, 255)))",
          "tree(APPEND_TREE, [(0, Record(5, " + std::to_string(code) +
              ", (8, 8, 40, 20), payload=button_payload((101, 102, 103), extra=" + extra +
              ")))])"});
    button = dynamic_cast<CSurfButton*>(runner->Find(5));
    ASSERT_NE(button, nullptr);
  }
  CSurfButton* button = nullptr;
};

TEST(ButtonWeights, TableOfPressAndToggleLevels) {
  struct Case {
    int32_t p, t, w0, w1, w2;
  } cases[] = {
      {0, 0, 32, 0, 0},   {16, 0, 16, 16, 0},  {32, 0, 0, 32, 0}, {0, 16, 16, 0, 16},
      {0, 32, 0, 0, 32},  {16, 8, 16, 16, 8},  {8, 24, 8, 8, 24}, {16, 32, 0, 16, 32},
      {-4, -4, 32, 0, 0}, {20, 40, 0, 20, 32}, {-1, 8, 24, 0, 8},
  };
  for (const Case& c : cases) {
    ButtonWeights w = ComputeButtonWeights(c.p, c.t);
    EXPECT_EQ(w.w[0], c.w0) << "P " << c.p << " T " << c.t;
    EXPECT_EQ(w.w[1], c.w1) << "P " << c.p << " T " << c.t;
    EXPECT_EQ(w.w[2], c.w2) << "P " << c.p << " T " << c.t;
  }
}

TEST_F(ButtonPaintTest, ImagesMixedByTheirWeights) {
  Build(4);
  struct Case {
    int32_t p, t;
  } cases[] = {{0, 0}, {32, 0}, {0, 32}, {16, 0}, {0, 16}, {16, 8}, {8, 24}, {16, 32}};
  for (const Case& c : cases) {
    button->ApplyLevel(BUTTON_ANIM_PRESS, c.p);
    button->ApplyLevel(BUTTON_ANIM_TOGGLE, c.t);
    std::vector<uint8_t> px = Draw();
    ButtonWeights w = ComputeButtonWeights(c.p, c.t);
    Colour want = FromBGR(kBack);
    // Drawn in the order 0, 2, 1.
    want = Over(FromBGR(kIdle), 255 * w.w[0] / 32, want, false);
    want = Over(FromBGR(kToggled), 255 * w.w[2] / 32, want, false);
    want = Over(FromBGR(kPressed), 255 * w.w[1] / 32, want, false);
    SCOPED_TRACE("P " + std::to_string(c.p) + " T " + std::to_string(c.t));
    ExpectPixel(px, 20, 15, ToBGR(want));
    ExpectPixel(px, 47, 27, ToBGR(want));  // bottom-right pixel of the button
    ExpectPixel(px, 48, 28, kBack, glharness::kExact);
  }
}

TEST_F(ButtonPaintTest, AdditiveBitAddsImageZero) {
  Build(27, "u32(1, 0)");
  EXPECT_EQ(button->GetAdditiveBits(), 1u);
  button->ApplyLevel(BUTTON_ANIM_PRESS, 8);
  std::vector<uint8_t> px = Draw();
  Colour want = Over(FromBGR(kIdle), 255 * 24 / 32, FromBGR(kBack), true);
  want = Over(FromBGR(kPressed), 255 * 8 / 32, want, false);
  ExpectPixel(px, 20, 15, ToBGR(want));
}

TEST_F(ButtonPaintTest, NoIdleStyleDrawsNothingUntilPressed) {
  Build(4);
  button->SetStyle(BUTTON_STYLE_NO_IDLE);
  ExpectPixel(Draw(), 20, 15, kBack, glharness::kExact);
  button->ApplyLevel(BUTTON_ANIM_PRESS, 32);
  ExpectPixel(Draw(), 20, 15, kPressed);
}

TEST_F(ButtonPaintTest, ImagesFollowTheOrientation) {
  Feed({"image_add(101, png(8, 8, (0xC0, 0, 0, 255)))",
        "image_add(201, png(8, 8, (0, 0, 0xC0, 255)))",
        "tree(APPEND_TREE, [(0, Record(5, 4, (8, 8, 40, 20), payload=button_payload((101, 0, 0), "
        "(201, 0, 0))))])"});
  ExpectPixel(Draw(), 20, 15, kIdle);
  runner->Scene()->SetOrientation(1, 0, 0);
  ExpectPixel(Draw(), 20, 15, kToggled);
}

TEST_F(ButtonPaintTest, MirroredCopyUnderAMirrorSurface) {
  // Image 0 red above blue; the button covers y 8..28 under a mirror whose
  // reflection line is y 32, so its copy covers y 36..56 upside down.
  constexpr uint32_t kTop = kIdle, kBottom = kToggled;
  Feed({"image_add(101, png_halves(8, 8, (0xC0, 0, 0, 255), (0, 0, 0xC0, 255)))",
        "image_add(102, png(8, 8, (0, 0xC0, 0, 255)))",
        "tree(APPEND_TREE, [(0, Record(10, 9, (0, 0, 64, 64), payload=bytes([128, 128]) + "
        "i16(32, 32) + colour3(0), children=[Record(5, 4, (8, 8, 40, 20), "
        "payload=button_payload((101, 102, 0)))]))])"});
  button = dynamic_cast<CSurfButton*>(runner->Find(5));
  ASSERT_NE(button, nullptr);
  struct Case {
    int32_t p;       // press level: image 1 (green) drawn after image 0
    int reflection;  // the mirror's reflection alpha
  } cases[] = {{0, 128}, {16, 128}, {0, 255}, {16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("P " + std::to_string(c.p) + " reflection " + std::to_string(c.reflection));
    runner->FeedExpr("message(PAYLOAD, u32(10) + bytes([" + std::to_string(c.reflection) + ", " +
                     std::to_string(c.reflection) + "]) + i16(32, 32) + colour3(0))");
    button->ApplyLevel(BUTTON_ANIM_PRESS, c.p);
    std::vector<uint8_t> px = Draw();
    const int a0 = 255 * (32 - c.p) / 32, a1 = 255 * c.p / 32;
    auto look = [&](uint32_t image0, int k) {
      // The images over the background at alphas scaled by k / 255.
      Colour out = Over(FromBGR(image0), a0 * k / 255, FromBGR(kBack), false);
      return ToBGR(Over(FromBGR(kPressed), a1 * k / 255, out, false));
    };
    // The button where it is: the press image over image 0, not moved.
    ExpectPixel(px, 20, 10, look(kTop, 255));
    ExpectPixel(px, 20, 26, look(kBottom, 255));
    // The copy: mirrored about y 32 at the reflection's alpha.
    ExpectPixel(px, 20, 38, c.reflection ? look(kBottom, c.reflection) : kBack);
    ExpectPixel(px, 20, 54, c.reflection ? look(kTop, c.reflection) : kBack);
    ExpectPixel(px, 47, 55, c.reflection ? look(kTop, c.reflection) : kBack);
    ExpectPixel(px, 20, 32, kBack, glharness::kExact);
    ExpectPixel(px, 20, 57, kBack, glharness::kExact);
    ExpectPixel(px, 48, 45, kBack, glharness::kExact);
  }
}

TEST_F(ButtonPaintTest, MirroredNineSliceKeepsItsTriangles) {
  // A button taller than its bordered image is a nine-slice: its copy
  // covers exactly the mirrored area and nothing else.
  Feed({"image_add(101, png(8, 8, (0xC0, 0, 0, 255)), stretch=(3, 3))",
        "tree(APPEND_TREE, [(0, Record(10, 9, (0, 0, 64, 64), payload=bytes([255, 255]) + "
        "i16(32, 32) + colour3(0), children=[Record(5, 4, (8, 8, 40, 20), "
        "payload=button_payload((101, 0, 0)))]))])"});
  std::vector<uint8_t> px = Draw();
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // Rows and columns on a rectangle's edge may go either way.
      auto edge = [](int v, int a, int b) { return v == a - 1 || v == a || v == b - 1 || v == b; };
      if (((y >= 7 && y <= 28) || (y >= 35 && y <= 56)) && edge(x, 8, 48)) continue;
      if (x >= 7 && x <= 48 && (edge(y, 8, 28) || edge(y, 36, 56))) continue;
      const bool inside = x > 8 && x < 47 && ((y > 8 && y < 27) || (y > 36 && y < 55));
      const uint32_t want = inside ? kIdle : kBack;
      wrong += glharness::ChannelDistance(At(px, x, y) | 0xFF000000, want | 0xFF000000) >
               glharness::kShaderBlend;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ButtonPaintTest, ImageThreeIsLoadedButNotDrawn) {
  // Four images per orientation: image 3 (white) is the subclasses'; the
  // button shows image 0 whatever the third level.
  Feed({"image_add(101, png(8, 8, (0xC0, 0, 0, 255)))",
        "image_add(104, png(8, 8, (255, 255, 255, 255)))",
        "tree(APPEND_TREE, [(0, Record(5, 4, (8, 8, 40, 20), style=0x20000000, "
        "payload=button_payload((101, 0, 0, 104))))])"});
  button = dynamic_cast<CSurfButton*>(runner->Find(5));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetImageId(3, 0), 104u);
  EXPECT_EQ(button->GetImageId(3, 1), 104u);
  button->ApplyLevel(BUTTON_ANIM_THIRD, 32);
  std::vector<uint8_t> px = Draw();
  ASSERT_NE(button->GetImage(3), nullptr);
  EXPECT_EQ(button->GetThirdLevel(), 32);
  ExpectPixel(px, 20, 15, kIdle);
}

TEST_F(ButtonPaintTest, CrossFadeShowsThePanelImageThroughImageZero) {
  // Code 26: image 0 (black at alpha 64) cuts the cross-fade image (green,
  // read at the screen position) in at alpha 0 x level / 255 x 4, then is
  // drawn over it. Only while image surfaces publish a panel alpha.
  Feed({"image_add(101, png(8, 8, (0, 0, 0, 64)))",
        "image_add(201, png(64, 64, (0, 0xC0, 0, 255)))",
        "tree(APPEND_TREE, [(0, Record(5, 26, (8, 8, 40, 20), payload=button_payload((101, 0, 0), "
        "extra=u32(201) + bytes([0]))))])"});
  button = dynamic_cast<CSurfButton*>(runner->Find(5));
  ASSERT_NE(button, nullptr);
  const int32_t kept = g_nPanelAlpha;
  for (int panelAlpha : {255, 0}) {
    g_nPanelAlpha = panelAlpha;
    for (int level : {0, 128, 255}) {
      SCOPED_TRACE("panel alpha " + std::to_string(panelAlpha) + " level " + std::to_string(level));
      button->ApplyLevel(BUTTON_ANIM_CROSSFADE, level);
      std::vector<uint8_t> px = Draw();
      const double k = panelAlpha ? std::min(1.0, 64 / 255.0 * level / 255.0 * 4) : 0.0;
      Colour under = FromBGR(kBack), green = FromBGR(0x00C000);
      under = {green.r * k + under.r * (1 - k), green.g * k + under.g * (1 - k),
               green.b * k + under.b * (1 - k)};
      ExpectPixel(px, 20, 15, ToBGR(Over({0, 0, 0}, 64, under, false)));
    }
  }
  g_nPanelAlpha = kept;
}

TEST_F(ButtonPaintTest, TransparentPixelOfImageZeroRefusesThePress) {
  // Image 0 with hit spans (flag 4) whose left half is clear, shown 1:1.
  Feed({"image_add(110, png_left_clear(8, 8, (0xC0, 0, 0, 255)), flags=4)",
        "tree(APPEND_TREE, [(0, Record(5, 4, (10, 10, 8, 8), style=0x800000, "
        "payload=button_payload((110, 0, 0))))])"});
  button = dynamic_cast<CSurfButton*>(runner->Find(5));
  ASSERT_NE(button, nullptr);
  Draw();  // the images are looked up when the button is painted
  ASSERT_NE(button->GetImage(0), nullptr);
  EXPECT_EQ(runner->Press(11, 12), 2);
  EXPECT_EQ(button->IsPressed(), 0u);
  EXPECT_EQ(runner->Press(16, 12), 1);
  EXPECT_EQ(button->IsPressed(), 1u);
  EXPECT_EQ(button->GetPressLevel(), 32);
}

}  // namespace
