// Centred and right-aligned text shows all of its ink: on every font server
// and at every size, a label drawn centred or right-aligned in a box wider
// than its text shows the same ink as the same label drawn left-aligned,
// column for column on one line and row for row on several (each line may
// sit elsewhere, but none loses a column). The left-aligned label itself
// shows every column the glyphs ink, including a first glyph that reaches
// left of its pen and a last one that reaches past its advance. Pixels are
// read from the frame (texts wider than the 64-pixel screen in pages, by
// moving the label across it), and exactly from the label's texture, over
// the part its quad shows.
#include <string>
#include <vector>

#include "common/inkcases.h"
#include "graphics/ft_fontserver.h"
#include "graphics/mac_fontserver.h"
#include "surf/surf_text.h"
#include "texttest.h"

namespace {

class SurfTextInkTest : public TextGLTest {
 protected:
  // The label's ink in the frame: the red channel over the black root, read
  // in pages of the screen's width; ink past the rectangle (a right-aligned
  // glyph that overhangs its advance) is read too.
  TextInk Read(CSurfText* t, int width, int height) {
    TextInk ink;
    const int rectWidth = width;
    width += height;
    std::vector<int64_t> columns(width, 0);
    ink.rows.assign(height, 0);
    for (int page = 0; page * kScreenWidth < width; page++) {
      t->SetRect(0, CQVRect(-page * kScreenWidth, 0, rectWidth, height), 0);
      runner->Frame();
      std::vector<uint8_t> px = runner->Frame();
      for (int y = 0; y < std::min(height, (int)kScreenHeight); y++)
        for (int x = 0; x < kScreenWidth && page * kScreenWidth + x < width; x++) {
          int64_t v = runner->Pixel(px, x, y) & 0xFF;
          columns[page * kScreenWidth + x] += v;
          ink.rows[y] += v;
          ink.total += v;
        }
    }
    ink.columns = InkedColumns(columns);
    return ink;
  }

  // Within `slack` plus `part` of the wanted value, element by element.
  static void ExpectNear(const std::vector<int64_t>& got, const std::vector<int64_t>& want,
                         int64_t slack, double part, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_NEAR(got[i], want[i], slack + part * want[i]) << what << " at " << i;
  }

  CSurfText* Label(const char* text, int size, uint32_t alignment, uint32_t layout) {
    runner->Root()->SetColor(0);
    CSurfText* t = new CSurfText(runner->Root(), 7, CQVRect(0, 0, 1, 1), CQVRect(0, 0, 1, 1), 6);
    t->SetText(CQVString(text));
    t->SetLineHeights(size);
    t->SetColour(0xFFFFFF);
    t->SetAlignment(alignment);
    t->SetLayoutMode(layout);
    runner->Root()->AddChild(t);
    return t;
  }

  // Every text at every size, left-aligned against centred and right-aligned.
  void ExpectWholeInk(const char* server) {
    for (const char* text : inkcases::kTexts)
      for (int size : inkcases::kSizes) {
        const bool lines = inkcases::SeveralLines(text);
        const uint32_t layout = lines ? CSurfText::LAYOUT_WRAP : CSurfText::LAYOUT_PLAIN;
        CSurfText* probe = Label(text, size, 0, layout);
        int32_t w = 0, h = 0;
        probe->GetSize(0, &w, &h);
        runner->Root()->RemoveChild(probe);
        delete probe;
        ASSERT_GT(w, 0) << server << " " << text << " " << size;
        // Room around the text for every alignment; the height for two
        // lines at least.
        const int width = w + 10, height = std::max(h, 2 * size) + size;
        TextInk want, wantTexture;
        for (uint32_t alignment :
             {0u, (uint32_t)CSurfText::ALIGN_CENTRE, (uint32_t)CSurfText::ALIGN_RIGHT}) {
          CSurfText* t = Label(text, size, alignment, layout);
          TextInk got = Read(t, width, height);
          TextInk texture = TextureInk(t);
          runner->Root()->RemoveChild(t);
          delete t;
          const std::string what = std::string(server) + " \"" + text + "\" size " +
                                   std::to_string(size) + " alignment " + std::to_string(alignment);
          ASSERT_GT(got.total, 0) << what;
          // Exact in the texture: nothing lies outside what is shown, and
          // what is shown is the left-aligned label's ink, moved.
          EXPECT_EQ(texture.hidden, 0) << what;
          if (alignment == 0) {
            want = got;
            wantTexture = texture;
            continue;
          }
          EXPECT_EQ(texture.rows, wantTexture.rows) << what;
          if (!lines) EXPECT_EQ(texture.columns, wantTexture.columns) << what;
          // The frame's perspective samples the texture near, not exactly
          // at, texel centres: each column blends a little (up to a sixth)
          // with its neighbours, more where the label stands. A cut loses
          // whole columns: the ink per row and in all stays close.
          const int64_t column = *std::max_element(want.columns.begin(), want.columns.end());
          EXPECT_NEAR(got.total, want.total, column / 4 + want.total * 3 / 100) << what;
          ExpectNear(got.rows, want.rows, 100, 0.08, what + " rows");
        }
      }
  }
};

TEST_F(SurfTextInkTest, PlatformServer) {
  CmacFontServer mac;
  SetFontServer(&mac);
  ExpectWholeInk("platform");
}

TEST_F(SurfTextInkTest, TrueTypeServer) {
  for (const char* face : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"}) {
    CFT_FontServer ft;
    ASSERT_TRUE(ft.SetFontFile(CQVString(face))) << face;
    SetFontServer(&ft);
    ExpectWholeInk(face);
    SetFontServer(&font);
  }
}

TEST_F(SurfTextInkTest, FixedCellServer) {
  ExpectWholeInk("fixed cell");
}

}  // namespace
