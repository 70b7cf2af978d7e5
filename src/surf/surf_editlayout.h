// The arithmetic of editable texts, free of surfaces and fonts: grid metrics
// and cells, caret positions and point mapping from prefix widths, line
// wrapping and vertical caret motion, range parsing, and the placement of
// the on-screen keyboard's parts. CSurfEditText, CKeyboardHeader and
// CSurfTextEntry hold the state and measure through the font server; these
// functions decide where things go.
//
// Widths come as prefix tables: prefix[n] is the width of the first n
// characters, n = 0..count (count + 1 entries), measured in one pass, so a
// press in a long text costs one walk over it instead of one measure per
// prefix.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "util/qvrect.h"

namespace editlayout {

// --- Hexadecimal grid --------------------------------------------------------
struct GridMetrics {
  int32_t width = 0, height = 0;
  int32_t cellWidth = 0, group = 0, groupWidth = 0;
  int32_t columns = 0, cellsPerRow = 0, rows = 0;
  // Every metric is 0 without glyphs or with a zero cell or line height: no
  // cell can be placed then.
  bool Valid() const { return cellsPerRow > 0 && rows > 0; }
  int64_t Cells() const { return (int64_t)cellsPerRow * rows; }
};
// fiveGroups: groups of 5 cells (style 0x100000), else 3.
GridMetrics ComputeGrid(int32_t width, int32_t height, int32_t widestAdvance, int32_t lineHeight,
                        bool haveGlyphs, bool fiveGroups);
// Caret rectangle {column x cell width, row x line height, 1, line height}.
CQVRect GridCaretRect(const GridMetrics& g, int32_t caret, int32_t lineHeight);
// Index of a local point, clamped to 0..length; 0 for invalid metrics.
int32_t GridIndexAtPoint(const GridMetrics& g, int32_t x, int32_t y, int32_t lineHeight,
                         int32_t length);
// Characters a grid edit text accepts (space, digits, A-F, a-f).
bool IsGridCharacter(uint32_t c);
// 0..15 for a hexadecimal digit, else -1.
int HexDigitValue(uint32_t c);
// One selection band per row: x and width in cells.
struct GridBand {
  int32_t row, firstCell, cells;
};
std::vector<GridBand> GridSelectionBands(const GridMetrics& g, int32_t start, int32_t end);

// The part of r inside a box of width x height at the origin: the visible
// text area. A rectangle outside it becomes an empty one at the nearest edge.
CQVRect ClipToBox(const CQVRect& r, int32_t width, int32_t height);

// --- Single line ---------------------------------------------------------------
// Offset of the text inside the rectangle: centred with alignment bit 0x02.
int32_t SingleLineOffset(int32_t rectWidth, int32_t displayWidth, uint32_t alignment);
// Caret x of index i with the display starting at firstVisible.
int32_t SingleLineCaretX(const std::vector<int32_t>& prefix, int32_t offset, int32_t i,
                         int32_t firstVisible);

// --- Multi-line ----------------------------------------------------------------
// How many leading characters fit in the width (the font server's
// CharsThatFit). The answer for a text's start must not depend on what
// lies more than a few characters past it.
using FitFn = std::function<int(const uint32_t* chars, int count, int width)>;
// Line lengths of the wrapped text: each line ends at a line break (10 or
// 13, included) or where the width is used up, with at least one character
// per line; a text ending in a line feed gets an empty last line. The cost
// grows with the text's length, however long its lines.
std::vector<int32_t> WrapLines(const uint32_t* chars, int count, int32_t width, const FitFn& fit);
// The index a point at x maps to inside one line, from the widths of its
// characters' prefixes (count + 1 entries): the character whose right edge
// passes x, or the next one when x is not strictly nearer its left edge;
// past the end the length, less 1 when the line ends in a line feed.
int32_t LineIndexAtX(const std::vector<int32_t>& prefix, bool endsInLineFeed, int32_t x);
// Which line holds index i, and i's offset within it: an index after a line
// feed moves to the start of the next line.
struct LinePos {
  int32_t line = 0;    // may equal the line count after a final line feed
  int32_t offset = 0;  // characters into that line
};
LinePos LocateIndex(const std::vector<int32_t>& lengths, const std::vector<bool>& endsInLineFeed,
                    int32_t i);
// First visible line after keeping line L in view with V visible lines.
int32_t KeepLineVisible(int32_t first, int32_t line, int32_t visible);
// First visible line after a wheel step (negative delta scrolls down), or
// -1 when nothing scrolls (fewer lines than fit, or at the end).
int32_t WheelScroll(int32_t first, int32_t count, int32_t visible, int16_t delta);

// --- On-screen keyboard ----------------------------------------------------------
// Places the header's parts in one orientation's client rectangle. scale
// maps a design length to pixels. A missing target or anchor is null.
struct KeyboardPlan {
  CQVRect bar, barLine, close, label, icon, field, edit;
};
KeyboardPlan PlanKeyboard(int32_t width, int32_t height, bool hasBar, bool hasIcon, bool centred,
                          const CQVRect* target, const CQVRect* anchor,
                          const std::function<int(int)>& scale);
// Vertical displacement that keeps a target at y, height h visible above a
// keyboard filling the lower half of an overlay of height H; k + m is the
// room kept at the top.
int32_t TextEntryShift(int32_t overlayHeight, int32_t y, int32_t h, int32_t k, int32_t m);

}  // namespace editlayout
