// Edit-text arithmetic, the keyboard's placement and the key-state block.
#include "surf/surf_editlayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "comm/qvmsg.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_keystate.h"

using namespace editlayout;

namespace {

std::vector<uint32_t> Chars(const std::string& s) {
  return std::vector<uint32_t>(s.begin(), s.end());
}

// Prefix widths of a text whose every character is w wide.
std::vector<int32_t> FixedPrefix(int count, int32_t w) {
  std::vector<int32_t> p((size_t)count + 1);
  for (int n = 0; n <= count; ++n) p[(size_t)n] = n * w;
  return p;
}

// The font server's CharsThatFit for characters 10 wide.
int FitTen(const uint32_t*, int count, int width) {
  return std::min(count, width / 10);
}

TEST(EditLayout, GridMetricsWithoutGlyphsOrLineHeightAreZero) {
  const struct {
    int32_t w, h, advance, line;
    bool glyphs, five;
    int32_t cellsPerRow, rows;
  } cases[] = {
      {300, 100, 10, 20, false, false, 0, 0}, {300, 100, 10, 0, true, false, 0, 0},
      {300, 100, 0, 20, true, false, 0, 0},   {300, 100, 10, -5, true, false, 0, 0},
      {300, 100, 10, 20, true, false, 30, 5},  // ten groups of 3
      {300, 100, 10, 20, true, true, 30, 5},   // six groups of 5
      {95, 100, 10, 20, true, false, 9, 5},    // three whole groups fit
      {10, 5, 10, 20, true, true, 5, 1},       // at least one group, one row
  };
  for (const auto& c : cases) {
    GridMetrics g = ComputeGrid(c.w, c.h, c.advance, c.line, c.glyphs, c.five);
    EXPECT_EQ(g.cellsPerRow, c.cellsPerRow) << c.w << " " << c.line;
    EXPECT_EQ(g.rows, c.rows) << c.w << " " << c.line;
    // Nothing divides by the zero metrics.
    // Column (55 + 5) / 10 of row 1.
    EXPECT_EQ(GridIndexAtPoint(g, 55, 30, c.line, 40), g.Valid() ? 6 + g.cellsPerRow : 0);
    CQVRect caret = GridCaretRect(g, 37, c.line);
    if (!g.Valid()) EXPECT_EQ(caret, CQVRect(0, 0, 1, c.line));
  }
}

TEST(EditLayout, GridCellsAndPresses) {
  GridMetrics g = ComputeGrid(95, 100, 10, 20, true, false);  // 9 cells a row
  EXPECT_EQ(GridCaretRect(g, 0, 20), CQVRect(0, 0, 1, 20));
  EXPECT_EQ(GridCaretRect(g, 10, 20), CQVRect(10, 20, 1, 20));
  // The nearer cell boundary: x 14 is nearer 10 than 20, x 15 goes right.
  EXPECT_EQ(GridIndexAtPoint(g, 14, 25, 20, 100), 10);
  EXPECT_EQ(GridIndexAtPoint(g, 15, 25, 20, 100), 11);
  // A press past the last character maps to the end of the text.
  EXPECT_EQ(GridIndexAtPoint(g, 80, 85, 20, 12), 12);
  EXPECT_EQ(GridIndexAtPoint(g, -50, -50, 20, 12), 0);
  // Selections: partial first and last rows; rows between run to cell 8.
  auto bands = GridSelectionBands(g, 4, 20);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].row, 0);
  EXPECT_EQ(bands[0].firstCell, 4);
  EXPECT_EQ(bands[0].cells, 4);
  EXPECT_EQ(bands[1].firstCell, 0);
  EXPECT_EQ(bands[1].cells, 8);
  EXPECT_EQ(bands[2].row, 2);
  EXPECT_EQ(bands[2].cells, 2);
  // Rows below the grid are not drawn.
  EXPECT_EQ(GridSelectionBands(g, 0, 1000).back().row, 4);
  EXPECT_TRUE(IsGridCharacter(' '));
  EXPECT_TRUE(IsGridCharacter('f'));
  EXPECT_FALSE(IsGridCharacter('g'));
}

TEST(EditLayout, SingleLineCaret) {
  auto prefix = FixedPrefix(5, 8);  // display text of 5 characters
  EXPECT_EQ(SingleLineOffset(100, 40, 0), 0);
  EXPECT_EQ(SingleLineOffset(100, 40, 0x02), 30);
  EXPECT_EQ(SingleLineCaretX(prefix, 30, 0, 0), 30);
  EXPECT_EQ(SingleLineCaretX(prefix, 0, 3, 0), 24);
  // Scrolled by 2: index 4 is the second display character's end.
  EXPECT_EQ(SingleLineCaretX(prefix, 0, 4, 2), 16);
  // Before the first visible character, and past the display text.
  EXPECT_EQ(SingleLineCaretX(prefix, 0, 1, 2), 0);
  EXPECT_EQ(SingleLineCaretX(prefix, 0, 50, 0), 40);
}

TEST(EditLayout, WrapLines) {
  const struct {
    const char* text;
    int32_t width;
    std::vector<int32_t> lines;
  } cases[] = {
      {"", 100, {}},
      {"abc", 100, {3}},
      {"ab\ncd", 100, {3, 2}},
      {"ab\n", 100, {3, 0}},  // a final line feed: an empty line follows
      {"ab\r\ncd", 100, {3, 1, 2}},
      {"abcdefg", 30, {3, 3, 1}},
      {"abc", 5, {1, 1, 1}},  // a glyph wider than the box still makes a line
      {"\n\n", 100, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    auto chars = Chars(c.text);
    EXPECT_EQ(WrapLines(chars.data(), (int)chars.size(), c.width, FitTen), c.lines) << c.text;
  }
}

TEST(EditLayout, LineIndexAtXTies) {
  auto prefix = FixedPrefix(3, 10);
  const struct {
    int32_t x;
    bool lf;
    int32_t index;
  } cases[] = {
      {-5, false, 0}, {4, false, 0},  {5, false, 1},  // a tie goes to the next index
      {6, false, 1},  {14, false, 1}, {25, false, 3}, {29, false, 3},
      {30, false, 3}, {99, false, 3}, {99, true, 2},  // not after the line feed
  };
  for (const auto& c : cases) EXPECT_EQ(LineIndexAtX(prefix, c.lf, c.x), c.index) << c.x;
  EXPECT_EQ(LineIndexAtX({0}, false, 7), 0);
}

TEST(EditLayout, LocateIndexAcrossLines) {
  // "ab\ncd\n": two lines ending in line feeds and the empty line after.
  std::vector<int32_t> lengths{3, 3, 0};
  std::vector<bool> lf{true, true, false};
  EXPECT_EQ(LocateIndex(lengths, lf, 0).line, 0);
  EXPECT_EQ(LocateIndex(lengths, lf, 2).offset, 2);
  // After a line feed the caret sits at x 0 of the next line.
  LinePos p = LocateIndex(lengths, lf, 3);
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.offset, 0);
  p = LocateIndex(lengths, lf, 6);
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(p.offset, 0);
  // A wrapped line without a line feed keeps its end on the same line.
  p = LocateIndex({3, 3}, {false, false}, 3);
  EXPECT_EQ(p.line, 0);
  EXPECT_EQ(p.offset, 3);
  EXPECT_EQ(LocateIndex({}, {}, 4).line, 0);
  EXPECT_EQ(LocateIndex({3}, {false}, 40).offset, 3);
}

TEST(EditLayout, VerticalScroll) {
  EXPECT_EQ(KeepLineVisible(0, 2, 4), 0);
  EXPECT_EQ(KeepLineVisible(3, 2, 4), 2);
  EXPECT_EQ(KeepLineVisible(0, 6, 4), 3);
  EXPECT_EQ(KeepLineVisible(5, 6, 4), 5);
  // Fewer lines than fit: the wheel does nothing.
  EXPECT_EQ(WheelScroll(0, 3, 4, -120), -1);
  EXPECT_EQ(WheelScroll(0, 6, 4, -120), 1);
  EXPECT_EQ(WheelScroll(2, 6, 4, -120), -1);
  EXPECT_EQ(WheelScroll(2, 6, 4, 120), 1);
  EXPECT_EQ(WheelScroll(0, 6, 4, 120), -1);
}

int Scale1(int n) {
  return n;
}

TEST(EditLayout, KeyboardPlacement) {
  KeyboardPlan p = PlanKeyboard(1024, 640, true, false, true, nullptr, nullptr, Scale1);
  EXPECT_EQ(p.bar, CQVRect(0, 0, 1024, 50));
  EXPECT_EQ(p.barLine, CQVRect(0, 50, 1024, 1));
  EXPECT_EQ(p.close, CQVRect(976, 2, 46, 46));
  EXPECT_EQ(p.label, CQVRect(8, 0, 966, 50));
  // Without a target: at most 800 x 40, centred.
  EXPECT_EQ(p.field, CQVRect(112, 300, 800, 40));
  EXPECT_EQ(p.edit, CQVRect(122, 300, 780, 40));
  // Over a target, unless centred.
  CQVRect target(100, 300, 200, 30), anchor(500, 100, 100, 20);
  p = PlanKeyboard(1024, 640, true, false, false, &target, nullptr, Scale1);
  EXPECT_EQ(p.field, CQVRect(90, 295, 220, 40));
  p = PlanKeyboard(1024, 640, true, false, true, &target, nullptr, Scale1);
  EXPECT_EQ(p.field, CQVRect(112, 300, 800, 40));
  // An anchor wins over the target.
  p = PlanKeyboard(1024, 640, true, false, false, &target, &anchor, Scale1);
  EXPECT_EQ(p.field, CQVRect(490, 90, 120, 40));
  // An icon takes a square at the left and a gap; scale 2 doubles lengths.
  p = PlanKeyboard(2048, 1280, true, true, true, nullptr, nullptr, [](int n) { return 2 * n; });
  EXPECT_EQ(p.close, CQVRect(1952, 4, 92, 92));
  EXPECT_EQ(p.icon, CQVRect(224, 600, 80, 80));
  EXPECT_EQ(p.field, CQVRect(336, 600, 1488, 80));
  // Without a bar the close button sits at the top left.
  p = PlanKeyboard(1024, 640, false, false, true, nullptr, nullptr, Scale1);
  EXPECT_EQ(p.close, CQVRect(8, 8, 200, 50));
  EXPECT_TRUE(p.bar.IsEmpty());
}

TEST(EditLayout, TextEntryShift) {
  // H 600, k + m = 68.
  EXPECT_EQ(TextEntryShift(600, 100, 40, 60, 8), 0);
  EXPECT_EQ(TextEntryShift(600, 400, 40, 60, 8), 300 - 440);
  EXPECT_EQ(TextEntryShift(600, 20, 40, 60, 8), 48);
  EXPECT_EQ(TextEntryShift(600, 68, 232, 60, 8), 0);  // both edges exactly
  // A hostile position does not overflow.
  EXPECT_EQ(TextEntryShift(600, std::numeric_limits<int32_t>::max(), 100, 60, 8),
            (int32_t)(300 - ((int64_t)std::numeric_limits<int32_t>::max() + 100)));
  EXPECT_EQ(TextEntryShift(600, std::numeric_limits<int32_t>::min(), 0, 60, 8),
            std::numeric_limits<int32_t>::max());
}

std::vector<uint8_t> KeyStateFrame(const std::string& label, int words = 9) {
  std::string values;
  for (int i = 1; i <= words; ++i) values += std::to_string(0x1000 * i + i) + ",";
  return surftest::Wire("message(21203, u32(" + values + ") + qvstring('" + label + "'))");
}

TEST(KeyState, ValuesGoToTheirOffsetsAndTheLabelIsCut) {
  std::string label(70, 'a');
  for (size_t i = 0; i < label.size(); ++i) label[i] = (char)('A' + i % 26);
  auto frame = KeyStateFrame(label);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  KeyStateBlock block;
  memset(block.bytes, 0xEE, sizeof(block.bytes));
  ReadKeyState(&msg, &block);
  const uint32_t offsets[9] = {0, 4, 8, 32, 12, 16, 20, 24, 28};
  for (int v = 1; v <= 9; ++v) {
    uint32_t expected = 0x1000u * v + v;
    EXPECT_EQ(block.Value(v), expected) << v;
    const uint8_t* b = block.bytes + offsets[v - 1];
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24, expected) << v;
  }
  EXPECT_EQ(block.AnchorId(), 0x8008u);
  for (uint32_t o = 36; o < 300; ++o) ASSERT_EQ(block.bytes[o], 0) << o;
  for (int i = 0; i < 63; ++i) EXPECT_EQ(block.Word(300 + 4 * i), (uint32_t)label[i]) << i;
  for (uint32_t o = 300 + 4 * 63; o < KeyStateBlock::kSize; ++o) ASSERT_EQ(block.bytes[o], 0);
  CQVString read = block.Label();
  EXPECT_EQ(read.GetLength(), 63);
  EXPECT_EQ(std::string((char*)read), label.substr(0, 63));
}

TEST(KeyState, ShortOrMissingInput) {
  KeyStateBlock block;
  memset(block.bytes, 0xEE, sizeof(block.bytes));
  ReadKeyState(nullptr, &block);
  EXPECT_EQ(block.bytes[0], 0xEE);
  ReadKeyState(nullptr, nullptr);
  // Three values and no string: the rest is cleared.
  auto frame = surftest::Wire("message(21203, u32(5, 6, 7))");
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  ReadKeyState(&msg, &block);
  EXPECT_EQ(block.Value(3), 7u);
  for (int v = 4; v <= 9; ++v) EXPECT_EQ(block.Value(v), 0u);
  EXPECT_EQ(block.Label().GetLength(), 0);
  EXPECT_EQ(block.Value(0), 0u);
  EXPECT_EQ(block.Value(10), 0u);
}

}  // namespace
