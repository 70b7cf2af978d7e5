#include "graphics/ft_fontserver.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "graphics/dibdc.h"
#include "graphics/gldeletes.h"
#include "graphics/glservices.h"
#include "util/qvdiag.h"

namespace {

// FreeType load flags, as the cache keys them.
constexpr uint32_t kLoadMeasure = 0x10000;  // light hinting target
constexpr uint32_t kLoadLayout = 0x10008;   // light, no embedded bitmaps
constexpr uint32_t kLoadRender = 0x10004;   // light, render
constexpr uint32_t kLoadOutlineSmall = 0x10008;
constexpr uint32_t kLoadOutlineLarge = 0x8;  // no embedded bitmaps
constexpr int kOutlineLightBelow = 64;

constexpr uint32_t kLineFeed = 10, kReturn = 13, kSpace = 32, kStar = '*', kDot = '.';
constexpr uint32_t kNoEllipsis = CTextParams::OPTION_NO_ELLIPSIS;
constexpr uint32_t kNoCentre = 0x40;
constexpr uint32_t kMemoryOutput = 1;
constexpr uint32_t kMayReuse = 1;
constexpr int kMaxLookBack = 20;

// FreeType's memory for the server's library: every block zeroed. The
// cache manager's own record comes unzeroed from FreeType (FT_QNEW) with its
// weight counter left unset; a counter holding heap garbage makes every
// insertion flush the whole cache, so each lookup loaded its glyph again.
// The memory's user field counts the allocations (a warm lookup makes none).
void* ZeroedAlloc(FT_Memory memory, long size) {
  static_cast<std::atomic<uint64_t>*>(memory->user)->fetch_add(1, std::memory_order_relaxed);
  return size > 0 ? calloc(1, (size_t)size) : nullptr;
}

void ZeroedFree(FT_Memory, void* block) {
  free(block);
}

void* ZeroedRealloc(FT_Memory memory, long curSize, long newSize, void* block) {
  static_cast<std::atomic<uint64_t>*>(memory->user)->fetch_add(1, std::memory_order_relaxed);
  void* grown = realloc(block, (size_t)newSize);
  if (grown && newSize > curSize) memset((uint8_t*)grown + curSize, 0, (size_t)(newSize - curSize));
  return grown;
}

// The cache's one face id.
FTC_FaceID FaceId() {
  return (FTC_FaceID)(uintptr_t)1;
}

FT_Error RequestFontFace(FTC_FaceID, FT_Library library, FT_Pointer data, FT_Face* face) {
  const CFT_FontServer* server = static_cast<const CFT_FontServer*>(data);
  FT_Error err = FT_New_Face(library, server->GetFontPath(), 0, face);
  if (err) Trace("Error allocating face");
  return err;
}

int IntSqrt(int64_t v) {
  int64_t r = 0, bit = (int64_t)1 << 40;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return (int)r;
}

}  // namespace

// Where coverage goes: an 8-bit bitmap (overwritten), a 32-bit bitmap in a
// colour, or the two passes of the outlined RGBA texture. Every sink clips
// to its own bounds.
class CFT_FontServer::Sink {
 public:
  virtual ~Sink() {}
  virtual void Span(int row, int x, int len, int coverage) = 0;
  // A block of coverage rows (glyph bitmaps, the mask disc), overwriting.
  virtual void Block(const uint8_t* src, int pitch, int w, int h, int x, int y) {
    for (int r = 0; r < h; r++) {
      const uint8_t* p = src + (ptrdiff_t)r * pitch;
      for (int c = 0; c < w; c++) Span(y + r, x + c, 1, p[c]);
    }
  }
  int width = 0, rows = 0;
  const char* traceName = "RasterCallback2";
};

namespace {

class GraySink : public CFT_FontServer::Sink {
 public:
  GraySink(uint8_t* bits, int stride, int clipWidth, int clipRows)
      : m_bits(bits), m_stride(stride) {
    width = clipWidth;
    rows = clipRows;
  }
  void Span(int row, int x, int len, int coverage) override {
    if (row < 0 || row >= rows) return;
    int x0 = std::max(x, 0), x1 = std::min(x + len, width);
    if (x0 < x1) memset(m_bits + (size_t)row * m_stride + x0, coverage, x1 - x0);
  }
  void Block(const uint8_t* src, int pitch, int w, int h, int x, int y) override {
    int c0 = std::max(0, -x), c1 = std::min(w, width - x);
    if (c0 >= c1) return;
    for (int r = std::max(0, -y); r < h && y + r < rows; r++)
      memcpy(m_bits + (size_t)(y + r) * m_stride + x + c0, src + (ptrdiff_t)r * pitch + c0,
             c1 - c0);
  }

 private:
  uint8_t* m_bits;
  int m_stride;
};

class Dib32Sink : public CFT_FontServer::Sink {
 public:
  Dib32Sink(CQVDibDC* dc, uint32_t colour) : m_dc(dc) {
    width = dc->GetWidth();
    rows = dc->GetHeight();
    m_r = colour & 0xFF;
    m_g = (colour >> 8) & 0xFF;
    m_b = (colour >> 16) & 0xFF;
    traceName = "RasterCallback3";
  }
  void Span(int row, int x, int len, int c) override {
    if (c == 0 || row < 0 || row >= rows) return;
    uint32_t* dst = m_dc->GetBits() + (size_t)row * m_dc->GetRowLength();
    uint32_t v =
        (m_r * c / 255) | ((m_g * c / 255) << 8) | ((m_b * c / 255) << 16) | ((uint32_t)c << 24);
    for (int i = std::max(x, 0); i < std::min(x + len, width); i++) dst[i] = v;
  }

 private:
  CQVDibDC* m_dc;
  uint32_t m_r, m_g, m_b;
};

// The outlined texture's passes over RGBA bytes (0xAABBGGRR words).
class RgbaSink : public CFT_FontServer::Sink {
 public:
  RgbaSink(uint32_t* bits, int w, int h) : m_bits(bits) {
    width = w;
    rows = h;
  }
  bool stroke = true;
  uint32_t text = 0, outline = 0, alpha = 255;
  void Span(int row, int x, int len, int c) override {
    if (row < 0 || row >= rows) return;
    uint32_t* dst = m_bits + (size_t)row * width;
    for (int i = std::max(x, 0); i < std::min(x + len, width); i++) {
      if (stroke) {
        uint32_t a = (uint32_t)c * alpha / 255;
        if (a > (dst[i] >> 24)) dst[i] = (outline & 0xFFFFFF) | (a << 24);
      } else {
        uint32_t k = (255 - (uint32_t)c) * alpha / 255, v = 0;
        for (int s = 0; s < 24; s += 8) {
          uint32_t ch = ((text >> s) & 0xFF) * c / 255 + ((outline >> s) & 0xFF) * k / 255;
          v |= std::min(ch, 255u) << s;
        }
        dst[i] = v | (std::min((uint32_t)c + k, 255u) << 24);
      }
    }
  }

 private:
  uint32_t* m_bits;
};

struct SpanTarget {
  CFT_FontServer::Sink* sink;
  int originX;
  int baseRow;  // the bitmap row just below the baseline
};

void SpanCallback(int y, int count, const FT_Span* spans, void* user) {
  SpanTarget* t = static_cast<SpanTarget*>(user);
  int row = t->baseRow - 1 - y;
  if (row < 0 || row >= t->sink->rows) {
    Trace("FT_FontServer %s() raster y-value is invalid %d dy = %d.", t->sink->traceName, row,
          t->sink->rows);
    return;
  }
  for (int i = 0; i < count; i++) {
    // The rasteriser can emit cells whose coverage rounds to 0: nothing is covered there.
    if (spans[i].coverage == 0) continue;
    int x = t->originX + spans[i].x;
    if (x < 0 || x + spans[i].len > t->sink->width)
      Trace("FT_FontServer %s() raster x-value is invalid %d dx = %d.", t->sink->traceName, x,
            t->sink->width);
    t->sink->Span(row, x, spans[i].len, spans[i].coverage);
  }
}

void RenderOutline(FT_Library library, FT_Outline* outline, int x, int baseRow,
                   CFT_FontServer::Sink* sink) {
  SpanTarget target{sink, x, baseRow};
  FT_Raster_Params params;
  memset(&params, 0, sizeof params);
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
  params.gray_spans = SpanCallback;
  params.user = &target;
  FT_Outline_Render(library, outline, &params);
}

}  // namespace

struct CFT_FontServer::Layout {
  Metrics metrics;
  int H = 0;          // line height
  int pixelSize = 0;  // the glyphs' pixel size
  bool outlines = false;
  uint32_t flags = 0;  // the record's flags word
  std::vector<std::vector<Glyph>> lines;
  std::vector<int> widths;
  int W = 0;  // widest line
  int T = 0;  // all glyphs' advances
};

CFT_FontServer::CFT_FontServer() {
  m_kind = 1;
  // FT_Init_FreeType's steps, with the server's own memory.
  m_memory = new FT_MemoryRec_{&m_allocations, ZeroedAlloc, ZeroedFree, ZeroedRealloc};
  if (FT_New_Library(m_memory, &m_library)) {
    Trace("ERROR Initializing FT Library");
    m_library = nullptr;
    return;
  }
  FT_Add_Default_Modules(m_library);
  FT_Set_Default_Properties(m_library);
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(m_library, &major, &minor, &patch);
  Trace("FT_Init_FreeType() OK");
  Trace("======================\n");
  Trace("FT_VERSION %d.%d.%d\n", (int)major, (int)minor, (int)patch);
  Trace("======================\n");
  if (FTC_Manager_New(m_library, 1, 4, 1048576, RequestFontFace, this, &m_manager)) {
    m_manager = nullptr;
    return;
  }
  if (FTC_CMapCache_New(m_manager, &m_cmapCache)) m_cmapCache = nullptr;
  if (FTC_SBitCache_New(m_manager, &m_sbitCache)) m_sbitCache = nullptr;
  if (FTC_ImageCache_New(m_manager, &m_imageCache)) m_imageCache = nullptr;
}

CFT_FontServer::~CFT_FontServer() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_manager) FTC_Manager_Done(m_manager);
  // Not FT_Done_FreeType: it would free the memory record as its own.
  if (m_library) FT_Done_Library(m_library);
  delete m_memory;
}

uint64_t CFT_FontServer::CountFreeTypeAllocations() const {
  return m_allocations.load(std::memory_order_relaxed);
}

bool CFT_FontServer::IsFont(const CQVString& path) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  std::string p = CFontServer::Path8(path);
  return m_fontPath[0] != 0 && p == m_fontPath;
}

bool CFT_FontServer::SetFontFile(const CQVString& path) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  std::string p = CFontServer::Path8(path);
  // The field keeps its terminator: a path that does not fit is refused.
  if (p.empty() || p.size() >= (size_t)kPathSize || memchr(p.data(), 0, p.size())) return false;
  if (p == m_fontPath) return true;
  memset(m_fontPath, 0, sizeof m_fontPath);
  memcpy(m_fontPath, p.data(), p.size());
  // Faces, glyphs and metrics of the old file must not serve the new one.
  if (m_manager) FTC_Manager_Reset(m_manager);
  for (Metrics& m : m_sizeTable) m = Metrics();
  Metrics m;
  return GetSizeMetrics(20, &m);
}

bool CFT_FontServer::GetSizeMetrics(int size, Metrics* out) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (size < 1 || !m_library) return false;
  Metrics& e = m_sizeTable[std::min(size, kSizeTableEntries - 1)];
  if (e.lineHeight == 0) {
    FT_Face face;
    if (FT_New_Face(m_library, m_fontPath, 0, &face)) return false;
    int s = std::min(size, kSizeTableEntries - 1);
    FT_Size_RequestRec req;
    memset(&req, 0, sizeof req);
    req.type = FT_SIZE_REQUEST_TYPE_BBOX;
    req.width = req.height = (FT_Long)s * 64;
    bool ok = FT_Request_Size(face, &req) == 0;
    if (ok) {
      const FT_Size_Metrics& sm = face->size->metrics;
      e.lineHeight = (int)(sm.height / 64);
      e.ascent = (int)(sm.ascender / 64);
      e.descent = (int)-(sm.descender / 64);
    }
    FT_Done_Face(face);
    if (!ok || e.lineHeight == 0) return false;
  }
  *out = e;
  return true;
}

bool CFT_FontServer::GetLineMetrics(int lineSize, Metrics* out) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // The same bound as the size table: no text line is taller.
  if (lineSize < 1 || lineSize >= kSizeTableEntries * 64 || !m_library) return false;
  FT_Face face;
  if (FT_New_Face(m_library, m_fontPath, 0, &face)) return false;
  FT_Size_RequestRec req;
  memset(&req, 0, sizeof req);
  req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  req.width = req.height = lineSize;
  bool ok = FT_Request_Size(face, &req) == 0;
  if (ok) {
    const FT_Size_Metrics& sm = face->size->metrics;
    out->lineHeight = (int)(sm.height / 64);
    out->ascent = (int)((sm.ascender * 100 + 6300) / 6144);
    out->descent = (int)(((63 - sm.descender) * 100) / 6144);
  }
  FT_Done_Face(face);
  return ok;
}

bool CFT_FontServer::Lookup(uint32_t ch, int pixelSize, uint32_t loadFlags, uint32_t* glyph,
                            uint32_t* advance) {
  *glyph = 0;
  *advance = 0;
  if (!m_cmapCache || pixelSize < 1) return false;
  FT_UInt index = FTC_CMapCache_Lookup(m_cmapCache, FaceId(), -1, ch);
  if (index == 0) return false;
  FTC_ImageTypeRec type;
  type.face_id = FaceId();
  type.width = type.height = pixelSize;
  type.flags = loadFlags;
  if (pixelSize < kOutlineSize) {
    FTC_SBit sbit;
    if (!m_sbitCache || FTC_SBitCache_Lookup(m_sbitCache, &type, index, &sbit, nullptr))
      return false;
    *advance = (uint32_t)std::max<int>(sbit->xadvance, 0);
  } else {
    FT_Glyph g;
    if (!m_imageCache || FTC_ImageCache_Lookup(m_imageCache, &type, index, &g, nullptr))
      return false;
    *advance = (uint32_t)std::max<FT_Pos>(g->advance.x >> 16, 0);
  }
  *glyph = index;
  return true;
}

int CFT_FontServer::AdjustLineHeight(int lineHeight, int lineSize) {
  Metrics m;
  if (lineSize < 1 || !GetLineMetrics(lineSize, &m)) return lineHeight;
  return std::max(lineHeight, m.ascent + m.descent + 1);
}

int CFT_FontServer::SumAdvances(int size, int lineSize, const uint32_t* chars, int count, int flags,
                                uint64_t* width, std::vector<int32_t>* prefix) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *width = 0;
  if (size < 1 && lineSize < 1) return 0;
  Metrics m;
  int height;
  if (lineSize > 0) {
    if (!GetLineMetrics(lineSize, &m)) return 0;
    height = std::max(m.ascent + m.descent + 1, size);
  } else {
    if (!GetSizeMetrics(size, &m)) return 0;
    height = size;
  }
  uint64_t w = 0;
  for (int i = 0; i < count; i++) {
    uint32_t ch = chars[i], glyph, adv;
    if (ch == kStar && (flags & CTextParams::TEXT_MASK_MARKS)) {
      w += (uint64_t)height * 60 / 100;
    } else if (Lookup(ch, m.lineHeight, kLoadMeasure, &glyph, &adv)) {
      w += adv;
    } else if (ch != kLineFeed && ch != kReturn && ch != kSpace) {
      return 0;  // a character without a glyph: this prefix and longer ones measure 0
    }
    if (prefix) (*prefix)[i + 1] = (int32_t)std::min<uint64_t>(w, INT32_MAX);
  }
  *width = w;
  return height;
}

uint64_t CFT_FontServer::MeasureChars(int size, int lineSize, const uint32_t* chars, int count,
                                      int mode, int flags) {
  uint64_t width;
  int height = SumAdvances(size, lineSize, chars, count, flags, &width, nullptr);
  if (!height) return 0;
  return std::min<uint64_t>(width, 0xFFFFFFFF) | ((uint64_t)(uint32_t)height << 32);
}

void CFT_FontServer::GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count,
                                     int mode, int flags, std::vector<int32_t>* out) {
  out->assign(count > 0 ? (size_t)count + 1 : 1, 0);
  if (count <= 0 || !chars) return;
  uint64_t width;
  // Prefixes from a character without a glyph on stay 0, as GetTextExtent
  // measures them.
  SumAdvances(size, lineSize, chars, count, flags, &width, out);
}

uint64_t CFT_FontServer::GetTextExtent(int size, int lineSize, const uint32_t* chars, int count,
                                       int mode, int flags, int scale, int* halfHeight) {
  if (scale < 1) scale = 1;
  int64_t s = (int64_t)size * scale, l = (int64_t)lineSize * scale;
  if (s > INT32_MAX || l > INT32_MAX) return 0;
  uint64_t e = MeasureChars((int)s, (int)l, chars, count, mode, flags);
  return (uint64_t)(ExtentWidth(e) / scale) | ((uint64_t)(ExtentHeight(e) / scale) << 32);
}

int CFT_FontServer::CharsThatFit(int size, const uint32_t* chars, int count, int width) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  Metrics m;
  if (!GetSizeMetrics(size, &m)) return 0;
  int64_t sum = 0;
  for (int i = 0; i < count; i++) {
    uint32_t glyph, adv;
    if (Lookup(chars[i], m.lineHeight, kLoadLayout, &glyph, &adv)) sum += adv;
    if (sum >= width) return std::max(i - 1, 0);
  }
  return count;
}

int CFT_FontServer::CountLines(int size, int lineSize, int width, int maxLines,
                               const CQVString& text) {
  std::vector<uint32_t> chars = ToChars(text);
  return CountWrappedLines(size, lineSize, width, maxLines, chars.data(), (int)chars.size());
}

int CFT_FontServer::CountWrappedLines(int size, int lineSize, int width, int maxLines,
                                      const uint32_t* chars, int count) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (maxLines < 2) return 1;
  Metrics m;
  if (lineSize > 0 ? !GetLineMetrics(lineSize, &m) : !GetSizeMetrics(size, &m)) return 1;
  std::vector<Glyph> recs;
  recs.reserve(count);
  for (int i = 0; i < count; i++) {
    Glyph g;
    if (chars[i] == kLineFeed || chars[i] == kReturn) {
      g.kind = GLYPH_BREAK;
    } else if (Lookup(chars[i], m.lineHeight, kLoadLayout, &g.index, &g.advance)) {
      g.kind = chars[i] == kSpace ? GLYPH_SPACE : GLYPH_ORDINARY;
    } else {
      continue;
    }
    recs.push_back(g);
  }
  int n = (int)recs.size(), lines = 1, onLine = 0;
  int64_t w = 0;
  for (int i = 0; i < n;) {
    if (recs[i].kind == GLYPH_BREAK) {
      lines++;
      w = 0;
      onLine = 0;
      i++;
      continue;
    }
    if (w + recs[i].advance <= width) {
      w += recs[i].advance;
      onLine++;
      i++;
      continue;
    }
    int next = i;
    for (int j = i; j > i - std::min(onLine, kMaxLookBack); j--) {
      if (recs[j].kind == GLYPH_SPACE || recs[j].kind == GLYPH_BREAK) {
        next = j + 1;
        break;
      }
    }
    while (next < n && (recs[next].kind == GLYPH_SPACE || recs[next].kind == GLYPH_BREAK)) next++;
    if (next >= n) return lines;
    if (++lines >= maxLines) return maxLines;
    w = recs[next].advance;
    onLine = 1;
    i = next + 1;
  }
  return lines;
}

bool CFT_FontServer::MakeLayout(const uint32_t* chars, int count, CTextParams* p, bool forDC,
                                Layout* lay) {
  Metrics& m = lay->metrics;
  int size = (int)std::min<uint32_t>(p->size, INT32_MAX);
  int lineSize = forDC ? 0 : (int)std::min<uint32_t>(p->lineSize, INT32_MAX);
  if (lineSize > 0) {
    if (!GetLineMetrics(lineSize, &m)) return false;
    lay->H = std::max(m.ascent + m.descent + 1, size);
  } else {
    if (!GetSizeMetrics(size, &m)) {
      Trace("Sizemap NULL for size %d", size);
      return false;
    }
    lay->H = size;
  }
  if (lay->H < 1 || lay->H > kMaxSide) return false;
  const int H = lay->H;
  lay->pixelSize = m.lineHeight;
  lay->outlines = forDC || lay->pixelSize >= kOutlineSize;
  lay->flags = p->flags;
  if (lay->outlines && !forDC && (p->outputOptions & kMemoryOutput)) return false;
  uint32_t maxLines = p->maxLines ? p->maxLines : 100;

  std::vector<Glyph> recs;
  recs.reserve((size_t)count + 3);
  bool marked = false;
  int64_t total = 0;
  for (int i = 0; i < count; i++) {
    uint32_t ch = chars[i];
    Glyph g;
    if (ch == kLineFeed) {
      if (maxLines < 2) continue;
      marked = true;
      g.kind = GLYPH_BREAK;
    } else if (ch == kReturn) {
      g.kind = GLYPH_BREAK;
    } else if (ch == kStar && (p->flags & CTextParams::TEXT_MASK_MARKS)) {
      g.kind = GLYPH_MASK;
      g.advance = H * 60 / 100;
    } else if (Lookup(ch, lay->pixelSize, kLoadLayout, &g.index, &g.advance)) {
      g.kind = ch == kSpace ? GLYPH_SPACE : GLYPH_ORDINARY;
    } else if (ch == kSpace) {
      g.kind = GLYPH_SPACE;
    } else {
      Trace("FT_FontServer don't have character for 0x%04X bailing", ch);
      return false;
    }
    total += g.advance;
    recs.push_back(g);
  }
  lay->T = (int)std::min<int64_t>(total, INT32_MAX);
  const int64_t width = p->width;

  auto oneLine = [&](std::vector<Glyph> line) { lay->lines.push_back(std::move(line)); };
  if (total > width || marked) {
    uint32_t wrap = p->wrapMode;
    if (wrap == 1 && p->height / (uint32_t)H < 2) {
      p->wrapMode = 0;
      wrap = 0;
    }
    std::vector<Glyph> ellipsis;
    if (!(p->options & kNoEllipsis)) {
      Glyph dot;
      if (!Lookup(kDot, lay->pixelSize, kLoadLayout, &dot.index, &dot.advance)) dot.advance = 1;
      ellipsis.assign(3, dot);
    }
    int64_t ellipsisWidth = 0;
    for (const Glyph& g : ellipsis) ellipsisWidth += g.advance;
    auto cutToFit = [&](std::vector<Glyph>& line) {
      int64_t w = 0;
      for (const Glyph& g : line) w += g.advance;
      while (!line.empty() && w > width - ellipsisWidth) {
        w -= line.back().advance;
        line.pop_back();
      }
      line.insert(line.end(), ellipsis.begin(), ellipsis.end());
    };
    if (wrap == 1) {
      size_t most = std::min<uint32_t>(maxLines, p->height / (uint32_t)H);
      size_t i = 0, n = recs.size();
      while (i < n && lay->lines.size() < most) {
        while (i < n && recs[i].kind == GLYPH_SPACE) i++;
        if (i >= n) break;
        size_t start = i, end = n, next = n;
        int64_t w = 0;
        int onLine = 0;
        for (; i < n; i++) {
          if (recs[i].kind == GLYPH_BREAK) {
            end = i;
            next = i + 1;
            break;
          }
          // A glyph wider than the whole width still takes a line of its own.
          if (w + recs[i].advance > width && onLine > 0) {
            end = next = i;
            int back = std::min(onLine - 1, kMaxLookBack);
            for (size_t j = i; j + back > i; j--) {
              if (recs[j].kind == GLYPH_SPACE) {
                end = j;
                next = j + 1;
                break;
              }
            }
            break;
          }
          w += recs[i].advance;
          onLine++;
        }
        lay->lines.emplace_back(recs.begin() + start, recs.begin() + end);
        i = next;
        if (lay->lines.size() == most && i < n) cutToFit(lay->lines.back());
      }
      if (lay->lines.empty()) {
        p->width = lay->T;
        return false;
      }
    } else if (wrap == 0) {
      if (width < ellipsisWidth) {
        p->width = lay->T;
        return false;
      }
      cutToFit(recs);
      oneLine(std::move(recs));
    } else {
      oneLine(std::move(recs));
    }
  } else {
    oneLine(std::move(recs));
  }
  for (const auto& line : lay->lines) {
    int64_t w = 0;
    for (const Glyph& g : line) w += g.advance;
    lay->widths.push_back((int)std::min<int64_t>(w, INT32_MAX));
    lay->W = std::max(lay->W, lay->widths.back());
  }
  return true;
}

const uint8_t* CFT_FontServer::MaskDisc(int d) {
  if (d < 1 || d > 1024) return nullptr;
  if (d == m_discDiameter) return m_disc.data();
  m_disc.assign((size_t)d * d, 0);
  int radius = d / 2;
  int inner = radius * 16, outer = radius * 16 + 16;
  for (int y = 0; y < d; y++) {
    for (int x = 0; x < d; x++) {
      int dx = x * 16 + 8 - d * 8, dy = y * 16 + 8 - d * 8;
      int dist = IntSqrt((int64_t)dx * dx + (int64_t)dy * dy);
      int v = dist <= inner ? 255 : dist < outer ? (outer - dist) * 255 / 16 : 0;
      m_disc[(size_t)y * d + x] = (uint8_t)v;
    }
  }
  m_discDiameter = d;
  return m_disc.data();
}

void CFT_FontServer::DrawLine(const Layout& lay, int line, int penX, int top, Sink* sink) {
  const int H = lay.H;
  const int baseRow = top + lay.metrics.ascent + 1;
  int64_t pen = penX;
  FTC_ImageTypeRec type;
  type.face_id = FaceId();
  type.width = type.height = lay.pixelSize;
  for (const Glyph& g : lay.lines[line]) {
    if (pen > sink->width) break;
    if (g.kind == GLYPH_MASK) {
      int d = H * 45 / 100;
      const uint8_t* disc = MaskDisc(d);
      if (disc)
        sink->Block(disc, d, d, d, (int)pen + ((int)g.advance - d) / 2, top + H / 2 - H * 45 / 200);
    } else if (g.kind != GLYPH_BREAK && g.index != 0) {
      if (lay.outlines) {
        type.flags = kLoadLayout;
        FT_Glyph glyph;
        if (m_imageCache && !FTC_ImageCache_Lookup(m_imageCache, &type, g.index, &glyph, nullptr) &&
            glyph->format == FT_GLYPH_FORMAT_OUTLINE)
          RenderOutline(m_library, &((FT_OutlineGlyph)glyph)->outline, (int)pen, baseRow, sink);
      } else {
        type.flags = kLoadRender;
        FTC_SBit sbit;
        FT_Error err =
            m_sbitCache ? FTC_SBitCache_Lookup(m_sbitCache, &type, g.index, &sbit, nullptr) : 1;
        if (err)
          Trace("Error FTC_SBitCache_Lookup returned (%d)", err);
        else if (sbit->buffer && sbit->format == FT_PIXEL_MODE_GRAY)
          sink->Block(sbit->buffer, sbit->pitch, sbit->width, sbit->height, (int)pen + sbit->left,
                      baseRow - sbit->top);
      }
    }
    pen += g.advance;
  }
}

CGLDIB* CFT_FontServer::RenderTextTexture(const CQVString& text, CTextParams* params) {
  std::vector<uint32_t> chars = ToChars(text);
  return RenderCharsTexture(chars.data(), (int)chars.size(), params);
}

CGLDIB* CFT_FontServer::RenderCharsTexture(const uint32_t* chars, int count, CTextParams* p) {
  CTextureHandOver handOver(p);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  Layout lay;
  if (!p || !MakeLayout(chars, count, p, false, &lay)) return nullptr;
  const int H = lay.H, L = (int)lay.lines.size(), W = lay.W;
  if ((int64_t)L * H + 2 > kMaxSide || W > kMaxSide) return nullptr;
  int centre = (H * (3 * L - 2) + 2 + lay.metrics.ascent) / 4;
  if (p->outlineWidth && p->outlineAlpha) {
    if (p->outputOptions & kMemoryOutput) return nullptr;
    p->width = lay.T;
    return RenderOutlined(lay, p);
  }
  p->textWidth = W;
  p->textHeight = L * H;
  auto lineX = [&](int i, int full, bool centring) {
    if (L < 2) return 0;
    int w = lay.widths[i];
    if (centring) return std::max(full / 2 - w / 2, 0);
    if (p->flags & CTextParams::TEXT_RIGHT) return std::max(full - w, 0);
    return 0;
  };
  bool centring = (p->flags & CTextParams::TEXT_CENTER) != 0;

  if (p->destination) {
    // Only the caller's stride x height is ever touched.
    int stride = (int)std::min<uint32_t>(p->textureWidth, kMaxSide);
    int rows = (int)std::min<uint32_t>(p->height, kMaxSide);
    int clear = (int)std::min<uint32_t>(p->width, stride);
    for (int r = 0; r < rows; r++) memset(p->destination + (size_t)r * stride, 0, clear);
    GraySink sink(p->destination, stride, stride, rows);
    for (int i = 0; i < L; i++) DrawLine(lay, i, lineX(i, W, centring), i * H, &sink);
    p->width = lay.T;
    return nullptr;
  }

  const int rows = L * H + 2;
  if (W < 1) return nullptr;
  // Glyphs may ink left of their pen or past their advance: the lines are
  // drawn with room on both sides and the ink is kept within the used width.
  const int margin = TextInkMargin(H);
  const int drawnStride = W + 2 * margin;
  CTextInk ink;
  {
    // Up to kMaxSide squared from the controller's font size and text: a
    // block the heap refuses draws no text rather than ending the program.
    std::unique_ptr<uint8_t[]> drawn(new (std::nothrow) uint8_t[(size_t)drawnStride * rows]());
    if (!drawn) {
      Trace("FT_FontServer text of %d x %d: no memory", drawnStride, rows);
      return nullptr;
    }
    GraySink sink(drawn.get(), drawnStride, drawnStride, rows);
    bool bit6 = (p->flags & kNoCentre) != 0;
    for (int i = 0; i < L; i++)
      DrawLine(lay, i, margin + lineX(i, W, centring && !bit6), i * H, &sink);
    PlaceTextInk(drawn.get(), drawnStride, rows, margin, W, &ink);
  }
  const int stride = ink.stride;
  if (stride > kMaxSide) return nullptr;
  uint8_t* bits = new (std::nothrow) uint8_t[(size_t)stride * rows];
  if (!bits) {
    Trace("FT_FontServer text of %d x %d: no memory", stride, rows);
    return nullptr;
  }
  memcpy(bits, ink.pixels.data(), (size_t)stride * rows);
  ink.pixels.clear();
  int usedW = W, usedH = L * H, inkW = ink.inkWidth, inkH = ink.inkRows;
  if (p->flags & CTextParams::TEXT_TRIM) {
    int c0 = stride, c1 = -1, r0 = rows, r1 = -1;
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < stride; c++)
        if (bits[(size_t)r * stride + c]) {
          c0 = std::min(c0, c);
          c1 = std::max(c1, c);
          r0 = std::min(r0, r);
          r1 = std::max(r1, r);
        }
    if (c1 >= 0) {
      usedW = inkW = std::min(c1 + 1, stride) - c0;
      usedH = inkH = std::min(r1 + 2, rows) - r0;
      for (int r = 0; r < rows; r++) {
        uint8_t* dst = bits + (size_t)r * stride;
        if (r + r0 < rows)
          memmove(dst, bits + (size_t)(r + r0) * stride + c0, stride - c0);
        else
          memset(dst, 0, stride - c0);
        memset(dst + stride - c0, 0, c0);
      }
      centre = usedH / 2;
    }
  }
  CGLServices* gl = GetGLServices();
  if (p->outputOptions & kMemoryOutput) {
    if (!gl) {
      delete[] bits;
      return nullptr;
    }
    return gl->MakeMemoryDIB(usedW, usedH, stride, rows, bits);
  }
  CGLDIB* result = nullptr;
  if (gl) {
    CGLTextureBlock block;
    block.pixels = bits;
    block.bytesPerPixel = 1;
    block.stride = stride;
    block.rows = rows;
    block.usedWidth = usedW;
    block.usedHeight = usedH;
    block.inkWidth = inkW;
    block.inkHeight = inkH;
    block.centre = centre;
    block.flags = 1;
    block.reuseTexture = p->reuseTexture;
    p->reuseTexture = CGLTextureBlock::kNoTexture;
    block.reuseWidth = (int)std::min<uint32_t>(p->textureWidth, INT32_MAX);
    block.reuseHeight = (int)std::min<uint32_t>(p->textureHeight, INT32_MAX);
    block.mayReuse = (p->options & kMayReuse) != 0;
    result = gl->MakeBlockTexture(block);
  }
  delete[] bits;
  p->width = lay.T;
  return result;
}

CGLDIB* CFT_FontServer::RenderOutlined(const Layout& lay, CTextParams* p) {
  const int H = lay.H, L = (int)lay.lines.size(), W = lay.W;
  const int ow = (int)std::min<uint32_t>(p->outlineWidth, 1024);
  int width = (W + 2 * ow + 32) & ~31, height = H * L + 2 * ow + 1;
  if (width > kMaxSide || height > kMaxSide) return nullptr;
  std::vector<uint32_t> bits((size_t)width * height, 0);
  RgbaSink sink(bits.data(), width, height);
  sink.text = p->textColor;
  sink.outline = p->outlineColor;
  sink.alpha = std::min<uint32_t>(p->outlineAlpha, 255);
  bool fill = p->textColor != p->outlineColor || p->outlineAlpha != 255;
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(m_library, &stroker)) return nullptr;
  FT_Stroker_Set(stroker, (FT_Fixed)ow * 16, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                 0);
  FTC_ImageTypeRec type;
  type.face_id = FaceId();
  type.width = type.height = lay.pixelSize;
  type.flags = lay.pixelSize < kOutlineLightBelow ? kLoadOutlineSmall : kLoadOutlineLarge;
  for (int i = 0; i < L; i++) {
    int x = ow;
    if (L > 1 && (p->flags & CTextParams::TEXT_CENTER))
      x = std::max((W + 2 * ow + 1) / 2 - lay.widths[i] / 2, 0);
    int baseRow = lay.metrics.ascent + ow + i * H;
    for (const Glyph& g : lay.lines[i]) {
      FT_Glyph glyph;
      if (g.kind != GLYPH_BREAK && g.kind != GLYPH_MASK && g.index != 0 && m_imageCache &&
          !FTC_ImageCache_Lookup(m_imageCache, &type, g.index, &glyph, nullptr) &&
          glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Glyph stroked;
        if (!FT_Glyph_Copy(glyph, &stroked)) {
          if (!FT_Glyph_Stroke(&stroked, stroker, 1) &&
              stroked->format == FT_GLYPH_FORMAT_OUTLINE) {
            sink.stroke = true;
            RenderOutline(m_library, &((FT_OutlineGlyph)stroked)->outline, x, baseRow, &sink);
          }
          FT_Done_Glyph(stroked);
        }
        if (fill) {
          sink.stroke = false;
          RenderOutline(m_library, &((FT_OutlineGlyph)glyph)->outline, x, baseRow, &sink);
        }
      }
      x += (int)g.advance;
    }
  }
  FT_Stroker_Done(stroker);
  CGLServices* gl = GetGLServices();
  if (!gl) return nullptr;
  CGLTextureBlock block;
  block.pixels = reinterpret_cast<const uint8_t*>(bits.data());
  block.bytesPerPixel = 4;
  block.stride = width;
  block.rows = height;
  block.usedWidth = W + 2 * ow + 1;
  block.usedHeight = height;
  block.centre = (H * (3 * L - 2) + 2 + lay.metrics.ascent) / 4 + ow;
  block.flags = 1;
  block.reuseTexture = p->reuseTexture;
  p->reuseTexture = CGLTextureBlock::kNoTexture;
  block.reuseWidth = (int)std::min<uint32_t>(p->textureWidth, INT32_MAX);
  block.reuseHeight = (int)std::min<uint32_t>(p->textureHeight, INT32_MAX);
  // Reused only when the caller allows it, as for the alpha textures.
  block.mayReuse = (p->options & kMayReuse) != 0;
  return gl->MakeBlockTexture(block);
}

int CFT_FontServer::DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y,
                                 CQVDibDC* dc, uint32_t colour) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!params || !dc || !dc->GetBits()) return 0;
  std::vector<uint32_t> chars = ToChars(text);
  Layout lay;
  CTextParams p = *params;
  if (!MakeLayout(chars.data(), (int)chars.size(), &p, true, &lay)) return 0;
  Dib32Sink sink(dc, colour);
  for (int i = 0; i < (int)lay.lines.size(); i++) {
    int64_t top = (int64_t)y + (int64_t)i * lay.H;
    int64_t baseRow = top + lay.metrics.ascent + 1;
    if (top < 0 || baseRow >= sink.rows) continue;
    DrawLine(lay, i, x, (int)top, &sink);
  }
  return 1;
}
