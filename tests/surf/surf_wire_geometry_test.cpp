// Rectangles from the wire at the ends of the 32-bit range, pressed through
// the scene: the draw pad and every button kind take presses, moves,
// releases and cancels without undefined arithmetic (the suite runs under
// UBSan, which stops at the first), and the pad's stroke report stays in
// its units.
#include <string>
#include <vector>

#include "surftest.h"

namespace {

const char* const kKinds[][2] = {
    {"button", "4, payload=button_payload()"},
    {"button slider", "4, style=0x2000000, payload=button_payload()"},
    {"button vertical slider repeat", "4, style=0x4C00000, payload=button_payload()"},
    {"cross-fade button", "26, payload=button_payload(extra=u32(77) + bytes([200]))"},
    {"additive button", "27, payload=button_payload(extra=u32(5, 0))"},
    {"volume button", "48, style=0x40000000, payload=button_payload(extra=u32(3, 0))"},
    {"margin button",
     "53, style=0x800000, payload=button_payload(extra=i16(-32768, 32767, -32768, 32767))"},
    {"round button",
     "59, payload=round_payload([], [], [], margins=(-32768, 32767, 32767, -32768))"},
    {"picture button", "71, payload=buttonext_payload(8, 0, 0, (-32768, 0, 32767, 40))"},
    {"tool-bar button", "8, payload=toolbar_payload(8, [(1, 2, 3, 4)] * 3)"},
    {"draw pad", "17, style=0x400, payload=colour3(0x00FF00) + bytes([3])"},
};

// x, y, width, height as 32-bit words.
const char* const kRects[] = {
    "(0x80000000, 0x80000000, 100, 100)",      "(0, 0, 1850000000, 0x7FFFFFFF)",
    "(0xA0000000, 0, 1850000000, 1000)",       "(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF)",
    "(0, 0, 0x80000000, 0x80000000)",          "(0xFFFFFFCE, 0xFFFFFFCE, 0xFFFFFFFF, 200)",
    "(0x80000001, 5, 0x7FFFFFFF, 0x80000000)", "(10, 10, 1, 1)",
};

// The parent the surface lies in: the screen, or one far out itself.
const char* const kParents[] = {
    "(0, 0, 1024, 640)",
    "(0x7FFFFFF0, 0x80000010, 0x7FFFFFFF, 0x7FFFFFFF)",
};

class WireGeometryTest : public SurfTest {};

TEST_F(WireGeometryTest, ExtremeRectanglesTakePressesThroughTheScene) {
  int strokes = 0;
  for (const auto& kind : kKinds) {
    for (const char* rect : kRects) {
      for (const char* parent : kParents) {
        SCOPED_TRACE(std::string(kind[0]) + " at " + rect + " in " + parent);
        runner.FeedExpr("repeated(DELETE_CHILDREN, [u32(0)])");
        runner.Frame();
        runner.FeedExpr("tree(APPEND_TREE, [(0, Record(3, 0, " + std::string(parent) +
                        ", wide=True, children=[Record(7, " + kind[1] + ", rect0=" + rect +
                        ", wide=True)]))])");
        ASSERT_NE(Find(7), nullptr);
        runner.TakeReports();
        for (const auto& p : std::vector<std::pair<int, int>>{{0, 0}, {20, 15}, {1023, 639}}) {
          runner.Press(p.first, p.second);
          runner.Move(512, 320);
          runner.Move(p.first, p.second);
          runner.Release(512, 320);
          runner.HitTest(p.first, p.second);
          runner.Press(p.first, p.second);
          runner.Move(0, 639);
          runner.Cancel(0, 639);
          runner.Advance(300);
        }
        // Each stroke's points are in 1/2000 of the pad, 1 at the near
        // edge: 1 to 2000 whatever the pad's size.
        for (const auto& frame : runner.Reports()) {
          if (frame.size() < 20 || (frame[2] | frame[3] << 8) != 20216) continue;
          ++strokes;
          for (size_t at = 20; at + 4 <= frame.size(); at += 4) {
            const int16_t x = (int16_t)(frame[at] | frame[at + 1] << 8);
            const int16_t y = (int16_t)(frame[at + 2] | frame[at + 3] << 8);
            EXPECT_TRUE(x >= 1 && x <= 2000 && y >= 1 && y <= 2000) << x << ", " << y;
          }
        }
        runner.Frame();
      }
    }
  }
  // The pads that lie under the pointer drew strokes.
  EXPECT_GT(strokes, 0);
}

}  // namespace
