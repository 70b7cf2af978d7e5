// The text atlas of a surface: the subtree's text measured and drawn into
// one bitmap while the atlas is dirty, kept while it is clean, rebuilt for
// the other orientation, and cut to the GL texture limit.
#include <algorithm>

#include "gl/textatlas.h"
#include "graphics/alphadib.h"
#include "surfgltest.h"

namespace {

// Stands in for a text surface: its rectangle is its text's box, which it
// fills with one premultiplied colour.
struct AtlasText : CSurf {
  AtlasText(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t colour)
      : CSurf(parent, id, r0, r1, 6), colour(colour) {
    parent->AddChild(this);
  }
  void MeasureAtlasText(int index, int32_t x, int32_t y, SurfTextExtent& e) override {
    ++measures;
    const CQVRect& r = GetRect(index);
    // Merged with the record as it starts ({0, 0, 0, 0, 0}): the box
    // always holds the group's origin.
    e.valid = 1;
    e.left = std::min(e.left, x);
    e.top = std::min(e.top, y);
    e.right = std::max(e.right, x + r.width - 1);
    e.bottom = std::max(e.bottom, y + r.height - 1);
  }
  void DrawAtlasText(int index, int32_t x, int32_t y, int alpha, CAlphaDIB* bitmap) override {
    ++draws;
    lastAlpha = alpha;
    const CQVRect& r = GetRect(index);
    for (int64_t py = std::max(0, y);
         py < std::min<int64_t>((int64_t)y + r.height, bitmap->GetRowCount()); ++py)
      for (int64_t px = std::max(0, x);
           px < std::min<int64_t>((int64_t)x + r.width, bitmap->GetWidth()); ++px)
        *bitmap->GetPixelAddress((int)px, (int)py) = 0xFF000000 | colour;
  }
  uint32_t colour;
  int measures = 0, draws = 0, lastAlpha = -1;
};

class SurfAtlasTest : public SurfGLTest {
 protected:
  void SetUp() override {
    SurfGLTest::SetUp();
    if (!runner) return;
    runner->Root()->SetColor(kBack);
    group = new CSurf(runner->Root(), 1, CQVRect(8, 8, 48, 48), CQVRect(8, 8, 48, 48), 0);
    runner->Root()->AddChild(group);
    group->CreateTextAtlas();
  }
  void ExpectColour(const std::vector<uint8_t>& px, int x, int y, uint32_t abgr) {
    uint32_t got = runner->Pixel(px, x, y);
    EXPECT_LE(glharness::ChannelDistance(got, abgr), glharness::kShaderBlend)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << abgr;
  }
  CSurf* group = nullptr;
};

TEST_F(SurfAtlasTest, TheSubtreesTextIsDrawnOnceAndKeptWhileClean) {
  // Orientation 0 puts the text at (4, 6) in the group, orientation 1 at
  // (20, 30).
  AtlasText* text = new AtlasText(group, 2, CQVRect(4, 6, 12, 8), CQVRect(20, 30, 8, 6), 0x0000FF);
  group->SetAlphaQuiet(128);  // drawing into the atlas takes it as 255
  std::vector<uint8_t> px = Draw();
  EXPECT_EQ(text->draws, 1);
  EXPECT_EQ(text->lastAlpha, 255);
  EXPECT_EQ(group->GetAlpha(), 128u);
  CTextAtlas* atlas = group->GetTextAtlas();
  ASSERT_NE(atlas, nullptr);
  EXPECT_FALSE(atlas->IsDirty());
  // Extent {0, 15, 0, 13}: width right + 1, height bottom - top + 1.
  EXPECT_EQ(atlas->m_width, 16u);
  EXPECT_EQ(atlas->m_height, 14u);
  // Drawn with the group's matrix and alpha: the text at its place (probes
  // a pixel in from its edges, which the screen's perspective softens).
  uint32_t half = 0xFF000000 | Blended(0x0000FF, 128 / 255.0, kBack);
  ExpectColour(px, 8 + 5, 8 + 7, half);
  ExpectColour(px, 8 + 14, 8 + 12, half);
  ExpectColour(px, 8 + 2, 8 + 7, 0xFF000000 | kBack);
  ExpectColour(px, 8 + 17, 8 + 12, 0xFF000000 | kBack);
  ExpectColour(px, 8 + 5, 8 + 16, 0xFF000000 | kBack);
  // Clean: further frames draw the texture without measuring again.
  runner->Frame();
  EXPECT_EQ(text->measures, 1);
  EXPECT_EQ(text->draws, 1);
  group->InvalidateTextAtlas();
  runner->Frame();
  EXPECT_EQ(text->draws, 2);
  // The other orientation rebuilds it from rect[1].
  runner->Scene()->SetOrientation(1, 0, 0);
  px = runner->Frame();
  EXPECT_EQ(text->draws, 3);
  EXPECT_EQ(atlas->m_width, 28u);
  EXPECT_EQ(atlas->m_height, 36u);
  ExpectColour(px, 8 + 21, 8 + 31, half);
  ExpectColour(px, 8 + 26, 8 + 34, half);
  ExpectColour(px, 8 + 5, 8 + 7, 0xFF000000 | kBack);
  ExpectColour(px, 8 + 30, 8 + 34, 0xFF000000 | kBack);
  runner->Frame();
  EXPECT_EQ(text->draws, 3);
}

TEST_F(SurfAtlasTest, NoTextMakesNoTexture) {
  // A child that measures nothing: the atlas is clean and draws nothing.
  group->AddChild(new CSurf(group, 2, CQVRect(0, 0, 10, 10), CQVRect(0, 0, 10, 10), 0));
  std::vector<uint8_t> px = Draw();
  CTextAtlas* atlas = group->GetTextAtlas();
  EXPECT_FALSE(atlas->IsDirty());
  EXPECT_EQ(atlas->m_texture, nullptr);
  ExpectColour(px, 10, 10, 0xFF000000 | kBack);
}

TEST_F(SurfAtlasTest, TheBitmapIsCutToTheTextureLimit) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  ASSERT_GT(limit, 0);
  // Wider than any texture, two rows high; then one column wide and
  // taller than any texture.
  AtlasText* text =
      new AtlasText(group, 2, CQVRect(0, 0, 2 * limit + 7, 2), CQVRect(0, 0, 1, limit + 100), 0xFF);
  std::vector<uint8_t> px = Draw();
  CTextAtlas* atlas = group->GetTextAtlas();
  EXPECT_EQ(atlas->m_width, (uint32_t)limit);
  EXPECT_EQ(atlas->m_height, 2u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  ExpectColour(px, 8, 8, 0xFF0000FF);
  ExpectColour(px, 60, 9, 0xFF0000FF);
  runner->Scene()->SetOrientation(1, 0, 0);
  runner->Frame();
  EXPECT_EQ(text->draws, 2);
  EXPECT_EQ(atlas->m_width, 1u);
  EXPECT_EQ(atlas->m_height, (uint32_t)limit);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(SurfAtlasTest, TheBitmapIsCutToTheSizedPixelBound) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  ASSERT_GT(limit, 0);
  // Two texts far apart: the extent holds both. At most 2^23 pixels are
  // kept, whole rows from the top: the first text stays.
  struct Case {
    int far, width, height;
  };
  const Case cases[] = {
      {6000, 6008, (1 << 23) / 6008},
      {limit, limit, (1 << 23) / limit},
  };
  uint32_t id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.far);
    AtlasText* near = new AtlasText(group, id, CQVRect(0, 0, 8, 8), CQVRect(0, 0, 8, 8), 0xFF);
    AtlasText* far = new AtlasText(group, id + 1, CQVRect(c.far, c.far, 8, 8),
                                   CQVRect(c.far, c.far, 8, 8), 0xFF00);
    id += 2;
    std::vector<uint8_t> px = Draw();
    CTextAtlas* atlas = group->GetTextAtlas();
    EXPECT_EQ(atlas->m_width, (uint32_t)c.width);
    EXPECT_EQ(atlas->m_height, (uint32_t)c.height);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    ExpectColour(px, 8 + 4, 8 + 4, 0xFF0000FF);
    group->RemoveChild(near);
    group->RemoveChild(far);
    delete near;
    delete far;
    atlas->Invalidate();
  }
}

}  // namespace
