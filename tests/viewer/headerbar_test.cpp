// The header bar: when it counts as shown, how its press area, chevron and
// title are laid out, and what a press does.
#include "viewer/headerbar.h"

#include <gtest/gtest.h>

#include "comm/qvserver.h"
#include "graphics/fontserver.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchericon.h"
#include "launcher/launchertext.h"
#include "platform/programkind.h"
#include "surf/surfscene.h"
#include "viewertest.h"

namespace {

using shelltest::CRecordingBridge;
using viewertest::CTestViewerWnd;

class HeaderBar : public ::testing::Test {
 protected:
  // Scale 2: S(n) = 2n.
  void SetUp() override { m_wnd = std::make_unique<CTestViewerWnd>(&m_bridge, 2); }
  CHeaderBar* Bar() { return m_wnd->GetHeaderBar(); }
  uint32_t TextWidth() {
    CLauncherText* t = Bar()->GetTitleText();
    return (uint32_t)GetFontServer()->GetTextExtent(t->GetFontSize(), 0, t->GetText(), 0, 0, 1,
                                                    nullptr);
  }
  CProgramKindScope m_kind{PROGRAM_VIEWER};
  CRecordingBridge m_bridge;
  std::unique_ptr<CTestViewerWnd> m_wnd;
};

TEST_F(HeaderBar, IsVisibleByModeAndNeverOnIndexZero) {
  const struct {
    uint32_t mode;
    int index;
    int want;
  } rows[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 1}, {1, 2, 1}};
  for (const auto& r : rows) {
    Bar()->SetMode(r.mode);
    EXPECT_EQ(Bar()->IsVisible(r.index), r.want) << r.mode << " " << r.index;
  }
}

TEST_F(HeaderBar, StartsHiddenEmptyWithItsHeightAndChildren) {
  EXPECT_EQ(Bar()->GetMode(), 0u);
  EXPECT_EQ(Bar()->GetBarHeight(), 28u);
  EXPECT_EQ(Bar()->GetTitle().GetLength(), 0);
  // Press area, chevron, title: the two last drawn over the first.
  EXPECT_EQ(Bar()->GetFirstChild(), Bar()->GetPressArea());
  EXPECT_EQ(Bar()->GetPressArea()->GetNext(), Bar()->GetIcon());
  EXPECT_EQ(Bar()->GetIcon()->GetNext(), Bar()->GetTitleText());
  EXPECT_EQ(Bar()->GetPressArea()->GetButtonKind(), (uint32_t)CLauncherButton::kBorderless);
  // Not one of the window's children.
  for (CSurf* c = m_wnd->GetFirstChild(); c; c = c->GetNext()) EXPECT_NE(c, Bar());
}

TEST_F(HeaderBar, LayoutFromTheLeft) {
  CSurfHold render(m_wnd->GetScene()->GetRenderLock());
  const int h = 28, s8 = 16;
  const CQVRect bar(0, 0, 800, h);
  Bar()->Layout(bar, 1);
  // Empty title: H + 2 S(8) (plus what the font gives an empty text).
  const int32_t empty = (int32_t)TextWidth();
  EXPECT_EQ(Bar()->GetPressArea()->GetRect(1), CQVRect(0, 0, empty + h + 2 * s8, h));
  EXPECT_EQ(Bar()->GetIcon()->GetRect(1), CQVRect(s8, 0, h, h));
  EXPECT_EQ(Bar()->GetTitleText()->GetRect(1),
            CQVRect(s8 + h + s8, 0, 800 - 2 * s8 - h - 2 * s8, h));
  // A title covers its text width too.
  Bar()->SetTitle(CQVString("Kitchen"));
  Bar()->Layout(bar, 1);
  const int32_t w = (int32_t)TextWidth();
  EXPECT_GT(w, empty);
  EXPECT_EQ(Bar()->GetPressArea()->GetRect(1).width, w + h + 2 * s8);
  // Longer than the bar: the press area is cut to the bar.
  Bar()->SetTitle(CQVString(std::string(400, 'W').c_str()));
  Bar()->Layout(CQVRect(0, 0, 300, h), 1);
  EXPECT_EQ(Bar()->GetPressArea()->GetRect(1), CQVRect(0, 0, 300, h));
  EXPECT_LT(Bar()->GetTitleText()->GetRect(1).width, (int32_t)TextWidth());
}

TEST_F(HeaderBar, PressClosesTheLinkAndIsHandledWithoutOne) {
  CSurfHold render(m_wnd->GetScene()->GetRenderLock());
  EXPECT_EQ(Bar()->OnChildCommand(Bar()->GetPressArea(), 0, 0), 1);
  CQVServer link("");
  SetQVServer(&link);
  EXPECT_EQ(Bar()->OnChildCommand(Bar()->GetPressArea(), 0, 0), 1);
  EXPECT_FALSE(link.IsConnected());
  SetQVServer(nullptr);
}

}  // namespace
