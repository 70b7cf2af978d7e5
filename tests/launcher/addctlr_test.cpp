// The add and edit page: which of delete and scan it offers, the "Save
// Password" box, Done and back against mysystems.dat, Tab between the
// fields, the confirmed delete, and the search of "Configure my System
// Now" against the discovery responder (tests/peers/discovery.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "discoveryenv.h"
#include "launcher/confirmdlg.h"
#include "launcher/controllercell.h"
#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launcherscroll.h"
#include "launcher/launchertext.h"
#include "launcher/passcode.h"
#include "launcher/passcodepage.h"
#include "launcher/userlaunchaddctlr.h"
#include "launcher/userlaunchnetscan.h"
#include "launcher/userlaunchwelcome.h"
#include "peer.h"
#include "responder.h"
#include "startpagetest.h"
#include "surf/surf_edittext.h"
#include "surf/surf_text.h"
#include "surf/surf_wait.h"
#include "surf/surfscene.h"

using startpagetest::System;

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AddSystemPage : public StartPageTest {
 protected:
  CUserLaunchAddCtlr* Top() { return dynamic_cast<CUserLaunchAddCtlr*>(page->GetTopContent()); }
  CUserLaunchStdMenubar* TopBar() {
    return dynamic_cast<CUserLaunchStdMenubar*>(page->GetTopMenubar());
  }
  // Types text into an edit box as the keyboard does.
  void Type(CEditBox* box, const std::string& text) {
    for (char c : text) box->GetEditText()->OnChar((unsigned char)c, 0);
  }

  // The start page over the pass-code page, unlocked with its code: a pop
  // too many would show the lock.
  CUserLaunchContentStart* UnlockedStart() {
    EXPECT_EQ(WritePasscode(CQVString("1234")), 1);
    CPasscodePage* lock = dynamic_cast<CPasscodePage*>(MakeScreenPage());
    if (!lock) return nullptr;
    for (int key : {0, 1, 2, 3}) lock->OnChildCommand(lock->GetKey(key), 0, 0);
    Settle();
    return dynamic_cast<CUserLaunchContentStart*>(page->GetTopContent());
  }
  // Edits the second saved system and presses its delete button; the
  // confirmation once faded in and drawn (a draw runs pending layouts).
  CConfirmDialog* ConfirmDelete(CUserLaunchContentStart* start) {
    start->EditSystem(start->GetList()->GetList()->GetAt(1));
    Settle();
    runner->Frame();
    if (!Top() || !Top()->GetDeleteButton()) return nullptr;
    Tap(Centre(OnScreen(Top()->GetDeleteButton())));
    CConfirmDialog* confirm = dynamic_cast<CConfirmDialog*>(page->GetDialog());
    if (!confirm) return nullptr;
    runner->Advance(250);
    runner->Frame();
    return confirm;
  }
  // A search request (REQ 1 8) reached the responder.
  bool SearchRequested(CDiscoveryResponder* responder) {
    return PumpUntil([&] {
      for (const std::string& line : responder->Sync())
        if (line.rfind("REQ 1 8", 0) == 0) return true;
      return false;
    });
  }
  bool WasDeleted(CSurf* surface) {
    const std::vector<CSurf*> deleted = runner->host.Deleted();
    return std::find(deleted.begin(), deleted.end(), surface) != deleted.end();
  }
};

}  // namespace

TEST_F(AddSystemPage, PagesFromEveryPlaceOfferDeleteOrScanAsTheListAllows) {
  struct Case {
    const char* name;
    std::vector<System> systems;
    bool edit;  // a row tapped in edit mode, else the plus button
    const char* title;
    bool hasDelete, hasScan;
  };
  const Case cases[] = {
      {"add", {{"Home", "x"}}, false, "Add new System", false, true},
      {"edit the only system", {{"Home", "x"}}, true, "Edit System", false, false},
      {"edit one of two", {{"Home", "x"}, {"Away", "y"}}, true, "Edit System", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSystems(c.systems);
    CUserLaunchContentStart* start = MakeStart(320, 480);
    if (c.edit) {
      start->EditSystem(start->GetList()->GetList()->GetAt(0));
    } else {
      CStartupMenubar* bar = start->GetMenubar();
      bar->OnChildCommand(bar->GetPlusButton(), 0, 0);
    }
    ASSERT_NE(Top(), nullptr);
    Settle();
    EXPECT_EQ(startpagetest::Text(TopBar()->GetTitleText()->GetText()), c.title);
    EXPECT_EQ(Top()->GetDeleteButton() != nullptr, c.hasDelete);
    EXPECT_EQ(Top()->GetScanButton() != nullptr, c.hasScan);
    // The one button sits at the bottom right: the strip less 8.
    CLauncherButton* button = c.hasDelete ? Top()->GetDeleteButton() : Top()->GetScanButton();
    if (button) EXPECT_EQ(button->GetRect(0), CQVRect(320 - 8 - 44, 480 - 8 - 44, 44, 44));
    // The form: 400 x 200 at most, centred; fields as the rules stack them.
    const int fx = 0, fy = (480 - 200) / 2;
    EXPECT_EQ(Top()->GetNameLabel()->GetRect(0), CQVRect(fx, fy, 320, 16));
    EXPECT_EQ(Top()->GetNameField()->GetRect(0), CQVRect(fx, fy + 24, 320, 40));
    EXPECT_EQ(Top()->GetPasswordLabel()->GetRect(0), CQVRect(fx, fy + 80, 320, 16));
    EXPECT_EQ(Top()->GetPasswordField()->GetRect(0), CQVRect(fx, fy + 104, 320, 40));
    EXPECT_EQ(Top()->GetSaveBox()->GetRect(0), CQVRect(fx, fy + 160, 320, 40));
    // Done is enabled exactly when a name is there.
    EXPECT_EQ(Top()->GetDoneButton()->IsEnabled(), c.edit ? 1u : 0u);
    // The name field has the focus once the page slid in (the timer's
    // first pass takes its start).
    runner->Advance(0);
    runner->Advance(250);
    EXPECT_EQ(runner->Scene()->GetFocusSurface(), (CSurf*)Top()->GetNameField()->GetEditText());
    DeletePage();
  }
}

TEST_F(AddSystemPage, UncheckingSavePasswordEmptiesTheFieldAndSavesFlagsZero) {
  WriteSystems({{"Home", "secret"}});
  CUserLaunchContentStart* start = MakeStart(320, 480);
  start->EditSystem(start->GetList()->GetList()->GetAt(0));
  Settle();
  CUserLaunchAddCtlr* edit = Top();
  EXPECT_EQ(startpagetest::Text(edit->GetPasswordField()->GetText()), "secret");
  EXPECT_EQ(edit->GetSaveBox()->IsChecked(), 1u);
  edit->GetSaveBox()->SetChecked(0);
  edit->OnCheckChanged(edit->GetSaveBox(), 0);
  EXPECT_EQ(startpagetest::Text(edit->GetPasswordField()->GetText()), "");
  EXPECT_FALSE(edit->GetPasswordField()->GetEditText()->IsEnabled());
  // Done through the menubar.
  TopBar()->OnChildCommand(TopBar()->GetDoneButton(), 0, 0);
  Settle();
  EXPECT_EQ(page->GetDepth(), 1u);
  const startpagetest::Systems file = startpagetest::ReadSystemsFile();
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].flags, 0u);
  EXPECT_EQ(file.records[0].passwordBytes, 0u);
  EXPECT_EQ(startpagetest::Text(start->GetList()->GetList()->GetAt(0)->m_password), "");
}

TEST_F(AddSystemPage, BackNeverChangesTheFile) {
  WriteSystems({{"Home", "secret"}, {"Away", "y"}});
  const std::string before = FileBytes(startpagetest::DataFile("mysystems.dat"));
  CUserLaunchContentStart* start = MakeStart(320, 480);
  for (int edit : {0, 1}) {
    SCOPED_TRACE(edit);
    if (edit) {
      start->EditSystem(start->GetList()->GetList()->GetAt(0));
    } else {
      start->GetMenubar()->OnChildCommand(start->GetMenubar()->GetPlusButton(), 0, 0);
    }
    Settle();
    Type(Top()->GetNameField(), "typed");
    Type(Top()->GetPasswordField(), "more");
    TopBar()->OnChildCommand(TopBar()->GetBackButton(), 0, 0);
    Settle();
    EXPECT_EQ(page->GetDepth(), 1u);
    EXPECT_EQ(FileBytes(startpagetest::DataFile("mysystems.dat")), before);
    EXPECT_EQ(start->GetList()->GetSystemCount(), 2u);
  }
}

TEST_F(AddSystemPage, TypingEnablesDoneTabMovesFocusBothWaysAndDoneAdds) {
  CUserLaunchContentStart* start = MakeStart(320, 480);
  ASSERT_NE(start->GetWelcome(), nullptr);
  start->GetMenubar()->OnChildCommand(start->GetMenubar()->GetPlusButton(), 0, 0);
  Settle();
  CUserLaunchAddCtlr* add = Top();
  CSurfEditText* name = add->GetNameField()->GetEditText();
  CSurfEditText* password = add->GetPasswordField()->GetEditText();
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 0u);
  Type(add->GetNameField(), "N");
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 1u);
  name->OnKeyDown(8, 0);
  name->OnChar(8, 0);
  EXPECT_EQ(startpagetest::Text(add->GetNameField()->GetText()), "");
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 0u) << "an emptied name disables Done";
  Type(add->GetNameField(), "New One");
  runner->Advance(0);
  runner->Advance(250);
  ASSERT_EQ(runner->Scene()->GetFocusSurface(), (CSurf*)name);
  name->OnChar(9, 0);
  EXPECT_EQ(runner->Scene()->GetFocusSurface(), (CSurf*)password);
  password->OnChar(9, 1);
  EXPECT_EQ(runner->Scene()->GetFocusSurface(), (CSurf*)name) << "Shift+Tab back";
  name->OnChar(9, 0);
  password->OnChar(9, 0);
  EXPECT_EQ(runner->Scene()->GetFocusSurface(), (CSurf*)name) << "Tab from the password";

  // The on-screen keyboard hides "Save Password" while it shows.
  add->OnKeyboard(1);
  uint32_t boxAlpha = 0;
  add->GetSaveBox()->GetAlphaTarget(&boxAlpha);
  EXPECT_EQ(boxAlpha, 0u);
  add->OnKeyboard(0);
  add->GetSaveBox()->GetAlphaTarget(&boxAlpha);
  EXPECT_EQ(boxAlpha, 255u);

  name->OnChar(9, 0);
  Type(add->GetPasswordField(), "pw");
  EXPECT_EQ(add->OnDone(add->GetDoneButton()), 1);
  // The first system: the welcome fades out.
  EXPECT_EQ(start->GetList()->GetSystemCount(), 1u);
  uint32_t alpha = 255;
  start->GetWelcome()->GetAlphaTarget(&alpha);
  EXPECT_EQ(alpha, 0u);
  const startpagetest::Systems file = startpagetest::ReadSystemsFile();
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].nameHex, startpagetest::Hex("New One"));
  EXPECT_EQ(file.records[0].flags, 1u);
  EXPECT_EQ(startpagetest::Store().Entries()["New One"], "pw");
}

TEST_F(AddSystemPage, ConfirmedDeleteRemovesTheRecordAndSaves) {
  WriteSystems({{"Home", "x"}, {"Away", "y"}});
  CUserLaunchContentStart* start = MakeStart(320, 480);
  CControllerEntry* away = start->GetList()->GetList()->GetAt(1);
  start->EditSystem(away);
  Settle();
  CUserLaunchAddCtlr* edit = Top();
  ASSERT_NE(edit->GetDeleteButton(), nullptr);
  // Cancel first: nothing changes.
  edit->OnChildCommand(edit->GetDeleteButton(), 0, 0);
  auto* confirm = dynamic_cast<CConfirmDialog*>(page->GetDialog());
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(startpagetest::Text(confirm->GetContent()->GetTitle()->GetText()),
            "Delete Away, are you sure?");
  confirm->GetContent()->OnChildCommand(confirm->GetContent()->GetCancel(), 0, 0);
  EXPECT_EQ(page->GetDialog(), nullptr);
  EXPECT_EQ(start->GetList()->GetSystemCount(), 2u);

  edit->OnChildCommand(edit->GetDeleteButton(), 0, 0);
  confirm = dynamic_cast<CConfirmDialog*>(page->GetDialog());
  ASSERT_NE(confirm, nullptr);
  confirm->GetContent()->OnChildCommand(confirm->GetContent()->GetOk(), 0, 0);
  EXPECT_EQ(page->GetDialog(), nullptr);
  Settle();
  EXPECT_EQ(page->GetDepth(), 1u);
  EXPECT_EQ(start->GetList()->GetSystemCount(), 1u);
  EXPECT_EQ(start->GetList()->GetCells().size(), 1u);
  const startpagetest::Systems file = startpagetest::ReadSystemsFile();
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].nameHex, startpagetest::Hex("Home"));
}

// While the confirmation shows, presses on the page beneath it (the
// menubar's back chevron and Done) do nothing; Ok then deletes the edited
// system and pops its page only.
TEST_F(AddSystemPage, WhileTheConfirmationShowsNothingBeneathItTakesPresses) {
  WriteSystems({{"Home", "x"}, {"Away", "y"}});
  CUserLaunchContentStart* start = UnlockedStart();
  ASSERT_NE(start, nullptr);
  CConfirmDialog* confirm = ConfirmDelete(start);
  ASSERT_NE(confirm, nullptr);
  CUserLaunchAddCtlr* edit = Top();
  CUserLaunchStdMenubar* bar = TopBar();
  for (CLauncherButton* beneath : {bar->GetBackButton(), bar->GetDoneButton()}) {
    ASSERT_FALSE(OnScreen(beneath).IsEmpty());
    Tap(Centre(OnScreen(beneath)));
    EXPECT_EQ(page->GetDepth(), 3u);
    EXPECT_EQ(page->GetTopContent(), (CUserLaunchContent*)edit);
    EXPECT_EQ(page->GetDialog(), (CLauncherSurf*)confirm);
  }
  // Whatever a slide would have ended is freed.
  Settle();
  Purge();
  EXPECT_EQ(start->GetList()->GetSystemCount(), 2u);

  Tap(Centre(OnScreen(confirm->GetContent()->GetOk())));
  EXPECT_EQ(page->GetDialog(), nullptr);
  Settle();
  Purge();
  EXPECT_TRUE(WasDeleted(edit));
  EXPECT_TRUE(WasDeleted(confirm));
  EXPECT_EQ(page->GetDepth(), 2u);
  EXPECT_EQ(page->GetTopContent(), (CUserLaunchContent*)start) << "the lock stays below";
  EXPECT_EQ(start->GetList()->GetSystemCount(), 1u);
  const startpagetest::Systems file = startpagetest::ReadSystemsFile();
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].nameHex, startpagetest::Hex("Home"));
}

// A confirmation never outlives the page it answers to: popped while Ok is
// held, the page closes it, the release does nothing and the purge frees
// both.
TEST_F(AddSystemPage, TheConfirmationGoesWithItsPage) {
  WriteSystems({{"Home", "x"}, {"Away", "y"}});
  CUserLaunchContentStart* start = UnlockedStart();
  ASSERT_NE(start, nullptr);
  CConfirmDialog* confirm = ConfirmDelete(start);
  ASSERT_NE(confirm, nullptr);
  CUserLaunchAddCtlr* edit = Top();
  const SurfPoint ok = Centre(OnScreen(confirm->GetContent()->GetOk()));
  runner->Press(ok.x, ok.y);
  page->PopContent();
  EXPECT_EQ(page->GetDialog(), nullptr);
  runner->Release(ok.x, ok.y);
  EXPECT_EQ(page->GetDepth(), 2u);
  EXPECT_EQ(page->GetTopContent(), (CUserLaunchContent*)start);
  EXPECT_EQ(start->GetList()->GetSystemCount(), 2u);
  Settle();
  Purge();
  EXPECT_TRUE(WasDeleted(edit));
  EXPECT_TRUE(WasDeleted(confirm));
  EXPECT_EQ(page->GetDepth(), 2u);
  EXPECT_EQ(start->GetList()->GetSystemCount(), 2u);
}

// The "Save Password" box lies under the bottom of both buttons: a press
// there is the button's alone, and no later release toggles the box, which
// would empty the password that Done then saves.
TEST_F(AddSystemPage, PressesOnTheConfirmationsButtonsLeaveSavePasswordAlone) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "Ok" : "Cancel");
    WriteSystems({{"Home", "x"}, {"Away", "secret"}});
    MakeScreenPage();
    CUserLaunchContentStart* start = dynamic_cast<CUserLaunchContentStart*>(page->GetContent(0));
    ASSERT_NE(start, nullptr);
    CConfirmDialog* confirm = ConfirmDelete(start);
    ASSERT_NE(confirm, nullptr);
    CUserLaunchAddCtlr* edit = Top();
    CLauncherCheckBox* box = edit->GetSaveBox();
    CSurf* button = ok ? (CSurf*)confirm->GetContent()->GetOk()
                       : (CSurf*)confirm->GetContent()->GetCancel();
    const CQVRect over = OnScreen(button).Intersection(OnScreen(box));
    ASSERT_FALSE(over.IsEmpty()) << "the button lies over the box";
    Tap(Centre(over));
    EXPECT_EQ(page->GetDialog(), nullptr);
    // The next release, anywhere.
    runner->Release(kWidth / 2, 100);
    EXPECT_EQ(box->IsChecked(), 1u);
    EXPECT_EQ(startpagetest::Text(edit->GetPasswordField()->GetText()), "secret");
    if (ok) {
      EXPECT_EQ(start->GetList()->GetSystemCount(), 1u);
    } else {
      Settle();
      Tap(Centre(OnScreen(TopBar()->GetDoneButton())));
      Settle();
      EXPECT_EQ(page->GetDepth(), 1u);
      const startpagetest::Systems file = startpagetest::ReadSystemsFile();
      ASSERT_EQ(file.records.size(), 2u);
      EXPECT_EQ(file.records[1].flags, 1u);
      EXPECT_EQ(startpagetest::Store().Entries()["Away"], "secret");
    }
    DeletePage();
  }
}

TEST_F(AddSystemPage, SearchFillsTheFirstControllersNameAndIgnoresHighModels) {
  CDiscoveryResponder* responder = SearchResponder();
  ASSERT_NE(responder, nullptr);
  responder->Command("clear");
  responder->Command("add 1 131 2198 " + HexOf("Big Box") + " - -");
  responder->Command("add 1 3 2198 " + HexOf("Found One") + " - -");
  responder->Sync();
  CUserLaunchContentStart* start = MakeStart(320, 480);
  ASSERT_NE(start->GetWelcome(), nullptr);
  start->GetWelcome()->OnChildCommand(start->GetWelcome()->GetConfigureButton(), 0, 0);
  CUserLaunchAddCtlr* add = Top();
  ASSERT_NE(add, nullptr);
  ASSERT_NE(add->GetWaitGraphic(), nullptr);
  EXPECT_TRUE(add->GetWaitGraphic()->IsRunning());
  EXPECT_FALSE(add->GetNameField()->GetEditText()->IsEnabled());
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 0u);
  CQVTimer timer;
  ASSERT_TRUE(PumpUntil([&] { return !add->IsSearching(); }, 2000)) << "within 2000 ms";
  EXPECT_LT(timer.QVTickCount(), 2000u);
  EXPECT_EQ(startpagetest::Text(add->GetNameField()->GetText()), "Found One");
  EXPECT_TRUE(add->GetNameField()->GetEditText()->IsEnabled());
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 1u);
  uint32_t alpha = 255;
  add->GetWaitGraphic()->GetAlphaTarget(&alpha);
  EXPECT_EQ(alpha, 0u);
  ASSERT_NE(add->GetNoAnswerText(), nullptr);
  runner->Advance(250);
  EXPECT_EQ(add->GetNoAnswerText()->GetAlpha(), 0u) << "a controller answered";
  responder->Command("clear");
  responder->Sync();
}

TEST_F(AddSystemPage, SearchWithoutAControllerEndsAfter2000MsOnTheSceneClock) {
  CDiscoveryResponder* responder = SearchResponder();
  responder->Command("clear");
  responder->Command("add 1 200 2198 " + HexOf("Big Box") + " - -");
  responder->Sync();
  CUserLaunchContentStart* start = MakeStart(320, 480);
  start->ConfigureSystem();
  CUserLaunchAddCtlr* add = Top();
  // Requests reach the responder while the clock stands still.
  ASSERT_TRUE(SearchRequested(responder));
  EXPECT_TRUE(add->IsSearching());
  runner->Advance(2000);
  ASSERT_TRUE(PumpUntil([&] { return !add->IsSearching(); }));
  EXPECT_EQ(startpagetest::Text(add->GetNameField()->GetText()), "");
  EXPECT_TRUE(add->GetNameField()->GetEditText()->IsEnabled());
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 0u) << "Done stays as it was";
  // The page says that nobody answered, under the form in the labels'
  // style, and the name field takes the typing.
  CLauncherText* note = add->GetNoAnswerText();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(startpagetest::Text(note->GetText()), "No system answered on the local network");
  EXPECT_EQ(note->GetFontSize(), add->GetNameLabel()->GetFontSize());
  runner->Advance(250);
  runner->Frame();
  EXPECT_EQ(note->GetAlpha(), 255u);
  const CQVRect box = add->GetSaveBox()->GetRect(0), line = note->GetRect(0);
  EXPECT_GE(line.y, box.y + box.height) << "below the form";
  EXPECT_EQ(line.x, box.x);
  EXPECT_LE(line.y + line.height, 480 - 60) << "above the button strip";
  EXPECT_EQ(runner->Scene()->GetFocusSurface(), add->GetNameField()->GetEditText());
  for (char c : std::string("Typed")) runner->Scene()->GetFocusSurface()->OnChar(c, 0);
  EXPECT_EQ(startpagetest::Text(add->GetNameField()->GetText()), "Typed");
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 1u);
  responder->Command("clear");
  responder->Sync();
}

// A search that ends while the scan page covers the add page says so on
// the add page but leaves the keyboard alone: typing would go to a field
// out of sight.
TEST_F(AddSystemPage, SearchEndingUnderTheScanPageLeavesTheFocusAlone) {
  CDiscoveryResponder* responder = SearchResponder();
  responder->Command("clear");
  responder->Sync();
  CUserLaunchContentStart* start = MakeStart(320, 480);
  start->ConfigureSystem();
  CUserLaunchAddCtlr* add = Top();
  ASSERT_NE(add, nullptr);
  // The search runs (its clock started) before the clock moves.
  ASSERT_TRUE(SearchRequested(responder));
  ASSERT_TRUE(add->IsSearching());
  ASSERT_EQ(add->OnChildCommand(add->GetScanButton(), 0, 0), 1);
  ASSERT_NE(dynamic_cast<CUserLaunchNetScan*>(page->GetTopContent()), nullptr);
  runner->Advance(2000);
  ASSERT_TRUE(PumpUntil([&] { return !add->IsSearching(); }));
  runner->Advance(250);
  EXPECT_EQ(add->GetNoAnswerText()->GetAlpha(), 255u);
  EXPECT_NE(runner->Scene()->GetFocusSurface(), add->GetNameField()->GetEditText());
}

TEST_F(AddSystemPage, PoppedWhileSearchingJoinsTheSearch) {
  CDiscoveryResponder* responder = SearchResponder();
  responder->Command("clear");
  responder->Sync();
  CUserLaunchContentStart* start = MakeStart(320, 480);
  start->ConfigureSystem();
  ASSERT_TRUE(Top()->IsSearching());
  // Back, then the purge frees the page while its thread still waits.
  TopBar()->OnChildCommand(TopBar()->GetBackButton(), 0, 0);
  CQVTimer timer;
  Settle();
  runner->Advance(0);
  DeletePage();
  EXPECT_LT(timer.QVTickCount(), 1000u);
  responder->Sync();
}

TEST_F(AddSystemPage, TheScanPagesChoiceFillsTheNameAndPopsOnlyTheScanPage) {
  WriteSystems({{"Home", "x"}});
  CUserLaunchContentStart* start = MakeStart(320, 480);
  start->GetMenubar()->OnChildCommand(start->GetMenubar()->GetPlusButton(), 0, 0);
  Settle();
  CUserLaunchAddCtlr* add = Top();
  ASSERT_NE(add->GetScanButton(), nullptr);
  EXPECT_EQ(add->OnChildCommand(add->GetScanButton(), 0, 0), 1);
  ASSERT_EQ(page->GetDepth(), 3u);
  EXPECT_NE(dynamic_cast<CUserLaunchNetScan*>(page->GetTopContent()), nullptr);
  Settle();
  add->OnLocalSystemSelected(CQVString("Scanned"));
  Settle();
  EXPECT_EQ(page->GetDepth(), 2u);
  EXPECT_EQ(page->GetTopContent(), (CUserLaunchContent*)add);
  EXPECT_EQ(startpagetest::Text(add->GetNameField()->GetText()), "Scanned");
  EXPECT_EQ(add->GetDoneButton()->IsEnabled(), 1u);
  EXPECT_EQ(start->GetList()->GetSystemCount(), 1u) << "nothing saved before Done";
}

// The scan page through the add page's scan button with nobody answering
// on the finder port: for the first 3000 ms on the scene clock it only
// searches; then a line in the list's place says that no system answered
// and the menubar's wait graphic fades out. A late answer brings its row
// and takes the line away; back and the scan button again start a new
// search, without the line.
TEST_F(AddSystemPage, TheScanPageSaysWhenNothingAnsweredAndASecondScanStartsAfresh) {
  CDiscoveryResponder* finder = launchertest::Discovery();
  ASSERT_NE(finder, nullptr);
  finder->Command("clear");
  finder->Sync();
  WriteSystems({{"Home", "x"}});
  auto* start = dynamic_cast<CUserLaunchContentStart*>(MakeScreenPage());
  ASSERT_NE(start, nullptr);
  start->GetMenubar()->OnChildCommand(start->GetMenubar()->GetPlusButton(), 0, 0);
  Settle();
  runner->Frame();
  CUserLaunchAddCtlr* add = Top();
  ASSERT_NE(add, nullptr);
  ASSERT_NE(add->GetScanButton(), nullptr);

  // Whole passes of the page's thread begun after the call; their records
  // drained.
  auto passes = [&](CUserLaunchNetScan* s) {
    for (int i = 0; i < 2; i++) {
      const uint32_t target = s->GetPasses() + 1;
      s->WakeThread();
      if (!PumpUntil([&] { return s->GetPasses() >= target; })) return false;
    }
    runner->Advance(0);
    return true;
  };
  auto openScan = [&]() -> CUserLaunchNetScan* {
    Tap(Centre(OnScreen(add->GetScanButton())));
    return dynamic_cast<CUserLaunchNetScan*>(page->GetTopContent());
  };
  // Once its fades have ended.
  auto waitAlpha = [&](CNetScanMenubar* bar) { return bar->GetWaitGraphic()->GetAlpha(); };

  CUserLaunchNetScan* scan = openScan();
  ASSERT_NE(scan, nullptr);
  CNetScanMenubar* bar = scan->GetMenubar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(passes(scan));
  runner->Advance(2999);
  ASSERT_TRUE(passes(scan));
  EXPECT_FALSE(scan->IsSayingNoAnswer()) << "still within the search window";
  EXPECT_EQ(scan->GetNoAnswerText()->GetAlpha(), 0u);
  runner->Advance(1);
  ASSERT_TRUE(passes(scan));
  ASSERT_TRUE(scan->IsSayingNoAnswer());
  runner->Advance(500);
  runner->Frame();
  EXPECT_EQ(startpagetest::Text(scan->GetNoAnswerText()->GetText()),
            "No system answered on the local network");
  EXPECT_EQ(scan->GetNoAnswerText()->GetAlpha(), 255u);
  EXPECT_EQ(scan->GetNoAnswerText()->GetFontSize(), scan->GetTitle()->GetFontSize());
  const CQVRect list = scan->GetScroll()->GetRect(0), line = scan->GetNoAnswerText()->GetRect(0);
  EXPECT_EQ(CQVRect(line.x, line.y, line.width, 0), CQVRect(list.x, list.y, list.width, 0))
      << "in the first row's place";
  EXPECT_EQ(waitAlpha(bar), 0u) << "the wait graphic no longer spins over nothing";

  finder->Command("add 1 3 3000 " + HexOf("Late One") + " - - 127.0.0.1");
  finder->Sync();
  runner->Advance(1501);
  ASSERT_TRUE(PumpUntil([&] {
    scan->WakeThread();
    return scan->GetRows().size() == 1;
  }));
  EXPECT_FALSE(scan->IsSayingNoAnswer());
  runner->Advance(250);
  EXPECT_EQ(scan->GetNoAnswerText()->GetAlpha(), 0u);
  EXPECT_EQ(waitAlpha(bar), 255u);

  // Back, then the scan button again: a new search.
  finder->Command("clear");
  finder->Sync();
  Tap(Centre(OnScreen(bar->GetBackButton())));
  Settle();
  Purge();
  ASSERT_EQ(page->GetTopContent(), (CUserLaunchContent*)add);
  CUserLaunchNetScan* again = openScan();
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, scan);
  ASSERT_TRUE(passes(again));
  EXPECT_FALSE(again->IsSayingNoAnswer());
  EXPECT_EQ(again->GetNoAnswerText()->GetAlpha(), 0u);
  EXPECT_EQ(waitAlpha(again->GetMenubar()), 255u);
  EXPECT_TRUE(again->GetMenubar()->GetWaitGraphic()->IsRunning());
}
