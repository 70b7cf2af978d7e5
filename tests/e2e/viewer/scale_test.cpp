// display_scale as the user of a high-density screen sets it: the viewer on
// its own Xvfb server (whose drawable has one pixel per window coordinate),
// the launcher's start page with two saved systems that have no password.
// window_size 1024x640 counts points: the window opens at 1024 x 640 at
// scale 1, at 2048 x 1280 at scale 2 and 3072 x 1920 at scale 3, showing the
// same page in points: at scales 2 and 3 the logo and the list are twice and
// three times as wide, a click on the first row opens that row's password
// dialog (the second row stays, dimmed), and the line over the dialog's
// buttons is drawn. In a window the scale does not divide (2049 x 1281 at
// scale 2, 3071 x 1919 at 3) the page stays at the top left, and the columns
// and rows past its points show what the page shows beside them, on the
// page and under its dialog.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;

const char kTitle[] = "Vesk/OVRA";

// The page in points, whatever the scale.
constexpr int kPageW = 1024, kPageH = 640;
// The start page's layout there: the logo in the top 40 %, below the
// menubar's 60; the list at most 400 wide, centred, its first row of 55 from
// 330 (8 under the logo area, a quarter of that area and the separator's 2
// lower).
constexpr int kMenubar = 60, kLogoArea = kPageH * 40 / 100, kListTop = 330, kRow = 55;
// The password dialog: at most 400 x 150 in the middle, its inner frame 2
// in, the button row the bottom 60 of that with the line on its top.
constexpr int kDialogX = (kPageW - 400) / 2 + 2, kDialogW = 400 - 4;
constexpr int kButtonLine = (kPageH - 150) / 2 + 150 - 2 - 60;

int Sum(uint32_t rgb) {
  return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF);
}

struct Measure {
  int logoWidth = 0;  // white ink in the logo area
  int listWidth = 0;  // twice the list's left edge's distance from the centre
  bool operator==(const Measure& o) const {
    return logoWidth == o.logoWidth && listWidth == o.listWidth;
  }
};

class ViewerScaleTest : public e2e::CProgramTest {
 protected:
  ViewerScaleTest() { m_screen = "3100x1950x24"; }

  void Launch(int scale) {
    m_scale = scale;
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=" + std::to_string(kPageW) + "x" + std::to_string(kPageH));
    argv.push_back("OVRA_DISPLAY_SCALE=" + std::to_string(scale));
    argv.push_back(OVRA_VIEWER);
    ASSERT_TRUE(m_app.Start(argv));
    ASSERT_NE(m_app.WaitFor("App Finished Launching", kWaitMs), "");
    m_window = m_x.WaitWindow(kTitle, kWaitMs);
    ASSERT_NE(m_window, "");
    ASSERT_EQ(WindowSize(), std::to_string(kPageW * scale) + "x" + std::to_string(kPageH * scale));
    // The pointer enters once, here: SDL drops a press that comes within
    // moments of the pointer moving in.
    Xdo({"mousemove", "--window", m_window, "1", std::to_string(kPageH * scale - 2)});
  }

  // The start page's logo and list in device pixels, read from the window.
  Measure Read() {
    const int s = m_scale, w = kPageW * s;
    Measure m;
    const int top = (kMenubar + 4) * s, h = (kLogoArea - kMenubar - 4) * s;
    const std::vector<uint32_t> logo = ReadBox(0, top, w, h);
    int x0 = w, x1 = -1;
    for (size_t i = 0; i < logo.size(); ++i)
      if (Sum(logo[i]) > 600) {
        x0 = std::min(x0, (int)(i % w));
        x1 = std::max(x1, (int)(i % w));
      }
    if (x1 >= x0) m.logoWidth = x1 - x0 + 1;
    // The rows' names start at the list's left edge.
    const int half = w / 2;
    const std::vector<uint32_t> rows = ReadBox(0, kListTop * s, half, 2 * kRow * s);
    int left = half;
    for (size_t i = 0; i < rows.size(); ++i)
      if (Sum(rows[i]) > 450) left = std::min(left, (int)(i % half));
    if (left < half) m.listWidth = 2 * (half - left);
    return m;
  }
  // The page as it settles: two reads alike, with a logo and a list.
  Measure Settled() {
    Measure last;
    const long end = NowMs() + kWaitMs;
    while (NowMs() < end) {
      const Measure m = Read();
      if (m.logoWidth > 0 && m.listWidth > 0 && m == last) return m;
      last = m;
      usleep(100000);
    }
    ADD_FAILURE() << "the start page never settled at scale " << m_scale << ": logo "
                  << last.logoWidth << ", list " << last.listWidth;
    return Measure();
  }
  // The line over the dialog's buttons: along it every probe is lighter
  // than the dialog's body just above it.
  bool WaitButtonLine() {
    const int s = m_scale;
    std::vector<std::pair<int, int>> probes;
    for (int x = kDialogX + 20; x < kDialogX + kDialogW - 20; x += 60) {
      probes.push_back({x * s, kButtonLine * s});
      probes.push_back({x * s, (kButtonLine - 4) * s});
    }
    std::vector<std::string> seen;
    const long end = NowMs() + kWaitMs;
    while (NowMs() < end) {
      seen = Pixels(probes);
      bool drawn = seen.size() == probes.size();
      for (size_t i = 0; drawn && i + 1 < seen.size(); i += 2) {
        int r, g, b, ar, ag, ab;
        drawn = sscanf(seen[i].c_str(), "%d,%d,%d", &r, &g, &b) == 3 &&
                sscanf(seen[i + 1].c_str(), "%d,%d,%d", &ar, &ag, &ab) == 3 &&
                r + g + b >= ar + ag + ab + 30;
      }
      if (drawn) return true;
      usleep(100000);
    }
    std::string last;
    for (const std::string& p : seen) last += " " + p;
    ADD_FAILURE() << "no line over the dialog's buttons at scale " << m_scale << ":" << last;
    return false;
  }

  // In a window the scale does not divide (by one or two pixels each way):
  // the top row shows the page (it is drawn from the window's top), and the
  // columns right of the page's points and the rows below them are the
  // pixels beside them (the page's background reaches the window's edges).
  // Each set is read at once.
  bool WaitEdgesRepeatThePage(const std::string& what, int windowW, int windowH) {
    const int s = m_scale, w = windowW / s * s, h = windowH / s * s;
    const int cols = windowW - w + 1, rows = windowH - h + 1;
    std::string last = "nothing read";
    const long end = NowMs() + kWaitMs;
    while (NowMs() < end) {
      const std::vector<uint32_t> top = ReadBox(w / 2, 0, 1, 1);
      const std::vector<uint32_t> right = ReadBox(w - 1, 0, cols, windowH);
      const std::vector<uint32_t> bottom = ReadBox(0, h - 1, windowW, rows);
      if (top.size() == 1 && right.size() == (size_t)cols * windowH &&
          bottom.size() == (size_t)windowW * rows) {
        int rightOff = -1, bottomOff = -1;
        for (int i = 0; i < (int)right.size() && rightOff < 0; ++i)
          if (right[i] != right[i - i % cols]) rightOff = i / cols;
        for (int i = 0; i < (int)bottom.size() && bottomOff < 0; ++i)
          if (bottom[i] != bottom[i % windowW]) bottomOff = i % windowW;
        if (Sum(top[0]) > 0 && rightOff < 0 && bottomOff < 0) return true;
        char text[160];
        snprintf(text, sizeof text,
                 "top 0x%06x, the right columns differ at row %d, the bottom rows at x %d", top[0],
                 rightOff, bottomOff);
        last = text;
      }
      usleep(100000);
    }
    ADD_FAILURE() << what << " in " << windowW << "x" << windowH
                  << ": the pixels past the page do not repeat it: " << last;
    return false;
  }
  void Resize(int windowW, int windowH) {
    Xdo({"windowsize", "--sync", m_window, std::to_string(windowW), std::to_string(windowH)});
  }
  // The second row's name ("Garage") shows below the dialog: dimmed, as a
  // row that was not pressed is (the pressed row's name gives way to its
  // wait graphic). Pixels of its ink in the part the dialog leaves free.
  int SecondRowInk() {
    const int s = m_scale, x = (kPageW - 400) / 2, y = kListTop + kRow + kRow / 2 - 12;
    int ink = 0;
    for (uint32_t p : ReadBox(x * s, y * s, 100 * s, 24 * s)) ink += Sum(p) > 120;
    return ink;
  }

  int m_scale = 1;
};

TEST_F(ViewerScaleTest, ScaleTwoDoublesThePageAndAClickOpensTheRowUnderIt) {
  ASSERT_NO_FATAL_FAILURE(
      WriteSystemsFile(false, {Hex("Kitchen") + ":-:0", Hex("Garage") + ":-:0"}));
  Measure at[4];
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE("display_scale " + std::to_string(scale));
    ASSERT_NO_FATAL_FAILURE(Launch(scale));
    at[scale] = Settled();
    Shot("start-scale-" + std::to_string(scale));
    if (scale == 2) {
      // A window the scale does not divide: the page keeps its points from
      // the window's top left, the column and row left over show the page's
      // background as the pixels beside them do.
      Resize(kPageW * 2 + 1, kPageH * 2 + 1);
      EXPECT_TRUE(WaitEdgesRepeatThePage("the start page", kPageW * 2 + 1, kPageH * 2 + 1));
      Shot("start-2049x1281");
    }
    // The first row, "Kitchen": its password dialog.
    Xdo({"mousemove", "--window", m_window, std::to_string(kPageW / 2 * scale),
         std::to_string((kListTop + kRow / 2) * scale), "click", "1"});
    EXPECT_TRUE(WaitButtonLine());
    Shot("password-scale-" + std::to_string(scale));
    EXPECT_GT(SecondRowInk(), 20 * scale * scale) << "the row pressed was not the first";
    if (scale == 2) {
      EXPECT_TRUE(WaitEdgesRepeatThePage("the password dialog", kPageW * 2 + 1, kPageH * 2 + 1));
    } else if (scale == 3) {
      // Two pixels short of the scale's points each way: two columns and
      // rows left over, under the dialog's dimming.
      Resize(kPageW * 3 - 1, kPageH * 3 - 1);
      EXPECT_TRUE(WaitEdgesRepeatThePage("the password dialog", kPageW * 3 - 1, kPageH * 3 - 1));
      Shot("password-3071x1919");
    }
    ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
    EXPECT_EQ(m_app.Stop(kWaitMs), 0);
  }
  EXPECT_NEAR(at[1].listWidth, 400, 4);
  EXPECT_NEAR(at[2].listWidth, 2 * at[1].listWidth, 4);
  EXPECT_GT(at[1].logoWidth, 100);
  EXPECT_NEAR(at[2].logoWidth, 2 * at[1].logoWidth, 4);
  EXPECT_NEAR(at[3].listWidth, 3 * at[1].listWidth, 6);
  EXPECT_NEAR(at[3].logoWidth, 3 * at[1].logoWidth, 6);
}

}  // namespace
