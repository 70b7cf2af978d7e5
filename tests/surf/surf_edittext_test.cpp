// Editable text: focus, keys and characters, reports, pointer, payload and
// the three layouts, against the fixed-advance font (cells 10 wide, lines
// 20 high) so every width and caret x is plain arithmetic here.
#include "edittexttest.h"
#include "surf/surf_launcherhooks.h"
#include "surf/surf_rect.h"
#include "surf/surf_vbo.h"

namespace {

const char* kRect = "(100, 100, 200, 20)";
constexpr uint32_t kMultiLine = CSurfEditText::STYLE_MULTILINE;
constexpr uint32_t kGrid = CSurfEditText::STYLE_GRID3;

std::string Payload(int mode, const std::string& text, int minimum = 0, int maximum = 0,
                    int lineHeight = 20) {
  return "edit_payload(" + std::to_string(mode) + ", '" + text +
         "', minimum=" + std::to_string(minimum) + ", maximum=" + std::to_string(maximum) +
         ", line_height=" + std::to_string(lineHeight) + ")";
}

std::string TextReport(uint32_t id, const std::string& text) {
  return "id=20185 surface=" + std::to_string(id) + " code=21 text='" + text + "'";
}

// Typing cases of one edit text made by the controller: what is typed, the
// text, caret and reports that follow.
struct TypingCase {
  const char* name;
  int mode;
  int minimum, maximum;
  uint32_t style;
  const char* rect;
  const char* initial;
  const char* typed;
  const char* text;
  int caret;
  std::vector<std::string> reports;
};

TEST_F(EditTextTest, TypingTable) {
  // clang-format off
  const TypingCase cases[] = {
      // A value past the range is undone: "105" > 100 leaves "10".
      {"numeric range", 1, 0, 100, 0, kRect, "", "105", "10", 2,
       {TextReport(5, "1"), TextReport(5, "10")}},
      {"numeric filter", 1, 0, 0, 0, kRect, "", "-1a", "-1", 2,
       {TextReport(5, "-"), TextReport(5, "-1"), "id=20185 surface=5 code=24 key=97 extra=0"}},
      // Past eight digits the value saturates instead of wrapping to 0.
      {"hex range saturates", 3, 0, 0x7FFFFFFF, 0, kRect, "", "1000000000", "10000000", 8, {}},
      {"hex filter", 3, 0, 0, 0, kRect, "", "aFg", "aF", 2,
       {TextReport(5, "a"), TextReport(5, "aF"), "id=20185 surface=5 code=24 key=103 extra=0"}},
      // Six cells (two groups of three): the seventh digit goes nowhere.
      {"full grid", 0, 0, 0, kGrid, "(100, 100, 60, 20)", "", "123456 7", "123456", 6, {}},
      {"grid refuses others", 0, 0, 0, kGrid, "(100, 100, 60, 20)", "", "1x2", "12", 2, {}},
      {"backspace at 0", 0, 0, 0, 0, kRect, "ab", "\b", "ab", 0, {TextReport(5, "ab")}},
      {"escape and shift-in ignored", 0, 0, 0, 0, kRect, "", "\x1b\x10q", "q", 1,
       {TextReport(5, "q")}},
      {"enter ignored on one line", 0, 0, 0, 0, kRect, "", "a\rb", "ab", 2, {}},
      {"enter is a line feed in multi-line", 0, 0, 0, kMultiLine, "(100, 100, 200, 100)", "",
       "a\rb", "a\nb", 3, {}},
  };
  // clang-format on
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    runner.FeedExpr("message(20116, u32(0))");
    CSurfEditText* e = Make(5, Payload(c.mode, c.initial, c.minimum, c.maximum), c.rect, c.style);
    ASSERT_NE(e, nullptr);
    runner.TakeReports();
    Type(e, c.typed);
    EXPECT_EQ(Text(e), c.text);
    EXPECT_EQ(e->GetCaret(), c.caret);
    auto reports = EditReports();
    if (!c.reports.empty())
      EXPECT_EQ(reports, c.reports);
    else
      EXPECT_EQ(reports.size(), strlen(c.text) - strlen(c.initial));
  }
}

TEST_F(EditTextTest, FocusByPressPlacesTheCaretAtTheNearestBoundary) {
  CSurfEditText* e = Make(5, Payload(0, "abcdefgh"), kRect);
  runner.TakeReports();
  // Local x 35 lies between boundaries 3 (30) and 4 (40): the first wins.
  EXPECT_EQ(runner.Press(135, 105), 1);
  EXPECT_TRUE(e->IsFocused());
  EXPECT_EQ(e->GetCaret(), 3);
  EXPECT_EQ(e->GetAnchor(), 3);
  EXPECT_EQ(runner.Scene()->GetFocusSurface(), e);
  EXPECT_EQ(e->GetCaretSurface()->GetRect(0), CQVRect(30, 0, 1, 20));
  EXPECT_EQ(EditReports(), std::vector<std::string>{"id=20185 surface=5 code=22"});
  // Measured in one pass: one prefix call, no extent per prefix.
  int prefixBefore = font.prefixCalls, extentsBefore = font.extents;
  EXPECT_EQ(runner.Release(136, 105), 1);
  EXPECT_EQ(e->GetCaret(), 4);  // 36 is nearer 40
  EXPECT_EQ(font.extents - extentsBefore, 0);
  EXPECT_LE(font.prefixCalls - prefixBefore, 2);
  // Dragging selects from the anchor; the selection lies under the text.
  runner.Advance(300);
  EXPECT_EQ(runner.Press(110, 105), 1);
  runner.Move(160, 105);
  runner.Release(160, 105);
  EXPECT_EQ(e->GetAnchor(), 1);
  EXPECT_EQ(e->GetCaret(), 6);
  EXPECT_EQ(Narrow(e->GetSelectedText()), "bcdef");
  EXPECT_EQ(e->GetSelectionSurface()->GetRect(0), CQVRect(10, 0, 50, 20));
  EXPECT_EQ(e->GetSelectionSurface()->GetAlpha(), 255u);
  // Typing replaces the selection.
  Type(e, "X");
  EXPECT_EQ(Text(e), "aXgh");
  EXPECT_EQ(Narrow(e->GetSelectedText()), "");
}

TEST_F(EditTextTest, DoubleClickSelectsAll) {
  CSurfEditText* e = Make(5, Payload(0, "hello"), kRect);
  runner.Press(120, 105);
  runner.Release(120, 105);
  EXPECT_EQ(e->GetCaret(), 2);
  runner.Advance(150);
  runner.Press(120, 105);
  runner.Release(120, 105);
  EXPECT_EQ(e->GetAnchor(), 0);
  EXPECT_EQ(e->GetCaret(), 5);
  EXPECT_EQ(Narrow(e->GetSelectedText()), "hello");
  // A release 200 ms later places the caret again.
  runner.Advance(200);
  runner.Press(130, 105);
  runner.Release(130, 105);
  EXPECT_EQ(e->GetCaret(), 3);
  EXPECT_EQ(e->GetAnchor(), 3);
}

TEST_F(EditTextTest, PressesOutsideOrDisabledAreNotTaken) {
  CSurfEditText* e = Make(5, Payload(0, "abc"), kRect);
  EXPECT_NE(runner.Press(90, 105), 1);
  EXPECT_FALSE(e->IsFocused());
  EXPECT_EQ(runner.QueryCursor(150, 105), 2);
  e->SetEnabled(0);
  EXPECT_EQ(runner.QueryCursor(150, 105), 0);
  runner.Press(150, 105);
  EXPECT_FALSE(e->IsFocused());
  EXPECT_EQ(runner.HitTest(150, 105), 0);
  e->SetEnabled(1);
  EXPECT_EQ(runner.HitTest(150, 105), 1);
}

TEST_F(EditTextTest, FocusReportsBlinkAndQueuedFocus) {
  CSurfEditText* e = Make(5, Payload(0, "abc"), kRect);
  runner.TakeReports();
  // 20185 sub-code 25 asks the window to queue a focus-in; 26 only when
  // focused.
  runner.FeedExpr("edit_focus(5, 26)");
  runner.FeedExpr("edit_focus(5, 25)");
  ASSERT_EQ(runner.host.focusIn.size(), 1u);
  EXPECT_EQ(runner.host.focusIn[0], e);
  EXPECT_TRUE(runner.host.focusOut.empty());
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    e->SetFocus();
  }
  // SetFocus selects the whole text.
  EXPECT_EQ(e->GetAnchor(), 0);
  EXPECT_EQ(e->GetCaret(), 3);
  EXPECT_EQ(runner.Scene()->CountTimers(e), 1);
  runner.FeedExpr("edit_focus(5, 25)");
  EXPECT_EQ(runner.host.focusIn.size(), 1u);
  runner.FeedExpr("edit_focus(5, 26)");
  EXPECT_EQ(runner.host.focusOut.size(), 1u);
  // Blink: 750 ms on, 250 off.
  runner.Advance(300);
  std::vector<uint32_t> alphas;
  for (int i = 0; i < 4; ++i) {
    runner.Advance(250);
    alphas.push_back(e->GetCaretSurface()->GetAlpha());
  }
  EXPECT_EQ(std::count(alphas.begin(), alphas.end(), 0u), 1);
  EXPECT_EQ(std::count(alphas.begin(), alphas.end(), 255u), 3);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    e->KillFocus();
  }
  EXPECT_EQ(runner.Scene()->CountTimers(e), 0);
  EXPECT_EQ(EditReports(),
            (std::vector<std::string>{"id=20185 surface=5 code=22", "id=20185 surface=5 code=23"}));
}

TEST_F(EditTextTest, TabMovesFocusAndShiftTabWithoutPreviousReports) {
  CSurfEditText* a = Make(5, Payload(0, "a"), kRect);
  CSurfEditText* b = Make(6, Payload(0, "b"), "(100, 200, 200, 20)");
  a->SetNextEdit(b);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    a->SetFocus();
    runner.TakeReports();
    a->OnChar(9, 0);
  }
  EXPECT_FALSE(a->IsFocused());
  EXPECT_TRUE(b->IsFocused());
  EXPECT_EQ(runner.Scene()->GetFocusSurface(), b);
  EXPECT_EQ(EditReports(),
            (std::vector<std::string>{"id=20185 surface=5 code=23", "id=20185 surface=6 code=22"}));
  b->OnChar(9, 1);
  EXPECT_EQ(EditReports(), std::vector<std::string>{"id=20185 surface=6 code=24 key=9 extra=1"});
  EXPECT_TRUE(b->IsFocused());
  // A disabled next edit text is skipped: the Tab is reported.
  b->SetNextEdit(a);
  a->SetEnabled(0);
  b->OnChar(9, 0);
  EXPECT_EQ(EditReports(), std::vector<std::string>{"id=20185 surface=6 code=24 key=9 extra=0"});
}

TEST_F(EditTextTest, KeysMoveDeleteAndReport) {
  CSurfEditText* e = Make(5, Payload(1, "12345"), kRect);
  runner.TakeReports();
  e->OnKeyDown(37, 0);
  EXPECT_EQ(e->GetCaret(), 0);
  for (int i = 0; i < 7; ++i) e->OnKeyDown(39, 0);
  EXPECT_EQ(e->GetCaret(), 5);
  e->OnKeyDown(37, 0);
  e->OnKeyDown(37, 0);
  e->OnKeyDown(46, 0);  // forward delete
  EXPECT_EQ(Text(e), "1235");
  e->OnKeyDown(38, 0);  // one line: ignored
  e->OnKeyDown(33, 7);
  // The decimal key makes the next "." a report instead of a character.
  e->OnKeyDown(190, 0);
  Type(e, "..");
  EXPECT_EQ(Text(e), "123.5");
  EXPECT_EQ(EditReports(),
            (std::vector<std::string>{
                TextReport(5, "1235"), "id=20185 surface=5 code=24 key=33 extra=7",
                "id=20185 surface=5 code=24 key=46 extra=0", TextReport(5, "123.5")}));
  // Read-only: nothing typed or deleted until the command clears it.
  runner.FeedExpr("message(20120, command(5, 0x80000, 1))");
  Type(e, "9\b");
  e->OnKeyDown(46, 0);
  EXPECT_EQ(Text(e), "123.5");
  EXPECT_TRUE(EditReports().empty());
  runner.FeedExpr("message(20120, command(5, 0x80000, 0))");
  Type(e, "9");
  EXPECT_EQ(Text(e), "123.95");
}

TEST_F(EditTextTest, QuietEditBoxNeverReportsAndTellsItsListener) {
  struct Listener : CSurfRect, CEditTextListener {
    Listener() : CSurfRect(nullptr, 40, CQVRect(0, 0, 300, 300), CQVRect(0, 0, 300, 300), 0, 1) {}
    void OnEditFocus(CSurfEditText*) override { ++focus; }
    void OnTextChanged(CSurfEditText*) override { ++changes; }
    int focus = 0, changes = 0;
  };
  auto* box = new Listener;
  CSurfEditText* e;
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    runner.Root()->AddChild(box);
    e = new CSurfEditText(box, 41, CQVRect(10, 10, 200, 20), CQVRect(10, 10, 200, 20),
                          CQVString("x"), 20);
    box->AddChild(e);
  }
  EXPECT_EQ(e->GetKind(), 6u);
  EXPECT_EQ(e->GetCaretSurface()->GetAlpha(), 0u);
  runner.Press(25, 15);  // after the "x"
  Type(e, "yz\b");
  e->OnKeyDown(99, 0);
  e->OnChar(9, 1);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    e->KillFocus();
  }
  EXPECT_EQ(box->focus, 1);
  EXPECT_EQ(box->changes, 3);
  EXPECT_EQ(Text(e), "xy");
  for (const std::string& r : runner.TakeReports())
    EXPECT_EQ(r.rfind("id=20185", 0), std::string::npos) << r;
  // The keyboard's form shows its caret and has no listener.
  CSurfEditText k(CSurfEditText::KeyboardForm{}, nullptr, 1, CQVRect(0, 0, 1, 1),
                  CQVRect(0, 0, 1, 1), CQVString(""), 16);
  EXPECT_EQ(k.GetCaretSurface()->GetAlpha(), 255u);
}

TEST_F(EditTextTest, PasswordMaskShowsTheLastCharacterForOneSecond) {
  CSurfEditText* e = Make(5, Payload(0, ""), kRect);
  e->SetPasswordFlags(CSurfEditText::PASSWORD_MASK);
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    e->SetFocus();
  }
  Type(e, "abc");
  std::wstring shown = (const wchar_t*)e->GetDisplayText();
  EXPECT_EQ(shown, std::wstring(L"\u25CF\u25CF") + L"c");
  runner.Advance(750);
  EXPECT_EQ(std::wstring((const wchar_t*)e->GetDisplayText()),
            std::wstring(L"\u25CF\u25CF") + L"c");
  runner.Advance(500);
  EXPECT_EQ(std::wstring((const wchar_t*)e->GetDisplayText()), std::wstring(3, L'\u25CF'));
  // Reports carry the raw text.
  auto reports = EditReports();
  EXPECT_EQ(reports.back(), TextReport(5, "abc"));
}

TEST_F(EditTextTest, SingleLineScrollsToKeepTheCaretInView) {
  // 100 wide, one "W" (10) of room kept: at most 9 cells before the caret.
  CSurfEditText* e = Make(5, Payload(0, ""), "(100, 100, 100, 20)");
  Type(e, "abcdefghijkl");
  EXPECT_GT(e->GetFirstVisibleChar(), 0);
  EXPECT_EQ(Narrow(e->GetDisplayText()),
            std::string("abcdefghijkl").substr(e->GetFirstVisibleChar()));
  EXPECT_LE((12 - e->GetFirstVisibleChar()) * 10, 100);
  for (int i = 0; i < 12; ++i) e->OnKeyDown(37, 0);
  EXPECT_EQ(e->GetFirstVisibleChar(), 0);
  EXPECT_EQ(e->GetCaretSurface()->GetRect(0).x, 0);
  for (int i = 0; i < 12; ++i) e->OnKeyDown(39, 0);
  int first = e->GetFirstVisibleChar();
  EXPECT_EQ(e->GetCaretSurface()->GetRect(0).x, (12 - first) * 10);
  EXPECT_LE((12 - first) * 10, 90);
  // Deleting scrolls back left.
  Type(e, "\b\b\b\b\b\b");
  EXPECT_LT(e->GetFirstVisibleChar(), first);
}

TEST_F(EditTextTest, MultiLineLayout) {
  CSurfEditText* e = Make(5, Payload(0, "ab"), "(100, 100, 100, 60)", kMultiLine);
  runner.Press(150, 105);  // past the end: no selection
  Type(e, "\r");
  // Ending in a line feed: an empty last line, the caret at its start.
  ASSERT_EQ(e->GetLines().size(), 2u);
  EXPECT_EQ(e->GetLines()[1]->Length(), 0);
  EXPECT_EQ(e->GetCaretSurface()->GetRect(0), CQVRect(0, 20, 1, 20));
  // Twelve cells wrap into lines of ten.
  Type(e, "0123456789xy");
  ASSERT_EQ(e->GetLines().size(), 3u);
  EXPECT_EQ(e->GetLines()[1]->Length(), 10);
  EXPECT_EQ(e->GetCaretSurface()->GetRect(0), CQVRect(20, 40, 1, 20));
  // Up keeps x; the press maps x 25 to the nearer boundary after its tie rule.
  e->OnKeyDown(38, 0);
  EXPECT_EQ(e->GetCaret(), 5);
  e->OnKeyDown(38, 0);
  EXPECT_EQ(e->GetCaret(), 2);  // "ab" + line feed: past the end stays before it
  e->OnKeyDown(38, 0);
  EXPECT_EQ(e->GetCaret(), 2);
  runner.Press(125, 125);
  EXPECT_EQ(e->GetCaret(), 6);  // tie at 25 goes right: 3 + 3
  runner.Advance(300);
  runner.Press(199, 159);
  EXPECT_EQ(e->GetCaret(), 15);  // past the end of the last line
  // Three lines fit in 60: the wheel does nothing with three lines.
  EXPECT_EQ(runner.Wheel(150, 130, -120), 0);
  Type(e, "\r\r");
  EXPECT_EQ(e->GetLines().size(), 5u);
  EXPECT_EQ(e->GetFirstVisibleLine(), 0);
  e->OnKeyDown(37, 0);  // keeps the caret's line visible
  EXPECT_EQ(e->GetFirstVisibleLine(), 1);
  EXPECT_EQ(runner.Wheel(150, 130, -120), 1);
  EXPECT_EQ(e->GetFirstVisibleLine(), 2);
  EXPECT_EQ(runner.Wheel(150, 130, -120), 0);
  EXPECT_EQ(runner.Wheel(150, 130, 120), 1);
  EXPECT_EQ(e->GetFirstVisibleLine(), 1);
}

TEST_F(EditTextTest, MultiLineGlyphWiderThanTheBox) {
  CSurfEditText* e = Make(5, Payload(0, "abc"), "(100, 100, 5, 60)", kMultiLine);
  e->OnKeyDown(39, 0);
  ASSERT_EQ(e->GetLines().size(), 3u);
  for (CEditTextLine* line : e->GetLines()) EXPECT_EQ(line->Length(), 1);
}

TEST_F(EditTextTest, ZeroLineHeightDividesNothing) {
  CSurfEditText* lines = Make(5, Payload(0, "a\\nb", 0, 0, 0), "(100, 100, 100, 60)", kMultiLine);
  CSurfEditText* grid = Make(6, Payload(0, "12", 0, 0, 0), "(100, 200, 100, 60)", kGrid);
  for (CSurfEditText* e : {lines, grid}) {
    {
      CSurfHold hold(runner.Scene()->GetRenderLock());
      e->SetFocus();
    }
    e->OnKeyDown(38, 0);
    e->OnKeyDown(40, 0);
    EXPECT_EQ(e->GetFirstVisibleLine(), 0);
    EXPECT_EQ(e->GetCaretSurface()->GetRect(0).y, 0);
    EXPECT_EQ(runner.Wheel(150, e == lines ? 130 : 230, -120), 0);
    runner.Press(150, e == lines ? 150 : 250);
    EXPECT_EQ(e->GetCaret(), 0);
  }
  EXPECT_EQ(grid->GetCaretSurface()->GetRect(0), CQVRect(0, 0, 1, 0));
}

TEST_F(EditTextTest, GridPressesAndCaret) {
  // Cells 10 wide in groups of three: 9 cells a row in 95, lines 20.
  CSurfEditText* e = Make(5, Payload(0, "0123456789AB"), "(100, 100, 95, 60)", kGrid);
  runner.Press(100 + 14, 100 + 25);
  EXPECT_EQ(e->GetCaret(), 10);
  EXPECT_EQ(e->GetCaretSurface()->GetRect(0), CQVRect(10, 20, 1, 20));
  // Past the last character: the end of the text.
  runner.Advance(300);
  runner.Press(100 + 80, 100 + 55);
  EXPECT_EQ(e->GetCaret(), 12);
  EXPECT_EQ(runner.HitTest(150, 110), 1);
}

TEST_F(EditTextTest, PayloadUpdatesAndHostileValues) {
  CSurfEditText* e = Make(5, Payload(1, "42", -5, 50), kRect);
  EXPECT_EQ(e->GetEditMode(), 1);
  EXPECT_EQ(e->GetMinimum(), -5);
  EXPECT_EQ(e->GetMaximum(), 50);
  EXPECT_EQ(Text(e), "42");
  EXPECT_EQ(e->GetLineHeight(0), 20);
  e->OnKeyDown(39, 0);
  e->OnKeyDown(39, 0);
  // Line heights are held to 0..2048; a shorter text pulls the caret in.
  runner.FeedExpr("message(20117, u32(5) + " + Payload(0, "x", 0, 0, 100000) + ")");
  EXPECT_EQ(e->GetLineHeight(0), 2048);
  EXPECT_EQ(e->GetCaret(), 1);
  runner.FeedExpr("message(20117, u32(5) + " + Payload(0, "x", 0, 0, -7) + ")");
  EXPECT_EQ(e->GetLineHeight(1), 0);
  // A payload cut short changes nothing.
  runner.FeedExpr("message(20117, u32(5) + " + Payload(1, "zzz", 0, 9) + "[:-3])");
  EXPECT_EQ(Text(e), "x");
  EXPECT_EQ(e->GetEditMode(), 0);
  // Multi-line drops carriage returns.
  CSurfEditText* m = Make(6, "edit_payload(0, 'a\\r\\nb')", "(0, 0, 100, 60)", kMultiLine);
  EXPECT_EQ(Text(m), "a\nb");
}

TEST_F(EditTextTest, DeletionForgetsTheFocus) {
  CSurfEditText* e = Make(5, Payload(0, "abc"), kRect);
  runner.Press(110, 105);
  ASSERT_EQ(runner.Scene()->GetFocusSurface(), e);
  runner.FeedExpr("message(20116, u32(0))");
  {
    CSurfHold hold(runner.Scene()->GetRenderLock());
    runner.Scene()->EmptyGarbage();
  }
  EXPECT_EQ(runner.Scene()->GetFocusSurface(), nullptr);
}

TEST_F(EditTextTest, ATextAStringCannotHoldIsRefusedWhole) {
  CSurfEditText* e = Make(5, Payload(0, ""), kRect);
  // 8-bit texts hold 19,999 characters, wide ones 4,999.
  e->SetText(CQVString(std::string(6000, 'a').c_str()));
  runner.TakeReports();
  e->OnKeyDown(39, 0);
  Type(e, "b");
  EXPECT_EQ(e->GetEditText().GetLength(), 6001);
  std::wstring wide(CQVString::kMaxWChars, L'\u00e9');
  wide[0] = L'\u20ac';
  e->SetText(CQVString(wide.c_str()));
  ASSERT_EQ(e->GetEditText().GetLength(), CQVString::kMaxWChars);
  runner.TakeReports();
  Type(e, "c");
  EXPECT_EQ(e->GetEditText().GetLength(), CQVString::kMaxWChars);
  EXPECT_EQ(e->GetCaret(), 2);  // where it was
  EXPECT_TRUE(EditReports().empty());
}

}  // namespace
