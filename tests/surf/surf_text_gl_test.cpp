// Text surfaces drawn with the fixed-cell font: cells where the alignment
// puts them, the caret and its blink, presses that place it, the extent
// report, the marquee's strip and states, the badge and the group atlas.
// Every expected position is computed from the font's advance.
#include <string>

#include "gl/gl_es.h"
#include "gl/glservices_gl.h"
#include "gl/textatlas.h"
#include "graphics/gldeletes.h"
#include "surf/surf_scroll.h"
#include "surf/surf_text.h"
#include "texttest.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;

class SurfTextGLTest : public TextGLTest {
 protected:
  CSurfText* Add(uint32_t id, const std::string& rect, const std::string& payload,
                 uint32_t style = 0, uint32_t parent = 0, uint32_t kind = 6) {
    runner->Root()->SetColor(kBack);
    runner->FeedExpr("tree(APPEND_TREE, [(" + std::to_string(parent) + ", Record(" +
                     std::to_string(id) + ", " + std::to_string(kind) + ", " + rect +
                     ", style=" + std::to_string(style) + ", payload=" + payload + "))])");
    return dynamic_cast<CSurfText*>(runner->Find(id));
  }
  void Payload(uint32_t id, const std::string& payload) {
    runner->FeedExpr("repeated(PAYLOAD, [u32(" + std::to_string(id) + ") + " + payload + "])");
  }
  void Expect(const std::vector<uint8_t>& px, int x, int y, uint32_t colour) {
    uint32_t want = 0xFF000000 | colour, got = runner->Pixel(px, x, y);
    EXPECT_LE(glharness::ChannelDistance(got, want), glharness::kShaderBlend)
        << "at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
  }
  // Reports of sub-code `code`, as surfwire.py describes them.
  std::vector<std::string> Reports(int code) {
    std::vector<std::string> out;
    for (const std::string& r : runner->TakeReports())
      if (r.find(" code=" + std::to_string(code) + " ") != std::string::npos) out.push_back(r);
    return out;
  }

  // Advances the clock in steps until the condition holds (at most 5 s);
  // the time it took.
  static constexpr int kStep = 20;
  template <class F>
  int AdvanceUntil(F done) {
    int t = 0;
    while (!done() && t < 5000) {
      runner->Advance(kStep);
      t += kStep;
    }
    EXPECT_TRUE(done());
    return t;
  }
};

TEST_F(SurfTextGLTest, CellsSitWhereTheAlignmentPutsThem) {
  const int s = 16, adv = font.Advance(s), tw = font.Width(s, 3);  // "a b"
  const int rx = 4, ry = 8, rw = 56, rh = 32;
  struct Case {
    uint32_t align;
    int x0, y0;
  } cases[] = {
      {0x00, 0, 0},
      {0x04, rw - tw, 0},
      {0x02, rw / 2 - tw / 2, 0},
      {0x40, rw / 2 - tw / 2, 0},
      // Centred vertically: the larger of the two centring rules.
      {0x10, 0, std::max(rh / 2 - s / 2, std::min(rh / 2 - s / 2, rh - s))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
    CSurfText* t = Add(1, "(4, 8, 56, 32)",
                       "text_payload(6, 'a b', 0x0000FF, 16, " + std::to_string(c.align) + ")");
    ASSERT_NE(t, nullptr);
    auto px = Draw();
    ASSERT_NE(t->GetTexture(), nullptr);
    EXPECT_EQ(t->GetTextWidth(), tw);
    EXPECT_EQ(t->GetTextHeight(), s);
    const int x = rx + c.x0, y = ry + c.y0;
    Expect(px, x + adv / 2, y + s / 2, kRed);             // first cell
    Expect(px, x + adv + adv / 2, y + s / 2, kBack);      // the space
    Expect(px, x + 2 * adv + adv / 2, y + s / 2, kRed);   // third cell
    Expect(px, x + 2 * adv + adv / 2, y + s + 2, kBack);  // below the line
    if (x > 0) Expect(px, x - 1, y + s / 2, kBack);       // before the text
  }
}

TEST_F(SurfTextGLTest, ARebuildOfTheSameSizeReusesTheTextureAndReportsOnce) {
  CSurfText* t =
      Add(1, "(0, 0, 60, 20)", "text_payload(6, 'abc', 0xFF, 16)", CSurfText::STYLE_REPORT_EXTENT);
  ASSERT_NE(t, nullptr);
  Draw();
  ASSERT_NE(t->GetTexture(), nullptr);
  const uint32_t name = t->GetTexture()->m_textureID;
  const int w = font.Width(16, 3);
  EXPECT_EQ(Reports(2), (std::vector<std::string>{"id=20185 surface=1 code=2 words=0," +
                                                  std::to_string(w) + ",16"}));
  // A new colour renders again at the same extent: same GL name, no report.
  Payload(1, "text_payload(6, 'abc', 0xFE, 16)");
  const uint32_t builds = t->GetBuildCount();
  Draw();
  EXPECT_EQ(t->GetBuildCount(), builds + 1);
  EXPECT_EQ(t->GetTexture()->m_textureID, name);
  EXPECT_TRUE(Reports(2).empty());
  // Another extent reports again.
  Payload(1, "text_payload(6, 'abcd', 0xFE, 16)");
  Draw();
  EXPECT_EQ(Reports(2), (std::vector<std::string>{"id=20185 surface=1 code=2 words=0," +
                                                  std::to_string(font.Width(16, 4)) + ",16"}));
}

TEST_F(SurfTextGLTest, AnEmptiedTextGivesItsTextureUp) {
  CSurfText* t = Add(1, "(0, 0, 60, 20)", "text_payload(6, 'abc', 0xFF, 16)");
  ASSERT_NE(t, nullptr);
  Draw();
  ASSERT_NE(t->GetTexture(), nullptr);
  runner->Frame();  // flushes what the first frames queued
  Payload(1, "text_payload(6, '', 0xFF, 16)");
  const size_t before = CGLDeleteQueues::PendingTextures();
  t->BuildTextureIfDue(0);
  EXPECT_EQ(t->GetTexture(), nullptr);
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), before + 1);
}

TEST_F(SurfTextGLTest, APressPlacesTheCaretAtTheNearestBoundary) {
  const int adv = font.Advance(16), tw = font.Width(16, 4);
  const int rw = 60;
  struct Case {
    uint32_t align;
    int x;
    int32_t caret;
  } cases[] = {
      {0x00, 0, 0},
      {0x00, adv + adv / 2, 2},      // a tie goes to the longer prefix
      {0x00, adv + adv / 2 - 1, 1},  // strictly nearer the shorter one
      {0x00, tw - 1, -1},            // nearest the end
      {0x00, tw + 10, -1},           // right of the text
      {0x04, 2, 0},                  // left of right-aligned text
      {0x04, rw - tw + adv, 1},
      {0x02, rw / 2 - tw / 2 + 2 * adv, 2},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
    CSurfText* t = Add(id, "(0, 20, 60, 20)",
                       "text_payload(6, 'abcd', 0xFF, 16, " + std::to_string(c.align) + ")",
                       CSurfText::STYLE_CARET);
    ASSERT_NE(t, nullptr);
    runner->FeedExpr("text_caret(" + std::to_string(id) + ", 3)");
    Draw();
    runner->TakeReports();
    const int prefixCalls = font.prefixCalls, extents = font.extents;
    EXPECT_EQ(runner->Press(c.x, 25), 1);
    EXPECT_EQ(t->GetCaretIndex(), c.caret);
    // All prefixes in one call, none measured one by one.
    const int shifted = c.x + (c.align == 4 ? tw - rw : c.align == 2 ? tw / 2 - rw / 2 : 0);
    EXPECT_EQ(font.prefixCalls - prefixCalls, shifted < 0 || shifted > tw ? 0 : 1);
    EXPECT_EQ(font.extents, extents);
    EXPECT_EQ(Reports(1), (std::vector<std::string>{"id=20185 surface=" + std::to_string(id) +
                                                    " code=1 words=" + std::to_string(c.caret)}));
    // The same place again changes nothing and reports nothing.
    runner->Release(c.x, 25);
    runner->Press(c.x, 25);
    EXPECT_TRUE(Reports(1).empty());
    ++id;
  }
}

TEST_F(SurfTextGLTest, PressesOutsideOrWithoutCaretModeAreNotTaken) {
  CSurfText* t = Add(1, "(0, 20, 60, 20)", "text_payload(6, 'abcd', 0xFF, 16)");
  ASSERT_NE(t, nullptr);
  Draw();
  EXPECT_EQ(runner->Press(5, 25), kSurfNotHandled);
  EXPECT_EQ(t->GetCaretIndex(), -1);
  t->SetStyle(CSurfText::STYLE_CARET);
  EXPECT_EQ(runner->Press(5, 5), kSurfNotHandled);
  EXPECT_TRUE(Reports(1).empty());
}

TEST_F(SurfTextGLTest, TheCaretBlinksAfterThePrefix) {
  const int s = 20, w = s / 10, tw = font.Width(s, 2);
  CSurfText* t =
      Add(1, "(0, 10, 60, 20)", "text_payload(6, 'ab', 0x0000FF, 20)", CSurfText::STYLE_CARET);
  ASSERT_NE(t, nullptr);
  // The manual clock starts on a whole second: the first half shows it.
  auto px = Draw();
  ASSERT_NE(t->GetCaret(), nullptr);
  EXPECT_EQ(runner->Scene()->CountTimers(t), 1);
  const int caretX = tw - w / 2;  // the caret after the last character
  Expect(px, caretX + w - 1, 15, kRed);
  Expect(px, caretX + w + 1, 15, kBack);
  runner->Advance(500);
  px = Draw();
  Expect(px, caretX + w - 1, 15, kBack);
  runner->Advance(500);
  runner->FeedExpr("text_caret(1, 1)");
  px = Draw();
  const int caret1 = font.Width(s, 1) - w / 2;
  EXPECT_EQ(runner->Pixel(px, caret1, 15), 0xFF000000 | kRed);  // inside "a": covered anyway
  Expect(px, caretX + w - 1, 15, kBack);
}

TEST_F(SurfTextGLTest, AMarqueeScrollsOnlyAWiderText) {
  const int s = 16, W = 40, H = 20, T = font.Width(s, 10);
  CSurfText* t = Add(1, "(0, 0, 40, 20)", "text_payload(6, 'abcdefghij', 0x0000FF, 16, 0, 4)");
  CSurfText* fits = Add(2, "(0, 30, 40, 20)", "text_payload(6, 'ab', 0x0000FF, 16, 0, 4)");
  CSurfText* flat = Add(3, "(0, 50, 40, 0)", "text_payload(6, 'abcdefghij', 0x0000FF, 16, 0, 4)");
  ASSERT_TRUE(t && fits && flat);
  auto px = Draw();
  ASSERT_NE(t->GetMarquee(), nullptr);
  EXPECT_EQ(fits->GetMarquee(), nullptr);
  // A rectangle height of 0 has no fades to divide: plain text.
  EXPECT_EQ(flat->GetMarquee(), nullptr);
  EXPECT_EQ(t->GetMarquee()->m_state, 1u);
  // Offset 0: full colour at the left, a fade of s x min(T - W, H) / H at
  // the right, reaching 0 at the edge.
  const int R = s * std::min(T - W, H) / H;
  Expect(px, 2, H / 2, kRed);
  Expect(px, W - R - 2, H / 2, kRed);
  uint32_t edge = runner->Pixel(px, W - 1, H / 2);
  EXPECT_LT(edge & 0xFF, 0x60u) << std::hex << edge;
  Expect(px, 2, 30 + s / 2, kRed);

  // Timers and animations start counting at the pass after they are made.
  runner->Advance(0);
  // Wait 1000 ms, then forward over (T - W) x 400 / s ms in whole seconds.
  EXPECT_NEAR(AdvanceUntil([&] { return t->GetMarquee()->m_state == 2; }), 1000, kStep);
  CSurfAnimation* a = t->FindAnimation(55);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTarget(), T - W);
  const int forward = ((T - W) * 400 / s + 999) / 1000 * 1000;
  EXPECT_EQ(a->GetDuration(), (uint32_t)forward);
  EXPECT_NEAR(AdvanceUntil([&] { return t->GetMarquee()->m_state == 4; }), forward, 2 * kStep);
  EXPECT_EQ(t->GetMarquee()->m_offset, T - W);
  px = Draw();
  // Scrolled to the end: the last cell's right edge is at the rectangle's.
  Expect(px, W - 2, H / 2, kRed);
  // Back after a wait of 1000 + (ms mod 500), over min(.., 200) ms.
  const int waited = AdvanceUntil([&] { return t->GetMarquee()->m_state == 3; });
  EXPECT_GE(waited, 1000);
  EXPECT_LE(waited, 1500 + 2 * kStep);
  a = t->FindAnimation(55);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetDuration(), (uint32_t)std::min((T - W) * 1000 / s, 200));
  EXPECT_NEAR(AdvanceUntil([&] { return t->GetMarquee()->m_state == 1; }), 200, 2 * kStep);
  EXPECT_EQ(t->GetMarquee()->m_offset, 0);
  // A text that fits again drops the marquee.
  Payload(1, "text_payload(6, 'ab', 0x0000FF, 16, 0, 4)");
  Draw();
  EXPECT_EQ(t->GetMarquee(), nullptr);
}

TEST_F(SurfTextGLTest, ABadgeKnocksTheTextOutOfADisc) {
  // One 20 x 40 cell; side = 20 + 40 x 20 / 100 = 28, a disc of radius 14
  // with the cell cut out at x 4..23.
  CSurfText* t =
      Add(1, "(0, 0, 60, 60)", "text_payload(6, 'a', 0x0000FF, 40)", CSurfText::STYLE_BADGE);
  ASSERT_NE(t, nullptr);
  auto px = Draw();
  ASSERT_NE(t->GetTexture(), nullptr);
  EXPECT_EQ(t->GetTextWidth(), 28);
  EXPECT_EQ(t->GetTextHeight(), 28);
  EXPECT_EQ(t->GetTextBaseline(), 14);
  Expect(px, 2, 14, kRed);    // disc left of the cell
  Expect(px, 25, 14, kRed);   // disc right of the cell
  Expect(px, 14, 14, kBack);  // the cell, knocked out
  Expect(px, 1, 2, kBack);    // outside the disc
}

TEST_F(SurfTextGLTest, AGroupRootsAtlasDrawsItsMembers) {
  runner->Root()->SetColor(kBack);
  runner->FeedExpr("tree(APPEND_TREE, [(0, Record(1, 0, (4, 4, 56, 56), style=0x100000))])");
  CSurfText* a = Add(2, "(0, 0, 40, 20)", "text_payload(6, 'ab', 0x0000FF, 16)", 0, 1);
  CSurfText* b = Add(3, "(0, 30, 40, 20)", "text_payload(6, 'abc', 0x00FF00, 16, 4)", 0, 1);
  ASSERT_TRUE(a && b);
  ASSERT_NE(runner->Find(1)->GetTextAtlas(), nullptr);
  EXPECT_EQ(a->GetGroupRoot(), runner->Find(1));
  auto px = Draw();
  EXPECT_EQ(a->GetTexture(), nullptr);
  EXPECT_EQ(b->GetTexture(), nullptr);
  const int adv = font.Advance(16);
  Expect(px, 4 + adv / 2, 4 + 8, kRed);
  Expect(px, 4 + font.Width(16, 2) + 2, 4 + 8, kBack);
  // Right-aligned in its 40-pixel rectangle.
  Expect(px, 4 + 40 - adv / 2, 34 + 8, 0x00FF00);
  Expect(px, 4 + 40 - font.Width(16, 3) - 2, 34 + 8, kBack);
  // A new text marks the atlas for the next frame.
  Payload(2, "text_payload(6, 'a', 0x0000FF, 16)");
  px = Draw();
  Expect(px, 4 + adv + adv / 2, 4 + 8, kBack);
}

TEST_F(SurfTextGLTest, AServerThatCannotRenderFallsBackToThePlatformServer) {
  font.refuse = true;
  CSurfText* t = Add(1, "(0, 0, 60, 30)", "text_payload(6, 'Hi', 0xFFFFFF, 20)");
  ASSERT_NE(t, nullptr);
  Draw();
  ASSERT_NE(t->GetTexture(), nullptr);
  EXPECT_GT(t->GetTextWidth(), 0);
  EXPECT_GE(font.renders, 1);
}

TEST_F(SurfTextGLTest, ColourCommandsAnimateTheColour) {
  CSurfText* t = Add(1, "(0, 0, 60, 30)", "text_payload(6, 'ab', 0x0000FF, 16)");
  ASSERT_NE(t, nullptr);
  runner->FeedExpr("repeated(COMMAND, [command(1, 0x2000000, 0x00FF00, 100)])");
  runner->Advance(100);
  runner->Advance(16);
  EXPECT_EQ(t->GetColour(), 0x00FF00u);
  auto px = Draw();
  Expect(px, 4, 8, 0x00FF00);
}

// A wrapped text row of a stacked list is measured at the width the list
// offers it: narrowed or widened, the row takes that width and the height
// of the lines its text then needs, and the row below follows.
TEST_F(SurfTextGLTest, AWrappedRowOfAStackedListTakesTheHeightOfTheWidthOffered) {
  const int s = 10, adv = font.Advance(s);
  auto height = [&](int width) {
    const int perLine = width / adv;
    return (10 + perLine - 1) / perLine * s;  // 'abcdefghij'
  };
  runner->FeedExpr("tree(APPEND_TREE, [(0, Record(10, 5, (0, 0, 40, 60), style=" +
                   std::to_string(SCROLL_STYLE_STACK) +
                   ", payload=scroll_payload(5, (40, 0)), children=[Record(1, 6, (0, 0, 40, " +
                   std::to_string(height(40)) +
                   "), payload=text_payload(6, 'abcdefghij', 0xFF, 10, 0, 1)), Record(2, 1, (0, 0, "
                   "40, 7), payload=rect_payload(1, 0xFF))]))])");
  Draw();
  ASSERT_NE(runner->Find(1), nullptr);
  EXPECT_EQ(runner->Find(1)->GetRect(0), CQVRect(0, 0, 40, height(40)));
  // Each width gives another line count than the one before.
  for (int width : {20, 60, 30}) {
    SCOPED_TRACE(width);
    runner->TakeReports();
    runner->FeedExpr("repeated(RECT0, [set_rect(10, (0, 0, " + std::to_string(width) + ", 60))])");
    Draw();
    EXPECT_EQ(runner->Find(1)->GetRect(0), CQVRect(0, 0, width, height(width)));
    EXPECT_EQ(runner->Find(2)->GetRect(0).y, height(width));
    EXPECT_EQ(
        runner->TakeReports(),
        std::vector<std::string>{"id=20235 parent=0 surface=10 index=0 x=" + std::to_string(width) +
                                 " y=" + std::to_string(height(width) + 7)});
  }
}

}  // namespace
