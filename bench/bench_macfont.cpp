// The platform font server rendering a wrapped paragraph (1000 characters,
// 16 px, 400 px wide) into its coverage texture, with a CGLServices that only
// counts, against the plain work underneath in the same run: HarfBuzz shaping
// the same text and FreeType rendering each shaped glyph (FT_LOAD_RENDER) in
// the same face at the same pixel size. Ratio (ours / anchor, CPU time).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <harfbuzz/hb.h>

#include <string>

#include "bench_ratio.h"
#include "graphics/glservices.h"
#include "graphics/mac_fontserver.h"
#include "platform/fonts/textfaces.h"

namespace {

std::string Paragraph() {
  const char* words[] = {"the",    "evening", "lights", "in",    "kitchen", "and",    "garden",
                         "turn",   "down",    "slowly", "while", "music",   "plays",  "softly",
                         "before", "doors",   "lock",   "at",    "night",   "sensors"};
  std::string s;
  for (int i = 0; s.size() < 1000; i++) {
    if (!s.empty()) s += ' ';
    s += words[(i * 7 + i / 3) % 20];
  }
  s.resize(1000);
  return s;
}

// Counts the blocks; the texture object is a token nobody dereferences.
class CountingGL : public CGLServices {
 public:
  CGLDIB* MakeTexture(CQVDibDC*, uint32_t) override { return nullptr; }
  CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) override {
    m_blocks++;
    m_bytes += (size_t)block.stride * block.rows;
    return reinterpret_cast<CGLDIB*>(this);
  }
  CGLDIB* MakeMemoryDIB(int, int, int, int, uint8_t* pixels) override {
    delete[] pixels;
    return nullptr;
  }
  void ReleaseDIB(CGLDIB*) override {}
  void ForgetTexture(CGLDIB*) override {}
  void DeleteTextures(const uint32_t*, int) override {}
  void DeleteBuffers(const uint32_t*, int) override {}
  void DeleteFramebuffers(const uint32_t*, int) override {}
  void DeleteRenderbuffers(const uint32_t*, int) override {}
  void DeletePrograms(const uint32_t*, int) override {}
  int m_blocks = 0;
  size_t m_bytes = 0;
};

void BM_RenderParagraph(benchmark::State& state) {
  CountingGL gl;
  SetGLServices(&gl);
  std::string text = Paragraph();
  CQVString s(text.c_str());
  CTextParams params;
  params.size = 16;
  params.width = 400;
  params.height = 100000;
  params.wrapMode = 1;
  params.maxLines = 1000;
  for (auto _ : state) {
    CmacFontServer server;
    benchmark::DoNotOptimize(server.RenderTextTexture(s, &params));
  }
  SetGLServices(nullptr);
  state.counters["texture_bytes"] = gl.m_blocks ? (double)gl.m_bytes / gl.m_blocks : 0;
}
BENCHMARK(BM_RenderParagraph)->Unit(benchmark::kMillisecond);

void BM_RenderParagraph_Anchor(benchmark::State& state) {
  std::string file = textfaces::FaceFile("Arial");
  FT_Library lib;
  FT_Face face;
  if (file.empty() || FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, file.c_str(), 0, &face)) {
    state.SkipWithError("no face");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, CmacFontServer::CorrectedSize(16));
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* hbFace = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(hbFace);
  hb_buffer_t* buf = hb_buffer_create();
  std::string text = Paragraph();
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), (int)text.size(), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    unsigned sum = 0;
    for (unsigned i = 0; i < n; i++) {
      if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0)
        sum += face->glyph->bitmap.rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(hbFace);
  hb_blob_destroy(blob);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_RenderParagraph_Anchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "CmacFontServer / hb_shape + FT_LOAD_RENDER", true);
}
