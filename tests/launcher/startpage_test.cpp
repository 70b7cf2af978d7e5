// The start page: the launch page's first content, its layout at two window
// sizes and scales 1 and 2, the welcome overlay and the demo account (saved
// as mysystems.dat's layout says, connecting by name once the relay
// simulator reports it online), the start menubar's edit mode over the
// systems list (its check box, discovery, the edit page of a tapped row)
// and the password dialog's way to the scripted controller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <memory>

#include "comm/serverpool.h"
#include "comm/syslocator.h"
#include "common/silentserver.h"
#include "discoveryenv.h"
#include "launcher/controllercell.h"
#include "launcher/editbox.h"
#include "launcher/launcherbutton.h"
#include "launcher/launchercheckbox.h"
#include "launcher/launchericon.h"
#include "launcher/launcherlink.h"
#include "launcher/launcherscroll.h"
#include "launcher/launchertext.h"
#include "launcher/passcodepage.h"
#include "launcher/passworddlg.h"
#include "launcher/userlaunchaddctlr.h"
#include "launcher/userlaunchwelcome.h"
#include "peer.h"
#include "platform/settings.h"
#include "relaysim.h"
#include "responder.h"
#include "startpagetest.h"
#include "surf/surf_text.h"

using startpagetest::System;

namespace {

CDiscoveryResponder* s_search = nullptr;
constexpr const char* kPrivacyUrl = "https://privacy.example.test/policy";

// Before anything reads the settings: the search's responder and the
// privacy link's address.
class CSearchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    s_search = new CDiscoveryResponder();
    setenv("OVRA_DISCOVERY_ADDRESS", "127.255.255.255", 1);
    setenv("OVRA_DISCOVERY_PORT", std::to_string(s_search->Port()).c_str(), 1);
    setenv("OVRA_PRIVACY_URL", kPrivacyUrl, 1);
  }
  void TearDown() override {
    delete s_search;
    s_search = nullptr;
  }
};

::testing::Environment* const s_searchEnvironment =
    ::testing::AddGlobalTestEnvironment(new CSearchEnvironment);

class StartPage : public StartPageTest {
 protected:
  CStartupMenubar* Bar(CUserLaunchContentStart* start) { return start->GetMenubar(); }
  void ToggleEdit(CUserLaunchContentStart* start) {
    CStartupMenubar* bar = start->GetMenubar();
    EXPECT_EQ(bar->OnChildCommand(bar->GetEditToggle(), 0, 0), 1);
    runner->Advance(250);
  }
  static uint32_t Target(CSurf* s) {
    uint32_t alpha = s->GetAlpha();
    s->GetAlphaTarget(&alpha);
    return alpha;
  }
  // The row of a saved system made LOCAL by a reply from 127.0.0.1 with
  // this port, as discovery would.
  void MakeLocal(CControllerListCtrl* list, CControllerCell* cell, const std::string& name,
                 uint16_t port) {
    QVT_PINGA reply = {};
    reply.m_type = 2;
    reply.m_port = port;
    reply.m_model = 3;
    memcpy(reply.m_cGatewayName, name.data(), std::min<size_t>(name.size(), 28));
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::lock_guard<std::mutex> hold(list->StatusLock());
    cell->OnLocalReply(reply, from, CControllerListCtrl::Now());
  }
};

}  // namespace

CDiscoveryResponder* SearchResponder() {
  return s_search;
}

TEST_F(StartPage, FirstContentFollowsThePasscodeFile) {
  struct Case {
    const char* name;
    std::string bytes;  // passcode.dat; "" none
    bool locked;
  };
  const std::string v1(
      "\x01\0\0\0\x08\0\0\x80"
      "1\0"
      "2\0"
      "3\0"
      "4\0",
      16);
  const std::string off("\x02\0\0\0\0\0\0\0", 8);
  const Case cases[] = {
      {"no file", "", false},
      {"version 1 code", v1, true},
      {"version 2, lock off", off, false},
      {"garbage", "garbage!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) std::ofstream(startpagetest::DataFile("passcode.dat")) << c.bytes;
    CUserLaunchContent* first = MakePage();
    if (c.locked) {
      CPasscodePage* lock = dynamic_cast<CPasscodePage*>(first);
      ASSERT_NE(lock, nullptr);
      EXPECT_EQ(lock->GetState(), CPasscodePage::STATE_UNLOCK);
      auto* bar = dynamic_cast<CPasscodeMenubar*>(page->GetMenubar(0));
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->GetBackButton(), nullptr) << "no way around the lock";
    } else {
      EXPECT_NE(dynamic_cast<CUserLaunchContentStart*>(first), nullptr);
    }
    DeletePage();
    unlink(startpagetest::DataFile("passcode.dat").c_str());
  }
}

TEST_F(StartPage, LayoutFollowsTheRulesAtTwoSizesAndScales) {
  struct Size {
    int w, h;
  } sizes[] = {{320, 480}, {1024, 640}};
  WriteSystems({{"Home", "x"}});
  SolidIcon(CUserLaunchContentStart::kLogoSlot, 0xFF00FF00, 8, 4);
  for (int scale : {1, 2}) {
    runner->host.scale = scale;
    for (const Size& z : sizes) {
      SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " scale " +
                   std::to_string(scale));
      CUserLaunchContentStart* start = MakeStart(z.w, z.h);
      ASSERT_NE(start, nullptr);
      start->Layout(CQVRect(0, 0, z.w, z.h), 0);
      auto S = [&](int n) { return n * scale; };
      // The logo area: the top 40 %, at most 275 wide around its centre.
      const int ah = z.h * 40 / 100;
      CQVRect area(0, 0, z.w, ah);
      area.LimitWidth(S(275));
      const CQVRect logo = start->GetLogo()->GetRect(0);
      EXPECT_EQ(logo, area.FitAspect(8, 4)) << "the logo's 2:1 image fills the area";
      const CQVRect build(area.x, ah + S(16), area.width, S(14));
      EXPECT_EQ(start->GetBuildText()->GetRect(0), build);
      ASSERT_NE(start->GetPrivacyLink(), nullptr);
      const int32_t font = start->GetPrivacyLink()->GetFontSize();
      EXPECT_EQ(start->GetPrivacyLink()->GetRect(0),
                CQVRect(build.x - S(14), build.y + build.height - 1 - S(14), area.width + 2 * S(14),
                        font + 2 * S(14)));
      // Below: 8 all round, a quarter of the area's height, the 2-high
      // separator, the list; both at most 400 wide around the centre.
      const int top = ah + S(8) + ah / 4;
      CQVRect separator(S(8), top, z.w - 2 * S(8), S(2));
      separator.LimitWidth(S(400));
      EXPECT_EQ(start->GetSeparator()->GetRect(0), separator);
      EXPECT_EQ(start->GetTitleText()->GetRect(0),
                CQVRect(separator.x, top - S(18), separator.width, S(16)));
      CQVRect list(S(8), top + S(2), z.w - 2 * S(8), z.h - ah - 2 * S(8) - ah / 4 - S(2));
      list.LimitWidth(S(400));
      EXPECT_EQ(start->GetList()->GetRect(0), list);
      EXPECT_EQ(start->GetWelcome(), nullptr) << "a saved system: no welcome";
      // The menubar: the toggle at the right of the strip less 8.
      CStartupMenubar* bar = Bar(start);
      bar->Layout(CQVRect(0, 0, z.w, S(60)), 0);
      const int side = S(60) - 2 * S(8);
      EXPECT_EQ(bar->GetEditToggle()->GetRect(0), CQVRect(z.w - S(8) - side, S(8), side, side));
      EXPECT_EQ(bar->GetPlusButton()->GetRect(0), bar->GetEditToggle()->GetRect(0));
      EXPECT_EQ(bar->GetLockButton()->GetRect(0), bar->GetEditToggle()->GetRect(0));
      DeletePage();
    }
  }
}

TEST_F(StartPage, PrivacyLinkOpensTheSettingsAddress) {
  CUserLaunchContentStart* start = MakeStart();
  ASSERT_NE(start->GetPrivacyLink(), nullptr);
  CLauncherLinkSurf* link = start->GetPrivacyLink();
  EXPECT_EQ(link->OnChildCommand(link->GetButton(), 0, 0), 1);
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], kPrivacyUrl);
}

TEST_F(StartPage, EmptyListShowsTheWelcomeAndTheDemoAccountConnectsByName) {
  CRelaySim sim({"127.0.0.1", "127.0.0.2"});
  ASSERT_TRUE(sim.Ok());
  sim.Command("status all online " + HexOf("OVRA Demo"));
  sim.Sync();
  ASSERT_TRUE(sim.WriteList(CServerPool::CacheFilePath("servers.txt")));
  MakeLink();

  CUserLaunchContentStart* start = MakeStart(320, 480, 0);
  ASSERT_NE(start, nullptr);
  CUserLaunchWelcome* welcome = start->GetWelcome();
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(welcome->GetAlpha(), 255u);
  // The welcome takes the list's place: the title over a block of the two
  // buttons (50 + 8 + 50), at most 400 wide, centred.
  const CQVRect place = start->GetList()->GetRect(0);
  EXPECT_EQ(welcome->GetRect(0), place);
  EXPECT_EQ(welcome->GetTitle()->GetRect(0), CQVRect(0, 0, place.width, (place.height - 108) / 2));
  CQVRect block(0, 0, place.width, place.height);
  block.LimitSize(400, 108);
  EXPECT_EQ(welcome->GetDemoButton()->GetRect(0), CQVRect(block.x, block.y, block.width, 50));
  EXPECT_EQ(welcome->GetConfigureButton()->GetRect(0),
            CQVRect(block.x, block.y + 58, block.width, 50));
  EXPECT_EQ(start->GetList()->GetAlpha(), 0u);
  EXPECT_EQ(start->GetTitleText()->GetAlpha(), 0u);
  // The toggle still works.
  ToggleEdit(start);
  EXPECT_EQ(start->IsEditMode(), 1);
  ToggleEdit(start);

  EXPECT_EQ(welcome->OnChildCommand(welcome->GetDemoButton(), 0, 0), 1);
  EXPECT_EQ(Target(welcome), 0u);
  EXPECT_EQ(Target(start->GetList()), 255u);
  EXPECT_EQ(Target(start->GetTitleText()), 255u);
  runner->Advance(250);
  EXPECT_EQ(welcome->GetAlpha(), 0u);

  const startpagetest::Systems file = startpagetest::ReadSystemsFile();
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].nameHex, startpagetest::Hex("OVRA Demo"));
  EXPECT_EQ(file.records[0].passwordBytes, 0u) << "no password in the file";
  EXPECT_EQ(file.records[0].flags, 1u);
  EXPECT_EQ(startpagetest::Store().Entries()["OVRA Demo"], CSettings::Get().DemoPassword());
  EXPECT_EQ(CSettings::Get().DemoPassword(), "vorlu");

  // Seen online: the list taps the row itself (a mailbox record the frame
  // passes run) and connects to it by name through the relay.
  CControllerListCtrl* list = start->GetList();
  ASSERT_TRUE(PumpUntil([&] {
    return list->GetCells().size() == 1 &&
           list->GetCells()[0]->GetState() == CControllerCell::STATE_CONNECTING;
  }));
  bool found = false;
  while (!found) {
    const std::string req = sim.WaitFor("REQ ", 10000);
    if (req.empty()) break;
    std::istringstream words(req);
    std::string tag, server, type, length, port, name;
    words >> tag >> server >> type >> length >> port >> name;
    found = (type == "2" || type == "12") && name.find(HexOf("OVRA Demo")) == 0;
  }
  EXPECT_TRUE(found) << "a FIND for the demo system";
}

TEST_F(StartPage, TwentySystemsPutTheLockOnThePlusPlace) {
  for (int count : {19, 20}) {
    SCOPED_TRACE(count);
    std::vector<System> systems;
    for (int i = 0; i < count; ++i) systems.push_back({"Sys " + std::to_string(i), "x"});
    WriteSystems(systems);
    CUserLaunchContentStart* start = MakeStart(640, 480);
    CStartupMenubar* bar = Bar(start);
    EXPECT_EQ(page->GetBackdrop()->GetAlpha(), 0u) << "no strip outside edit mode";
    ToggleEdit(start);
    EXPECT_EQ(page->GetBackdrop()->GetAlpha(), CUserLaunchPage::kBackdropAlpha);
    const CQVRect toggle = bar->GetEditToggle()->GetRect(0);
    const int step = toggle.width + 8;
    CQVRect plusPlace = toggle, lockPlace = toggle;
    plusPlace.x -= step;
    lockPlace.x -= 2 * step;
    if (count < 20) {
      EXPECT_EQ(bar->GetPlusButton()->GetRect(0), plusPlace);
      EXPECT_EQ(bar->GetPlusButton()->GetAlpha(), 255u);
      EXPECT_EQ(bar->GetLockButton()->GetRect(0), lockPlace);
    } else {
      EXPECT_EQ(bar->GetPlusButton()->GetRect(0), toggle);
      EXPECT_EQ(bar->GetPlusButton()->GetAlpha(), 0u);
      EXPECT_EQ(bar->GetLockButton()->GetRect(0), plusPlace);
    }
    EXPECT_EQ(bar->GetLockButton()->GetAlpha(), 255u);
    ToggleEdit(start);
    EXPECT_EQ(bar->GetLockButton()->GetRect(0), toggle);
    EXPECT_EQ(bar->GetLockButton()->GetAlpha(), 0u);
    EXPECT_EQ(page->GetBackdrop()->GetAlpha(), 0u);
    DeletePage();
  }
}

TEST_F(StartPage, EditModeStopsDiscoveryShowsTheCheckBoxAndATapEditsTheRow) {
  struct Case {
    std::vector<System> systems;
    uint32_t checkBox;  // its alpha in edit mode
  };
  const Case cases[] = {
      {{{"Home", "x"}}, 255},
      {{{"Home", "x"}, {"Away", "y"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systems.size());
    WriteSystems(c.systems);
    CUserLaunchContentStart* start = MakeStart(320, 480);
    CControllerListCtrl* list = start->GetList();
    EXPECT_TRUE(list->IsRunning());
    ToggleEdit(start);
    EXPECT_FALSE(list->IsRunning()) << "edit mode stops discovery";
    EXPECT_EQ(list->GetCheckBox()->GetAlpha(), c.checkBox);
    CControllerCell* row = list->GetCells()[0];
    runner->Advance(250);
    EXPECT_EQ(row->GetEditIcon()->GetAlpha(), 255u);

    // A tap in edit mode opens the edit page; the push ends edit mode and
    // restarts discovery.
    list->OnCellTapped(row);
    ASSERT_EQ(page->GetDepth(), 2u);
    auto* edit = dynamic_cast<CUserLaunchAddCtlr*>(page->GetTopContent());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetEntry(), list->GetList()->GetAt(0));
    EXPECT_EQ(startpagetest::Text(edit->GetNameField()->GetText()), c.systems[0].name.c_str());
    EXPECT_EQ(start->IsEditMode(), 0);
    EXPECT_TRUE(list->IsRunning());
    EXPECT_EQ(Target(list->GetCheckBox()), 0u);
    // Edited and saved: the row and the file follow.
    edit->GetNameField()->SetText(CQVString("Renamed"));
    edit->GetPasswordField()->SetText(CQVString("new"));
    EXPECT_EQ(edit->Save(), 1);
    Settle();
    EXPECT_EQ(page->GetDepth(), 1u);
    EXPECT_EQ(startpagetest::Text(row->GetName()), "Renamed");
    const startpagetest::Systems file = startpagetest::ReadSystemsFile();
    ASSERT_EQ(file.records.size(), c.systems.size());
    EXPECT_EQ(file.records[0].nameHex, startpagetest::Hex("Renamed"));
    EXPECT_EQ(startpagetest::Store().Entries()["Renamed"], "new");
    DeletePage();
  }
}

TEST_F(StartPage, PasswordDialogsTypedPasswordReachesTheController) {
  CPeer controller({"--password", "typed"});
  WriteSystems({{"Start Home", "", false}});
  MakeLink();
  CUserLaunchContentStart* start = MakeStart(320, 480);
  CControllerListCtrl* list = start->GetList();
  CControllerCell* row = list->GetCells()[0];
  CControllerEntry* entry = list->GetList()->GetAt(0);

  // Cancel: rows normal, discovery stopped, nothing pending.
  list->OnCellSelected(entry, row);
  ASSERT_NE(page->GetDialog(), nullptr) << "no saved password, not local: asks";
  EXPECT_EQ(start->GetPendingEntry(), entry);
  auto* dialog = dynamic_cast<CPasswordDlg*>(page->GetDialog());
  ASSERT_NE(dialog, nullptr);
  CQVString prompt = dialog->GetContent()->GetTitle()->GetText();
  EXPECT_EQ(startpagetest::Text(prompt), "Enter Password for Start Home");
  dialog->GetContent()->OnChildCommand(dialog->GetContent()->GetCancel(), 0, 0);
  EXPECT_EQ(page->GetDialog(), nullptr);
  EXPECT_EQ(start->GetPendingEntry(), nullptr);
  EXPECT_EQ(row->GetState(), CControllerCell::STATE_NORMAL);
  EXPECT_FALSE(list->IsRunning());

  // Asked again and answered: the typed password logs in.
  start->AskPassword(entry, row);
  MakeLocal(list, row, "Start Home", controller.Port());
  dialog = dynamic_cast<CPasswordDlg*>(page->GetDialog());
  ASSERT_NE(dialog, nullptr);
  dialog->GetContent()->GetField()->SetText(CQVString("typed"));
  dialog->GetContent()->OnChildCommand(dialog->GetContent()->GetConnect(), 0, 0);
  EXPECT_EQ(page->GetDialog(), nullptr);
  EXPECT_EQ(controller.Expect("LOGIN").substr(0, 8), "LOGIN ok");
  ASSERT_TRUE(PumpUntil([&] { return host.Sessions() == 1; }));
  EXPECT_EQ(startpagetest::Text(entry->m_password), "") << "the record keeps no typed password";
  link->CloseConnection();
}

// The main window frees the page with everything else: rows go before the
// list whose threads still look at them.
TEST_F(StartPage, FreedWithItsAncestorWhileDiscoveryRuns) {
  WriteSystems({{"Home", "x"}, {"Away", "y"}});
  CUserLaunchContentStart* start = MakeStart(320, 480);
  ASSERT_TRUE(PumpUntil([&] { return start->GetList()->GetStatusPasses() >= 1; }));
  EXPECT_TRUE(start->GetList()->IsLocalThreadRunning());
  CQVTimer timer;
  runner->FeedExpr("message(DELETE_CHILDREN, u32(0))");
  runner->Frame();
  page = nullptr;
  EXPECT_LT(timer.QVTickCount(), 1000u);
  EXPECT_EQ(host.clears, 1);
}

// --- Connecting from a row, through the scene ---------------------------------

namespace {

class StartPageConnect : public StartPage {
 protected:
  void SetUp() override {
    StartPage::SetUp();
    if (!runner) return;
    discovery = launchertest::Discovery();
    ASSERT_NE(discovery, nullptr);
    discovery->Command("clear");
    discovery->Sync();
  }
  void TearDown() override {
    if (discovery) discovery->Command("clear");
    StartPage::TearDown();
  }
  // The responder answers for this one controller, at 127.0.0.1:port: a
  // case's controller replaces the last case's, whose port nobody listens
  // on any more (a row may take either reply as its address).
  void Announce(const std::string& name, uint16_t port) {
    discovery->Command("clear");
    discovery->Command("add 1 3 " + std::to_string(port) + " " + HexOf(name) + " - -");
    discovery->Sync();
  }
  // The start page on the whole screen with its one row drawn.
  CControllerCell* ScreenRow(CUserLaunchContentStart** start) {
    *start = dynamic_cast<CUserLaunchContentStart*>(MakeScreenPage());
    if (!*start) return nullptr;
    CControllerListCtrl* list = (*start)->GetList();
    if (list->GetCells().empty()) return nullptr;
    runner->Frame();
    return list->GetCells()[0];
  }
  CPasswordDlg* Dialog() { return dynamic_cast<CPasswordDlg*>(page->GetDialog()); }
  // Typed as the main window hands characters to the focused surface.
  void Type(const std::string& text) {
    for (char c : text) {
      CSurf* focus = runner->Scene()->GetFocusSurface();
      ASSERT_NE(focus, nullptr);
      focus->OnChar((unsigned char)c, 0);
    }
  }
  // A failed row's red flash runs out (1000 ms, then the 500 ms fade),
  // with the frame passes that take each timer's start.
  void EndFlash() {
    runner->Advance(0);
    runner->Advance(1001);
    runner->Advance(0);
    runner->Advance(501);
    runner->Advance(0);
  }
  static std::string Shown(CControllerCell* row) {
    return startpagetest::Text(row->GetStatusText()->GetText());
  }

  CDiscoveryResponder* discovery = nullptr;
};

}  // namespace

// A LOCAL row connects with the password it has; a refusal of a password
// that was never saved opens the password dialog (focused, Return or
// Connect retry with the typed one, starting from "Connecting" again); a
// refused saved password flashes the row with the refusal and asks
// nothing. A controller gone by the retry: the row says it does not
// answer, not the refusal before.
TEST_F(StartPageConnect, ARefusedLocalRowAsksForAPasswordUnlessOneIsSaved) {
  struct Case {
    const char* name;
    System system;
    const char* answer;  // "connect", "return", "cancel"; "" when no dialog comes
    bool goneAtRetry = false;
  };
  const Case cases[] = {
      {"not saved, Connect", {"Lake House", "", false}, "connect"},
      {"not saved, Return", {"Lake House", "", false}, "return"},
      {"not saved, Cancel", {"Lake House", "", false}, "cancel"},
      {"saved and wrong", {"Lake House", "wrong", true}, ""},
      {"not saved, gone at the retry", {"Lake House", "", false}, "return", true},
  };
  MakeLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = std::make_unique<CPeer>(std::vector<std::string>{"--password", "typed"});
    CPeer& controller = *peer;
    Announce("Lake House", controller.Port());
    WriteSystems({c.system});
    CUserLaunchContentStart* start = nullptr;
    CControllerCell* row = ScreenRow(&start);
    ASSERT_NE(row, nullptr);
    CControllerListCtrl* list = start->GetList();
    ASSERT_TRUE(PumpUntil([&] { return row->IsLocal() != 0; }));
    Settle();
    runner->Frame();
    Tap(row->GetRowButton());
    EXPECT_EQ(row->GetState(), CControllerCell::STATE_CONNECTING);
    EXPECT_EQ(page->GetDialog(), nullptr) << "a LOCAL row tries the password it has first";
    EXPECT_EQ(controller.Expect("LOGIN").substr(0, 9), "LOGIN bad");
    EXPECT_NE(controller.Expect("EOF"), "");
    ASSERT_TRUE(PumpUntil(
        [&] { return page->GetDialog() != nullptr || row->GetHighlight()->GetAlpha() == 255; }));
    EXPECT_EQ(Shown(row), "Password Rejected");
    if (!*c.answer) {
      EXPECT_EQ(page->GetDialog(), nullptr);
      EXPECT_EQ(row->GetHighlight()->GetAlpha(), 255u) << "the refusal flashes the row";
      EndFlash();
      EXPECT_EQ(row->GetState(), CControllerCell::STATE_NORMAL);
      EXPECT_EQ(page->GetDialog(), nullptr);
      DeletePage();
      continue;
    }
    CPasswordDlg* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    CPasswordDialogContent* content = dialog->GetContent();
    EXPECT_EQ(startpagetest::Text(content->GetTitle()->GetText()), "Enter Password for Lake House");
    EXPECT_EQ(start->GetPendingCell(), row);
    EXPECT_EQ(row->GetHighlight()->GetAlpha(), 0u) << "asked, not flashed";
    EXPECT_EQ(runner->Scene()->GetFocusSurface(), (CSurf*)content->GetField()->GetEditText())
        << "typing goes to the password at once";
    runner->Advance(250);
    runner->Frame();
    if (std::string(c.answer) == "cancel") {
      Tap(content->GetCancel());
      EXPECT_EQ(page->GetDialog(), nullptr);
      EXPECT_EQ(row->GetState(), CControllerCell::STATE_NORMAL);
      EXPECT_FALSE(list->IsRunning());
      EXPECT_EQ(start->GetPendingEntry(), nullptr);
      Settle();
      EXPECT_EQ(controller.Sync(), std::vector<std::string>{}) << "no other login";
      DeletePage();
      continue;
    }
    Type("typed");
    std::unique_ptr<testref::ClosedPort> gone;
    if (c.goneAtRetry) {
      // Switched off: its port refuses connections.
      const uint16_t port = controller.Port();
      peer.reset();
      gone = std::make_unique<testref::ClosedPort>(port);
      ASSERT_TRUE(gone->ok);
    }
    if (std::string(c.answer) == "return") {
      Type("\r");
    } else {
      Tap(content->GetConnect());
    }
    EXPECT_EQ(page->GetDialog(), nullptr);
    EXPECT_EQ(Shown(row), "Connecting") << "the retry starts afresh";
    if (c.goneAtRetry) {
      ASSERT_TRUE(PumpUntil([&] { return row->GetHighlight()->GetAlpha() == 255; }));
      EXPECT_EQ(Shown(row), "No Response From Server");
      EXPECT_EQ(page->GetDialog(), nullptr) << "not a refusal: not asked again";
      runner->Advance(0);
      runner->Advance(1000);
      EXPECT_EQ(Shown(row), "No Response From Server");
      EXPECT_EQ(row->GetStatusText()->GetAlpha(), 255u);
      EndFlash();
      EXPECT_EQ(row->GetState(), CControllerCell::STATE_NORMAL);
      EXPECT_EQ(host.Sessions(), 0u);
      DeletePage();
      continue;
    }
    EXPECT_EQ(controller.Expect("LOGIN").substr(0, 8), "LOGIN ok");
    ASSERT_TRUE(PumpUntil([&] { return host.Sessions() == 1; }));
    link->CloseConnection();
    EXPECT_NE(controller.Expect("EOF"), "");
    DeletePage();
    std::lock_guard<std::mutex> hold(host.lock);
    host.titles.clear();
  }
}

// A row that cannot reach its controller says why, and the text stays
// through the flash: without relay_host and without a saved server list, a
// row that local discovery does not see; a LOCAL row whose controller takes
// no connection (nothing listens at the port its reply named).
TEST_F(StartPageConnect, AFailedRowSaysWhyThroughItsFlash) {
  struct Case {
    const char* name;
    bool local;  // discovery answers for it, with a port nobody listens on
    const char* shown;
  };
  const Case cases[] = {
      {"not seen, no relay", false, "No relay service configured"},
      {"LOCAL, nothing listens", true, "No Response From Server"},
  };
  MakeLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testref::ClosedPort closed;
    ASSERT_TRUE(closed.ok);
    if (c.local) Announce("Far Away", closed.Port());
    WriteSystems({{"Far Away", "x"}});
    CUserLaunchContentStart* start = nullptr;
    CControllerCell* row = ScreenRow(&start);
    ASSERT_NE(row, nullptr);
    if (c.local) ASSERT_TRUE(PumpUntil([&] { return row->IsLocal() != 0; }));
    Settle();
    runner->Frame();
    Tap(row->GetRowButton());
    EXPECT_EQ(Shown(row), "Connecting");
    ASSERT_TRUE(PumpUntil([&] { return row->GetHighlight()->GetAlpha() == 255; }));
    EXPECT_EQ(Shown(row), c.shown);
    runner->Advance(0);
    runner->Advance(1000);
    EXPECT_EQ(Shown(row), c.shown);
    EXPECT_EQ(row->GetState(), CControllerCell::STATE_CONNECTING);
    EXPECT_EQ(row->GetStatusText()->GetAlpha(), 255u) << "readable for the whole flash";
    runner->Advance(1);
    runner->Advance(0);
    runner->Advance(250);
    EXPECT_EQ(Shown(row), c.shown) << "through the fade";
    runner->Advance(251);
    runner->Advance(0);
    EXPECT_EQ(row->GetState(), CControllerCell::STATE_NORMAL);
    EXPECT_EQ(host.Sessions(), 0u);
    DeletePage();
    discovery->Command("clear");
    discovery->Sync();
  }
}

// Connect, then Cancel while the dialog fades out: the late press does
// nothing, the row stays with its connect.
TEST_F(StartPageConnect, PressesWhileThePasswordDialogFadesOutDoNothing) {
  MakeLink();
  WriteSystems({{"Far Away", "", false}});
  CUserLaunchContentStart* start = nullptr;
  CControllerCell* row = ScreenRow(&start);
  ASSERT_NE(row, nullptr);
  Settle();
  runner->Frame();
  Tap(row->GetRowButton());
  CPasswordDlg* dialog = Dialog();
  ASSERT_NE(dialog, nullptr) << "not LOCAL, no saved password: asks first";
  CPasswordDialogContent* content = dialog->GetContent();
  runner->Advance(250);
  runner->Frame();
  Type("typed");
  Tap(content->GetConnect());
  EXPECT_EQ(page->GetDialog(), nullptr);
  runner->Advance(100);
  ASSERT_GT(dialog->GetAlpha(), 0u) << "still fading";
  for (CSurf* late : {(CSurf*)content->GetCancel(), (CSurf*)content->GetConnect()}) {
    Tap(late);
    EXPECT_EQ(start->GetPendingCell(), row);
    EXPECT_EQ(row->GetState(), CControllerCell::STATE_CONNECTING);
    EXPECT_EQ(page->GetDialog(), nullptr);
  }
  Type("\r");
  EXPECT_EQ(row->GetState(), CControllerCell::STATE_CONNECTING);
  // The connect by name fails (no relay): the row flashes and comes back.
  ASSERT_TRUE(PumpUntil([&] { return row->GetHighlight()->GetAlpha() == 255; }));
  EndFlash();
  EXPECT_EQ(row->GetState(), CControllerCell::STATE_NORMAL);
}
