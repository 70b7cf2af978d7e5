#include "graphics/mac_fontserver.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "graphics/dibdc.h"
#include "graphics/glservices.h"
#include "platform/fonts/textfaces.h"
#include "platform/programkind.h"

namespace {

const std::string kFace = "Arial";
const uint16_t kSpace = 0x20;
const uint16_t kLineFeed = 10;

// Corrected sizes of the requested sizes 1..255 (0 = not yet known). Entries
// depend on the size alone, so racing threads store the same value; atomics
// make the lazy filling well defined.
std::atomic<uint32_t> g_correctedSizes[256];

using Units = std::vector<uint16_t>;

bool IsLowSurrogate(uint16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// A cut at `k` must not split a surrogate pair.
int AvoidSplit(const uint16_t* units, int count, int k) {
  if (k > 0 && k < count && IsLowSurrogate(units[k]) && units[k - 1] >= 0xD800 &&
      units[k - 1] <= 0xDBFF)
    return k - 1;
  return k;
}

int TrailingSpaces(const uint16_t* units, int count) {
  int n = 0;
  while (n < count && units[count - 1 - n] == kSpace) n++;
  return n;
}

double SumAdvances(const uint16_t* units, int count, int size) {
  std::vector<textfaces::Glyph> glyphs;
  textfaces::Shape(kFace, units, count, size, &glyphs);
  double w = 0;
  for (const auto& g : glyphs) w += g.advance;
  return w;
}

// What one trailing space adds to a line: the layout leaves trailing spaces
// out of a line's width, and the width of "1 1" less twice "1" puts them back.
double SpaceAllowance(int size) {
  static const uint16_t kOneSpaceOne[] = {'1', ' ', '1'};
  return SumAdvances(kOneSpaceOne, 3, size) - 2 * SumAdvances(kOneSpaceOne, 1, size);
}

// One line's typographic width: its advances without trailing spaces.
double TypographicWidth(const uint16_t* units, int count, int size) {
  return SumAdvances(units, count - TrailingSpaces(units, count), size);
}

// The measure of text at a corrected size: each line (split at line feeds)
// is its width plus trailing spaces by ascent + descent + leading, both
// raised by size / 10; the extent is the widest line by the sum of the line
// heights, each less the leading. An empty line is one line high.
bool MeasureUnits(const uint16_t* units, int count, int size, double* width, double* height) {
  *width = *height = 0;
  textfaces::Metrics m;
  if (count <= 0 || size < 1 || size > CmacFontServer::kMaxSize ||
      !textfaces::GetMetrics(kFace, size, &m))
    return false;
  double pad = size / 10;
  double allowance = -1;
  int start = 0;
  for (int i = 0; i <= count; i++) {
    if (i < count && units[i] != kLineFeed) continue;
    int n = i - start;
    double w = TypographicWidth(units + start, n, size);
    // The viewer's line measure leaves trailing spaces out; its caret makes
    // up for them.
    int trailing = IsViewerProgram() ? 0 : TrailingSpaces(units + start, n);
    if (trailing > 0) {
      if (allowance < 0) allowance = SpaceAllowance(size);
      w += trailing * allowance;
    }
    *width = std::max(*width, w + pad);
    *height += m.ascent + m.descent + m.leading + pad - m.leading;
    start = i + 1;
  }
  return true;
}

// prefix[k]: the advances of the units before unit k, from one shaping of
// the whole text (a glyph counts at its cluster's first unit).
std::vector<double> PrefixAdvances(const Units& units, int size) {
  const int count = (int)units.size();
  std::vector<textfaces::Glyph> glyphs;
  textfaces::Shape(kFace, units.data(), count, size, &glyphs);
  std::vector<double> prefix(count + 1, 0);
  for (const auto& g : glyphs)
    if (g.cluster < (uint32_t)count) prefix[g.cluster + 1] += g.advance;
  for (int k = 1; k <= count; k++) prefix[k] += prefix[k - 1];
  return prefix;
}

int MeasureWidth(const Units& units, int size) {
  double w, h;
  MeasureUnits(units.data(), (int)units.size(), CmacFontServer::CorrectedSize(size), &w, &h);
  return w < 2147483647.0 ? (int)w : 2147483647;
}

// Characters after which the line-break rules require a break.
bool IsHardBreak(uint16_t u) {
  return (u >= 10 && u <= 13) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

int RoundUp4(int v) {
  return (v + 3) & ~3;
}

}  // namespace

std::vector<uint16_t> CmacFontServer::ToUnits(const uint32_t* chars, int count) {
  Units units;
  if (count > 0 && chars) units.reserve(count);
  for (int i = 0; i < count && chars; i++) units.push_back((uint16_t)chars[i]);
  return units;
}

std::vector<uint16_t> CmacFontServer::ToUnits(const CQVString& text) {
  std::vector<uint32_t> chars = ToChars(text);
  return ToUnits(chars.data(), (int)chars.size());
}

int CmacFontServer::LineHeightForSize(int size) {
  textfaces::Metrics m;
  if (!textfaces::GetMetrics(kFace, size, &m)) return 0;
  return (int)(m.ascent + m.descent + 1.5);
}

// Sizes 1..255: the largest size not above the requested one whose line
// height is not above the requested size (the requested size itself when its
// own line height fits; 0 when none does). Other sizes: 8/10 of the size.
int CmacFontServer::CorrectedSize(int size) {
  if (size < 1 || size > 255) return (int)((int64_t)size * 8 / 10);
  uint32_t known = g_correctedSizes[size].load(std::memory_order_relaxed);
  if (known) return (int)known;
  int corrected = 0;
  for (int s = size; s >= 1; s--) {
    if (LineHeightForSize(s) <= size) {
      corrected = s;
      break;
    }
  }
  printf("Corrected font size for %d = %d\n", size, corrected);
  g_correctedSizes[size].store((uint32_t)corrected, std::memory_order_relaxed);
  return corrected;
}

uint64_t CmacFontServer::GetTextExtent(int size, int lineSize, const CQVString& text, int mode,
                                       int flags, int scale, int* halfHeight) {
  std::vector<uint32_t> chars = ToChars(text);
  return GetTextExtent(size, lineSize, chars.data(), (int)chars.size(), mode, flags, 1, halfHeight);
}

uint64_t CmacFontServer::GetTextExtent(int size, int lineSize, const uint32_t* chars, int count,
                                       int mode, int flags, int scale, int* halfHeight) {
  if (halfHeight) *halfHeight = 0;
  const bool viewer = IsViewerProgram();
  if (count < 0 && viewer) {
    if (halfHeight) *halfHeight = 1;
    return ((uint64_t)2 << 32) | 2;
  }
  if (count < 0 || !chars) return 0;
  if (scale < 1) scale = 1;
  int64_t scaled = (int64_t)size * scale;
  if (scaled > kMaxSize) return 0;
  Units units = ToUnits(chars, count);
  double w, h;
  if (!MeasureUnits(units.data(), count, CorrectedSize((int)scaled), &w, &h)) return 0;
  // The viewer rounds its extents half a pixel and more up.
  if (viewer) {
    w += 2.5;
    h += 2.5;
  }
  // Extents beyond 32 bits cannot be reported; such a text is not shown.
  if (w >= 2147483647.0 || h >= 2147483647.0) return 0;
  uint32_t width = (uint32_t)(int)w / scale, height = (uint32_t)(int)h / scale;
  if (halfHeight) *halfHeight = (int)height / 2;
  return ((uint64_t)height << 32) | width;
}

void CmacFontServer::GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count,
                                     int mode, int flags, std::vector<int32_t>* out) {
  out->assign(count > 0 ? (size_t)count + 1 : 1, 0);
  if (count <= 0 || !chars || size > kMaxSize) return;
  const int corrected = CorrectedSize(size);
  textfaces::Metrics m;
  if (corrected < 1 || !textfaces::GetMetrics(kFace, corrected, &m)) return;
  Units units = ToUnits(chars, count);
  // One shaping of the whole text; a glyph counts at its cluster's first
  // unit. Each prefix is then measured as MeasureUnits measures a text:
  // lines split at line feeds, trailing spaces by the allowance, the pad.
  std::vector<double> sum = PrefixAdvances(units, corrected);
  const double pad = corrected / 10;
  const bool viewer = IsViewerProgram();
  double allowance = -1, widest = 0;
  int lineStart = 0, inkEnd = 0;  // inkEnd: after the line's last unit that is not a space
  auto lineWidth = [&](int end) {
    double w = sum[inkEnd] - sum[lineStart];
    if (end > inkEnd && !viewer) {
      if (allowance < 0) allowance = SpaceAllowance(corrected);
      w += (end - inkEnd) * allowance;
    }
    return w;
  };
  for (int k = 1; k <= count; k++) {
    const uint16_t u = units[k - 1];
    if (u == kLineFeed) {
      widest = std::max(widest, lineWidth(k - 1) + pad);
      lineStart = inkEnd = k;
    } else if (u != kSpace) {
      inkEnd = k;
    }
    double w = std::max(widest, lineWidth(k) + pad);
    (*out)[k] = w < 2147483647.0 ? (int32_t)w : 0;
  }
}

void CmacFontServer::GetCaretPositions(int size, int lineSize, const uint32_t* chars, int count,
                                       int flags, std::vector<int32_t>* out) {
  out->assign(count > 0 ? (size_t)count + 1 : 1, 0);
  if (count <= 0 || !chars || size > kMaxSize) return;
  const int corrected = CorrectedSize(size);
  if (corrected < 1) return;
  Units units = ToUnits(chars, count);
  // Drawn glyphs stand at these pens (a line starts again at a line feed);
  // a pen between pixels puts the caret on the pixel it falls in.
  std::vector<double> sum = PrefixAdvances(units, corrected);
  int lineStart = 0;
  for (int k = 1; k <= count; k++) {
    if (units[k - 1] == kLineFeed) lineStart = k;
    const double x = std::floor(sum[k] - sum[lineStart]);
    (*out)[k] = x < 2147483647.0 ? (int32_t)x : 0;
  }
}

int CmacFontServer::CharsThatFit(int size, const uint32_t* chars, int count, int width) {
  if (count <= 0 || !chars) return 0;
  int corrected = CorrectedSize(size);
  if (corrected < 1) return 0;
  Units units = ToUnits(chars, count);
  std::vector<double> prefix = PrefixAdvances(units, corrected);
  auto lineWidth = [&](int k) {
    while (k > 0 && units[k - 1] == kSpace) k--;
    return prefix[k];
  };
  std::vector<textfaces::Break> breaks;
  textfaces::LineBreaks(units.data(), count, &breaks);
  int best = 0;
  for (const auto& b : breaks) {
    if (lineWidth(b.position) > width) break;
    best = b.position;
    if (b.hard) break;
  }
  if (best > 0) return best;
  int k = 1;
  while (k < count && prefix[k + 1] <= width) k++;
  // At least one whole character, never half a surrogate pair.
  int cut = AvoidSplit(units.data(), count, k);
  return cut > 0 ? cut : std::min(count, 2);
}

std::vector<uint16_t> CmacFontServer::LayOut(const std::vector<uint16_t>& units,
                                             const CTextParams& params) {
  int size = (int)params.size, width = (int)params.width;
  if (params.wrapMode != 1) {
    // One line: cut with an ellipsis when it is too wide (without one, at
    // the width: a field being edited shows its text up to its edge). Widths
    // grow with the prefix, so the first prefix wider than the box shows the
    // whole line is, and the cut lies before it: prefixes twice as long each
    // time find it, and a long line costs what its shown part costs.
    const bool ellipsis = !(params.options & CTextParams::OPTION_NO_ELLIPSIS);
    if (units.size() < 4 && ellipsis) return units;
    const int count = (int)units.size();
    int wider = count;  // a prefix length that is wider than the box
    for (int n = 64; n < count; n *= 2) {
      const int cut = AvoidSplit(units.data(), count, n);
      if (MeasureWidth(Units(units.begin(), units.begin() + cut), size) > width) {
        wider = cut;
        break;
      }
      if (n > count / 2) break;
    }
    if (wider == count && MeasureWidth(units, size) <= width) return units;
    Units dots;
    if (ellipsis) dots = {'.', '.', '.'};
    int room = ellipsis ? width - MeasureWidth(dots, size) : width;
    // The longest prefix that fits (a binary search finds what dropping
    // characters one by one would).
    int lo = 0, hi = std::min(wider, count - 1);
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      int cut = AvoidSplit(units.data(), (int)units.size(), mid);
      Units prefix(units.begin(), units.begin() + cut);
      if (cut > 0 && MeasureWidth(prefix, size) <= room)
        lo = mid;
      else
        hi = mid - 1;
    }
    Units out(units.begin(), units.begin() + AvoidSplit(units.data(), (int)units.size(), lo));
    out.insert(out.end(), dots.begin(), dots.end());
    return out;
  }
  int maxLines = params.maxLines ? (int)params.maxLines : 100;
  if (size != 0) maxLines = std::min(maxLines, (int)(params.height / (uint32_t)size));
  maxLines = std::max(maxLines, 1);
  Units out;
  Units rest = units;
  int lines = 0;
  while (!rest.empty() && lines < maxLines) {
    if (lines > 0) out.push_back(kLineFeed);
    std::vector<uint32_t> chars(rest.begin(), rest.end());
    int n = 0;
    if (std::any_of(rest.begin(), rest.end(), IsHardBreak)) {
      if (MeasureWidth(rest, size) < width) {
        out.insert(out.end(), rest.begin(), rest.end());
        break;
      }
      n = CharsThatFit(size, chars.data(), (int)chars.size(), width);
    } else {
      // Without required breaks the break search alone decides: when it
      // takes the whole rest, the rest is the last line either way; when it
      // stops short, the rest is wider than the width, so the measure would
      // not have taken it. One shaping instead of two.
      n = CharsThatFit(size, chars.data(), (int)chars.size(), width);
      if (n >= (int)rest.size()) {
        out.insert(out.end(), rest.begin(), rest.end());
        break;
      }
    }
    if (n <= 0) {
      if (lines > 0) out.pop_back();
      break;
    }
    n = std::min(n, (int)rest.size());
    int end = n;
    // A line that ends at a line feed gets its break from the join.
    if (end > 0 && rest[end - 1] == kLineFeed) end--;
    out.insert(out.end(), rest.begin(), rest.begin() + end);
    lines++;
    size_t skip = n;
    while (skip < rest.size() && rest[skip] == kSpace) skip++;
    rest.erase(rest.begin(), rest.begin() + skip);
  }
  return out;
}

bool CmacFontServer::RenderCoverage(const CQVString& text, const CTextParams& params,
                                    Coverage* out) {
  Units units = LayOut(ToUnits(text), params);
  if (units.empty()) return false;
  int size = CorrectedSize((int)params.size);
  double w, h;
  if (!MeasureUnits(units.data(), (int)units.size(), size, &w, &h)) return false;
  if ((int)w < 1 || (int)h < 1) return false;
  if (w > kMaxTextureSide - 3 || h > kMaxTextureSide - 3) return false;
  out->width = (int)w;
  out->height = (int)h;
  out->rows = RoundUp4(out->height);
  // Lines are drawn with room on both sides for glyphs that reach past
  // their pen or advance; the ink is then kept within the used width.
  const int margin = TextInkMargin(size);
  const int drawnStride = out->width + 2 * margin;
  std::vector<uint8_t> drawn((size_t)drawnStride * out->rows, 0);
  textfaces::Metrics m;
  textfaces::GetMetrics(kFace, size, &m);
  // Lines stand one line height (ascent + descent + leading) apart, the
  // first baseline one ascent below the top, as in a text frame over the
  // whole bitmap. A centred line is centred in the used width (the part
  // that is shown) on a whole pixel, so it looks as crisp as a left one.
  bool centre = (params.flags & CTextParams::TEXT_CENTER) != 0;
  std::vector<textfaces::Glyph> glyphs;
  int start = 0, line = 0;
  for (int i = 0; i <= (int)units.size(); i++) {
    if (i < (int)units.size() && units[i] != kLineFeed) continue;
    const uint16_t* p = units.data() + start;
    int n = i - start;
    double x = margin;
    if (centre) x += std::floor((out->width - TypographicWidth(p, n, size)) / 2);
    textfaces::Shape(kFace, p, n, size, &glyphs);
    double baseline = m.ascent + line * (m.ascent + m.descent + m.leading);
    textfaces::Rasterise(kFace, glyphs.data(), (int)glyphs.size(), size, x, baseline, drawn.data(),
                         drawnStride, out->rows);
    start = i + 1;
    line++;
  }
  CTextInk ink;
  PlaceTextInk(drawn.data(), drawnStride, out->rows, margin, out->width, &ink);
  out->pixels = std::move(ink.pixels);
  out->stride = ink.stride;
  out->inkWidth = ink.inkWidth;
  out->inkHeight = ink.inkRows;
  return out->stride <= kMaxTextureSide;
}

CGLDIB* CmacFontServer::RenderTextTexture(const CQVString& text, CTextParams* params) {
  CTextureHandOver handOver(params);
  CGLServices* gl = GetGLServices();
  Coverage cov;
  if (!gl || !params || !RenderCoverage(text, *params, &cov)) return nullptr;
  if (params->outputOptions & 1) {
    // A bitmap in memory (the badge reads it): the used size over the
    // rounded buffer.
    uint8_t* bits = new uint8_t[cov.pixels.size()];
    memcpy(bits, cov.pixels.data(), cov.pixels.size());
    return gl->MakeMemoryDIB(cov.width, cov.height, cov.stride, cov.rows, bits);
  }
  CGLTextureBlock block;
  block.reuseTexture = params->reuseTexture;
  params->reuseTexture = CGLTextureBlock::kNoTexture;
  block.reuseWidth = (int)std::min<uint32_t>(params->textureWidth, INT32_MAX);
  block.reuseHeight = (int)std::min<uint32_t>(params->textureHeight, INT32_MAX);
  block.mayReuse = (params->options & 1) != 0;
  block.pixels = cov.pixels.data();
  block.bytesPerPixel = 1;
  block.stride = cov.stride;
  block.rows = cov.rows;
  block.usedWidth = cov.width;
  block.usedHeight = cov.height;
  block.inkWidth = cov.inkWidth;
  block.inkHeight = cov.inkHeight;
  block.centre = cov.height / 2;
  block.flags = 1;
  return gl->MakeBlockTexture(block);
}

int CmacFontServer::DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y,
                                 CQVDibDC* dc, uint32_t colour) {
  Coverage cov;
  if (!dc || !params || !dc->GetBits() || !RenderCoverage(text, *params, &cov)) return 0;
  uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  int64_t w = dc->GetWidth(), h = dc->GetHeight();
  for (int row = 0; row < cov.rows; row++) {
    int64_t py = (int64_t)y + row;
    if (py < 0 || py >= h) continue;
    uint32_t* dst = dc->GetBits() + py * dc->GetRowLength();
    const uint8_t* src = cov.pixels.data() + (size_t)row * cov.stride;
    for (int col = 0; col < cov.stride; col++) {
      uint32_t c = src[col];
      int64_t px = (int64_t)x + col;
      if (!c || px < 0 || px >= w) continue;
      dst[px] = (r * c / 255) | ((g * c / 255) << 8) | ((b * c / 255) << 16) | (c << 24);
    }
  }
  return 1;
}
