#include "graphics/qvdc.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/dibdc.h"
#include "graphics/fontserver.h"

namespace {

uint32_t Rgb(int r, int g, int b) {
  return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

TEST(ColorFunctions, Table) {
  struct Case {
    const char* what;
    uint32_t got, want;
  } cases[] = {
      {"scale 1.207", ScaleColor(Rgb(64, 128, 255), (double)1.207f), Rgb(77, 154, 255)},
      {"scale keeps no top byte", ScaleColor(0xFF000000u | Rgb(10, 20, 30), 1.0), Rgb(10, 20, 30)},
      {"scale negative clamps", ScaleColor(Rgb(10, 20, 30), -2.0), 0},
      {"scale 0.5 truncates", ScaleColor(Rgb(255, 3, 1), 0.5), Rgb(127, 1, 0)},
      {"blend 0", BlendColor(0xAA000000u | Rgb(1, 2, 3), Rgb(9, 9, 9), 0), Rgb(1, 2, 3)},
      {"blend 100", BlendColor(Rgb(1, 2, 3), 0x55000000u | Rgb(9, 8, 7), 100), Rgb(9, 8, 7)},
      {"blend 33", BlendColor(Rgb(0, 100, 255), Rgb(100, 0, 0), 33), Rgb(33, 67, 170)},
      {"mix half", MixColor(Rgb(255, 0, 10), Rgb(0, 255, 20), 0.5), Rgb(127, 127, 15)},
      {"add saturates", AddColor(Rgb(240, 240, 240), Rgb(32, 32, 32)), Rgb(255, 255, 255)},
      {"add", AddColor(Rgb(1, 2, 3), Rgb(4, 5, 6)), Rgb(5, 7, 9)},
      {"scale percent", ScaleColorPercent(150, Rgb(100, 200, 3)), Rgb(150, 255, 4)},
      {"sub", SubColor(Rgb(10, 5, 200), Rgb(20, 5, 100)), Rgb(0, 0, 100)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ColorFunctions, ShiftColorPair) {
  uint32_t first = 0, second = 0;
  EXPECT_EQ(ShiftColorPair(Rgb(250, 10, 100), 10, &first, &second), Rgb(255, 20, 110));
  EXPECT_EQ(first, Rgb(245, 10, 100));
  EXPECT_EQ(ShiftColorPair(Rgb(5, 10, 100), -8, &first, &second), Rgb(0, 2, 92));
  EXPECT_EQ(first, Rgb(8, 10, 100));
}

// A context that records the clip rectangles its hook receives.
class CHookDC : public CQVDC {
 public:
  void ApplyClipRect(const CQVRect* r) override {
    applied.push_back(r != nullptr ? *r : CQVRect(-1, -1, -1, -1));
  }
  std::vector<CQVRect> applied;
};

TEST(ClipStack, PushPopAndCurrentClip) {
  CHookDC dc;
  CQVRect out;
  EXPECT_FALSE(dc.GetCurrentClip(out));
  dc.SetOrigin(1, 1);
  CQVRect r(2, 2, 4, 4);
  dc.PushClipRect(&r);
  ASSERT_EQ(dc.applied.size(), 1u);
  EXPECT_EQ(dc.applied[0], CQVRect(3, 3, 4, 4));  // pixel coordinates
  ASSERT_TRUE(dc.GetCurrentClip(out));
  EXPECT_EQ(out, CQVRect(2, 2, 4, 4));  // back in local coordinates
  dc.PushClipRect(nullptr);
  EXPECT_FALSE(dc.GetCurrentClip(out));
  dc.PopClipRect();
  EXPECT_TRUE(dc.GetCurrentClip(out));
  dc.PopClipRect();
  dc.PopClipRect();  // empty: assertion, stack stays empty, hook gets null
  EXPECT_EQ(dc.GetClipDepth(), 0);
  EXPECT_EQ(dc.applied.back(), CQVRect(-1, -1, -1, -1));
  dc.PushClipRectX12(0, 0, 9, 4);
  ASSERT_TRUE(dc.GetCurrentClip(out));
  EXPECT_EQ(out, CQVRect(0, 0, 10, 5));
  EXPECT_EQ(dc.ClipToCurrent(CQVRect(5, 3, 20, 20)), CQVRect(5, 3, 5, 2));
}

TEST(ClipStack, DeviceClipLimitsTheCurrentClip) {
  CQVDibDC dib(10, 6, 0, 0, 0, 0);
  dib.PushClipRectXY(-5, 4, 100, 100);
  CQVRect out;
  ASSERT_TRUE(dib.GetCurrentClip(out));
  EXPECT_EQ(out, CQVRect(0, 4, 10, 2));
  CQVRect probe(20, 0, 3, 3);
  EXPECT_FALSE(dib.RectVisible(probe));
  dib.SetOrigin(-18, 0);
  CQVRect moved(20, 0, 3, 3);
  EXPECT_TRUE(dib.RectVisible(moved));
  EXPECT_EQ(moved, CQVRect(2, 0, 3, 3));  // the caller's rectangle is moved
  CQVDibDC plain(10, 6);
  CQVRect far(1000, 1000, 1, 1);
  EXPECT_TRUE(plain.RectVisible(far));
}

TEST(DrawingContext, FlagsKeepModeBit) {
  CQVDibDC dib(4, 4, 0, 0, 1, 0);
  EXPECT_EQ(dib.GetFlags(), (uint32_t)QVDC_MODE1);
  dib.SetFlags(QVDC_RECORD_DIRTY);
  EXPECT_EQ(dib.GetFlags(), (uint32_t)(QVDC_RECORD_DIRTY | QVDC_MODE1));
  CQVDibDC other(4, 4, 0, 0, 2, QVDC_MIRRORED | QVDC_DITHER);
  EXPECT_EQ(other.GetFlags(), (uint32_t)QVDC_DITHER);
  other.SetFlags(QVDC_MODE1);
  EXPECT_EQ(other.GetFlags(), 0u);
}

// Every character is 10 pixels wide, "." is 3; extents report height 12.
class CFixedFontServer : public CFontServer {
 public:
  using CFontServer::GetTextExtent;
  static int CharWidth(uint32_t c) { return c == '.' ? 3 : 10; }
  uint64_t GetTextExtent(int size, int lineSize, const uint32_t* chars, int count, int mode,
                         int flags, int scale, int* halfHeight) override {
    uint64_t w = 0;
    for (int i = 0; i < count; i++) w += CharWidth(chars[i]);
    return w | (uint64_t)12 << 32;
  }
  int CharsThatFit(int size, const uint32_t* chars, int count, int width) override {
    int used = 0, n = 0;
    while (n < count && used + CharWidth(chars[n]) <= width) used += CharWidth(chars[n++]);
    return n;
  }
};

class TextHelpers : public ::testing::Test {
 protected:
  void SetUp() override { SetFontServer(&m_server); }
  void TearDown() override { SetFontServer(nullptr); }
  static std::wstring W(CQVString s) { return std::wstring((const wchar_t*)s); }
  CFixedFontServer m_server;
};

TEST_F(TextHelpers, FitTextEllipsis) {
  struct Case {
    const wchar_t* text;
    int max;
    const wchar_t* want;
  } cases[] = {
      {L"abcdef", 60, L"abcdef"},    // fits exactly
      {L"abcdef", 59, L"abcde..."},  // 59 - 9 = 50: five characters
      {L"abcdef", 18, L"..."},       // 18 - 9 leaves room for no character
      {L"abcdef", 19, L"a..."},      // 10 left: one character
      {L"", 0, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(W(CQVDC::FitTextEllipsis(12, CQVString(c.text), c.max)), c.want) << c.max;
  }
  SetFontServer(nullptr);
  EXPECT_EQ(W(CQVDC::FitTextEllipsis(12, CQVString(L"abcdef"), 1)), L"abcdef");
}

TEST_F(TextHelpers, WrapText) {
  struct Case {
    const wchar_t* text;
    int width, maxLines;
    const wchar_t* want;
    int lines;
  } cases[] = {
      {L"abcdefgh", 30, 0, L"abc\ndef\ngh", 3},
      {L"abc   def", 30, 0, L"abc\ndef", 2},  // blanks at a line start are dropped
      {L"abcdefgh", 30, 2, L"abc\ndef", 2},
      {L"ab\ncd", 100, 0, L"ab\ncd", 2},
      {L"abc", 5, 0, L"a\nb\nc", 3},  // narrower than one character: one per line
      {L"", 50, 0, L"", 1},
  };
  for (const Case& c : cases) {
    int lines = -1;
    EXPECT_EQ(W(CQVDC::WrapText(12, CQVString(c.text), c.width, c.maxLines, &lines)), c.want);
    EXPECT_EQ(lines, c.lines);
  }
  EXPECT_EQ(CQVDC::FitTextChars(12, CQVString(L"abcdef"), 35), 3);
}

TEST(FontServer, BaseDefaultsAndStringExtent) {
  CFontServer base;
  EXPECT_EQ(base.GetTextExtent(10, 0, CQVString(L"abc"), 1, 0, 1, nullptr), 0u);
  EXPECT_EQ(base.NearestFontSize(17), 17);
  CFixedFontServer fixed;
  uint64_t e = fixed.GetTextExtent(10, 0, CQVString("ab."), 1, 0, 1, nullptr);
  EXPECT_EQ(ExtentWidth(e), 23u);
  EXPECT_EQ(ExtentHeight(e), 12u);
}

}  // namespace

namespace {

TEST(OriginStack, PopRestoresThePreviousPushedOrigin) {
  CHookDC dc;
  dc.SetOrigin(7, 8);
  dc.PopOrigin();  // empty: an assertion, nothing changes
  int x, y;
  dc.GetOrigin(x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
  dc.PushOrigin(1, 2);
  dc.PushOrigin(10, 20);
  dc.GetOrigin(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(dc.GetOriginDepth(), 2);
  dc.OffsetOrigin(5, 5);
  dc.PopOrigin();
  dc.GetOrigin(x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  // Popping the last entry leaves the origin where it is.
  dc.PopOrigin();
  dc.GetOrigin(x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(dc.GetOriginDepth(), 0);
  dc.PushOrigin(3, 3);  // freed by the destructor
}

TEST(OriginStack, ABitmapStoresItsPushedOriginAsADeviceOrigin) {
  CQVDibDC dib(8, 4, 2, 1, 0, 0);
  dib.PushOrigin(5, 5);
  int x, y;
  dib.GetOrigin(x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
}

// A context that records the lines and copies it is asked for.
class CLineDC : public CQVDC {
 public:
  void DrawLine(uint32_t colour, int x1, int y1, int x2, int y2, int width) override {
    lines.push_back({x1, y1, x2, y2, width});
  }
  void BitBlt(int x, int y, CQVDC* source, int sx, int sy, int w, int h, int flag) override {
    blits.push_back({source, sx, sy});
    CQVDC::BitBlt(x, y, source, sx, sy, w, h, flag);
  }
  std::vector<std::vector<int>> lines;
  struct Blit {
    CQVDC* source;
    int sx, sy;
  };
  std::vector<Blit> blits;
};

TEST(Polyline, PointArrayDrawsOneLinePerPair) {
  CLineDC dc;
  const CQVPoint points[] = {{0, 0}, {5, 0}, {5, 7}, {-2, 7}};
  dc.Polyline(1, points, 4);
  EXPECT_EQ(dc.lines,
            (std::vector<std::vector<int>>{{0, 0, 5, 0, 1}, {5, 0, 5, 7, 1}, {5, 7, -2, 7, 1}}));
  dc.lines.clear();
  dc.Polyline(1, points, 1);
  dc.Polyline(1, static_cast<const CQVPoint*>(nullptr), 3);
  EXPECT_TRUE(dc.lines.empty());
  // The two polyline forms agree.
  const int xs[] = {0, 5, 5, -2}, ys[] = {0, 0, 7, 7};
  CLineDC other;
  other.Polyline(1, xs, ys, 4);
  dc.Polyline(1, points, 4);
  EXPECT_EQ(dc.lines, other.lines);
}

TEST(ViewRedirect, ACopyFromAViewReadsItsParentAtTheViewsPosition) {
  CQVDibDC parent(10, 10);
  CQVDibDC view(&parent, 3, 4, 5, 5, nullptr, nullptr);
  CQVDibDC inner(&view, 1, 2, 2, 2, nullptr, nullptr);
  CLineDC dc;
  dc.BitBlt(0, 0, &inner, 1, 1, 2, 2, 0);
  ASSERT_EQ(dc.blits.size(), 3u);
  EXPECT_EQ(dc.blits[1].source, &view);
  EXPECT_EQ(dc.blits[1].sx, 2);
  EXPECT_EQ(dc.blits[1].sy, 3);
  EXPECT_EQ(dc.blits[2].source, &parent);
  EXPECT_EQ(dc.blits[2].sx, 5);
  EXPECT_EQ(dc.blits[2].sy, 7);
}

}  // namespace
