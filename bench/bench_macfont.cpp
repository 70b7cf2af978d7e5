// The platform font server rendering a wrapped paragraph (1000 characters,
// 16 px, 400 px wide) into its coverage texture, with GL services that only
// count, against the plain work underneath in the same run. Both sides keep
// what they render: the server its process-wide faces and glyph images, the
// anchor its HarfBuzz font, its FreeType face and FreeType's small-bitmap
// cache (FTC), warmed by the first pass. Each anchor pass shapes the text
// once with HarfBuzz at the same size, breaks lines at the last space that
// fits the width and copies each glyph's cached coverage into a buffer.
// Before timing, both sides must break the paragraph into the same number of
// lines. Ratio (ours / anchor, CPU time).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include <harfbuzz/hb.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_font.h"
#include "bench_ratio.h"
#include "graphics/glservices.h"
#include "graphics/mac_fontserver.h"
#include "platform/fonts/textfaces.h"

namespace {

using benchfont::Paragraph;

constexpr int kSize = 16, kWidth = 400, kStride = 420, kRows = 1200;

CTextParams Params() {
  CTextParams params;
  params.size = kSize;
  params.width = kWidth;
  params.height = 100000;
  params.wrapMode = 1;
  params.maxLines = 1000;
  return params;
}

void BM_RenderParagraph(benchmark::State& state) {
  benchfont::CCountingGL gl;
  SetGLServices(&gl);
  CQVString s(Paragraph().c_str());
  CTextParams params = Params();
  for (auto _ : state) {
    CmacFontServer server;
    benchmark::DoNotOptimize(server.RenderTextTexture(s, &params));
  }
  SetGLServices(nullptr);
  state.counters["texture_bytes"] = gl.m_blocks ? (double)gl.m_bytes / gl.m_blocks : 0;
}
BENCHMARK(BM_RenderParagraph)->Unit(benchmark::kMillisecond);

FT_Error OpenFace(FTC_FaceID id, FT_Library lib, FT_Pointer, FT_Face* face) {
  return FT_New_Face(lib, (const char*)id, 0, face);
}

// HarfBuzz shaping and FreeType's cache, kept from pass to pass.
class CShapeAnchor {
 public:
  CShapeAnchor() : m_file(textfaces::FaceFile("Arial")) {
    m_pixels = CmacFontServer::CorrectedSize(kSize);
    if (m_file.empty() || FT_Init_FreeType(&m_lib) != 0) return;
    if (FTC_Manager_New(m_lib, 1, 4, 1048576, OpenFace, nullptr, &m_manager) != 0 ||
        FTC_SBitCache_New(m_manager, &m_sbits) != 0)
      return;
    FT_Face face;
    if (FTC_Manager_LookupFace(m_manager, Id(), &face) != 0) return;
    m_ascent = (int)((int64_t)face->ascender * m_pixels / face->units_per_EM);
    m_lineHeight = (int)((int64_t)face->height * m_pixels / face->units_per_EM);
    hb_blob_t* blob = hb_blob_create_from_file(m_file.c_str());
    hb_face_t* hbFace = hb_face_create(blob, 0);
    m_font = hb_font_create(hbFace);
    hb_font_set_scale(m_font, m_pixels * 64, m_pixels * 64);
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
    m_buffer = hb_buffer_create();
  }
  ~CShapeAnchor() {
    if (m_buffer) hb_buffer_destroy(m_buffer);
    if (m_font) hb_font_destroy(m_font);
    if (m_manager) FTC_Manager_Done(m_manager);
    if (m_lib) FT_Done_FreeType(m_lib);
  }
  bool Ready() const { return m_font != nullptr; }

  // Shapes, wraps and draws the text; returns the number of lines.
  int Pass(const std::string& text, std::vector<uint8_t>* out) {
    hb_buffer_clear_contents(m_buffer);
    hb_buffer_add_utf8(m_buffer, text.data(), (int)text.size(), 0, -1);
    hb_buffer_guess_segment_properties(m_buffer);
    hb_shape(m_font, m_buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, nullptr);
    // A line runs from `start` to the last space before the glyph whose
    // right edge passes the width.
    int lines = 0;
    unsigned start = 0;
    while (start < n) {
      while (start < n && text[info[start].cluster] == ' ') start++;
      if (start == n) break;
      int64_t pen = 0;
      unsigned end = n, next = n, lastSpace = 0;
      for (unsigned i = start; i < n; i++) {
        if (text[info[i].cluster] == ' ') lastSpace = i;
        if (pen + pos[i].x_advance > (int64_t)kWidth * 64 && i > start) {
          end = next = lastSpace > start ? lastSpace : i;
          break;
        }
        pen += pos[i].x_advance;
      }
      Draw(info + start, pos + start, end - start, lines * m_lineHeight + m_ascent, out);
      lines++;
      start = next;
    }
    return lines;
  }

 private:
  FTC_FaceID Id() const { return (FTC_FaceID)m_file.c_str(); }
  void Draw(const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned n, int base,
            std::vector<uint8_t>* out) {
    FTC_ImageTypeRec type;
    type.face_id = Id();
    type.width = type.height = (FT_UInt)m_pixels;
    type.flags = FT_LOAD_RENDER | FT_LOAD_NO_HINTING;
    int64_t pen = 0;
    for (unsigned i = 0; i < n; i++) {
      FTC_SBit s;
      if (FTC_SBitCache_Lookup(m_sbits, &type, info[i].codepoint, &s, nullptr) == 0 && s->buffer) {
        const int left = (int)((pen + pos[i].x_offset) >> 6) + s->left;
        for (int r = 0; r < s->height; r++) {
          const int y = base - s->top + r;
          if (y < 0 || y >= kRows) continue;
          for (int x = 0; x < s->width; x++) {
            const int px = left + x;
            if (px >= 0 && px < kStride)
              (*out)[(size_t)y * kStride + px] = s->buffer[r * s->pitch + x];
          }
        }
      }
      pen += pos[i].x_advance;
    }
  }

  std::string m_file;
  int m_pixels = 0, m_ascent = 0, m_lineHeight = 0;
  FT_Library m_lib = nullptr;
  FTC_Manager m_manager = nullptr;
  FTC_SBitCache m_sbits = nullptr;
  hb_font_t* m_font = nullptr;
  hb_buffer_t* m_buffer = nullptr;
};

void BM_RenderParagraph_Anchor(benchmark::State& state) {
  CShapeAnchor anchor;
  if (!anchor.Ready()) return state.SkipWithError("no face");
  const std::string text = Paragraph();
  std::vector<uint8_t> pixels((size_t)kStride * kRows);
  for (auto _ : state) benchmark::DoNotOptimize(anchor.Pass(text, &pixels));
}
BENCHMARK(BM_RenderParagraph_Anchor)->Unit(benchmark::kMillisecond);

// Both sides must break the paragraph into the same lines.
bool CheckLines() {
  CShapeAnchor anchor;
  if (!anchor.Ready()) return false;
  std::vector<uint8_t> pixels((size_t)kStride * kRows);
  const int theirs = anchor.Pass(Paragraph(), &pixels);
  CmacFontServer server;
  const std::vector<uint16_t> laid =
      server.LayOut(CmacFontServer::ToUnits(CQVString(Paragraph().c_str())), Params());
  const int ours = 1 + (int)std::count(laid.begin(), laid.end(), (uint16_t)'\n');
  printf("check lines: ours %d, anchor %d\n", ours, theirs);
  return ours == theirs;
}

}  // namespace

int main(int argc, char** argv) {
  if (!CheckLines()) {
    fprintf(stderr, "bench_macfont: the anchor does not break the paragraph as the server does\n");
    return 1;
  }
  return RunBenchmarksWithRatios(argc, argv,
                                 "CmacFontServer / hb_shape + FTC cached glyphs, wrapped", true);
}
