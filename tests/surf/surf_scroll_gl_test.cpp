// Drawing of the scroll containers, the desktop bar, the more-content
// indicators, list stacking and the scroll bar's image-dependent input, on
// the headless GL harness's 64 x 64 screen.
#include <algorithm>
#include <string>
#include <vector>

#include "buttontest.h"
#include "surf/surf_scroll.h"
#include "surf/surf_scrollbar.h"

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

std::string Rect(int id, int x, int y, int w, int h, uint32_t colour, uint32_t style = 0) {
  return "Record(" + std::to_string(id) + ", 1, (" + std::to_string(x) + ", " + std::to_string(y) +
         ", " + std::to_string(w) + ", " + std::to_string(h) + "), style=" + std::to_string(style) +
         ", payload=rect_payload(1, " + std::to_string(colour) + "))";
}

class SurfScrollGLTest : public ButtonGLTest {
 protected:
  // Container 10 of code at rect with the payload and children.
  CSurfScroll* Make(int code, const std::string& rect, uint32_t style, const std::string& payload,
                    const std::string& children) {
    Feed({"tree(APPEND_TREE, [(0, Record(10, " + std::to_string(code) + ", " + rect + ", style=" +
          std::to_string(style) + ", payload=" + payload + ", children=[" + children + "]))])"});
    return dynamic_cast<CSurfScroll*>(runner->Find(10));
  }
  bool Drawn(uint32_t id) { return runner->Find(id)->GetFlags() & SURF_FLAG_DRAWN; }
  void Scroll(int y) {
    Feed({"repeated(COMMAND, [command(10, 0x3000000, " + std::to_string(y) + ")])"});
  }
};

TEST_F(SurfScrollGLTest, RowsOutsideTheBandAreNotDrawn) {
  std::string rows;
  const uint32_t colours[3] = {kRed, kGreen, kBlue};
  for (int i = 0; i < 12; ++i) rows += Rect(100 + i, 0, 10 * i, 40, 10, colours[i % 3]) + ",";
  Make(5, "(0, 0, 40, 40)", 0, "scroll_payload(5, (40, 120))", rows);
  Scroll(-35);
  const auto px = Draw();
  // Rows 3 (30..39) to 7 (70..79) meet the view 35..74.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Drawn(100 + i), i >= 3 && i <= 7) << i;
  ExpectPixel(px, 20, 0, colours[3 % 3]);   // row 3 at 30 - 35
  ExpectPixel(px, 20, 10, colours[4 % 3]);  // row 4 at 5..14
  ExpectPixel(px, 20, 50, kBack);           // below the container
}

// Long lists drawn as every row tested would draw them: each pixel row of
// the view shows the last row in list order that covers it, whatever the
// rows' order, after rows move, arrive or the list scrolls, in both
// orientations; rows moved frame after frame (into and out of order, in
// view and out of it, more than the list notes one by one) are drawn as a
// list built afresh would draw them.
struct ListRow {
  int y0, h0, y1, h1;
  uint32_t colour;
};

struct ListCase {
  const char* name;
  int orientation;
  int scroll;  // y of that orientation
  std::vector<ListRow> (*rows)();
  // After the first frame, for each of `rounds` frames: messages to feed,
  // with the model changed to match (none when null).
  void (*change)(std::vector<std::string>& feed, std::vector<ListRow>& rows, int& scroll,
                 int round);
  int rounds = 1;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr uint32_t kListColours[5] = {kRed, kGreen, kBlue, kWhite, 0x00FFFF};

std::vector<ListRow> EvenRows() {
  std::vector<ListRow> v;
  for (int i = 0; i < 300; ++i) v.push_back({7 * i, 7, 9 * i, 9, kListColours[i % 5]});
  return v;
}

// Rows 10 px apart, 6 tall, with 4-pixel gaps between them.
std::vector<ListRow> GappedRows() {
  std::vector<ListRow> v;
  for (int i = 0; i < 300; ++i) v.push_back({10 * i, 6, 10 * i, 6, kListColours[i % 5]});
  return v;
}

std::string SetRect0(int id, const ListRow& r) {
  return "repeated(RECT0, [set_rect(" + std::to_string(id) + ", (0, " + std::to_string(r.y0) +
         ", 40, " + std::to_string(r.h0) + "))])";
}

// A value from 0 to n - 1 that looks random, the same on every run.
int Scatter(uint32_t seed, int n) {
  seed = (seed ^ 61u) ^ (seed >> 16);
  seed *= 9u;
  seed ^= seed >> 4;
  seed *= 0x27d4eb2du;
  seed ^= seed >> 15;
  return (int)(seed % (uint32_t)n);
}

std::string RowRecord(int id, const ListRow& r) {
  return "Record(" + std::to_string(id) + ", 1, (0, " + std::to_string(r.y0) + ", 40, " +
         std::to_string(r.h0) + "), rect1=(0, " + std::to_string(r.y1) + ", 40, " +
         std::to_string(r.h1) + "), payload=rect_payload(1, " + std::to_string(r.colour) + "))";
}

const ListCase kListCases[] = {
    {"ScrolledWithRowsPartlyInView", 0, -1003, EvenRows, nullptr},
    {"OtherOrientation", 1, -1500, EvenRows, nullptr},
    {"AtTheStartAndTheEnd", 0, 0, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>&, int& scroll, int) {
       scroll = 48 - 2200;  // the end of the content
       feed.push_back("repeated(COMMAND, [command(10, 0x3000000, " + std::to_string(scroll) + ")])");
     }},
    {"RowsInReverseOrderAndOverlapping", 0, -700,
     [] {
       std::vector<ListRow> v = EvenRows();
       std::reverse(v.begin(), v.end());
       v.insert(v.begin() + 150, ListRow{705, 30, 705, 30, 0x808080});
       return v;
     },
     nullptr},
    {"GapsAndEmptyRows", 0, -555,
     [] {
       std::vector<ListRow> v;
       for (int i = 0; i < 300; ++i)
         v.push_back({10 * i, i % 3 == 0 ? 0 : 8, 10 * i, 8, kListColours[i % 5]});
       return v;
     },
     nullptr},
    {"RowMovedIntoViewAfterAFrame", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int) {
       rows[5].y0 = 1010;
       rows[5].h0 = 20;
       feed.push_back("repeated(RECT0, [set_rect(105, (0, 1010, 40, 20))])");
     }},
    {"RowsAddedAfterAFrame", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int) {
       const ListRow a{1020, 5, 1020, 5, 0x808080}, b{1030, 12, 1030, 12, 0x00FFFF};
       feed.push_back("tree(APPEND_TREE, [(10, " + RowRecord(100 + (int)rows.size(), a) + "), (10, " +
                      RowRecord(101 + (int)rows.size(), b) + ")])");
       rows.push_back(a);
       rows.push_back(b);
     }},
    {"ScrolledAfterAFrame", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>&, int& scroll, int) {
       scroll = -1498;
       feed.push_back("repeated(COMMAND, [command(10, 0x3000000, -1498)])");
     }},
    // Row 145 (in view at -1003) grows over the rows below it, row 150
    // moves to the top of the content and back, one step a frame.
    {"RowsMovedOutOfOrderAndBack", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       const int y[4] = {0, 1050, 700, 1050};
       rows[150].y0 = y[round];
       feed.push_back("repeated(RECT0, [set_rect(250, (0, " + std::to_string(y[round]) +
                      ", 40, 7))])");
       rows[145].h0 = 7 + 5 * (round + 1);
       feed.push_back("repeated(RECT0, [set_rect(245, (0, 1015, 40, " +
                      std::to_string(rows[145].h0) + "))])");
     },
     4},
    // Moves of the other orientation's rects leave this one's rows alone.
    {"OtherOrientationRowsMovedEachFrame", 1, -1500, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       rows[170].y1 = 1500 + 3 * round;
       rows[171].y0 = 20;
       feed.push_back("repeated(RECT1, [set_rect(270, (0, " + std::to_string(rows[170].y1) +
                      ", 40, 9))])");
       feed.push_back("repeated(RECT0, [set_rect(271, (0, 20, 40, 7))])");
     },
     3},
    // Row 200 (below the view) slides up into it and over the rows there,
    // then its neighbour follows it while it is out of order, then both go
    // back to their places.
    {"RowSlidUpIntoViewAndBack", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       const int y200[6] = {1200, 1040, 1021, 1003, 1400, 1400};
       const int y201[6] = {1407, 1407, 1407, 1030, 1030, 1407};
       rows[200].y0 = y200[round];
       rows[201].y0 = y201[round];
       feed.push_back(SetRect0(300, rows[200]));
       feed.push_back(SetRect0(301, rows[201]));
     },
     6},
    // Row 50 (far above the view) slides down through the gaps between the
    // rows in view, a gap a frame, growing to fill it, then leaves.
    {"RowSlidDownThroughTheGaps", 0, -1003, GappedRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       rows[50].y0 = round < 5 ? 1006 + 10 * round : 3000;
       rows[50].h0 = round < 5 ? 2 + round / 2 : 6;
       feed.push_back(SetRect0(150, rows[50]));
     },
     6},
    // Built with rows out of order: row 5 below the view's last rows, row
    // 290 over the rows in view, row 150 (the last in view) at the top of
    // the content; then row 5 goes back to its place and row 290 moves
    // within the view.
    {"RowsOutOfOrderWhenBuilt", 0, -1003,
     [] {
       std::vector<ListRow> v = EvenRows();
       v[5] = {1045, 30, 35, 7, v[5].colour};
       v[290] = {1020, 5, 2030, 9, 0x808080};
       v[150].y0 = 0;
       v[150].h0 = 3;
       return v;
     },
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int) {
       rows[5].y0 = 35;
       rows[5].h0 = 7;
       feed.push_back(SetRect0(105, rows[5]));
       rows[290].y0 = 1008;
       feed.push_back(SetRect0(390, rows[290]));
     }},
    // Rows around the view moved to places picked at random, a few a frame
    // (into and out of order, into and out of view, grown and shrunk, some
    // sent back to their places), for many frames.
    {"RowsMovedAtRandomFrameAfterFrame", 0, -1003, GappedRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       for (int j = 0; j < 3; ++j) {
         const uint32_t seed = (uint32_t)(round * 3 + j) * 7919u;
         const int i = 70 + Scatter(seed, 60);
         ListRow& r = rows[(size_t)i];
         if (Scatter(seed + 1, 4) == 0) {
           r.y0 = 10 * i;
           r.h0 = 6;
         } else {
           r.y0 = 960 + Scatter(seed + 2, 130);
           r.h0 = Scatter(seed + 3, 14);
         }
         feed.push_back(SetRect0(100 + i, r));
       }
     },
     40},
    // Rows 200-239 moved over the view, one pixel row each, then rows
    // 240-279 as well (more rows out of order than are tested one by one),
    // then the first forty back to their places, then the others and row
    // 210 over the view again.
    {"ManyRowsOutOfOrderThenInOrderAgain", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       for (int n = 0; n < 40; ++n) {
         const int i = (round == 0 || round == 2 ? 200 : 240) + n;
         ListRow& r = rows[(size_t)i];
         const bool out = round < 2;
         r.y0 = out ? 1004 + (n + (round == 1 ? 2 : 0)) % 40 : 7 * i;
         r.h0 = out ? 1 : 7;
         feed.push_back(SetRect0(100 + i, r));
       }
       if (round == 3) {
         rows[210].y0 = 1010;
         rows[210].h0 = 6;
         feed.push_back(SetRect0(310, rows[210]));
       }
     },
     4},
    // More rows moved in one frame than are noted one by one, then a row
    // moved and rows added in the same frame.
    {"ManyRowsMovedThenRowsAdded", 0, -1003, EvenRows,
     [](std::vector<std::string>& feed, std::vector<ListRow>& rows, int&, int round) {
       std::string sets;
       for (int i = 0; i < (round == 0 ? 90 : 1); ++i) {
         const int k = 100 + i;
         rows[k].y0 += 2;
         sets += "set_rect(" + std::to_string(100 + k) + ", (0, " + std::to_string(rows[k].y0) +
                 ", 40, 7)),";
       }
       feed.push_back("repeated(RECT0, [" + sets + "])");
       if (round == 1) {
         const ListRow a{1012, 4, 1012, 4, 0x808080};
         feed.push_back("tree(APPEND_TREE, [(10, " + RowRecord(100 + (int)rows.size(), a) + ")])");
         rows.push_back(a);
       }
     },
     2},
};

class SurfScrollListGLTest : public SurfScrollGLTest,
                             public ::testing::WithParamInterface<ListCase> {
 protected:
  // Every pixel row of the screen at x 20, and beside the list at x 50. A
  // row that meets the 48-pixel view is drawn whole, as the list clips
  // nothing without a clip style (one that only touches it is culled);
  // later rows over earlier ones.
  void ExpectRows(const std::vector<uint8_t>& px, const std::vector<ListRow>& rows, int o,
                  int scroll) {
    std::vector<uint32_t> want(kScreenHeight, kBack);
    for (const ListRow& r : rows) {
      const int64_t top = (int64_t)(o ? r.y1 : r.y0) + scroll, h = o ? r.h1 : r.h0;
      if (top + h <= 0 || top >= 48) continue;
      for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(top + h, kScreenHeight); ++y)
        want[y] = r.colour;
    }
    for (int y = 0; y < kScreenHeight; ++y) {
      ExpectPixel(px, 20, y, want[y], glharness::kExact);
      ExpectPixel(px, 50, y, kBack, glharness::kExact);
    }
  }
};

TEST_P(SurfScrollListGLTest, FrameShowsWhatTestingEveryRowShows) {
  const ListCase& c = GetParam();
  std::vector<ListRow> rows = c.rows();
  std::string children;
  int total0 = 0, total1 = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    children += RowRecord(100 + (int)i, rows[i]) + ",";
    total0 = std::max(total0, rows[i].y0 + rows[i].h0);
    total1 = std::max(total1, rows[i].y1 + rows[i].h1);
  }
  runner->Scene()->SetOrientation((uint32_t)c.orientation, 0, 0);
  Make(5, "(0, 0, 40, 48)", 0,
       "scroll_payload(5, (40, " + std::to_string(total0 + 100) + "), (40, " +
           std::to_string(total1 + 100) + "))",
       children);
  int scroll = c.scroll;
  const std::string code = c.orientation ? "0x5000000" : "0x3000000";
  Feed({"repeated(COMMAND, [command(10, " + code + ", " + std::to_string(scroll) + ")])"});
  ExpectRows(Draw(), rows, c.orientation, scroll);
  if (!c.change) return;
  for (int round = 0; round < c.rounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> feed;
    c.change(feed, rows, scroll, round);
    Feed(feed);
    ExpectRows(Draw(), rows, c.orientation, scroll);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, SurfScrollListGLTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SurfScrollGLTest, StickyHeaderPinnedThenPushedUp) {
  const uint32_t sticky = SCROLL_STYLE_STICKY;
  std::string children =
      Rect(100, 0, 0, 40, 100, kBlue) + "," + Rect(101, 0, 0, 40, 20, kRed, sticky) + "," +
      Rect(102, 0, 100, 40, 20, kGreen, sticky) + "," + Rect(103, 0, 300, 40, 20, kWhite, sticky);
  Make(5, "(0, 0, 40, 40)", 0, "scroll_payload(5, (40, 400))", children);
  Scroll(-50);
  auto px = Draw();
  ExpectPixel(px, 20, 2, kRed);  // scrolled past the top, pinned there
  ExpectPixel(px, 20, 30, kBlue);
  EXPECT_EQ(runner->Find(101)->GetContentOffsetY(), -50);
  EXPECT_EQ(runner->Find(103)->GetContentOffsetY(), 0);  // below the bottom
  EXPECT_FALSE(Drawn(103));
  Scroll(-90);  // the next header reaches it at 10
  px = Draw();
  ExpectPixel(px, 20, 5, kRed);
  ExpectPixel(px, 20, 15, kGreen);
  EXPECT_EQ(runner->Find(101)->GetContentOffsetY(), -80);
}

TEST_F(SurfScrollGLTest, CarouselCentreDrawnLastAndAlonePointerActive) {
  std::string children;
  const uint32_t colours[5] = {kRed, kGreen, kBlue, kGreen, kRed};
  for (int i = 0; i < 5; ++i) children += Rect(100 + i, 20 * i, 0, 30, 40, colours[i], 1024) + ",";
  CSurfScroll* s =
      Make(30, "(0, 0, 40, 40)", 0,
           "scroll_payload(30, (100, 40), blocks=(carousel_block(2, 10, 4, 0, 20, 800), "
           "carousel_block(2, 10, 4, 0, 20, 800)))",
           children);
  Feed({"repeated(COMMAND, [command(10, 0x2000000, -35)])"});  // child 2's centre at 20
  const auto px = Draw();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ((runner->Find(100 + i)->GetFlags() & SCROLL_FLAG_CHILD_INERT) != 0, i != 2) << i;
  ExpectPixel(px, 20, 20, kBlue);  // on top of its overlapping neighbours
  // Outer children are put back after drawing.
  EXPECT_EQ(runner->Find(101)->GetViewRect(), CQVRect(0, 0, 1000, 1000));
  EXPECT_EQ(runner->Find(101)->GetRotation(1), 0);
  // Only the centre child takes the press.
  runner->TakeReports();
  runner->Press(5, 20);
  runner->Release(5, 20);
  for (const std::string& r : runner->TakeReports())
    EXPECT_EQ(r.find("surface=101"), std::string::npos) << r;
  EXPECT_NE(s, nullptr);
}

TEST_F(SurfScrollGLTest, StencilClipOnlyWhenContentOverflows) {
  // A child reaching past the right edge shows there unless the container
  // clips, whatever its clip style bits, only when the content overflows.
  struct Case {
    int contentWidth;
    uint32_t outside;
  } cases[] = {{20, kGreen}, {40, kBack}};
  for (const Case& c : cases) {
    Make(5, "(10, 10, 20, 20)", SURF_STYLE_CLIP,
         "scroll_payload(5, (" + std::to_string(c.contentWidth) + ", 20))",
         Rect(100, 10, 0, 20, 20, kGreen));
    const auto px = Draw();
    ExpectPixel(px, 25, 20, kGreen);
    SCOPED_TRACE(c.contentWidth);
    ExpectPixel(px, 35, 20, c.outside);
    Feed({"message(REMOVE_CHILD, u32(0, 10))"});
  }
}

TEST_F(SurfScrollGLTest, OrientationSwitchShowsBothIndicators) {
  Feed({"image_add(9, png(8, 4, (0xFF, 0xFF, 0xFF, 255)))"});
  CSurfScroll* s = Make(5, "(0, 0, 40, 40)", SCROLL_STYLE_VBAR | SCROLL_STYLE_INDICATORS,
                        "scroll_payload(5, (40, 400), vbar=bar_desc(4, 2, image=9))",
                        Rect(100, 0, 0, 40, 400, kBlue));
  Feed({"repeated(COMMAND, [command(10, 0x3000000, -200), command(10, 0x5000000, -200)])"});
  Draw();
  runner->Scene()->SetOrientation(1, 0, 0);
  const auto px = Draw();
  EXPECT_EQ(s->GetIndicatorAlpha(0), 255u);
  EXPECT_EQ(s->GetIndicatorAlpha(1), 255u);
  EXPECT_EQ(s->GetIndicatorFlags(), 3u);
  ExpectPixel(px, 20, 3, kWhite);   // top: at the outer margin
  ExpectPixel(px, 20, 36, kWhite);  // bottom: 40 - (4 + 2)
  ExpectPixel(px, 20, 20, kBlue);
  runner->Scene()->SetOrientation(0, 0, 0);
}

TEST_F(SurfScrollGLTest, DesktopTrackAndThumbColours) {
  CSurfScroll* s = Make(61, "(0, 0, 40, 40)", SCROLL_STYLE_VBAR,
                        "desktop_payload((40, 400), vbar=bar_desc(10), thumb=0xFFFFFFFF, "
                        "track=0xFF0000FF)",
                        Rect(100, 0, 0, 40, 400, kBlue));
  auto px = Draw();
  // The thumb of 10 at the top, at the resting fade: 64 x 255 x 255 >> 16
  // of white over the red track.
  const uint32_t rest = (64 * 255 * 255) >> 16;
  const uint32_t g = rest * 255 / 255;
  ExpectPixel(px, 35, 5, 0xFF | g << 8 | g << 16);
  ExpectPixel(px, 35, 30, kRed);  // track
  ExpectPixel(px, 10, 30, kBlue);
  EXPECT_EQ(s->VBar().rect, CQVRect(30, 0, 10, 40));
  // A track of alpha 0 draws the thumb only.
  Feed({"message(REMOVE_CHILD, u32(0, 10))"});
  Make(61, "(0, 0, 40, 40)", SCROLL_STYLE_VBAR,
       "desktop_payload((40, 400), vbar=bar_desc(10), track=0x000000FF)",
       Rect(100, 0, 0, 40, 400, kBlue));
  px = Draw();
  ExpectPixel(px, 35, 30, kBlue);
  // Content that fits: no bar, no track.
  Feed({"message(REMOVE_CHILD, u32(0, 10))"});
  Make(61, "(0, 0, 40, 40)", SCROLL_STYLE_VBAR, "desktop_payload((40, 40), vbar=bar_desc(10))",
       Rect(100, 0, 0, 40, 40, kBlue));
  px = Draw();
  ExpectPixel(px, 35, 5, kBlue);
  ExpectPixel(px, 35, 30, kBlue);
}

TEST_F(SurfScrollGLTest, ImageBarThumbFollowsThePosition) {
  // A 40 x 40 view of content twice as long, a bar of thickness 4 at outer
  // margin 2 with start and end margins 4: track 32, thumb 40 x 32 / 80 =
  // 16, thumb offset (16 - 32) x position / 40. The white image is drawn at
  // the resting fade, (64 x 255 x 255) >> 16, premultiplied over the blue
  // content.
  const uint32_t a = (64 * 255 * 255) >> 16;
  const uint32_t rg = a, b = a + 255 * (255 - a) / 255;
  const uint32_t thumb = rg | rg << 8 | b << 16;
  struct Case {
    const char* name;
    uint32_t style;
    const char* payload;
    const char* command;
    bool vertical;
  } cases[] = {
      {"vertical", SCROLL_STYLE_VBAR,
       "scroll_payload(5, (40, 80), vbar=bar_desc(4, 2, 4, 4, image=9))", "0x3000000", true},
      {"horizontal", SCROLL_STYLE_HBAR,
       "scroll_payload(5, (80, 40), hbar=bar_desc(4, 2, 4, 4, image=9))", "0x2000000", false},
  };
  Feed({"image_add(9, png(4, 4, (0xFF, 0xFF, 0xFF, 255)))"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(5, "(0, 0, 40, 40)", c.style, c.payload,
         c.vertical ? Rect(100, 0, 0, 40, 80, kBlue) : Rect(100, 0, 0, 80, 40, kBlue));
    // (along the bar, across it) to screen pixels; the bar strip is 34..37.
    auto at = [&](const std::vector<uint8_t>& px, int along, int across, uint32_t want) {
      if (c.vertical)
        ExpectPixel(px, across, along, want);
      else
        ExpectPixel(px, along, across, want);
    };
    auto px = Draw();
    at(px, 5, 35, thumb);  // thumb 4..19
    at(px, 18, 36, thumb);
    at(px, 2, 35, kBlue);  // start margin
    at(px, 25, 35, kBlue);
    at(px, 10, 33, kBlue);  // beside the strip
    at(px, 10, 38, kBlue);  // outer margin
    Feed({std::string("repeated(COMMAND, [command(10, ") + c.command + ", -40)])"});
    px = Draw();
    at(px, 12, 35, kBlue);
    at(px, 21, 35, thumb);  // thumb 20..35
    at(px, 34, 35, thumb);
    at(px, 37, 35, kBlue);  // end margin
    Feed({"message(REMOVE_CHILD, u32(0, 10))"});
  }
}

TEST_F(SurfScrollGLTest, ListStackingReportsOncePerRestack) {
  Make(5, "(0, 0, 40, 40)", SCROLL_STYLE_STACK, "scroll_payload(5, (40, 0))",
       Rect(100, 5, 50, 40, 10, kRed) + "," + Rect(101, 0, 0, 40, 15, kGreen));
  runner->TakeReports();
  Draw();
  EXPECT_EQ(runner->TakeReports(),
            std::vector<std::string>{"id=20235 parent=0 surface=10 index=0 x=40 y=25"});
  EXPECT_EQ(runner->Find(101)->GetRect(0), CQVRect(0, 10, 40, 15));
  Draw();
  EXPECT_TRUE(runner->TakeReports().empty());
  Feed({"tree(APPEND_TREE, [(10, " + Rect(102, 0, 0, 40, 7, kBlue) + ")])"});
  Draw();
  EXPECT_EQ(runner->TakeReports(),
            std::vector<std::string>{"id=20235 parent=0 surface=10 index=0 x=40 y=32"});
}

class SurfScrollBarGLTest : public SurfScrollGLTest {
 protected:
  // Parent 40 (height 100) with targets 50 (y, height 400) and 51; bar 60
  // with image 9, cap 4, drawn once so that it holds its image.
  CSurfScrollBar* MakeBar(int y) {
    Feed(
        {"image_add(9, png(4, 16, (255, 255, 255, 255)))",
         "tree(APPEND_TREE, [(0, Record(40, 0, (0, 0, 30, 100), children=[Record(50, 0, (0, " +
             std::to_string(y) +
             ", 30, 400)), Record(51, 0, (0, 0, 30, 400))])), (0, Record(60, 14, (40, 0, 10, 100), "
             "payload=scrollbar_payload(9, 4, [50, 51])))])"});
    runner->Advance(0);
    runner->Advance(250);
    Draw();
    runner->TakeReports();
    return dynamic_cast<CSurfScrollBar*>(runner->Find(60));
  }
};

TEST_F(SurfScrollBarGLTest, PressAboveTheThumbPagesBackToTheStart) {
  CSurfScrollBar* bar = MakeBar(-30);
  ASSERT_TRUE(bar->HasImage());
  EXPECT_EQ(bar->GetThumbOffset(), 75 * 30 / 300);
  EXPECT_EQ(runner->Press(45, 2), 1);
  runner->Release(45, 2);
  EXPECT_EQ(runner->TakeReports(),
            std::vector<std::string>{"id=20207 parent=40 surface=50 x=0 y=0"});
  runner->Advance(0);
  runner->Advance(250);
  EXPECT_EQ(runner->Find(50)->GetRect(0).y, 0);
  EXPECT_EQ(bar->GetThumbOffset(), 0);
}

TEST_F(SurfScrollBarGLTest, ThumbDragMovesTargetsAndSurvivesARemovedOne) {
  CSurfScrollBar* bar = MakeBar(0);
  EXPECT_EQ(runner->Press(45, 5), 1);
  runner->Move(45, 5 + 25);  // a third of the free 75
  EXPECT_EQ(runner->Find(50)->GetRect(0).y, (100 - 400) * 25 / 75);
  EXPECT_EQ(runner->Find(51)->GetRect(0).y, (100 - 400) * 25 / 75);
  // One target removed: the next drag moves the other only.
  Feed({"message(REMOVE_CHILD, u32(40, 51))"});
  Draw();  // frees it
  runner->Move(45, 5 + 50);
  EXPECT_EQ(runner->Find(50)->GetRect(0).y, (100 - 400) * 50 / 75);
  runner->TakeReports();
  runner->Release(45, 55);
  EXPECT_EQ(runner->TakeReports(),
            std::vector<std::string>{"id=20207 parent=40 surface=50 x=0 y=-200"});
  EXPECT_EQ(bar->GetThumbOffset(), 50);
}

}  // namespace
