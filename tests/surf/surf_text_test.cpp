// Text surfaces (codes 6, 24, 51, 55) with the fixed-cell font: payloads,
// the colour swap of old controllers, caret rules, font-size groups and
// measuring, without GL.
#include "surf/surf_text.h"

#include <string>

#include "fixedfont/fixedfont.h"
#include "surftest.h"

namespace {

class SurfTextTest : public SurfTest {
 protected:
  void SetUp() override {
    surftest::UseDejaVuFontConfig();
    SetFontServer(&font);
  }
  void TearDown() override { SetFontServer(nullptr); }

  // Appends a text record under the root.
  CSurfText* Add(uint32_t id, uint32_t kind, const std::string& rect, const std::string& payload,
                 uint32_t style = 0, const std::string& rect1 = "None") {
    runner.FeedExpr("tree(APPEND_TREE, [(0, Record(" + std::to_string(id) + ", " +
                    std::to_string(kind) + ", " + rect + ", " + rect1 +
                    ", style=" + std::to_string(style) + ", payload=" + payload + "))])");
    return dynamic_cast<CSurfText*>(Find(id));
  }
  void Payload(uint32_t id, const std::string& payload) {
    runner.FeedExpr("repeated(PAYLOAD, [u32(" + std::to_string(id) + ") + " + payload + "])");
  }
  // The largest size s <= start with n cells narrower than width, 0 when
  // none from start down to 1.
  int Fit(int n, int width, int start) {
    for (int s = start; s >= 1; s--)
      if (font.Width(s, n) < width) return s;
    return 0;
  }

  surftest::CFixedFontServer font;
};

std::string Str(const CQVString& s) {
  CQVString c(s);
  c.ConvertTochar();
  return std::string((const char*)(char*)c);
}

TEST_F(SurfTextTest, PayloadFieldsOfEveryKind) {
  runner.host.version = 8u << 24 | 2u << 16;
  struct Case {
    uint32_t kind;
    std::string payload;
    int32_t lineHeight, outlineWidth, glyph;
    uint32_t outlineMode, outlineColour;
  } cases[] = {
      {6, "text_payload(6, 'hi', 0x123456, 20, 0x10, 1, 3)", 20, 0, 0, 0, 0},
      {24, "text_payload(24, 'hi', 0x123456, 20, 0x10, 1, 3, 1, 2, 0x00FF00)", 20, 2, 0, 1,
       0x00FF00},
      {51, "text_payload(51, 'hi', 0x123456, 300, 0x10, 1, 3, 1, 2, 0x00FF00)", 300, 2, 0, 1,
       0x00FF00},
      // Wire line heights beyond the limit are held to 0..2048.
      {51, "text_payload(51, 'hi', 0x123456, 5000, 0x10, 1, 3)", 2048, 0, 0, 0, 0},
      {51, "text_payload(51, 'hi', 0x123456, -7, 0x10, 1, 3)", 0, 0, 0, 0, 0},
      {55, "text_payload(55, 'hi', 0x123456, 20, 0x10, 1, 3, 2, 3, 0x0000FF, 30)", 20, 3, 30, 2,
       0x0000FF},
      {55, "text_payload(55, 'hi', 0x123456, 20, 0x10, 1, 3, 0, 0, 0, 1 << 30)", 20, 0, 2048, 0, 0},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    CSurfText* t = Add(id++, c.kind, "(0, 0, 100, 30)", c.payload);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Str(t->GetText()), "hi");
    EXPECT_EQ(t->GetColour(), 0x123456u);
    EXPECT_EQ(t->GetPayloadSize(), c.lineHeight);
    EXPECT_EQ(t->GetLineHeight(0), c.lineHeight);
    EXPECT_EQ(t->GetLineHeight(1), c.lineHeight);
    EXPECT_EQ(t->GetAlignment(), 0x10u);
    EXPECT_EQ(t->GetLayoutMode(), 1u);
    EXPECT_EQ(t->GetMaxLines(), 3u);
    EXPECT_EQ(t->GetOutlineWidth(), c.outlineWidth);
    EXPECT_EQ(t->GetOutlineMode(), c.outlineMode);
    EXPECT_EQ(t->GetOutlineColour(), c.outlineColour);
    EXPECT_EQ(t->GetGlyphSize(), c.glyph);
    EXPECT_EQ(t->GetCaretIndex(), -1);
  }
}

TEST_F(SurfTextTest, OldControllersSwapRedAndBlueOfOutlinedText) {
  struct Case {
    uint32_t version;
    int outlineWidth;
    bool swapped;
  } cases[] = {
      {0, 1, true},
      {8u << 24 | 1u << 16 | 999, 1, true},
      {8u << 24 | 2u << 16, 1, false},
      {9u << 24, 4, false},
      {0, 0, false},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    runner.host.version = c.version;
    CSurfText* t = Add(id++, 24, "(0, 0, 100, 30)",
                       "text_payload(24, 'x', 0x332211, 20, 0, 0, 0, 1, " +
                           std::to_string(c.outlineWidth) + ", 0x665544)");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetColour(), c.swapped ? 0x112233u : 0x332211u);
    EXPECT_EQ(t->GetOutlineColour(), c.swapped ? 0x445566u : 0x665544u);
  }
}

TEST_F(SurfTextTest, AnAlignmentChangeAloneLeavesTheSurfaceAsItWas) {
  CSurfText* t = Add(1, 6, "(0, 0, 100, 30)", "text_payload(6, 'abc', 0xFF, 20, 0x04)");
  ASSERT_NE(t, nullptr);
  t->SetFlags(t->GetFlags() & ~CSurfText::kFlagStale);
  Payload(1, "text_payload(6, 'abc', 0xFF, 20, 0x10)");
  EXPECT_EQ(t->GetAlignment(), 0x04u);
  EXPECT_EQ(t->GetFlags() & CSurfText::kFlagStale, 0u);
  // Any other field takes the new alignment with it.
  Payload(1, "text_payload(6, 'abc', 0xFE, 20, 0x10)");
  EXPECT_EQ(t->GetAlignment(), 0x10u);
  EXPECT_EQ(t->GetColour(), 0xFEu);
  EXPECT_NE(t->GetFlags() & CSurfText::kFlagStale, 0u);
}

TEST_F(SurfTextTest, TheCaretFollowsANewText) {
  struct Case {
    int32_t caret;
    std::string text;
    int32_t expected;
  } cases[] = {
      {5, "abc", 2}, {3, "abc", 2}, {2, "abc", 2}, {0, "a", 0}, {-1, "a", -1}, {4, "", -1},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    CSurfText* t = Add(id, 6, "(0, 0, 100, 30)", "text_payload(6, 'abcdefghij', 0xFF, 20)");
    ASSERT_NE(t, nullptr);
    runner.FeedExpr("text_caret(" + std::to_string(id) + ", " + std::to_string(c.caret) + ")");
    EXPECT_EQ(t->GetCaretIndex(), c.caret);
    Payload(id, "text_payload(6, '" + c.text + "', 0xFF, 20)");
    EXPECT_EQ(t->GetCaretIndex(), c.expected);
    EXPECT_EQ(t->GetLayoutWidth(), 0);
    ++id;
  }
}

TEST_F(SurfTextTest, OtherCustomSubCodesLeaveTheCaret) {
  CSurfText* t = Add(1, 6, "(0, 0, 100, 30)", "text_payload(6, 'abcdef', 0xFF, 20)");
  ASSERT_NE(t, nullptr);
  runner.FeedExpr("message(CUSTOM, u32(1, 2, 4))");
  EXPECT_EQ(t->GetCaretIndex(), -1);
  // A sub-code 1 without its index changes nothing.
  runner.FeedExpr("message(CUSTOM, u32(1, 1))");
  EXPECT_EQ(t->GetCaretIndex(), -1);
  runner.FeedExpr("text_caret(1, 4)");
  EXPECT_EQ(t->GetCaretIndex(), 4);
}

TEST_F(SurfTextTest, AGroupTakesTheSmallestSizeAtWhichEveryMemberFits) {
  const uint32_t group = 0x10000;
  const uint32_t first = group | CSurfText::STYLE_GROUP_CLEAR;
  const uint32_t last = group | CSurfText::STYLE_GROUP_APPLY;
  // Orientation 1 is wide enough for the payload size.
  CSurfText* a =
      Add(1, 6, "(0, 0, 60, 30)", "text_payload(6, 'abcd', 0xFF, 30)", first, "(0, 0, 400, 30)");
  CSurfText* b =
      Add(2, 6, "(0, 0, 60, 30)", "text_payload(6, 'ab', 0xFF, 30)", group, "(0, 0, 400, 30)");
  ASSERT_TRUE(a && b);
  // Until the last member arrives nothing is applied.
  EXPECT_EQ(a->GetLineHeight(0), 30);
  CSurfText* c =
      Add(3, 6, "(0, 0, 40, 30)", "text_payload(6, 'abcdefgh', 0xFF, 30)", last, "(0, 0, 400, 30)");
  ASSERT_NE(c, nullptr);
  const int fit0 = std::min({Fit(4, 60, 30), Fit(2, 60, 30), Fit(8, 40, 30)});
  const int fit1 = std::min({Fit(4, 400, 30), Fit(2, 400, 30), Fit(8, 400, 30)});
  ASSERT_GT(fit0, 0);
  ASSERT_LT(fit0, fit1);
  for (CSurfText* t : {a, b, c}) {
    EXPECT_EQ(t->GetLineHeight(0), fit0);
    EXPECT_EQ(t->GetLineHeight(1), fit1);
  }
  EXPECT_TRUE(runner.Scene()->GetLayerList(group).empty());
  EXPECT_EQ(c->FitFontSize(0), Fit(8, 40, 30));
}

TEST_F(SurfTextTest, AMemberThatFitsAtNoSizeGivesTheGroupSizeZero) {
  const uint32_t group = 0x20000;
  CSurfText* a = Add(1, 6, "(0, 0, 200, 30)", "text_payload(6, 'ab', 0xFF, 30)",
                     group | CSurfText::STYLE_GROUP_CLEAR);
  // Eight cells are eight pixels wide at size 1: not narrower than 8.
  CSurfText* b = Add(2, 6, "(0, 0, 8, 30)", "text_payload(6, 'abcdefgh', 0xFF, 30)",
                     group | CSurfText::STYLE_GROUP_APPLY);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->FitFontSize(0), 0);
  EXPECT_EQ(a->GetLineHeight(0), 0);
  EXPECT_EQ(b->GetLineHeight(0), 0);
}

TEST_F(SurfTextTest, GroupValuesFiveToSevenJoinNoList) {
  Add(1, 6, "(0, 0, 60, 30)", "text_payload(6, 'abcd', 0xFF, 30)", 0x50000);
  for (uint32_t sel : {0x10000u, 0x20000u, 0x30000u, 0x40000u})
    EXPECT_TRUE(runner.Scene()->GetLayerList(sel).empty());
}

TEST_F(SurfTextTest, MeasuresTextAndWrappedHeight) {
  CSurfText* t = Add(1, 6, "(0, 0, 20, 30)", "text_payload(6, 'abcdefghij', 0xFF, 10, 0, 1)");
  ASSERT_NE(t, nullptr);
  int32_t w = -1, h = -1;
  t->GetSize(0, &w, &h);
  EXPECT_EQ(w, font.Width(10, 10));
  EXPECT_EQ(h, 10);
  const int perLine = 20 / font.Advance(10);
  EXPECT_EQ(t->GetHeight(0, 20), (10 + perLine - 1) / perLine * 10);
  // Without a font server nothing is measured.
  SetFontServer(nullptr);
  t->GetSize(0, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(SurfTextRules, NearestBoundaryTies) {
  const std::vector<int32_t> widths = {0, 8, 16, 24};
  struct Case {
    int64_t x;
    int longer, shorter;
  } cases[] = {
      {12, 2, 1}, {4, 1, 0}, {11, 1, 1}, {13, 2, 2}, {20, 3, 2}, {100, 3, 3}, {-5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSurfText::NearestBoundary(widths, c.x, true), c.longer) << c.x;
    EXPECT_EQ(CSurfText::NearestBoundary(widths, c.x, false), c.shorter) << c.x;
  }
  EXPECT_EQ(CSurfText::NearestBoundary({}, 5, true), 0);
}

TEST(SurfTextRules, LineHeightsAreHeldToTheLimit) {
  const int64_t in[] = {-1, 0, 1, 2048, 2049, INT64_C(1) << 40, -(INT64_C(1) << 40)};
  const int32_t out[] = {0, 0, 1, 2048, 2048, 2048, 0};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; i++)
    EXPECT_EQ(CSurfText::ClampLineHeight(in[i]), out[i]) << in[i];
}

TEST(SurfTextRules, TheBaseServerMeasuresEveryPrefix) {
  // The base operation on GetTextExtent, against the fixed font's one pass.
  struct PerPrefix : CFontServer {
    using CFontServer::GetTextExtent;
    uint64_t GetTextExtent(int size, int, const uint32_t*, int count, int, int, int,
                           int*) override {
      ++calls;
      return (uint64_t)(uint32_t)size << 32 | (uint32_t)(count * 3);
    }
    int calls = 0;
  } base;
  const uint32_t chars[] = {'a', 'b', 'c', 'd'};
  std::vector<int32_t> w;
  base.GetPrefixWidths(10, 0, chars, 4, 0, 0, &w);
  EXPECT_EQ(w, (std::vector<int32_t>{0, 3, 6, 9, 12}));
  EXPECT_EQ(base.calls, 4);
  base.GetPrefixWidths(10, 0, chars, 0, 0, 0, &w);
  EXPECT_EQ(w, (std::vector<int32_t>{0}));
}

}  // namespace
