// The TrueType font server on DejaVu Sans: RenderTextTexture of a
// 1000-character paragraph (memory output, wrap mode 1, 20 px, 400 px wide)
// with a warm cache (one server) and a cold one (a new server each time),
// and DrawTextToDC of the same paragraph into a 32-bit bitmap, each against
// FreeType's own cache subsystem doing the same work in the same run: the
// glyphs looked up through FTC at the server's pixel size and load flags,
// the paragraph wrapped at spaces to the same width, and each glyph's
// coverage copied into a buffer (the bitmap anchor: the outline rendered
// through FT_Outline_Render's spans, blended into a 32-bit buffer). The warm
// anchor keeps its cache across passes; the cold one makes its library,
// cache manager and face anew each pass, as a new server does. Before
// timing, both sides must lay the paragraph out in the same lines of the same
// widest width. Both libraries take zeroed memory (see AnchorAlloc). Ratio
// (ours / anchor, CPU time).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_OUTLINE_H
#include FT_MODULE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_font.h"
#include "bench_ratio.h"
#include "graphics/dibdc.h"
#include "graphics/ft_fontserver.h"
#include "graphics/glservices.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using benchfont::Paragraph;
using CountingGL = benchfont::CCountingGL;

CTextParams Params() {
  CTextParams p;
  p.size = 20;
  p.width = 400;
  p.height = 100000;
  p.wrapMode = 1;
  p.maxLines = 1000;
  p.outputOptions = 1;
  return p;
}

void Render(benchmark::State& state, bool warm) {
  CountingGL gl;
  SetGLServices(&gl);
  CQVString text(Paragraph().c_str());
  CFT_FontServer* kept = warm ? new CFT_FontServer : nullptr;
  if (kept) kept->SetFontFile(CQVString(kFont));
  for (auto _ : state) {
    CFT_FontServer* server = kept;
    if (!server) {
      server = new CFT_FontServer;
      server->SetFontFile(CQVString(kFont));
    }
    CTextParams p = Params();
    benchmark::DoNotOptimize(server->RenderTextTexture(text, &p));
    if (!kept) delete server;
  }
  delete kept;
  SetGLServices(nullptr);
  if (gl.m_made != (int)state.iterations()) state.SkipWithError("no bitmap");
}

void BM_RenderTextTexture(benchmark::State& state) {
  Render(state, true);
}
BENCHMARK(BM_RenderTextTexture)->Unit(benchmark::kMillisecond);

void BM_RenderTextTextureCold(benchmark::State& state) {
  Render(state, false);
}
BENCHMARK(BM_RenderTextTextureCold)->Unit(benchmark::kMillisecond);

void BM_DrawTextToDC(benchmark::State& state) {
  CFT_FontServer server;
  server.SetFontFile(CQVString(kFont));
  CQVString text(Paragraph().c_str());
  CQVDibDC dib(420, 1200);
  for (auto _ : state) {
    CTextParams p = Params();
    benchmark::DoNotOptimize(server.DrawTextToDC(text, &p, 0, 0, &dib, 0x00336699));
  }
}
BENCHMARK(BM_DrawTextToDC)->Unit(benchmark::kMillisecond);

// FreeType hands the cache manager's record out unzeroed, with its weight
// counter unset: heap garbage there makes every insertion flush the cache,
// so that a warm lookup loads its glyph again once another part of the
// process has used the heap. The anchor's library takes zeroed blocks, as
// the font server's does, so that both caches stay warm.
void* AnchorAlloc(FT_Memory, long size) {
  return size > 0 ? calloc(1, (size_t)size) : nullptr;
}

void AnchorFree(FT_Memory, void* block) {
  free(block);
}

void* AnchorRealloc(FT_Memory, long curSize, long newSize, void* block) {
  void* grown = realloc(block, (size_t)newSize);
  if (grown && newSize > curSize) memset((char*)grown + curSize, 0, (size_t)(newSize - curSize));
  return grown;
}

FT_MemoryRec_ g_anchorMemory{nullptr, AnchorAlloc, AnchorFree, AnchorRealloc};

// FreeType's cache with the layout a plain client writes: glyphs at the
// pixel size the server derives from the text size, words wrapped at the
// last space that fits.
class CFTCAnchor {
 public:
  explicit CFTCAnchor(bool outlines) : m_outlines(outlines) {
    if (FT_New_Library(&g_anchorMemory, &m_lib) != 0) return;
    FT_Add_Default_Modules(m_lib);
    FT_Set_Default_Properties(m_lib);
    if (FTC_Manager_New(m_lib, 1, 4, 1048576, Request, nullptr, &m_manager) != 0 ||
        FTC_CMapCache_New(m_manager, &m_cmap) != 0 || FTC_SBitCache_New(m_manager, &m_sbits) != 0 ||
        FTC_ImageCache_New(m_manager, &m_images) != 0)
      return;
    // The server's size table: a bounding-box request of the text size on a
    // face of its own, whose line height is the pixel size of the glyphs.
    FT_Face face;
    if (FT_New_Face(m_lib, kFont, 0, &face) != 0) return;
    FT_Size_RequestRec req;
    memset(&req, 0, sizeof req);
    req.type = FT_SIZE_REQUEST_TYPE_BBOX;
    req.width = req.height = 20 * 64;
    if (FT_Request_Size(face, &req) == 0) {
      m_pixels = (int)(face->size->metrics.height / 64);
      m_ascent = (int)(face->size->metrics.ascender / 64);
    }
    FT_Done_Face(face);
  }
  ~CFTCAnchor() {
    if (m_manager) FTC_Manager_Done(m_manager);
    if (m_lib) FT_Done_Library(m_lib);
  }
  bool Ready() const { return m_pixels > 0; }

  struct Glyph {
    FT_UInt index;
    int advance;
    bool space;
  };

  // Lines of glyphs no wider than `width`, broken at the last space.
  std::vector<std::vector<Glyph>> Layout(const std::string& text, int width) {
    std::vector<Glyph> glyphs;
    for (unsigned char c : text) {
      Glyph g{FTC_CMapCache_Lookup(m_cmap, (FTC_FaceID)1, -1, c), 0, c == ' '};
      FTC_ImageTypeRec type = Type(kLayoutFlags);
      FTC_SBit sbit;
      if (g.index && FTC_SBitCache_Lookup(m_sbits, &type, g.index, &sbit, nullptr) == 0)
        g.advance = sbit->xadvance;
      glyphs.push_back(g);
    }
    std::vector<std::vector<Glyph>> lines;
    size_t i = 0;
    while (i < glyphs.size()) {
      while (i < glyphs.size() && glyphs[i].space) i++;
      if (i == glyphs.size()) break;
      size_t start = i, end = glyphs.size(), next = end;
      int w = 0;
      for (; i < glyphs.size(); i++) {
        if (w + glyphs[i].advance > width && i > start) {
          end = next = i;
          for (size_t j = i; j > start; j--)
            if (glyphs[j].space) {
              end = j;
              next = j + 1;
              break;
            }
          break;
        }
        w += glyphs[i].advance;
      }
      lines.emplace_back(glyphs.begin() + (ptrdiff_t)start, glyphs.begin() + (ptrdiff_t)end);
      i = next;
    }
    return lines;
  }

  static int Widest(const std::vector<std::vector<Glyph>>& lines) {
    int most = 0;
    for (const auto& line : lines) {
      int w = 0;
      for (const Glyph& g : line) w += g.advance;
      most = std::max(most, w);
    }
    return most;
  }

  // Coverage of every line into an 8-bit buffer (or, with outlines, blended
  // in one colour into a 32-bit buffer) `stride` pixels wide, lines
  // `lineHeight` apart.
  void Draw(const std::vector<std::vector<Glyph>>& lines, int lineHeight, int stride, int rows,
            std::vector<uint8_t>* gray, std::vector<uint32_t>* argb) {
    for (size_t l = 0; l < lines.size(); l++) {
      const int base = (int)l * lineHeight + m_ascent + 1;
      int pen = 0;
      for (const Glyph& g : lines[l]) {
        if (g.index && !g.space) {
          if (m_outlines)
            Outline(g.index, pen, base, stride, rows, argb);
          else
            Bitmap(g.index, pen, base, stride, rows, gray);
        }
        pen += g.advance;
      }
    }
  }

 private:
  static constexpr FT_Int32 kLayoutFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
  static constexpr FT_Int32 kRenderFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER;

  static FT_Error Request(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face* face) {
    return FT_New_Face(lib, kFont, 0, face);
  }
  FTC_ImageTypeRec Type(FT_Int32 flags) const {
    FTC_ImageTypeRec type;
    type.face_id = (FTC_FaceID)1;
    type.width = type.height = (FT_UInt)m_pixels;
    type.flags = flags;
    return type;
  }
  void Bitmap(FT_UInt index, int pen, int base, int stride, int rows, std::vector<uint8_t>* out) {
    FTC_ImageTypeRec type = Type(kRenderFlags);
    FTC_SBit s;
    if (FTC_SBitCache_Lookup(m_sbits, &type, index, &s, nullptr) != 0 || !s->buffer) return;
    for (int r = 0; r < s->height; r++) {
      const int y = base - s->top + r;
      if (y < 0 || y >= rows) continue;
      for (int x = 0; x < s->width; x++) {
        const int px = pen + s->left + x;
        if (px >= 0 && px < stride) (*out)[(size_t)y * stride + px] = s->buffer[r * s->pitch + x];
      }
    }
  }
  struct Spans {
    std::vector<uint32_t>* out;
    int pen, base, stride, rows;
  };
  static void Span(int y, int count, const FT_Span* spans, void* user) {
    const Spans* t = (const Spans*)user;
    const int row = t->base - y - 1;
    if (row < 0 || row >= t->rows) return;
    for (int i = 0; i < count; i++)
      for (int x = 0; x < spans[i].len; x++) {
        const int px = t->pen + spans[i].x + x;
        if (px < 0 || px >= t->stride) continue;
        uint32_t& d = (*t->out)[(size_t)row * t->stride + px];
        const uint32_t a = spans[i].coverage, colour = 0x00336699;
        uint32_t blended = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t c = (colour >> shift) & 255, o = (d >> shift) & 255;
          blended |= ((c * a + o * (255 - a)) / 255) << shift;
        }
        d = blended | 0xFF000000u;
      }
  }
  void Outline(FT_UInt index, int pen, int base, int stride, int rows, std::vector<uint32_t>* out) {
    FTC_ImageTypeRec type = Type(kLayoutFlags);
    FT_Glyph glyph;
    if (FTC_ImageCache_Lookup(m_images, &type, index, &glyph, nullptr) != 0 ||
        glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      return;
    Spans target{out, pen, base, stride, rows};
    FT_Raster_Params params;
    memset(&params, 0, sizeof params);
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = Span;
    params.user = &target;
    FT_Outline_Render(m_lib, &((FT_OutlineGlyph)glyph)->outline, &params);
  }

  bool m_outlines;
  FT_Library m_lib = nullptr;
  FTC_Manager m_manager = nullptr;
  FTC_CMapCache m_cmap = nullptr;
  FTC_SBitCache m_sbits = nullptr;
  FTC_ImageCache m_images = nullptr;
  int m_pixels = 0, m_ascent = 0;
};

constexpr int kWidth = 400, kLineHeight = 20, kStride = 420, kRows = 1200;

void AnchorPass(CFTCAnchor* a, const std::string& text, std::vector<uint8_t>* gray,
                std::vector<uint32_t>* argb) {
  const auto lines = a->Layout(text, kWidth);
  a->Draw(lines, kLineHeight, kStride, kRows, gray, argb);
  benchmark::DoNotOptimize(gray->data());
  benchmark::DoNotOptimize(argb->data());
}

void Anchor(benchmark::State& state, bool warm, bool outlines) {
  const std::string text = Paragraph();
  std::vector<uint8_t> gray((size_t)kStride * kRows);
  std::vector<uint32_t> argb(outlines ? (size_t)kStride * kRows : 0);
  std::unique_ptr<CFTCAnchor> kept(warm ? new CFTCAnchor(outlines) : nullptr);
  if (kept && !kept->Ready()) return state.SkipWithError("no face");
  for (auto _ : state) {
    if (kept) {
      AnchorPass(kept.get(), text, &gray, &argb);
    } else {
      CFTCAnchor fresh(outlines);
      if (!fresh.Ready()) return state.SkipWithError("no face");
      AnchorPass(&fresh, text, &gray, &argb);
    }
  }
}

void BM_RenderTextTexture_Anchor(benchmark::State& state) {
  Anchor(state, true, false);
}
BENCHMARK(BM_RenderTextTexture_Anchor)->Unit(benchmark::kMillisecond);

void BM_RenderTextTextureCold_Anchor(benchmark::State& state) {
  Anchor(state, false, false);
}
BENCHMARK(BM_RenderTextTextureCold_Anchor)->Unit(benchmark::kMillisecond);

void BM_DrawTextToDC_Anchor(benchmark::State& state) {
  Anchor(state, true, true);
}
BENCHMARK(BM_DrawTextToDC_Anchor)->Unit(benchmark::kMillisecond);

// Both sides lay the paragraph out alike: the same number of lines and the
// same widest line.
bool CheckLayout() {
  CountingGL gl;
  SetGLServices(&gl);
  CFT_FontServer server;
  server.SetFontFile(CQVString(kFont));
  CTextParams p = Params();
  const bool drawn = server.RenderTextTexture(CQVString(Paragraph().c_str()), &p) != nullptr;
  SetGLServices(nullptr);
  CFTCAnchor anchor(false);
  if (!drawn || !anchor.Ready() || p.size == 0) {
    fprintf(stderr, "bench_ftfont: nothing to compare (server drew %d, anchor ready %d)\n",
            (int)drawn, (int)anchor.Ready());
    return false;
  }
  const auto lines = anchor.Layout(Paragraph(), (int)Params().width);
  const int ourLines = (int)(p.textHeight / Params().size);
  printf("check layout: ours %d lines, widest %u px; anchor %zu lines, widest %d px\n", ourLines,
         p.textWidth, lines.size(), CFTCAnchor::Widest(lines));
  return ourLines == (int)lines.size() && (int)p.textWidth == CFTCAnchor::Widest(lines);
}

}  // namespace

int main(int argc, char** argv) {
  if (!CheckLayout()) {
    fprintf(stderr, "bench_ftfont: the anchor does not lay the paragraph out as the server does\n");
    return 1;
  }
  return RunBenchmarksWithRatios(argc, argv, "CFT_FontServer / FreeType cache (FTC) loop", true);
}
