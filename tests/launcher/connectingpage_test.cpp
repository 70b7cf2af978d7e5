// The connecting page (made by the launcher's page factory) and the
// connecting panel, the advanced settings page with its menubar: layouts
// at display scales 1 and 2 in two sizes, the page telling the main window
// that it goes, the panel's fades.
#include "launcher/connectingpage.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/fontserver.h"
#include "launcher/advsettings.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"
#include "launcher/userlaunchpage.h"
#include "launchertest.h"
#include "shell/launchpagefactory.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"

namespace {

// Records which pages the main window was told to forget.
class CForgettingHost : public launchertest::CRecordingLauncherHost {
 public:
  void ForgetLaunchPage(const void* page) override { forgotten.push_back(page); }
  std::vector<const void*> forgotten;
};

std::string Text(const CQVString& text) {
  CQVString copy(text);
  copy.ConvertTo8Bit();
  return std::string(static_cast<char*>(copy));
}

// The wait square next to a centred text, as the pages place it.
CQVRect WaitBeside(const CQVRect& r, int32_t textWidth, int32_t side, int32_t gap, int32_t minX,
                   int32_t rightGap) {
  int32_t x = r.x + (r.width - textWidth) / 2 - gap - side;
  if (x < minX) x = r.x + r.width - rightGap - side;
  return CQVRect(x, r.y + (r.height - side) / 2, side, side);
}

}  // namespace

TEST_P(LauncherScaleTest, TheFactoryMakesTheConnectingPage) {
  CForgettingHost host;
  SetLauncherHost(&host);
  struct Case {
    const char* name;
    int32_t w, h;
  };
  for (Case c : {Case{"Home", 640, 480}, Case{"Home", 1200, 900},
                 Case{"A system with a very long name indeed", 300, 200}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.w));
    const CQVRect r(0, 0, c.w, c.h);
    CSurf* made =
        UserLaunchPageFactory()->CreateConnectingPage(runner->Root(), r, r, CQVString(c.name));
    CConnectingPage* page = dynamic_cast<CConnectingPage*>(made);
    ASSERT_NE(page, nullptr);
    Add(page);
    EXPECT_EQ(Text(page->GetText()->GetText()), std::string("Connecting: ") + c.name);
    EXPECT_EQ(page->GetText()->GetFontSize(), S(20));
    EXPECT_EQ(page->GetText()->GetTextSurface()->GetAlignment(), 18u);
    EXPECT_TRUE(page->GetWaitGraphic()->IsRunning());
    page->LayoutAll();
    EXPECT_EQ(page->GetText()->GetRect(0), r);
    int32_t tw = 0;
    page->GetText()->GetSize(0, &tw, nullptr);
    ASSERT_GT(tw, 0);
    EXPECT_EQ(page->GetWaitGraphic()->GetRect(0), WaitBeside(r, tw, S(40), S(8), 0, 0));
    {
      CSurfHold render(runner->Scene()->GetRenderLock());
      runner->Root()->RemoveChild(page);
    }
    delete page;
    ASSERT_EQ(host.forgotten.size(), 1u);
    EXPECT_EQ(host.forgotten[0], page);
    host.forgotten.clear();
  }
  // The long name pushes the square to the right end.
  SetLauncherHost(&launcherHost);
}

TEST_F(LauncherGLTest, TheConnectingPanelCentresItsBlockAndFades) {
  const CQVRect r0(0, 0, 800, 300), r1(0, 0, 300, 800);
  CSurfConnect* panel = Add(new CSurfConnect(runner->Root(), 7, r0, r1));
  EXPECT_EQ(panel->GetColor(0), 0x000000u);
  EXPECT_EQ(Text(panel->GetText()->GetText()), "Connecting, Please Wait...");
  EXPECT_EQ(panel->GetText()->GetStyle() & 0x10000u, 0x10000u);
  EXPECT_EQ(panel->GetText()->GetAlignment(), 18u);
  const uint32_t tw = ExtentWidth(GetFontServer()->GetTextExtent(
      40, 0, CQVString("Connecting, Please Wait..."), 1, 0, 1, nullptr));
  ASSERT_GT(tw, 0u);
  for (int i = 0; i < 2; i++) {
    const CQVRect c = panel->GetClientRect(i);
    const int32_t bx = c.x + (c.width - ((int32_t)tw + 80)) / 2;
    EXPECT_EQ(panel->GetWaitGraphic()->GetRect(i), CQVRect(bx, c.y + (c.height - 60) / 2, 60, 60));
    EXPECT_EQ(panel->GetText()->GetRect(i), CQVRect(bx + 80, c.y, (int32_t)tw, c.height));
  }
  panel->StartWait();
  EXPECT_TRUE(panel->GetWaitGraphic()->IsRunning());
  panel->StopWait();
  EXPECT_FALSE(panel->GetWaitGraphic()->IsRunning());

  // The fade is an animation, not a jump. (The wait for the scene's
  // animations returns at once on the hand-advanced clock, moving it by
  // its limit unless a finished pass had signalled.)
  panel->SetAlphaQuiet(0);
  panel->FadeIn();
  EXPECT_NE(panel->FindAnimation(7), nullptr);
  runner->Advance(500);
  EXPECT_EQ(panel->GetAlpha(), 255u);
  panel->FadeOut();
  EXPECT_NE(panel->FindAnimation(7), nullptr);
  runner->Advance(500);
  EXPECT_EQ(panel->GetAlpha(), 0u);
}

TEST_P(LauncherScaleTest, AdvancedSettingsPageAndItsBackButton) {
  CUserLaunchPage* page =
      Add(new CUserLaunchPage(runner->Root(), CQVRect(0, 0, 640, 480), CQVRect(0, 0, 640, 480), 0));
  page->LayoutAll();
  CAdvSettingsPage* adv = new CAdvSettingsPage(page, CQVRect(0, 0, 0, 0), CQVRect(0, 0, 0, 0));
  ASSERT_TRUE(page->PushContent(adv));
  EXPECT_EQ(adv->GetItem(), nullptr);
  struct Size {
    int32_t w, h;
  };
  for (Size s : {Size{640, 480}, Size{300, 150}}) {
    adv->SetRect(0, CQVRect(0, 0, s.w, s.h), 0);
    adv->LayoutAll();
    const int32_t w = std::min(s.w, S(400)), h = std::min(s.h, S(200));
    EXPECT_EQ(adv->GetArea(0), CQVRect((s.w - w) / 2, (s.h - h) / 2, w, h));
  }
  CAdvSettingsMenuBar* bar = dynamic_cast<CAdvSettingsMenuBar*>(page->GetTopMenubar());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Text(bar->GetTitle()->GetText()), "Advanced Settings");
  EXPECT_EQ(bar->GetBackButton()->GetButtonKind(), (uint32_t)CLauncherButton::kTransparent);
  bar->SetRect(0, CQVRect(0, 0, 640, S(60)), 0);
  bar->LayoutAll();
  const CQVRect m(S(8), S(8), 640 - S(16), S(44));
  EXPECT_EQ(bar->GetTitle()->GetRect(0), m);
  EXPECT_EQ(bar->GetBackButton()->GetRect(0), CQVRect(m.x, m.y, m.height, m.height));
  EXPECT_EQ(bar->OnChildCommand(bar->GetTitle(), 0, 0), 0);
  EXPECT_EQ(bar->OnChildCommand(bar->GetBackButton(), 0, 0), 1);
  EXPECT_EQ(page->GetDepth(), 1u);
}
