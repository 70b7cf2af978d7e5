// Rounded rectangles, rings, round buttons and the desktop scroll thumb
// with the sizes a controller may send in their fields (borders, ring
// widths, radii, glows, thumb radii from 0 to 2^32 - 1): built and updated
// through the dispatcher, drawn under the sanitizers, and the window
// outside the surface (and its bounded glow) keeps the root's colour.
#include <ostream>
#include <string>
#include <vector>

#include "buttontest.h"

namespace {

// Words of a 32-bit field: small, just past what the surfaces here hold
// (30: a shape that shows in a window of 64 x 64), 16-bit, 31-bit, the sign
// bit and all ones.
const uint32_t kWords[] = {0, 1, 30, 1000, 32767, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

class ShapeExtremesTest : public ButtonGLTest {
 protected:
  void SetUp() override {
    ButtonGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The scroll bars' image.
    Feed({"image_add(9, png(4, 16, (255, 255, 255, 255)))"});
  }
  // Builds `record` under the root alone and draws it.
  std::vector<uint8_t> Show(const std::string& record) {
    Feed({"repeated(DELETE_CHILDREN, [u32(0)])"});
    Feed({"tree(APPEND_TREE, [(0, " + record + ")])"});
    return Draw();
  }
};

// The faults seen, on a window of 64 x 64: each surface draws inside its
// own rectangle and the rest of the window stays as it was.
struct FaultRow {
  const char* name;
  const char* record;
  CQVRect keep;
  bool draws;  // something shows inside
};

const FaultRow kFaults[] = {
    {"Kind58BorderPastInt",
     "Record(1, 58, (30, 10, 24, 18), payload=rect_payload(58, 0xFF, 0xFF, 2, border=0x7FFFFFFF, "
     "shape=0xFFFF, ring=0xFFF50380))",
     CQVRect(30, 10, 24, 18), false},
    {"RingBorderPastInt",
     "Record(1, 41, (30, 10, 24, 18), style=0x80000, payload=rect_payload(41, 0xFF, 0xFF, 20, "
     "border=0x7FFFFFFF))",
     CQVRect(30, 10, 24, 18), true},
    {"Kind69RingBorderPastInt",
     "Record(1, 69, (30, 10, 24, 18), style=0x80000, payload=rect_payload(69, 0xFF, 0xFF, 20, "
     "border=0x7FFFFFFF))",
     CQVRect(30, 10, 24, 18), true},
    {"Kind58BorderPastTheRectangle",
     "Record(1, 58, (30, 10, 24, 18), payload=rect_payload(58, 0xFF, 0xFF, 20, border=40))",
     CQVRect(30, 10, 24, 18), true},
    {"RoundButtonLayerRadiusPastTheButton",
     "Record(1, 59, (30, 40, 20, 10), payload=round_payload([round_layer(0xFF00FF00, r=30)], [], "
     "[]))",
     CQVRect(30, 40, 20, 10), true},
    {"DesktopThumbRadiusSignBit",
     "Record(1, 61, (30, 20, 20, 20), style=0x10000, payload=desktop_payload((20, 90000), "
     "vbar=bar_desc(10), thumb_radius=0x80000000))",
     CQVRect(30, 20, 20, 20), true},
};

void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.name;
}

class ShapeFaultTest : public ShapeExtremesTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(ShapeFaultTest, StaysOnItsSurface) {
  const std::vector<uint8_t> px = Show(GetParam().record);
  EXPECT_EQ(Painted(px, GetParam().keep, false), 0);
  if (GetParam().draws) EXPECT_GT(Painted(px, GetParam().keep, true), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ShapeFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Every word through each way in: the record's payload and a later payload
// update (20117) of the same surface, from the word 1.
struct WayIn {
  const char* name;
  const char* head;     // the record up to its payload
  const char* payload;  // with {v} for the word
  CQVRect keep;
};

const CQVRect kRect(20, 20, 24, 18);
// A ring's shape reaches its border's width beyond the rectangle, which
// shows at a corner the corner mask leaves square; the border is at most
// half the smaller side.
const CQVRect kRing(kRect.x - 9, kRect.y - 9, kRect.width + 18, kRect.height + 18);
const CQVRect kButton(26, 28, 12, 8);
// The round button's glow reaches at most its larger side beyond it.
const CQVRect kGlow(kButton.x - 12, kButton.y - 12, kButton.width + 24, kButton.height + 24);

const WayIn kWays[] = {
    {"RingBorder", "Record(1, 41, (20, 20, 24, 18), style=0xC0000, ",
     "rect_payload(41, 0xFF, 0xFF, 255, border={v})", kRect},
    {"Kind58Border", "Record(1, 58, (20, 20, 24, 18), ",
     "rect_payload(58, 0xFF, 0xFF, 6, border={v}, shape={v}, ring={v})", kRect},
    {"Kind58Radius255", "Record(1, 58, (20, 20, 24, 18), ",
     "rect_payload(58, 0xFF, 0xFF, 255, border={v}, ring=2)", kRect},
    {"Kind69RingBorder", "Record(1, 69, (20, 20, 24, 18), style=0x80000, ",
     "rect_payload(69, 0xFF, 0xFF, 255, border={v}, shape={v}, alpha0={v}, alpha1={v})", kRing},
    {"RoundButtonLayer0", "Record(1, 59, (26, 28, 12, 8), ",
     "round_payload([round_layer(0xFF00FF00, r={v}, e={v})], [], [])", kButton},
    {"RoundButtonRings", "Record(1, 59, (26, 28, 12, 8), ",
     "round_payload([round_layer(0xFF00FF00, r=2), round_layer(0xFF0000FF, r={v}, p={v}, q={v}, "
     "e={v}), round_layer(0x80FF0000, r=3, p=2, q=1, e={v}, flags=0x40000)], [], [])",
     kGlow},
    {"ImageBarSizes", "Record(1, 5, (20, 20, 20, 20), style=0x10000, ",
     "scroll_payload(5, (20, 90000), vbar=bar_desc({v}, {v}, {v}, {v}, image=9, cap1={v}, "
     "cap2={v}))",
     CQVRect(20, 20, 20, 20)},
    {"ImageBarCaps", "Record(1, 5, (20, 20, 20, 20), style=0x10000, ",
     "scroll_payload(5, (20, 40), vbar=bar_desc(6, image=9, cap1={v}, cap2={v}))",
     CQVRect(20, 20, 20, 20)},
    {"ImageBarPosition", "Record(1, 5, (20, 20, 20, 20), style=0x10000, high_bits=1, ",
     "scroll_payload(5, (20, 40), vbar=bar_desc(6, image=9), positions=(0, {v}, 0, {v}))",
     CQVRect(20, 20, 20, 20)},
    {"DesktopThumbRadius", "Record(1, 61, (20, 20, 20, 20), style=0x10000, ",
     "desktop_payload((20, 90000), vbar=bar_desc(10), radius={v}, thumb_radius={v})",
     CQVRect(20, 20, 20, 20)},
};

void PrintTo(const WayIn& way, std::ostream* os) {
  *os << way.name;
}

class ShapeWayInTest : public ShapeExtremesTest, public ::testing::WithParamInterface<WayIn> {
 protected:
  std::string Payload(uint32_t v) const {
    std::string s = GetParam().payload;
    for (size_t at; (at = s.find("{v}")) != std::string::npos;) s.replace(at, 3, std::to_string(v));
    return s;
  }
  std::string Record(uint32_t v) const {
    return std::string(GetParam().head) + "payload=" + Payload(v) + ")";
  }
};

TEST_P(ShapeWayInTest, EveryWordDrawsInsideTheSurface) {
  for (uint32_t v : kWords) {
    SCOPED_TRACE(v);
    std::vector<uint8_t> px = Show(Record(v));
    EXPECT_EQ(Painted(px, GetParam().keep, false), 0) << "built";
    Show(Record(1));
    Feed({"repeated(PAYLOAD, [u32(1) + " + Payload(v) + "])"});
    px = Draw();
    EXPECT_EQ(Painted(px, GetParam().keep, false), 0) << "updated";
  }
}

INSTANTIATE_TEST_SUITE_P(Words, ShapeWayInTest, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// A scroll bar's thumb (image 9) stays on the bar, (40, 10) to (50, 40),
// whatever its cap and wherever the controller puts the first target.
TEST_F(ShapeExtremesTest, ScrollBarThumbsStayOnTheBar) {
  const CQVRect bar(40, 10, 10, 30);
  const struct {
    const char* what;
    uint32_t cap;
    int64_t y;  // of the target (height 400) in its parent (height 20)
  } rows[] = {
      {"cap 255", 255, 0},
      {"cap 20 at the end", 20, -380},
      {"target below its start", 4, 100},
      {"target at 2^31 - 1", 4, 0x7FFFFFFF},
      {"target at -2^31", 4, -0x80000000LL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Feed({"repeated(DELETE_CHILDREN, [u32(0)])",
          "tree(APPEND_TREE, [(0, Record(40, 0, (0, 0, 30, 20), children=[Record(50, 0, (0, " +
              std::to_string(row.y) +
              ", 30, 400))])), (0, Record(60, 14, (40, 10, 10, 30), payload=scrollbar_payload(9, " +
              std::to_string(row.cap) + ", [50])))])"});
    runner->Advance(0);
    runner->Advance(250);
    const std::vector<uint8_t> px = Draw();
    EXPECT_EQ(Painted(px, bar, false), 0);
    EXPECT_GT(Painted(px, bar, true), 0);
  }
}

// A thumb that fills the 30-pixel bar (its length twice the cap, 40, held
// to the bar) with caps of 20 draws them as given, overlapped: the end cap,
// drawn last, covers the thumb from 10 down, so the bar shows the image's
// red top rows only above that and its blue bottom rows below.
TEST_F(ShapeExtremesTest, ScrollBarCapsLongerThanHalfTheThumbOverlapAsGiven) {
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // 0x00BBGGRR
  Feed({"image_add(91, png_halves(4, 40, (255, 0, 0, 255), (0, 0, 255, 255)))",
        "tree(APPEND_TREE, [(0, Record(40, 0, (0, 0, 30, 20), children=[Record(50, 0, (0, 0, 30, "
        "400))])), (0, Record(60, 14, (40, 10, 10, 30), payload=scrollbar_payload(91, 20, "
        "[50])))])"});
  runner->Advance(0);
  runner->Advance(250);
  const std::vector<uint8_t> px = Draw();
  const struct {
    int y;  // along the thumb
    uint32_t colour;
  } rows[] = {{2, kRed}, {7, kRed}, {13, kBlue}, {18, kBlue}, {27, kBlue}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.y);
    ExpectPixel(px, 45, 10 + row.y, row.colour);
  }
  EXPECT_EQ(Painted(px, CQVRect(40, 10, 10, 30), false), 0);
}

}  // namespace
