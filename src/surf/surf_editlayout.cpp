#include "surf/surf_editlayout.h"

#include <algorithm>
#include <limits>

namespace editlayout {
namespace {

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return (int32_t)v;
}

}  // namespace

int HexDigitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return (int)(c - '0');
  if (c >= 'A' && c <= 'F') return (int)(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return (int)(c - 'a' + 10);
  return -1;
}

bool IsGridCharacter(uint32_t c) {
  return c == ' ' || HexDigitValue(c) >= 0;
}

// --- Hexadecimal grid --------------------------------------------------------

GridMetrics ComputeGrid(int32_t width, int32_t height, int32_t widestAdvance, int32_t lineHeight,
                        bool haveGlyphs, bool fiveGroups) {
  GridMetrics g;
  if (!haveGlyphs || widestAdvance <= 0 || lineHeight <= 0) return g;
  g.width = width;
  g.height = height;
  g.cellWidth = widestAdvance;
  g.group = fiveGroups ? 5 : 3;
  g.groupWidth = Saturate((int64_t)g.cellWidth * g.group);
  g.columns = std::max(1, width / g.groupWidth);
  g.cellsPerRow = Saturate((int64_t)g.columns * g.group);
  g.rows = std::max(1, height / lineHeight);
  return g;
}

CQVRect GridCaretRect(const GridMetrics& g, int32_t caret, int32_t lineHeight) {
  if (!g.Valid()) return CQVRect(0, 0, 1, lineHeight);
  int64_t column = caret % g.cellsPerRow, row = caret / g.cellsPerRow;
  return CQVRect(Saturate(column * g.cellWidth), Saturate(row * lineHeight), 1, lineHeight);
}

int32_t GridIndexAtPoint(const GridMetrics& g, int32_t x, int32_t y, int32_t lineHeight,
                         int32_t length) {
  if (!g.Valid() || lineHeight <= 0) return 0;
  int64_t column = ((int64_t)x + g.cellWidth / 2) / g.cellWidth;
  int64_t row = (int64_t)y / lineHeight;
  int64_t index = column + row * g.cellsPerRow;
  return (int32_t)std::clamp<int64_t>(index, 0, std::max(0, length));
}

std::vector<GridBand> GridSelectionBands(const GridMetrics& g, int32_t start, int32_t end) {
  std::vector<GridBand> bands;
  if (!g.Valid() || end <= start) return bands;
  int32_t firstRow = start / g.cellsPerRow;
  int32_t lastRow = std::min(end / g.cellsPerRow, g.rows - 1);
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    int32_t from = row == firstRow ? start % g.cellsPerRow : 0;
    int32_t to = row == end / g.cellsPerRow ? end % g.cellsPerRow : g.cellsPerRow - 1;
    if (to > from) bands.push_back(GridBand{row, from, to - from});
  }
  return bands;
}

CQVRect ClipToBox(const CQVRect& r, int32_t width, int32_t height) {
  const int64_t w = std::max(0, width), h = std::max(0, height);
  const int64_t x0 = std::clamp<int64_t>(r.x, 0, w), y0 = std::clamp<int64_t>(r.y, 0, h);
  const int64_t x1 = std::clamp<int64_t>((int64_t)r.x + std::max(0, r.width), x0, w);
  const int64_t y1 = std::clamp<int64_t>((int64_t)r.y + std::max(0, r.height), y0, h);
  return CQVRect((int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0));
}

// --- Single line ---------------------------------------------------------------

int32_t SingleLineOffset(int32_t rectWidth, int32_t displayWidth, uint32_t alignment) {
  if (!(alignment & 0x02)) return 0;
  return Saturate((int64_t)rectWidth / 2 - (int64_t)displayWidth / 2);
}

int32_t SingleLineCaretX(const std::vector<int32_t>& prefix, int32_t offset, int32_t i,
                         int32_t firstVisible) {
  int64_t k = (int64_t)i - firstVisible;
  int64_t length = prefix.empty() ? 0 : (int64_t)prefix.size() - 1;
  if (k <= 0 || prefix.empty()) return offset;
  return Saturate((int64_t)offset + prefix[(size_t)std::min(k, length)]);
}

// --- Multi-line ----------------------------------------------------------------

std::vector<int32_t> WrapLines(const uint32_t* chars, int count, int32_t width, const FitFn& fit) {
  // What fits is asked of the start of the segment, twice as long each time
  // until the answer lies well inside it: a line is found by what is near
  // it, so a segment as long as the whole text costs what its lines cost.
  constexpr int kFirstWindow = 128, kMargin = 32;
  std::vector<int32_t> lines;
  int pos = 0;
  while (pos < count) {
    int segment = 0;
    while (pos + segment < count) {
      uint32_t c = chars[pos + segment++];
      if (c == 10 || c == 13) break;
    }
    int n = segment;
    if (fit) {
      for (int window = std::min(segment, kFirstWindow);; window = std::min(segment, window * 2)) {
        n = fit(chars + pos, window, width);
        if (window == segment || n < window - kMargin) break;
      }
    }
    n = std::clamp(n, 1, segment);
    lines.push_back(n);
    pos += n;
  }
  if (count > 0 && chars[count - 1] == 10) lines.push_back(0);
  return lines;
}

int32_t LineIndexAtX(const std::vector<int32_t>& prefix, bool endsInLineFeed, int32_t x) {
  int32_t count = prefix.empty() ? 0 : (int32_t)prefix.size() - 1;
  for (int32_t j = 0; j < count; ++j) {
    int64_t left = prefix[(size_t)j], right = prefix[(size_t)j + 1];
    if (right > x) return (int64_t)x - left < right - (int64_t)x ? j : j + 1;
  }
  return endsInLineFeed && count > 0 ? count - 1 : count;
}

LinePos LocateIndex(const std::vector<int32_t>& lengths, const std::vector<bool>& endsInLineFeed,
                    int32_t i) {
  LinePos pos;
  if (i <= 0 || lengths.empty()) return pos;
  for (size_t k = 0; k < lengths.size(); ++k) {
    if (i > lengths[k]) {
      i -= lengths[k];
      continue;
    }
    if (i == lengths[k] && k < endsInLineFeed.size() && endsInLineFeed[k])
      return LinePos{(int32_t)k + 1, 0};
    return LinePos{(int32_t)k, i};
  }
  // Past the text: the end of the last line.
  return LinePos{(int32_t)lengths.size() - 1, lengths.back()};
}

int32_t KeepLineVisible(int32_t first, int32_t line, int32_t visible) {
  if (line < visible) return std::min(first, line);
  return std::max(line - visible + 1, std::min(first, line));
}

int32_t WheelScroll(int32_t first, int32_t count, int32_t visible, int16_t delta) {
  if (count < visible) return -1;
  if (delta < 0) return first < count - visible ? first + 1 : -1;
  return first > 0 ? first - 1 : -1;
}

// --- On-screen keyboard ----------------------------------------------------------

KeyboardPlan PlanKeyboard(int32_t width, int32_t height, bool hasBar, bool hasIcon, bool centred,
                          const CQVRect* target, const CQVRect* anchor,
                          const std::function<int(int)>& s) {
  KeyboardPlan p;
  if (hasBar) {
    int32_t bar = s(50), inset = s(2);
    p.bar = CQVRect(0, 0, width, bar);
    p.barLine = CQVRect(0, bar, width, s(1));
    p.close = CQVRect(width - bar + inset, inset, bar - 2 * inset, bar - 2 * inset);
    p.label = CQVRect(s(8), 0, width - bar - s(8), bar);
  } else {
    p.close = CQVRect(s(8), s(8), s(200), s(50));
  }
  CQVRect field(0, 0, width, height);
  field.LimitSize(s(800), s(40));
  if (hasIcon) {
    p.icon = CQVRect(field.x, field.y, field.height, field.height);
    int32_t cut = field.height + s(16);
    field.x += cut;
    field.width -= cut;
  }
  // Over the surface being edited: its own height centred to the field's,
  // a little wider than it.
  auto over = [&](const CQVRect& r) {
    int32_t h = s(40), margin = s(10);
    return CQVRect(r.x - margin, (int32_t)((int64_t)r.y + r.height / 2 - h / 2),
                   r.width + 2 * margin, h);
  };
  if (target && !centred) field = over(*target);
  if (anchor) field = over(*anchor);
  p.field = field;
  p.edit = CQVRect(field.x + s(10), field.y, field.width - 2 * s(10), field.height);
  return p;
}

int32_t TextEntryShift(int32_t overlayHeight, int32_t y, int32_t h, int32_t k, int32_t m) {
  int64_t half = overlayHeight / 2, bottom = (int64_t)y + h, top = (int64_t)k + m;
  if (bottom <= half && y >= top) return 0;
  if (bottom > half) return Saturate(half - bottom);
  return Saturate(top - y);
}

}  // namespace editlayout
