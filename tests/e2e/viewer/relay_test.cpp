// A saved controller that only the relay service knows, as the viewer meets
// it: local discovery goes unanswered, so its row shows ONLINE and never
// LOCAL; a click connects by name through relay_sim.py, logs in with the
// saved password and draws the controller's tree, and a press travels back
// over the relay's link.
#include <gtest/gtest.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/common/relayprogram.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;
using e2e::SessionTreeFile;

const char kTitle[] = "Vesk/OVRA";
constexpr int kWidth = 800;
constexpr int kHeight = 600;
const char kName[] = "Ferienhaus Sued";
const char kPassword[] = "Dach=7Ziegel";

// The first row of the start page's systems list: the logo keeps the top 40
// percent, then come an 8-pixel margin, a quarter of the logo's height and
// the 2-pixel separator; the list is 400 wide, centred, its rows 55 high.
struct RowRect {
  int x, y, w, h;
};
RowRect FirstRow() {
  const int logo = kHeight * 40 / 100;
  const int width = 400;
  return {(kWidth - width) / 2, logo + 8 + logo / 4 + 2, width, 55};
}

// A badge text's core pixel: the badges' colour 0xFF7800 (blue 255, green
// 120) away from the anti-aliased edges.
bool IsBadge(const std::string& rgb) {
  int r, g, b;
  if (sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
  return r <= 50 && g >= 85 && g <= 155 && b >= 210;
}

class ViewerRelayTest : public e2e::CRelayProgramTest {
 protected:
  bool Launch() {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : BaseEnv()) argv.push_back(e);
    for (const auto& e : SilentDiscoveryEnv()) argv.push_back(e);
    argv.push_back("OVRA_WINDOW_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight));
    argv.push_back(OVRA_VIEWER);
    return m_app.Start(argv);
  }

  // The rows (window y) of the row's right half that show badge pixels.
  std::vector<int> BadgeRows(const RowRect& row) {
    std::vector<std::vector<std::string>> block = Block(row.x + row.w / 2, row.y, row.w / 2, row.h);
    std::vector<int> rows;
    for (size_t i = 0; i < block.size(); i++)
      if (std::any_of(block[i].begin(), block[i].end(), IsBadge)) rows.push_back(row.y + (int)i);
    return rows;
  }
};

TEST_F(ViewerRelayTest, OnlineOnlyControllerConnectsByNameThroughTheRelay) {
  ASSERT_NO_FATAL_FAILURE(StartRelay(kName, kPassword, SessionTreeFile(), {"--viewer"}));
  // No auto-connect: the row is clicked; the password kept in the file.
  ASSERT_NO_FATAL_FAILURE(WriteSystemsFile(false, {Hex(kName) + ":" + Hex(kPassword) + ":1"}));
  ASSERT_TRUE(Launch());
  m_window = m_x.WaitWindow(kTitle, kWaitMs);
  ASSERT_NE(m_window, "");

  // The status query names the system; the relay answers online.
  std::string query = ExpectAny({"REQ 0 149 ", "REQ 1 149 "});
  EXPECT_EQ(SplitWords(query).back(), Hex(kName)) << query;
  // Discovery runs (its probes come) and nobody answers; the relay's
  // answer shows one badge text, centred on the row, where LOCAL would have
  // split the band in two. The badge is read from the first picture that
  // shows it: a later status query may take it away for a moment.
  long end = NowMs() + kWaitMs;
  while (DiscoveryProbes() < 2 && NowMs() < end) usleep(50000);
  ASSERT_GE(DiscoveryProbes(), 2);
  const RowRect row = FirstRow();
  std::vector<int> badge;
  end = NowMs() + kWaitMs;
  while ((badge = BadgeRows(row)).empty() && NowMs() < end) usleep(50000);
  ASSERT_FALSE(badge.empty()) << "no ONLINE badge";
  const int centre = row.y + row.h / 2;
  EXPECT_GE(badge.front(), centre - 8) << "a badge above the centred ONLINE";
  EXPECT_LE(badge.back(), centre + 8) << "a badge below the centred ONLINE";
  Shot("online");

  // A click connects by name through the relay and logs in with the saved
  // password.
  Xdo({"mousemove", "--window", m_window, std::to_string(row.x + row.w / 3),
       std::to_string(row.y + row.h / 2), "click", "1"});
  std::string find = ExpectAny({"REQ 0 2 ", "REQ 1 2 ", "REQ 0 12 ", "REQ 1 12 "});
  EXPECT_EQ(SplitWords(find).back(), Hex(kName)) << find;
  ASSERT_EQ(Expect("LOGIN ").substr(0, 9), "LOGIN ok ");
  std::vector<std::string> start = SplitWords(Expect("VSESSION "));
  ASSERT_GT(start.size(), 11u);
  EXPECT_EQ(start[4] + "x" + start[5], std::to_string(kWidth) + "x" + std::to_string(kHeight));
  ASSERT_NO_FATAL_FAILURE(ExpectTree());
  Shot("session");

  // A press goes back to the controller over the relay's link.
  ASSERT_NO_FATAL_FAILURE(PressButton());
  // The controller ends the relay's link (BYE): the session ends and the
  // launcher returns, its row ONLINE again; the close box then ends the
  // program.
  ASSERT_TRUE(m_ctl.WriteLine("close"));
  end = NowMs() + kWaitMs;
  while ((badge = BadgeRows(row)).empty() && NowMs() < end) usleep(50000);
  EXPECT_FALSE(badge.empty()) << "no launcher with the ONLINE row after the session";
  Shot("launcher");
  ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
  EXPECT_EQ(m_app.Stop(kWaitMs), 0);
}

}  // namespace
