// CSurfButtonExt: the rounded inner area, the press overlay, pictures sent
// as JPEG or PNG (made by Pillow) and picture messages that must not be
// believed: a length past the message, a JPEG claiming 65535 x 65535.
#include "surf/surf_buttonext.h"

#include "buttontest.h"
#include "roundref.h"

namespace {

// 0xAABBGGRR as the shape buffers read their colour words.
constexpr uint32_t kFill = 0xFF3060C0, kPressedColour = 0x00002080;

class ButtonExtTest : public ButtonGLTest {
 protected:
  // A 60 x 40 button at (2, 2) with border 8: the inner area is 44 x 24 at
  // (8, 8) and its rounded shape reaches the button's edges.
  void Build() {
    Feed({"tree(APPEND_TREE, [(0, Record(9, 71, (2, 2, 60, 40), payload=buttonext_payload(8, " +
          std::to_string(kFill) + ", " + std::to_string(kPressedColour) +
          ", (0, 0, 60, 40), outline=0xFF, outline_width=2, outline_alpha=255)))])"});
    button = dynamic_cast<CSurfButtonExt*>(runner->Find(9));
    ASSERT_NE(button, nullptr);
  }
  CSurfButtonExt* button = nullptr;
};

uint32_t Add(uint32_t base, uint32_t add, int alpha) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    uint32_t v = ((base >> s) & 0xFF) + (((add >> s) & 0xFF) * (uint32_t)alpha + 127) / 255;
    out |= (v > 255 ? 255 : v) << s;
  }
  return out;
}

TEST_F(ButtonExtTest, RoundedInnerAreaAndPressOverlay) {
  Build();
  EXPECT_EQ(button->GetBorder(), 8u);
  EXPECT_EQ(button->GetPictureRect(1), CQVRect(0, 0, 60, 40));
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 22, kFill & 0xFFFFFF);
  ExpectPixel(px, 32, 2, kFill & 0xFFFFFF);  // the top edge's middle
  ExpectPixel(px, 2, 22, kFill & 0xFFFFFF);  // the left edge's middle
  ExpectPixel(px, 2, 2, kBack, 1);           // outside the rounded corner
  ExpectPixel(px, 62, 22, kBack, 0);         // right of the button
  // Press overlay: alpha P x 255 / 32, added.
  for (int p : {32, 16}) {
    button->ApplyLevel(BUTTON_ANIM_PRESS, p);
    SCOPED_TRACE("P " + std::to_string(p));
    ExpectPixel(Draw(), 32, 22, Add(kFill & 0xFFFFFF, kPressedColour, p * 255 / 32));
  }
}

TEST_F(ButtonExtTest, ToggleOutlineAlphaFollowsTheToggleLevel) {
  // A transparent inner area leaves the whole outline ring in view: radius
  // border + width = 9 about the picture rectangle (10, 10, 44, 30), reaching
  // 3 pixels beyond it, added at alpha (255 x T) >> 5.
  Feed(
      {"tree(APPEND_TREE, [(0, Record(9, 71, (10, 10, 44, 30), payload=buttonext_payload(6, 0, "
       "0, (0, 0, 44, 30), outline=0x00FF00, outline_width=3, outline_alpha=255)))])"});
  button = dynamic_cast<CSurfButtonExt*>(runner->Find(9));
  ASSERT_NE(button, nullptr);
  const roundref::Unprojection plane(kScreenWidth, kScreenHeight);
  const roundref::Dims dims(9, 1, 3, 1);
  for (int t : {16, 32, 8}) {
    SCOPED_TRACE("T " + std::to_string(t));
    button->ApplyLevel(BUTTON_ANIM_TOGGLE, t);
    const int outlineAlpha = (255 * t) >> 5;
    if (t == 16) EXPECT_EQ(outlineAlpha, 127);
    std::vector<uint8_t> px = Draw();
    int solid = roundref::ExpectShape(*runner, px, plane, roundref::Shape{10, 10, 44, 30, 9, 3},
                                      0x00FF00, outlineAlpha / 255.0, kBack, true,
                                      [&](double l) { return roundref::RingFactor(dims, l); });
    EXPECT_GT(solid, 0);
    ExpectPixel(px, 32, 25, kBack, glharness::kExact);  // the ring's middle
  }
  button->ApplyLevel(BUTTON_ANIM_TOGGLE, 0);
  std::vector<uint8_t> px = Draw();
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(At(px, x, y), 0xFF000000 | kBack);
}

TEST_F(ButtonExtTest, OutlineAlphasOutsideTheByteDrawHeldToIt) {
  // The payload's outline alpha (signed, held to 0..255) at toggle level 32:
  // the ring is added at that alpha.
  const roundref::Unprojection plane(kScreenWidth, kScreenHeight);
  const roundref::Dims dims(9, 1, 3, 1);
  for (uint32_t v : surftest::kByteWords) {
    SCOPED_TRACE(v);
    Feed({"repeated(DELETE_CHILDREN, [u32(0)])",
          "tree(APPEND_TREE, [(0, Record(9, 71, (10, 10, 44, 30), payload=buttonext_payload(6, 0, "
          "0, (0, 0, 44, 30), outline=0x00FF00, outline_width=3, outline_alpha=" +
              std::to_string(v) + ")))])"});
    button = dynamic_cast<CSurfButtonExt*>(runner->Find(9));
    ASSERT_NE(button, nullptr);
    button->ApplyLevel(BUTTON_ANIM_TOGGLE, 32);
    const int a = surftest::HeldByte(v);
    std::vector<uint8_t> px = Draw();
    if (a == 0) {
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(At(px, x, y), 0xFF000000 | kBack);
      continue;
    }
    int solid = roundref::ExpectShape(*runner, px, plane, roundref::Shape{10, 10, 44, 30, 9, 3},
                                      0x00FF00, a / 255.0, kBack, true,
                                      [&](double l) { return roundref::RingFactor(dims, l); });
    EXPECT_GT(solid, 0);
  }
}

TEST_F(ButtonExtTest, BorderEightOnOneHundredByForty) {
  // The inner area is 84 x 24 at (8, 8) with radius 8: the round quad's
  // coverage is clamp(9 - distance to that rectangle, 0, 1), its colour
  // premultiplied by the coverage and blended by it again. The button is
  // wider than the screen: its left end at x 2, then its right end at 62.
  Feed({"tree(APPEND_TREE, [(0, Record(9, 71, (2, 12, 100, 40), payload=buttonext_payload(8, " +
        std::to_string(kFill) + ", 0, (0, 0, 100, 40))))])"});
  button = dynamic_cast<CSurfButtonExt*>(runner->Find(9));
  ASSERT_NE(button, nullptr);
  const roundref::Unprojection plane(kScreenWidth, kScreenHeight);
  const glharness::RGBA fill = glharness::ToRGBA(kFill),
                        back = glharness::ToRGBA(0xFF000000 | kBack);
  for (int left : {2, -38}) {
    SCOPED_TRACE("button at x " + std::to_string(left));
    button->SetRect(0, CQVRect(left, 12, 100, 40), 0);
    std::vector<uint8_t> px = Draw();
    int wrong = 0, solid = 0;
    std::string first;
    for (int y = 8; y < 56; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        double lx, ly;
        plane.At(x, y, &lx, &ly);
        lx -= left + 8;
        ly -= 12 + 8;
        const double dx = lx - std::clamp(lx, 0.0, 84.0), dy = ly - std::clamp(ly, 0.0, 24.0);
        const double dist = std::sqrt(dx * dx + dy * dy);
        // The grid reaches 8 beyond the inner rectangle on each axis.
        const bool inside = std::fabs(dx) <= 8.0 && std::fabs(dy) <= 8.0;
        const double e = inside ? std::clamp(9.0 - dist, 0.0, 1.0) : 0.0;
        solid += e >= 1.0;
        glharness::RGBA want{fill.r * e * e + back.r * (1 - e), fill.g * e * e + back.g * (1 - e),
                             fill.b * e * e + back.b * (1 - e), 1.0};
        const uint32_t w = glharness::FromRGBA(want) | 0xFF000000;
        if (glharness::ChannelDistance(At(px, x, y) | 0xFF000000, w) > glharness::kShaderBlend &&
            wrong++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    EXPECT_EQ(wrong, 0) << "first at " << first;
    EXPECT_GT(solid, 30 * 40);
  }
}

TEST_F(ButtonExtTest, PicturesFromJPEGAndPNG) {
  Build();
  Feed({"image_data(9, 2, jpeg(16, 16, (200, 100, 50)))"});
  ASSERT_NE(button->GetPicture(), nullptr);
  std::vector<uint8_t> px = Draw();
  ExpectPixel(px, 32, 22, 0x3264C8, 4);  // JPEG's rounding of a flat colour
  EXPECT_EQ(button->GetPictureFlags() & CSurfButtonExt::kPicturePending, 0u);
  ExpectPixel(px, 2, 2, kBack, 1);
  Feed({"image_data(9, 5, png(8, 8, (10, 200, 30, 255)))"});
  ASSERT_NE(button->GetPicture(), nullptr);
  ExpectPixel(Draw(), 32, 22, 0x1EC80A);
  // The acknowledgement of each picture message.
  int acks = 0;
  for (const auto& r : runner->Reports()) acks += (r[2] | r[3] << 8) == 20203;
  EXPECT_EQ(acks, 2);
}

TEST_F(ButtonExtTest, PictureAlphasOutsideTheByteDrawHeldToIt) {
  // 20120 code 0x10000 sets the picture alpha p (signed, held to 0..255);
  // the inner area shows mix(fill, picture, p / 255).
  Build();
  Feed({"image_data(9, 5, png(8, 8, (10, 200, 30, 255)))"});
  ASSERT_NE(button->GetPicture(), nullptr);
  const uint32_t fill = kFill & 0xFFFFFF, picture = 0x1EC80A;
  for (uint32_t v : surftest::kByteWords) {
    SCOPED_TRACE(v);
    Feed({"repeated(COMMAND, [command(9, 0x10000, " + std::to_string(v) + ", 0)])"});
    runner->Advance(0);
    const int p = surftest::HeldByte(v);
    uint32_t want = 0;
    for (int k = 0; k < 24; k += 8) {
      const double f = (fill >> k) & 0xFF, q = (picture >> k) & 0xFF;
      want |= (uint32_t)(f + (q - f) * p / 255.0 + 0.5) << k;
    }
    ExpectPixel(Draw(), 32, 22, want);
    EXPECT_LE(button->GetPictureAlpha(), 255u);
  }
}

TEST_F(ButtonExtTest, UntrustedPicturesLeaveNoPicture) {
  Build();
  Feed({"image_data(9, 5, png(8, 8, (10, 200, 30, 255)))"});
  ASSERT_NE(button->GetPicture(), nullptr);
  // A length past the message: the old picture goes, no new one.
  Feed({"image_data(9, 5, png(8, 8, (10, 200, 30, 255)), length=100000)"});
  EXPECT_EQ(button->GetPicture(), nullptr);
  Feed({"image_data(9, 5, b'', length=0xFFFFFFFF)"});
  EXPECT_EQ(button->GetPicture(), nullptr);
  // Sides past the decoder's bound, an unknown kind, bytes that are no
  // picture.
  Feed({"image_data(9, 2, jpeg_sized(jpeg(8, 8, (1, 2, 3)), 65535, 65535))",
        "image_data(9, 3, png(8, 8, (10, 200, 30, 255)))", "image_data(9, 2, b'not a jpeg')",
        "image_data(9, 5, b'\\x89PNG\\r\\n')"});
  EXPECT_EQ(button->GetPicture(), nullptr);
  // Without a picture the inner area is the fill colour.
  ExpectPixel(Draw(), 32, 22, kFill & 0xFFFFFF);
}

}  // namespace
