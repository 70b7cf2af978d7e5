// Edit texts drawn with the fixed-cell font (16-pixel lines, 8-pixel
// cells): wrapped lines each from its own texture, the painted selection
// under them, and the hexadecimal grid drawn cell by cell from its strip.
// A field holding as long a paste as it takes still shows its text on the
// platform server, focused or not, plain or masked. The caret and the
// selection of a long field stay within the field, in every layout.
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

// Long fields focused and scrolled as a user does it (presses, typing and
// the wheel routed through the scene), most then all selected by a double
// click: nothing of the frame outside the field changes. The text is drawn
// in the root's colour, so that every other pixel outside the field would
// be the caret's or the selection's.
TEST_F(SurfEditTextGLTest, TheSelectionAndCaretOfALongFieldStayInTheField) {
  ASSERT_EQ(font.Advance(16), 8);
  // 160 pixels; the selection shows in the spaces between the cells of ink.
  const std::string kLong = "ab cd ef gh ij kl mn";
  struct Case {
    const char* name;
    std::string rect;  // inside the 64 x 64 screen
    uint32_t style;
    int align;
    std::string text;   // the payload's
    std::string typed;  // after a press in the middle
    int wheel;          // steps down, after a press in the middle
    bool selectAll;     // then a double click
  };
  const uint32_t kLines = CSurfEditText::STYLE_MULTILINE;
  const std::vector<Case> cases = {
      {"one line at its start", "(8, 24, 40, 16)", 0, 0x11, kLong, "", 0, true},
      {"one line centred", "(8, 24, 40, 16)", 0, 0x13, kLong, "", 0, true},
      {"one line scrolled to its end", "(8, 24, 40, 16)", 0, 0x11, "", kLong, 0, true},
      {"one line centred, scrolled to its end", "(8, 24, 40, 16)", 0, 0x13, "", kLong, 0, true},
      // Lines of five cells, two of them drawn and the third cut by the
      // field's bottom: the caret ends on it.
      {"wrapped lines", "(8, 8, 40, 40)", kLines, 0x11, kLong.substr(0, 14), "", 0, true},
      // Scrolled past the caret's line: it lies above the field.
      {"wrapped lines scrolled past the caret", "(8, 24, 40, 40)", kLines, 0x11, kLong, "", 2,
       false},
      {"wrapped lines scrolled by one", "(8, 8, 40, 40)", kLines, 0x11, kLong, "", 1, true},
      // Every cell wider than the field: a line each.
      {"wrapped lines narrower than a glyph", "(8, 8, 5, 40)", kLines, 0x11, " " + kLong.substr(1),
       "", 0, true},
      // One group of three cells a row is wider than the field, a row taller.
      {"grid smaller than a group", "(8, 8, 16, 12)", CSurfEditText::STYLE_GRID3, 0x11,
       "0 23 56 89", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
    Build("(0, Record(5, 63, " + c.rect + ", style=" + std::to_string(c.style) +
          ", payload=edit_payload(0, '" + c.text + "', colour=" + std::to_string(kBack) +
          ", line_height=16, align=" + std::to_string(c.align) + ")))");
    auto* e = dynamic_cast<CSurfEditText*>(runner->Find(5));
    ASSERT_NE(e, nullptr);
    const CQVRect field = e->GetRect(0);
    const int x = field.x + field.width / 2, y = field.y + 4;
    runner->Press(x, y);
    runner->Release(x, y);
    for (char ch : c.typed) e->OnChar((uint8_t)ch, 0);
    for (int i = 0; i < c.wheel; ++i) ASSERT_EQ(runner->Wheel(x, y, -120), 1);
    if (c.selectAll) {
      runner->Advance(300);
      runner->Press(x, y);
      runner->Release(x, y);
      runner->Advance(100);
      runner->Press(x, y);
      runner->Release(x, y);
      ASSERT_EQ(e->GetAnchor(), 0);
      ASSERT_EQ(e->GetCaret(), (int)(c.text + c.typed).size());
    }
    runner->Advance(300);  // faded in, the caret in the shown part of its blink
    ASSERT_LT(e->GetBlinkPhase(), 3u);
    const std::vector<uint8_t> frame = Draw();
    int outside = 0, grey = 0;
    for (int row = 0; row < kScreenHeight; ++row)
      for (int col = 0; col < kScreenWidth; ++col) {
        const uint32_t got = runner->Pixel(frame, col, row);
        if (field.Contains(col, row))
          grey += glharness::ChannelDistance(got, 0xFF000000 | kGrey) <= glharness::kShaderBlend;
        else if ((got & 0xFFFFFF) != kBack && ++outside <= 3)
          ADD_FAILURE() << "(" << col << ", " << row << ") is 0x" << std::hex << got
                        << " outside the field";
      }
    EXPECT_EQ(outside, 0);
    if (c.selectAll) EXPECT_GT(grey, 0) << "the selection shows";
  }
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
