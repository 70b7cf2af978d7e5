// A text surface on the TrueType server with DejaVu Sans: the ink it draws
// lies within the extent it measures, and the caret's prefix widths never
// decrease and match the server's own measure of each prefix. The platform
// server's one-pass prefix widths are held against its per-prefix measure.
// Both servers take a handed-over texture even when they render nothing.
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
  EXPECT_LT(maxX, 2 + w) << "ink past the measured width " << w;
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

}  // namespace
