// A text surface on the TrueType server with DejaVu Sans: the ink it draws
// lies within the extent it measures (but for a glyph's overhang), and the caret's prefix widths
// never decrease and match the server's own measure of each prefix. The platform server's one-pass
// prefix widths are held against its per-prefix measure. Both servers take a handed-over texture
// even when they render nothing. The platform server, the programs' own, draws a controller's text
// payload in its colour within the box the surface's alignment gives its texture.
#include <string>

#include "gl/gl_es.h"
#include "gl/glservices_gl.h"
#include "graphics/ft_fontserver.h"
#include "graphics/gldeletes.h"
#include "graphics/glservices.h"
#include "graphics/mac_fontserver.h"
#include "surf/surf_text.h"
#include "texttest.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kSample[] = "Wave to AVA, 17 ffi";

std::vector<uint32_t> Chars(const char* s) {
  return std::vector<uint32_t>(s, s + strlen(s));
}

class SurfTextFTTest : public TextGLTest {
 protected:
  void SetUp() override {
    TextGLTest::SetUp();
    if (!runner) return;
    ASSERT_TRUE(ft.SetFontFile(CQVString(kDejaVu))) << "fonts-dejavu-core is needed";
    SetFontServer(&ft);
  }
  CFT_FontServer ft;
};

TEST_F(SurfTextFTTest, InkLiesWithinTheMeasuredExtent) {
  runner->Root()->SetColor(0);
  runner->FeedExpr(
      "tree(APPEND_TREE, [(0, Record(1, 6, (2, 10, 62, 40), payload=text_payload(6, 'Wave AV', "
      "0xFFFFFF, 18)))])");
  CSurfText* t = dynamic_cast<CSurfText*>(runner->Find(1));
  ASSERT_NE(t, nullptr);
  runner->Frame();
  auto px = runner->Frame();
  int32_t w = 0, h = 0;
  t->GetSize(0, &w, &h);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  int inked = 0, minX = 1000, maxX = -1;
  for (int y = 0; y < kScreenHeight; y++)
    for (int x = 0; x < kScreenWidth; x++)
      if ((runner->Pixel(px, x, y) & 0xFFFFFF) != 0) {
        ++inked;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        EXPECT_GE(y, 10);
        EXPECT_LT(y, 10 + std::max(h, t->GetTextHeight()));
      }
  ASSERT_GT(inked, 20);
  EXPECT_GE(minX, 2);
  // A last glyph that reaches past its advance is shown whole: past the
  // measured width by that overhang only, and within what the quad covers.
  ASSERT_NE(t->GetTexture(), nullptr);
  const int drawn = t->GetTexture()->DrawnWidth();
  EXPECT_LE(drawn - w, 2) << "ink far past the measured width " << w;
  EXPECT_LT(maxX, 2 + drawn) << "ink past the drawn width " << drawn;
}

TEST_F(SurfTextFTTest, CaretOffsetsNeverDecreaseAndMatchEachPrefix) {
  std::vector<uint32_t> chars = Chars(kSample);
  std::vector<int32_t> widths;
  ft.GetPrefixWidths(24, 0, chars.data(), (int)chars.size(), 0, 0, &widths);
  ASSERT_EQ(widths.size(), chars.size() + 1);
  EXPECT_EQ(widths[0], 0);
  for (size_t n = 1; n < widths.size(); n++) {
    EXPECT_GE(widths[n], widths[n - 1]) << n;
    EXPECT_EQ(widths[n],
              (int32_t)ExtentWidth(ft.GetTextExtent(24, 0, chars.data(), (int)n, 0, 0, 1, nullptr)))
        << n;
  }
  EXPECT_GT(widths.back(), 0);
}

TEST_F(SurfTextFTTest, PlatformPrefixWidthsFollowItsMeasure) {
  CmacFontServer mac;
  std::vector<uint32_t> chars = Chars("ab cd  \nxy ");
  std::vector<int32_t> widths;
  mac.GetPrefixWidths(24, 0, chars.data(), (int)chars.size(), 0, 0, &widths);
  ASSERT_EQ(widths.size(), chars.size() + 1);
  EXPECT_EQ(widths[0], 0);
  for (size_t n = 1; n < widths.size(); n++) {
    const int32_t each =
        (int32_t)ExtentWidth(mac.GetTextExtent(24, 0, chars.data(), (int)n, 0, 0, 1, nullptr));
    // One shaping of the whole line against a shaping per prefix.
    EXPECT_NEAR(widths[n], each, 1) << n;
    if (chars[n - 1] != '\n') EXPECT_GE(widths[n], widths[n - 1]) << n;
  }
}

TEST_F(SurfTextFTTest, AHandedOverTextureIsTakenWhenNothingIsRendered) {
  CTextParams p;
  p.size = 20;
  p.width = 100;
  p.height = 30;
  p.options = 1;
  CmacFontServer mac;
  for (CFontServer* server : {(CFontServer*)&ft, (CFontServer*)&mac}) {
    CGLDIB* first = server->RenderTextTexture(CQVString("abc"), &p);
    ASSERT_NE(first, nullptr);
    const uint32_t name = first->DetachTexture();
    delete first;
    CGLDeleteQueues::FlushDeletes();
    CTextParams q = p;
    q.reuseTexture = name;
    q.textureWidth = 1024;
    q.textureHeight = 1024;
    // Nothing to render: the name is queued, not lost.
    EXPECT_EQ(server->RenderTextTexture(CQVString(""), &q), nullptr);
    EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 1u);
    CGLDeleteQueues::FlushDeletes();
    // Reused in place when it is large enough.
    CGLDIB* second = server->RenderTextTexture(CQVString("abc"), &p);
    ASSERT_NE(second, nullptr);
    q = p;
    q.reuseTexture = second->DetachTexture();
    q.textureWidth = (uint32_t)second->m_textureWidth;
    q.textureHeight = (uint32_t)second->m_textureHeight;
    const uint32_t reused = q.reuseTexture;
    delete second;
    CGLDIB* third = server->RenderTextTexture(CQVString("abc"), &q);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_textureID, reused);
    EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 0u);
    delete third;
  }
}

// The platform server (fontconfig's "Arial") as the program's font server:
// a controller's payloads through the surface's whole draw.
class SurfTextPlatformTest : public TextGLTest {
 protected:
  void SetUp() override {
    TextGLTest::SetUp();
    if (!runner) return;
    SetFontServer(&mac);
  }
  CmacFontServer mac;
};

TEST_F(SurfTextPlatformTest, PayloadsDrawInTheirColourWhereTheAlignmentPutsTheTexture) {
  struct Case {
    int x, y, w, h;
    const char* text;
    uint32_t colour;  // 0x00BBGGRR
    int size, alignment, layout;
  };
  const Case cases[] = {
      {4, 4, 56, 40, "Hi", 0xFFFFFF, 20, 0x10, 0},   // centred vertically
      {4, 4, 56, 30, "Hi", 0x00FF00, 16, 0x04, 0},   // right-aligned
      {4, 20, 56, 30, "Hi", 0x0000FF, 16, 0x12, 0},  // centred both ways
      {4, 4, 30, 56, "ab cd", 0xFFFF00, 14, 0, 1},   // wrapped into two lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " alignment " + std::to_string(c.alignment));
    runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
    runner->Root()->SetColor(kBack);
    char expr[256];
    snprintf(expr, sizeof expr,
             "tree(APPEND_TREE, [(0, Record(1, 6, (%d, %d, %d, %d), payload=text_payload(6, "
             "'%s', 0x%06X, %d, 0x%X, %d)))])",
             c.x, c.y, c.w, c.h, c.text, c.colour, c.size, c.alignment, c.layout);
    runner->FeedExpr(expr);
    CSurfText* t = dynamic_cast<CSurfText*>(runner->Find(1));
    ASSERT_NE(t, nullptr);
    auto px = Draw();
    ASSERT_NE(t->GetTexture(), nullptr);
    // The texture's box as the surface lays it out.
    const int tw = t->GetTextWidth(), th = t->GetTextHeight();
    const int base = th / 2;  // the platform server centres on half the text height
    int bx = c.x, by = c.y;
    if (c.alignment & 0x42)
      bx += c.w / 2 - tw / 2;
    else if (c.alignment & 0x04)
      bx += c.w - tw;
    if (c.alignment & 0x10) by += std::max(c.h / 2 - th / 2, std::min(c.h / 2 - base, c.h - th));
    int inked = 0, minX = kScreenWidth, maxX = -1, minY = kScreenHeight, maxY = -1, farthest = 0;
    uint32_t strongest = 0;
    for (int y = 0; y < kScreenHeight; y++)
      for (int x = 0; x < kScreenWidth; x++) {
        const uint32_t p = runner->Pixel(px, x, y);
        const int d = glharness::ChannelDistance(p, 0xFF000000 | kBack);
        if (d == 0) continue;
        ++inked;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        if (d > farthest) farthest = d, strongest = p;
      }
    ASSERT_GT(inked, 20);
    EXPECT_GE(minX, bx);
    EXPECT_LT(maxX, bx + tw);
    EXPECT_GE(minY, by);
    EXPECT_LT(maxY, by + th);
    // The first glyph starts at the box's left (centred lines about its
    // middle); the text is no thinner than its box less the measure's pads.
    if (c.alignment & 0x42)
      EXPECT_NEAR((minX + maxX) / 2.0, bx + tw / 2.0, 2);
    else
      EXPECT_LE(minX, bx + 2);
    EXPECT_GE(maxX, bx + tw - 1 - c.size / 3);
    // Wrapped lines stack: ink below the first line's height.
    if (c.layout == 1) EXPECT_GT(maxY - minY, c.size);
    // The inkiest pixel is the payload's colour at nearly full coverage over
    // the root (not tinted, not with red and blue swapped).
    int best = 256, coverage = 0;
    for (int a = 0; a <= 255; a++) {
      const int d =
          glharness::ChannelDistance(strongest, 0xFF000000 | Blended(c.colour, a / 255.0, kBack));
      if (d < best) best = d, coverage = a;
    }
    EXPECT_LE(best, glharness::kShaderBlend) << std::hex << "0x" << strongest;
    EXPECT_GE(coverage, 200) << std::hex << "0x" << strongest;
  }
}

}  // namespace
