// The TrueType font server on DejaVu Sans: RenderTextTexture of a
// 1000-character paragraph (memory output, wrap mode 1, 20 px, 400 px wide)
// with a warm cache (one server) and a cold one (a new server each time),
// and DrawTextToDC of the same paragraph into a 32-bit bitmap, each against
// a plain FreeType loop over the same text in the same run: FT_Load_Char
// with FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT and each glyph copied into a
// buffer. Ratio (ours / anchor, CPU time).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "graphics/dibdc.h"
#include "graphics/ft_fontserver.h"
#include "graphics/glservices.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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

// Memory bitmaps are freed at once; nothing else is asked for.
class CountingGL : public CGLServices {
 public:
  CGLDIB* MakeTexture(CQVDibDC*, uint32_t) override { return nullptr; }
  CGLDIB* MakeBlockTexture(const CGLTextureBlock&) override { return nullptr; }
  CGLDIB* MakeMemoryDIB(int, int, int, int, uint8_t* pixels) override {
    delete[] pixels;
    m_made++;
    return reinterpret_cast<CGLDIB*>(this);
  }
  void ReleaseDIB(CGLDIB*) override {}
  void ForgetTexture(CGLDIB*) override {}
  void DeleteTextures(const uint32_t*, int) override {}
  void DeleteBuffers(const uint32_t*, int) override {}
  void DeleteFramebuffers(const uint32_t*, int) override {}
  void DeleteRenderbuffers(const uint32_t*, int) override {}
  void DeletePrograms(const uint32_t*, int) override {}
  int m_made = 0;
};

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

// The plain loop: each character loaded, rendered and copied into a buffer,
// lines broken where the pen passes the width.
void Anchor(benchmark::State& state) {
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, kFont, 0, &face) != 0) {
    state.SkipWithError("no face");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 20);
  const std::string text = Paragraph();
  const int width = 420, rows = 1200;
  std::vector<uint8_t> buf((size_t)width * rows);
  for (auto _ : state) {
    int pen = 0, top = 0;
    for (unsigned char c : text) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
      FT_GlyphSlot g = face->glyph;
      int adv = (int)(g->advance.x >> 6);
      if (pen + adv > 400) {
        pen = 0;
        top += 20;
      }
      for (unsigned r = 0; r < g->bitmap.rows; r++) {
        int y = top + 18 - g->bitmap_top + (int)r;
        if (y < 0 || y >= rows) continue;
        for (unsigned x = 0; x < g->bitmap.width; x++) {
          int px = pen + g->bitmap_left + (int)x;
          if (px >= 0 && px < width)
            buf[(size_t)y * width + px] = g->bitmap.buffer[r * g->bitmap.pitch + x];
        }
      }
      pen += adv;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void BM_RenderTextTexture_Anchor(benchmark::State& state) {
  Anchor(state);
}
BENCHMARK(BM_RenderTextTexture_Anchor)->Unit(benchmark::kMillisecond);

void BM_RenderTextTextureCold_Anchor(benchmark::State& state) {
  Anchor(state);
}
BENCHMARK(BM_RenderTextTextureCold_Anchor)->Unit(benchmark::kMillisecond);

void BM_DrawTextToDC_Anchor(benchmark::State& state) {
  Anchor(state);
}
BENCHMARK(BM_DrawTextToDC_Anchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "CFT_FontServer / FT_Load_Char loop", true);
}
