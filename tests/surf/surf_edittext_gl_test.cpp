// Edit texts drawn with the fixed-cell font (16-pixel lines, 8-pixel
// cells): wrapped lines each from its own texture, the painted selection
// under them, and the hexadecimal grid drawn cell by cell from its strip.
// A field holding as long a paste as it takes still shows its text on the
// platform server, focused or not, plain or masked.
#include <algorithm>
#include <string>
#include <vector>

#include "graphics/mac_fontserver.h"
#include "surf/surf_edittext.h"
#include "texttest.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGrey = 0x808080;

class SurfEditTextGLTest : public TextGLTest {
 protected:
  CSurfEditText* Add(const std::string& rect, const std::string& text, uint32_t style) {
    Build("(0, Record(5, 63, " + rect + ", style=" + std::to_string(style) +
          ", payload=edit_payload(0, '" + text + "', colour=0x0000FF, line_height=16)))");
    return dynamic_cast<CSurfEditText*>(runner->Find(5));
  }
  void Expect(const std::vector<uint8_t>& px, int x, int y, uint32_t colour) {
    uint32_t want = 0xFF000000 | colour, got = runner->Pixel(px, x, y);
    EXPECT_LE(glharness::ChannelDistance(got, want), glharness::kShaderBlend)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
  }
};

TEST_F(SurfEditTextGLTest, WrappedLinesAndTheSelectionUnderThem) {
  ASSERT_EQ(font.Advance(16), 8);
  // Three cells a line: "ab " and "cd".
  CSurfEditText* e = Add("(0, 0, 24, 64)", "ab cd", CSurfEditText::STYLE_MULTILINE);
  ASSERT_NE(e, nullptr);
  auto px = Draw();
  ASSERT_EQ(e->GetLines().size(), 2u);
  ASSERT_NE(e->GetLines()[0]->texture, nullptr);
  Expect(px, 4, 8, kRed);    // a
  Expect(px, 12, 8, kRed);   // b
  Expect(px, 20, 8, kBack);  // the space
  Expect(px, 4, 24, kRed);   // c
  Expect(px, 12, 24, kRed);  // d
  Expect(px, 20, 24, kBack);
  Expect(px, 4, 40, kBack);  // no third line
  // Drag from after "a" to after "c": grey behind " " on the first line.
  runner->Press(8, 8);
  runner->Move(8, 24);
  runner->Release(8, 24);
  ASSERT_EQ(e->GetAnchor(), 1);
  ASSERT_EQ(e->GetCaret(), 4);
  px = Draw();
  Expect(px, 20, 8, kGrey);
  Expect(px, 12, 8, kRed);    // the text lies over the selection
  Expect(px, 20, 24, kBack);  // the selection ends after "c"
  // An edit leaves the unchanged line's texture alone.
  CGLDIB* first = e->GetLines()[0]->texture;
  e->OnKeyDown(39, 0);
  e->OnChar('e', 0);
  px = Draw();
  EXPECT_EQ(e->GetLines()[0]->texture, first);
  Expect(px, 20, 24, kRed);  // "ced"
}

TEST_F(SurfEditTextGLTest, GridCellsComeFromTheDigitStrip) {
  CSurfEditText* e = Add("(0, 0, 64, 32)", "1A 5g", CSurfEditText::STYLE_GRID3);
  ASSERT_NE(e, nullptr);
  auto px = Draw();
  ASSERT_NE(e->GetHexGlyphs(), nullptr);
  EXPECT_EQ(e->GetHexGlyphs()->widest, 8);
  // 64 / 24: two groups of three cells a row.
  Expect(px, 4, 8, kRed);    // 1
  Expect(px, 12, 8, kRed);   // A
  Expect(px, 20, 8, kBack);  // space: an empty cell
  Expect(px, 28, 8, kRed);   // 5
  Expect(px, 36, 8, kBack);  // g is no digit
  Expect(px, 52, 8, kBack);
  Expect(px, 4, 24, kBack);  // nothing on the second row
}

TEST_F(SurfEditTextGLTest, AFieldFullOfAPasteShowsItsText) {
  CmacFontServer mac;
  SetFontServer(&mac);
  // Lines of 60 letters and a line feed, past the 19,999 characters a
  // field holds.
  std::vector<uint32_t> paste;
  for (int line = 0; paste.size() < 30000; line++) {
    for (int i = 0; i < 60; i++) paste.push_back('a' + (line + i) % 26);
    paste.push_back('\n');
  }
  for (uint32_t mask : {0u, (uint32_t)CSurfEditText::PASSWORD_MASK}) {
    SCOPED_TRACE(mask ? "masked" : "plain");
    runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
    CSurfEditText* e = Add("(0, 12, 64, 40)", "", 0);
    ASSERT_NE(e, nullptr);
    // A launcher field: quiet (a controller's field reports the whole text
    // after every character).
    e->SetQuiet(1);
    e->SetPasswordFlags(mask);
    runner->Press(2, 32);
    for (size_t i = 0; i < paste.size();) i += e->TakeChars(&paste[i], paste.size() - i, 0);
    ASSERT_EQ(e->GetEditText().GetLength(), CQVString::kMaxChars);
    // Red ink in the field's band, none above or below it.
    auto ink = [&](const std::vector<uint8_t>& px, int y0, int y1) {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < kScreenWidth; ++x) n += (runner->Pixel(px, x, y) & 0xFF) > 0x80;
      return n;
    };
    auto px = Draw();
    EXPECT_GT(ink(px, 12, 52), 20) << "focused";
    EXPECT_EQ(ink(px, 0, 12) + ink(px, 52, kScreenHeight), 0);
    {
      CSurfHold hold(runner->Scene()->GetRenderLock());
      e->KillFocus();
    }
    px = Draw();
    EXPECT_GT(ink(px, 12, 52), 20) << "unfocused";
  }
  SetFontServer(&font);
}

}  // namespace
