// A trace window's layout and pointer handling without a window system:
// lines from the newest at the bottom, the scroll bar only when the lines do
// not fit, the clear and copy cells, and a drag that scrolls back through
// older lines while new ones arrive.
#include "shell/traceview.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/qvmsg.h"

namespace {

constexpr int kW = 300, kH = 120;

struct Fixture {
  CTraceManager traces{nullptr, nullptr};
  void* window = reinterpret_cast<void*>(&traces);
  CTraceView view{&traces, window};
  Fixture() {
    Send(0, "T");
    traces.SetWindow(window, 9);
  }
  void Send(uint32_t sub, const std::string& text) {
    CQVMSG msg(0, 20185, 0, 0);
    msg.WriteInt(0);
    msg.WriteInt(sub);
    msg.WriteInt(9);
    msg.WriteString(CQVString(text.c_str()));
    msg.Rewind();
    traces.OnMessage(&msg);
  }
  void Lines(int from, int to) {
    for (int i = from; i < to; ++i) Send(2, "line " + std::to_string(i));
  }
};

TEST(TraceView, LinesThatFitHaveNoBarAndDoNotScroll) {
  Fixture f;
  f.Lines(0, kH / CTraceView::kPitch);  // ten lines of 12 in 120
  CTraceView::Layout layout;
  ASSERT_TRUE(f.view.Compute(kW, kH, &layout));
  EXPECT_FALSE(layout.bar);
  ASSERT_EQ(layout.lines.size(), 10u);
  EXPECT_EQ(layout.lines[0].text, "line 9");
  EXPECT_EQ(layout.lines[0].y, 4);
  EXPECT_EQ(layout.lines[9].text, "line 0");
  EXPECT_EQ(layout.lines[9].y, 4 + 9 * 12);
  // A press where the bar would be starts nothing.
  std::string copied;
  EXPECT_EQ(f.view.MouseDown(kW - 10, 10, kW, kH, &copied), CTraceView::NOTHING);
  EXPECT_FALSE(f.view.MouseDragged(60, kW, kH));
  EXPECT_EQ(f.view.GetScrollPos(), 0u);
  EXPECT_EQ(layout.clearCell, CQVRect(kW - 49, kH - 30, 26, 26));
  EXPECT_EQ(layout.copyCell, CQVRect(kW - 75, kH - 30, 26, 26));
}

TEST(TraceView, ADragScrollsBackAndKeepsItsPlaceWhileLinesArrive) {
  Fixture f;
  f.Lines(0, 100);
  CTraceView::Layout layout;
  ASSERT_TRUE(f.view.Compute(kW, kH, &layout));
  // (120 - 8) x 120 / (12 x 100) = 11.
  ASSERT_TRUE(layout.bar);
  EXPECT_EQ(layout.barRect, CQVRect(kW - 19, 4, 15, 11));
  EXPECT_EQ(layout.lines.size(), 10u);  // up to the view's top
  std::string copied;
  ASSERT_EQ(f.view.MouseDown(kW - 10, 5, kW, kH, &copied), CTraceView::DRAGGING);
  EXPECT_TRUE(f.view.MouseDragged(5 + 24, kW, kH));
  f.Lines(100, 103);
  ASSERT_TRUE(f.view.Compute(kW, kH, &layout));
  EXPECT_EQ(layout.lines[0].text, "line 97");  // two lines back from 99
  EXPECT_EQ(layout.barRect.y, 4 + 24);
  // Presses are ignored while the drag runs; the bar stops at the top.
  EXPECT_EQ(f.view.MouseDown(kW - 49 + 5, kH - 25, kW, kH, &copied), CTraceView::NOTHING);
  f.view.MouseDragged(5 + 5000, kW, kH);
  EXPECT_EQ(f.view.GetScrollPos(), (uint32_t)(kH - layout.barRect.height - 8));
  f.view.MouseDragged(-5000, kW, kH);
  EXPECT_EQ(f.view.GetScrollPos(), 0u);
  f.view.MouseUp();
}

TEST(TraceView, TheCellsClearAndCopy) {
  Fixture f;
  std::string copied = "stale";
  EXPECT_EQ(f.view.MouseDown(kW - 75 + 3, kH - 27, kW, kH, &copied), CTraceView::COPIED);
  EXPECT_EQ(copied, "");
  EXPECT_EQ(f.view.MouseDown(kW - 49 + 3, kH - 27, kW, kH, &copied), CTraceView::CLEARED);
  f.Lines(0, 3);
  EXPECT_EQ(f.view.MouseDown(kW - 75 + 3, kH - 27, kW, kH, &copied), CTraceView::COPIED);
  EXPECT_EQ(copied, "line 0\nline 1\nline 2\n");
  EXPECT_EQ(f.view.MouseDown(kW - 49 + 25, kH - 5, kW, kH, &copied), CTraceView::CLEARED);
  CTraceView::Layout layout;
  ASSERT_TRUE(f.view.Compute(kW, kH, &layout));
  EXPECT_TRUE(layout.lines.empty());
  // A window whose session is gone draws and reacts to nothing.
  f.traces.OnWindowClosed(f.window);
  EXPECT_FALSE(f.view.Compute(kW, kH, &layout));
  EXPECT_EQ(f.view.MouseDown(kW - 49 + 3, kH - 27, kW, kH, &copied), CTraceView::NOTHING);
}

}  // namespace
