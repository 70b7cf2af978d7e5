// CSurfButtonExt: the rounded inner area, the press overlay, pictures sent
// as JPEG or PNG (made by Pillow) and picture messages that must not be
// believed: a length past the message, a JPEG claiming 65535 x 65535.
#include "surf/surf_buttonext.h"

#include "buttontest.h"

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
