// The launch page's flow: the first content, pushes and pops with their
// slides and fades (mid-way values from tests/surf/animref.py), the
// covered content parked one width to the left, popped contents and closed
// dialogs freed by the first purge after their animations, the stack's
// limit, the keyboard, the standard menubar and the command-line content.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "comm/qvserver.h"
#include "launcher/connectdlg.h"
#include "launcher/launchcontent.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchertext.h"
#include "launcher/menubar.h"
#include "launcher/userlaunchcontentstart.h"
#include "launcher/userlaunchpage.h"
#include "launchertest.h"
#include "shell/launchpagefactory.h"
#include "startpagetest.h"
#include "surf/surf_rect.h"
#include "surf/surfscene.h"

using launchertest::ReferenceFade;
using launchertest::ReferenceMove;

namespace {

// Which test surfaces were freed, in order.
using Freed = std::vector<const void*>;

class CTestMenubar : public CUserLaunchMenubar {
 public:
  CTestMenubar(CSurf* page, CUserLaunchContent* content, const CQVRect& r0, const CQVRect& r1,
               uint32_t backdrop, Freed* freed)
      : CUserLaunchMenubar(page, content, r0, r1), m_backdrop(backdrop), m_freed(freed) {}
  ~CTestMenubar() override { m_freed->push_back(this); }
  uint32_t ShowsBackdrop() override { return m_backdrop; }
  void OnCovered() override { ++covered; }
  void OnPopped() override { ++popped; }
  int covered = 0, popped = 0;

 private:
  uint32_t m_backdrop;
  Freed* m_freed;
};

class CTestContent : public CUserLaunchContent {
 public:
  CTestContent(CUserLaunchPage* page, Freed* freed, uint32_t backdrop = 1)
      : CUserLaunchContent(page, CQVRect(0, 0, 0, 0), CQVRect(0, 0, 0, 0)),
        m_backdrop(backdrop),
        m_freed(freed) {}
  ~CTestContent() override { m_freed->push_back(this); }
  CUserLaunchMenubar* CreateMenubar(CUserLaunchPage* page, const CQVRect& r0,
                                    const CQVRect& r1) override {
    menubar = new CTestMenubar(page, this, r0, r1, m_backdrop, m_freed);
    menubarStart[0] = r0;
    menubarStart[1] = r1;
    return menubar;
  }
  void OnKeyboard(uint32_t shown) override { keyboard.push_back(shown); }
  void OnCoveredBy(CUserLaunchContent* content) override { coveredBy.push_back(content); }
  void OnPopped() override { ++popped; }

  CTestMenubar* menubar = nullptr;
  CQVRect menubarStart[2];
  std::vector<uint32_t> keyboard;
  std::vector<CUserLaunchContent*> coveredBy;
  int popped = 0;

 private:
  uint32_t m_backdrop;
  Freed* m_freed;
};

// A dialog that tells when it is freed.
class CTestDialog : public CLauncherSurf {
 public:
  CTestDialog(CSurf* parent, Freed* freed) : CLauncherSurf(parent), m_freed(freed) {}
  ~CTestDialog() override { m_freed->push_back(this); }

 private:
  Freed* m_freed;
};

// A titled content with the standard menubar; records its buttons.
class CTitledContent : public CUserLaunchContent {
 public:
  CTitledContent(CUserLaunchPage* page, uint32_t flags, int backAnswer)
      : CUserLaunchContent(page, CQVString("Title"), flags), m_backAnswer(backAnswer) {}
  int OnBack(CSurf* button) override {
    ++backs;
    return m_backAnswer;
  }
  int OnDone(CSurf* button) override {
    ++dones;
    return 1;
  }
  int backs = 0, dones = 0;

 private:
  int m_backAnswer;
};

bool Has(const Freed& freed, const void* p) {
  return std::find(freed.begin(), freed.end(), p) != freed.end();
}

class LaunchPage : public LauncherGLTest {
 protected:
  void SetUp() override {
    LauncherGLTest::SetUp();
    if (!runner) return;
    SetQVServer(nullptr);
    // The start page's saved list: the private data folder's, passwords in
    // memory.
    SetSavedListSource(&startpagetest::MemoryList);
    page = Add(new CUserLaunchPage(runner->Root(), Screen(), Screen(), 1));
    // The first layout's fades settle.
    page->LayoutAll();
    runner->Advance(250);
  }
  void TearDown() override {
    if (runner) SetQVServer(nullptr);
    LauncherGLTest::TearDown();
    SetSavedListSource(nullptr);
  }
  CQVRect Screen() const { return CQVRect(0, 0, kScreenWidth, kScreenHeight); }
  CQVRect Bar(int32_t dx) const { return CQVRect(dx, 0, kScreenWidth, 60); }
  CQVRect Moved(int32_t dx) const { return CQVRect(dx, 0, kScreenWidth, kScreenHeight); }
  void Purge() {
    CSurfHold render(runner->Scene()->GetRenderLock());
    runner->Root()->PurgeDeletedChildren();
  }
  CTestContent* Push(uint32_t backdrop = 1) {
    CTestContent* c = new CTestContent(page, &freed, backdrop);
    EXPECT_TRUE(page->PushContent(c));
    return c;
  }
  // Pushes and lets the slide end.
  CTestContent* PushSettled(uint32_t backdrop = 1) {
    CTestContent* c = Push(backdrop);
    runner->Advance(500);
    return c;
  }

  CUserLaunchPage* page = nullptr;
  Freed freed;
};

}  // namespace

TEST_F(LaunchPage, WithoutACommandLineContextOrPassCodeTheFirstContentIsTheStartPage) {
  EXPECT_EQ(page->GetDepth(), 1u);
  CUserLaunchContent* first = page->GetContent(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dynamic_cast<CUserLaunchContentCommandLine*>(first), nullptr);
  EXPECT_NE(dynamic_cast<CUserLaunchContentStart*>(first), nullptr) << "no pass code stored";
  // Children: background, backdrop, content, menubar.
  EXPECT_EQ(page->GetFirstChild(), (CSurf*)page->GetBackground());
  EXPECT_EQ(page->GetBackground()->GetId(), 1u);
  EXPECT_EQ(page->GetBackdrop()->GetId(), 0xFFFFFFFFu);
  EXPECT_EQ(page->GetBackground()->GetNext(), (CSurf*)page->GetBackdrop());
  EXPECT_EQ(page->GetBackdrop()->GetNext(), (CSurf*)first);
  EXPECT_EQ(first->GetNext(), (CSurf*)page->GetMenubar(0));
  // The start menubar shows the strip behind it only in edit mode.
  EXPECT_EQ(page->GetBackdrop()->GetRect(0), Bar(0));
  EXPECT_EQ(page->GetBackdrop()->GetAlpha(), 0u);
  EXPECT_EQ(page->GetBackground()->GetRect(0), Screen());
  EXPECT_EQ(page->GetMenubar(0)->GetRect(0), Bar(0));
}

TEST_F(LaunchPage, PushSlidesInAndParksTheCoveredContentOneWidthLeft) {
  const int32_t w = kScreenWidth;
  CUserLaunchContent* first = page->GetContent(0);
  CUserLaunchMenubar* firstBar = page->GetMenubar(0);
  CTestContent* next = Push();
  EXPECT_EQ(page->GetDepth(), 2u);
  EXPECT_EQ(page->GetTopContent(), next);
  // Its start: one width right, the menubar half a width; alpha 0.
  EXPECT_EQ(next->menubarStart[0], Bar(w / 2));
  EXPECT_EQ(next->GetRect(0), Moved(w));
  EXPECT_EQ(next->GetAlpha(), 0u);
  EXPECT_EQ(next->menubar->GetAlpha(), 0u);

  runner->Advance(125);  // fades: half way
  EXPECT_EQ(next->GetAlpha(), ReferenceFade(0, 255, 250, 125));
  EXPECT_EQ(next->menubar->GetAlpha(), ReferenceFade(0, 255, 250, 125));
  EXPECT_EQ(first->GetAlpha(), ReferenceFade(255, 0, 250, 125));
  EXPECT_EQ(firstBar->GetAlpha(), ReferenceFade(255, 0, 250, 125));
  runner->Advance(125);  // slides: half way
  EXPECT_EQ(next->GetRect(0), ReferenceMove(Moved(w), Screen(), 500, 250));
  EXPECT_EQ(next->menubar->GetRect(0), ReferenceMove(Bar(w / 2), Bar(0), 500, 250));
  EXPECT_EQ(first->GetRect(0), ReferenceMove(Screen(), Moved(-w), 500, 250));
  EXPECT_EQ(firstBar->GetRect(0), ReferenceMove(Bar(0), Bar(-w / 2), 500, 250));
  runner->Advance(250);
  EXPECT_EQ(next->GetRect(0), Screen());
  EXPECT_EQ(next->GetAlpha(), 255u);
  EXPECT_EQ(first->GetRect(0), Moved(-w));
  EXPECT_EQ(first->GetAlpha(), 0u);
  EXPECT_EQ(firstBar->GetRect(0), Bar(-w / 2));
  // Orientation 1 is not drawn: placed at once.
  EXPECT_EQ(next->GetRect(1), Screen());
  EXPECT_EQ(first->GetRect(1), Moved(-w));
  // The pushed content lies above the covered one; the animation bracket
  // is closed again.
  EXPECT_EQ(next->menubar->GetNext(), nullptr);
  EXPECT_FALSE(CLauncherSurf::GetAnimationTime(nullptr));
}

TEST_F(LaunchPage, CoveredAndPoppedNotificationsReachTheRightLevels) {
  CTestContent* second = PushSettled();
  CTestContent* third = Push();
  ASSERT_EQ(second->coveredBy.size(), 1u);
  EXPECT_EQ(second->coveredBy[0], third);
  EXPECT_EQ(second->menubar->covered, 1);
  runner->Advance(500);
  page->PopContent();
  EXPECT_EQ(second->popped, 1);
  EXPECT_EQ(second->menubar->popped, 1);
  EXPECT_EQ(third->popped, 0);
  EXPECT_EQ(page->GetTopContent(), second);
}

TEST_F(LaunchPage, PopSlidesOutRightAndThePurgeFreesOnlyAfterTheSlide) {
  const int32_t w = kScreenWidth;
  CUserLaunchContent* first = page->GetContent(0);
  CTestContent* next = PushSettled();
  CTestMenubar* bar = next->menubar;
  page->PopContent();
  EXPECT_EQ(page->GetDepth(), 1u);
  EXPECT_EQ(page->GetTopContent(), first);
  EXPECT_EQ(next->GetFlags2() & 1, 1u);
  EXPECT_EQ(bar->GetFlags2() & 1, 1u);

  runner->Advance(125);
  // The popped pair fades with the slide's time, the returning one with
  // the layout's.
  EXPECT_EQ(next->GetAlpha(), ReferenceFade(255, 0, 500, 125));
  EXPECT_EQ(first->GetAlpha(), ReferenceFade(0, 255, 250, 125));
  runner->Advance(125);
  EXPECT_EQ(next->GetRect(0), ReferenceMove(Screen(), Moved(w), 500, 250));
  EXPECT_EQ(bar->GetRect(0), ReferenceMove(Bar(0), Bar(w / 2), 500, 250));
  EXPECT_EQ(first->GetRect(0), ReferenceMove(Moved(-w), Screen(), 500, 250));
  // A purge while they still slide keeps them (and nothing touches freed
  // memory afterwards: ASan).
  Purge();
  EXPECT_FALSE(Has(freed, next));
  EXPECT_FALSE(Has(freed, bar));
  runner->Advance(250);
  EXPECT_EQ(next->GetRect(0), Moved(w));
  EXPECT_EQ(first->GetRect(0), Screen());
  runner->Advance(1);  // the ended animations leave their lists
  Purge();
  EXPECT_TRUE(Has(freed, next));
  EXPECT_TRUE(Has(freed, bar));
  runner->Frame();
  // Only the first level is left.
  EXPECT_EQ(page->GetMenubar(0)->GetNext(), nullptr);
}

TEST_F(LaunchPage, PopWithOneLevelDoesNothing) {
  CUserLaunchContent* first = page->GetContent(0);
  page->PopContent();
  EXPECT_EQ(page->GetDepth(), 1u);
  EXPECT_EQ(page->GetTopContent(), first);
  EXPECT_EQ(first->GetFlags2() & 1, 0u);
}

TEST_F(LaunchPage, TheStackHoldsTenLevelsAndRefusesTheEleventh) {
  std::vector<CTestContent*> pushed;
  for (uint32_t i = 1; i < CUserLaunchPage::kMaxDepth; ++i) pushed.push_back(Push());
  EXPECT_EQ(page->GetDepth(), CUserLaunchPage::kMaxDepth);
  CTestContent* extra = new CTestContent(page, &freed);
  EXPECT_FALSE(page->PushContent(extra));
  EXPECT_TRUE(Has(freed, extra));
  EXPECT_EQ(page->GetDepth(), CUserLaunchPage::kMaxDepth);
  EXPECT_EQ(page->GetTopContent(), pushed.back());
  // Every covered level is parked one width left.
  runner->Advance(500);
  for (size_t i = 0; i + 1 < pushed.size(); ++i)
    EXPECT_EQ(pushed[i]->GetRect(0), Moved(-kScreenWidth)) << i;
}

TEST_F(LaunchPage, ASecondDialogReplacesTheFirstWhichFadesOutAndGoes) {
  page->CloseDialog();  // none shown: nothing
  CTestDialog* one = new CTestDialog(page, &freed);
  page->ShowDialog(one);
  EXPECT_EQ(page->GetDialog(), one);
  EXPECT_EQ(page->GetLastChild(), one);  // above every content
  EXPECT_EQ(one->GetRect(0), Screen());
  EXPECT_EQ(one->GetRect(1), Screen());
  EXPECT_EQ(one->GetAlpha(), 0u);
  runner->Advance(125);
  EXPECT_EQ(one->GetAlpha(), ReferenceFade(0, 255, 250, 125));
  runner->Advance(125);
  EXPECT_EQ(one->GetAlpha(), 255u);

  CTestDialog* two = new CTestDialog(page, &freed);
  page->ShowDialog(two);
  EXPECT_EQ(page->GetDialog(), two);
  EXPECT_EQ(one->GetFlags2() & 1, 1u);
  EXPECT_EQ(two->GetFlags2() & 1, 0u);
  runner->Advance(125);
  EXPECT_EQ(one->GetAlpha(), ReferenceFade(255, 0, 250, 125));
  EXPECT_EQ(two->GetAlpha(), ReferenceFade(0, 255, 250, 125));
  Purge();
  EXPECT_FALSE(Has(freed, one));
  runner->Advance(126);
  Purge();
  EXPECT_TRUE(Has(freed, one));
  EXPECT_FALSE(Has(freed, two));

  // A layout places the dialog over the whole page.
  page->CloseDialog();
  EXPECT_EQ(page->GetDialog(), nullptr);
  page->CloseDialog();  // again: nothing
  runner->Advance(251);
  Purge();
  EXPECT_TRUE(Has(freed, two));
}

TEST_F(LaunchPage, KeyboardFadesTheMenubarAndTheBackdrop) {
  struct Case {
    uint32_t backdrop;     // the top menubar's ShowsBackdrop
    uint32_t afterHidden;  // the backdrop's alpha once the keyboard went
  } cases[] = {{1, CUserLaunchPage::kBackdropAlpha}, {0, 0}};
  for (const Case& c : cases) {
    CTestContent* top = PushSettled(c.backdrop);
    EXPECT_EQ(page->GetBackdrop()->GetAlpha(), c.afterHidden) << c.backdrop;
    page->OnSIPVisible(1);
    runner->Advance(250);
    EXPECT_EQ(top->menubar->GetAlpha(), 0u);
    EXPECT_EQ(page->GetBackdrop()->GetAlpha(), 0u);
    page->OnSIPVisible(0);
    runner->Advance(125);
    EXPECT_EQ(top->menubar->GetAlpha(), ReferenceFade(0, 255, 250, 125));
    runner->Advance(125);
    EXPECT_EQ(top->menubar->GetAlpha(), 255u);
    EXPECT_EQ(page->GetBackdrop()->GetAlpha(), c.afterHidden) << c.backdrop;
    EXPECT_EQ(top->keyboard, (std::vector<uint32_t>{1, 0}));
    page->PopContent();
    runner->Advance(500);
  }
}

TEST_F(LaunchPage, StandardMenubarPlacesItsPartsAndAnswersItsButtons) {
  CTitledContent* titled =
      new CTitledContent(page,
                         CUserLaunchContent::kStdMenubar | CUserLaunchContent::kBackButton |
                             CUserLaunchContent::kDoneButton,
                         0);
  ASSERT_TRUE(page->PushContent(titled));
  auto* bar = dynamic_cast<CUserLaunchStdMenubar*>(page->GetTopMenubar());
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->GetBackButton(), nullptr);
  ASSERT_NE(bar->GetDoneButton(), nullptr);
  EXPECT_EQ(titled->GetDoneButton(), bar->GetDoneButton());
  EXPECT_EQ(bar->GetTitleText()->GetText().Compare("Title"), 0);
  EXPECT_EQ(bar->GetBackButton()->GetButtonKind(), 4u);
  EXPECT_EQ(bar->GetDoneButton()->GetButtonKind(), 5u);
  runner->Advance(500);
  // Bar 64 x 60: title 48 wide; buttons inside {8, 8, 48, 44}: Done as
  // wide as it can be up to twice its height, back the left square.
  bar->LayoutAll();
  EXPECT_EQ(bar->GetTitleText()->GetRect(0), CQVRect(8, 0, kScreenWidth - 16, 60));
  EXPECT_EQ(bar->GetDoneButton()->GetRect(0), CQVRect(8, 8, 48, 44));
  EXPECT_EQ(bar->GetBackButton()->GetRect(0), CQVRect(8, 8, 44, 44));
  bar->Layout(CQVRect(0, 0, 200, 60), 1);
  EXPECT_EQ(bar->GetDoneButton()->GetRect(1), CQVRect(200 - 8 - 88, 8, 88, 44));
  EXPECT_EQ(bar->GetBackButton()->GetRect(1), CQVRect(8, 8, 44, 44));

  // Done: the content's OnDone; the press is answered.
  EXPECT_EQ(bar->OnChildCommand(bar->GetDoneButton(), 0, 0), 1);
  EXPECT_EQ(titled->dones, 1);
  EXPECT_EQ(bar->OnChildCommand(bar->GetTitleText(), 0, 0), 0);
  // Back not handled by the content: the page pops.
  EXPECT_EQ(bar->OnChildCommand(bar->GetBackButton(), 0, 0), 1);
  EXPECT_EQ(titled->backs, 1);
  EXPECT_EQ(page->GetDepth(), 1u);

  // Flags 1 alone: a title, no buttons. The untitled form: a plain bar.
  CTitledContent* bare = new CTitledContent(page, CUserLaunchContent::kStdMenubar, 1);
  ASSERT_TRUE(page->PushContent(bare));
  auto* bareBar = dynamic_cast<CUserLaunchStdMenubar*>(page->GetTopMenubar());
  ASSERT_NE(bareBar, nullptr);
  EXPECT_EQ(bareBar->GetBackButton(), nullptr);
  EXPECT_EQ(bareBar->GetDoneButton(), nullptr);
  bare->SetDoneAlpha(0);  // no Done button: nothing
  CTestContent* plain = Push();
  EXPECT_EQ(dynamic_cast<CUserLaunchStdMenubar*>(page->GetTopMenubar()), nullptr);
  EXPECT_EQ(plain->menubar, page->GetTopMenubar());
}

TEST_F(LaunchPage, DestructionTellsTheMainWindow) {
  const int clears = launcherHost.clears;
  {
    CSurfHold render(runner->Scene()->GetRenderLock());
    runner->Root()->RemoveChild(page);
  }
  delete page;
  page = nullptr;
  EXPECT_EQ(launcherHost.clears, clears + 1);
}

TEST_F(LaunchPage, TheLaunchersFactoryMakesAPage) {
  CLaunchPageFactory* factory = UserLaunchPageFactory();
  ASSERT_NE(factory, nullptr);
  CSurf* made = factory->CreateLaunchPage(runner->Root(), Screen(), Screen(), 1);
  auto* made1 = dynamic_cast<CUserLaunchPage*>(made);
  ASSERT_NE(made1, nullptr);
  EXPECT_EQ(made1->GetAutoConnect(), 1u);
  EXPECT_EQ(made->GetParent(), runner->Root());
  EXPECT_EQ(made->GetRect(0), Screen());
  delete made;
  CSurf* rebuilt = factory->CreateLaunchPage(runner->Root(), Screen(), Screen(), 0);
  EXPECT_EQ(dynamic_cast<CUserLaunchPage*>(rebuilt)->GetAutoConnect(), 0u);
  delete rebuilt;
}

// --- Command-line content ---------------------------------------------------------

TEST_F(LaunchPage, CommandLineContextShowsOnlyTheConnectDialogFadingIn) {
  // A link with the command-line context and no controller at its address:
  // the attempt fails at once.
  CQVServer link("");
  link.SetCommandLineLoginContext(11, CQVString("127.0.0.1"), CQVString("x"), CQVString(""),
                                  CQVString(""), 1);
  link.SetControllerPort(1);  // refused on loopback
  SetQVServer(&link);
  CUserLaunchPage* cl = Add(new CUserLaunchPage(runner->Root(), Screen(), Screen(), 1));
  auto* content = dynamic_cast<CUserLaunchContentCommandLine*>(cl->GetTopContent());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(dynamic_cast<CUserLaunchStdMenubar*>(cl->GetTopMenubar()), nullptr);
  EXPECT_EQ(cl->GetTopMenubar()->ShowsBackdrop(), 1u);
  EXPECT_EQ(content->GetDialog(), nullptr);
  runner->Advance(0);  // the timer starts
  EXPECT_EQ(content->GetDialog(), nullptr);
  runner->Advance(0);  // and fires
  CConnectDlg* dlg = content->GetDialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetParent(), content);
  EXPECT_EQ(dlg->GetRect(0), Screen());
  EXPECT_EQ(dlg->GetAlpha(), 0u);
  runner->Advance(125);
  EXPECT_EQ(dlg->GetAlpha(), ReferenceFade(0, 255, 250, 125));
  runner->Advance(125);
  EXPECT_EQ(dlg->GetAlpha(), 255u);
  // The timer was one-shot: one dialog.
  runner->Advance(100);
  EXPECT_EQ(content->GetDialog(), dlg);
  // Freed before the link goes: the dialog joins its thread.
  {
    CSurfHold render(runner->Scene()->GetRenderLock());
    runner->Root()->RemoveChild(cl);
  }
  delete cl;
  SetQVServer(nullptr);
}
