// Fixture of the surface tests that draw text: the GL services that font
// servers make textures through, fontconfig on the DejaVu folder alone (the
// platform server that text falls back to), and the fixed-cell font
// installed as the font server for the test's life.
#pragma once

#include <algorithm>
#include <vector>

#include "fixedfont/fixedfont.h"
#include "gl/gl_es.h"
#include "gl/glapi.h"
#include "gl/glservices_gl.h"
#include "surf/surf_text.h"
#include "surfgltest.h"

// Ink of a label, per column and row.
struct TextInk {
  std::vector<int64_t> columns;  // ink per column, the zero columns at both ends left out
  std::vector<int64_t> rows;     // ink per row
  int64_t total = 0;
  int64_t hidden = 0;  // texture: ink outside the part the quad shows
};

// The columns without the zero columns at both ends.
inline std::vector<int64_t> InkedColumns(const std::vector<int64_t>& columns) {
  size_t a = 0, b = columns.size();
  while (a < b && columns[a] == 0) a++;
  while (b > a && columns[b - 1] == 0) b--;
  return std::vector<int64_t>(columns.begin() + a, columns.begin() + b);
}

// A text surface's texture as GL holds it (render thread): the ink of the
// part its quad shows (the drawn width by the drawn height), and what lies
// outside it.
inline TextInk TextureInk(CSurfText* t) {
  TextInk ink;
  const CGLDIB* tex = t->GetTexture();
  if (!tex || tex->m_textureWidth < 1 || tex->m_textureHeight < 1) return ink;
  const int tw = tex->m_textureWidth, th = tex->m_textureHeight;
  std::vector<uint8_t> px((size_t)tw * th);
  glBindTexture(GL_TEXTURE_2D, tex->m_textureID);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, px.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  const int w = std::min(tex->DrawnWidth(), tw), h = std::min(tex->DrawnHeight(), th);
  std::vector<int64_t> columns(w, 0);
  ink.rows.assign(h, 0);
  for (int y = 0; y < th; y++)
    for (int x = 0; x < tw; x++) {
      const int64_t v = px[(size_t)y * tw + x];
      if (x >= w || y >= h) {
        ink.hidden += v;
        continue;
      }
      columns[x] += v;
      ink.rows[y] += v;
      ink.total += v;
    }
  ink.columns = InkedColumns(columns);
  return ink;
}

class TextGLTest : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (!runner) return;
    InstallGLServices();
    surftest::UseDejaVuFontConfig();
    SetFontServer(&font);
  }
  void TearDown() override {
    if (runner) {
      // Textures go while the context exists.
      runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
      runner->Frame();
      SetFontServer(nullptr);
      RemoveGLServices();
    }
    SurfGLTest::TearDown();
  }

  surftest::CFixedFontServer font;
};
